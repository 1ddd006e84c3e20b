/*
 * Runs the text helpers of the util library against tables of input and expected result: slugs,
 * durations, case folding, escaping, splitting, version names, environment values and home paths.
 * A table test is one loop over its rows, and the failing row's input or expected text is streamed
 * into the message, so a new case needs one more row and no new code. The tests share no state
 * except the process environment and the file system, which they reach through EnvGuard and
 * TempDir objects scoped to a test or a loop pass. Bytes outside ASCII are mostly spelled as
 * escapes, so that the exact UTF-8, or the exact broken UTF-8, stands in the source.
 */
#include "util/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "winsys/folders.hpp"

namespace fs = std::filesystem;
using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;
using sorvik::testing::write_file;
namespace util = sorvik::util;
namespace winsys = sorvik::winsys;

// A run of characters that are not ASCII letters or digits becomes one dash, and dashes at the
// ends go. In "Café Münster" the two bytes of é and the space after it make a single dash, while ü
// makes another, giving "caf-m-nster". Text with no ASCII letter or digit gives an empty slug, so
// a caller needs a name to fall back on.
TEST(Slug, Table) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Weekly Sync: Q3 / Budget!", "weekly-sync-q3-budget"},
        {"  --Hello--  ", "hello"},
        {"\xD0\x9F\xD0\xBB\xD0\xB0\xD0\xBD\xD1\x91\xD1\x80\xD0\xBA\xD0\xB0", ""},  // Cyrillic only
        {"Caf\xC3\xA9 M\xC3\xBCnster", "caf-m-nster"},
        {std::string(60, 'W'), std::string(40, 'w')},
        {std::string(39, 'a') + " bcd", std::string(39, 'a') + "-"},
        {"", ""},
        {"!!!", ""},
        {"ABC123xyz", "abc123xyz"},
    };
    // The limit of 40 characters is applied after the ends are trimmed: 39 letters, a space and
    // "bcd" are cut to 39 letters and the dash, and that last dash stays.
    for (const auto& c : cases) EXPECT_EQ(util::slug(c.in), c.out) << c.in;
}

// Fractions are dropped, not rounded (59.9 gives 59s), and from one hour on the seconds are left
// out: 100000 s is 27 h with 2800 s over, which is 46 full minutes. Negative values and NaN count
// as zero. The huge value shows the clamp: 18446744073709551615 divided by 3600 is
// 5124095576030431 with 15 s over, hence 00m.
TEST(FormatDuration, Table) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "0s"},           {59.9, "59s"},    {60, "1m 00s"},
        {3599, "59m 59s"},   {3600, "1h 00m"}, {100000, "27h 46m"},
        {-5, "0s"},          {std::nan(""), "0s"},
        {1e30, "5124095576030431h 00m"},  // saturates at the largest 64-bit count
    };
    for (const auto& c : cases) EXPECT_EQ(util::format_duration(c.seconds), c.text) << c.seconds;
}

TEST(StripVerbatimPrefix, CanonicalFormOrOsError) {
    TempDir dir;
    write_file(dir / "file.txt", "x");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "file.txt", dir / "sub" / "link");
    // The path goes through ".." and ends in a symbolic link, so the expected result needs both
    // resolved: it must name file.txt itself, not the link.
    auto r = util::strip_verbatim_prefix(dir.path() / "sub" / ".." / "sub" / "link");
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(*r, fs::canonical(dir / "file.txt"));
    EXPECT_TRUE(r->is_absolute());

    // A path that does not exist is an error, not a path handed back unchanged. The error has a
    // single link, so a caller that wants the path in the message has to add it.
    auto missing = util::strip_verbatim_prefix(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().links().size(), 1u);  // no context of its own
    EXPECT_TRUE(missing.error().has(sorvik::ErrorKind::Os));
}

