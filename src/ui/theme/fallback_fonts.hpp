// Faces for the characters the window's own fonts lack (Devanagari, Thai, Ethiopic and the other
// scripts a transcription may write): the system's fontconfig is asked for a font that covers
// the character, and its file is read once and kept for the rest of the process.
//
// Thread-safety: any thread; the files are read under a lock.
// Failures: none; a character no installed font covers gives nothing (it stays the replacement
// glyph), and so does a system without fontconfig's configuration.
#pragma once

#include <optional>
#include <string>

#include "ui/theme/fonts.hpp"

namespace sorvik::ui::theme {

// Whether face 0 of `bytes` has a glyph for `code`; false for bytes that do not parse.
bool has_glyph(FontBytes bytes, char32_t code);

// A system font with a glyph for `code`: its entry name (from its file) and its bytes, which
// live until the process ends. None when no installed font has one.
struct FallbackFace {
    std::string name;
    FontBytes bytes;
};
std::optional<FallbackFace> fallback_face_for(char32_t code);

}  // namespace sorvik::ui::theme
