// Texts the program shows that are not rows of the translation table (the built-in document
// formats' names, for example): noted before the first frame, so the font atlas holds their
// glyphs from the start, as it does the translation table's.
#pragma once

#include <string_view>

#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::widgets {

void note_program_text(Gui& g, std::string_view text);

}  // namespace sorvik::ui::widgets
