/*
 * Draws the editor page of one project and converts between its form and the stored record.
 * Widgets edit the ProjectForm in place and set its unsaved flag, while actions that reach beyond
 * the form are returned as ProjectPageRequests for the caller to carry out. People and terms are
 * edited as raw text and become lists only in record_to_save, so that is the way from form to
 * record. project_meeting_rows prepares the meeting list that the page later shows.
 */
#include "ui/projects/page.hpp"

#include <algorithm>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "project/project.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"
#include "util/local_time.hpp"
#include "util/text.hpp"

namespace sorvik::ui::projects {

namespace w = widgets;
namespace fs = std::filesystem;

namespace {

// The heading of a section and its explanation in the weak text colour.
void section(w::Gui& g, std::string_view glyph, std::string_view title, std::string_view explanation = {}) {
    w::section_heading(g, glyph, title);
    if (!explanation.empty())
        w::label(g, explanation, {.color = theme::palette(g.dark()).weak_text, .wrap = true,
                                  .family = w::script_family(explanation)});
}

// The day is the one at the meeting's own offset, not in UTC: an instant of 23:30 UTC on 1 March
// with an offset of two hours gives 2 March. Flooring drops fractions of a second before the
// fields are taken.
std::string day_of(const model::DateTime& at) {
    const auto wall = std::chrono::floor<std::chrono::seconds>(at.instant) + at.offset;
    return fmt::format("{:%Y-%m-%d}", util::wall_fields(wall));
}

void shared_files(w::Gui& g, const ProjectPageInputs& in, ProjectPageRequests& out) {
    const theme::Palette& p = theme::palette(g.dark());
    section(g, "\uE39A", i18n::tr("Shared files"),
            i18n::tr("Specs, contracts, decks… used as context for every meeting in this project."));
    for (const fs::path& file : in.shared_files) {
        // The label needs valid UTF-8, but the widget ids use the file name unconverted: two names
        // with different invalid bytes could look the same after conversion and would then share
        // an id.
        const std::string name = base::utf8_lossy(file.filename().string());
        const std::string key = file.filename().string();
        w::horizontal(g, [&] {
            w::label(g, "\uE230", {.color = p.primary});
            if (w::button(g, name, {.id = "shared-open-" + key, .frameless = true, .text_color = p.primary,
                                    .family = w::script_family(name)})
                    .clicked)
                out.open_file = file;
            w::pointer_hand(g);
            if (w::large_button(g, "\uE4F6", i18n::tr("Remove"), "shared-remove-" + key).clicked) out.remove_file = file;
        });
    }
    // While files are being added the button is disabled, and the click is checked against the
    // same flag, so no second request goes out.
    const bool enabled = !in.adding_files;
    if (w::icon_button(g, "\uE3D4", i18n::tr("Add files…"), {.id = "project-add-files", .enabled = enabled}).clicked &&
        enabled)
        out.add_files = true;
}

void meetings_section(w::Gui& g, const ProjectPageInputs& in, ProjectPageRequests& out) {
    if (in.meetings.empty()) return;
    const theme::Palette& p = theme::palette(g.dark());
    section(g, "\uE16E", i18n::tr("Meetings"));
    for (const ProjectMeetingRow& row : in.meetings) {
        const std::string key = row.folder.filename().string();
        w::horizontal(g, [&] {
            w::label(g, row.date, {.color = p.faint_text});
            if (w::button(g, row.title, {.id = "project-meeting-" + key, .frameless = true, .text_color = p.primary,
                                         .family = w::script_family(row.title)})
                    .clicked) {
                // One click sets two requests: the page is left without naming a project, and the
                // meeting's folder is opened. "Show meetings" in button_row instead puts the
                // project's id into leave.
                out.leave = std::string();
                out.open_meeting = row.folder;
            }
            w::pointer_hand(g);
            w::label(g, row.duration, {.color = p.weak_text});
        });
    }
}

void text_sections(w::Gui& g, ProjectForm& form) {
    model::Project& r = form.record;
    // Every text field of these sections goes through this helper, so none can change without
    // marking the form unsaved. The flag is only ever set here, never cleared.
    const auto field = [&](std::string_view id, std::string& text, w::FieldStyle style) {
        if (w::text_field(g, id, text, style).changed) form.unsaved = true;
    };
    section(g, "\uE34C", i18n::tr("About this project"),
            i18n::tr("What is it, what are the goals, where does it stand, who is who? The AI reads this before every "
                     "meeting in the project."));
    field("project-description", r.description,
          {.hint = std::string(i18n::tr("e.g. Website relaunch for Acme Corp. Launch planned for October. Weekly sync "
                                        "with their marketing team on Tuesdays.")),
           .padding = w::Vec2{10, 8}, .rows = 6});
    section(g, "\uE4D6", i18n::tr("People"),
            i18n::tr("One per line, with their role — helps the AI recognize who is speaking."));
    // This field and the vocabulary below edit the form's own text, not the lists in the record.
    // Splitting on each keystroke would trim away the spaces and line breaks still being typed.
    field("project-people", form.participants,
          {.hint = "Dana Weiss — client, product owner\nLee Park — our design lead", .padding = w::Vec2{10, 8},
           .rows = 4});
    section(g, "\uE6EE", i18n::tr("Terms & names"),
            i18n::tr("Product names, jargon and names that speech recognition might get wrong (comma-separated)."));
    field("project-vocabulary", form.vocabulary,
          {.hint = "Atlas, Kubernetes, Stripe", .min_height = 30, .padding = w::Vec2{10, 6}});
    section(g, "\uE2DC", i18n::tr("Instructions for the notes"));
    field("project-instructions", r.instructions,
          {.hint = std::string(i18n::tr("e.g. Always track budget changes. Write the notes in Japanese.")),
           .padding = w::Vec2{10, 8}, .rows = 2});
}

// The ticks are read from the record in each frame, so the template list is the only state. Ids in
// the record that match none of the given formats get no checkbox and stay in the list untouched.
void formats_section(w::Gui& g, ProjectForm& form, std::span<const config::NoteTemplate> formats) {
    if (formats.empty()) return;
    section(g, "\uE23A", i18n::tr("Documents for every meeting"),
            i18n::tr("Besides the notes, write these automatically for each meeting of this project:"));
    std::vector<std::string>& templates = form.record.templates;
    for (const config::NoteTemplate& format : formats) {
        bool on = std::ranges::find(templates, format.id) != templates.end();
        if (w::checkbox(g, format.name, on, "project-format-" + format.id).changed) {
            set_template(templates, format.id, on);
            form.unsaved = true;
        }
    }
}

void options_section(w::Gui& g, ProjectForm& form, const ProjectPageInputs& in, ProjectPageRequests& out) {
    section(g, "\uE270", i18n::tr("Options"));
    // A local copy, because this setting is not part of the project record: a change leaves as a
    // request holding the new value, true or false, and does not mark the form unsaved. The
    // archived box below edits the record and therefore waits for Save.
    bool filing = !in.active_project.empty() && in.active_project == form.record.id;
    if (w::checkbox(g, i18n::tr("File new recordings into this project"), filing, "project-file-here").changed)
        out.file_here = filing;
    if (w::checkbox(g, i18n::tr("Archived (hidden from the sidebar)"), form.record.archived, "project-archived").changed)
        form.unsaved = true;
}

// The form is const here: Save only raises a request, and the unsaved flag has to be reset by the
// caller. The styles are named because each is used twice, to draw its button and to measure it.
void button_row(w::Gui& g, const ProjectForm& form, ProjectPageRequests& out) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string save = theme::icon_label("\uE182", i18n::tr("Save"));
    const std::string show = theme::icon_label("\uE16E", i18n::tr("Show meetings"));
    const w::ButtonStyle save_style{.id = "project-save", .enabled = form.unsaved, .min_size = {0, 30},
                                    .text_color = w::rgb(255, 255, 255), .fill = p.primary, .strong = true};
    const w::ButtonStyle show_style{.id = "project-show-meetings", .min_size = {0, 28}};
    const w::ButtonStyle trash_style{.id = "project-delete", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                                     .hint = std::string(i18n::tr("Delete project"))};
    const float width = w::available_width(g);
    w::horizontal(g, [&] {
        // The flag is tested along with the click, so nothing is requested when there is nothing
        // to save.
        if (w::button(g, save, save_style).clicked && form.unsaved) out.save = true;
        if (w::button(g, show, show_style).clicked) out.leave = form.record.id;
        const float used = w::button_size(g, save, save_style).x + w::button_size(g, show, show_style).x +
                           w::button_size(g, "\uE4A6", trash_style).x + 16;
        // Pushes the delete button to the right edge. With 600 points available and 274 used the
        // space is 326; with 250 available the difference is negative and the minimum of 8
        // applies.
        w::space(g, std::max(8.0f, width - used));
        if (w::button(g, "\uE4A6", trash_style).clicked) out.delete_request = true;
    });
}

}  // namespace

