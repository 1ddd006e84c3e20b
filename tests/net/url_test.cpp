/*
 * Checks how URLs are split into parts and which ones count as loopback, the latter against a
 * shared table.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

#include "support/loopback_cases.hpp"
#include "support/testing.hpp"

namespace sorvik::net {
namespace {

TEST(Urls, PartsAsTheTransferReadsThem) {
    const auto parts = parse_url("HTTPS://User@[::1]:8/x");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->host, "::1");
    EXPECT_TRUE(parts->userinfo);
    // The short IPv4 form is expanded, so checks on the host see the full address.
    EXPECT_EQ(parse_url("http://127.1/")->host, "127.0.0.1");
    EXPECT_FALSE(parse_url("no address"));
}

TEST(Loopback, TheTableOfAddresses) {
    for (const auto& c : testing::kLoopbackCases) EXPECT_EQ(is_loopback_url(c.url), c.loopback) << c.url;
}

}  // namespace
}  // namespace sorvik::net
