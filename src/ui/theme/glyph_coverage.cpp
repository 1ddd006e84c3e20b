#include "ui/theme/glyph_coverage.hpp"

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/theme/fonts.hpp"

namespace sorvik::ui::theme {
namespace {

// Always in the atlas, besides the program's own texts: the letters of the languages written in
// Latin and Cyrillic script. Everything else (other scripts, rarer symbols) comes in when a text
// first shows it, so an atlas rebuild rasterises a couple of thousand glyphs per face rather than
// tens of thousands.
constexpr std::pair<char32_t, char32_t> kBaseRanges[] = {
    {0x0020, 0x017F},  // Basic Latin, Latin-1 and Latin Extended-A
    {0x02BB, 0x02BC},  // the Uzbek ʻ and ʼ
    {0x0400, 0x045F},  // Cyrillic
    {0x2010, 0x205E},  // general punctuation: dashes, quotes, bullets, ellipsis, primes
    {0x2190, 0x21FF},  // arrows (keys such as ↵ ⇧ ← →)
    {0x2300, 0x23FF},  // technical symbols (⌫ ⏎)
    {0x20AC, 0x20AC},  // euro sign
    {0xFFFD, 0xFFFD},  // replacement character
};

}  // namespace

GlyphCoverage::GlyphCoverage() {
    for (auto [first, last] : kBaseRanges) {
        for (char32_t c = first; c <= last; ++c) set_.set(c);
    }
    // Read at run time: whatever rows the table holds now are covered.
    for (const i18n::TranslationRow& row : i18n::translation_rows()) {
        for (std::string_view text : {row.en, row.ja, row.ru, row.uz, row.ko}) note(text);
    }
    for (const auto& [code, name] : i18n::own_language_names()) note(name);
    for (char32_t code : icon::window_icons()) note(code);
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
