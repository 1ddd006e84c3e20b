/*
 * Finds, checks and combines the fonts the window draws with. System files come from lists of
 * candidate paths; the vertical metrics read from each face give the offsets that line up faces of
 * different families. install_fonts works on a copy of the default definitions and builds an
 * ordered list of faces for each family, from which family_faces later picks by style. A separate
 * path chooses the family for a piece of text by counting its Hangul and CJK characters, and the
 * names it returns are ones install_fonts has filled in.
 */
#include "ui/theme/fonts.hpp"

#include <mutex>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include "base/utf8.hpp"
#include "ui/theme/fallback_fonts.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::theme {
namespace {

// Order is preference: first_readable stops at the first file it can read. Paths of other
// platforms simply fail to open. A new entry gets a bold face only if bold_font_path knows the
// ending of its name.
constexpr std::string_view kCjkCandidates[] = {
    "/System/Library/Fonts/ヒラギノ角ゴシック W3.ttc",
    "/System/Library/Fonts/Hiragino Sans GB.ttc",
    "C:\\Windows\\Fonts\\meiryo.ttc",
    "C:\\Windows\\Fonts\\YuGothM.ttc",
    "C:\\Windows\\Fonts\\msyh.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf",
    "/usr/share/fonts/wenquanyi/wqy-microhei/wqy-microhei.ttc",
};

// The last path is also a CJK candidate, so one file can serve as both fonts; it is then read once
// for each.
constexpr std::string_view kHangulCandidates[] = {
    "/System/Library/Fonts/AppleSDGothicNeo.ttc",
    "C:\\Windows\\Fonts\\malgun.ttf",
    "/usr/share/fonts/truetype/nanum/NanumGothic.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
};

std::optional<std::string> read_whole(std::string_view path) {
    // Going through u8string makes the path read as UTF-8 on every platform. A plain char string
    // would be taken in the system's code page on Windows, which would garble names that are not
    // ASCII.
    auto bytes = util::read_file(std::filesystem::path(std::u8string(path.begin(), path.end())));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The regular and bold bytes of the first readable candidate.
std::pair<std::optional<std::string>, std::optional<std::string>> first_readable(
    std::span<const std::string_view> candidates) {
    for (std::string_view path : candidates) {
        // A missing or unreadable candidate is the normal case on most systems: try the next.
        if (auto bytes = read_whole(path)) {
            // The bold file is sought only beside the chosen regular one. If it is missing the
            // regular face is still used, and no later candidate is tried for the sake of its
            // bold.
            const auto bold_path = bold_font_path(path);
            return {std::move(bytes), bold_path ? read_whole(*bold_path) : std::nullopt};
        }
    }
    return {};
}

// Values in the font's own units, not yet divided by units_per_em. The descender is normally
// negative, so a height is ascender minus descender. The pixel pair keeps the horizontal header's
// values even when the other three come from the OS/2 table.
struct RawMetrics {
    double ascender = 0, descender = 0, line_gap = 0, units_per_em = 0;
    double pixel_ascent = 0, pixel_height = 0;  // the horizontal header's
};

std::optional<RawMetrics> raw_metrics(FontBytes bytes) {
    // The parser works with int offsets, so files above INT32_MAX bytes are refused, as are those
    // too short for a 12-byte header.
    if (bytes.size() < 12 || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
    // A collection (.ttc) holds several faces; this gives the start of face 0, which is 0 for a
    // plain font file and negative for bytes that are neither.
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (offset < 0 || static_cast<std::size_t>(offset) >= bytes.size()) return std::nullopt;
    // stb_truetype trusts the table directory; check every table lies inside the bytes first, so
    // a damaged file is "not a font" rather than a read past its end.
    const std::uint8_t* font = bytes.data() + offset;
    const std::size_t left = bytes.size() - static_cast<std::size_t>(offset);
    if (left < 12) return std::nullopt;
    // The table count is a big-endian 16-bit number at byte 4 of the face. Each directory entry
    // takes 16 bytes after the 12-byte header, so 10 tables need 172 bytes before any entry may be
    // read.
    const std::size_t tables = static_cast<std::size_t>((font[4] << 8) | font[5]);
    if (left < 12 + tables * 16) return std::nullopt;
    for (std::size_t t = 0; t < tables; ++t) {
        const std::uint8_t* entry = font + 12 + t * 16;
        auto u32 = [](const std::uint8_t* p) {
            return (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 8) | p[3];
        };
        // Table offsets count from the start of the file, also inside a collection, so they are
        // compared with the whole size and not with `left`. The sum of two 32-bit values is made
        // in 64 bits and cannot wrap around to a small number.
        if (u32(entry + 8) + u32(entry + 12) > bytes.size()) return std::nullopt;
    }
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, bytes.data(), offset)) return std::nullopt;
    const stbtt_uint32 head = stbtt__find_table(info.data, static_cast<stbtt_uint32>(info.fontstart), "head");
    if (!head) return std::nullopt;
    // unitsPerEm stands at byte 18 of the head table. Zero is refused because font_metrics divides
    // by it.
    const double units = ttUSHORT(info.data + head + 18);
    if (units <= 0) return std::nullopt;
    int ascender = 0, descender = 0, line_gap = 0;
    stbtt_GetFontVMetrics(&info, &ascender, &descender, &line_gap);
    // Taken before the OS/2 call below, which may overwrite ascender and descender.
    const double pixel_ascent = ascender, pixel_height = ascender - descender;
    // The typographic values count when the font asks for them (OS/2 fsSelection bit 7).
    const stbtt_uint32 os2 = stbtt__find_table(info.data, static_cast<stbtt_uint32>(info.fontstart), "OS/2");
    if (os2 && (ttUSHORT(info.data + os2 + 62) & 0x80)) {
        stbtt_GetFontVMetricsOS2(&info, &ascender, &descender, &line_gap);
    }
    return RawMetrics{static_cast<double>(ascender), static_cast<double>(descender), static_cast<double>(line_gap),
                      units, pixel_ascent, pixel_height};
}

}  // namespace

