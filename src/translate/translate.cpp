/*
 * Translates a meeting's notes into another language through an LLM backend and stores the result
 * beside them, one file per language code. The model's answer is not taken as it comes: its list
 * lengths are compared with the original's, and then the values that must not change are copied
 * back by index. Each stored translation records the modification time of analysis.json, and
 * loading refuses it once that time differs, so rewritten notes never show an outdated translation
 * as current. The reader and the writer of the stored form stand at the end and must agree on its
 * field names.
 */
#include "translate/translate.hpp"

#include <sys/stat.h>

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "analysis/answers.hpp"
#include "analysis/context.hpp"
#include "llm/backends.hpp"
#include "util/log.hpp"
#include "util/atomic.hpp"

namespace sorvik::translate {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogTarget = "sorvik::translate";

// The lists whose lengths must survive a translation, in the order they are checked.
struct ListCount {
    std::string_view word;
    // A plain function pointer, which the lambdas in the table below convert to only because they
    // capture nothing.
    std::size_t (*count)(const model::Analysis&);
};
// Key points, risks and transcript issues are not counted; `restore_untranslated` brings those
// back only when the answer left them empty.
constexpr ListCount kCountedLists[] = {
    {"action items", [](const model::Analysis& a) { return a.action_items.size(); }},
    {"decisions", [](const model::Analysis& a) { return a.decisions.size(); }},
    {"open questions", [](const model::Analysis& a) { return a.clarifications.size(); }},
    {"follow-ups", [](const model::Analysis& a) { return a.follow_ups.size(); }},
    {"chapters", [](const model::Analysis& a) { return a.chapters.size(); }},
    {"speakers", [](const model::Analysis& a) { return a.speakers.size(); }},
};

// Has to pass before `restore_untranslated`, which pairs items by position: with one item missing,
// the later ones would get their neighbours' timestamps. The first list that differs is the one
// reported.
Status check_list_lengths(const model::Analysis& original, const model::Analysis& translated) {
    for (const auto& list : kCountedLists) {
        const std::size_t before = list.count(original);
        const std::size_t after = list.count(translated);
        if (before != after)
            return fail_fmt("the AI changed the number of {} while translating ({} → {}); please try again", list.word,
                            before, after);
    }
    return {};
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}

// Reports at `in.last()`, for faults found after something was read; checks made before reading a
// value use `in.offset()` instead.
std::unexpected<ErrorChain> stored_fault(util::JsonPull& in, std::string_view what) {
    return fail(in.error_at(what, in.last()));
}

}  // namespace

// The code becomes part of a file name, and this test keeps slashes and dots out of it. Case is
// kept, so "pt-BR" and "pt-br" are different codes.
bool is_valid_language_code(std::string_view code) {
    if (code.size() < 2 || code.size() > 8) return false;
    for (char c : code)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    return true;
}

// Does not check `code` itself; callers must have passed it through `is_valid_language_code`
// first.
fs::path translation_path(const fs::path& meeting_dir, std::string_view code) {
    return meeting_dir / fmt::format("analysis.{}.json", code);
}

// The notes go in as a format argument, so the braces of their JSON are not read as placeholders.
// A literal brace added to the rules themselves would have to be doubled.
std::string translation_prompt(std::string_view language_name, std::string_view notes_json) {
    return fmt::format(
        "Translate every human-readable text value in the JSON below into {0}.\n"
        "Rules:\n"
        "- Keep exactly the same structure: the same keys, the same number of items in every list, in the same order.\n"
        "- Do not translate or change keys, timestamps (\"mm:ss\"), or the values of \"label\", \"status\" and "
        "\"priority\".\n"
        "- Keep the names of people, companies and products as they are written. Keep numbers, amounts, dates, code "
        "and file names exactly. Keep Markdown and any [mm:ss] references inside the texts.\n"
        "- Quotes (\"context\") are what someone said: translate them too, faithfully.\n"
        "- Write naturally, the way a colleague who speaks {0} would write these notes, not word by word.\n"
        "\n"
        "{1}",
        language_name, notes_json);
}

