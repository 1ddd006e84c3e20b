/*
 * Draws the projects overview afresh in each frame: projects_overview lays out the title, the
 * creation row and the grid, and hands one OverviewRequests down to the form, the cards and their
 * menus, which write into it when clicked. The name text and the focus flag belong to the caller
 * and live on between frames, while the requests start out empty each time. Each request holds a
 * single value, so a later write in the same frame replaces an earlier one.
 */
#include "ui/projects/overview.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/projects/projects.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::projects {

namespace w = widgets;

namespace {

constexpr float kColumnWidth = 300;
constexpr float kGap = 12;
constexpr std::size_t kDescriptionCharacters = 140;

// Translates the text itself, so callers pass the plain English key and not an already translated
// string.
std::string entry(std::string_view glyph, std::string_view text) { return theme::icon_label(glyph, i18n::tr(text)); }

}  // namespace

// For 1000 points, floor(3.33) gives 3 columns, two gaps take 24, and each card gets 976 / 3,
// about 325. For 600 it gives 2 columns of 294: the gaps come off after the columns are chosen, so
// cards can be narrower than kColumnWidth. For 1500 the cap holds at 4 columns of 366.
CardGrid card_grid(float available_width) {
    const float width = std::max(available_width, 0.0f);
    // The lower bound of 1 matters beyond looks: columns - 1 is unsigned and would wrap at 0, the
    // card width divides by it, and projects_overview advances its rows by it, so 0 would never
    // end that loop.
    const auto columns = static_cast<std::size_t>(std::clamp(std::floor(width / kColumnWidth), 1.0f, 4.0f));
    const float gaps = static_cast<float>(columns - 1) * kGap;
    return {.columns = columns, .card_width = std::max(0.0f, (width - gaps) / static_cast<float>(columns))};
}

std::string card_description(std::string_view description) {
    if (description.empty()) return std::string(i18n::tr("No description yet"));
    return std::string(base::utf8_prefix(description, kDescriptionCharacters));
}

void new_project_form(w::Gui& g, std::string& new_name, bool& focus_new_name, OverviewRequests& out) {
    w::horizontal(g, [&] {
        const w::Response field =
            w::text_field(g, "new-project-name", new_name,
                          {.hint = std::string(i18n::tr("New project name")), .width = 260, .min_height = 30,
                           .padding = w::Vec2{10, 6}, .request_focus = focus_new_name});
        // Cleared once text_field has taken it, so a request moves the focus once. Left set, it
        // would ask for the focus again in every frame.
        focus_new_name = false;
        // Lost focus alone is not enough, because clicking elsewhere also causes it; Enter has to
        // be pressed in the same frame. During a composition Enter belongs to the input method.
        const bool enter = field.focus_lost && g.key_pressed(w::Key::Enter) && !w::ime_composing(g);
        const bool clicked = w::primary_button(g, "\uE258", i18n::tr("Create project"), "create-project").clicked;
        if (!enter && !clicked) return;
        const std::string_view name = base::trim_unicode_space(new_name);
        // Only the request is trimmed: "  Atlas " asks for "Atlas", while new_name keeps what was
        // typed until the caller changes it.
        if (!name.empty()) out.create = std::string(name);
    });
}

void project_card_menu(w::Gui& g, const model::Project& project, OverviewRequests& out, w::Color danger) {
    const std::string& id = project.id;
    if (w::menu_button(g, entry("\uE16E", "Show meetings"), {.id = "card-menu-show-" + id}).clicked)
        out.show_meetings = id;
    if (w::menu_button(g, entry("\uE3B4", "Edit project"), {.id = "card-menu-edit-" + id}).clicked) out.open = project;
    // The request carries just the id, not the wanted state, so whoever applies it has to flip the
    // project's current one.
    if (w::menu_button(g, entry("\uE00C", project.archived ? "Unarchive" : "Archive"), {.id = "card-menu-archive-" + id})
            .clicked)
        out.archive_toggle = id;
    w::separator(g);
    if (w::menu_button(g, entry("\uE4A6", "Delete project"), {.id = "card-menu-delete-" + id, .text_color = danger})
            .clicked)
        out.delete_request = id;
}

