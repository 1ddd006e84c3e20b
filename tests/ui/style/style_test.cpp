#include <gtest/gtest.h>

#include <imgui.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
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
    ImFont* font = fonts.pick(body).font;
    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(theme::icon::kPlay)), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback(u'Ж'), nullptr);  // Cyrillic from the bundled font
    const bool has_cjk = theme::load_system_fonts().cjk.has_value();
    metrics.advance(body, 0xE002);  // an icon the window does not use
    if (has_cjk) metrics.advance(body, U'鬱');
    ASSERT_TRUE(fonts.rebuild(atlas));
    font = fonts.pick(body).font;
    EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(0xE002)), nullptr);
    if (has_cjk) {
        EXPECT_NE(font->FindGlyphNoFallback(u'鬱'), nullptr);
    }
    EXPECT_FALSE(fonts.rebuild(atlas));  // nothing new: no work
}

// Every character of every translation row, in every interface language's fonts, has its glyph
// from the first build on: nothing the program says is drawn as the replacement glyph.
TEST(FontAtlas, TheFirstBuildDrawsEveryProgramText) {
    const theme::SystemFonts& system = theme::load_system_fonts();
    if (!system.cjk || !system.hangul) GTEST_SKIP() << "needs the system's CJK and Hangul fonts";
    for (i18n::UiLanguage language : {i18n::UiLanguage::English, i18n::UiLanguage::Japanese, i18n::UiLanguage::Korean}) {
        Context context;
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        FontAtlas fonts(theme::install_fonts(language));
        ASSERT_TRUE(fonts.rebuild(atlas));
        for (theme::FontStyle style : {theme::FontStyle::Regular, theme::FontStyle::Bold}) {
            ImFont* font = fonts.pick({theme::Family::Proportional, style, kBodySize}).font;
            std::string missing;
            for (const i18n::TranslationRow& row : i18n::translation_rows()) {
                for (std::string_view text : {row.en, row.ja, row.ru, row.uz, row.ko}) {
                    for (std::size_t i = 0; i < text.size();) {
                        const base::Utf8Char c = base::decode_utf8(text, i);
                        i += c.length;
                        if (c.code >= 0x20 && c.code <= 0xFFFF && !font->FindGlyphNoFallback(static_cast<ImWchar>(c.code)))
                            missing += text.substr(i - c.length, c.length);
                    }
                }
            }
            EXPECT_EQ(missing, "") << "language " << static_cast<int>(language);
        }
    }
}

// Japanese and Korean letters are as large as the Latin letters beside them, in every interface
// language, on the text font's line; strong text takes the system family's bold face.
TEST(FontAtlas, CjkAndHangulAtTheSizeOfLatinText) {
    const theme::SystemFonts& system = theme::load_system_fonts();
    if (!system.cjk || !system.hangul) GTEST_SKIP() << "needs the system's CJK and Hangul fonts";
    const auto text = theme::font_metrics(theme::bundled_fonts().sans);
    ASSERT_TRUE(text);
    const float em = static_cast<float>(kBodySize / text->pixel_height);
    for (i18n::UiLanguage language : {i18n::UiLanguage::English, i18n::UiLanguage::Japanese, i18n::UiLanguage::Korean}) {
        SCOPED_TRACE(static_cast<int>(language));
        Context context;
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        FontAtlas fonts(theme::install_fonts(language));
        ASSERT_TRUE(fonts.rebuild(atlas));
        ImFont* body = fonts.pick({theme::Family::Proportional, theme::FontStyle::Regular, kBodySize}).font;
        // An ideograph and a Hangul syllable are one em wide; the line is the body size.
        EXPECT_NEAR(body->FindGlyph(u'会')->AdvanceX, em, 0.6f);
        EXPECT_NEAR(body->FindGlyph(u'한')->AdvanceX, em, 1.2f);
        EXPECT_EQ(body->FontSize, kBodySize);
        // The text font's baseline, whichever face sets the line.
        EXPECT_NEAR(body->FindGlyph(u'x')->Y1, body->Ascent, 1.0f);
        ImFont* bold = fonts.pick({theme::Family::Proportional, theme::FontStyle::Bold, kBodySize}).font;
        if (!system.cjk_bold) continue;
        bool bold_cjk = false;
        for (const ImFontConfig& config : atlas.ConfigData)
            if (config.DstFont == bold && config.FontData == static_cast<const void*>(system.cjk_bold->data())) bold_cjk = true;
        EXPECT_TRUE(bold_cjk);
    }
}

}  // namespace
}  // namespace sorvik::ui::style
