// The Transcript tab's editing pieces: the passage header (time stamp and the speaker chip with
// its "Who said this?" menu), the correction box that replaces a passage's text while it is
// corrected, a line's right-click menu, and the naming dialog for a speaker not yet in the
// meeting. They change nothing while drawing: each queues a TranscriptEdit into the page's
// requests (applied after the frame), sets the play request or puts text on the clipboard.
//
// Thread-safety: the window thread, inside a frame (the plain functions: any thread).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model.hpp"
#include "render/render.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

using SpeakerList = std::vector<std::pair<std::string, std::string>>;  // label, display name

// "00:05:07": always with hours (three digits from 100 h on); negative as 0, fraction dropped.
std::string passage_time(double seconds);
// "[05:07] Name: text" (hours only from 3600 s on); the text as stored.
std::string copy_line_text(const model::Segment& line, std::string_view name);
// The passage's lines trimmed, empty ones skipped, one per line.
std::string passage_text(const model::Transcript& transcript, const render::TranscriptParagraph& passage);
LineIds passage_ids(const model::Transcript& transcript, const render::TranscriptParagraph& passage);

// What the correction box sees of the keys this frame.
struct EditorKeys {
    bool save = false;    // Enter without Shift while the box had the focus, no composition
    bool cancel = false;  // Escape while the box had the focus, no composition
};
// The queued edits of the controls under the box: Save (clicked or the save key) first, then
// Cancel (clicked or the cancel key).
void editor_edits(const LineEditState& edit, const std::string& typed, bool save_clicked, bool cancel_clicked,
                  const EditorKeys& keys, std::vector<TranscriptEdit>& edits);

// The speakers, the current one marked, then "Someone else…": another speaker queues SetSpeaker,
// the current one nothing, "Someone else…" AskNewSpeaker; a choice closes the menu.
void who_said_this_menu(widgets::Gui& g, const SpeakerList& speakers, const LineIds& ids, std::string_view current,
                        int track, PageRequests& requests);

struct PassageContext {
    const model::Transcript& transcript;
    const render::TranscriptParagraph& passage;
    std::size_t index = 0;  // the passage's place, for the ids
    const SpeakerList& speakers;
    bool editable = false;
};

void passage_header(widgets::Gui& g, const PassageContext& p, const theme::Palette& colours, PageRequests& requests);
// The box with the passage's text being corrected and its controls.
void line_editor(widgets::Gui& g, MeetingView& view, const PassageContext& p, const theme::Palette& colours,
                 PageRequests& requests);
// The menu of one line (a position in the transcript) of the passage.
void passage_menu(widgets::Gui& g, const PassageContext& p, std::size_t line, const theme::Palette& colours,
                  PageRequests& requests);
// The names the naming dialog offers: the speakers' names other than their generic ones, the
// meeting's participants, its project's participants and the known voices, each cut before "("
// or "（" and trimmed, blanks left out, each once (ASCII letters compared without case).
std::vector<std::string> naming_suggestions(const SpeakerList& speakers, const std::vector<std::string>& participants,
                                            const std::vector<std::string>& project_participants,
                                            const std::vector<std::string>& known_voices);
// The first 12 suggestions that contain the typed name (trimmed, lower-cased); all when it is blank.
std::vector<std::string> matching_suggestions(const std::vector<std::string>& names, std::string_view typed);
// "1 line" or "{n} lines".
std::string line_count_text(std::size_t lines);

// The naming dialog, a modal window while the view has one open: the title, the count of lines,
// the name field, the matching suggestions (a click takes one), Save (queues NameNewSpeaker) and
// Cancel; Cancel or Escape closes it.
void naming_dialog(widgets::Gui& g, MeetingView& view, const std::vector<std::string>& suggestions,
                   const theme::Palette& colours, PageRequests& requests);

}  // namespace sorvik::ui::meetings