// Only line breaks separate people, so "Dana Weiss — client, product owner" stays one entry
// despite its comma.
std::vector<std::string> participant_lines(std::string_view text) { return util::split_trimmed(text, "\n"); }

// Commas separate terms as well as line breaks, so a list typed one per line works too.
std::vector<std::string> vocabulary_terms(std::string_view text) { return util::split_trimmed(text, ",\n"); }

// Works on a copy and overwrites both lists from the edited text. Saving form.record directly
// would lose what was typed under People and Terms, since those fields never write to it.
model::Project record_to_save(const ProjectForm& form) {
    model::Project saved = form.record;
    saved.participants = participant_lines(form.participants);
    saved.vocabulary = vocabulary_terms(form.vocabulary);
    return saved;
}

// Switching on appends without looking for a duplicate, so the caller must do so only for an id
// that is absent, as formats_section does by searching first. Switching off removes every
// occurrence. Either way the order of the other ids is kept.
void set_template(std::vector<std::string>& templates, std::string_view id, bool on) {
    if (on)
        templates.emplace_back(id);
    else
        std::erase(templates, id);
}

// Keeps the order of the given meetings. Those without a project are skipped before the ids are
// compared, because the optional must not be read when empty.
std::vector<ProjectMeetingRow> project_meeting_rows(const std::vector<meeting::MeetingEntry>& meetings,
                                                    std::string_view project_id) {
    std::vector<ProjectMeetingRow> rows;
    for (const meeting::MeetingEntry& m : meetings) {
        if (!m.meta.project || *m.meta.project != project_id) continue;
        rows.push_back({.folder = m.dir, .date = day_of(m.meta.created_at), .title = meeting::display_title(m),
                        .duration = util::format_duration(m.meta.duration_secs)});
    }
    return rows;
}

