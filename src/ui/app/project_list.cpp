/*
 * Draws the left panel's project rows and carries out what was asked of them. `project_rows` picks
 * the rows, and `sidebar_project_list` draws them, returns the requests and records one rectangle
 * per row. `finish_project_drag` needs those rectangles to find the drop place, and
 * `apply_project_action` handles the menu's choice. A drag and the menu's move entries both end in
 * `reorder_projects`. Row indices, drag indices and rectangles all refer to the same row order, so
 * one frame must use the same rows throughout.
 */
#include "ui/app/project_list.hpp"

#include <algorithm>

#include "i18n/i18n.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/recorder_view.hpp"
#include "ui/app/toasts.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/widget_geometry.hpp"

namespace sorvik::ui::app {

namespace w = widgets;
using projects::ProjectMenuAction;
using projects::ProjectMenuKind;
using theme::Family;
using theme::FontStyle;

namespace {

std::string entry(char32_t code, std::string_view text) { return theme::icon_label(theme::glyph(code), i18n::tr(text)); }

// A click only fills `slot`; the colour is stored later by `apply_project_action`. The swatches
// are plain hotspots, so the menu is closed by hand.
void color_swatches(w::Gui& g, std::string_view project_id, std::optional<ProjectMenuAction>& slot) {
    w::horizontal(g, [&] {
        for (std::string_view swatch : project::kPalette) {
            const std::string id = "swatch-" + std::string(swatch);
            const w::Response r = w::hotspot(g, id, {20, 20}, true);
            // The circle grows under the pointer to a diameter of 18, still inside the 20 by 20
            // hotspot.
            w::fill_circle(g, r.rect.centre(), r.hovered ? 9.0f : 7.5f, projects::color_of(swatch), id + "/dot");
            if (r.clicked) {
                slot = ProjectMenuAction{.project_id = std::string(project_id), .kind = ProjectMenuKind::SetColor,
                                         .color = std::string(swatch)};
                w::close_menu(g);
            }
        }
    });
}

// Entries change nothing while the menu is drawn: each one writes its kind and the row's id into
// `slot`, which the caller hands on after the list.
void project_menu(w::Gui& g, const ProjectRow& row, bool filing, std::optional<ProjectMenuAction>& slot) {
    const theme::Palette& p = theme::palette(g.dark());
    using theme::icon::kArchive, theme::icon::kArrowDown, theme::icon::kArrowUp, theme::icon::kChatCircleText,
        theme::icon::kCheckSquare, theme::icon::kPalette, theme::icon::kPencilSimple, theme::icon::kSquare,
        theme::icon::kTrash;
    const auto item = [&](char32_t code, std::string_view text, ProjectMenuKind kind, w::ButtonStyle style = {}) {
        projects::menu_action_button(g, row.id, kind, entry(code, text), slot, style);
    };
    item(kChatCircleText, "Show meetings", ProjectMenuKind::ShowMeetings);
    item(kPencilSimple, "Edit project", ProjectMenuKind::Edit);
    // The box icon shows the present state, while the action is a toggle in both states.
    item(filing ? kCheckSquare : kSquare, "File new recordings here", ProjectMenuKind::ToggleFiling);
    w::submenu(g, entry(kPalette, "Color"), [&] { color_swatches(g, row.id, slot); });
    w::separator(g);
    item(kArrowUp, "Move up", ProjectMenuKind::MoveUp);
    item(kArrowDown, "Move down", ProjectMenuKind::MoveDown);
    w::separator(g);
    item(kArchive, "Archive", ProjectMenuKind::Archive);
    item(kTrash, "Delete project", ProjectMenuKind::Delete, {.text_color = p.danger});
}

// The name wrapped at `wrap` and centred on the row's middle, from `left`; logged as a label.
void row_name(w::Gui& g, std::string_view name, w::Color color, float left, float middle, float wrap) {
    text::Span span;
    span.text = std::string(name);
    span.style.font = {w::script_family(name), FontStyle::Regular, 13.5f};
    span.style.color = color;
    // In a very narrow panel the width left for the name can reach zero or less; the lower bound
    // keeps the layout's wrap width positive.
    const text::Layout laid = text::layout({&span, 1}, {.wrap_width = std::max(wrap, 1.0f)}, w::text_metrics(g));
    // A wrapped name grows evenly up and down: a layout 34 high around a middle of 100 starts at
    // 83.
    const w::Vec2 origin{left, middle - laid.height / 2};
    w::draw_text_layout(g, origin, {&span, 1}, laid, false);
    w::log_item(g, w::Item{.kind = w::Kind::Label, .id = std::string(name), .text = std::string(name),
                           .rect = {origin.x, origin.y, laid.width, laid.height}, .color = color, .size = 13.5f,
                           .font = std::string(theme::family_name(span.style.font.family))});
}

// A short text right-aligned at `right`, centred on `middle`; logged as a label under `id`.
void right_text(w::Gui& g, std::string_view text, std::string id, w::Color color, float right, float middle) {
    const theme::FontKey key{Family::Proportional, FontStyle::Regular, 11};
    const w::Vec2 size = w::painted_size(g, text, key);
    w::paint_text(g, text, key, color, {right - size.x, middle});
    // The text is painted from its vertical middle, but the logged rectangle needs its top, hence
    // half the height is taken off.
    w::log_item(g, w::Item{.kind = w::Kind::Label, .id = std::move(id), .text = std::string(text),
                           .rect = {right - size.x, middle - size.y / 2, size.x, size.y}, .color = color, .size = 11});
}

}  // namespace

std::map<std::string, std::size_t> meeting_counts(const std::vector<meeting::MeetingEntry>& meetings) {
    std::map<std::string, std::size_t> counts;
    for (const meeting::MeetingEntry& m : meetings)
        if (m.meta.project) ++counts[*m.meta.project];
    return counts;
}

// A row's index is not an index into `projects`, because archived ones are skipped: with A,
// archived B and C, project C is row 1.
std::vector<ProjectRow> project_rows(const std::vector<project::Project>& projects) {
    std::vector<ProjectRow> rows;
    for (const project::Project& p : projects) {
        if (p.archived) continue;
        rows.push_back({p.id, p.name, projects::color_of(p.color)});
    }
    return rows;
}

// Runs once per frame and keeps no state of its own: the drag in progress comes in through `view`,
// and a new or continued one goes out in the result.
ProjectListRequests sidebar_project_list(w::Gui& g, std::span<const ProjectRow> rows, const ProjectListView& view,
                                         std::vector<w::Rect>& row_rects) {
    const theme::Palette& p = theme::palette(g.dark());
    ProjectListRequests out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ProjectRow& row = rows[i];
        // The filter alone does not mark a row; on other pages the project's meetings are not what
        // the window shows.
        const bool shown = view.meetings_page && view.filter && *view.filter == row.id;
        // Without a drag `view.drag` is empty and equals no index. A dragged row gets the
        // background, while its name keeps the weaker colour unless it is also shown.
        const bool selected = shown || view.drag == i;
        const bool filing = !view.filing.empty() && view.filing == row.id;
        // `meeting_counts` has no entry for a project without meetings, so a missing id reads as
        // 0.
        const std::size_t count = view.counts && view.counts->contains(row.id) ? view.counts->at(row.id) : 0;
        const w::Response r = w::drag_hotspot(g, "project-row/" + row.id, {w::available_width(g), 28});
        if (selected)
            w::fill_rect(g, r.rect, p.card_alt, 7, "project-row/" + row.id + "/selected");
        else if (r.hovered)
            w::fill_rect(g, r.rect, theme::scaled(p.card_alt, 0.6f), 7, "project-row/" + row.id + "/hovered");
        const float middle = r.rect.centre().y;
        w::fill_circle(g, {r.rect.x + 18, middle}, 4, w::Color{row.color.r, row.color.g, row.color.b, 255},
                       "project-row/" + row.id + "/dot");
        // The name starts 30 from the left and wraps 34 before the right edge, leaving room for
        // the count and the pin. In a row 240 wide it spans 30 to 206.
        row_name(g, row.name, shown ? p.text : p.weak_text, r.rect.x + 30, middle, r.rect.w - 64);
        right_text(g, std::to_string(count), "project-row/" + row.id + "/count", p.faint_text, r.rect.right() - 10,
                   middle);
        if (filing)
            right_text(g, theme::glyph(theme::icon::kPushPin), "project-row/" + row.id + "/filing", p.primary,
                       r.rect.right() - 28, middle);
        w::hover_text(g, filing ? i18n::tr("New recordings are filed here · drag to reorder")
                                : i18n::tr("Drag to reorder · right-click for more"));
        if (r.dragged) out.drag = i;
        if (r.clicked) out.show = row.id;
        w::context_menu(g, "project-menu/" + row.id, [&] { project_menu(g, row, filing, out.action); });
        // Appended for each row without exception, since the drop place is found from these
        // rectangles and becomes a row index.
        row_rects.push_back(r.rect);
        w::space(g, 1);
    }
    return out;
}

