// Masking of credentials in texts that leave the process or stay on disk: error messages, log
// lines, crash reports and stored meeting errors. An endpoint configured as
// https://user:token@host/... or with ?api_key=... must not reach any of them in the clear.
//
// Only the credential is changed; every other byte of the text stays as it was.
//
// Thread-safety: pure functions, callable from any thread.
#pragma once

#include <string>
#include <string_view>

namespace sorvik::util {

// What a masked value is replaced by.
inline constexpr std::string_view kRedactedMask = "***";

// One address (a URL, or an endpoint without a scheme): the userinfo ("user:password@") of a
// URL with a scheme is removed, and the value of every query parameter whose name looks like a
// credential (key, api_key, apikey, token, access_token, secret, password, sig, signature, auth
// and the like, in any case) is replaced by kRedactedMask.
std::string redact_address(std::string_view address);

// A free text: every URL in it ("scheme://..." up to white space or a quote) is treated as by
// redact_address; bearer tokens ("Bearer xyz"), the values of credential headers
// ("Authorization: ...", "x-api-key: ..." to the end of the line) and well-known API key shapes
// ("sk-...", "AIza...", "ghp_...", "github_pat_...", "hf_...") are masked too.
std::string redact_secrets(std::string_view text);

// Whether a query parameter or header name looks like it carries a credential.
bool is_secret_name(std::string_view name);

}  // namespace sorvik::util
