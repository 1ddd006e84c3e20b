// What an address holds, and the one loopback check behind every address override
// (SORVIK_*_URL): a test's own server on this computer may stand in for a fixed service, any
// other host is refused, so no setting can send a key, a recording or a download elsewhere.
//
// Thread-safety: every function may be called from any thread at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sorvik::net {

// An address's parts as libcurl's parser reads them, which is how the transfer reads them too:
// scheme and host in lower case, an IPv6 host without its brackets, and a numeric IPv4 host in
// its dotted form ("127.1" and "0x7f.0.0.1" are "127.0.0.1"). Nothing for text that is no address.
struct UrlParts {
    std::string scheme;
    std::string host;
    bool userinfo = false;  // a user name or password stands before the host
};
std::optional<UrlParts> parse_url(std::string_view url);

// "localhost", or an address (parsed with inet_pton) in 127.0.0.0/8 or ::1. Any other text, a
// name that merely starts like one ("127.0.0.1.nip.io", "127.0.0.256") included, is not.
bool is_loopback_host(std::string_view host);

// An http or https address without user information whose host is a loopback host.
bool is_loopback_url(std::string_view url);

}  // namespace sorvik::net
