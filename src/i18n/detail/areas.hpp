// The translation table's rows by area of the interface, each area in a file of its own; the
// table is their concatenation.
#pragma once

#include <span>

#include "i18n/i18n.hpp"

namespace sorvik::i18n::detail {

// The window's look and shared widgets: play chips, time stamp buttons, the player strip.
std::span<const TranslationRow> look_rows();

}  // namespace sorvik::i18n::detail
