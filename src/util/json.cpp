/*
 * Writes and reads JSON text around nlohmann's value types. The writer appends indented text to
 * one string while a stack of open levels decides the separators; finish() hands out either the
 * text or the first error met. The reader descends recursively over a view of the text: a failing
 * step records what went wrong and where, and the outermost call turns that into a line and
 * column. The pull reader uses the same parser but keeps its own stack of containers the caller
 * has opened, so members can be taken one at a time. Both readers share one nesting limit.
 */
#include "util/json.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace sorvik::util {

// ---- number form --------------------------------------------------------------------------------

namespace {

// The shortest digits that read back to the same value of type F, laid out as the file wants.
template <class F>
std::string format_shortest(F d) {
    // JSON has no infinity or NaN, and to_chars would spell them without the "e" that the code
    // below looks for.
    if (!std::isfinite(d)) return "null";
    // The shortest digits in scientific form: "-1.2345e+21".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));

    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    // "1.2345e+21" leaves the digits 12345 and the exponent 21. std::from_chars takes no leading
    // "+", so that is cut off first.
    const size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    // value = 0.DIGITS x 10^point = DIGITS x 10^shift
    const int length = static_cast<int>(digits.size());
    // 1500 is 1.5e+03: digits 15, point 4, shift 2, so two zeros and ".0" follow. 12.5 has point 2
    // and shift -1, which puts the point inside the digits. 0.00012 has point -3 and gets three
    // zeros after "0.". 1e16 has point 17 and stays scientific.
    const int point = exponent + 1;
    const int shift = point - length;
    // Plain decimal up to 16 integer digits and down to 0.0000x; scientific beyond, where the
    // plain form would be a long run of zeros.
    if (shift >= 0 && point <= 16) {
        out += digits;
        out.append(static_cast<size_t>(shift), '0');
        // The ".0" keeps a whole number floating point when it is read back: parse_number() takes
        // digits alone for an integer.
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<size_t>(point));
        out += '.';
        out += digits.substr(static_cast<size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

}  // namespace

std::string format_json_double(double d) { return format_shortest(d); }

std::string format_json_float(float f) {
    // Formatting as float gives 0.1f as "0.1"; widening it to double first would give
    // 0.10000000149011612.
    std::string text = format_shortest(f);
    // Readers take every number as 64-bit first and narrow it afterwards. Should that double
    // rounding ever miss the value, the digits of the exact 64-bit widening are written instead.
    if (std::isfinite(f)) {
        double wide = 0;
        std::from_chars(text.data(), text.data() + text.size(), wide);
        // Bits are compared rather than values, so that -0.0 and 0.0 count as different.
        if (std::bit_cast<std::uint32_t>(static_cast<float>(wide)) != std::bit_cast<std::uint32_t>(f))
            return format_shortest(static_cast<double>(f));
    }
    return text;
}

// ---- writer -------------------------------------------------------------------------------------

JsonWriter::JsonWriter(KeyOrder order) : order_(order) { out_.reserve(128); }

// Later errors can follow from the first, so just the first is kept; writing goes on and finish()
// reports it.
void JsonWriter::fail(ErrorChain error) {
    if (!error_) error_ = std::move(error);
}

void JsonWriter::newline_indent() {
    out_ += '\n';
    out_.append(levels_.size() * 2, ' ');
}

// Called before each value is written: it puts in the comma and line break an array element needs.
// In an object, key() has already written those, so here the pending key is just used up.
void JsonWriter::before_value() {
    if (levels_.empty()) {
        if (top_written_) fail(ErrorChain::msg("JSON writer: a second value at the top level"));
        top_written_ = true;
        return;
    }
    Level& level = levels_.back();
    if (level.object) {
        if (!level.key_pending) fail(ErrorChain::msg("JSON writer: an object member without a key"));
        level.key_pending = false;
        return;
    }
    if (level.has_members) out_ += ',';
    level.has_members = true;
    newline_indent();
}

void JsonWriter::key(std::string_view name) {
    // A key is also refused while the previous one still waits for its value. A refused key writes
    // nothing.
    if (levels_.empty() || !levels_.back().object || levels_.back().key_pending) {
        fail(ErrorChain::msg("JSON writer: a key outside an object"));
        return;
    }
    Level& level = levels_.back();
    // start is the offset of the line break that newline_indent() is about to write, so a member's
    // piece carries its own indentation.
    if (order_ == KeyOrder::Sorted) {
        // The separators are put in once the members are in order.
        level.members.push_back(Member{.key = std::string(name), .start = out_.size()});
    } else if (level.has_members) {
        out_ += ',';
    }
    level.has_members = true;
    level.key_pending = true;
    newline_indent();
    write_quoted(name);
    out_ += ": ";
}

void JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    levels_.push_back(Level{.object = true});
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    levels_.push_back(Level{.object = false});
}

void JsonWriter::close(char bracket) {
    const bool object = bracket == '}';
    if (levels_.empty() || levels_.back().object != object || levels_.back().key_pending) {
        fail(ErrorChain::msg(fmt::format("JSON writer: unbalanced '{}'", bracket)));
        return;
    }
    // Sorting reads the level's member list and needs out_ to end with the last member, so it
    // comes before the pop and the bracket.
    if (object && order_ == KeyOrder::Sorted) sort_members();
    const bool has_members = levels_.back().has_members;
    // Popped before the line break, so the bracket is indented like the line that opened it. An
    // empty container gets no line break and stays "{}" or "[]".
    levels_.pop_back();
    if (has_members) newline_indent();
    out_ += bracket;
}

// Each member's text runs from its line break to the next member's; nested objects were put in
// order when they closed, and indentation depends only on depth, so the pieces move as they are.
void JsonWriter::sort_members() {
    std::vector<Member>& members = levels_.back().members;
    if (members.empty()) return;
    const std::size_t body = members.front().start;
    std::vector<std::string_view> pieces;
    pieces.reserve(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::size_t end = i + 1 < members.size() ? members[i + 1].start : out_.size();
        pieces.emplace_back(out_.data() + members[i].start, end - members[i].start);
    }
    std::vector<std::size_t> order(members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // A key written twice keeps its last value, as a tree would.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return members[a].key < members[b].key; });
    std::string sorted;
    sorted.reserve(out_.size() - body + members.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // The sort is stable, so among equal keys the last written comes last and the others are
        // skipped. Writing a=1, b=2, a=3 gives the order 0, 2, 1; index 0 is dropped, and a=3, b=2
        // remain.
        if (i + 1 < order.size() && members[order[i]].key == members[order[i + 1]].key) continue;
        if (!sorted.empty()) sorted += ',';
        sorted += pieces[order[i]];
    }
    // The pieces are views into out_, so it is cut back only after they have been copied into
    // sorted.
    out_.resize(body);
    out_ += sorted;
}

void JsonWriter::end_object() { close('}'); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void JsonWriter::number(std::int64_t n) {
    before_value();
    out_ += fmt::format("{}", n);
}

void JsonWriter::number(std::uint64_t n) {
    before_value();
    out_ += fmt::format("{}", n);
}

void JsonWriter::number(double d) {
    before_value();
    out_ += format_json_double(d);
}

void JsonWriter::number(float f) {
    before_value();
    out_ += format_json_float(f);
}

void JsonWriter::string(std::string_view s) {
    before_value();
    write_quoted(s);
}

void JsonWriter::write_quoted(std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            const size_t len = base::utf8_sequence_length(s, i);
            if (len == 0) {
                // The replacement lets the walk go on one byte further; finish() then gives the
                // error, not this text.
                fail(ErrorChain::msg("string is not valid UTF-8", ErrorKind::Json));
                out_ += "\ufffd";
                ++i;
                continue;
            }
            out_.append(s.substr(i, len));
            i += len;
            continue;
        }
        switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\n': out_ += "\\n"; break;
            case '\t': out_ += "\\t"; break;
            case '\r': out_ += "\\r"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            default:
                if (c < 0x20) {
                    out_ += "\\u00";
                    out_ += kHex[c >> 4];
                    out_ += kHex[c & 0xF];
                } else {
                    out_ += static_cast<char>(c);
                }
        }
        ++i;
    }
    out_ += '"';
}

