#include "ui/meetings/title_editor.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

w::ButtonStyle heading_style(const std::string& display) {
    return {.id = "title-heading", .frameless = true, .text_size = 20, .strong = true, .family = w::script_family(display)};
}

}  // namespace

float title_heading_width(w::Gui& g, const MeetingView& view) {
    const std::string display = meeting::display_title(view.entry);
    return w::button_size(g, display, heading_style(display)).x;
}

void title_editor(w::Gui& g, MeetingView& view, bool& start_renaming, PageRequests& requests, float width) {
    const std::string display = meeting::display_title(view.entry);
    // The field starts from the title as the view holds it now (the store's updates keep that
    // current), unless the user's unsaved title is still there.
    const auto begin_editing = [&view] {
        if (view.title_draft == view.draft_seeds.title) view.title_draft = view.draft_seeds.title = view.entry.meta.title;
        view.title_editing = true;
        view.title_focus_pending = true;
    };
    if (start_renaming) {
        start_renaming = false;
        begin_editing();
    }
    if (view.title_editing) {
        const w::Response field =
            w::text_field(g, "title-field", view.title_draft,
                          {.hint = display, .width = width, .request_focus = view.title_focus_pending});
        view.title_focus_pending = false;
        if (field.focus_lost) {
            view.title_editing = false;
            // Saved as typed (blanks too); a title the user did not change writes nothing, so an
            // older one is never put back over a newer. A failed save opens the field again with
            // the typed title.
            if (view.title_draft != view.draft_seeds.title)
                requests.writes.push_back({view.folder(), jobs::meeting_write::Title{view.title_draft}, {}});
        }
        return;
    }
    const theme::Palette& colours = theme::palette(g.dark());
    w::ButtonStyle style = heading_style(display);
    style.text_color = colours.text;
    style.hint = fmt::format("{}\n{}", display, i18n::tr("Click to rename"));
    std::string shown = display;
    if (width > 0) {
        const float padding = w::button_size(g, "", style).x;
        shown = w::cut_to_width(g, display, {.size = 20, .strong = true, .family = style.family},
                                std::max(0.0f, width - padding));
    }
    if (w::button(g, shown, style).clicked) begin_editing();
}

}  // namespace sorvik::ui::meetings
