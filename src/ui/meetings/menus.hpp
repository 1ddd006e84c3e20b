// The meeting menus: the meeting list's context menu, the header's More menu, the Export menu
// and the notes-writer chooser. Each is a plain model first (the entries with their labels,
// shortcuts, hover texts and enabled flags for the meeting's state; an entry not shown is not in
// the list) and a thin draw function that stores what a click asks for in its container's slot.
// Nothing changes data while a menu is drawn.
//
// Entries that start processing are dimmed while the meeting records or is being processed, as
// the header's notes button is.
//
// Thread-safety: the window thread, inside a frame (the models: any thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "export/export.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "ui/meetings/list.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

struct MenuEntry {
    std::string id;        // stable across languages
    std::string label;     // the icon, two blanks and the translated text
    std::string shortcut;  // drawn at the right, as written
    std::string hover;
    bool enabled = true;
    bool danger = false;
    bool separator_before = false;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// ---- The meeting list's context menu ------------------------------------------------------------

struct ContextFacts {
    std::size_t tracks = 0;
    std::uint64_t audio_bytes = 0;  // the tracks' sizes added
    bool has_raw_transcript = false;
    bool has_notes = false;
    bool busy = false;       // being processed
    bool recording = false;  // status "recording"
};
// Read from the meeting folder (an unreadable one: no tracks, no files).
ContextFacts context_facts(const meeting::MeetingEntry& m, bool busy);

std::vector<MenuEntry> context_menu_entries(const ContextFacts& facts);

// The entries of the Export submenu of the list (the notes in Word, PDF when a browser is there,
// Markdown; the transcript in Word, text, SRT) with the request each stores.
struct QuickExport {
    std::string label;
    ExportRequest request;
    friend bool operator==(const QuickExport&, const QuickExport&) = default;
};
std::vector<QuickExport> quick_export_entries(bool has_notes, bool has_raw_transcript, bool browser_found);

// The options of the menus' runs.
pipeline::ProcessOptions notes_run_options();
pipeline::ProcessOptions document_run_options(const std::string& format_id);
pipeline::ProcessOptions transcribe_run_options();

// What the context menu draws from.
struct ContextMenuInput {
    const meeting::MeetingEntry& meeting;
    bool busy = false;
    std::span<const model::Project> projects;
    std::span<const config::NoteTemplate> formats;
    bool browser_found = false;  // looked up once by the window, not per frame
};
void meeting_context_menu(widgets::Gui& g, const ContextMenuInput& input, std::optional<MeetingListAction>& action);

// ---- The header's More menu ----------------------------------------------------------------------

struct MoreFacts {
    bool actions_enabled = true;  // neither processed nor recorded
    bool has_audio = false;
    bool has_raw_transcript = false;
};
std::vector<MenuEntry> more_menu_entries(const MoreFacts& facts);

struct MoreOutput {
    bool rename_title = false;
    bool confirm_transcribe_again = false;
    bool confirm_delete = false;
    bool show_in_folder = false;
    std::optional<RunRequest> run_request;
};
void more_menu(widgets::Gui& g, const MoreFacts& facts, const meeting::MeetingEntry& meeting,
               const theme::Palette& colours, MoreOutput& output);

// ---- The Export menu -------------------------------------------------------------------------------

struct ExportFormatEntry {
    export_::ExportFormat format;
    std::string label;  // not translated
    bool enabled = true;
    std::string hover;
    friend bool operator==(const ExportFormatEntry&, const ExportFormatEntry&) = default;
};
// The formats offered for a target, in menu order; PDF is dimmed without a browser.
std::vector<ExportFormatEntry> export_formats(export_::ExportTarget::Kind kind, bool browser_found);

// The first level: what can be exported.
struct ExportWhat {
    std::string id;  // "notes", "doc-<format id>", "transcript", "audio": its entries are "export-<id>-<ext>"
    std::string label;
    std::optional<export_::ExportTarget> target;  // none: the audio
    friend bool operator==(const ExportWhat&, const ExportWhat&) = default;
};
struct ExportFacts {
    bool has_analysis = false;
    std::vector<std::string> documents;  // the written documents' format ids, in the view's order
    bool has_transcript = false;
    std::size_t audio_tracks = 0;
};
std::vector<ExportWhat> export_what_entries(const ExportFacts& facts, std::span<const config::NoteTemplate> formats);

void export_what_menu(widgets::Gui& g, const ExportFacts& facts, std::span<const config::NoteTemplate> formats,
                      bool browser_found, const theme::Palette& colours, std::optional<ExportRequest>& request,
                      std::optional<AudioExportRequest>& audio);

// ---- The notes-writer chooser -----------------------------------------------------------------------

struct BackendEntry {
    std::string id;     // empty: the configured provider
    std::string label;
    bool selected = false;
    friend bool operator==(const BackendEntry&, const BackendEntry&) = default;
};
std::vector<BackendEntry> backend_entries(std::string_view configured, std::string_view choice);

// The caption and the entries; a click sets `choice` and closes the menu. True when an entry was
// chosen.
bool choose_backend_menu(widgets::Gui& g, widgets::Color caption, std::string_view configured, std::string& choice);

// The "New document" button of the header's action row: it opens a menu under it whose body is
// `write_up_menu` (the write-up menu); dimmed, and its menu cannot be opened, while `enabled` is
// off (recording, processing, nothing to write from). `icon_only`: the button shows its icon
// alone and names itself in its hover text (a narrow header).
void new_document_entry(widgets::Gui& g, bool enabled, const widgets::Body& write_up_menu, bool icon_only = false);

}  // namespace sorvik::ui::meetings
