/*
 * Draws a button and hangs a menu on it under an id derived from the button's own; the entries and
 * the write to `choice` are left to meetings::choose_backend_menu.
 */
#include "ui/ai/chooser.hpp"

#include "i18n/i18n.hpp"
#include "ui/meetings/menus.hpp"

namespace sorvik::ui::ai {

namespace w = widgets;

bool choose_ai_menu(w::Gui& g, std::string_view label, w::ButtonStyle style, bool enabled, w::Color heading,
                    std::string_view provider_setting, std::string& choice) {
    style.enabled = enabled;
    if (style.id.empty()) style.id = "choose-ai";
    style.hint = std::string(i18n::tr("Choose which AI writes the notes"));
    const bool open_now = w::button(g, label, style).clicked && enabled;
    bool picked = false;
    // The body closes a menu that is still open when `enabled` turns false.
    w::button_menu(g, style.id + "/menu", open_now && enabled, [&] {
        if (enabled) picked = meetings::choose_backend_menu(g, heading, provider_setting, choice);
        else w::close_menu(g);
    });
    return picked;
}

}  // namespace sorvik::ui::ai
