/*
 * Keeps registry values in one process-wide map and answers reads, listings and writes from it.
 * Text is held as UTF-16 units, so length limits, NULs and unpaired surrogates can be handled as
 * the registry would see them. A key exists when it is recorded in a set of its own or when a
 * value lies under it. Functions that touch the store lock its non-recursive mutex themselves, so
 * none may call another while holding it. The reg_ writers obey the refusal flags; the
 * registry_store functions ignore them.
 */
#include "winsys/registry.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

// Header-only: winsys does not link to util.
#include "base/ascii.hpp"
#include "base/decimal.hpp"
#include "base/utf8.hpp"

namespace sorvik::winsys {
namespace {

// RegGetValueW is handed a buffer of 1024 bytes; a text value needs room for its NUL too.
constexpr std::size_t kBufferUnits = 1024 / sizeof(char16_t);

using base::ascii_lower;

struct StoredValue {
    // Filled for text; a binary value set by reg_set_binary leaves this empty and uses `bytes`.
    // reg_read_value chooses between the two by whether `bytes` is empty.
    std::u16string units;
    RegType type = RegType::Sz;
    // The map key is lowered, so reg_subkeys needs this copy to return names in their stored case.
    std::string key_text;  // the key path as it was stored, letter case kept
    std::vector<std::uint8_t> bytes;  // binary values only
};

// Key paths and value names are compared without letter case, as the registry compares them.
using StoreKey = std::tuple<RegRoot, std::string, std::string>;

StoreKey make_key(RegRoot root, std::string_view key, std::string_view value) {
    return {root, ascii_lower(key), ascii_lower(value)};
}

struct Store {
    std::mutex mutex;
    std::map<StoreKey, StoredValue> values;
    std::set<std::pair<RegRoot, std::string>> keys;  // keys made without a value
    // Indexed by the numeric value of RegRoot, so a new root needs another slot here and in
    // registry_store_clear_all.
    bool denied[2] = {false, false};

    // The caller must hold the mutex and pass the path already lowered.
    bool key_exists(RegRoot root, const std::string& lower_key) const {
        if (keys.contains({root, lower_key})) return true;
        // The map sorts by root, path, then value name, and the empty name sorts first. The search
        // therefore lands on the first value of this key if there is one, otherwise on a later key
        // or the end, which the next line tells apart.
        auto it = values.lower_bound({root, lower_key, std::string()});
        return it != values.end() && std::get<0>(it->first) == root && std::get<1>(it->first) == lower_key;
    }
};

// A missing key and a missing value give the same error, so callers cannot tell them apart.
RegError not_found() { return {RegFailure::NotFound, "The system cannot find the file specified."}; }
RegError access_denied() { return {RegFailure::AccessDenied, "Access is denied."}; }

Store& store() {
    // Built at first use, which C++ makes safe when several threads arrive together.
    static Store s;
    return s;
}

// UTF-16 units to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            base::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            base::append_utf8(out, 0xFFFD);
        } else {
            base::append_utf8(out, u);
        }
    }
    return out;
}

// UTF-8 to UTF-16; a byte that does not start a valid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view s) {
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const base::Utf8Char c = base::decode_utf8(s, i);
        const char32_t cp = c.code;  // U+FFFD when not valid
        if (cp >= 0x10000) {
            // The reverse split: 0x1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D
            // and lower ten bits 0x200 give 0xDE00.
            out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        // Moving one byte past an invalid start lets decoding resume at the next valid character,
        // and guarantees progress.
        i += c.valid ? c.length : 1;
    }
    return out;
}

bool equals_deny(const std::optional<std::string>& v) { return v && ascii_lower(*v) == "deny"; }

}  // namespace

std::optional<std::string> reg_get_string(RegRoot root, std::string_view key, std::string_view value) {
    std::u16string units;
    {
        Store& s = store();
        // The lock covers only the lookup and the copy; the checks and conversion below work on
        // the copy.
        std::lock_guard lock(s.mutex);
        auto it = s.values.find(make_key(root, key, value));
        if (it == s.values.end() || it->second.type != RegType::Sz) return std::nullopt;
        units = it->second.units;
    }
    // A value stored without its terminating NUL still needs room for one in the buffer.
    const bool terminated = !units.empty() && units.back() == u'\0';
    // With 512 units of room, 511 without a NUL fit and 512 fit only if the last is the NUL. The
    // whole stored length counts, so this must come before the cut at the first NUL. An empty
    // value passes and reads as an empty string, not as missing.
    if (units.size() + (terminated ? 0 : 1) > kBufferUnits) return std::nullopt;
    if (auto nul = units.find(u'\0'); nul != std::u16string::npos) units.resize(nul);
    return utf16_to_utf8(units);
}

