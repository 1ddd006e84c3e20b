#include "ui/text/field_wrap.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "ui/text/rich_text.hpp"

namespace sorvik::ui::text {
namespace {

// White space a row may end after (not the no-break spaces, which glue their neighbours).
bool breaks_after_space(char32_t c) {
    return base::is_unicode_space(c) && c != 0xA0 && c != 0x2007 && c != 0x202F;
}

// Punctuation that stays with the character before it, and opening marks that stay with the one
// after them, as CJK text is set.
bool no_break_before(char32_t c) {
    static constexpr std::u32string_view kClosing =
        U"、。，．・：；？！）」』】〕〉》〟”’ー～…‥ぁぃぅぇぉっゃゅょゎゕゖァィゥェォッャュョヮヵヶ！），．：；？］｝｡｣､･"
        U",.;:!?)]}%";
    return kClosing.find(c) != std::u32string_view::npos;
}
bool no_break_after(char32_t c) {
    static constexpr std::u32string_view kOpening = U"（「『【〔〈《〝“‘（［｛｢([{";
    return kOpening.find(c) != std::u32string_view::npos;
}

// Marks drawn on the character before them: a row never starts with one.
bool joins_previous(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200C || c == 0x200D ||
           c == 0x3099 || c == 0x309A;
}

// The offsets (within `line`, which holds no line feed) at which a new row starts.
std::vector<std::size_t> row_starts(std::string_view line, float width, const CharAdvance& advance) {
    std::vector<std::size_t> starts;
    std::size_t row_start = 0;
    float x = 0;                     // the row's width so far
    std::size_t chance = 0;          // the last place the row may break (0: none in this row)
    float width_at_chance = 0;
    char32_t previous = 0;
    bool previous_space = false;
    for (std::size_t i = 0; i < line.size();) {
        const base::Utf8Char c = base::decode_utf8(line, i);
        const float w = advance(c.code);
        if (breaks_after_space(c.code)) {
            x += w;
            chance = i + c.length;
            width_at_chance = x;
        } else {
            if (i > row_start && !previous_space && (breaks_around(c.code) || breaks_around(previous)) &&
                !no_break_before(c.code) && !no_break_after(previous) && !joins_previous(c.code)) {
                chance = i;
                width_at_chance = x;
            }
            while (x + w > width && i > row_start) {
                if (chance > row_start) {
                    starts.push_back(chance);
                    row_start = chance;
                    x -= width_at_chance;
                    chance = 0;
                } else if (!joins_previous(c.code)) {
                    starts.push_back(i);
                    row_start = i;
                    x = 0;
                } else {
                    break;  // the mark goes with its letter; the row breaks after them
                }
            }
            x += w;
        }
        previous = c.code;
        previous_space = breaks_after_space(c.code);
        i += c.length;
    }
    return starts;
}

std::size_t previous_code_point(std::string_view s, std::size_t at) {
    std::size_t i = at;
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 || at - i >= 4) break;
    }
    return i;
}

}  // namespace

WrappedText wrap_text(std::string_view text, float width, const CharAdvance& advance) {
    WrappedText out;
    out.shown.reserve(text.size() + text.size() / 16);
    std::size_t line_start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', line_start), text.size());
        const std::string_view line = text.substr(line_start, end - line_start);
        std::size_t copied = 0;
        for (const std::size_t start : row_starts(line, width, advance)) {
            out.shown.append(line.substr(copied, start - copied));
            out.soft.push_back(out.shown.size());
            out.shown += '\n';
            copied = start;
        }
        out.shown.append(line.substr(copied));
        if (end == text.size()) break;
        out.shown += '\n';
        line_start = end + 1;
    }
    return out;
}

std::string unwrapped(const WrappedText& wrapped) {
    std::string out;
    out.reserve(wrapped.shown.size());
    std::size_t copied = 0;
    for (const std::size_t at : wrapped.soft) {
        out.append(wrapped.shown, copied, at - copied);
        copied = at + 1;
    }
    out.append(wrapped.shown, std::min(copied, wrapped.shown.size()));
    return out;
}

TextPlace text_place(const WrappedText& wrapped, std::size_t shown_offset) {
    const auto before = std::lower_bound(wrapped.soft.begin(), wrapped.soft.end(), shown_offset);
    const auto count = static_cast<std::size_t>(before - wrapped.soft.begin());
    const bool at_break = before != wrapped.soft.end() && *before == shown_offset;
    return {shown_offset - count, at_break};
}

std::size_t shown_offset(const WrappedText& wrapped, TextPlace place) {
    std::size_t offset = place.offset;
    for (std::size_t j = 0; j < wrapped.soft.size(); ++j) {
        const std::size_t at = wrapped.soft[j] - j;  // the break's place in the text
        if (at < place.offset || (at == place.offset && !place.upper_row))
            ++offset;
        else
            break;
    }
    return std::min(offset, wrapped.shown.size());
}

FieldEdit apply_field_edit(const WrappedText& before, std::string_view edited, std::size_t caret_before,
                           std::size_t caret_after) {
    const std::string_view old = before.shown;
    caret_after = std::min(caret_after, edited.size());
    // The changed stretch: what lies between the common start and the common end, holding the caret.
    std::size_t prefix = 0;
    const std::size_t prefix_limit = std::min({old.size(), edited.size(), caret_after});
    while (prefix < prefix_limit && old[prefix] == edited[prefix]) ++prefix;
    std::size_t suffix = 0;
    const std::size_t suffix_limit = std::min(old.size() - prefix, edited.size() - caret_after);
    while (suffix < suffix_limit && old[old.size() - 1 - suffix] == edited[edited.size() - 1 - suffix]) ++suffix;
    const std::size_t removed_end = old.size() - suffix;
    const std::size_t inserted_end = edited.size() - suffix;

    FieldEdit out{{std::string(edited), {}}, caret_after};
    for (const std::size_t at : before.soft) {
        if (at < prefix)
            out.field.soft.push_back(at);
        else if (at >= removed_end)
            out.field.soft.push_back(at - old.size() + edited.size());
    }
    const bool only_a_break = inserted_end == prefix && removed_end == prefix + 1 &&
                              std::binary_search(before.soft.begin(), before.soft.end(), prefix);
    if (!only_a_break) return out;
    // The removed break comes back at the next wrapping: the character beside it goes instead.
    std::size_t from = prefix;
    std::size_t to = prefix;
    if (caret_before > prefix) {
        from = previous_code_point(edited, prefix);
    } else if (prefix < edited.size()) {
        to = prefix + base::decode_utf8(edited, prefix).length;
    }
    out.field.shown.erase(from, to - from);
    for (std::size_t& at : out.field.soft)
        if (at >= to) at -= to - from;
    out.caret = from;
    return out;
}

}  // namespace sorvik::ui::text
