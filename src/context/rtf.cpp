// RTF to plain text: a single left-to-right scan with a skipping flag and a fallback count per
// group. The group stack is run-length encoded, so a file of millions of "{" costs a few bytes.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "base/utf8.hpp"
#include "context/text.hpp"

namespace sorvik::context::text {

namespace {

// Whole words are compared, so "header" does not cover "headerl" and each variant needs its own
// entry. A match silences the rest of its group, nested groups included.
constexpr std::array<std::string_view, 26> kSkippedDestinations{
    "info",        "pict",       "header",       "footer",           "object",
    "revtbl",      "fonttbl",    "headerl",      "headerr",          "footerl",
    "footerr",     "rsidtbl",    "fldinst",      "filetbl",          "colortbl",
    "xmlnstbl",    "pgdsctbl",   "listtable",    "generator",        "themedata",
    "datastore",   "stylesheet", "latentstyles", "expandedcolortbl", "listoverridetable",
    "colorschememapping",
};

// Windows-1252 for the bytes 80 to 9F; the five it leaves undefined keep their own number.
constexpr std::array<char32_t, 32> kCp1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// What a closing brace restores. Equality decides whether GroupStack may merge two entries, so a
// new field must take part in it.
struct GroupState {
    bool skipping = false;
    std::uint32_t fallback = 1;  // more than any text holds is the same as "all of it"
    bool operator==(const GroupState&) const = default;
};

// Pushing s, s, t stores two runs, s twice and t once; pops return t, s, s, just as a plain stack
// would.
class GroupStack {
public:
    void push(GroupState s) {
        if (!runs_.empty() && runs_.back().state == s) ++runs_.back().count;
        else runs_.push_back({s, 1});
    }
    // Returns nullopt for a closing brace that has no opening one; the scanner then keeps its
    // current state.
    std::optional<GroupState> pop() {
        if (runs_.empty()) return std::nullopt;
        const GroupState s = runs_.back().state;
        if (--runs_.back().count == 0) runs_.pop_back();
        return s;
    }

private:
    struct Run {
        GroupState state;
        std::uint64_t count;
    };
    // Neighbouring runs differ and no count is zero: push merges equal states and pop removes a
    // run it has used up.
    std::vector<Run> runs_;
};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One pass over the text, with `i_` as the shared position: each handler starts at its own
// backslash and leaves `i_` behind what it consumed. `state_` belongs to the current group,
// `stack_` to the groups around it. run() uses up the position, so a scanner serves once.
class RtfScanner {
public:
    explicit RtfScanner(std::string_view s) : s_(s) {}

    std::string run() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '{') {
                // Saved before the skipping flag may be set, so the closing brace brings back the
                // outer group's value.
                stack_.push(state_);
                // A group that opens with \* is skipped whole. Only the brace is consumed here;
                // control() then passes over the \* itself.
                if (i_ + 2 < s_.size() && s_[i_ + 1] == '\\' && s_[i_ + 2] == '*') state_.skipping = true;
                ++i_;
            } else if (c == '}') {
                if (auto saved = stack_.pop()) state_ = *saved;
                ++i_;
            } else if (c == '\r' || c == '\n') {
                // Raw line ends only wrap the source; breaks in the text come from control words
                // such as \par or from an escaped line end.
                ++i_;
            } else if (c == '\\') {
                // control() reads the character after the backslash, so a lone one at the very end
                // stops the scan.
                if (i_ + 1 >= s_.size()) break;
                control();
            } else {
                const std::size_t len = char_length(i_);
                if (!state_.skipping) out_.append(s_.substr(i_, len));
                i_ += len;
            }
        }
        return tidy(out_);
    }

