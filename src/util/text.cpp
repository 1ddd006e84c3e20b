#include "util/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "winsys/folders.hpp"

namespace sorvik::util {
namespace {

// Upper-case to lower-case rules of the Unicode character database for the scripts that
// occur in names and meeting text: Latin, Greek, Coptic, Cyrillic, Armenian, Georgian,
// letter-like symbols, Roman numerals, circled letters, Glagolitic, full-width Latin and the
// cased scripts beyond the first plane. `alternating` rules map only the code points of the
// same parity as `first`.
struct CaseRule {
    char32_t first;
    char32_t last;
    std::int32_t delta;
    bool alternating;
};

constexpr CaseRule kLowerRules[] = {
    {0x00C0, 0x00D6, 32, false},  {0x00D8, 0x00DE, 32, false},  {0x0100, 0x012F, 1, true},
    {0x0130, 0x0130, -199, false}, {0x0132, 0x0137, 1, true},   {0x0139, 0x0148, 1, true},
    {0x014A, 0x0177, 1, true},    {0x0178, 0x0178, -121, false}, {0x0179, 0x017E, 1, true},
    {0x0181, 0x0181, 210, false}, {0x0182, 0x0185, 1, true},    {0x0186, 0x0186, 206, false},
    {0x0187, 0x0187, 1, false},   {0x0189, 0x018A, 205, false}, {0x018B, 0x018B, 1, false},
    {0x018E, 0x018E, 79, false},  {0x018F, 0x018F, 202, false}, {0x0190, 0x0190, 203, false},
    {0x0191, 0x0191, 1, false},   {0x0193, 0x0193, 205, false}, {0x0194, 0x0194, 207, false},
    {0x0196, 0x0196, 211, false}, {0x0197, 0x0197, 209, false}, {0x0198, 0x0198, 1, false},
    {0x019C, 0x019C, 211, false}, {0x019D, 0x019D, 213, false}, {0x019F, 0x019F, 214, false},
    {0x01A0, 0x01A5, 1, true},    {0x01A6, 0x01A6, 218, false}, {0x01A7, 0x01A7, 1, false},
    {0x01A9, 0x01A9, 218, false}, {0x01AC, 0x01AC, 1, false},   {0x01AE, 0x01AE, 218, false},
    {0x01AF, 0x01AF, 1, false},   {0x01B1, 0x01B2, 217, false}, {0x01B3, 0x01B5, 1, true},
    {0x01B7, 0x01B7, 219, false}, {0x01B8, 0x01B8, 1, false},   {0x01BC, 0x01BC, 1, false},
    {0x01C4, 0x01C4, 2, false},   {0x01C5, 0x01C5, 1, false},   {0x01C7, 0x01C7, 2, false},
    {0x01C8, 0x01C8, 1, false},   {0x01CA, 0x01CA, 2, false},   {0x01CB, 0x01DB, 1, true},
    {0x01DE, 0x01EF, 1, true},    {0x01F1, 0x01F1, 2, false},   {0x01F2, 0x01F4, 1, true},
    {0x01F6, 0x01F6, -97, false}, {0x01F7, 0x01F7, -56, false}, {0x01F8, 0x021F, 1, true},
    {0x0220, 0x0220, -130, false}, {0x0222, 0x0233, 1, true},   {0x023A, 0x023A, 10795, false},
    {0x023B, 0x023B, 1, false},   {0x023D, 0x023D, -163, false}, {0x023E, 0x023E, 10792, false},
    {0x0241, 0x0241, 1, false},   {0x0243, 0x0243, -195, false}, {0x0244, 0x0244, 69, false},
    {0x0245, 0x0245, 71, false},  {0x0246, 0x024F, 1, true},
    // Greek and Coptic
    {0x0370, 0x0373, 1, true},    {0x0376, 0x0376, 1, false},   {0x037F, 0x037F, 116, false},
    {0x0386, 0x0386, 38, false},  {0x0388, 0x038A, 37, false},  {0x038C, 0x038C, 64, false},
    {0x038E, 0x038F, 63, false},  {0x0391, 0x03A1, 32, false},  {0x03A3, 0x03AB, 32, false},
    {0x03CF, 0x03CF, 8, false},   {0x03D8, 0x03EF, 1, true},    {0x03F4, 0x03F4, -60, false},
    {0x03F7, 0x03F7, 1, false},   {0x03F9, 0x03F9, -7, false},  {0x03FA, 0x03FA, 1, false},
    {0x03FD, 0x03FF, -130, false},
    // Cyrillic
    {0x0400, 0x040F, 80, false},  {0x0410, 0x042F, 32, false},  {0x0460, 0x0481, 1, true},
    {0x048A, 0x04BF, 1, true},    {0x04C0, 0x04C0, 15, false},  {0x04C1, 0x04CE, 1, true},
    {0x04D0, 0x052F, 1, true},
    // Armenian, Georgian
    {0x0531, 0x0556, 48, false},  {0x10A0, 0x10C5, 7264, false}, {0x10C7, 0x10C7, 7264, false},
    {0x10CD, 0x10CD, 7264, false}, {0x13A0, 0x13EF, 38864, false}, {0x13F0, 0x13F5, 8, false},
    {0x1C90, 0x1CBA, -3008, false}, {0x1CBD, 0x1CBF, -3008, false},
    // Latin Extended Additional
    {0x1E00, 0x1E95, 1, true},    {0x1E9E, 0x1E9E, -7615, false}, {0x1EA0, 0x1EFF, 1, true},
    // Greek Extended
    {0x1F08, 0x1F0F, -8, false},  {0x1F18, 0x1F1D, -8, false},  {0x1F28, 0x1F2F, -8, false},
    {0x1F38, 0x1F3F, -8, false},  {0x1F48, 0x1F4D, -8, false},  {0x1F59, 0x1F5F, -8, true},
    {0x1F68, 0x1F6F, -8, false},  {0x1F88, 0x1F8F, -8, false},  {0x1F98, 0x1F9F, -8, false},
    {0x1FA8, 0x1FAF, -8, false},  {0x1FB8, 0x1FB9, -8, false},  {0x1FBA, 0x1FBB, -74, false},
    {0x1FBC, 0x1FBC, -9, false},  {0x1FC8, 0x1FCB, -86, false}, {0x1FCC, 0x1FCC, -9, false},
    {0x1FD8, 0x1FD9, -8, false},  {0x1FDA, 0x1FDB, -100, false}, {0x1FE8, 0x1FE9, -8, false},
    {0x1FEA, 0x1FEB, -112, false}, {0x1FEC, 0x1FEC, -7, false}, {0x1FF8, 0x1FF9, -128, false},
    {0x1FFA, 0x1FFB, -126, false}, {0x1FFC, 0x1FFC, -9, false},
    // Letter-like symbols, number forms, enclosed letters
    {0x2126, 0x2126, -7517, false}, {0x212A, 0x212A, -8383, false}, {0x212B, 0x212B, -8262, false},
    {0x2132, 0x2132, 28, false},  {0x2160, 0x216F, 16, false},  {0x2183, 0x2183, 1, false},
    {0x24B6, 0x24CF, 26, false},
    // Glagolitic, Latin Extended-C, Coptic
    {0x2C00, 0x2C2F, 48, false},  {0x2C60, 0x2C60, 1, false},   {0x2C62, 0x2C62, -10743, false},
    {0x2C63, 0x2C63, -3814, false}, {0x2C64, 0x2C64, -10727, false}, {0x2C67, 0x2C6B, 1, true},
    {0x2C6D, 0x2C6D, -10780, false}, {0x2C6E, 0x2C6E, -10749, false}, {0x2C6F, 0x2C6F, -10783, false},
    {0x2C70, 0x2C70, -10782, false}, {0x2C72, 0x2C72, 1, false}, {0x2C75, 0x2C75, 1, false},
    {0x2C7E, 0x2C7F, -10815, false}, {0x2C80, 0x2CE3, 1, true}, {0x2CEB, 0x2CED, 1, true},
    {0x2CF2, 0x2CF2, 1, false},
    // Cyrillic Extended-B, Latin Extended-D
    {0xA640, 0xA66D, 1, true},    {0xA680, 0xA69B, 1, true},    {0xA722, 0xA72F, 1, true},
    {0xA732, 0xA76F, 1, true},    {0xA779, 0xA77C, 1, true},    {0xA77D, 0xA77D, -35332, false},
    {0xA77E, 0xA787, 1, true},    {0xA78B, 0xA78B, 1, false},   {0xA78D, 0xA78D, -42280, false},
    {0xA790, 0xA793, 1, true},    {0xA796, 0xA7A9, 1, true},    {0xA7AA, 0xA7AA, -42308, false},
    {0xA7AB, 0xA7AB, -42319, false}, {0xA7AC, 0xA7AC, -42315, false}, {0xA7AD, 0xA7AD, -42305, false},
    {0xA7AE, 0xA7AE, -42308, false}, {0xA7B0, 0xA7B0, -42258, false}, {0xA7B1, 0xA7B1, -42282, false},
    {0xA7B2, 0xA7B2, -42261, false}, {0xA7B3, 0xA7B3, 928, false}, {0xA7B4, 0xA7C3, 1, true},
    {0xA7C4, 0xA7C4, -48, false}, {0xA7C5, 0xA7C5, -42307, false}, {0xA7C6, 0xA7C6, -35384, false},
    {0xA7C7, 0xA7CA, 1, true},    {0xA7D0, 0xA7D0, 1, false},   {0xA7D6, 0xA7D9, 1, true},
    {0xA7F5, 0xA7F5, 1, false},
    // Full-width Latin, Deseret, Osage, Vithkuqi, Old Hungarian, Warang Citi, Medefaidrin, Adlam
    {0xFF21, 0xFF3A, 32, false},  {0x10400, 0x10427, 40, false}, {0x104B0, 0x104D3, 40, false},
    {0x10570, 0x1057A, 39, false}, {0x1057C, 0x1058A, 39, false}, {0x1058C, 0x10592, 39, false},
    {0x10594, 0x10595, 39, false}, {0x10C80, 0x10CB2, 64, false}, {0x118A0, 0x118BF, 32, false},
    {0x16E40, 0x16E5F, 32, false}, {0x1E900, 0x1E921, 34, false},
};

char32_t to_lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    // Sorted by `first`: find the last rule starting at or before c.
    auto it = std::upper_bound(std::begin(kLowerRules), std::end(kLowerRules), c,
                               [](char32_t v, const CaseRule& r) { return v < r.first; });
    if (it == std::begin(kLowerRules)) return c;
    const CaseRule& rule = *(it - 1);
    if (c > rule.last) return c;
    if (rule.alternating && ((c - rule.first) % 2) != 0) return c;
    return static_cast<char32_t>(static_cast<std::int64_t>(c) + rule.delta);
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

std::string_view first_line(std::string_view text) {
    auto nl = text.find('\n');
    if (nl == std::string_view::npos) return text;
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace sorvik::util
