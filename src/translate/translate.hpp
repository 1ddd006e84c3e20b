// Translation of a meeting's notes: the language model translates "analysis.json" into another
// language, the result is kept beside the notes as "analysis.{lang}.json" together with the
// version of the notes it was made from, and a stored translation is handed back only while that
// version is still the current one. Stale files are left in place; they are simply ignored.
//
// Thread-safety: every function may be called from any thread. translate_notes blocks until the
// model has answered (it passes the AI-request gate) and takes no meeting lock; the translation
// file is replaced atomically, so a reader sees the old or the new one.
// Failures: translate_notes returns an error value; the other two never fail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "util/json.hpp"

namespace sorvik::translate {

inline constexpr std::string_view kSystemText =
    "You translate meeting notes for business readers. Output only one JSON object.";
inline constexpr std::uint32_t kTokenLimit = 32000;
inline constexpr std::string_view kNoNotesError = "this meeting has no notes yet";

// The record of "analysis.{lang}.json".
struct Stored {
    std::string lang;
    std::uint64_t source = 0;  // the notes' version that was translated; 0 when it was unknown
    model::Analysis analysis;
    friend bool operator==(const Stored&, const Stored&) = default;
};

// The code becomes part of a file name, so only 2 to 8 ASCII letters or hyphens are accepted.
bool is_valid_language_code(std::string_view code);

// "analysis.{code}.json" in the meeting folder.
std::filesystem::path translation_path(const std::filesystem::path& meeting_dir, std::string_view code);

// The translation prompt for the notes' JSON: `language_name` is the language as the prompt
// names it ("Japanese (ja)").
std::string translation_prompt(std::string_view language_name, std::string_view notes_json);

// Translates the meeting's notes into `code`, stores them and returns them. Fails with
// "this meeting has no notes yet" when "analysis.json" cannot be loaded, with "the AI changed the
// number of ... while translating (n → m); please try again" when a list lost or gained items,
// and otherwise with the error of the step that failed unchanged (back-end resolution, the work
// folder, the request, the reading of the answer, the write). Nothing is written on failure.
Result<model::Analysis> translate_notes(const config::Config& config, const meeting::MeetingEntry& meeting,
                                        std::string_view code);

// The stored translation into `code` while it belongs to the current notes; nothing otherwise.
std::optional<model::Analysis> load_translated_analysis(const std::filesystem::path& meeting_dir, std::string_view code);

// The version of "analysis.json": its last-write time in milliseconds since 1970; nothing when
// the metadata cannot be read or the time lies before 1970.
std::optional<std::uint64_t> analysis_version(const std::filesystem::path& meeting_dir);

// Puts back into `translated` what a translation must not change, item by item from `original`
// (the lists are of equal lengths): timestamps, priorities, statuses, speaker labels, lists the
// model emptied, the extra sections when their number changed, a blank summary, and the project,
// back-end and generation time.
void restore_untranslated(const model::Analysis& original, model::Analysis& translated);

// The file form, and its reader (members in any order, unknown ones skipped, each required once).
Result<Stored> parse_stored(std::string_view text);

}  // namespace sorvik::translate

template <>
struct sorvik::util::JsonCodec<sorvik::translate::Stored> {
    static void write(JsonWriter& w, const sorvik::translate::Stored& s);
    static Result<sorvik::translate::Stored> read(std::string_view text) { return sorvik::translate::parse_stored(text); }
};
