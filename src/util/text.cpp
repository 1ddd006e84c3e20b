#include "util/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <thread>

#include <fmt/format.h>
#include <utf8proc.h>

#include "base/utf8.hpp"
#include "winsys/folders.hpp"

namespace sorvik::util {
namespace {

// Lower case from the Unicode data of utf8proc, so new characters need no table of ours.
char32_t to_lower(char32_t c) {
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

// Folding for the case-insensitive replace: ASCII letters and characters from U+00C0 up are
// lowered; the rest of Latin-1 (punctuation, signs) stays.
char32_t fold(char32_t c) {
    if (c < 0xC0) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return to_lower(c);
}

// A character of a text with where its bytes are, so unmatched text is copied unchanged,
// ill-formed bytes included. An ill-formed sequence gets a code above U+10FFFF (one per byte
// value) so it only ever matches the same bytes.
struct Char {
    char32_t folded;
    std::size_t offset;
    std::size_t length;
};

std::vector<Char> split_chars(std::string_view s) {
    std::vector<Char> out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        base::Utf8Char d = base::decode_utf8(s, i);
        char32_t folded = d.valid ? fold(d.code) : 0x110000 + static_cast<unsigned char>(s[i]);
        std::size_t length = d.valid ? d.length : 1;
        out.push_back({folded, i, length});
        i += length;
    }
    return out;
}

std::optional<std::uint64_t> parse_version_part(std::string_view part) {
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string slug(std::string_view text) {
    std::string out;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c + 32));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(ch);
        // Every other character, each byte of a non-ASCII one included, separates; runs of
        // separators collapse to one "-", so walking bytes equals walking characters.
        else if (!out.empty() && out.back() != '-') out.push_back('-');
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    if (out.size() > 40) out.resize(40);
    return out;
}

std::string random_uuid() {
    std::random_device rd;
    std::array<unsigned char, 16> b{};
    for (auto& x : b) x = static_cast<unsigned char>(rd());
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    std::string out;
    for (std::size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += fmt::format("{:02x}", b[i]);
    }
    return out;
}

std::string format_duration(double seconds) {
    std::uint64_t s = 0;
    if (seconds > 0) {  // false for NaN too
        constexpr double kMax = 18446744073709551616.0;  // 2^64
        s = seconds >= kMax ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(seconds);
    }
    if (s < 60) return fmt::format("{}s", s);
    if (s < 3600) return fmt::format("{}m {:02}s", s / 60, s % 60);
    return fmt::format("{}h {:02}m", s / 3600, (s % 3600) / 60);
}

Result<std::filesystem::path> strip_verbatim_prefix(const std::filesystem::path& path) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(path, ec);
    if (ec) return fail(ErrorChain::os(ec));
    // Canonical paths here carry no long-path prefix, so the ordinary form is the canonical one.
    return canonical;
}

std::optional<std::string_view> extract_json_span(std::string_view text) {
    auto open = text.find_first_of("{[");
    if (open == std::string_view::npos) return std::nullopt;
    auto close = text.rfind(text[open] == '{' ? '}' : ']');
    if (close == std::string_view::npos || close < open) return std::nullopt;
    return text.substr(open, close - open + 1);
}

bool is_letter(char32_t c) {
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_LU:
        case UTF8PROC_CATEGORY_LL:
        case UTF8PROC_CATEGORY_LT:
        case UTF8PROC_CATEGORY_LM:
        case UTF8PROC_CATEGORY_LO:
            return true;
        default:
            return false;
    }
}

bool is_letter_or_number(char32_t c) {
    if (is_letter(c)) return true;
    switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
        case UTF8PROC_CATEGORY_ND:
        case UTF8PROC_CATEGORY_NL:
        case UTF8PROC_CATEGORY_NO:
            return true;
        default:
            return false;
    }
}

std::string lowercase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char d = base::decode_utf8(text, i);
        if (!d.valid) {
            out.push_back(text[i++]);
            continue;
        }
        base::append_utf8(out, to_lower(d.code));
        i += d.length;
    }
    return out;
}

Replaced replace_ignore_case(std::string_view text, std::string_view search, std::string_view replacement) {
    Replaced result;
    if (search.empty()) {
        result.text = std::string(text);
        return result;
    }
    auto chars = split_chars(text);
    auto needle = split_chars(search);
    result.text.reserve(text.size());
    std::size_t i = 0;
    while (i < chars.size()) {
        bool match = chars.size() - i >= needle.size();
        for (std::size_t k = 0; match && k < needle.size(); ++k)
            match = chars[i + k].folded == needle[k].folded;
        if (match) {
            result.text.append(replacement);
            ++result.count;
            i += needle.size();
        } else {
            result.text.append(text.substr(chars[i].offset, chars[i].length));
            ++i;
        }
    }
    return result;
}