// Feeds a tree through the same calls a caller would use, so commas, indentation, key order and
// UTF-8 checks work alike for both. Recurses once per nesting level.
template <class Json>
void JsonWriter::write_tree(const Json& v) {
    using T = nlohmann::detail::value_t;
    switch (v.type()) {
        case T::null: null(); break;
        case T::boolean: boolean(v.template get<bool>()); break;
        case T::number_integer: number(v.template get<std::int64_t>()); break;
        case T::number_unsigned: number(v.template get<std::uint64_t>()); break;
        case T::number_float: number(v.template get<double>()); break;
        case T::string: string(v.template get_ref<const typename Json::string_t&>()); break;
        case T::array:
            begin_array();
            for (const auto& item : v) write_tree(item);
            end_array();
            break;
        case T::object:
            begin_object();
            for (const auto& [k, item] : v.items()) {
                key(k);
                write_tree(item);
            }
            end_object();
            break;
        case T::binary:
            fail(ErrorChain::msg("binary values can't be written as JSON", ErrorKind::Json));
            // null() still uses up the pending key or the array slot, so no further error follows
            // from this one.
            null();
            break;
        case T::discarded:
            fail(ErrorChain::msg("a discarded value can't be written as JSON", ErrorKind::Json));
            null();
            break;
    }
}

