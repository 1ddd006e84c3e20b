/*
 * Turns logical-order text into the order its glyphs are drawn from left to right. A cheap scan
 * decides whether any work is needed; if so, each line is decoded to code points, given embedding
 * levels, joined, reordered and encoded again. A line FriBidi fails on comes back in logical
 * order.
 */
#include "ui/text/bidi.hpp"

#include <fribidi.h>

#include <vector>

#include "base/utf8.hpp"

namespace sorvik::ui::text {
namespace {

// Stopping at U+FEFC keeps U+FEFF, the byte order mark, from counting as right-to-left.
bool rtl_code(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFC);
}

std::string visual_line(std::string_view line) {
    std::vector<FriBidiChar> chars;
    chars.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        const base::Utf8Char c = base::decode_utf8(line, i);
        i += c.length;
        chars.push_back(static_cast<FriBidiChar>(c.code));
    }
    const auto n = static_cast<FriBidiStrIndex>(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> levels(chars.size());
    std::vector<FriBidiArabicProp> joining(chars.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType base = FRIBIDI_PAR_ON;  // the paragraph's direction from its first strong letter
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()))
        return std::string(line);
    fribidi_get_joining_types(chars.data(), n, joining.data());
    // Joining and shaping look at logical neighbours, so both must come before the reordering,
    // which moves the characters in place.
    fribidi_join_arabic(types.data(), n, levels.data(), joining.data());
    fribidi_shape(FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC, levels.data(), n, joining.data(), chars.data());
    if (!fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC, types.data(), n, 0, base, levels.data(),
                              chars.data(), nullptr))
        return std::string(line);
    std::string out;
    out.reserve(line.size());
    for (FriBidiChar c : chars) {
        // A ligature leaves a filler where its second letter stood.
        if (c == 0xFEFF) continue;
        base::append_utf8(out, static_cast<char32_t>(c));
    }
    return out;
}

}  // namespace

bool has_rtl(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        // The lowest code tested for, U+0590, is encoded as D6 90. Continuation bytes (80 to BF)
        // also fall below D6, so stepping one byte at a time is enough here.
        if (static_cast<unsigned char>(text[i]) < 0xD6) {  // below U+0580 in a lead byte: not RTL
            ++i;
            continue;
        }
        const base::Utf8Char c = base::decode_utf8(text, i);
        i += c.length;
        if (rtl_code(c.code)) return true;
    }
    return false;
}

std::string visual_order(std::string_view logical) {
    if (!has_rtl(logical)) return std::string(logical);
    std::string out;
    out.reserve(logical.size());
    // Each line is its own paragraph with its own base direction, and reordering cannot carry
    // characters across a line feed. A final line feed is kept, followed by an empty last line.
    while (true) {
        const std::size_t end = logical.find('\n');
        out += visual_line(logical.substr(0, end));
        if (end == std::string_view::npos) break;
        out += '\n';
        logical.remove_prefix(end + 1);
    }
    return out;
}

}  // namespace sorvik::ui::text