std::optional<std::uint32_t> parse_build_number(std::string_view text) { return base::parse_trimmed_u32(text); }

std::optional<std::uint32_t> windows_build() {
    auto text = reg_get_string(RegRoot::LocalMachine, kCurrentVersionKey, "CurrentBuildNumber");
    if (!text) return std::nullopt;
    return parse_build_number(*text);
}

std::optional<std::string> microphone_consent() {
    // The device-wide switch is asked first, so its message wins when several block. Only "deny",
    // in any letter case, blocks; a missing or different value falls through to the next check.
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
    // Replaces the earlier value whole, including its type and the stored case of its path.
    s.values[make_key(root, key, value)] = StoredValue{std::move(units), type, std::string(key)};
}

std::vector<std::string> reg_subkeys(RegRoot root, std::string_view key) {
    // The trailing backslash keeps out the key's own values and siblings that merely begin alike:
    // "a\b" does not match "a\bc".
    const std::string prefix = ascii_lower(key) + "\\";
    std::vector<std::string> out;
    Store& s = store();
    std::lock_guard lock(s.mutex);
    for (const auto& [stored, value] : s.values) {
        if (std::get<0>(stored) != root || !std::get<1>(stored).starts_with(prefix)) continue;
        // Lowering ASCII letters keeps the length, so the lowered prefix's size also fits the path
        // in its stored case.
        std::string_view rest = std::string_view(value.key_text).substr(prefix.size());
        rest = rest.substr(0, rest.find('\\'));
        if (rest.empty()) continue;
        if (rest.size() > kMaxSubkeyChars) break;  // the listing ends at its first error
        // A subkey turns up once per value at or below it, and not always in a row: "k\a-b" sorts
        // between "k\a" and "k\a\c". Hence the search through all names so far; the first spelling
        // met is kept.
        if (std::none_of(out.begin(), out.end(), [&](const std::string& n) { return ascii_lower(n) == ascii_lower(rest); }))
            out.emplace_back(rest);
    }
    return out;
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
    s.keys.clear();
    s.denied[0] = s.denied[1] = false;
}

void registry_store_deny_writes(RegRoot root, bool denied) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.denied[static_cast<int>(root)] = denied;
}

void registry_store_create_key(RegRoot root, std::string_view key) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.keys.insert({root, ascii_lower(key)});
}

RegResult<RegValue> reg_read_value(RegRoot root, std::string_view key, std::string_view value) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    auto it = s.values.find(make_key(root, key, value));
    if (it == s.values.end()) return std::unexpected(not_found());
    RegValue out{it->second.type, it->second.bytes};
    // Text goes out low byte first, exactly as stored: "A" written by reg_set_string reads as 41
    // 00 00 00, its NUL included.
    if (it->second.bytes.empty()) {
        for (char16_t u : it->second.units) {
            out.bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
            out.bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    }
    return out;
}

RegResult<void> reg_open_key_for_write(RegRoot root, std::string_view key) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    // Existence is checked before refusal, so a missing key reports NotFound even under a refused
    // root.
    if (!s.key_exists(root, ascii_lower(key))) return std::unexpected(not_found());
    if (s.denied[static_cast<int>(root)]) return std::unexpected(access_denied());
    return {};
}

RegResult<void> reg_set_string(RegRoot root, std::string_view key, std::string_view value, std::string_view text) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (s.denied[static_cast<int>(root)]) return std::unexpected(access_denied());
    std::u16string units = utf8_to_utf16(text);
    units.push_back(u'\0');
    // Recording the key makes it outlast its values: after reg_delete_value removes the last one,
    // it can still be opened for writing.
    s.keys.insert({root, ascii_lower(key)});
    s.values[make_key(root, key, value)] = StoredValue{std::move(units), RegType::Sz, std::string(key), {}};
    return {};
}

RegResult<void> reg_set_binary(RegRoot root, std::string_view key, std::string_view value,
                               std::vector<std::uint8_t> bytes) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (!s.key_exists(root, ascii_lower(key))) return std::unexpected(not_found());
    if (s.denied[static_cast<int>(root)]) return std::unexpected(access_denied());
    s.values[make_key(root, key, value)] = StoredValue{{}, RegType::Binary, std::string(key), std::move(bytes)};
    return {};
}

RegResult<void> reg_delete_value(RegRoot root, std::string_view key, std::string_view value) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    if (!s.key_exists(root, ascii_lower(key))) return std::unexpected(not_found());
    if (s.denied[static_cast<int>(root)]) return std::unexpected(access_denied());
    // Reached only when writes are allowed, so under a refused root a missing value in an existing
    // key reports AccessDenied.
    if (s.values.erase(make_key(root, key, value)) == 0) return std::unexpected(not_found());
    return {};
}

}  // namespace sorvik::winsys