// Here, beside the font parser's one copy.
bool has_glyph(FontBytes bytes, char32_t code) {
    if (!raw_metrics(bytes)) return false;  // checks the tables lie inside the bytes
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (offset < 0) return false;
    stbtt_fontinfo info;
    if (!stbtt_InitFont(&info, bytes.data(), offset)) return false;
    // Glyph 0 is the font's "missing character" glyph, so index 0 means the character is not
    // covered.
    return stbtt_FindGlyphIndex(&info, static_cast<int>(code)) != 0;
}

// The code points lie in Unicode's private use area, so they mean something only in the icon font.
// The array is static, which keeps the returned span valid after the call.
std::span<const char32_t> icon::window_icons() {
    static constexpr char32_t kIcons[] = {
        0xE000, 0xE00C, 0xE01A, 0xE026, 0xE030, 0xE036, 0xE038, 0xE03E, 0xE06C, 0xE08E, 0xE0EA, 0xE102, 0xE108,
        0xE136, 0xE138, 0xE13A, 0xE13C, 0xE15A, 0xE164, 0xE16E, 0xE182, 0xE184, 0xE186, 0xE18A, 0xE19A, 0xE19E,
        0xE1A0, 0xE1CA, 0xE1D6, 0xE1FE, 0xE20C, 0xE230, 0xE236, 0xE23A, 0xE248, 0xE24A, 0xE256, 0xE258, 0xE260,
        0xE270, 0xE288, 0xE2A0, 0xE2B2, 0xE2CA, 0xE2CE, 0xE2D6, 0xE2D8, 0xE2DC, 0xE2DE, 0xE2F2, 0xE2FE, 0xE308,
        0xE30C, 0xE326, 0xE34C, 0xE398, 0xE39A, 0xE39E, 0xE3A0, 0xE3B4, 0xE3D0, 0xE3D2, 0xE3D4, 0xE3E2, 0xE3E8,
        0xE3EE, 0xE40C, 0xE428, 0xE44A, 0xE45A, 0xE45E, 0xE46C, 0xE46E, 0xE492, 0xE4A2, 0xE4A6, 0xE4C0, 0xE4C2,
        0xE4C4, 0xE4D0, 0xE4D6, 0xE4E0, 0xE4E2, 0xE4F6, 0xE4F8, 0xE53A, 0xE582, 0xE5DA, 0xE5DE, 0xE606, 0xE61E, 0xE628,
        0xE63E, 0xE656, 0xE68E, 0xE6A2, 0xE6A6, 0xE6C8, 0xE6EE, 0xE702, 0xE756, 0xE802, 0xE83C, 0xEA20, 0xEA22,
        0xEADC, 0xEAE8, 0xEAF0, 0xEB08, 0xEB1E, 0xEB22, 0xEB44, 0xEC54, 0xED3E, 0xEDCE,
    };
    return kIcons;
}