void JsonWriter::value(const nlohmann::json& v) { write_tree(v); }
void JsonWriter::value(const nlohmann::ordered_json& v) { write_tree(v); }

Result<std::string> JsonWriter::finish() && {
    // Complete means that no level is open and a value was written at the top. A key without a
    // value leaves its object open, because close() refuses it.
    if (!error_ && (!levels_.empty() || !top_written_))
        fail(ErrorChain::msg("JSON writer: the value is not complete"));
    // Qualified, because the member fail() hides the function that makes the error result.
    if (error_) return sorvik::fail(std::move(*error_));
    return std::move(out_);
}

// A tree holding a string that is not valid UTF-8, or a binary value, gives an error and no text.
Result<std::string> to_pretty_json(const nlohmann::json& v) {
    JsonWriter w;
    w.value(v);
    return std::move(w).finish();
}

Result<std::string> to_pretty_json(const nlohmann::ordered_json& v) {
    JsonWriter w;
    w.value(v);
    return std::move(w).finish();
}


// ---- reader -------------------------------------------------------------------------------------

namespace {

// Bounds the recursion of the parser: the 128th nested container is still read, and the 129th is
// refused before it is entered.
constexpr int kMaxDepth = 128;

struct ParseFailure {
    std::string what;
    size_t at = 0;  // index of the byte where the problem was found; text.size() at the end
};

// Builds a Json of either the sorted or the insertion-ordered kind. pos_ is the next unread byte.
// The parse methods return false once error() has recorded the failure, and their callers return
// at once, so the record stays that of the innermost step.
template <class Json>
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    Result<Json> run() {
        Json out;
        skip_whitespace();
        if (!parse_value(out, 0)) return failure();
        skip_whitespace();
        if (pos_ < text_.size()) {
            error("trailing characters", pos_);
            return failure();
        }
        return out;
    }

protected:
    bool at_end() const { return pos_ >= text_.size(); }
    // Reads without a bounds check, so at_end() must be false.
    char peek() const { return text_[pos_]; }

    bool error(std::string what, size_t at) {
        failure_ = ParseFailure{std::move(what), at};
        return false;
    }