bool newer_file_first(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code ea, eb;
    auto ta = std::filesystem::last_write_time(a, ea);
    auto tb = std::filesystem::last_write_time(b, eb);
    if (ea) return false;  // unreadable sorts last; two unreadable are equal
    if (eb) return true;
    return ta > tb;
}

std::optional<VersionedEntry> versioned_entry(const std::filesystem::directory_entry& entry) {
    std::string name = entry.path().filename().string();
    std::vector<std::string_view> parts;
    std::string_view rest = name;
    while (parts.size() < 2) {
        auto cut = rest.find_first_of(".-");
        if (cut == std::string_view::npos) break;
        parts.push_back(rest.substr(0, cut));
        rest.remove_prefix(cut + 1);
    }
    parts.push_back(rest);  // the last part keeps any further separators
    VersionedEntry out;
    for (auto part : parts) {
        auto number = parse_version_part(part);
        if (!number) return std::nullopt;
        out.version.push_back(*number);
    }
    out.path = entry.path();
    return out;
}

bool entry_has_prefix(std::string_view prefix, const std::filesystem::directory_entry& entry) {
    return entry.path().filename().native().starts_with(prefix);
}

void set_flag_after(std::shared_ptr<std::atomic<bool>> flag, std::uint64_t seconds) {
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    flag->store(true);
}

std::optional<std::string> env_nonempty(const std::string& name) {
    const char* raw = std::getenv(name.c_str());
    if (!raw) return std::nullopt;
    std::string_view value = raw;
    if (!base::is_valid_utf8(value)) return std::nullopt;
    const std::string_view trimmed = base::trim_unicode_space(value);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string expand_tilde(std::string_view text) {
    if (text.size() >= 2 && text[0] == '~' && (text[1] == '/' || text[1] == '\\')) {
        if (auto home = winsys::profile_folder()) return base::display(*home / std::string(text.substr(2)));
    }
    return std::string(text);
}

namespace {
bool is_word_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
}  // namespace

bool contains_word(std::string_view text, std::string_view word) {
    if (word.empty()) return false;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
        const bool left = at == 0 || !is_word_char(text[at - 1]);
        const std::size_t end = at + word.size();
        const bool right = end == text.size() || !is_word_char(text[end]);
        if (left && right) return true;
    }
    return false;
}

std::string_view first_line(std::string_view text) {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) return text;
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

namespace {

bool is_control(char32_t c) { return c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f); }

// Calls `keep(piece)` for each character to keep and `control(code, valid, offset)` for each control
// character or invalid byte, in order.
template <class Keep, class Control>
void walk_controls(std::string_view text, Keep&& keep, Control&& control) {
    for (std::size_t i = 0; i < text.size();) {
        const auto c = base::decode_utf8(text, i);
        if (!c.valid) {
            control(static_cast<unsigned char>(text[i]), false, i);
            i += 1;
            continue;
        }
        if (is_control(c.code)) control(c.code, true, i);
        else keep(text.substr(i, c.length));
        i += c.length;
    }
}

}  // namespace

std::string escape_controls(std::string_view text, Controls keep) {
    std::string out;
    out.reserve(text.size());
    walk_controls(
        text, [&](std::string_view piece) { out.append(piece); },
        [&](char32_t code, bool valid, std::size_t at) {
            const bool layout = code == '\n' || code == '\t' ||
                                (code == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
            if (valid && keep == Controls::KeepLines && layout) out += static_cast<char>(code);
            else if (!valid || code < 0x80) out += fmt::format("\\x{:02x}", static_cast<unsigned>(code));
            else out += fmt::format("\\u{:04x}", static_cast<unsigned>(code));
        });
    return out;
}

std::string strip_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    walk_controls(
        text, [&](std::string_view piece) { out.append(piece); }, [](char32_t, bool, std::size_t) {});
    return out;
}

std::string escape_markup(std::string_view text, bool quotes) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += quotes ? "&quot;" : "\""; break;
            default: out += c;
        }
    }
    return out;
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
                else out += ch;
        }
    }
    return out + "\"";
}

std::vector<std::string> split_trimmed(std::string_view text, std::string_view separators) {
    std::vector<std::string> out;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find_first_of(separators, begin);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = base::trim_unicode_space(text.substr(begin, end - begin));
        if (!piece.empty()) out.emplace_back(piece);
        begin = end + 1;
    }
    return out;
}

}  // namespace sorvik::util