// The span runs from the first opening bracket of either kind to the last closing bracket of
// either kind. The two need not match and nothing between them is parsed, so the second row keeps
// the prose between two values. If the last closer stands before the first opener, as in "} {",
// there is no span. A caller still has to parse the result to learn whether it is JSON.
TEST(ExtractJsonSpan, Table) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    } cases[] = {
        {"Here it is: {\"a\": [1, 2]} Hope that helps.", "{\"a\": [1, 2]}"},
        {"[1, 2] and then {\"x\": 1} and ] end", "[1, 2] and then {\"x\": 1} and ]"},
        {"} {", std::nullopt},
        {"no brackets at all", std::nullopt},
        {"{ never closed", std::nullopt},
        {"[]", "[]"},
        {"{\"s\": \"}\"} tail }", "{\"s\": \"}\"} tail }"},  // strings are not examined
    };
    for (const auto& c : cases) {
        auto span = util::extract_json_span(c.in);
        if (!c.out) EXPECT_FALSE(span) << c.in;
        else {
            // The span is checked to exist before it is read, as reading an empty optional is
            // undefined.
            ASSERT_TRUE(span) << c.in;
            EXPECT_EQ(*span, *c.out);
        }
    }
}

TEST(ReplaceIgnoreCase, Table) {
    // Some literals are split in two, such as the one with \xFF before "b FOO". A hex escape takes
    // in all hex digits that follow it, so without the split the letter b would become part of the
    // escape.
    struct Case {
        std::string text, search, replacement, out;
        std::size_t count;
    } cases[] = {
        {"Foo foo FOO", "foo", "bar", "bar bar bar", 3},
        // Upper-case umlauts match the word in lower case.
        {"gr\xC3\xBC\xC3\x9F""e an m\xC3\xBCller", "M\xC3\x9CLLER", "X", "gr\xC3\xBC\xC3\x9F""e an X", 1},
        // Greek and Cyrillic capitals.
        {"\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1!", "\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91", "S", "S!", 1},
        {"\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xD0\x9C\xD0\x98\xD0\xA0",
         "\xD0\xBC\xD0\xB8\xD1\x80", "world", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 world", 1},
        {"aaaa", "aa", "b", "bb", 2},      // no overlaps
        {"aaa", "aa", "b", "ba", 1},
        {"ab", "abc", "x", "ab", 0},       // search longer than the rest
        {"no match here", "xyz", "q", "no match here", 0},
        {"Hello", "hello", "", "", 1},
        // Bytes that are not UTF-8 are copied through unchanged.
        {"a\xFF" "b FOO", "foo", "bar", "a\xFF" "b bar", 1},
        // Capitals outside the common scripts fold too: Adlam and Latin Extended-D.
        {"\U0001E922\U0001E923 \uA7B5", "\U0001E900\U0001E901", "x", "x \uA7B5", 1},
        {"\uA7B5", "\uA7B4", "x", "x", 1},
        // Only letters fold: the micro sign (below U+00C0) is not Greek mu.
        {"\xC2\xB5", "\xCE\x9C", "x", "\xC2\xB5", 0},
    };
    // Matches are taken from left to right and the scan goes on behind each one: "aaa" with search
    // "aa" replaces the first two letters and leaves the last, giving "ba" and a count of 1. Text
    // outside a match keeps its own case and bytes, since folding serves the comparison and not
    // the output.
    for (const auto& c : cases) {
        auto r = util::replace_ignore_case(c.text, c.search, c.replacement);
        EXPECT_EQ(r.text, c.out) << c.text << " / " << c.search;
        EXPECT_EQ(r.count, c.count) << c.text << " / " << c.search;
    }
}

TEST(NewerFileFirst, NewestFirstAndUnreadableLast) {
    TempDir dir;
    auto now = fs::file_time_type::clock::now();
    std::vector<fs::path> files = {dir / "old", dir / "gone", dir / "new", dir / "mid"};
    // The four files are written first and dated afterwards, because a write would set the
    // modification time again. Steps of an hour keep the order clear of the file system's time
    // resolution.
    for (const auto& f : files) write_file(f, "x");
    fs::last_write_time(dir / "old", now - std::chrono::hours(3));
    fs::last_write_time(dir / "mid", now - std::chrono::hours(2));
    fs::last_write_time(dir / "new", now - std::chrono::hours(1));
    // Removing the file after the list is built gives the comparator a path whose time can't be
    // read, as happens when a file disappears between listing and sorting.
    fs::remove(dir / "gone");
    std::stable_sort(files.begin(), files.end(), util::newer_file_first);
    EXPECT_EQ(files, (std::vector<fs::path>{dir / "new", dir / "mid", dir / "old", dir / "gone"}));
    // Two unreadable files must compare as equal in both directions. If either call gave true for
    // both orders, the comparator would break the strict weak ordering that std::stable_sort
    // requires, and the sort would be undefined.
    EXPECT_FALSE(util::newer_file_first(dir / "gone", dir / "gone2"));
    EXPECT_FALSE(util::newer_file_first(dir / "gone2", dir / "gone"));
}

TEST(VersionedEntry, Table) {
    struct Case {
        std::string name;
        std::optional<std::vector<std::uint64_t>> version;
    } cases[] = {
        {"2.1.30", std::vector<std::uint64_t>{2, 1, 30}},
        {"1-2-3", std::vector<std::uint64_t>{1, 2, 3}},
        {"18", std::vector<std::uint64_t>{18}},
        {"+1.2", std::vector<std::uint64_t>{1, 2}},
        {"v2.1.30", std::nullopt},
        {"1.0.0-beta", std::nullopt},
        {"1.2.3.4", std::nullopt},  // the third part keeps "3.4"
        {"1..2", std::nullopt},
        {"1.", std::nullopt},
        {"+", std::nullopt},
        {"-1.2", std::nullopt},
        {"99999999999999999999.1", std::nullopt},  // beyond 64 bits
    };
    TempDir dir;
    for (const auto& c : cases) {
        // The name is read from a directory entry, so each row becomes a real folder. Names in the
        // table must therefore be valid as file names and differ from each other.
        fs::create_directory(dir / c.name);
        auto v = util::versioned_entry(fs::directory_entry(dir / c.name));
        if (!c.version) EXPECT_FALSE(v) << c.name;
        else {
            ASSERT_TRUE(v) << c.name;
            EXPECT_EQ(v->version, *c.version) << c.name;
            // The result carries the full path beside the numbers, so a caller can sort by version
            // and then open the folder it picked.
            EXPECT_EQ(v->path, dir / c.name);
        }
    }
}

// The comparison is exact by byte, even for folder names, and an empty prefix matches any name, as
// it does for ordinary strings.
TEST(EntryHasPrefix, CaseMatters) {
    TempDir dir;
    fs::create_directory(dir / "Anthropic.Claude_1.0_x64");
    fs::directory_entry entry(dir / "Anthropic.Claude_1.0_x64");
    EXPECT_TRUE(util::entry_has_prefix("Anthropic.Claude_", entry));
    EXPECT_FALSE(util::entry_has_prefix("anthropic.claude_", entry));
    EXPECT_TRUE(util::entry_has_prefix("", entry));
}

TEST(SetFlagAfter, SetsTheSharedFlag) {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // std::thread copies its arguments, so the new thread holds a shared_ptr of its own and the
    // flag lives on even if the caller lets go first. The join orders the store before the load
    // below; with no delay asked for, it returns soon.
    std::thread t(util::set_flag_after, flag, 0);
    t.join();
    EXPECT_TRUE(flag->load());
}

TEST(EnvNonempty, Table) {
    const std::string name = "SORVIK_TEST_ENV_NONEMPTY";
    struct Case {
        std::optional<std::string> value;
        std::optional<std::string> out;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   \t ", std::nullopt},
        {"  sk-123 \n", "sk-123"},
        {"\xE3\x80\x80key\xC2\xA0", "key"},      // ideographic and no-break spaces trimmed
        {"a b", "a b"},
        {"bad\xFF", std::nullopt},               // not valid text
    };
    for (const auto& c : cases) {
        // The guard lives for one pass of the loop, so the value of one row is not in place when
        // the next is set. A row without a value tests a variable that is absent, which must look
        // the same to the caller as one that is blank or not valid text.
        EnvGuard guard(name, c.value);
        EXPECT_EQ(util::env_nonempty(name), c.out) << c.value.value_or("<unset>");
    }
}

TEST(ExpandTilde, Table) {
    {
        // The inner block ends this guard before the second one below takes over the same
        // variable, so that the two never overlap.
        EnvGuard home("HOME", "/home/tester");
        struct Case {
            const char* in;
            const char* out;
        } cases[] = {
            {"~/Meetings", "/home/tester/Meetings"},
            {"~\\Meetings", "/home/tester/Meetings"},
            {"~", "~"},
            {"~bob/x", "~bob/x"},
            {"C:\\Data", "C:\\Data"},
            {"/abs/path", "/abs/path"},
            {"", ""},
        };
        // Only a tilde followed by a slash or a backslash is expanded, and that separator becomes
        // a slash. A lone tilde and the "~bob" form stay as they are, so a caller can get back a
        // path that still starts with a tilde.
        for (const auto& c : cases) EXPECT_EQ(util::expand_tilde(c.in), c.out) << c.in;
    }
    EnvGuard no_home("HOME", std::nullopt);
    // Without a home folder the text comes back unchanged instead of failing or turning into a
    // path from the root.
    EXPECT_EQ(util::expand_tilde("~/Meetings"), "~/Meetings");
    EXPECT_FALSE(winsys::profile_folder());
}

// The carriage return goes only as part of the line ending, and a text that starts with a line
// feed has an empty first line: later lines are not searched for content.
TEST(FirstLine, StopsAtTheLineFeedWithoutCarriageReturn) {
    EXPECT_EQ(util::first_line("one\r\ntwo"), "one");
    EXPECT_EQ(util::first_line("one\ntwo"), "one");
    EXPECT_EQ(util::first_line("only"), "only");
    EXPECT_EQ(util::first_line(""), "");
    EXPECT_EQ(util::first_line("\nx"), "");
}


TEST(Lowercase, FollowsUnicodeDataAndKeepsIllFormedBytes) {
    // Letters are mapped one at a time with no regard to their place in a word. The last literal
    // is split because B is a hex digit and would join the escape before it.
    const std::pair<std::string, std::string> cases[] = {
        {"ÄRGER Über", "ärger über"},
        {"ПРОЕКТ Атлас", "проект атлас"},
        {"ΣΟΦΊΑ", "σοφία"},
        {"\U0001E900\uA7C0", "\U0001E922\uA7C1"},
        {"A\xFF" "B", "a\xFF" "b"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(sorvik::util::lowercase(in), out) << in;
}

TEST(EscapeControls, ControlCharactersAreWrittenOut) {
    struct Case {
        std::string text, shown;
    };
    const std::vector<Case> cases = {
        {"plain caf\u00e9 \u4f1a\u8b70", "plain caf\u00e9 \u4f1a\u8b70"},
        {"a\x1b[2Jb", "a\\x1b[2Jb"},
        {"tab\tnl\ndel\x7f", "tab\\x09nl\\x0adel\\x7f"},
        {"c1\u009b", "c1\\u009b"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"bad\xff", "bad\\xff"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::escape_controls(c.text), c.shown) << c.shown;
}

// Text of many lines keeps its line feeds, tabs and CR LF pairs; a carriage return of its own
// (which moves back over the line) and every other control character are written out.
TEST(EscapeControls, KeepLinesLeavesTheLayoutAlone) {
    struct Case {
        std::string text, shown;
    };
    // A carriage return is judged by what follows it. In "b\r\nc" a line feed comes next and the
    // pair stays; in "over\rwrite" and at the end of "end\r" none does, so it is written as \x0d.
    const std::vector<Case> cases = {
        {"a\n\tb\r\nc", "a\n\tb\r\nc"},
        {"over\rwrite", "over\\x0dwrite"},
        {"end\r", "end\\x0d"},
        {"clip\x1b]52;c;eA==\x07", "clip\\x1b]52;c;eA==\\x07"},
        {"c1\u009b0m\x0b", "c1\\u009b0m\\x0b"},
    };
    for (const auto& c : cases) EXPECT_EQ(util::escape_controls(c.text, util::Controls::KeepLines), c.shown) << c.shown;
}

TEST(StripControls, LeavesOnlyPrintableText) {
    // Just the control characters are dropped, not the sequences they introduce: ESC and BEL go,
    // but the "]0;t" between them is printable and stays. Tab, line feed, DEL, the C1 character
    // and the stray byte 0xFF vanish without a space in their place, so b, c, d and e run
    // together.
    EXPECT_EQ(util::strip_controls("a\x1b]0;t\x07" "b\tc\nd\x7f\u009be\xff caf\u00e9"), "a]0;tbcde caf\u00e9");
}

TEST(Quoted, EscapesQuotesBackslashesAndControls) {
    const std::pair<std::string, std::string> cases[] = {
        {"OK", "\"OK\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"a\nb\r\tc", "\"a\\nb\\r\\tc\""},
        {std::string("nul\0x", 5), "\"nul\\0x\""},
        {"esc\x1b del\x7f", "\"esc\\u{1b} del\\u{7f}\""},
        {"caf\u00e9", "\"caf\u00e9\""},
    };
    // Line feed, carriage return, tab and NUL have short escapes and other controls get their code
    // in braces. Backslashes are doubled, so text that already holds an escape can't be mistaken
    // for a control character.
    for (const auto& [in, out] : cases) EXPECT_EQ(sorvik::util::quoted(in), out) << in;
}

TEST(EscapeMarkup, EntitiesForTheMarkupCharactersQuotesOnlyWhenAsked) {
    struct Case {
        std::string in;
        bool quotes;
        std::string out;
    };
    const Case cases[] = {
        {"<b>x</b> & y", false, "&lt;b&gt;x&lt;/b&gt; &amp; y"},
        {"say \"hi\"", false, "say \"hi\""},
        {"say \"hi\"", true, "say &quot;hi&quot;"},
        {"caf\u00e9 &amp;", true, "caf\u00e9 &amp;amp;"},
        {"", true, ""},
    };
    // The ampersand is escaped even where it already begins an entity, so escaping twice changes
    // the text again: it must be done once, on raw text. Quotes need escaping just inside
    // attribute values, which is what the flag is for.
    for (const Case& c : cases) EXPECT_EQ(sorvik::util::escape_markup(c.in, c.quotes), c.out) << c.in;
}

TEST(SplitTrimmed, PiecesBetweenAnySeparatorTrimmedAndNoEmptyOnes) {
    using Pieces = std::vector<std::string>;
    // The second argument is a set of single characters, not one separator string: with a comma
    // and a line feed in it, "a, b\r\nc" splits at both, and trimming then takes the carriage
    // return off "b". A character outside the set stays in its piece, as the comma does in the
    // last check.
    EXPECT_EQ(sorvik::util::split_trimmed(" Dana , ,Lee,  ", ","), (Pieces{"Dana", "Lee"}));
    EXPECT_EQ(sorvik::util::split_trimmed("a, b\r\nc\n\n", ",\n"), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(sorvik::util::split_trimmed("", ","), Pieces{});
    EXPECT_EQ(sorvik::util::split_trimmed("one, two", "\n"), (Pieces{"one, two"}));
}
