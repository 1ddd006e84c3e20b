/*
 * Checks the path from a text and the fonts at hand to the faces that draw it. The scripts in a
 * text choose a family, the tables in a font's bytes give its metrics, and these metrics become
 * the vertical offsets of the installed entries. The order of faces in a family depends on the
 * interface language and on which system fonts were found. The installation cases use a bundled
 * font in place of system ones, so their results do not depend on the machine. The last cases
 * follow the set of drawable characters as new text extends it.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/testing.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/glyph_coverage.hpp"

namespace sorvik::ui::theme {
namespace {

using i18n::UiLanguage;
using Names = std::vector<std::string>;

// The count is of pieces, not bytes: 399 times "é" is 798 bytes in UTF-8. The 400-character limit
// is tested with such texts.
std::string repeat(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(FontFamilyForText, CountsScriptsInTheFirst400Characters) {
    struct Case {
        std::string text;
        std::optional<std::string_view> family;
    };
    // Five ideographs against three Hangul syllables give "cjk", but a tie of three each goes to
    // "hangul". Latin and Cyrillic letters do not vote, so one Hangul word decides a mixed text,
    // and a text without either script has no family.
    const Case cases[] = {
        {"Weekly sync", std::nullopt},
        {"Еженедельная встреча", std::nullopt},
        {repeat("한", 3) + repeat("漢", 5), "cjk"},
        {repeat("한", 3) + repeat("漢", 3), "hangul"},
        {"회의 notes", "hangul"},
        {"ＡＢ", "cjk"},        // full-width Latin
        {"かな", "cjk"},        // kana
        {"会議", "cjk"},
        {repeat("a", 400) + "한", std::nullopt},  // past the first 400 characters
        {repeat("é", 399) + "한", "hangul"},      // characters, not bytes, are counted
        {"\xF0\xA0\x80\x80", "cjk"},              // U+20000, an extension-B ideograph
    };
    for (const Case& c : cases) EXPECT_EQ(font_family_for_text(c.text), c.family) << c.text;
    EXPECT_EQ(family_for_text("회의"), Family::Hangul);
    EXPECT_EQ(family_for_text("hi"), Family::Proportional);
}

TEST(FontMetrics, ReadsTheBundledFontsAndRejectsGarbage) {
    const auto sans = font_metrics(bundled_fonts().sans);
    // The checks below dereference the result, so the test has to stop here if the font could not
    // be read.
    ASSERT_TRUE(sans);
    // DejaVu Sans: ascender 1901, descender −483, no line gap, 2048 units per em.
    EXPECT_NEAR(sans->ascent, 1901.0 / 2048, 1e-9);
    // The descender is negative in the font, so subtracting it adds to the height: 2384 / 2048,
    // about 1.164 em.
    EXPECT_NEAR(sans->height, (1901.0 + 483) / 2048, 1e-9);
    // The exact size pins the bundled icon font; replacing it with a file of another length means
    // changing this number too.
    EXPECT_EQ(bundled_fonts().icons.size(), 488636u);
    EXPECT_TRUE(font_metrics(bundled_fonts().icons));

    const std::string junk = "not a font at all, just some bytes";
    EXPECT_FALSE(font_metrics(font_bytes(junk)));
    EXPECT_FALSE(font_metrics({}));
    // A table directory that points past the end of the bytes.
    std::string truncated(reinterpret_cast<const char*>(bundled_fonts().sans.data()), 4096);
    EXPECT_FALSE(font_metrics(font_bytes(truncated)));
    // Where there are no metrics, the offset functions fall back to 0 and report no error.
    EXPECT_EQ(half_line_gap(font_bytes(junk)), 0.0);
    EXPECT_EQ(align_offset(bundled_fonts().sans, font_bytes(junk)), 0.0);
    EXPECT_EQ(align_offset(bundled_fonts().sans, bundled_fonts().sans), 0.0);
}

// Both fonts are copies of the same bundled monospace font, so their metrics are equal. The offset
// test below relies on that. A font that is not asked for is left empty, as if the system had
// none.
SystemFonts fake_system(bool cjk, bool hangul) {
    // Any font bytes do for the family lists; the offsets come from real metrics.
    const FontBytes mono = bundled_fonts().mono;
    // The length is passed along because font data contains zero bytes, which would end a plain C
    // string early.
    std::string bytes(reinterpret_cast<const char*>(mono.data()), mono.size());
    return {cjk ? std::optional(bytes) : std::nullopt, hangul ? std::optional(bytes) : std::nullopt};
}

TEST(InstallFonts, FamiliesFollowTheLanguageAndTheFontsPresent) {
    const FontDefinitions defaults = default_font_definitions();
    struct Case {
        UiLanguage language;
        bool cjk, hangul;
        Names proportional;
    };
    const Case cases[] = {
        {UiLanguage::English, false, false, {"dejavu-sans", "phosphor"}},
        {UiLanguage::English, true, true, {"dejavu-sans", "phosphor", "cjk-fallback", "hangul-fallback"}},
        {UiLanguage::Japanese, true, true, {"cjk", "dejavu-sans", "phosphor", "hangul-in-cjk"}},
        {UiLanguage::Korean, true, true, {"hangul", "dejavu-sans", "phosphor", "cjk-in-hangul"}},
        // Only a Hangul font and the interface in Japanese: the normal list.
        {UiLanguage::Japanese, false, true, {"dejavu-sans", "phosphor", "hangul-fallback"}},
        {UiLanguage::Korean, false, true, {"hangul", "dejavu-sans", "phosphor"}},
    };
    for (const Case& c : cases) {
        const SystemFonts system = fake_system(c.cjk, c.hangul);
        const FontDefinitions d = install_fonts(c.language, defaults, system);
        EXPECT_EQ(d.families.at("proportional"), c.proportional) << static_cast<int>(c.language);
        // The monospace list does not depend on the language: the bundled faces come first, then
        // whichever system fonts exist, CJK before Hangul.
        Names mono = {"dejavu-sans-mono", "phosphor"};
        if (c.cjk) mono.push_back("cjk-fallback");
        if (c.hangul) mono.push_back("hangul-fallback");
        EXPECT_EQ(d.families.at("monospace"), mono);
        // This entry joins the two system fonts, so it needs both of them, while "cjk" needs only
        // its own.
        EXPECT_EQ(d.entries.contains("cjk-in-hangul"), c.cjk && c.hangul);
        EXPECT_EQ(d.entries.contains("cjk"), c.cjk);
    }
    // Without any system font the named families still exist and hold the normal faces.
    const FontDefinitions bare = install_fonts(UiLanguage::Korean, defaults, {});
    EXPECT_EQ(bare.families.at("hangul"), (Names{"dejavu-sans", "phosphor"}));
    EXPECT_EQ(bare.families.at("cjk"), (Names{"dejavu-sans", "phosphor"}));
    // Bold and italic swap the bundled text face only.
    const FontDefinitions both = install_fonts(UiLanguage::English, defaults, fake_system(true, true));
    EXPECT_EQ(both.family_faces("proportional", FontStyle::Bold),
              (Names{"dejavu-sans-bold", "phosphor", "cjk-fallback", "hangul-fallback"}));
    // Index 1 because another face stands ahead of the text face in this family. The bare list
    // above, without system fonts, begins with the text face itself.
    EXPECT_EQ(both.family_faces("cjk", FontStyle::Italic)[1], "dejavu-sans-italic");
}

TEST(InstallFonts, OffsetsAlignTheSystemFontsWithTheTextFont) {
    const FontDefinitions defaults = default_font_definitions();
    const SystemFonts system = fake_system(true, true);
    const FontDefinitions d = install_fonts(UiLanguage::English, defaults, system);
    const FontBytes fallback = font_bytes(*system.cjk);
    const double to_default = align_offset(bundled_fonts().sans, fallback);
    // The expected values come from the same functions the metrics test covers, so this checks
    // which offset each entry receives, not the arithmetic behind it.
    EXPECT_DOUBLE_EQ(d.entries.at("cjk-fallback").y_offset, to_default);
    EXPECT_DOUBLE_EQ(d.entries.at("hangul").y_offset, half_line_gap(fallback));
    // Both fake fonts hold the same bytes, so aligning one with the other adds 0.0 and only the
    // half line gap remains.
    EXPECT_DOUBLE_EQ(d.entries.at("cjk-in-hangul").y_offset, 0.0 + half_line_gap(fallback));
    EXPECT_EQ(d.entries.at("phosphor").y_offset, 0.0);
    // An unparsable system font still gets its entries, with offset 0.
    const SystemFonts junk{std::string("junk"), std::nullopt};
    const FontDefinitions j = install_fonts(UiLanguage::Japanese, defaults, junk);
    EXPECT_EQ(j.entries.at("cjk-fallback").y_offset, 0.0);
    // The unreadable font still leads the Japanese list, since the order depends on the font being
    // present, not on its metrics.
    EXPECT_EQ(j.families.at("proportional").front(), "cjk");
}

TEST(SystemFonts, FirstReadableCandidateWins) {
    testing::TempDir dir;
    const auto a = dir.path() / "a.ttc";
    const auto b = dir.path() / "b.ttf";
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the fonts are read.
    std::ofstream(a) << "first";
    std::ofstream(b) << "second";
    const std::string missing = (dir.path() / "missing.ttc").string();
    const std::string folder = dir.path().string();  // a folder cannot be read whole
    // Named strings keep the characters alive for the string views in the candidate lists; a view
    // of a temporary would dangle.
    const std::string as = a.string(), bs = b.string();
    // The missing file and the folder are passed over, then a.ttc wins because it stands before
    // b.ttf, which is readable too.
    const std::string_view cjk[] = {missing, folder, as, bs};
    const std::string_view hangul[] = {missing};
    const SystemFonts fonts = read_system_fonts(cjk, hangul);
    EXPECT_EQ(fonts.cjk, "first");
    EXPECT_FALSE(fonts.hangul);
    // Equal addresses show that repeated calls return one shared object.
    EXPECT_EQ(&load_system_fonts(), &load_system_fonts());
}

TEST(GlyphCoverage, NewCharactersMarkTheAtlasForRebuilding) {
    GlyphCoverage coverage;
    EXPECT_TRUE(coverage.changed());
    // A new set starts out marked as changed, so the mark has to be cleared before the calls below
    // can show whether they set it.
    coverage.clear_changed();
    EXPECT_FALSE(coverage.note("Привет, world — ok"));  // in the base set
    EXPECT_FALSE(coverage.changed());
    EXPECT_FALSE(coverage.note("会議"));  // the program's own texts are in from the start
    EXPECT_TRUE(coverage.covers(icon::kPlay));
    EXPECT_TRUE(coverage.note("鬱蒼"));  // a meeting's text, first met
    EXPECT_TRUE(coverage.changed());
    EXPECT_TRUE(coverage.covers(U'鬱'));
    EXPECT_FALSE(coverage.note("鬱"));
    // The family choice above counts this same character as CJK, yet here it adds nothing to the
    // set.
    EXPECT_FALSE(coverage.note("\xF0\xA0\x80\x80"));  // above U+FFFF: cannot be drawn
    const auto ranges = coverage.ranges();
    EXPECT_EQ(ranges.front(), (std::pair<char32_t, char32_t>{0x20, 0x17F}));
    // Both ends of a range are included, so a lone character appears as a pair of equal ends.
    EXPECT_NE(std::find(ranges.begin(), ranges.end(), std::pair<char32_t, char32_t>{U'鬱', U'鬱'}), ranges.end());
}

}  // namespace
}  // namespace sorvik::ui::theme
