/*
 * Checks how an error gathers context on its way up and how that reads in the full and the short
 * form. It also covers the display of paths that are not UTF-8 and the passing on of failures by
 * SORVIK_TRY.
 */
#include "base/error.hpp"

#include <gtest/gtest.h>

namespace sorvik {
namespace {

Result<int> fails_with_os() { return fail(ErrorChain::os_errno(ENOENT)); }

TEST(ErrorChain, ContextOnlyOnFailurePath) {
    int calls = 0;
    // The context comes as a callback so that its text is built only on failure; the counter
    // proves that success does not run it.
    auto ok = base::add_context(Result<int>(7), [&] { ++calls; return std::string("never"); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(*ok, 7);
    EXPECT_EQ(calls, 0);

    auto bad = base::add_context(fails_with_os(), [&] { ++calls; return std::string("reading /x/meeting.json"); });
    ASSERT_FALSE(bad);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(bad.error().short_form(), "reading /x/meeting.json");
}

TEST(ErrorChain, FullAndShortForms) {
    auto e = ErrorChain::os_errno(ENOENT);
    std::string os = e.full();
    // Adds to e in place even through the rvalue call, so e stays usable and the next context goes
    // in front.
    std::move(e).context("inner");
    e.context("outer");
    EXPECT_EQ(e.full(), "outer: inner: " + os);
    EXPECT_EQ(e.short_form(), "outer");
    EXPECT_EQ(e.root(), os);
    EXPECT_TRUE(e.has(ErrorKind::Os));
    EXPECT_FALSE(e.has(ErrorKind::Cancelled));

    // The second argument is the cause and reads last. The kind given to the first message is
    // still found once context lies on top.
    auto root = ErrorChain::caused_by(ErrorChain::msg("download failed", ErrorKind::Http), ErrorChain::msg("connection refused"));
    root.context("downloading model");
    EXPECT_EQ(root.full(), "downloading model: download failed: connection refused");
    EXPECT_TRUE(root.has(ErrorKind::Http));
}

TEST(ErrorChain, BadFileNameAndDisplay) {
    EXPECT_EQ(base::bad_file_name_error("/").full(), "bad file name: /");
    // The literal is split because b is a hex digit and would otherwise join the escape before it.
    EXPECT_EQ(base::display(std::filesystem::path("/tmp/a\xff" "b")), "/tmp/a\xEF\xBF\xBD" "b");
    EXPECT_EQ(base::display(std::filesystem::path("/tmp/Café")), "/tmp/Café");
    // A cut-off sequence is one ill-formed sequence: one replacement, as everywhere else.
    EXPECT_EQ(base::display(std::filesystem::path("/tmp/\xE2\x82")), "/tmp/\uFFFD");
}

Result<int> twice(Result<int> r) {
    // Yields the value, or returns the error from this function at once, so the doubling is
    // reached only with a value.
    int v = SORVIK_TRY(std::move(r));
    return v * 2;
}

TEST(ErrorChain, TryMacroPropagates) {
    EXPECT_EQ(*twice(21), 42);
    auto e = twice(fail_msg("boom"));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().full(), "boom");
}

}  // namespace
}  // namespace sorvik