// The frame is drawn first because its final rectangle is needed afterwards: the click area, the
// hover outline and the context menu are all laid over it. The project id is part of the widget
// ids, which keeps cards with equal names apart.
void project_card(w::Gui& g, const model::Project& project, float width, std::size_t meetings, bool filing,
                  OverviewRequests& out) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string& id = project.id;
    bool link_clicked = false;
    // The 30 taken off the width is the padding of 14 and the border of 1 on both sides, so a 325
    // point card has 295 points of content. The floor of 1 keeps the content width positive on
    // very narrow pages.
    const w::Response card = w::framed(
        g,
        {.id = "project-card/" + id, .fill = p.card, .border = p.border, .border_width = 1, .rounding = 12,
         .padding = {14, 14}, .content_width = std::max(1.0f, width - 30), .limit_width = true},
        [&] {
            const float top = w::cursor(g).y;
            w::horizontal(g, [&] {
                w::color_dot(g, color_of(project.color), 12, "project-card-dot/" + id);
                w::label(g, project.name, {.size = 16, .strong = true, .family = w::script_family(project.name)});
            });
            // The font family is chosen from the text actually shown, which may be the translated
            // placeholder and not the project's own description.
            const std::string description = card_description(project.description);
            w::label(g, description, {.color = p.weak_text, .wrap = true, .family = w::script_family(description)});
            w::add_space(g, 6);
            w::horizontal(g, [&] {
                w::label(g, meetings == 1 ? std::string(i18n::tr("1 meeting"))
                                           : i18n::tr_args("{n} meetings", {{"n", std::to_string(meetings)}}),
                         {.color = p.faint_text});
                if (filing) w::status_chip(g, i18n::tr("new recordings"), p.success, p.success_tint, "card-filing/" + id);
                if (project.archived)
                    w::status_chip(g, i18n::tr("archived"), p.weak_text, p.card_alt, "card-archived/" + id);
            });
            w::horizontal(g, [&] {
                if (w::button(g, i18n::tr("Meetings"), {.id = "card-meetings/" + id, .frameless = true,
                                                        .text_color = p.primary})
                        .clicked) {
                    out.show_meetings = id;
                    link_clicked = true;
                }
                w::label(g, "\u00B7", {.color = p.faint_text});
                if (w::button(g, i18n::tr("Edit"), {.id = "card-edit/" + id, .frameless = true, .text_color = p.primary})
                        .clicked) {
                    out.open = project;
                    link_clicked = true;
                }
            });
            // The content is at least 118 points tall.
            const float used = w::cursor(g).y - top;
            // Content that used 90 points gets 28 more, which keeps short cards in a row equally
            // tall. Taller content is left as it is.
            if (used < 118) w::add_space(g, 118 - used);
        });
    // Added after the links, so a link under the pointer keeps the click for itself.
    const w::Response sense = w::sense_rect(g, "project-card-click/" + id, card.rect);
    w::pointer_hand(g);
    if (sense.hovered)
        w::stroke_rect(g, card.rect, theme::with_alpha(p.primary, 153), 1, 12, "project-card-hover/" + id);
    // A click on a link must not count for the card as well, or "Meetings" would also open the
    // project.
    if (sense.clicked && !link_clicked) out.open = project;
    w::context_menu(g, "project-card-menu/" + id, [&] { project_card_menu(g, project, out, p.danger); });
}

OverviewRequests projects_overview(w::Gui& g, const OverviewInputs& in, std::string& new_name, bool& focus_new_name) {
    const theme::Palette& p = theme::palette(g.dark());
    OverviewRequests out;
    w::label(g, i18n::tr("Projects"), {.size = 24, .strong = true});
    w::label(g,
             i18n::tr("Group related meetings. Everything you write about a project — goals, people, terms, files — is "
                      "given to the AI for every meeting in it, together with what was decided and promised in earlier "
                      "meetings."),
             {.color = p.weak_text, .wrap = true});
    w::add_space(g, 14);
    // Drawn before the check for an empty list, so the first project can be created; the early
    // return below still passes on its request.
    new_project_form(g, new_name, focus_new_name, out);
    w::add_space(g, 16);
    if (in.projects.empty()) {
        w::empty_state(g, "\uE260", i18n::tr("No projects yet"),
                       i18n::tr("Create one for each client, product or team you meet with regularly."));
        return out;
    }
    const CardGrid grid = card_grid(w::available_width(g));
    // With 7 projects in 3 columns the rows start at 0, 3 and 6, and the last row is cut to the
    // single card left.
    for (std::size_t first = 0; first < in.projects.size(); first += grid.columns) {
        w::horizontal(
            g,
            [&] {
                const std::size_t last = std::min(in.projects.size(), first + grid.columns);
                for (std::size_t i = first; i < last; ++i) {
                    const model::Project& project = in.projects[i];
                    const auto count = in.counts.find(project.id);
                    // An empty active_project means that no card gets the "new recordings" chip.
                    const bool filing = !in.active_project.empty() && in.active_project == project.id;
                    // A project without an entry in the counts is shown with 0 meetings.
                    project_card(g, project, grid.card_width, count == in.counts.end() ? 0 : count->second, filing,
                                 out);
                }
            },
            kGap);
        w::add_space(g, kGap);
    }
    return out;
}

}  // namespace sorvik::ui::projects
