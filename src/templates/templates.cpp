/*
 * Turns an example document into a note format, and finds, names and orders the documents written
 * for a meeting. An example's text is read first; its file name then yields the format's name, id
 * and dated file-name pattern, and the text yields the language. Written documents are stored
 * under the slug of their format's id, so the way back from a file to its format compares slugs,
 * not ids. The script-based language guess serves both new formats and finished notes. The only
 * shared state is the three date patterns, each compiled on first use.
 */
#include "templates/templates.hpp"

#include <algorithm>
#include <regex>

#include <fmt/format.h>
#include <unistd.h>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "context/extract.hpp"
#include "util/scratch.hpp"
#include "util/text.hpp"

namespace sorvik::templates {

namespace fs = std::filesystem;

namespace {

const std::regex& date_regex_cjk() {
    static const std::regex re("(20\\d{2})\u5e74(\\d{1,2})\u6708(\\d{1,2})\u65e5");
    return re;
}
// The two separators are captured apart, so the pattern alone accepts mixed ones; find_stem_date
// compares groups 2 and 4 to refuse them.
const std::regex& date_regex_dashed() {
    static const std::regex re("(20\\d{2})([-_./])(\\d{1,2})([-_./])(\\d{1,2})");
    return re;
}
// The four-digit year is tried first: "20240315" splits into 2024, 03, 15. Six digits are too few
// for that, so "240315" falls back to 24, 03, 15.
const std::regex& date_regex_compact() {
    static const std::regex re("(20\\d{2}|\\d{2})(\\d{2})(\\d{2})");
    return re;
}

// Picks the strftime code by the number of digits, so that a date written without leading zeros is
// written that way again.
std::string_view part(std::string_view month_or_day, std::string_view one, std::string_view two) {
    return month_or_day.size() == 1 ? one : two;
}

// The first acceptable match of `re` in `stem`, left to right without overlaps.
template <class Accept>
std::optional<StemDate> first_match(std::string_view stem, const std::regex& re, Accept&& accept) {
    using It = std::regex_iterator<std::string_view::const_iterator>;
    // A refused match is used up whole and the search goes on behind it. In "120240315" the
    // compact pattern takes "120240", which a digit follows, and the remaining "315" is too short,
    // so no date is cut out of a longer number.
    for (It it(stem.begin(), stem.end(), re), end; it != end; ++it) {
        const auto& m = *it;
        const std::size_t begin = std::size_t(m.position(0));
        const std::size_t stop = begin + std::size_t(m.length(0));
        if (!digits_bounded(stem, begin, stop)) continue;
        if (auto pattern = accept(m)) return StemDate{begin, stop, std::move(*pattern)};
    }
    return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The stem of a path, lossily as text: the name without its last extension.
std::string stem_text(const fs::path& path) {
    if (!path.has_filename()) return {};
    return base::utf8_lossy(path.stem().native());
}

}  // namespace

// `end` is one past the span. The start and the end of the text count as bounds.
bool digits_bounded(std::string_view text, std::size_t begin, std::size_t end) {
    if (begin > 0 && is_digit(text[begin - 1])) return false;
    if (end < text.size() && is_digit(text[end])) return false;
    return true;
}

// Checks the ranges only, not the calendar: 02 and 31 pass together.
bool valid_month_day(std::string_view month, std::string_view day) {
    const auto number = [](std::string_view t) -> std::optional<unsigned long> {
        if (t.starts_with('+')) t.remove_prefix(1);
        // At most nine digits get through, so stoul can neither overflow nor meet a character it
        // cannot read; otherwise it would throw.
        if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), is_digit)) return std::nullopt;
        return std::stoul(std::string(t));
    };
    const auto m = number(month), d = number(day);
    return m && d && *m >= 1 && *m <= 12 && *d >= 1 && *d <= 31;
}

