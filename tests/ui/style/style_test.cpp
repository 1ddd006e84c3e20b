#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/style/style.hpp"

namespace sorvik::ui::style {
namespace {

struct Context {
    Context() { ImGui::CreateContext(); }
    ~Context() { ImGui::DestroyContext(); }
};

TEST(Styles, SizesAndBothVisualSets) {
    Context context;
    Styles styles;
    for (bool dark : {false, true}) {
        const ImGuiStyle& s = styles.get(dark);
        EXPECT_EQ(s.ItemSpacing.x, 8);
        EXPECT_EQ(s.ItemSpacing.y, 6);
        EXPECT_EQ(s.FramePadding.x, 10);
        EXPECT_EQ(kBodySize + 2 * s.FramePadding.y, 28);  // interactive widgets are 28 high
        EXPECT_EQ(s.ScrollbarSize, 8);
        EXPECT_EQ(s.GrabMinSize, 12);
        EXPECT_EQ(s.WindowRounding, 12);
        EXPECT_EQ(s.PopupRounding, 10);
        EXPECT_EQ(s.FrameRounding, 8);
        const theme::Palette& p = theme::palette(dark);
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_Text]), packed(p.text));
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_WindowBg]), packed(p.background));
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_PopupBg]), packed(p.card));
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_TableRowBgAlt]), packed(p.card));
        // The tint comes back at its own opacity, straight.
        const ImVec4 tint = s.Colors[ImGuiCol_ButtonActive];
        EXPECT_NEAR(tint.w, p.primary_tint.a / 255.0f, 1e-6);
        EXPECT_NEAR(tint.x, p.primary.r / 255.0f, 0.02);
    }
    EXPECT_NE(ImGui::ColorConvertFloat4ToU32(styles.get(true).Colors[ImGuiCol_Text]),
              ImGui::ColorConvertFloat4ToU32(styles.get(false).Colors[ImGuiCol_Text]));
}

TEST(FontAtlas, BuildsWhatIsAskedForBetweenFrames) {
    Context context;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    FontAtlas fonts(theme::install_fonts(i18n::UiLanguage::English));
    ASSERT_TRUE(fonts.rebuild(atlas));
    EXPECT_FALSE(fonts.needs_rebuild());
    const theme::FontKey body{theme::Family::Proportional, theme::FontStyle::Regular, kBodySize};
    EXPECT_TRUE(fonts.pick(body).exact);

    // A size not built yet is drawn at its size with the nearest font until the next rebuild.
    const theme::FontKey heading{theme::Family::Proportional, theme::FontStyle::Bold, 23};
    const FontAtlas::Pick meanwhile = fonts.pick(heading);
    EXPECT_FALSE(meanwhile.exact);
    EXPECT_NE(meanwhile.font, nullptr);
    EXPECT_EQ(meanwhile.size, 23);
    EXPECT_TRUE(fonts.needs_rebuild());
    ASSERT_TRUE(fonts.rebuild(atlas));
    EXPECT_TRUE(fonts.pick(heading).exact);

    // Characters first met are added at the next rebuild; the icon font serves the private use area.
    AtlasMetrics metrics(fonts);
    EXPECT_GT(metrics.advance(body, U'W'), metrics.advance(body, U'i'));
    metrics.advance(body, theme::icon::kPlay);
    const bool has_cjk = theme::load_system_fonts().cjk.has_value();
    if (has_cjk) metrics.advance(body, U'会');
    ASSERT_TRUE(fonts.rebuild(atlas));
    ImFont* font = fonts.pick(body).font;
    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(theme::icon::kPlay)), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(u'Ж'), nullptr);  // Cyrillic from the bundled font
    if (has_cjk) EXPECT_NE(font->FindGlyphNoFallback(u'会'), nullptr);
    EXPECT_FALSE(fonts.rebuild(atlas));  // nothing new: no work
}

}  // namespace
}  // namespace sorvik::ui::style
