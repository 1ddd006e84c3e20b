/*
 * Fills the two export menus, one for a written document and one for the transcript. Both pass
 * their target and a name for the widget ids to one shared function, which draws a button for each
 * format of the target's kind and stores a pick in the caller's request.
 */
#include "ui/meetings/export_menus.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace sorvik::ui::meetings {

namespace w = widgets;
using export_::ExportFormat;
using export_::ExportTarget;

namespace {

void format_menu(w::Gui& g, std::optional<ExportRequest>& request, const ExportTarget& target, std::string_view id,
                 bool browser_found) {
    // The id joins the menu's name and the format's extension, so the same format in both menus
    // belongs to two widgets. Without a click an earlier request stays as it is.
    for (const ExportFormatEntry& f : export_menu_formats(target.kind, browser_found))
        if (w::menu_button(g, f.label, {.id = fmt::format("export-format/{}/{}", id, export_::extension(f.format))})
                .clicked)
            request = ExportRequest{target, f.format};
}

}  // namespace

std::vector<ExportFormatEntry> export_menu_formats(ExportTarget::Kind kind, bool browser_found) {
    // The header's menu lists the same formats; there PDF is dimmed with a note, here it goes.
    std::vector<ExportFormatEntry> entries = export_formats(kind, true);
    // The list was asked for with PDF available, so it comes as an ordinary entry and is taken out
    // whole here.
    if (!browser_found)
        std::erase_if(entries, [](const ExportFormatEntry& e) { return e.format == ExportFormat::Pdf; });
    return entries;
}

void export_notes_format_menu(w::Gui& g, std::optional<ExportRequest>& request, std::string_view format_id,
                              bool browser_found) {
    format_menu(g, request, ExportTarget::document_with_id(std::string(format_id)), "document", browser_found);
}

void export_transcript_format_menu(w::Gui& g, std::optional<ExportRequest>& request, bool browser_found) {
    format_menu(g, request, ExportTarget::transcript(), "transcript", browser_found);
}

}  // namespace sorvik::ui::meetings