// The kind of pattern goes before the position: in "240101_2024-03-15" the dashed date wins
// although the compact one stands first. The returned offsets are bytes of `stem`.
std::optional<StemDate> find_stem_date(std::string_view stem) {
    using Match = std::match_results<std::string_view::const_iterator>;
    if (auto found = first_match(stem, date_regex_cjk(), [](const Match& m) -> std::optional<std::string> {
            if (!valid_month_day(m.str(2), m.str(3))) return std::nullopt;
            return fmt::format("%Y\u5e74{}\u6708{}\u65e5", part(m.str(2), "%-m", "%m"), part(m.str(3), "%-d", "%d"));
        }))
        return found;
    if (auto found = first_match(stem, date_regex_dashed(), [](const Match& m) -> std::optional<std::string> {
            if (m.str(2) != m.str(4) || !valid_month_day(m.str(3), m.str(5))) return std::nullopt;
            // "2024-3-15" gives "%Y-%-m-%d": month and day each keep their own width.
            return fmt::format("%Y{}{}{}{}", m.str(2), part(m.str(3), "%-m", "%m"), m.str(2), part(m.str(5), "%-d", "%d"));
        }))
        return found;
    return first_match(stem, date_regex_compact(), [](const Match& m) -> std::optional<std::string> {
        const std::string year = m.str(1);
        if (year.size() != 4) {
            // Six digits are often just a number, so a two-digit year must lie between 20 and 40:
            // "240315" is a date, "123456" is not.
            const int y = std::stoi(year);
            if (y < 20 || y > 40) return std::nullopt;
        }
        if (!valid_month_day(m.str(2), m.str(3))) return std::nullopt;
        return std::string(year.size() == 4 ? "%Y%m%d" : "%y%m%d");
    });
}

config::NoteTemplate template_from_example_text(const fs::path& example, std::string text,
                                                std::span<const config::NoteTemplate> configured) {
    // The offsets find_stem_date returns belong to this converted text, not to the raw file name,
    // so the cuts below must be made in the same string.
    const std::string stem = stem_text(example);
    config::NoteTemplate t;
    std::string base;
    if (auto date = find_stem_date(stem)) {
        // "Minutes_2024-03-15_draft" gives the file name "Minutes_{date:%Y-%m-%d}_draft" and, once
        // the separators are replaced and the blanks joined, the name "Minutes draft". Without a
        // date, file_name keeps its default.
        const std::string before = stem.substr(0, date->begin), after = stem.substr(date->end);
        t.file_name = before + "{date:" + date->pattern + "}" + after;
        base = before + " " + after;
    } else {
        base = stem;
    }
    std::replace(base.begin(), base.end(), '_', ' ');
    std::replace(base.begin(), base.end(), '-', ' ');
    // Split at white space and joined with single blanks.
    std::string name;
    bool gap = false;
    for (std::size_t i = 0; i < base.size();) {
        const auto c = base::decode_utf8(base, i);
        if (base::is_unicode_space(c.code)) {
            gap = true;
        } else {
            // The blank is written only when another character follows, so white space at either
            // end leaves nothing behind.
            if (gap && !name.empty()) name += ' ';
            gap = false;
            name.append(base, i, c.length);
        }
        i += c.length;
    }
    // A file named by its date alone, such as "2024-03-15.docx", leaves no name, hence the
    // fallback.
    t.name = name.empty() ? "My format" : name;
    t.id = unique_template_id(t.name, configured);
    t.instructions = std::string(kExampleInstructions);
    // Must come before the move below, which takes the text away.
    t.language = detect_language(text);
    t.example = std::move(text);
    t.auto_ = false;
    return t;
}