    // Line from 1; column = bytes of that line up to and including the offending one.
    std::unexpected<ErrorChain> failure() const {
        const size_t consumed = std::min(failure_.at + 1, text_.size());
        size_t line = 1;
        size_t line_start = 0;
        for (size_t i = 0; i < consumed; ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return fail(ErrorChain::msg(
            fmt::format("{} at line {} column {}", failure_.what, line, consumed - line_start), ErrorKind::Json));
    }

    void skip_whitespace() {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\r' || peek() == '\n')) ++pos_;
    }

    // depth is the number of containers already open around this value; only an object or array
    // adds to it. The caller has skipped white space, and none is consumed after the value.
    bool parse_value(Json& out, int depth) {
        if (at_end()) return error("EOF while parsing a value", pos_);
        switch (peek()) {
            case '{': return parse_object(out, depth + 1);
            case '[': return parse_array(out, depth + 1);
            case '"': {
                std::string s;
                if (!parse_string(s)) return false;
                out = std::move(s);
                return true;
            }
            case 't': return parse_literal("true", out, Json(true));
            case 'f': return parse_literal("false", out, Json(false));
            case 'n': return parse_literal("null", out, Json(nullptr));
            default:
                if (peek() == '-' || (peek() >= '0' && peek() <= '9')) return parse_number(out);
                return error("expected value", pos_);
        }
    }

    // Stops at the first byte that differs, so "nul" ends with the EOF message and "nulx" points
    // at the "x". What follows a full word is left to the caller.
    bool parse_literal(std::string_view word, Json& out, Json value) {
        for (char c : word) {
            if (at_end()) return error("EOF while parsing a value", pos_);
            if (peek() != c) return error("expected value", pos_);
            ++pos_;
        }
        out = std::move(value);
        return true;
    }

    bool parse_object(Json& out, int depth) {
        if (depth > kMaxDepth) return error("recursion limit exceeded", pos_);
        ++pos_;  // '{'
        out = Json::object();
        auto& members = out.template get_ref<typename Json::object_t&>();
        skip_whitespace();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (at_end()) return error("EOF while parsing an object", pos_);
            if (peek() != '"') return error(peek() == '}' ? "trailing comma" : "key must be a string", pos_);
            std::string key;
            if (!parse_string(key)) return false;
            // Checked before the value is parsed; pos_ - 1 is the key's closing quote. With the
            // check off, emplace() keeps the first value of a repeated key.
            if (unique_keys_ && members.find(key) != members.end()) return error(fmt::format("duplicate key `{}`", key), pos_ - 1);
            skip_whitespace();
            if (at_end()) return error("EOF while parsing an object", pos_);
            if (peek() != ':') return error("expected `:`", pos_);
            ++pos_;
            skip_whitespace();
            Json item;
            if (!parse_value(item, depth)) return false;
            members.emplace(std::move(key), std::move(item));
            skip_whitespace();
            if (at_end()) return error("EOF while parsing an object", pos_);
            if (peek() == '}') {
                ++pos_;
                return true;
            }
            if (peek() != ',') return error("expected `,` or `}`", pos_);
            ++pos_;
            skip_whitespace();
        }
    }

