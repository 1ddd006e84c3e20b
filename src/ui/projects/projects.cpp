/*
 * Turns project records into what the window shows and notes the clicks made there. A record
 * becomes an editable form, its colour text a drawable colour, and an open promise a task with a
 * detail line under it. Menu entries and promise rows carry nothing out themselves: a click fills
 * the caller's optional slot, replacing what it held.
 */
#include "ui/projects/projects.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "project/project.hpp"
#include "ui/theme/fonts.hpp"
#include "util/local_time.hpp"

namespace sorvik::ui::projects {

namespace w = widgets;

namespace {

bool blank(const std::optional<std::string>& text) { return !text || base::is_blank(*text); }

}  // namespace

w::Color color_of(std::string_view text) {
    const project::Rgb c = project::parse_color(text);
    return w::rgb(c.r, c.g, c.b);
}

ProjectForm edit_form(const model::Project& project) {
    // The flag unsaved keeps its default of false, so a form just opened counts as unedited.
    return {.record = project, .participants = fmt::format("{}", fmt::join(project.participants, "\n")),
            .vocabulary = fmt::format("{}", fmt::join(project.vocabulary, ", "))};
}

void menu_action_button(w::Gui& g, std::string_view project_id, ProjectMenuKind kind, std::string_view text,
                        std::optional<ProjectMenuAction>& slot, const w::ButtonStyle& style) {
    if (!w::menu_button(g, text, style).clicked) return;
    // The action holds its own copy of the id, since it is read after drawing; color stays empty.
    slot = ProjectMenuAction{.project_id = std::string(project_id), .kind = kind};
    w::close_menu(g);
}

std::string promise_detail_line(const OpenPromise& promise) {
    std::vector<std::string> pieces;
    if (!blank(promise.owner)) pieces.push_back(*promise.owner);
    if (!blank(promise.due)) pieces.push_back(fmt::format("{} {}", theme::glyph(theme::icon::kCalendar), *promise.due));
    // Only the instant is passed on, so the offset stored with the meeting plays no part. With a
    // local offset of +2 h, 23:30 UTC on 03/04 shows as 03/05.
    const model::DateTime local = model::DateTime::local(promise.meeting_time.instant);
    const auto wall = std::chrono::floor<std::chrono::seconds>(local.instant) + local.offset;
    pieces.push_back(fmt::format("{:%m/%d}", util::wall_fields(wall)));
    return fmt::format("{}", fmt::join(pieces, " \u00B7 "));
}

void open_promise_row(const PromiseRowContext& row, w::Gui& g) {
    const OpenPromise& p = row.promise;
    const w::Response task = w::label(g, p.task, {.wrap = true, .family = w::script_family(p.task)});
    w::hover_text(g, i18n::tr_args("From \u201C{meeting}\u201D \u2014 click to open it", {{"meeting", p.meeting_title}}));
    w::pointer_hand(g);
    if (task.clicked) row.open_request = p.meeting_folder;
    w::label(g, promise_detail_line(p), {.color = row.detail_color, .size = w::kSmallSize, .wrap = true});
}

}  // namespace sorvik::ui::projects
