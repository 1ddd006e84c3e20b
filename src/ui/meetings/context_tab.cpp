/*
 * Draws the material a user supplies for a meeting's notes: participants, instructions, attached
 * files and, below them, the files shared by its project. The text fields edit drafts held in the
 * view, and the record is not touched here. Clicks are left in `requests` as a write, a path to
 * open, a file to remove or a wish to attach files, and the caller has to act on them after
 * drawing. Both lists of files are asked for again on each call, so this code keeps no copy that
 * could go stale.
 */
#include "ui/meetings/context_tab.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "meeting/meeting.hpp"
#include "project/project.hpp"
#include "ui/widgets/shared.hpp"
#include "util/text.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;
namespace fs = std::filesystem;

namespace {

// For display only: the conversion is lossy, so different names can come out alike. The widget ids
// below therefore use the unconverted name.
std::string shown_name(const fs::path& path) { return base::utf8_lossy(path.filename().string()); }

}  // namespace

// A comma is the only separator, so "Dana Weiss (client), Lee Park" gives two entries with the
// parenthesis kept, while "Weiss, Dana" also becomes two.
std::vector<std::string> split_participants(std::string_view draft) { return util::split_trimmed(draft, ","); }

std::string_view file_kind_icon(context::ContextFileKind kind) {
    using K = context::ContextFileKind;
    // There is no default label, so a compiler can point out a newly added kind that has no icon
    // yet. Other leaves the switch and takes the general icon below.
    switch (kind) {
        case K::Text:
        case K::Markdown: return "\uE23A";
        case K::Pdf: return "\uE702";
        case K::Word: return "\uEB1E";
        case K::Slides: return "\uE656";
        case K::Spreadsheet: return "\uEB22";
        case K::Image: return "\uE2CA";
        case K::Video: return "\uEA22";
        case K::Audio: return "\uEA20";
        case K::Other: break;
    }
    return "\uE230";
}

void context_tab(w::Gui& g, MeetingView& view, const std::vector<model::Project>& projects,
                 const theme::Palette& colours, PageRequests& requests) {
    w::section_heading(g, "\uE4D6", i18n::tr("Participants"));
    w::text_field(g, "context-participants", view.participants_draft,
                  {.hint = std::string(i18n::tr("Comma-separated names, e.g. Dana Weiss (client), Lee Park"))});
    w::section_heading(g, "\uE34C", i18n::tr("Agenda, notes or instructions for the AI"));
    w::text_field(g, "context-notes", view.notes_draft,
                  {.hint = std::string(i18n::tr("e.g. Weekly sync with the client about the Q3 product launch. Focus "
                                                "on budget decisions.")),
                   .rows = 4});
    // The comparison comes first because && then skips the button call: with nothing to save, no
    // button is drawn.
    if (context_edits_changed(view) && w::primary_button(g, "\uE182", i18n::tr("Save"), "context-save").clicked) {
        // Only the fields the user changed go to the record, each onto the record as stored. The
        // drafts stay, and so does the button, until the record holds them.
        requests.writes.push_back(
            {view.folder(), changed_details(view), std::string(i18n::tr("Saved. Rewrite the notes to use it."))});
    }

    w::section_heading(g, "\uE39A", i18n::tr("Files"));
    w::label(g,
             i18n::tr("Slides, documents, spreadsheets, PDFs, images or videos discussed in the meeting. They help the "
                      "AI spell names and terms correctly and understand references like \"slide 4\"."),
             {.color = colours.weak_text, .wrap = true});
    w::space(g, 4);
    for (const fs::path& file : meeting::context_files(view.entry)) {
        const std::string name = shown_name(file);
        // Ids built from the file name instead of the row number stay with their file when another
        // one is added or removed above it.
        const std::string key = file.filename().string();
        w::horizontal(g, [&] {
            w::label(g, file_kind_icon(context::extract::file_kind(file)), {.color = colours.primary, .size = 16});
            if (w::button(g, name, {.id = "file-open-" + key, .frameless = true, .text_color = colours.primary,
                                    .family = w::script_family(name)})
                    .clicked)
                requests.open_file = file;
            w::context_menu(g, "file-menu-" + key, [&] {
                if (w::menu_button(g, fmt::format("\uE5DE  {}", i18n::tr("Open")), {.id = "file-menu-open-" + key}).clicked)
                    requests.open_file = file;
                // Shares the open_file slot with "Open" but passes the directory: for
                // "a/b/plan.pdf" that is "a/b". A bare name has no parent, and an empty path would
                // be useless to open, so the file itself is passed.
                if (w::menu_button(g, fmt::format("\uE256  {}", i18n::tr("Show in folder")),
                                   {.id = "file-menu-folder-" + key})
                        .clicked)
                    requests.open_file = file.has_parent_path() ? file.parent_path() : file;
                // Fills the same slot as the row's own remove button. Nothing is deleted while the
                // list is being walked.
                if (w::menu_button(g, fmt::format("\uE4F6  {}", i18n::tr("Remove")),
                                   {.id = "file-menu-remove-" + key, .text_color = colours.danger})
                        .clicked)
                    requests.remove_file_request = file;
            });
            // The button shows only an icon, so the hint supplies its meaning.
            if (w::button(g, "\uE4F6", {.id = "file-remove-" + key, .frameless = true, .min_size = {28, 28},
                                        .text_size = 16, .hint = std::string(i18n::tr("Remove"))})
                    .clicked)
                requests.remove_file_request = file;
        });
    }
    if (w::icon_button(g, "\uE3D4", i18n::tr("Add files…"), {.id = "context-add-files"}).clicked)
        requests.attach_files_request = true;

    if (view.entry.meta.project) {
        // The record holds just an id, which may match none of the projects passed in. The section
        // is then left out, as it is for a project without shared files.
        const auto project = std::find_if(projects.begin(), projects.end(),
                                          [&](const model::Project& p) { return p.id == *view.entry.meta.project; });
        if (project != projects.end()) {
            const std::vector<fs::path> shared = project::context_files(project->id);
            if (!shared.empty()) {
                w::space(g, 8);
                // The font family is chosen from the finished sentence, because the project's name
                // may be in another script than the translation around it.
                const std::string title = i18n::tr_args("Shared files from project “{name}”", {{"name", project->name}});
                w::label(g, title, {.color = colours.weak_text, .family = w::script_family(title)});
                for (const fs::path& file : shared)
                    w::horizontal(g, [&] {
                        w::label(g, file_kind_icon(context::extract::file_kind(file)), {.color = colours.faint_text});
                        const std::string name = shown_name(file);
                        w::label(g, name, {.color = colours.weak_text, .family = w::script_family(name)});
                    });
            }
        }
    }
}

}  // namespace sorvik::ui::meetings
