// The look in Dear ImGui's terms: the style sizes and the light and dark visual sets written
// into toolkit styles, and the font atlas built from the font definitions with only the
// characters and sizes the window has asked for (rebuilt between frames when new ones appear).
//
// This module wraps Dear ImGui's style and font atlas; its header names the toolkit's types only
// by declaration.
//
// Thread-safety: the window thread (the toolkit's context is not thread-safe).
#pragma once

#include <bitset>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "ui/text/rich_text.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/glyph_coverage.hpp"
#include "ui/theme/palette.hpp"

struct ImGuiStyle;
struct ImFont;
struct ImFontAtlas;

namespace sorvik::ui::style {

// Text styles (points).
inline constexpr float kSmallSize = 11.5f, kBodySize = 14.0f, kButtonSize = 14.0f, kHeadingSize = 21.0f,
                       kMonospaceSize = 12.5f;
// The height of interactive widgets.
inline constexpr float kInteractHeight = 28.0f;

// Writes the style sizes into `style`: item spacing 8 × 6, button padding 10 horizontally and
// enough vertically that a body-size widget is 28 points high, popup margins 8, solid 8-point
// scroll bars with handles at least 12 long, rounded corners.
void apply_style_sizes(ImGuiStyle& style);

// Writes the colours of the dark (`dark`) or light visual set into `style`.
void apply_visuals(ImGuiStyle& style, bool dark);

// The two complete styles, built once at window creation; the window installs the one the
// system's appearance asks for.
struct Styles {
    Styles();
    ~Styles();
    ImGuiStyle& get(bool dark);

private:
    struct Impl;
    Impl* impl_;
};

// The toolkit's packed colour of a palette colour.
unsigned int packed(theme::Color color);

// The window's fonts in the toolkit's atlas.
class FontAtlas {
public:
    explicit FontAtlas(theme::FontDefinitions definitions);
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // New definitions (the interface language changed): the next rebuild uses them.
    void set_definitions(theme::FontDefinitions definitions);
    const theme::FontDefinitions& definitions() const { return definitions_; }
    // Device pixels per point: the glyphs are rasterised at size × scale and measured in points.
    void set_scale(float scale);

    // Notes the characters of a text about to be drawn.
    void note_text(std::string_view text) { coverage_.note(text); }
    void note_char(char32_t c) { coverage_.note(c); }
    // A text of the program's own (drawn by the fonts it brings or names: no fallback search).
    void note_program_text(std::string_view text);
    const theme::GlyphCoverage& coverage() const { return coverage_; }

    // The font to draw `key` with and the size to draw it at. A key not built yet is noted for
    // the next rebuild and drawn meanwhile with the nearest built font of its family, scaled.
    struct Pick {
        ImFont* font = nullptr;
        float size = 0;
        bool exact = false;
    };
    Pick pick(const theme::FontKey& key);

    bool needs_rebuild() const { return dirty_ || coverage_.changed(); }
    // Rebuilds `atlas` with every key asked for so far and the covered characters, when needed.
    // True when it did: the caller uploads the new texture before the next frame.
    bool rebuild(ImFontAtlas& atlas);

    // The keys built into the atlas.
    std::vector<theme::FontKey> built_keys() const;

private:
    // Looks up a system face for each character met since the last rebuild that no face of the
    // definitions has, and adds it at the end of every family.
    void add_fallback_faces();
    void apply_fallbacks(theme::FontDefinitions& definitions) const;

    theme::FontDefinitions definitions_;
    theme::GlyphCoverage coverage_;
    // The characters whose faces were looked for, and the system faces added for them.
    std::bitset<0x10000> resolved_;
    std::vector<std::pair<std::string, theme::FontBytes>> fallbacks_;
    std::set<theme::FontKey> wanted_;
    std::map<theme::FontKey, ImFont*> built_;
    std::vector<unsigned short> ranges_;  // the atlas reads them while it builds
    bool dirty_ = true;
    float scale_ = 1;
};

// Text metrics of the atlas's fonts, for the rich-text layout. Notes the characters it measures.
class AtlasMetrics final : public text::TextMetrics {
public:
    explicit AtlasMetrics(FontAtlas& atlas) : atlas_(atlas) {}
    float advance(const theme::FontKey& font, char32_t c) const override;
    float line_height(const theme::FontKey& font) const override { return font.size; }

private:
    FontAtlas& atlas_;
};

}  // namespace sorvik::ui::style