std::string glyph(char32_t code) {
    std::string out;
    base::append_utf8(out, code);
    return out;
}

std::span<const std::string_view> cjk_font_candidates() { return kCjkCandidates; }
std::span<const std::string_view> hangul_font_candidates() { return kHangulCandidates; }

// Swaps the ending of the path and keeps its directory: ".../nanum/NanumGothic.ttf" gives
// ".../nanum/NanumGothicBold.ttf". It does not look whether that file exists; the caller finds out
// by reading it. A name without a pair in the table gives nothing.
std::optional<std::string> bold_font_path(std::string_view regular) {
    // Each family's bold file, by the end of its regular one's name.
    static constexpr std::pair<std::string_view, std::string_view> kBold[] = {
        {"ヒラギノ角ゴシック W3.ttc", "ヒラギノ角ゴシック W6.ttc"},
        {"meiryo.ttc", "meiryob.ttc"},
        {"YuGothM.ttc", "YuGothB.ttc"},
        {"msyh.ttc", "msyhbd.ttc"},
        {"NotoSansCJK-Regular.ttc", "NotoSansCJK-Bold.ttc"},
        {"malgun.ttf", "malgunbd.ttf"},
        {"NanumGothic.ttf", "NanumGothicBold.ttf"},
    };
    for (const auto& [ending, bold] : kBold) {
        if (regular.size() >= ending.size() && regular.ends_with(ending)) {
            std::string path(regular.substr(0, regular.size() - ending.size()));
            path += bold;
            return path;
        }
    }
    return std::nullopt;
}

SystemFonts read_system_fonts(std::span<const std::string_view> cjk_candidates,
                              std::span<const std::string_view> hangul_candidates) {
    auto [cjk, cjk_bold] = first_readable(cjk_candidates);
    auto [hangul, hangul_bold] = first_readable(hangul_candidates);
    // The fields are filled by position, both regular files before both bold ones. All four have
    // the same type, so a swapped pair would still compile.
    return SystemFonts{std::move(cjk), std::move(hangul), std::move(cjk_bold), std::move(hangul_bold)};
}

const SystemFonts& load_system_fonts() {
    // The files are read on the first call and kept for the rest of the process, so installing the
    // fonts again for another language reads nothing from disk. The language guarantees one
    // initialization even when threads race here.
    static const SystemFonts fonts = read_system_fonts(kCjkCandidates, kHangulCandidates);
    return fonts;
}

std::optional<FontMetrics> font_metrics(FontBytes bytes) {
    const auto raw = raw_metrics(bytes);
    if (!raw) return std::nullopt;
    const double u = raw->units_per_em;
    // Everything becomes a fraction of the em, so fonts with different units can be compared. The
    // height includes the line gap: 1000 units per em, ascender 880, descender -120 and gap 500
    // give an ascent of 0.88 and a height of 1.5.
    return FontMetrics{raw->ascender / u, (raw->ascender - raw->descender + raw->line_gap) / u, raw->line_gap / u,
                       raw->pixel_ascent / u, raw->pixel_height / u};
}

double half_line_gap(FontBytes bytes) {
    const auto m = font_metrics(bytes);
    return m ? m->line_gap * 0.5 : 0.0;
}

// The difference between the two fonts' baselines when their rows are centred on each other, as a
// fraction of the em. An ascent of 0.9 in a height of 1.2 puts the baseline 0.3 below the middle,
// 0.8 in 1.4 puts it 0.1 below, and the result is 0.2. If either font cannot be read the offset is
// 0.
double align_offset(FontBytes primary, FontBytes fallback) {
    const auto p = font_metrics(primary);
    const auto f = font_metrics(fallback);
    if (!p || !f) return 0.0;
    return (p->ascent - f->ascent) - (p->height - f->height) / 2.0;
}

// Gives the faces of a family in list order, each replaced by its bold or italic alternate where
// one is registered. A face without one stays as it is, so the list keeps its length and order in
// every style. An unknown family falls back to the proportional one.
std::vector<std::string> FontDefinitions::family_faces(std::string_view family, FontStyle style) const {
    auto it = families.find(family);
    if (it == families.end()) it = families.find(kProportional);
    if (it == families.end()) return {};
    std::vector<std::string> faces;
    faces.reserve(it->second.size());
    const bool bold = style == FontStyle::Bold || style == FontStyle::BoldItalic;
    const bool italic = style == FontStyle::Italic || style == FontStyle::BoldItalic;
    for (const std::string& name : it->second) {
        // The bundled text font has no bold italic face: bold wins, as strong text is the
        // stronger mark.
        const auto& alternates = bold ? bold_faces : italic_faces;
        // The style test is needed because `alternates` is the italic table for regular text too;
        // without it regular text would turn italic.
        auto alt = (bold || italic) ? alternates.find(name) : alternates.end();
        faces.push_back(alt != alternates.end() ? alt->second : name);
    }
    return faces;
}

