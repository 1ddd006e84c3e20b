// The window shell without a display: no off-screen stand-in, a failure (the launch then ends
// with "UI failed: ..."). Its drawing is tested through the program, under Xvfb.
#include "ui/gpu/detail/shell.hpp"

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "ui/platform/fake.hpp"

namespace sorvik::ui::gpu::detail {
namespace {

using namespace std::chrono_literals;

TEST(ShellTest, WithoutADisplayTheShellFails) {
    sorvik::testing::EnvGuard display("DISPLAY", std::nullopt);
    sorvik::testing::EnvGuard wayland("WAYLAND_DISPLAY", std::nullopt);
    platform::FakeAppearance appearance;
    sorvik::testing::EnvGuard driver("SDL_VIDEODRIVER", std::nullopt);
    bool made = false;
    const Status ran = run_shell(
        {},
        [&](widgets::Gui&, const std::string&) -> std::unique_ptr<WindowApp> {
            made = true;
            return nullptr;
        },
        appearance);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(made);
}

}  // namespace
}  // namespace sorvik::ui::gpu::detail
