#include "analysis/context.hpp"
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <utility>

#include <fmt/format.h>

#include "analysis/history.hpp"
#include "analysis/notes.hpp"
#include "base/utf8.hpp"
#include "project/project.hpp"
#include "util/text.hpp"

namespace sorvik::analysis {
namespace {



std::string join(const std::vector<std::string>& items, std::string_view separator) {
    return fmt::format("{}", fmt::join(items, separator));
}

std::string join_names(const std::map<std::string, std::string>& names) {
    std::vector<std::string> entries;
    for (const auto& [label, name] : names) entries.push_back(fmt::format("{} = {}", label, name));
    return join(entries, ", ");
}

// "Tuesday, March 4, 2025" and, with the time, " at 09:05", in the offset stored with the time.
std::string format_day(const model::DateTime& at, bool with_time) {
    static constexpr std::array<const char*, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                         "Thursday", "Friday", "Saturday"};
    static constexpr std::array<const char*, 12> kMonths = {"January", "February", "March",     "April",
                                                            "May",     "June",     "July",      "August",
                                                            "September", "October", "November", "December"};
    using namespace std::chrono;
    const auto local = floor<seconds>(at.instant) + at.offset;
    const auto day = floor<days>(local);
    const year_month_day ymd{day};
    const hh_mm_ss time{local - day};
    std::string text = fmt::format("{}, {} {}, {}", kDays[weekday{day}.c_encoding()],
                                   kMonths[static_cast<unsigned>(ymd.month()) - 1], static_cast<unsigned>(ymd.day()),
                                   static_cast<int>(ymd.year()));
    if (with_time) text += fmt::format(" at {:02}:{:02}", time.hours().count(), time.minutes().count());
    return text;
}

std::string date_line(const model::MeetingMeta& meta) {
    const model::DateSource source =
        meta.date_source.value_or(std::holds_alternative<model::Imported>(meta.source) ? model::DateSource::FileTime
                                                                                        : model::DateSource::Recorded);
    if (source == model::DateSource::FileNameDay || source == model::DateSource::UserDay)
        return fmt::format("- Date: {} (start time unknown)\n", format_day(meta.created_at, false));
    if (source == model::DateSource::FileTime)
        return fmt::format(
            "- Date: {} — uncertain: this is the timestamp of the imported audio file, which may be when the file "
            "was downloaded or copied rather than when the meeting took place. If the conversation says when the "
            "meeting is or was (or mentions today's date), go by that. Do not present this time as the meeting's "
            "start time: give only the date, and only if nothing in the conversation contradicts it.\n",
            format_day(meta.created_at, true));
    return fmt::format("- Date: {}\n", format_day(meta.created_at, true));
}

std::string setup_line(const meeting::MeetingEntry& meeting, const std::optional<model::Transcript>& transcript) {
    const auto tracks = meeting::audio_tracks(meeting);
    const bool has_mic = std::any_of(tracks.begin(), tracks.end(), [](const auto& t) {
        return t.first == model::TrackKind::Mic || t.second.filename() == "mic.wav";
    });
    if (!has_mic)
        return "- Recording setup: a single imported recording. Labels S1, S2, ... are speakers separated by voice "
               "similarity (usually right, but not certain); \"S\" means not separated.\n";
    const std::string user = base::is_blank(meeting.meta.user_name) ? "the user" : std::string(base::trim_unicode_space(meeting.meta.user_name));
    const bool shared_mic = transcript && std::any_of(transcript->segments.begin(), transcript->segments.end(),
                                                      [](const model::Segment& s) { return s.speaker.starts_with('L'); });
    if (shared_mic)
        return fmt::format(
            "- Recording setup: two separate audio tracks. The local microphone was shared by several people in a "
            "meeting room (e.g. a conference speakerphone): lines labeled ME are {} (recognized by voice), lines "
            "labeled L1, L2, ... are other people in the room, separated by voice. Lines labeled R1, R2, ... come "
            "from the computer's speaker output, i.e. the remote participants, also separated by voice. Voice "
            "separation is usually right but not certain.\n",
            user);
    return fmt::format(
        "- Recording setup: two separate audio tracks. Lines labeled ME come from the local microphone and are "
        "spoken by {} (certain). Lines labeled R1, R2, ... come from the computer's speaker output, i.e. the remote "
        "participants, separated by voice similarity (usually right, but two similar voices can be merged or one "
        "voice split). A line labeled just \"R\" is a remote participant whose voice was not separated.\n",
        user);
}

std::string language_line(const model::MeetingMeta& meta, const std::optional<model::Transcript>& transcript) {
    std::map<std::string, double> totals;  // ascending code order breaks ties below
    double overall = 0;
    if (transcript)
        for (const model::Segment& s : transcript->segments) {
            if (!s.lang) continue;
            totals[*s.lang] += s.end - s.start;
            overall += s.end - s.start;
        }
    if (overall > 0) {
        std::vector<std::pair<std::string, double>> ordered(totals.begin(), totals.end());
        std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        std::vector<std::string> entries;
        // nearbyint in the default rounding mode sends an exact half to the even neighbour.
        for (const auto& [code, total] : ordered)
            entries.push_back(fmt::format("{} {:.0f}%", language_name(code), std::nearbyint(total * 100 / overall)));
        return fmt::format("- Spoken languages detected (share of speech): {}\n", join(entries, ", "));
    }
    if (meta.language) return fmt::format("- Detected spoken language: {}\n", language_name(*meta.language));
    return {};
}

std::string project_lines(const model::Project& p) {
    std::string out = fmt::format("- Project: {}\n", p.name);
    if (!base::is_blank(p.description)) out += fmt::format("- About the project:\n{}\n", indent_lines(base::trim_unicode_space(p.description)));
    if (!p.participants.empty()) out += fmt::format("- Project people: {}\n", join(p.participants, "; "));
    if (!p.vocabulary.empty()) out += fmt::format("- Project terms: {}\n", join(p.vocabulary, ", "));
    if (!base::is_blank(p.instructions))
        out += fmt::format("- Standing instructions for this project: {}\n", base::trim_unicode_space(p.instructions));
    return out;
}

// Outside text must not end the block it is quoted in: "</document" in any letter case loses its
// meaning by an escaped slash, which a reader still sees as the same words.
std::string inert_block_text(std::string_view text) {
    static constexpr std::string_view kClose = "</document";
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const bool closes = text.size() - i >= kClose.size() &&
                            std::equal(kClose.begin(), kClose.end(), text.begin() + static_cast<std::ptrdiff_t>(i),
                                       [](char a, char b) {
                                           return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
                                       });
        if (closes) {
            out += "<\\/";
            out.append(text.substr(i + 2, kClose.size() - 2));
            i += kClose.size();
        } else {
            out += text[i++];
        }
    }
    return out;
}