// The modification time in milliseconds since 1970: 1700000000 s and 123456789 ns give
// 1700000000123. An earlier time than 1970 gives no version, as a negative value would wrap in the
// unsigned result.
std::optional<std::uint64_t> analysis_version(const fs::path& meeting_dir) {
    struct stat info {};
    if (::stat((meeting_dir / "analysis.json").c_str(), &info) != 0) return std::nullopt;
    if (info.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000u + static_cast<std::uint64_t>(info.st_mtim.tv_nsec / 1'000'000);
}

void restore_untranslated(const model::Analysis& original, model::Analysis& translated) {
    for (std::size_t i = 0; i < translated.action_items.size() && i < original.action_items.size(); ++i) {
        translated.action_items[i].at = original.action_items[i].at;
        translated.action_items[i].priority = original.action_items[i].priority;
    }
    for (std::size_t i = 0; i < translated.decisions.size() && i < original.decisions.size(); ++i)
        translated.decisions[i].at = original.decisions[i].at;
    for (std::size_t i = 0; i < translated.clarifications.size() && i < original.clarifications.size(); ++i)
        translated.clarifications[i].at = original.clarifications[i].at;
    for (std::size_t i = 0; i < translated.follow_ups.size() && i < original.follow_ups.size(); ++i) {
        translated.follow_ups[i].at = original.follow_ups[i].at;
        translated.follow_ups[i].status = original.follow_ups[i].status;
    }
    for (std::size_t i = 0; i < translated.chapters.size() && i < original.chapters.size(); ++i)
        translated.chapters[i].start = original.chapters[i].start;
    for (std::size_t i = 0; i < translated.speakers.size() && i < original.speakers.size(); ++i)
        translated.speakers[i].label = original.speakers[i].label;

    // These lists may come back shorter and are then kept as translated; only an entirely empty
    // one is replaced by the original.
    const auto keep_whole_if_emptied = [](const std::vector<std::string>& from, std::vector<std::string>& to) {
        if (to.empty() && !from.empty()) to = from;
    };
    keep_whole_if_emptied(original.key_points, translated.key_points);
    keep_whole_if_emptied(original.risks, translated.risks);
    keep_whole_if_emptied(original.transcript_issues, translated.transcript_issues);
    if (translated.extra.size() != original.extra.size()) translated.extra = original.extra;
    if (is_blank(translated.summary)) translated.summary = original.summary;
    // The project was never sent to the model, so it can only come from the original. The backend
    // and time stay those of the original notes, not of the translation.
    translated.project = original.project;
    translated.backend = original.backend;
    translated.generated_at = original.generated_at;
}

Result<model::Analysis> translate_notes(const config::Config& config, const meeting::MeetingEntry& meeting,
                                        std::string_view code) {
    if (!is_valid_language_code(code))
        return fail_fmt("\"{}\" is not a language code (2 to 8 letters or hyphens, such as ja or pt-BR)", code);
    std::optional<model::Analysis> notes = meeting::load_analysis(meeting);
    if (!notes) return fail_msg(std::string(kNoNotesError));
    // Taken before the slow request: if the notes are rewritten while the model works, the stored
    // version is already old and the translation is refused on loading.
    const std::optional<std::uint64_t> version = analysis_version(meeting.dir);

    std::unique_ptr<llm::LlmBackend> backend = SORVIK_TRY(llm::resolve_backends(config.llm));

    nlohmann::json value = analysis::analysis_to_prompt_value(*notes);
    value.erase("project");
    const std::string notes_json = SORVIK_TRY(util::to_pretty_json(value));

    llm::LlmRequest request{
        .system = std::string(kSystemText),
        .prompt = translation_prompt(analysis::language_name(code), notes_json),
        .images = {},
        .work_dir = meeting::work_dir(meeting) / "translate",
        .max_tokens = kTokenLimit,
        .wants_json = true,
    };
    if (auto made = util::create_private_folders_within(meeting.dir, *request.work_dir); !made)
        return fail(std::move(made.error()).context(fmt::format("creating {}", base::display(*request.work_dir))));

    nlohmann::json answer =
        SORVIK_TRY(analysis::parse_or_repair_json(*backend, "translate", fmt::format("notes → {}", code), request));
    // Lengths are compared after normalising, so an item lost in that step is caught as well as
    // one the model left out.
    model::Analysis translated = SORVIK_TRY(analysis::normalize_notes_json(answer));
    SORVIK_TRY_VOID(check_list_lengths(*notes, translated));
    restore_untranslated(*notes, translated);

    // Without a readable version the source is 0. The caller still gets this translation, but
    // loading it later fails unless the file's time is exactly 0.
    const Stored stored{.lang = std::string(code), .source = version.value_or(0), .analysis = translated};
    SORVIK_TRY_VOID(util::write_json_within(meeting.dir, translation_path(meeting.dir, code), stored));

    util::log::get(kLogTarget)->info("{}: notes translated into {} by {}", meeting.meta.id, code, backend->name());
    return translated;
}

std::optional<model::Analysis> load_translated_analysis(const fs::path& meeting_dir, std::string_view code) {
    if (!is_valid_language_code(code)) return std::nullopt;
    // Every failure means "no usable translation": the caller shows the notes as written.
    auto stored = util::read_json<Stored>(translation_path(meeting_dir, code));
    // The language inside the file must match too: where file names ignore case, asking for
    // "pt-br" could open the file written for "pt-BR".
    if (!stored || stored->lang != code) return std::nullopt;
    const std::optional<std::uint64_t> version = analysis_version(meeting_dir);
    // Tests for equality, not for newer, so putting back an older analysis.json also retires the
    // translation.
    if (!version || *version != stored->source) return std::nullopt;
    return std::move(stored->analysis);
}

// Accepts the fields in any order and skips unknown ones, but fails on a duplicate, missing or
// wrongly typed field.
Result<Stored> parse_stored(std::string_view text) {
    util::JsonPull in(text);
    if (in.peek() != '{') return fail(in.error_at("invalid type: expected struct Stored", in.offset()));
    SORVIK_TRY_VOID(in.begin_object());
    Stored out;
    bool seen_lang = false, seen_source = false, seen_analysis = false;
    std::string key;
    while (SORVIK_TRY(in.next_key(key))) {
        bool* seen = key == "lang" ? &seen_lang : key == "source" ? &seen_source : key == "analysis" ? &seen_analysis : nullptr;
        if (!seen) {
            // The unknown field's value must be consumed, or the next `next_key` would start on
            // it.
            SORVIK_TRY_VOID(in.skip());
            continue;
        }
        if (*seen) return stored_fault(in, fmt::format("duplicate field `{}` in struct Stored", key));
        *seen = true;
        if (key == "lang") {
            if (in.peek() != '"') return fail(in.error_at("invalid type: expected a string for `lang` of struct Stored", in.offset()));
            out.lang = SORVIK_TRY(in.string());
        } else if (key == "source") {
            nlohmann::json number = SORVIK_TRY(in.scalar());
            // A negative or fractional number is refused here rather than converted to a wrong
            // version.
            if (!number.is_number_unsigned()) return stored_fault(in, "invalid type: expected u64 for `source` of struct Stored");
            out.source = number.get<std::uint64_t>();
        } else {
            out.analysis = SORVIK_TRY(model::read_analysis(in));
        }
    }
    for (const auto& [present, name] : {std::pair{seen_lang, "lang"}, {seen_source, "source"}, {seen_analysis, "analysis"}})
        if (!present) return stored_fault(in, fmt::format("missing field `{}` of struct Stored", name));
    SORVIK_TRY_VOID(in.finish());
    return out;
}

}  // namespace sorvik::translate

// The names must stay those `parse_stored` compares: a renamed member would be skipped there as
// unknown and then reported as missing.
void sorvik::util::JsonCodec<sorvik::translate::Stored>::write(JsonWriter& w, const sorvik::translate::Stored& s) {
    w.begin_object();
    w.member("lang", s.lang);
    w.member("source", s.source);
    w.member("analysis", s.analysis);
    w.end_object();
}
