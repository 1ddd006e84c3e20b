// The small toolbar at the right end of the meeting tabs' row. On the Transcript tab: chapters,
// export, copy, find and replace, undo and find. On the Notes tab: copy and the language of the
// notes while the notes are shown; delete, write again, edit, export and copy while a written
// document is shown; save and cancel while it is being edited. What starts work (an export, a
// run, a translation, an undo, a chapter jump, a message) goes into the page's requests; only
// the document selection and its editor, the find bar's flags and the chapters toggle change at
// once (and a saved document is written on the click).
//
// Thread-safety: the window thread, inside a frame (toolbar_controls: any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

enum class ToolbarControl : std::uint8_t {
    // Transcript tab
    ChaptersToggle, ChaptersMenu, ExportTranscript, CopyTranscript, FindReplace, Undo, Find,
    // Notes tab, the notes shown
    CopyNotes, Language,
    // Notes tab, a document shown
    DeleteDocument, WriteAgain, EditDocument, ExportDocument, CopyDocument,
    // Notes tab, a document edited
    SaveDocument, CancelEdit,
};

struct ToolbarEntry {
    ToolbarControl control = ToolbarControl::Find;
    std::string label;  // a glyph, or a glyph, two spaces and a text
    std::string hint;
    bool enabled = true;
    bool selected = false;  // the chapters toggle while the list is shown
    friend bool operator==(const ToolbarEntry&, const ToolbarEntry&) = default;
};

struct ToolbarFacts {
    std::uint8_t tab = 0;
    bool has_analysis = false;
    std::size_t chapters = 0;
    bool has_transcript = false;
    std::size_t lines = 0;
    std::optional<std::string> undo_label;  // the most recent undo entry's
    bool wide = false;
    bool show_chapters = false;
    std::size_t documents = 0;
    // The selected document's format id; whether it is being edited and is a configured format.
    std::optional<std::string> selected;
    bool editing = false;
    bool configured_format = false;
    bool busy = false;
    std::string language_label;  // the language button's, made by language_button_label
};

// The controls in drawing order, the first one the rightmost.
std::vector<ToolbarEntry> toolbar_controls(const ToolbarFacts& facts);

// The language button's text: the shown language's own name, or "Original ({language})".
std::string language_button_label(std::string_view shown, std::string_view written);

struct ToolbarInput {
    std::uint8_t tab = 0;
    MeetingView& view;
    const config::NotesConfig& notes;
    bool& show_chapters;
    bool wide = false;
    std::optional<std::size_t> current_chapter;
    bool busy = false;
    bool browser_found = false;
};
// Draws the toolbar at the right end of the row it is called in, after `used` points of it.
void notes_view_body(widgets::Gui& g, ToolbarInput& input, float used, PageRequests& requests);

}  // namespace sorvik::ui::meetings