// A name inside name="…": no double quote that would end the attribute.
std::string inert_name(std::string_view name) {
    std::string out = inert_block_text(name);
    std::replace(out.begin(), out.end(), '"', '\'');
    return out;
}

}  // namespace


std::string indent_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        std::string_view line = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(fmt::format("  {}", line));
        if (end == std::string_view::npos) break;
        from = end + 1;
    }
    return join(lines, "\n");
}

std::vector<std::string> omitted_sections(const config::Config& config) {
    const auto& wanted = config.notes.sections;
    std::vector<std::string> out;
    for (NoteSection section : kNoteSections) {
        // The prompt always asks for these two.
        if (section == NoteSection::Summary || section == NoteSection::Speakers) continue;
        const std::string_view key = section_key(section);
        if (std::find(wanted.begin(), wanted.end(), key) != wanted.end()) continue;
        out.emplace_back(section == NoteSection::Timeline ? "chapters" : key);
    }
    return out;
}

std::string language_name(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kNames = {{
        {"en", "English"}, {"ja", "Japanese"}, {"ru", "Russian"},   {"uz", "Uzbek"},      {"zh", "Chinese"},
        {"ko", "Korean"},  {"de", "German"},   {"fr", "French"},    {"es", "Spanish"},    {"pt", "Portuguese"},
        {"it", "Italian"}, {"tr", "Turkish"},  {"kk", "Kazakh"},    {"ky", "Kyrgyz"},     {"tg", "Tajik"},
        {"uk", "Ukrainian"}, {"ar", "Arabic"}, {"hi", "Hindi"},     {"vi", "Vietnamese"}, {"id", "Indonesian"},
        {"th", "Thai"},    {"nl", "Dutch"},    {"pl", "Polish"},
    }};
    for (const auto& [known, name] : kNames)
        if (known == code) return fmt::format("{} ({})", name, code);
    return std::string(code);
}

