// The meeting page's state as the window holds it between frames: the open meeting's view, the
// tab on show, the request to open the title field, whether the transcript follows the player,
// whether the chapters panel stands beside the transcript, and the example document's dialog of
// the header's format menu.
//
// Thread-safety: the window thread; the dialog's job leaves its answer in its slot.
#pragma once

#include <cstdint>
#include <optional>

#include "base/error.hpp"
#include "config/config.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/meetings/view.hpp"

namespace sorvik::ui::meetings {

// The open meeting's tab, in the tab bar's order.
enum class MeetingTab : std::uint8_t { Notes = 0, Transcript = 1, Speakers = 2, ContextFiles = 3, Details = 4 };

struct MeetingPageScreen {
    std::optional<MeetingView> meeting;  // none: no meeting is open
    MeetingTab tab = MeetingTab::Notes;
    bool rename_requested = false;  // the title field opens when the page is next drawn
    bool follow_playback = true;    // "Follow playback in the transcript"
    bool show_chapters = true;      // the chapters panel beside the transcript (hidden from its header)
    // The example document's dialog and the format made from it (none: the dialog was cancelled).
    std::optional<jobs::JobSlot<Result<std::optional<config::NoteTemplate>>>> example_job;
};

}  // namespace sorvik::ui::meetings
