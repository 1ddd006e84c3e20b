// Facts the operating system keeps in its registry: one text-value reader, the Windows build
// number and the microphone privacy switches.
//
// This machine has no registry, so the reader looks in an in-process store instead. Tests (and
// the settings that stand in for the registry) fill it with registry_store_set; with nothing
// stored every fact is unknown, which each caller already has to cope with.
//
// Thread-safety: every function may be called from any thread; the store is behind a mutex.
// Failures: nothing fails outward; a missing or unusable value is nullopt.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::winsys {

enum class RegRoot : std::uint8_t { LocalMachine, CurrentUser };

// The kind of a stored value. Only text values (RegType::Sz) are ever read back.
enum class RegType : std::uint8_t { Sz, ExpandSz, MultiSz, Dword, Binary };

// The text of value `value` under `key` (backslash-separated, letter case ignored as the
// registry does). Nothing when the key or value is missing, is not a plain text value, or
// does not fit the 1024-byte reading buffer (511 UTF-16 units plus the terminating NUL).
// The text is cut at the first NUL; unpaired surrogates become U+FFFD.
std::optional<std::string> reg_get_string(RegRoot root, std::string_view key, std::string_view value);

// The names of the subkeys directly under `key`, in listing order (here: the stand-in store's
// order). A name longer than kMaxSubkeyChars ends the listing, as a listing error does.
inline constexpr std::size_t kMaxSubkeyChars = 511;
std::vector<std::string> reg_subkeys(RegRoot root, std::string_view key);

// "CurrentBuildNumber" under "SOFTWARE\Microsoft\Windows NT\CurrentVersion", trimmed and read
// as an unsigned decimal number (a leading "+" is accepted).
std::optional<std::uint32_t> windows_build();

// Reads a build number text the way windows_build does.
std::optional<std::uint32_t> parse_build_number(std::string_view text);

// One of the two messages below when a privacy switch blocks the microphone, nothing when
// access is on or cannot be told.
std::optional<std::string> microphone_consent();

inline constexpr std::string_view kMicrophoneDeviceOffMessage =
    "Microphone access is turned off for this device (Settings \u2192 Privacy & security \u2192 "
    "Microphone \u2192 Microphone access). sorvik cannot record your voice.";
inline constexpr std::string_view kMicrophoneDesktopAppsOffMessage =
    "Desktop apps are not allowed to use the microphone. Enable Settings \u2192 Privacy & "
    "security \u2192 Microphone \u2192 \"Let desktop apps access your microphone\".";

inline constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
inline constexpr std::string_view kMicrophoneConsentKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\microphone";

// ---- Writing and typed reading (the start-at-login entries) --------------------------------

enum class RegFailure : std::uint8_t { NotFound, AccessDenied, Other };
struct RegError {
    RegFailure kind = RegFailure::Other;
    std::string message;  // the system's text, e.g. "Access is denied."
};
template <class T>
using RegResult = std::expected<T, RegError>;

// A value as stored: its type and its bytes (text values as UTF-16LE units with their NUL).
struct RegValue {
    RegType type = RegType::Sz;
    std::vector<std::uint8_t> bytes;
};

// Reads a value of any type; NotFound when the key or the value is missing.
RegResult<RegValue> reg_read_value(RegRoot root, std::string_view key, std::string_view value);
// Opens `key` for writing without creating it: NotFound when it does not exist, AccessDenied when
// writes under `root` are refused.
RegResult<void> reg_open_key_for_write(RegRoot root, std::string_view key);
// Creates the key when needed and sets a text value (written as UTF-16 with its NUL).
RegResult<void> reg_set_string(RegRoot root, std::string_view key, std::string_view value, std::string_view text);
// Sets a binary value under an existing key (NotFound when the key is missing).
RegResult<void> reg_set_binary(RegRoot root, std::string_view key, std::string_view value,
                               std::vector<std::uint8_t> bytes);
// Deletes a value; NotFound when it (or its key) is missing.
RegResult<void> reg_delete_value(RegRoot root, std::string_view key, std::string_view value);

// The stand-in for an account without administrator rights: writes and deletes under `root`
// fail with AccessDenied (reads still work). Off for both roots at start.
void registry_store_deny_writes(RegRoot root, bool denied);
// Makes `key` exist (with no values), as an installed system has its standard keys.
void registry_store_create_key(RegRoot root, std::string_view key);

// The stand-in store. A value set here replaces any earlier value of the same name.
// `text` is UTF-8 (invalid bytes are stored as U+FFFD); the UTF-16 form stores the units
// exactly, so a test can store an unpaired surrogate or an embedded NUL.
void registry_store_set(RegRoot root, std::string_view key, std::string_view value,
                        std::string_view text, RegType type = RegType::Sz);
void registry_store_set_utf16(RegRoot root, std::string_view key, std::string_view value,
                              std::u16string units, RegType type = RegType::Sz);
void registry_store_clear(RegRoot root, std::string_view key, std::string_view value);
void registry_store_clear_all();

}  // namespace sorvik::winsys