    bool parse_array(Json& out, int depth) {
        if (depth > kMaxDepth) return error("recursion limit exceeded", pos_);
        ++pos_;  // '['
        out = Json::array();
        skip_whitespace();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            if (at_end()) return error("EOF while parsing a list", pos_);
            // An empty array has returned above, so a bracket here comes after a comma.
            if (peek() == ']') return error("trailing comma", pos_);
            Json item;
            if (!parse_value(item, depth)) return false;
            out.push_back(std::move(item));
            skip_whitespace();
            if (at_end()) return error("EOF while parsing a list", pos_);
            if (peek() == ']') {
                ++pos_;
                return true;
            }
            if (peek() != ',') return error("expected `,` or `]`", pos_);
            ++pos_;
            skip_whitespace();
        }
    }

    // Reads exactly four digits of either case: "00e9" passes through 0, 0 and 14 and ends at 14 *
    // 16 + 9 = 233. On a byte that is no hex digit, pos_ stays there for the error.
    bool read_hex4(uint32_t& out) {
        out = 0;
        for (int k = 0; k < 4; ++k) {
            if (at_end()) return error("EOF while parsing a string", pos_);
            const char c = peek();
            uint32_t digit;
            if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
            else return error("invalid escape", pos_);
            out = out * 16 + digit;
            ++pos_;
        }
        return true;
    }

    // pos_ must be on the opening quote and ends up after the closing one. The text is appended to
    // out, which is not cleared here, and on failure out holds the part read so far.
    bool parse_string(std::string& out) {
        ++pos_;  // opening quote
        for (;;) {
            if (at_end()) return error("EOF while parsing a string", pos_);
            const unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return error("control character (\\u0000-\\u001F) found while parsing a string", pos_);
            if (c >= 0x80) {
                const size_t len = base::utf8_sequence_length(text_, pos_);
                if (len == 0) return error("invalid UTF-8 in string", pos_);
                out.append(text_.substr(pos_, len));
                pos_ += len;
                continue;
            }
            if (c != '\\') {
                out += static_cast<char>(c);
                ++pos_;
                continue;
            }
            // The byte after the backslash is consumed before the switch, so pos_ - 1 names it
            // when the escape is unknown.
            ++pos_;
            if (at_end()) return error("EOF while parsing a string", pos_);
            const char e = peek();
            ++pos_;
            switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp;
                    if (!read_hex4(cp)) return false;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone trailing surrogate in hex escape", pos_ - 1);
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                            return error("lone leading surrogate in hex escape", pos_ - 1);
                        pos_ += 2;
                        uint32_t low;
                        if (!read_hex4(low)) return false;
                        if (low < 0xDC00 || low > 0xDFFF) return error("lone leading surrogate in hex escape", pos_ - 1);
                        // Each half carries 10 bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                        // 0x200 = 0x1F600, one character of four UTF-8 bytes.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    base::append_utf8(out, cp);
                    break;
                }
                default: return error("invalid escape", pos_ - 1);
            }
        }
    }

    // Grammar: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    bool parse_number(Json& out) {
        const size_t start = pos_;
        const auto digit = [&] { return !at_end() && peek() >= '0' && peek() <= '9'; };
        const auto bad_number = [&] { return error(at_end() ? "EOF while parsing a value" : "invalid number", pos_); };
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++pos_;
        }
        if (!digit()) return bad_number();
        // A leading zero stands alone: in "012" the number ends after the 0, and the "1" is left
        // to the caller, which expects a separator or the end.
        if (peek() == '0') {
            ++pos_;
        } else {
            while (digit()) ++pos_;
        }
        bool integer = true;
        if (!at_end() && peek() == '.') {
            integer = false;
            ++pos_;
            if (!digit()) return bad_number();
            while (digit()) ++pos_;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            integer = false;
            ++pos_;
            if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!digit()) return bad_number();
            while (digit()) ++pos_;
        }
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        // The signed type is for negative numbers and the unsigned one for the rest, so 5 is
        // stored as unsigned. 18446744073709551616 is one past the unsigned range and drops
        // through to the double below.
        if (integer) {
            // An integer that fits keeps its kind; a larger one becomes floating point.
            if (negative) {
                std::int64_t n;
                if (std::from_chars(first, last, n).ec == std::errc()) {
                    out = n;
                    return true;
                }
            } else {
                std::uint64_t n;
                if (std::from_chars(first, last, n).ec == std::errc()) {
                    out = n;
                    return true;
                }
            }
        }
        double d = 0;
        const auto res = std::from_chars(first, last, d);
        // from_chars reports too large and too small alike and leaves d untouched, so the text has
        // to tell which it was: 1e400 is an error, while 1e-400 becomes a zero that keeps its
        // sign.
        if (res.ec == std::errc::result_out_of_range) {
            if (!underflows(std::string_view(first, static_cast<size_t>(last - first))))
                return error("number out of range", pos_ - 1);
            d = negative ? -0.0 : 0.0;
        } else if (res.ec != std::errc()) {
            return error("invalid number", start);
        }
        out = d;
        return true;
    }

    // Whether an out-of-range number is too small rather than too large: its decimal magnitude
    // (digits before the point, or minus the zeros after it, plus the exponent) is not positive.
    static bool underflows(std::string_view number) {
        if (!number.empty() && number.front() == '-') number.remove_prefix(1);
        const size_t e = number.find_first_of("eE");
        const std::string_view mantissa = number.substr(0, e);
        long long exponent = 0;
        if (e != std::string_view::npos) {
            std::string_view exp_text = number.substr(e + 1);
            bool minus = false;
            if (!exp_text.empty() && (exp_text.front() == '+' || exp_text.front() == '-')) {
                minus = exp_text.front() == '-';
                exp_text.remove_prefix(1);
            }
            // Capped at a billion, so that an exponent of many digits can't overflow the sum.
            for (char c : exp_text) exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
            if (minus) exponent = -exponent;
        }
        const size_t dot = mantissa.find('.');
        std::string_view whole = mantissa.substr(0, dot);
        const std::string_view fraction = dot == std::string_view::npos ? std::string_view() : mantissa.substr(dot + 1);
        while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
        // 1e-400 has one whole digit: 1 - 400 = -399, too small. 0.0001e400 has three zeros after
        // the point: 400 - 3 = 397, too large. Leading zeros were dropped because they add nothing
        // to the size.
        long long magnitude;
        if (!whole.empty()) {
            magnitude = static_cast<long long>(whole.size()) + exponent;
        } else {
            const size_t nonzero = fraction.find_first_not_of('0');
            magnitude = exponent - static_cast<long long>(nonzero == std::string_view::npos ? 0 : nonzero);
        }
        return magnitude <= 0;
    }

    // A view, not a copy: the text must outlive the parser, and so also a JsonPull made from it.
    std::string_view text_;
    size_t pos_ = 0;
    ParseFailure failure_;
    // Off while JsonPull::skip() passes over a value.
    bool unique_keys_ = true;
};

}  // namespace

