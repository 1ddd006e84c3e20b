/*
 * Turns raw bytes into UTF-8 and cleans up text. Decoding chooses an encoding from the leading
 * byte order mark, reference decoding replaces entities in one pass from left to right, and
 * tidying works line by line and then trims both ends. The functions share no state beyond a
 * constant entity table, and bad input is replaced or kept as it stands rather than reported.
 */
#include "context/text.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <utility>

#include "base/utf8.hpp"

namespace sorvik::context::text {

namespace {

std::string decode_utf16(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size());
    const std::size_t units = bytes.size() / 2;  // a last odd byte is dropped
    // The bytes go through unsigned char because a negative char would spread its sign bits over
    // the other half. Little-endian 3D D8 gives 0xD83D.
    auto unit = [&](std::size_t k) -> char16_t {
        const auto a = static_cast<unsigned char>(bytes[2 * k]);
        const auto b = static_cast<unsigned char>(bytes[2 * k + 1]);
        return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
    };
    for (std::size_t k = 0; k < units; ++k) {
        const char16_t u = unit(k);
        // The bound on k + 1 keeps a high surrogate in the last unit from reading past the end.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            const char16_t low = unit(k + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
                // U+1F600.
                base::append_utf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
                // Steps over the low half; the loop's own increment steps over the high one.
                ++k;
                continue;
            }
        }
        // Only the lone surrogate is replaced. The unit after it has not been consumed and is
        // decoded in its own right.
        if (u >= 0xD800 && u <= 0xDFFF) base::append_utf8(out, 0xFFFD);
        else base::append_utf8(out, u);
    }
    return out;
}

// An empty text is a real replacement that deletes the reference, unlike a name that is not in the
// table.
struct NamedEntity {
    std::string_view name;
    std::string_view text;
};

constexpr std::array<NamedEntity, 28> kNamedEntities{{
    {"lt", "<"},        {"gt", ">"},         {"amp", "&"},         {"quot", "\""},
    {"apos", "'"},      {"nbsp", "\u00A0"},  {"shy", ""},          {"zwj", ""},
    {"zwnj", ""},       {"reg", "\u00AE"},   {"copy", "\u00A9"},   {"trade", "\u2122"},
    {"yen", "\u00A5"},  {"pound", "\u00A3"}, {"euro", "\u20AC"},   {"deg", "\u00B0"},
    {"times", "\u00D7"}, {"bull", "\u2022"}, {"middot", "\u00B7"}, {"hellip", "\u2026"},
    {"ndash", "\u2013"}, {"mdash", "\u2014"}, {"lsquo", "\u2018"}, {"rsquo", "\u2019"},
    {"ldquo", "\u201C"}, {"rdquo", "\u201D"}, {"laquo", "\u00AB"}, {"raquo", "\u00BB"},
}};

// The longest entity name still looked at; longer ones keep their "&".
constexpr std::size_t kMaxEntityName = 11;

// The value of a numeric reference's digits ("+" in front accepted), or nothing.
std::optional<std::uint32_t> parse_u32(std::string_view digits, int base) {
    // from_chars accepts no plus sign itself, so one is removed first.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Overflow sets ec, and a stray character as in "12x" stops the parse early; both refuse the
    // whole reference.
    if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The replacement of one reference name, or nothing when it is not a valid one.
std::optional<std::string> resolve_reference(std::string_view name) {
    // The name must not be empty, which normalize checks before calling. "#x41" is read in base 16
    // as 65 and gives "A".
    if (name.front() == '#') {
        std::string_view number = name.substr(1);
        int base = 10;
        if (!number.empty() && (number.front() == 'x' || number.front() == 'X')) {
            number.remove_prefix(1);
            base = 16;
        }
        const auto value = parse_u32(number, base);
        // Surrogates and values above 0x10FFFF are not Unicode scalar values and have no valid
        // UTF-8 form.
        if (!value || *value > 0x10FFFF || (*value >= 0xD800 && *value <= 0xDFFF)) return std::nullopt;
        std::string out;
        base::append_utf8(out, *value);
        return out;
    }
    for (const auto& e : kNamedEntities) {
        if (e.name == name) return std::string(e.text);
    }
    return std::nullopt;
}

bool is_trailing_blank(std::string_view line, std::size_t& cut) {
    // Only these four are removed from line ends; other white space stays.
    if (cut == 0) return false;
    const char c = line[cut - 1];
    if (c == ' ' || c == '\t' || c == '\r') {
        --cut;
        return true;
    }
    // A no-break space is the pair C2 A0. Both bytes are compared because A0 can also end another
    // character: "à" is C3 A0 and must stay whole.
    if (cut >= 2 && static_cast<unsigned char>(line[cut - 2]) == 0xC2 && static_cast<unsigned char>(c) == 0xA0) {
        cut -= 2;
        return true;
    }
    return false;
}

bool is_blank(std::string_view line) { return base::trim_unicode_space(line).empty(); }

}  // namespace

// UTF-16 is recognised by its mark only; without one the bytes are read as UTF-8.
std::string decode_bytes(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return base::utf8_lossy(bytes.substr(3));
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return decode_utf16(bytes.substr(2), true);
    if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return decode_utf16(bytes.substr(2), false);
    return base::utf8_lossy(bytes);
}

std::string normalize(std::string_view text) {
    if (text.find('&') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t amp = text.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, amp - i));
        // A name longer than the limit is refused anyway, so the ";" is looked for only that
        // far: the result is the same as with an unbounded search, without quadratic time.
        const std::string_view window = text.substr(amp + 1, kMaxEntityName + 1);
        // The window has room for eleven name bytes and the semicolon. Position 0 would be an
        // empty name, as in "&;".
        const std::size_t semi = window.find(';');
        std::optional<std::string> replacement;
        if (semi != std::string_view::npos && semi > 0) replacement = resolve_reference(window.substr(0, semi));
        if (replacement) {
            // The replacement is not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
            out.append(*replacement);
            i = amp + 1 + semi + 1;
        } else {
            out.push_back('&');
            // Going on right after the ampersand lets a reference inside the refused stretch still
            // be found: "&&lt;" gives "&<".
            i = amp + 1;
        }
    }
    return out;
}

std::string tidy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t blank_run = 0;
    std::size_t start = 0;
    // The comparison includes the end so that a last line without a line feed is handled. After a
    // closing line feed this adds one empty line, which the final trim removes.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        std::size_t cut = line.size();
        while (is_trailing_blank(line, cut)) {
        }
        line = line.substr(0, cut);
        // Blank here covers all the white space that trim_unicode_space removes, so a line can
        // count as blank although the loop above left characters in it.
        if (!is_blank(line)) {
            out.append(line);
            out.push_back('\n');
            blank_run = 0;
        } else if (++blank_run == 1) {
            out.push_back('\n');
        }
        start = end + 1;
    }
    // "a", three empty lines and "b" have by now become "a", one empty line and "b"; what remains
    // is to drop the line feeds at both ends.
    const std::size_t first = out.find_first_not_of('\n');
    if (first == std::string::npos) return {};
    const std::size_t last = out.find_last_not_of('\n');
    return out.substr(first, last - first + 1);
}

}  // namespace sorvik::context::text
