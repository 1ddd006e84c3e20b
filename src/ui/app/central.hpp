// The central area: everything right of the left panel. It chooses what is shown from the page
// and the width there is: the meeting list beside the open meeting, or one column with the list
// or the meeting; the one Settings page (the setup and AI pages open it on their tab); the
// projects page. Then the meeting page's requests, carried out at the page's fixed points.
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <cstdint>
#include <filesystem>

#include "ui/meetings/requests.hpp"
#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// From this width on (points, the window minus the left panel) the list and the meeting stand
// side by side.
inline constexpr float kTwoColumnWidth = 980;
inline constexpr float kMeetingListWidth = 340;
// The user drags the list panel's edge within these.
inline constexpr float kMeetingListMinWidth = 270;
inline constexpr float kMeetingListMaxWidth = 480;

enum class CentralLayout : std::uint8_t {
    Settings,         // the Settings header and tabs over the chosen tab's body
    Projects,         // the projects page in a scroll area
    ListOnly,         // narrow, no meeting open: the list fills the area
    MeetingOnly,      // narrow, a meeting open: "Meetings" back button over the meeting page
    TwoColumns,       // wide: the list panel, then the meeting page or the empty state
};

struct CentralRoute {
    CentralLayout layout = CentralLayout::ListOnly;
    Page page = Page::Meetings;
    std::uint8_t settings_tab = 0;
    bool show_formats = false;  // the show-formats request after routing (taken when routed)
};

// The routing rule, applied every frame: pages 2–4 become Settings with the tab the requests
// and the page ask for (formats → Documents, then updates → About, then setup → Permissions,
// AI → AI & notes; the later rule wins).
CentralRoute central_route(Page page, float available_width, bool meeting_open, bool show_formats, bool show_updates,
                           std::uint8_t settings_tab);

// Draws the area right of the left panel (side panel of the list and central panel).
void central_area(App& app, widgets::Gui& gui);

// The open meeting's page with its requests carried out.
void meeting_page(App& app, widgets::Gui& gui);

// Carries out one step's requests of the meeting page; false when the frame must stop.
bool apply_page_step(App& app, meetings::PageStep step, meetings::PageRequests& requests);

// Starts the open meeting's translation of its notes into `language` on a job of its own, with
// a copy of the settings; the notes view collects it.
void start_translation(App& app, const std::string& language);

// Asks for the export's file in the save dialog (on a job's thread: it waits for the user) and
// writes the export there; the result ("Saved {file}" or the failure) comes back as a toast.
void export_with_dialog(App& app, const meeting::MeetingEntry& meeting, const export_::ExportTarget& target,
                        export_::ExportFormat format);
// The save dialog's request of an export: the suggested name and the format's one filter.
platform::SaveFileRequest export_dialog_request(const meeting::MeetingEntry& meeting,
                                                const export_::ExportTarget& target, export_::ExportFormat format,
                                                const config::NotesConfig& notes);
// The filter of an export format as the save dialog shows it (names shown as written).
platform::FileFilter export_filter(export_::ExportFormat format);

// The open-file dialog that asks for an example document, and the document format made from
// the chosen file, appended to the settings (saved) and written for the open meeting.
platform::OpenFileRequest example_document_request();
void pick_example_document(App& app);
// Once per frame: the example's answer (a new format, a cancelled dialog or a failure).
void take_example_document(App& app);

}  // namespace sorvik::ui::app
