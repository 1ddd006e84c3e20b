/*
 * Splits an address into scheme, host and a user information flag with libcurl's URL parser, and
 * decides from them whether it points at this computer. is_loopback_url parses first and passes
 * the host on to is_loopback_host, which compares "localhost" exactly and so relies on the lower
 * case and stripped brackets from parse_url. An address that does not parse counts as not
 * loopback.
 */
#include "net/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <cstring>
#include <mutex>

#include "base/ascii.hpp"

namespace sorvik::net {

std::optional<UrlParts> parse_url(std::string_view url) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<UrlParts> parts;
    const std::string text(url);
    // With no flags set, libcurl guesses no scheme, so "example.com/x" is refused.
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        char* host = nullptr;
        char* user = nullptr;
        char* password = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string h = base::ascii_lower(host);
            // "[::1]" becomes "::1", the form inet_pton accepts.
            if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
            const bool userinfo = curl_url_get(u, CURLUPART_USER, &user, 0) == CURLUE_OK ||
                                  curl_url_get(u, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK;
            parts = UrlParts{.scheme = base::ascii_lower(scheme), .host = std::move(h), .userinfo = userinfo};
        }
        // Pointers that were never filled are still null, which curl_free ignores.
        curl_free(scheme);
        curl_free(host);
        curl_free(user);
        curl_free(password);
    }
    curl_url_cleanup(u);
    return parts;
}

bool is_loopback_host(std::string_view host) {
    if (host == "localhost") return true;
    const std::string text(host);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

bool is_loopback_url(std::string_view url) {
    const auto parts = parse_url(url);
    return parts && !parts->userinfo && (parts->scheme == "http" || parts->scheme == "https") &&
           is_loopback_host(parts->host);
}

}  // namespace sorvik::net
