#include "ui/theme/glyph_coverage.hpp"

#include "base/utf8.hpp"
#include "ui/theme/fonts.hpp"

namespace sorvik::ui::theme {
namespace {

// Always in the atlas: what English, Russian and Uzbek interface texts use, and the icons.
constexpr std::pair<char32_t, char32_t> kBaseRanges[] = {
    {0x0020, 0x024F},  // Basic Latin, Latin-1, Latin Extended-A and -B
    {0x02B0, 0x02FF},  // spacing modifiers (the Uzbek ʻ and ʼ)
    {0x0400, 0x052F},  // Cyrillic and its supplement
    {0x2000, 0x206F},  // general punctuation (dashes, quotes, ellipsis, bullet)
    {0x20AC, 0x20AC},  // euro sign
    {0x2190, 0x21FF},  // arrows
    {0x25A0, 0x25FF},  // geometric shapes (the ▶ of time stamps)
    {0xFFFD, 0xFFFD},  // replacement character
    {icon::kFirst, icon::kLast},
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