// `from` and `to` index `rows`, which lack the archived projects; those ids are gathered
// separately so that the stored order still includes them.
void reorder_projects(App& app, std::size_t from, std::size_t to, std::span<const ProjectRow> rows) {
    std::vector<std::string> ids;
    for (const ProjectRow& row : rows) ids.push_back(row.id);
    std::vector<std::string> archived;
    for (const project::Project& p : app.projects)
        if (p.archived) archived.push_back(p.id);
    auto order = reordered_projects(ids, from, to, archived);
    if (!order) return;
    app.config.project_order = std::move(*order);
    save_settings(app);
    reload_lists(app);
}

// Called each frame: until the button is released it only draws the line and the cursor, and the
// order stays as it was.
void finish_project_drag(App& app, w::Gui& g, std::span<const ProjectRow> rows, std::span<const w::Rect> row_rects) {
    if (!app.projects_page.drag) return;
    const std::optional<w::Vec2> pointer = w::pointer_position(g);
    // Without a pointer position there is no drop place, so the drag ends with the order
    // unchanged.
    if (!pointer) {
        app.projects_page.drag.reset();
        return;
    }
    const DropTarget target = drop_target(row_rects, pointer->y);
    if (target.line)
        w::line(g, target.line->first, target.line->second, theme::palette(g.dark()).primary, 2, "project-drop-line");
    w::moving_cursor(g);
    if (w::pointer_released(g)) {
        // Copied before the reset, which empties the optional that holds it.
        const std::size_t from = *app.projects_page.drag;
        app.projects_page.drag.reset();
        reorder_projects(app, from, target.index, rows);
    }
}