// ---- pull reader --------------------------------------------------------------------------------

struct JsonPull::Impl : Parser<nlohmann::json> {
    using Parser::Parser;
    using Parser::at_end;
    using Parser::error;
    using Parser::failure;
    using Parser::parse_string;
    using Parser::parse_value;
    using Parser::peek;
    using Parser::pos_;
    using Parser::skip_whitespace;
    using Parser::text_;
    using Parser::unique_keys_;

    std::unexpected<ErrorChain> fail_at(std::string what, size_t at) {
        error(std::move(what), at);
        return failure();
    }
    std::unexpected<ErrorChain> failed() const { return failure(); }

    // One entry per open container: whether its first member is still to come.
    std::vector<bool> first;

    // Containers opened by the caller count against the same limit as those parse_value() enters.
    // The new entry is true because no member has been read yet.
    Status open(char bracket) {
        skip_whitespace();
        if (at_end() || peek() != bracket) return fail_at("expected value", pos_);
        if (static_cast<int>(first.size()) + 1 > kMaxDepth) return fail_at("recursion limit exceeded", pos_);
        ++pos_;
        first.push_back(true);
        return {};
    }

    // Consumes the separator before the next member; false at the closing bracket.
    Result<bool> advance(char close, const char* eof_what) {
        skip_whitespace();
        if (at_end()) return fail_at(eof_what, pos_);
        // Needs an open container. The previous member's value must have been consumed, or its
        // first byte is taken for a missing separator.
        const bool is_first = first.back();
        if (peek() == close) {
            ++pos_;
            first.pop_back();
            return false;
        }
        // In "[1,2]" the first call finds the 1 without a comma, the second eats the comma, and
        // the third sees "]" above and drops the entry. A bracket right after a comma is an error.
        if (!is_first) {
            if (peek() != ',') return fail_at(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`", pos_);
            ++pos_;
            skip_whitespace();
            if (at_end()) return fail_at(eof_what, pos_);
            if (peek() == close) return fail_at("trailing comma", pos_);
        }
        first.back() = false;
        return true;
    }
};

JsonPull::JsonPull(std::string_view text) : impl_(std::make_unique<Impl>(text)) {}
JsonPull::~JsonPull() = default;

// Skips white space, so offset() afterwards is the index of the byte returned; '\0' stands for the
// end of the text.
char JsonPull::peek() {
    impl_->skip_whitespace();
    return impl_->at_end() ? '\0' : impl_->text_[impl_->pos_];
}

std::size_t JsonPull::offset() const { return impl_->pos_; }
// The index of the byte consumed last, which fits error_at() for a complaint about a value just
// read; 0 when nothing is consumed.
std::size_t JsonPull::last() const { return impl_->pos_ == 0 ? 0 : impl_->pos_ - 1; }

Status JsonPull::begin_object() { return impl_->open('{'); }
Status JsonPull::begin_array() { return impl_->open('['); }

// On true, pos_ is just past the colon, and the member's value must be read or skipped before the
// next call. Earlier keys are not remembered, so a repeated key is handed out again.
Result<bool> JsonPull::next_key(std::string& key) {
    auto more = impl_->advance('}', "EOF while parsing an object");
    if (!more || !*more) return more;
    Impl& p = *impl_;
    if (p.peek() != '"') return p.fail_at("key must be a string", p.pos_);
    // parse_string() appends, so a buffer the caller uses again is emptied first.
    key.clear();
    if (!p.parse_string(key)) return p.failed();
    p.skip_whitespace();
    if (p.at_end()) return p.fail_at("EOF while parsing an object", p.pos_);
    if (p.peek() != ':') return p.fail_at("expected `:`", p.pos_);
    ++p.pos_;
    return true;
}

Result<bool> JsonPull::next_element() { return impl_->advance(']', "EOF while parsing a list"); }

Result<std::string> JsonPull::string() {
    Impl& p = *impl_;
    p.skip_whitespace();
    if (p.at_end()) return p.fail_at("EOF while parsing a value", p.pos_);
    if (p.peek() != '"') return p.fail_at("expected value", p.pos_);
    std::string out;
    if (!p.parse_string(out)) return p.failed();
    return out;
}

Result<nlohmann::json> JsonPull::scalar() {
    Impl& p = *impl_;
    p.skip_whitespace();
    // Objects and arrays are turned away before anything but white space is consumed; value()
    // reports the end of the text and other faults.
    if (!p.at_end() && (p.peek() == '{' || p.peek() == '[')) return p.fail_at("expected value", p.pos_);
    return value();
}

Result<nlohmann::json> JsonPull::value() {
    Impl& p = *impl_;
    p.skip_whitespace();
    nlohmann::json out;
    // The containers already open are passed as the depth: with 100 open, the value may nest 28
    // more.
    if (!p.parse_value(out, static_cast<int>(p.first.size()))) return p.failed();
    return out;
}

// Parses the value and discards it, so its syntax is still checked, but repeated keys inside it
// are accepted. The flag is set back before the result is looked at, so a failure restores it too.
Status JsonPull::skip() {
    Impl& p = *impl_;
    p.unique_keys_ = false;
    auto v = value();
    p.unique_keys_ = true;
    if (!v) return fail(std::move(v.error()));
    return {};
}

Status JsonPull::finish() {
    Impl& p = *impl_;
    p.skip_whitespace();
    if (!p.at_end()) return p.fail_at("trailing characters", p.pos_);
    return {};
}

// Records the caller's message in the parser to get the same line and column form. It is const,
// yet it replaces the recorded failure, which lies behind impl_.
ErrorChain JsonPull::error_at(std::string_view what, std::size_t at) const {
    Impl& p = *impl_;
    p.error(std::string(what), at);
    return p.failed().error();
}

// The text must hold one value with just white space around it; an empty text is an error. Objects
// come out sorted by key.
Result<nlohmann::json> parse_json(std::string_view text) { return Parser<nlohmann::json>(text).run(); }

// Keeps members in the order of the text. The search for a repeated key is linear in this type, so
// reading an object with very many keys costs more.
Result<nlohmann::ordered_json> parse_json_ordered(std::string_view text) {
    return Parser<nlohmann::ordered_json>(text).run();
}

}  // namespace sorvik::util
