// The strip of tabs above the notes while a meeting has written documents ("Notes" and one tab
// per document) and the document menu of a document tab: export in five formats, copy as text,
// edit before sending, write it again, delete. Selecting and editing act at once; exports, runs,
// copies and the deletion (which asks first: the document may hold the user's own edits) are
// left in the page's requests.
//
// Thread-safety: the window thread, inside a frame (the pure functions: any thread).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

struct DocumentTab {
    std::optional<std::size_t> document;  // none: the "Notes" tab
    std::string caption;
    bool selected = false;
    friend bool operator==(const DocumentTab&, const DocumentTab&) = default;
};
// "Notes" (only while the meeting has notes) and a tab per document, named by its format (its
// id when no configured format has it).
std::vector<DocumentTab> document_tabs(const MeetingView& view, std::span<const config::NoteTemplate> formats);

enum class DocumentAction : std::uint8_t { ExportWord, ExportPdf, ExportMarkdown, ExportText, ExportHtml, Copy, Edit, WriteAgain, Delete };
struct DocumentMenuEntry {
    DocumentAction action = DocumentAction::Copy;
    std::string label;
    bool enabled = true;
    bool separator_before = false;
    friend bool operator==(const DocumentMenuEntry&, const DocumentMenuEntry&) = default;
};
// The menu of the document `name`: PDF only with a browser to print it, "Write it again" only
// for a configured format and disabled while the meeting is busy.
std::vector<DocumentMenuEntry> document_menu_entries(std::string_view name, std::span<const config::NoteTemplate> formats,
                                                     bool busy, bool pdf_available);

// Carries out a chosen entry for the document at `index` of the view.
void document_action(DocumentAction action, MeetingView& view, std::size_t index,
                     std::span<const config::NoteTemplate> formats, PageRequests& requests);

// `browser_found`: whether a browser can print PDFs (looked up once by the window).
void document_strip(widgets::Gui& g, MeetingView& view, std::span<const config::NoteTemplate> formats, bool busy,
                    bool browser_found, PageRequests& requests);

}  // namespace sorvik::ui::meetings
