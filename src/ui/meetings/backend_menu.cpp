/*
 * Draws radio entries that store a provider id in the caller's `choice`, or an empty string for
 * the configured default. No state is kept here, and `choice` changes only on a click.
 */
#include "ui/meetings/backend_menu.hpp"

#include "i18n/i18n.hpp"
#include "llm/llm.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

std::string default_backend_entry(std::string_view provider_setting) {
    const std::optional<llm::ProviderKind> kind = llm::parse_provider(provider_setting);
    const std::string_view configured = kind ? llm::provider_label(*kind) : i18n::tr("Automatic");
    return std::string(i18n::tr("Default")) + " — " + std::string(configured);
}

bool choose_backend_menu(w::Gui& g, w::Color heading, std::string_view provider_setting, std::string& choice) {
    w::label(g, i18n::tr("Which AI writes the notes this time"), {.color = heading, .strong = true});
    bool picked = false;
    if (w::radio(g, default_backend_entry(provider_setting), choice.empty(), "choose-ai/default").clicked) {
        choice.clear();
        picked = true;
    }
    // The cast needs the provider kinds to be numbered from 0 without gaps.
    for (std::uint8_t k = 0; k < llm::kProviderKindCount; ++k) {
        const auto kind = static_cast<llm::ProviderKind>(k);
        const std::string_view id = llm::provider_id(kind);
        // A `choice` that matches no id leaves every entry unselected.
        if (w::radio(g, llm::provider_label(kind), choice == id, "choose-ai/" + std::string(id)).clicked) {
            choice = std::string(id);
            picked = true;
        }
    }
    // Closes after the loop, so the remaining entries are still drawn in the frame of the click.
    if (picked) w::close_menu(g);
    return picked;
}

}  // namespace sorvik::ui::meetings
