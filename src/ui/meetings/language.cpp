#include "ui/meetings/language.hpp"

#include <array>
#include <utility>

#include "analysis/context.hpp"

namespace sorvik::ui::meetings {

std::string language_name(std::string_view code) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kOwnNames = {{
        {"ja", "日本語"},  {"en", "English"},  {"ru", "Русский"},    {"uz", "O\u02bbzbekcha"}, {"ko", "한국어"},
        {"zh", "中文"},    {"de", "Deutsch"},  {"fr", "Français"},   {"es", "Español"},        {"tr", "Türkçe"},
        {"kk", "Қазақша"}, {"uk", "Українська"}, {"vi", "Tiếng Việt"},
    }};
    for (const auto& [known, name] : kOwnNames)
        if (known == code) return std::string(name);
    std::string english = analysis::language_name(code);
    if (const auto bracket = english.find(" ("); bracket != std::string::npos) english.resize(bracket);
    return english;
}

}  // namespace sorvik::ui::meetings