// Works on the project's id instead of a row index, except for the two moves, which look the row
// up first.
void apply_project_action(App& app, const ProjectMenuAction& action, std::span<const ProjectRow> rows) {
    const std::string& id = action.project_id;
    const auto row_index = [&] {
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].id == id) return i;
        return std::size_t{0};
    };
    switch (action.kind) {
        case ProjectMenuKind::ShowMeetings:
            app.meeting_list.project_filter = id;
            app.page = Page::Meetings;
            return;
        case ProjectMenuKind::Edit:
            for (const project::Project& p : app.projects) {
                // The page changes only once the project is found, so an id that is no longer in
                // the list leaves the window as it is.
                if (p.id != id) continue;
                app.page = Page::Projects;
                app.projects_page.form = projects::edit_form(p);
                return;
            }
            return;
        case ProjectMenuKind::ToggleFiling:
            // Choosing the project that already files new recordings clears the setting; choosing
            // another replaces it, so at most one project files at a time.
            app.config.active_project = app.config.active_project == id ? std::string() : id;
            save_settings(app);
            return;
        case ProjectMenuKind::SetColor: {
            // The project is loaded afresh instead of taken from `app.projects`, so saving it
            // writes back the stored values of its other fields. If loading fails, nothing
            // changes.
            auto p = project::load(id);
            if (!p) return;
            p->color = action.color;
            // A failed write shows no message; the list shows what the file holds.
            (void)project::save(*p);
            reload_lists(app);
            return;
        }
        case ProjectMenuKind::MoveUp:
            // The target is an insertion index: in A, B, C, moving C (2) up inserts it at 1 and
            // gives A, C, B. The first row has nowhere to go and is left alone.
            if (const std::size_t i = row_index(); i > 0) reorder_projects(app, i, i - 1, rows);
            return;
        case ProjectMenuKind::MoveDown: {
            const std::size_t i = row_index();
            // Insertion indices count from before the move, so i + 1 is the row's own lower edge
            // and would change nothing. In A, B, C, moving A (0) down uses 2, the place after B,
            // and gives B, A, C.
            reorder_projects(app, i, i + 2, rows);
            return;
        }
        case ProjectMenuKind::Archive: {
            auto p = project::load(id);
            if (!p) return;
            p->archived = true;
            (void)project::save(*p);
            // An archived project has no row any more, so a filter on it would keep the meeting
            // list narrowed with no row marked as the reason.
            if (app.meeting_list.project_filter == id) app.meeting_list.project_filter.reset();
            toast(app, std::string(i18n::tr("Project archived. Find it on the Projects page.")));
            reload_lists(app);
            return;
        }
        case ProjectMenuKind::Delete:
            // Nothing is deleted here; the request waits in `app.confirm` with the project's id.
            app.confirm = DeleteProject{id};
            return;
    }
}

}  // namespace sorvik::ui::app
