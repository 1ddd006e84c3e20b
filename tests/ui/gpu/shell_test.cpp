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

// Shortcuts follow the letter on the key: the layouts' keycodes at a few positions (scancodes
// by their US letter), and the key a shortcut sees for them.
TEST(ShellTest, ShortcutsFollowTheLetterOnTheKey) {
    constexpr std::int32_t kArrow = (1 << 30) | 82;  // a key without a character: its position
    struct Case {
        const char* what;
        int scancode;
        std::int32_t keycode;
        bool latin;
        int seen;
    };
    const Case cases[] = {
        {"US: A", 4, 'a', true, 4},
        {"French: A where US has Q (Ctrl+A selects all, not quits)", 20, 'a', true, 4},
        {"French: Q where US has A", 4, 'q', true, 20},
        {"French: Z where US has W (Ctrl+Z undoes, not hides)", 26, 'z', true, 29},
        {"French: W where US has Z", 29, 'w', true, 26},
        {"French: M where US has ;", 51, 'm', true, 16},
        {"French: , where US has M", 16, ',', true, 54},
        {"French: ; where US has , takes no shortcut of the comma", 54, ';', true, 0},
        {"French: ! where US has / takes none of the slash", 56, '!', true, 0},
        {"French: the & key stays the 1 key", 30, '&', true, 30},
        {"French: ù keeps its own position", 52, 0xF9, true, 52},
        {"German: Z where US has Y", 28, 'z', true, 29},
        {"German: ü keeps its position", 47, 0xFC, true, 47},
        {"Russian: й where US has Q keeps the position", 20, 0x439, false, 20},
        {"Russian: ф where US has A", 4, 0x444, false, 4},
        {"Russian: . where US has / keeps the position", 56, '.', false, 56},
        {"Enter", 40, '\r', true, 40},
        {"Space", 44, ' ', true, 44},
        {"Delete", 76, 0x7F, true, 76},
        {"Up", 82, kArrow, true, 82},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shortcut_scancode(c.scancode, c.keycode, c.latin), c.seen);
    }

    std::array<std::int32_t, 26> us{}, french{}, russian{};
    for (int i = 0; i < 26; ++i) us[i] = french[i] = 'a' + i;
    std::swap(french[0], french['q' - 'a']);
    french['m' - 'a'] = ',';
    const char32_t cyrillic[] = U"фисвуапршолдьтщзйкыегмцчня";
    for (int i = 0; i < 26; ++i) russian[i] = static_cast<std::int32_t>(cyrillic[i]);
    EXPECT_TRUE(latin_layout(us));
    EXPECT_TRUE(latin_layout(french));
    EXPECT_FALSE(latin_layout(russian));
}

}  // namespace
}  // namespace sorvik::ui::gpu::detail