// Only the sans face gets alternates, so from these definitions monospace text looks the same in
// every style.
FontDefinitions default_font_definitions() {
    const BundledFonts& fonts = bundled_fonts();
    FontDefinitions d;
    add_font(d, kSansEntry, fonts.sans, 0);
    add_font(d, kSansBoldEntry, fonts.sans_bold, 0);
    add_font(d, kSansItalicEntry, fonts.sans_italic, 0);
    add_font(d, kMonoEntry, fonts.mono, 0);
    d.families[std::string(kProportional)] = {std::string(kSansEntry)};
    d.families[std::string(kMonospace)] = {std::string(kMonoEntry)};
    d.bold_faces[std::string(kSansEntry)] = std::string(kSansBoldEntry);
    d.italic_faces[std::string(kSansEntry)] = std::string(kSansItalicEntry);
    return d;
}

void add_font(FontDefinitions& definitions, std::string_view name, FontBytes bytes, double y_offset) {
    // Replaces an entry of the same name. The face is not used until a family or an alternate
    // table names it.
    definitions.entries.insert_or_assign(std::string(name), FontEntry{bytes, y_offset});
}

// `defaults` should be definitions that have not been through here before: the icon and fallback
// names are appended to the existing lists, so a second pass would list them twice.
FontDefinitions install_fonts(i18n::UiLanguage language, const FontDefinitions& defaults, const SystemFonts& system) {
    FontDefinitions d = defaults;
    add_font(d, kIconEntry, bundled_fonts().icons, 0);

    // The default text font is only read for its metrics; without it every alignment is 0.
    FontBytes default_font;
    if (auto it = d.entries.find(kSansEntry); it != d.entries.end()) default_font = it->second.bytes;

    const bool has_cjk = system.cjk.has_value();
    const bool has_hangul = system.hangul.has_value();
    const FontBytes cjk = has_cjk ? font_bytes(*system.cjk) : FontBytes{};
    const FontBytes hangul = has_hangul ? font_bytes(*system.hangul) : FontBytes{};
    const FontBytes cjk_bold = system.cjk_bold ? font_bytes(*system.cjk_bold) : FontBytes{};
    const FontBytes hangul_bold = system.hangul_bold ? font_bytes(*system.hangul_bold) : FontBytes{};
    // An entry and, when the system has the family's bold file, its bold face at the same offset,
    // so strong Japanese or Korean text is as bold as the Latin text beside it.
    auto add_with_bold = [&](std::string_view name, FontBytes bytes, FontBytes bold, double y_offset) {
        add_font(d, name, bytes, y_offset);
        if (bold.empty()) return;
        const std::string bold_name = std::string(name) + "-bold";
        add_font(d, bold_name, bold, y_offset);
        d.bold_faces.insert_or_assign(std::string(name), bold_name);
    };
    if (has_cjk) {
        // The offset belongs to the entry, not to the file, so the same bytes are entered under
        // several names, one for each face they have to line up with. This one leads its list and
        // is moved by half its own line gap; the next one follows the default text font.
        add_with_bold("cjk", cjk, cjk_bold, half_line_gap(cjk));
        add_with_bold("cjk-fallback", cjk, cjk_bold, default_font.empty() ? 0.0 : align_offset(default_font, cjk));
    }
    if (has_hangul) {
        add_with_bold("hangul", hangul, hangul_bold, half_line_gap(hangul));
        add_with_bold("hangul-fallback", hangul, hangul_bold,
                      default_font.empty() ? 0.0 : align_offset(default_font, hangul));
        if (has_cjk) {
            // The leading Hangul face is itself moved by half its line gap, so the CJK face beside
            // it needs that shift on top of the alignment. The next line does the same with the
            // roles exchanged.
            add_with_bold("cjk-in-hangul", cjk, cjk_bold, align_offset(hangul, cjk) + half_line_gap(hangul));
            add_with_bold("hangul-in-cjk", hangul, hangul_bold, align_offset(cjk, hangul) + half_line_gap(cjk));
        }
    }

    // A copy, because the proportional list is replaced below while all three new lists are built
    // from the old one.
    const std::vector<std::string> p0 = d.families[std::string(kProportional)];
    std::vector<std::string> normal = p0;
    normal.emplace_back(kIconEntry);
    if (has_cjk) normal.emplace_back("cjk-fallback");
    if (has_hangul) normal.emplace_back("hangul-fallback");

    std::vector<std::string> cjk_list;
    // Without a CJK file the list still holds the default faces and the icons, so the family is
    // never empty of them.
    if (has_cjk) cjk_list.emplace_back("cjk");
    cjk_list.insert(cjk_list.end(), p0.begin(), p0.end());
    cjk_list.emplace_back(kIconEntry);
    if (has_cjk && has_hangul) cjk_list.emplace_back("hangul-in-cjk");

    std::vector<std::string> hangul_list;
    if (has_hangul) hangul_list.emplace_back("hangul");
    hangul_list.insert(hangul_list.end(), p0.begin(), p0.end());
    hangul_list.emplace_back(kIconEntry);
    if (has_cjk && has_hangul) hangul_list.emplace_back("cjk-in-hangul");

    // The language's own list is used only if its font was found. Otherwise Japanese and Korean
    // get the normal list, which still carries whichever fallback exists.
    if (language == i18n::UiLanguage::Japanese && has_cjk) d.families[std::string(kProportional)] = cjk_list;
    else if (language == i18n::UiLanguage::Korean && has_hangul) d.families[std::string(kProportional)] = hangul_list;
    else d.families[std::string(kProportional)] = normal;
    // Set for every interface language, since text in another script may ask for these families by
    // name.
    d.families[std::string(kCjkFamily)] = cjk_list;
    d.families[std::string(kHangulFamily)] = hangul_list;

    // Monospace keeps its own face first and shares the fallback entries, whose offsets were
    // computed against the default text font.
    auto& mono = d.families[std::string(kMonospace)];
    mono.emplace_back(kIconEntry);
    if (has_cjk) mono.emplace_back("cjk-fallback");
    if (has_hangul) mono.emplace_back("hangul-fallback");
    return d;
}