// Writes the chosen swatch into color and returns whether one was clicked in this frame; marking
// the form unsaved is left to the caller. A colour that is not in the palette gets no ring and
// stays until a swatch is clicked.
bool color_picker(w::Gui& g, std::string& color) {
    const theme::Palette& p = theme::palette(g.dark());
    bool picked = false;
    w::horizontal(g, [&] {
        w::label(g, i18n::tr("Color"), {.color = p.weak_text});
        for (std::string_view swatch : project::kPalette) {
            const std::string id = "project-color-" + std::string(swatch);
            const w::Response r = w::hotspot(g, id, {20, 20}, true);
            w::pointer_hand(g);
            const w::Vec2 centre = r.rect.centre();
            w::fill_circle(g, centre, 8, color_of(swatch), id + "/dot");
            // A 20 point square with a rounding of 10 comes out as a circle, 2 points outside the
            // dot of radius 8. Around a centre of (50, 30) it starts at (40, 20).
            if (color == swatch)
                w::stroke_rect(g, {centre.x - 10, centre.y - 10, 20, 20}, p.text, 2, 10, id + "/ring");
            if (r.clicked) {
                color = std::string(swatch);
                picked = true;
            }
        }
    });
    return picked;
}

// The order of the calls matters for more than layout: button_row reads the unsaved flag, so it
// comes after everything that can set it, and an edit enables Save in the same frame.
ProjectPageRequests project_editor(w::Gui& g, ProjectForm& form, const ProjectPageInputs& in) {
    ProjectPageRequests out;
    model::Project& r = form.record;
    if (w::icon_button(g, "\uE138", i18n::tr("Projects"), {.id = "project-back"}).clicked) out.back = true;
    w::add_space(g, 8);
    w::horizontal(g, [&] {
        w::color_dot(g, color_of(r.color), 16, "project-color-dot");
        if (w::text_field(g, "project-name", r.name, {.padding = w::Vec2{4, 2}, .text_size = 24}).changed) form.unsaved = true;
    });
    if (color_picker(g, r.color)) form.unsaved = true;
    text_sections(g, form);
    formats_section(g, form, in.formats);
    shared_files(g, in, out);
    options_section(g, form, in, out);
    w::add_space(g, 16);
    button_row(g, form, out);
    meetings_section(g, in, out);
    return out;
}

}  // namespace sorvik::ui::projects
