// Right-to-left text (Arabic, Hebrew, Syriac…) put in the order it is drawn in: the text is
// split into its lines, each line's runs are ordered by the Unicode bidirectional algorithm
// (FriBidi) and Arabic letters are joined, as FriBidi shapes them, into their presentation
// forms (initial, medial, final, the lam-alef ligatures), which the bundled text font has.
// What this does not do: shaping beyond Arabic joining (the conjuncts and reordered vowel signs
// of Indic scripts, Thai and Lao mark placement), which needs a full shaping engine.
//
// Thread-safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace sorvik::ui::text {

// Whether the text holds a character of a right-to-left script (only then is it reordered).
bool has_rtl(std::string_view text);

// The text in visual order, line by line, with Arabic letters joined; text without
// right-to-left characters comes back unchanged.
std::string visual_order(std::string_view logical);

}  // namespace sorvik::ui::text