MeetingContext context_header(const config::Config& config, const meeting::MeetingEntry& meeting,
                              const std::vector<ContextDocument>& documents, std::filesystem::path work_dir,
                              bool accepts_images) {
    const model::MeetingMeta& meta = meeting.meta;
    std::optional<model::Transcript> transcript;
    if (auto loaded = meeting::load_raw_transcript(meeting)) transcript = std::move(*loaded);

    MeetingContext ctx;
    std::string& h = ctx.header;
    h += date_line(meta);
    h += fmt::format("- Duration: {}\n", util::format_duration(meta.duration_secs));
    if (!base::is_blank(meta.title)) h += fmt::format("- Title given by the user: {}\n", base::trim_unicode_space(meta.title));
    if (!meta.apps.empty()) h += fmt::format("- Meeting app: {}\n", join(meta.apps, ", "));
    h += setup_line(meeting, transcript);
    if (!meta.participants.empty()) h += fmt::format("- Known participants: {}\n", join(meta.participants, ", "));
    if (!meta.voice_names.empty())
        h += fmt::format("- Speakers recognized by their voice from earlier meetings (reliable): {}\n",
                         join_names(meta.voice_names));
    if (!meta.speaker_names.empty())
        h += fmt::format("- Speaker identities confirmed by the user: {}\n", join_names(meta.speaker_names));
    h += language_line(meta, transcript);
    if (!config.transcription.vocabulary.empty())
        h += fmt::format("- Glossary (names/terms that may be misheard): {}\n", join(config.transcription.vocabulary, ", "));
    std::optional<model::Project> project;
    if (meta.project)
        if (auto loaded = project::load(*meta.project)) project = std::move(*loaded);
    if (project) {
        h += project_lines(*project);
        ctx.project_history = project_history_text(config, *project, meeting);
    } else {
        ctx.user_projects = join(project_choice_lines(project::list_all()), "\n");
    }
    if (!base::is_blank(meta.notes))
        h += fmt::format("- Notes/agenda/instructions from the user:\n{}\n", indent_lines(base::trim_unicode_space(meta.notes)));

    for (const ContextDocument& doc : documents) {
        const std::string name = inert_name(doc.name);
        if (!base::is_blank(doc.text)) {
            ctx.documents += fmt::format("\n<document name=\"{}\" kind=\"{}\"{}>\n{}\n</document>\n", name,
                                         context::to_text(doc.kind), doc.truncated ? " truncated=\"true\"" : "",
                                         inert_block_text(base::trim_unicode_space(doc.text)));
            ctx.document_excerpts += fmt::format("\n<document name=\"{}\" excerpt=\"true\">\n{}\n</document>\n", name,
                                                 inert_block_text(base::trim_unicode_space(base::utf8_prefix(doc.text, kDocumentExcerptChars))));
        } else if (doc.images.empty()) {
            ctx.documents += fmt::format("\n<document name=\"{}\">(no extractable text{})</document>\n", name,
                                         doc.note ? fmt::format(": {}", inert_block_text(*doc.note)) : std::string());
        }
        if (accepts_images) ctx.images.insert(ctx.images.end(), doc.images.begin(), doc.images.end());
    }
    if (ctx.images.size() > config.context.max_images) ctx.images.resize(config.context.max_images);
    if (base::utf8_length(ctx.document_excerpts) > kMaxExcerptChars)
        ctx.document_excerpts = std::string(base::utf8_prefix(ctx.document_excerpts, kMaxExcerptChars));

    ctx.work_dir = std::move(work_dir);
    const std::string& language = config.llm.output_language;
    ctx.output_language = base::is_blank(language) || language == "auto" ? "the main language spoken in the meeting"
                                                                : std::string(base::trim_unicode_space(language));
    ctx.extra_instructions = std::string(base::trim_unicode_space(config.llm.extra_instructions));
    ctx.omitted_sections = omitted_sections(config);
    for (const std::string& title : config.notes.extract)
        if (!base::is_blank(title)) ctx.extract.emplace_back(base::trim_unicode_space(title));
    return ctx;
}

}  // namespace sorvik::analysis
