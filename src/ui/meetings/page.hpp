// The meeting page: the open meeting drawn one frame at a time into the area the central panel
// gives it. Two header rows, the error banner, the progress panel of a running job, the find
// frame, the tabs row, the chosen tab's body and the date editor. The page computes the facts
// the pieces share, hands them one PageRequests and gives the requests to the window at the
// frame's fixed points (PageStep), so no piece changes files or starts jobs while it is drawn;
// the few things that act at once (moving the meeting to a project, the date editor's save) are
// done here on the window thread.
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "activity/activity.hpp"
#include "config/config.hpp"
#include "model/model.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/transcript_tab.hpp"
#include "ui/meetings/view.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// What the page draws from besides its view; the window fills it every frame.
struct PageInput {
    MeetingView& view;
    std::uint8_t& tab;                           // the meeting tab (kept by the window)
    const std::vector<model::Project>& projects;
    std::optional<std::uint64_t> size;          // the meeting folder's bytes, when measured
    bool busy = false;                          // the window's busy rule for this meeting
    std::optional<activity::ActivitySnapshot> activity;  // the meeting's entry, taken once
    const config::NotesConfig* notes = nullptr;  // the notes settings; none: the defaults
    TranscriptInput playback;                    // the player's place in this meeting's audio
    // The header's menus: the configured AI provider, the document formats, and whether a
    // browser for PDF exports is installed (looked up once by the window).
    std::string configured_provider = "auto";
    std::span<const config::NoteTemplate> formats;
    bool browser_found = false;
    bool* start_renaming = nullptr;  // the window's flag that opens the title field
    bool* show_chapters = nullptr;   // the window's flag: the chapters panel beside the transcript
    // The player bar at the foot of the page (drawn by the window, which holds the player);
    // none: no bar.
    std::function<void()> player_bar;
};

// Carries out the requests of one step; false ends the frame there (the page was left or the
// meeting closed), dropping every request not yet applied.
using StepHandler = std::function<bool(PageStep, PageRequests&)>;

// The page's facts that do not need drawing: busy, recording, audio, raw transcript.
PageRequests page_facts(const MeetingView& view, bool busy, const std::optional<activity::ActivitySnapshot>& activity);

// Below this width the page is narrow: no chapters panel.
inline constexpr float kWidePage = 820;

void meeting_page(widgets::Gui& g, PageInput& input, const StepHandler& apply);

}  // namespace sorvik::ui::meetings
