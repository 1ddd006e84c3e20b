#include "ui/theme/glyph_coverage.hpp"

#include "base/utf8.hpp"
#include "ui/theme/fonts.hpp"

namespace sorvik::ui::theme {
namespace {

// Always in the atlas: what English, Russian and Uzbek interface texts use. Everything else
// (other scripts, the icons, rarer symbols) comes in when a text first shows it, so an atlas
// rebuild rasterises a few hundred glyphs per face rather than thousands.
constexpr std::pair<char32_t, char32_t> kBaseRanges[] = {
    {0x0020, 0x017F},  // Basic Latin, Latin-1 and Latin Extended-A
    {0x02BB, 0x02BC},  // the Uzbek ʻ and ʼ
    {0x0400, 0x045F},  // Cyrillic
    {0x2013, 0x2026},  // dashes, quotes, bullet, ellipsis
    {0x20AC, 0x20AC},  // euro sign
    {0xFFFD, 0xFFFD},  // replacement character
};

}  // namespace

GlyphCoverage::GlyphCoverage() {
    for (auto [first, last] : kBaseRanges) {
        for (char32_t c = first; c <= last; ++c) set_.set(c);
    }
}

bool GlyphCoverage::note(char32_t code) {
    if (code > 0xFFFF || code < 0x20 || set_.test(code)) return false;
    set_.set(code);
    changed_ = true;
    return true;
}

bool GlyphCoverage::note(std::string_view text) {
    bool added = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {  // ASCII is always covered
            ++i;
            continue;
        }
        const base::Utf8Char c = base::decode_utf8(text, i);
        i += c.length;
        added = note(c.code) || added;
    }
    return added;
}

std::vector<std::pair<char32_t, char32_t>> GlyphCoverage::ranges() const {
    std::vector<std::pair<char32_t, char32_t>> out;
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        if (!set_.test(c)) continue;
        if (!out.empty() && out.back().second + 1 == c) out.back().second = c;
        else out.emplace_back(c, c);
    }
    return out;
}

}  // namespace sorvik::ui::theme
