// The window's fonts as data: which font files exist under which entry names, which entries make
// up each font family in fallback order, the vertical offsets that line the system's CJK and
// Hangul fonts up with the bundled text font, the icon font's code points, and the family a text
// needs by its script. Turning the definitions into the GUI toolkit's font atlas happens in the
// window's toolkit layer; nothing here knows the toolkit.
//
// The bundled fonts (a proportional face with its bold and italic, a monospace face, and the
// icon font) are embedded in the program at build time; the CJK and Hangul fonts are read from
// the system once per process.
//
// Thread-safety: pure functions, except load_system_fonts, which reads the files once under a
// lock (any thread) and returns the same record afterwards.
// Failures: none; a missing or unparsable font leaves out what needs it (see each function).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"

namespace sorvik::ui::theme {

using FontBytes = std::span<const std::uint8_t>;

// Code points of the icon font's glyphs the window uses (the font's own names).
namespace icon {
inline constexpr char32_t kPulse = 0xE000, kArchive = 0xE00C, kArrowCircleUp = 0xE030,
                          kArrowClockwise = 0xE036, kArrowDown = 0xE03E, kArrowUp = 0xE08E,
                          kCalendar = 0xE108, kCaretDown = 0xE136, kCaretRight = 0xE13A,
                          kCaretUp = 0xE13C, kChatCenteredDots = 0xE164, kChatCircleText = 0xE16E,
                          kCheck = 0xE182, kCheckCircle = 0xE184, kCheckSquare = 0xE186,
                          kDotsThree = 0xE1FE, kDownloadSimple = 0xE20C, kFloppyDisk = 0xE248,
                          kFolders = 0xE260, kGear = 0xE270, kKeyboard = 0xE2D8,
                          kMagnifyingGlass = 0xE30C, kMicrophone = 0xE326,
                          kPaperPlaneTilt = 0xE398, kPencilSimple = 0xE3B4, kPlay = 0xE3D0,
                          kPlus = 0xE3D4, kPushPin = 0xE3E2, kRecord = 0xE3EE,
                          kSpeakerHigh = 0xE44A, kSquare = 0xE45E, kStop = 0xE46C, kTrash = 0xE4A6,
                          kUploadSimple = 0xE4C0, kWarningCircle = 0xE4E2, kCross = 0xE4F6,
                          kPalette = 0xE6C8, kExport = 0xEAF0, kWarning = 0xE4E0,
                          kWaveform = 0xE802, kCircleNotch = 0xEB44;
// The private-use block the icon font fills.
inline constexpr char32_t kFirst = 0xE000, kLast = 0xEE83;
// Every icon glyph the window draws, named above or by its code point where it is drawn; the
// font atlas holds them from the first frame (a test reads the sources to keep the list whole).
std::span<const char32_t> window_icons();
}  // namespace icon

// The UTF-8 text of one code point (an icon glyph as a short text).
std::string glyph(char32_t code);

// The fonts built into the program.
struct BundledFonts {
    FontBytes sans, sans_bold, sans_italic, mono, icons;
};
const BundledFonts& bundled_fonts();

// Entry names of the bundled fonts in the definitions.
inline constexpr std::string_view kSansEntry = "dejavu-sans";
inline constexpr std::string_view kSansBoldEntry = "dejavu-sans-bold";
inline constexpr std::string_view kSansItalicEntry = "dejavu-sans-italic";
inline constexpr std::string_view kMonoEntry = "dejavu-sans-mono";
inline constexpr std::string_view kIconEntry = "phosphor";

// The system's CJK and Hangul fonts, each the bytes of the first readable candidate file.
struct SystemFonts {
    std::optional<std::string> cjk;
    std::optional<std::string> hangul;
    // The bold face beside each (the same family's bold file), when the system has one.
    std::optional<std::string> cjk_bold;
    std::optional<std::string> hangul_bold;
};

// A font file's bytes as FontBytes.
inline FontBytes font_bytes(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}

// The candidate files, in the order they are tried.
std::span<const std::string_view> cjk_font_candidates();
std::span<const std::string_view> hangul_font_candidates();

// The bold file beside a regular candidate ("NotoSansCJK-Regular.ttc" → "NotoSansCJK-Bold.ttc"),
// or nothing for a family without one.
std::optional<std::string> bold_font_path(std::string_view regular);

// The first candidate of each list that can be read whole, and its bold file when that can be
// read; unreadable ones are skipped silently.
SystemFonts read_system_fonts(std::span<const std::string_view> cjk_candidates,
                              std::span<const std::string_view> hangul_candidates);

// read_system_fonts over the built-in lists, run on the first call; later calls return the same
// record, which lives until the process ends.
const SystemFonts& load_system_fonts();

// Ascent and line height of a font's face 0 as fractions of its units per em.
struct FontMetrics {
    double ascent = 0;
    double height = 0;    // ascender − descender + line gap
    double line_gap = 0;  // for the half line gap
    // The horizontal header's ascender and ascender − descender, which is what a rasteriser
    // asked for "a size in pixels" makes that many pixels tall: two faces drawn at the same
    // visual size need sizes in the ratio of these heights.
    double pixel_ascent = 0;
    double pixel_height = 0;
};
std::optional<FontMetrics> font_metrics(FontBytes bytes);

// Half the font's own line gap as a fraction of the em, 0 when the bytes do not parse.
double half_line_gap(FontBytes bytes);

// The vertical offset that lines fallback font `fallback` up with primary font `primary`:
// (ascent P − ascent F) − (height P − height F) / 2; 0 when either does not parse.
double align_offset(FontBytes primary, FontBytes fallback);

// One font file under an entry name: face 0, scale 1, drawn `y_offset` × size lower.
struct FontEntry {
    FontBytes bytes;
    double y_offset = 0;
    bool operator==(const FontEntry& o) const { return bytes.data() == o.bytes.data() && y_offset == o.y_offset; }
};

// Where a face of a family comes from when a text is strong or italic: the bundled text font
// has its own bold and italic faces; every other entry is used as it is.
enum class FontStyle : std::uint8_t { Regular, Bold, Italic, BoldItalic };

// The names of the font families.
inline constexpr std::string_view kProportional = "proportional";
inline constexpr std::string_view kMonospace = "monospace";
inline constexpr std::string_view kCjkFamily = "cjk";
inline constexpr std::string_view kHangulFamily = "hangul";

// The four families as a value, for text styles that are copied often.
enum class Family : std::uint8_t { Proportional, Monospace, Cjk, Hangul };
std::string_view family_name(Family family);
// The family a text needs by its script (font_family_for_text), Proportional when none.
Family family_for_text(std::string_view text);

// One face at one size: what a run of text is drawn with.
struct FontKey {
    Family family = Family::Proportional;
    FontStyle style = FontStyle::Regular;
    float size = 14.0f;  // points
    bool operator==(const FontKey&) const = default;
    auto operator<=>(const FontKey&) const = default;
};

struct FontDefinitions {
    std::map<std::string, FontEntry, std::less<>> entries;
    // Family name → entry names, earlier names first; later ones serve characters the earlier
    // ones lack. Always holds "proportional" and "monospace"; "cjk" and "hangul" once built.
    std::map<std::string, std::vector<std::string>, std::less<>> families;
    // Entry name → the entries of its bold and italic faces (only the bundled text font has them).
    std::map<std::string, std::string, std::less<>> bold_faces, italic_faces;

    // The entry names of `family` for `style` (unknown family: the proportional one).
    std::vector<std::string> family_faces(std::string_view family, FontStyle style) const;
    bool operator==(const FontDefinitions&) const = default;
};

// The definitions the window starts from: the bundled text font as the proportional family and
// the bundled monospace font as the monospace family, with the bold and italic faces.
FontDefinitions default_font_definitions();

// Adds (or replaces) entry `name`.
void add_font(FontDefinitions& definitions, std::string_view name, FontBytes bytes, double y_offset);

// The complete definitions for interface language `language`: the icon font, the system's CJK
// and Hangul fonts with their offsets and fallbacks, and the families built from them.
FontDefinitions install_fonts(i18n::UiLanguage language, const FontDefinitions& defaults, const SystemFonts& system);
// The same over default_font_definitions and load_system_fonts.
FontDefinitions install_fonts(i18n::UiLanguage language);

// The named family a text's script needs, judged on its first 400 characters: "hangul" when it
// holds Hangul letters at least as many as CJK characters, "cjk" when it holds CJK characters
// (kana and full-width forms included), none otherwise (the proportional family).
std::optional<std::string_view> font_family_for_text(std::string_view text);

}  // namespace sorvik::ui::theme
