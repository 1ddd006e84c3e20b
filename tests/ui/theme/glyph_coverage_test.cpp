// The atlas's starting set of characters: every text the program itself can show is in it before
// the first frame, read from the translation table as it stands at run time, and the icon list
// holds every icon code point the window's sources draw.
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/glyph_coverage.hpp"

namespace sorvik::ui::theme {
namespace {

// The characters of `text` the toolkit can draw (its characters are 16 bits; control characters
// are layout).
std::vector<char32_t> drawable(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        i += c.length;
        if (c.code >= 0x20 && c.code <= 0xFFFF) out.push_back(c.code);
    }
    return out;
}

TEST(GlyphCoverage, HoldsEveryProgramTextBeforeTheFirstFrame) {
    const GlyphCoverage coverage;
    std::size_t rows = 0;
    for (const i18n::TranslationRow& row : i18n::translation_rows()) {
        ++rows;
        for (std::string_view text : {row.en, row.ja, row.ru, row.uz, row.ko})
            for (char32_t c : drawable(text))
                EXPECT_TRUE(coverage.covers(c)) << "U+" << std::hex << static_cast<std::uint32_t>(c) << " of " << text;
    }
    EXPECT_GT(rows, 100u);
    for (const auto& [code, name] : i18n::own_language_names())
        for (char32_t c : drawable(name)) EXPECT_TRUE(coverage.covers(c)) << name;
    for (char32_t c : icon::window_icons()) EXPECT_TRUE(coverage.covers(c)) << std::hex << static_cast<std::uint32_t>(c);
    // Characters first met later still mark the set changed, once.
    GlyphCoverage later;
    later.clear_changed();
    EXPECT_TRUE(later.note("ग"));
    EXPECT_FALSE(later.note("ग"));
    EXPECT_TRUE(later.changed());
}

TEST(GlyphCoverage, TheIconListHoldsEveryIconTheSourcesDraw) {
    const std::set<char32_t> listed(icon::window_icons().begin(), icon::window_icons().end());
    const std::regex literal(R"((?:0x|\\u)([Ee][0-9A-Fa-f]{3})\b)");
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(SORVIK_SOURCE_ROOT "/src/ui")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".hpp") continue;
        ++files;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it) {
            const auto code = static_cast<char32_t>(std::stoul((*it)[1].str(), nullptr, 16));
            if (code < icon::kFirst || code > icon::kLast || code == icon::kLast) continue;
            EXPECT_TRUE(listed.contains(code))
                << entry.path().string() << " draws U+" << (*it)[1].str() << ", which icon::window_icons lacks";
        }
    }
    EXPECT_GT(files, 50u);
}

}  // namespace
}  // namespace sorvik::ui::theme
