/*
 * Draws the format and export menu entries and turns a click into a request left in the caller's
 * slot. Both format menus get the clicked format from format_entries and hand it to
 * write_up_request, which builds the run. The page's menu stores that run whole, while the list's
 * menu moves its label and options into a Process action for one folder. In a frame without a
 * click the slots keep what they held.
 */
#include "ui/meetings/write_up_menus.hpp"

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/meetings/menus.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

// The format entries both write-up menus share; the clicked format, or none.
const config::NoteTemplate* format_entries(w::Gui& g, std::span<const config::NoteTemplate> formats,
                                           std::string_view id_prefix) {
    // Points into the caller's span, so it is valid only as long as the formats are. The loop goes
    // on after a click so that the remaining entries are still drawn.
    const config::NoteTemplate* chosen = nullptr;
    for (const config::NoteTemplate& format : formats)
        if (w::menu_button(g, format.name,
                           {.id = fmt::format("{}{}", id_prefix, format.id), .family = w::script_family(format.name)})
                .clicked)
            chosen = &format;
    return chosen;
}

}  // namespace

RunRequest write_up_request(const config::NoteTemplate& format, const std::optional<std::string>& provider) {
    RunRequest request{i18n::tr_args("Writing “{name}”", {{"name", format.name}}), document_run_options(format.id)};
    // Set after the options are built, so it replaces whatever document_run_options put there,
    // even when it is nullopt.
    request.options.provider = provider;
    return request;
}

void write_up_as_menu(w::Gui& g, w::Color heading, std::span<const config::NoteTemplate> formats,
                      const std::optional<std::string>& provider, const WriteUpSlots& slots) {
    w::label(g, i18n::tr("Write this meeting up as…"), {.color = heading});
    if (const config::NoteTemplate* chosen = format_entries(g, formats, "write-up-"))
        slots.request = write_up_request(*chosen, provider);
    w::separator(g);
    if (w::menu_button(g, fmt::format("\uE61E  {}", i18n::tr("In the format of a document you sent before…")),
                       {.id = "write-up-from-example",
                        .hint = std::string(i18n::tr("Pick minutes, a report or an email you wrote earlier (Word, PDF, "
                                                     "text). The AI copies its structure, headings and tone."))})
            .clicked)
        slots.format_from_example = true;
    // The two flags are only raised here, never lowered; that is left to their owner.
    if (w::menu_button(g, fmt::format("\uE270  {}", i18n::tr("Manage formats…")), {.id = "write-up-manage"}).clicked)
        slots.manage_formats = true;
}

void document_choice_menu(w::Gui& g, std::span<const config::NoteTemplate> formats,
                          std::optional<MeetingListAction>& action, const std::filesystem::path& folder) {
    // The prefix keeps widget ids apart: a format with id x is new-document-x here and write-up-x
    // in the page's menu.
    if (const config::NoteTemplate* chosen = format_entries(g, formats, "new-document-")) {
        RunRequest request = write_up_request(*chosen, std::nullopt);
        action = list_action::Process{folder, std::move(request.label), std::move(request.options)};
    }
}

void export_menu_entry(w::Gui& g, std::optional<MeetingListAction>& action, const std::filesystem::path& folder,
                       std::string_view label, const export_::ExportTarget& target, export_::ExportFormat format) {
    if (w::menu_button(g, label).clicked) action = list_action::Export{folder, target, format};
}

}  // namespace sorvik::ui::meetings
