// Protection of the secret settings inside "config.toml": AES-256-GCM under a random 32-byte key
// kept in this account's key file (`config::secret_key_file`, mode 0600, outside the data
// folder). A protected value is the prefix "protected:v1:" and the base64 form of nonce,
// ciphertext and tag; the name of the setting is bound in as associated data, so a value moved
// to another key does not open.
//
// Thread-safety: any thread; the key file is created race-free across processes.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sorvik::config::detail {

inline constexpr std::string_view kProtectedPrefix = "protected:v1:";

bool is_protected(std::string_view stored);

// The protected form of `secret` for the setting `name` (for example "llm.openai_api_key").
// Creates the key file when there is none yet.
Result<std::string> protect(std::string_view secret, std::string_view name);

// The secret inside a protected value. Fails when the key file is missing or damaged, or the
// value was not made with this key for this setting (never returns garbage: the tag is checked).
Result<std::string> unprotect(std::string_view stored, std::string_view name);

}  // namespace sorvik::config::detail
