// Small text and path helpers shared across the program. Several results are stored (folder
// names, ids) or compared with stored values, so their rules are exact.
//
// Thread-safety: every function may be called from any thread at once; none keeps state.
// Failures: only strip_verbatim_prefix returns an error; the others give nothing, false or the
// empty text for what they cannot determine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace sorvik::util {

// Lower-case ASCII letters, digits and single "-" between runs of them, at most 40 characters;
// empty when the text has no ASCII letter or digit. A cut right after a separator keeps the
// trailing "-". Names meeting folders, project ids and document files.
std::string slug(std::string_view text);

// Which control characters escape_controls leaves alone.
enum class Controls {
    EscapeAll,  // one-line text: a title, a version
    KeepLines,  // text of many lines (notes, a transcript): line feeds, tabs and the carriage
                // return of a CR LF pair stay as they are
};

// `text` with every control character (U+0000 to U+001F, U+007F, U+0080 to U+009F) written out
// as an escape ("\x1b", "\u009b"), so that text from outside (a title, a feed) printed to a
// terminal shows what it holds instead of steering the terminal. Invalid UTF-8 bytes are written
// as "\xNN" too; everything else stays as it is.
std::string escape_controls(std::string_view text, Controls keep = Controls::EscapeAll);

// `text` without its control characters (those escape_controls writes out) and invalid UTF-8
// bytes: a title made from a file name holds nothing that could steer a terminal or break a line.
std::string strip_controls(std::string_view text);

// `text` between double quotes, with quotes, backslashes and control characters escaped by a
// backslash ("\n", "\r", "\t", "\0", others as "\u{1b}"): how messages and replies show a text
// that may hold anything.
std::string quoted(std::string_view text);

// `text` with "&", "<" and ">" (and, with `quotes`, '"') written as entities: for the markup
// languages the program writes outside text into (HTML, WebVTT cues, notification bodies, where
// "<b>x</b>" would show as a bold x and a lone "&" as nothing at all).
std::string escape_markup(std::string_view text, bool quotes = false);

// The pieces of `text` between any of the `separators` characters, each trimmed of white space,
// empty ones dropped: how a typed list ("Dana, Lee" or one per line) becomes its items.
std::vector<std::string> split_trimmed(std::string_view text, std::string_view separators);

// A random version-4 UUID in its hyphenated lower-case form, for scratch folder names.
std::string random_uuid();

// "59s", "1m 00s", "1h 00m": whole seconds cut (not rounded); negative values and NaN are 0.
std::string format_duration(double seconds);

// The canonical absolute form of `path` (links followed). A missing path gives the operating
// system's error with no context.
Result<std::filesystem::path> strip_verbatim_prefix(const std::filesystem::path& path);

// The slice from the first "{" or "[" to the last matching closing bracket of the whole text,
// both included; nothing when there is no opening bracket, no closing one, or the closing one
// comes first. Strings and nesting are not examined.
std::optional<std::string_view> extract_json_span(std::string_view text);

struct Replaced {
    std::string text;
    std::size_t count = 0;
};

// Replaces every non-overlapping occurrence of `search` in `text`, compared character by
// character after case folding ("A"-"Z" and every character from U+00C0 up take their lower case
// from the Unicode data of utf8proc), with `replacement`. `search` must not be empty (an empty one
// gives a copy and 0). Both texts are UTF-8.
Replaced replace_ignore_case(std::string_view text, std::string_view search, std::string_view replacement);

// Whether `c` is a letter (Lu, Ll, Lt, Lm, Lo) or a number (Nd, Nl, No) of any script, from the
// Unicode data of utf8proc.
bool is_letter(char32_t c);
bool is_letter_or_number(char32_t c);

// Every character in its lower case (Unicode data of utf8proc); ill-formed bytes stay as they are.
std::string lowercase(std::string_view text);

// Whether `word` occurs in `text` with no ASCII letter, digit or underscore right before or after
// it, so "401" in "request id 84012" or "after 401s" does not count.
bool contains_word(std::string_view text, std::string_view word);

// The text up to the first line feed, without a carriage return before it.
std::string_view first_line(std::string_view text);

// Whether `a` sorts before `b` newest first: its modification time is later. A path whose time
// cannot be read sorts after all whose time can; two such paths are equal.
bool newer_file_first(const std::filesystem::path& a, const std::filesystem::path& b);

struct VersionedEntry {
    std::vector<std::uint64_t> version;
    std::filesystem::path path;
};

// A folder entry named like "2.1.30": its name split at "." and "-" into at most three parts,
// each a non-empty unsigned decimal number ("+" in front accepted). Anything else gives nothing.
std::optional<VersionedEntry> versioned_entry(const std::filesystem::directory_entry& entry);

// Whether the entry's file name begins with `prefix`, byte for byte.
bool entry_has_prefix(std::string_view prefix, const std::filesystem::directory_entry& entry);

// Sleeps `seconds` whole seconds, then sets `flag` to true. The body of a thread of its own.
void set_flag_after(std::shared_ptr<std::atomic<bool>> flag, std::uint64_t seconds);

// The variable's value trimmed of Unicode white space at both ends; nothing when it is unset,
// not valid UTF-8, or empty after trimming.
std::optional<std::string> env_nonempty(const std::string& name);

// A leading "~/" or "~\" replaced by the profile folder; any other text, "~" alone, "~name",
// and every text while the profile folder is unknown stay as they are.
std::string expand_tilde(std::string_view text);


}  // namespace sorvik::util
