/*
 * Tries the language's own name first, then the English name cut at its first " (": "German (de)"
 * would become "German".
 */
#include "ui/meetings/language.hpp"

#include "analysis/context.hpp"
#include "i18n/i18n.hpp"

namespace sorvik::ui::meetings {

std::string language_name(std::string_view code) {
    if (const auto own = i18n::own_language_name(code)) return std::string(*own);
    std::string english = analysis::language_name(code);
    if (const auto bracket = english.find(" ("); bracket != std::string::npos) english.resize(bracket);
    return english;
}

}  // namespace sorvik::ui::meetings