private:
    std::size_t char_length(std::size_t at) const { return base::decode_utf8(s_, at).length; }

    // At a backslash that has a character after it.
    void control() {
        const char next = s_[i_ + 1];
        if (is_ascii_letter(next)) {
            control_word();
        } else if (next == '\'') {
            hex_escape();
        } else {
            i_ += 1;
            const std::size_t len = char_length(i_);
            i_ += len;
            // Comes after the position has moved: an escaped brace in a skipped group must still
            // be consumed, or run() would take it for a real one.
            if (state_.skipping) return;
            switch (next) {
                case '\\': case '{': case '}': out_.push_back(next); break;
                case '_': out_.push_back('-'); break;
                case '~': out_.push_back(' '); break;
                case '\r': case '\n': out_.push_back('\n'); break;
                default: break;
            }
        }
    }

    void hex_escape() {
        // The backslash, the apostrophe and up to two more characters.
        i_ += 2;
        const std::size_t first = i_;
        std::size_t taken = 0;
        while (taken < 2 && i_ < s_.size()) {
            i_ += char_length(i_);
            ++taken;
        }
        // Two characters make two bytes only when both are ASCII, so a multi-byte character or a
        // truncated escape is consumed without output.
        if (state_.skipping || i_ - first != 2) return;
        const int hi = hex_value(s_[first]);
        const int lo = hex_value(s_[first + 1]);
        if (hi < 0 || lo < 0) return;
        const unsigned byte = static_cast<unsigned>(hi * 16 + lo);
        // \'93 is 0x93, entry 19 of the table, and gives U+201C; \'e9 lies outside the table's
        // range and is its own code point, U+00E9.
        base::append_utf8(out_, byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : char32_t(byte));
    }

    void control_word() {
        const std::size_t word_start = ++i_;
        while (i_ < s_.size() && is_ascii_letter(s_[i_])) ++i_;
        const std::string_view word = s_.substr(word_start, i_ - word_start);
        std::optional<std::int64_t> param;
        if (i_ < s_.size() && (s_[i_] == '-' || is_digit(s_[i_]))) {
            const std::size_t p = i_++;
            while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
            std::int64_t value = 0;
            const auto [end, ec] = std::from_chars(s_.data() + p, s_.data() + i_, value);
            // A lone "-" or a number too large for 64 bits leaves the parameter unset, but its
            // characters are consumed and don't reach the text.
            if (ec == std::errc{} && end == s_.data() + i_) param = value;
        }
        // One space ends a control word and belongs to it; a second one is text.
        if (i_ < s_.size() && s_[i_] == ' ') ++i_;
        if (std::find(kSkippedDestinations.begin(), kSkippedDestinations.end(), word) != kSkippedDestinations.end()) {
            state_.skipping = true;
            return;
        }
        if (!state_.skipping) apply(word, param);
    }

    // Words not listed here, such as formatting, produce nothing.
    void apply(std::string_view word, std::optional<std::int64_t> param) {
        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") out_.push_back('\n');
        else if (word == "tab") out_.push_back('\t');
        else if (word == "cell") out_.append(" | ");
        else if (word == "emdash") out_.append("\u2014");
        else if (word == "endash") out_.append("\u2013");
        else if (word == "bullet") out_.append("\u2022");
        else if (word == "lquote") out_.append("\u2018");
        else if (word == "rquote") out_.append("\u2019");
        else if (word == "ldblquote") out_.append("\u201C");
        else if (word == "rdblquote") out_.append("\u201D");
        else if (word == "uc") {
            if (!param) state_.fallback = 1;
            else if (*param <= 0) state_.fallback = 0;
            else state_.fallback = static_cast<std::uint32_t>(std::min<std::int64_t>(*param, std::numeric_limits<std::uint32_t>::max()));
        } else if (word == "u" && param) {
            const std::int64_t code = *param < 0 ? *param + 65536 : *param;
            // Surrogates have no UTF-8 form and are not written; the fallback after them is
            // skipped all the same.
            if (code >= 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) base::append_utf8(out_, static_cast<char32_t>(code));
            skip_fallback();
        }
    }

    // The characters that stand in for a \u character in readers that lack Unicode.
    void skip_fallback() {
        for (std::uint32_t n = 0; n < state_.fallback && i_ < s_.size(); ++n) {
            const char c = s_[i_];
            // A brace ends the fallback early and is left for run(), so the group stack stays in
            // step.
            if (c == '{' || c == '}') return;
            if (c == '\\' && starts_full_hex_escape()) {
                i_ += 2;
                i_ += char_length(i_);
                i_ += char_length(i_);
            } else {
                i_ += char_length(i_);
            }
        }
    }

    // A backslash-apostrophe at the position with at least two characters after the apostrophe.
    bool starts_full_hex_escape() const {
        if (i_ + 1 >= s_.size() || s_[i_ + 1] != '\'') return false;
        std::size_t after = i_ + 2;
        if (after >= s_.size()) return false;
        // Moves by a whole character, since the first one after the apostrophe may take several
        // bytes.
        after += char_length(after);
        return after < s_.size();
    }

    std::string_view s_;
    std::size_t i_ = 0;
    std::string out_;
    GroupState state_;
    GroupStack stack_;
};

}  // namespace

// Has no failure result and checks no header: text without RTF markup passes through the same scan
// and loses its line ends.
std::string rtf_to_text(std::string_view rtf) { return RtfScanner(rtf).run(); }

}  // namespace sorvik::context::text