FontDefinitions install_fonts(i18n::UiLanguage language) {
    return install_fonts(language, default_font_definitions(), load_system_fonts());
}

// Looks at no more than the first 400 characters, which bounds the work on long text. One CJK or
// Hangul character among Latin ones is enough to choose a family.
std::optional<std::string_view> font_family_for_text(std::string_view text) {
    std::size_t hangul = 0, cjk = 0, seen = 0;
    for (std::size_t i = 0; i < text.size() && seen < 400; ++seen) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        i += c.length;
        const char32_t u = c.code;
        if ((u >= 0x1100 && u <= 0x11FF) || (u >= 0x3130 && u <= 0x318F) || (u >= 0xAC00 && u <= 0xD7AF)) {
            ++hangul;
        } else if ((u >= 0x3000 && u <= 0x30FF) || (u >= 0x3400 && u <= 0x4DBF) || (u >= 0x4E00 && u <= 0x9FFF) ||
                   (u >= 0xF900 && u <= 0xFAFF) || (u >= 0xFF00 && u <= 0xFFEF) || (u >= 0x20000 && u <= 0x2FA1F)) {
            ++cjk;
        }
    }
    // Hangul wins a tie: two Hangul and two Han characters give the Hangul family, while one
    // Hangul character in a longer Japanese sentence leaves it CJK.
    if (hangul >= 1 && hangul >= cjk) return kHangulFamily;
    if (cjk >= 1) return kCjkFamily;
    return std::nullopt;
}

std::string_view family_name(Family family) {
    switch (family) {
        case Family::Monospace: return kMonospace;
        case Family::Cjk: return kCjkFamily;
        case Family::Hangul: return kHangulFamily;
        case Family::Proportional: break;
    }
    // Outside the switch, so a value that matches no case also gets a usable name.
    return kProportional;
}

Family family_for_text(std::string_view text) {
    const auto family = font_family_for_text(text);
    if (!family) return Family::Proportional;
    // Relies on font_family_for_text returning only two names; a third one would be taken for CJK
    // here.
    return *family == kHangulFamily ? Family::Hangul : Family::Cjk;
}

}  // namespace sorvik::ui::theme
