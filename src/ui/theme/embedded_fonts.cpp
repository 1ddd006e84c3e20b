// The bundled font files, placed in the program's read-only data by the assembler. The paths
// come from the build (SORVIK_FONT_DIR, SORVIK_ICON_FONT).
#include "ui/theme/fonts.hpp"

// Each file between a begin and an end symbol; a zero byte after it keeps the end inside the
// section.
#define SORVIK_EMBED(name, path)                                                                   \
    __asm__(".section .rodata\n.balign 16\n.hidden " #name "_begin\n.hidden " #name "_end\n" #name \
            "_begin:\n.incbin \"" path "\"\n" #name "_end:\n.byte 0\n.previous\n");                \
    extern "C" const std::uint8_t name##_begin[];                                                  \
    extern "C" const std::uint8_t name##_end[];

SORVIK_EMBED(sorvik_font_sans, SORVIK_FONT_DIR "/DejaVuSans.ttf")
SORVIK_EMBED(sorvik_font_sans_bold, SORVIK_FONT_DIR "/DejaVuSans-Bold.ttf")
SORVIK_EMBED(sorvik_font_sans_italic, SORVIK_FONT_DIR "/DejaVuSans-Oblique.ttf")
SORVIK_EMBED(sorvik_font_mono, SORVIK_FONT_DIR "/DejaVuSansMono.ttf")
SORVIK_EMBED(sorvik_font_icons, SORVIK_ICON_FONT)

namespace sorvik::ui::theme {

const BundledFonts& bundled_fonts() {
    auto bytes = [](const std::uint8_t* begin, const std::uint8_t* end) {
        return FontBytes(begin, static_cast<std::size_t>(end - begin));
    };
    static const BundledFonts fonts{
        bytes(sorvik_font_sans_begin, sorvik_font_sans_end),
        bytes(sorvik_font_sans_bold_begin, sorvik_font_sans_bold_end),
        bytes(sorvik_font_sans_italic_begin, sorvik_font_sans_italic_end),
        bytes(sorvik_font_mono_begin, sorvik_font_mono_end),
        bytes(sorvik_font_icons_begin, sorvik_font_icons_end),
    };
    return fonts;
}

}  // namespace sorvik::ui::theme
