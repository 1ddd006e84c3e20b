#include "util/redact.hpp"
#include "base/ascii.hpp"

#include <array>
#include <cstddef>

namespace sorvik::util {

namespace {

using base::ascii_lower;
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }
bool is_word(char c) { return is_alnum(c) || c == '_' || c == '-'; }

int hex_value(char c) {
    if (is_digit(c)) return c - '0';
    c = ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool starts_with_nocase(std::string_view s, size_t at, std::string_view word) {
    if (at + word.size() > s.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (ascii_lower(s[at + k]) != word[k]) return false;
    return true;
}

bool boundary_before(std::string_view s, size_t at) { return at == 0 || !is_word(s[at - 1]); }

// Userinfo and credential query values of one URL-like text.
std::string redact_one_address(std::string_view url) {
    std::string out;
    out.reserve(url.size());
    size_t rest = 0;

    // Scheme: a letter, then letters, digits, "+", "-" or "."; then "://".
    const size_t sep = url.find("://");
    bool has_scheme = sep != std::string_view::npos && sep > 0 && is_alpha(url[0]);
    for (size_t k = 0; has_scheme && k < sep; ++k) {
        const char c = url[k];
        if (!is_alnum(c) && c != '+' && c != '-' && c != '.') has_scheme = false;
    }
    if (has_scheme) {
        const size_t authority = sep + 3;
        size_t authority_end = url.find_first_of("/?#", authority);
        if (authority_end == std::string_view::npos) authority_end = url.size();
        const size_t at = url.substr(authority, authority_end - authority).rfind('@');
        out.append(url.substr(0, authority));
        rest = authority;
        if (at != std::string_view::npos) rest = authority + at + 1;  // drops "user:password@"
    }

    const size_t query = url.find('?', rest);
    if (query == std::string_view::npos) {
        out.append(url.substr(rest));
        return out;
    }
    size_t query_end = url.find('#', query);
    if (query_end == std::string_view::npos) query_end = url.size();
    out.append(url.substr(rest, query + 1 - rest));

    size_t p = query + 1;
    while (p <= query_end) {
        size_t amp = url.find('&', p);
        if (amp == std::string_view::npos || amp > query_end) amp = query_end;
        const std::string_view param = url.substr(p, amp - p);
        const size_t eq = param.find('=');
        if (eq != std::string_view::npos && eq + 1 < param.size() && is_secret_name(param.substr(0, eq))) {
            out.append(param.substr(0, eq + 1));
            out.append(kRedactedMask);
        } else {
            out.append(param);
        }
        if (amp < query_end) out += '&';
        p = amp + 1;
    }
    out.append(url.substr(query_end));
    return out;
}

bool ends_url(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`' || c == '\\';
}

// Punctuation that usually closes the sentence or bracket around a URL rather than belonging
// to it ("see https://host/x.", "(https://host/x)", "downloading https://host/x: refused").
bool trailing_punctuation(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == ']' || c == '}';
}

std::string redact_urls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    size_t search = 0;
    while (true) {
        const size_t sep = text.find("://", search);
        if (sep == std::string_view::npos) break;
        size_t start = sep;
        while (start > 0) {
            const char c = text[start - 1];
            if (!is_alnum(c) && c != '+' && c != '-' && c != '.') break;
            --start;
        }
        // The scheme must begin with a letter; skip leading digits or signs it can't start with.
        while (start < sep && !is_alpha(text[start])) ++start;
        if (start == sep || start < copied) {
            search = sep + 3;
            continue;
        }
        size_t end = sep + 3;
        while (end < text.size() && !ends_url(text[end])) ++end;
        while (end > sep + 3 && trailing_punctuation(text[end - 1])) --end;
        out.append(text.substr(copied, start - copied));
        out += redact_one_address(text.substr(start, end - start));
        copied = end;
        search = end;
    }
    out.append(text.substr(copied));
    return out;
}

// Header names whose value is a credential as a whole.
constexpr std::array<std::string_view, 5> kSecretHeaders = {
    "proxy-authorization", "authorization", "x-api-key", "x-goog-api-key", "api-key",
};

std::string redact_headers(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        size_t name_end = 0;
        if (boundary_before(text, i)) {
            for (std::string_view name : kSecretHeaders) {
                if (starts_with_nocase(text, i, name) &&
                    (i + name.size() == text.size() || !is_word(text[i + name.size()]))) {
                    name_end = i + name.size();
                    break;
                }
            }
        }
        if (name_end == 0) {
            out += text[i++];
            continue;
        }
        // name, an optional closing quote (JSON or a quoted dump), spaces, ":", spaces, value.
        size_t p = name_end;
        if (p < text.size() && (text[p] == '"' || text[p] == '\'')) ++p;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (p >= text.size() || text[p] != ':') {
            out.append(text.substr(i, name_end - i));
            i = name_end;
            continue;
        }
        ++p;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        size_t value_start = p;
        size_t value_end;
        if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
            // A quoted value ends at its closing quote; the quotes stay.
            const char quote = text[p];
            value_start = p + 1;
            value_end = value_start;
            while (value_end < text.size() && text[value_end] != quote && text[value_end] != '\n') {
                if (text[value_end] == '\\' && value_end + 1 < text.size()) ++value_end;
                ++value_end;
            }
            value_end = std::min(value_end, text.size());
        } else {
            value_end = text.find_first_of("\r\n", p);
            if (value_end == std::string_view::npos) value_end = text.size();
        }
        out.append(text.substr(i, value_start - i));
        if (value_end > value_start) out.append(kRedactedMask);
        i = value_end;
    }
    return out;
}

bool is_token_char(char c) {
    return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' || c == '=';
}

std::string redact_bearer(std::string_view text) {
    // A word after "Bearer" shorter than this is prose ("Bearer auth"), not a token.
    constexpr size_t kMinToken = 8;
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (boundary_before(text, i) && starts_with_nocase(text, i, "bearer")) {
            size_t p = i + 6;
            size_t spaces = p;
            while (spaces < text.size() && (text[spaces] == ' ' || text[spaces] == '\t')) ++spaces;
            size_t end = spaces;
            while (end < text.size() && is_token_char(text[end])) ++end;
            if (spaces > p && end - spaces >= kMinToken) {
                out.append(text.substr(i, spaces - i));
                out.append(kRedactedMask);
                i = end;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

struct KeyShape {
    std::string_view prefix;  // matched case-sensitively
    size_t min_body;          // characters after the prefix
    bool allow_dash;          // whether "-" belongs to the body
};

// Prefixes of widely used API keys and access tokens.
constexpr std::array<KeyShape, 10> kKeyShapes = {{
    {"sk-", 16, true},
    {"AIza", 30, true},
    {"ghp_", 20, false},
    {"gho_", 20, false},
    {"ghu_", 20, false},
    {"ghs_", 20, false},
    {"ghr_", 20, false},
    {"github_pat_", 20, false},
    {"hf_", 20, false},
    {"xoxb-", 10, true},
}};

std::string redact_key_shapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        bool masked = false;
        if (boundary_before(text, i)) {
            for (const KeyShape& shape : kKeyShapes) {
                if (text.substr(i).substr(0, shape.prefix.size()) != shape.prefix) continue;
                size_t end = i + shape.prefix.size();
                while (end < text.size() && (is_alnum(text[end]) || text[end] == '_' || (shape.allow_dash && text[end] == '-')))
                    ++end;
                if (end - i - shape.prefix.size() < shape.min_body) continue;
                out.append(shape.prefix);
                out.append(kRedactedMask);
                i = end;
                masked = true;
                break;
            }
        }
        if (!masked) out += text[i++];
    }
    return out;
}

}  // namespace

bool is_secret_name(std::string_view name) {
    // Compared without case, percent-encoding, "-", "_" and ".", so "API-Key", "api_key",
    // "apiKey" and "api%5Fkey" are one name.
    std::string n;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c == '%' && i + 2 < name.size() && hex_value(name[i + 1]) >= 0 && hex_value(name[i + 2]) >= 0) {
            c = static_cast<char>(hex_value(name[i + 1]) * 16 + hex_value(name[i + 2]));
            i += 2;
        }
        if (c == '-' || c == '_' || c == '.') continue;
        n += ascii_lower(c);
    }
    if (n.empty()) return false;
    static constexpr std::array<std::string_view, 4> kExact = {"sig", "auth", "pass", "pwd"};
    for (std::string_view word : kExact)
        if (n == word) return true;
    static constexpr std::array<std::string_view, 9> kSuffixes = {
        "key", "token", "secret", "password", "passwd", "signature", "authorization", "credential", "credentials",
    };
    for (std::string_view suffix : kSuffixes)
        if (ends_with(n, suffix)) return true;
    return false;
}

std::string redact_address(std::string_view address) { return redact_one_address(address); }

std::string redact_secrets(std::string_view text) {
    std::string out = redact_urls(text);
    out = redact_headers(out);
    out = redact_bearer(out);
    return redact_key_shapes(out);
}

}  // namespace sorvik::util
