// `__render-icon` through the real program: the file it writes, and that it prints nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "ui/theme/icons.hpp"
#include "ui/theme/image_file.hpp"

namespace sorvik::cli {
namespace {

using ::testing::HasSubstr;

TEST(RenderIcon, WritesTheAppIconAndPrintsNothing) {
    testing::TempDir dir;
    const std::map<std::string, std::optional<std::string>> env = {{"SORVIK_HOME", (dir / "data").string()},
                                                                   {"TALDRIM_HOME", std::nullopt}};
    auto run = testing::run_program({testing::sorvik_exe(), "__render-icon", (dir / "icon.png").string(), "256"}, env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    auto expected = ui::theme::encode_png(ui::theme::render_app_icon(256));
    ASSERT_TRUE(expected);
    EXPECT_EQ(testing::read_file(dir / "icon.png"), *expected);

    struct Case {
        std::string name, size, error;
    };
    const Case failures[] = {
        {"icon.xyz", "256", "unknown image format \"xyz\""},
        {"zero.png", "0", "encoding "},
        {"large.png", "257", "error: icon size 257 is too large (at most 256)\n"},
        {"huge.png", "16384", "error: icon size 16384 is too large (at most 256)\n"},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        run = testing::run_program({testing::sorvik_exe(), "__render-icon", (dir / c.name).string(), c.size}, env);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_THAT(run.err, HasSubstr(c.error));
        EXPECT_FALSE(std::filesystem::exists(dir / c.name));
    }
}

}  // namespace
}  // namespace sorvik::cli
