// The export format menus of the notes toolbar and the header: one for a written document (five
// formats) and one for the transcript (eight). A pick only records the target and the format in
// the page's export request; the page asks for the file and runs the export after drawing.
// PDF is offered only while a browser that can print it is installed (the window looks that up
// once, not on every frame a menu is open).
//
// Thread-safety: the window thread, inside a frame (the pure functions: any thread).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "export/export.hpp"
#include "ui/meetings/menus.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The entries of a format menu in their order, PDF left out without a browser: for a document
// Word, PDF, Markdown, Text, HTML; for the transcript Word, PDF, Text, Markdown, SRT, WebVTT,
// HTML, JSON. The labels are shown untranslated.
std::vector<ExportFormatEntry> export_menu_formats(export_::ExportTarget::Kind kind, bool browser_found);

// The body of a written document's export menu (`format_id`: the document's format id).
void export_notes_format_menu(widgets::Gui& g, std::optional<ExportRequest>& request, std::string_view format_id,
                              bool browser_found);
// The body of the transcript's export menu.
void export_transcript_format_menu(widgets::Gui& g, std::optional<ExportRequest>& request, bool browser_found);

}  // namespace sorvik::ui::meetings
