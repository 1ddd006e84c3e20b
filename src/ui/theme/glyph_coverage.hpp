// Which characters the window's font atlas must hold. Rasterising whole scripts (tens of
// thousands of CJK and Hangul glyphs at every size) would take seconds and a huge texture, so the
// atlas holds a base set (Latin with its first extension, Cyrillic, common punctuation), every
// character of the texts the program itself can show (its translation table in all five
// languages, the languages' own names, its icons), so none of them is ever drawn without its
// glyph, and every character the window has been asked to draw since (meeting titles, names,
// transcripts); a character met for the first time marks the set changed, and the window
// rebuilds the atlas between frames.
//
// The GUI toolkit in use stores characters in 16 bits, so only the Basic Multilingual Plane can
// be drawn; characters above U+FFFF are ignored here (they show the toolkit's fallback glyph).
//
// Thread-safety: one owner (the window thread).
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace sorvik::ui::theme {

class GlyphCoverage {
public:
    // The base set and the program's own texts.
    GlyphCoverage();

    // Adds the characters of `text` (UTF-8). True when one of them was new.
    bool note(std::string_view text);
    bool note(char32_t code);

    bool covers(char32_t code) const { return code <= 0xFFFF && set_.test(code); }

    // Whether characters were added since the last clear_changed.
    bool changed() const { return changed_; }
    void clear_changed() { changed_ = false; }

    // The covered characters as inclusive ranges, in order, neighbours merged.
    std::vector<std::pair<char32_t, char32_t>> ranges() const;

private:
    std::bitset<0x10000> set_;
    bool changed_ = true;
};

}  // namespace sorvik::ui::theme
