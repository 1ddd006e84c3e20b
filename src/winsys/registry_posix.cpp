#include "winsys/registry.hpp"

#include <map>
#include <mutex>
#include <tuple>

namespace sorvik::winsys {
namespace {

// RegGetValueW is handed a buffer of 1024 bytes; a text value needs room for its NUL too.
constexpr std::size_t kBufferUnits = 1024 / sizeof(char16_t);

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct StoredValue {
    std::u16string units;
    RegType type = RegType::Sz;
};

// Key paths and value names are compared without letter case, as the registry compares them.
using StoreKey = std::tuple<RegRoot, std::string, std::string>;

StoreKey make_key(RegRoot root, std::string_view key, std::string_view value) {
    return {root, ascii_lower(key), ascii_lower(value)};
}

struct Store {
    std::mutex mutex;
    std::map<StoreKey, StoredValue> values;
};

Store& store() {
    static Store s;
    return s;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

// UTF-8 to UTF-16; a byte that does not start a valid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        std::size_t len = 1;
        auto cont = [&](std::size_t k) {
            return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        };
        auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]) & 0x3Fu; };
        if (b < 0x80) {
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF && cont(1)) {
            cp = ((b & 0x1Fu) << 6) | at(1);
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF && cont(1) && cont(2)) {
            const char32_t v = ((b & 0x0Fu) << 12) | (at(1) << 6) | at(2);
            if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
                cp = v;
                len = 3;
            }
        } else if (b >= 0xF0 && b <= 0xF4 && cont(1) && cont(2) && cont(3)) {
            const char32_t v = ((b & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
            if (v >= 0x10000 && v <= 0x10FFFF) {
                cp = v;
                len = 4;
            }
        }
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool equals_deny(const std::optional<std::string>& v) { return v && ascii_lower(*v) == "deny"; }

}  // namespace

std::optional<std::string> reg_get_string(RegRoot root, std::string_view key, std::string_view value) {
    std::u16string units;
    {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        auto it = s.values.find(make_key(root, key, value));
        if (it == s.values.end() || it->second.type != RegType::Sz) return std::nullopt;
        units = it->second.units;
    }
    // A value stored without its terminating NUL still needs room for one in the buffer.
    const bool terminated = !units.empty() && units.back() == u'\0';
    if (units.size() + (terminated ? 0 : 1) > kBufferUnits) return std::nullopt;
    if (auto nul = units.find(u'\0'); nul != std::u16string::npos) units.resize(nul);
    return utf16_to_utf8(units);
}

std::optional<std::uint32_t> parse_build_number(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        if (n > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

std::optional<std::uint32_t> windows_build() {
    auto text = reg_get_string(RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber");
    if (!text) return std::nullopt;
    return parse_build_number(*text);
}

std::optional<std::string> microphone_consent() {
    if (equals_deny(reg_get_string(RegRoot::LocalMachine, kMicrophoneConsentKey, "Value")))
        return std::string(kMicrophoneDeviceOffMessage);
    if (equals_deny(reg_get_string(RegRoot::CurrentUser, kMicrophoneConsentKey, "Value")))
        return std::string(kMicrophoneDesktopAppsOffMessage);
    const std::string non_packaged = std::string(kMicrophoneConsentKey) + "\\NonPackaged";
    if (equals_deny(reg_get_string(RegRoot::CurrentUser, non_packaged, "Value")))
        return std::string(kMicrophoneDesktopAppsOffMessage);
    return std::nullopt;
}

void registry_store_set(RegRoot root, std::string_view key, std::string_view value,
                        std::string_view text, RegType type) {
    registry_store_set_utf16(root, key, value, utf8_to_utf16(text), type);
}

void registry_store_set_utf16(RegRoot root, std::string_view key, std::string_view value,
                              std::u16string units, RegType type) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.values[make_key(root, key, value)] = StoredValue{std::move(units), type};
}

void registry_store_clear(RegRoot root, std::string_view key, std::string_view value) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.values.erase(make_key(root, key, value));
}

void registry_store_clear_all() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.values.clear();
}

}  // namespace sorvik::winsys