// Compares the share of each script among the counted letters; digits, punctuation and other
// scripts use up the 5000 characters but do not enter the total. With 10 kana, 30 ideographs and
// 70 Latin letters, 3 * 40 reaches the total of 110, so the answer is "Japanese". Without the
// kana, 3 * 30 stays below 100 and the answer is "auto".
std::string detect_language(std::string_view text) {
    std::size_t kana = 0, ideographs = 0, hangul = 0, cyrillic = 0, ascii = 0, seen = 0;
    for (std::size_t i = 0; i < text.size() && seen < 5000; ++seen) {
        const auto c = base::decode_utf8(text, i);
        i += c.length;
        const char32_t cp = c.code;
        if (cp >= 0x3040 && cp <= 0x30ff) ++kana;
        else if (cp >= 0x4e00 && cp <= 0x9fff) ++ideographs;
        else if (cp >= 0xac00 && cp <= 0xd7af) ++hangul;
        else if (cp >= 0x0400 && cp <= 0x04ff) ++cyrillic;
        else if ((cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) ++ascii;
    }
    std::size_t total = kana + ideographs + hangul + cyrillic + ascii;
    // With a total of 0 the Korean test would read 0 >= 0 and hold for a text without letters; 1
    // makes it fall through to "auto".
    if (total == 0) total = 1;
    // Must be tested before Chinese, since Japanese text contains ideographs too; a single kana is
    // enough to tell them apart.
    if (kana > 0 && 3 * (kana + ideographs) >= total) return "Japanese";
    if (3 * hangul >= total) return "Korean";
    if (3 * ideographs >= total) return "Chinese";
    if (2 * cyrillic >= total) return "Russian";
    return "auto";
}

std::string unique_template_id(std::string_view name, std::span<const config::NoteTemplate> configured) {
    std::string base = util::slug(name);
    if (base.empty()) base = "format";
    const auto taken = [&](const std::string& id) {
        return std::any_of(configured.begin(), configured.end(), [&](const auto& t) { return t.id == id; });
    };
    std::string candidate = base;
    // The first id stays bare and numbering starts at 2: "minutes", then "minutes-2", then
    // "minutes-3".
    for (unsigned n = 2; taken(candidate); ++n) candidate = fmt::format("{}-{}", base, n);
    return candidate;
}

// `document_id` is a slug taken from a file name, so configured ids are slugged before comparing.
// A document whose format is no longer configured shows its id.
std::string template_name(std::string_view document_id, std::span<const config::NoteTemplate> configured) {
    for (const auto& t : configured)
        if (util::slug(t.id) == document_id) return t.name;
    return std::string(document_id);
}

fs::path documents_dir(const fs::path& meeting_dir) { return meeting_dir / "documents"; }

namespace {
std::size_t order_key(const WrittenDocument& d, std::span<const config::NoteTemplate> configured) {
    for (std::size_t i = 0; i < configured.size(); ++i)
        if (util::slug(configured[i].id) == d.id) return i;
    // One past the last index, so documents without a configured format sort behind the others, by
    // id among themselves.
    return configured.size();
}
}  // namespace

bool document_order(const WrittenDocument& a, const WrittenDocument& b,
                    std::span<const config::NoteTemplate> configured) {
    const std::size_t ka = order_key(a, configured), kb = order_key(b, configured);
    if (ka != kb) return ka < kb;
    return a.id < b.id;
}

std::vector<WrittenDocument> list_documents(const fs::path& meeting_dir,
                                            std::span<const config::NoteTemplate> configured) {
    std::vector<WrittenDocument> docs;
    std::error_code ec;
    // A missing "documents" folder and one that is a link both give an empty list.
    if (fs::symlink_status(documents_dir(meeting_dir), ec).type() != fs::file_type::directory) return docs;
    fs::directory_iterator it(documents_dir(meeting_dir), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string file = p.filename().native();
        if (file.size() <= 3 || !file.ends_with(".md")) continue;  // "x.md", never ".md" alone
        if (!is_document_file(p)) continue;
        std::error_code tec;
        const auto modified = it->last_write_time(tec);
        // A modification time that cannot be read leaves `modified` empty; the document is still
        // listed.
        docs.push_back(WrittenDocument{.id = base::utf8_lossy(file.substr(0, file.size() - 3)),
                                       .path = p,
                                       .modified = tec ? std::nullopt : std::optional(modified)});
    }
    std::stable_sort(docs.begin(), docs.end(),
                     [&](const WrittenDocument& a, const WrittenDocument& b) { return document_order(a, b, configured); });
    return docs;
}

std::vector<std::string> auto_documents(const config::NotesConfig& notes, const model::Project* project) {
    std::vector<std::string> ids;
    for (const auto& t : notes.templates)
        if (t.auto_) ids.push_back(t.id);
    if (project) {
        for (const auto& id : project->templates) {
            const bool configured = std::any_of(notes.templates.begin(), notes.templates.end(),
                                                [&](const auto& t) { return t.id == id; });
            if (configured && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    return ids;
}

// symlink_status does not follow a link at the end of the path, so a linked file or folder shows
// up as a link and is refused. A bare file name has an empty parent path and is refused too.
bool is_document_file(const fs::path& path) {
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::regular || ec) return false;
    return fs::symlink_status(path.parent_path(), ec).type() == fs::file_type::directory && !ec;
}

fs::path document_path(const fs::path& meeting_dir, std::string_view format_id) {
    return documents_dir(meeting_dir) / (util::slug(format_id) + ".md");
}

std::string translation_languages(std::string_view code) {
    static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
        {"en", "English"}, {"ja", "\u65e5\u672c\u8a9e"}, {"ko", "\ud55c\uad6d\uc5b4"},
        {"zh", "\u4e2d\u6587"}, {"ru", "\u0420\u0443\u0441\u0441\u043a\u0438\u0439"}, {"uz", "O\u02bbzbekcha"},
    };
    for (const auto& [c, name] : kNames)
        if (c == code) return std::string(name);
    return std::string(code);
}

// Guesses from the summary and the tasks, and falls back on the meeting's language only when their
// script decides nothing.
std::string notes_language(const model::MeetingMeta& meeting, const model::Analysis& analysis) {
    std::string text = analysis.summary + "\n";
    for (std::size_t i = 0; i < analysis.action_items.size(); ++i) {
        if (i > 0) text += '\n';
        text += analysis.action_items[i].task;
    }
    const std::string guess = detect_language(text);
    if (guess == "Japanese") return "ja";
    if (guess == "Korean") return "ko";
    if (guess == "Chinese") return "zh";
    if (guess == "Russian") return "ru";
    // Notes in one of these four languages would have shown their script above. A meeting held in
    // "ja" whose notes are in Latin letters therefore gives "en", while one in "uz" gives "uz".
    if (meeting.language && !meeting.language->empty() && *meeting.language != "ja" && *meeting.language != "ko" &&
        *meeting.language != "zh" && *meeting.language != "ru")
        return *meeting.language;
    return "en";
}

Result<std::string> read_example_text(const fs::path& example) {
    config::ContextConfig limits;
    limits.max_chars_per_file = 20000;
    limits.max_total_chars = 200000;
    limits.max_images = 12;
    limits.video_keyframes = 0;
    limits.transcribe_media = false;
    // A fresh private folder per read: two reads at once never share one, and nobody else can
    // have put anything into it. It goes, with what the extractor wrote, when `scratch` does.
    auto scratch = SORVIK_TRY(util::ScratchFolder::unique("sorvik-example-"));
    auto doc = SORVIK_TRY(context::extract::extract_file(example, scratch.path(), limits, {}));
    // `text` only points into `doc`, so the return below has to copy it.
    const std::string_view text = base::trim_unicode_space(doc.text);
    if (text.empty()) return fail_fmt("no text found in {}", base::utf8_lossy(example.filename().string()));
    return std::string(text);
}

Result<config::NoteTemplate> template_from_example(const fs::path& example,
                                                   std::span<const config::NoteTemplate> configured) {
    std::string text = SORVIK_TRY(read_example_text(example));
    return template_from_example_text(example, std::move(text), configured);
}

}  // namespace sorvik::templates
