// The Notes tab of the meeting page: a written document (read or in its editor) when one is
// selected, an empty state while the meeting has no notes, or the notes themselves: the
// stale-notes banner, the summary card, the collapsible sections in their fixed order and the
// line that says which AI wrote them. Drawn anew every frame from the page's view; what the user
// asks for goes into the page's requests (the done marks of action items are saved at once).
//
// Thread-safety: the window thread, inside a frame (the pure functions: any thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "model/model.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// ---- What the view shows -----------------------------------------------------------------------

enum class SectionKind : std::uint8_t {
    FollowUps, ActionItems, Decisions, Clarifications, KeyPoints, Extra, Risks, Speakers, Timeline, TranscriptIssues
};
struct NotesSection {
    SectionKind kind = SectionKind::KeyPoints;
    std::string key;     // the open state's key ("extra:" and the title for an extra section)
    std::string title;   // translated, or the extra section's own title
    char32_t icon = 0;
    std::size_t count = 0;
    bool open_by_default = true;
    std::size_t extra = 0;  // the extra section's index
    friend bool operator==(const NotesSection&, const NotesSection&) = default;
};
// The sections to draw, in their fixed order: those whose key is configured (exact match) and
// whose list is not empty, and every extra section with items. The action items' count is of
// the notes as written whose task is not among `done_items`; the follow-ups' of those neither
// "done" nor "dropped".
std::vector<NotesSection> notes_sections(const model::Analysis& shown, const model::Analysis& as_written,
                                         const std::vector<std::string>& done_items,
                                         const std::vector<std::string>& configured);

// The empty state of a meeting without notes; `button`: "Write notes" is offered.
struct EmptyNotes {
    std::string title;
    std::string text;
    bool button = false;
    friend bool operator==(const EmptyNotes&, const EmptyNotes&) = default;
};
EmptyNotes empty_notes(bool recording, bool has_transcript);
// The state of a meeting whose "analysis.json" is there but cannot be read: said to be damaged,
// with "Write notes" (the damaged file is kept aside before new notes replace it).
EmptyNotes damaged_notes();

// Whether the transcript was corrected after the notes were written.
bool notes_stale(const model::MeetingMeta& meta, const model::Analysis& analysis);

// The request of "Write notes" and "Rewrite notes".
RunRequest notes_request();

// "Written by {backend}": the provider's name, and its model when the stored text names one.
std::string notes_footer(std::string_view backend);

// ---- Drawing -----------------------------------------------------------------------------------

struct NotesInput {
    MeetingView& view;
    const config::NotesConfig& notes;
    bool has_transcript = false;  // a transcript file exists
    bool busy = false;            // the meeting is being processed
    bool browser_found = false;   // a browser can print PDFs (looked up once by the window)
};
void notes_view(widgets::Gui& g, NotesInput& input, PageRequests& requests);

}  // namespace sorvik::ui::meetings
