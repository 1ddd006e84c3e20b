// The Transcript tab: the meeting's transcript as passages (runs of one speaker's lines), each a
// rounded box with its time and speaker over the lines drawn as one flowing text in which every
// line is a piece of its own, and the chapter headings above the passage each chapter opens in.
// It follows playback (the passage being heard is tinted, the line being heard highlighted and
// kept in view) and plays from a line or a heading on a click. Nothing is changed while drawing:
// a click only sets the page's play request.
//
// Thread-safety: the window thread, inside a frame (the plain functions: any thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.hpp"
#include "render/render.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// One line of a passage as drawn: the segment's position and its trimmed text with the blank
// before it (none for the first piece, and none between two CJK characters).
struct LinePiece {
    std::size_t segment = 0;
    std::string text;
    friend bool operator==(const LinePiece&, const LinePiece&) = default;
};
std::vector<LinePiece> passage_pieces(const model::Transcript& transcript, const render::TranscriptParagraph& passage);

// A line is heard from its start for at least half a second; a passage until half a second
// after its end. A position below 0 (nothing of this meeting is loaded) is never inside.
bool line_playing(const model::Segment& line, double position);
bool passage_playing(const render::TranscriptParagraph& passage, double position);

// The hover text of a line (translated; empty: none).
std::string_view line_hover(const model::Segment& line, bool editable);

// What the tab draws from besides the view.
struct TranscriptInput {
    double position = -1;  // the player's position in this meeting's audio; -1: not this meeting
    bool playing = false;
    bool follow = true;    // "Follow playback in the transcript"
};

void transcript_tab(widgets::Gui& g, MeetingView& view, const TranscriptInput& input, const theme::Palette& colours,
                    PageRequests& requests);

// A chapter heading: the play button with the chapter's start, and its title and summary. Its
// rectangle.
widgets::Rect chapter_heading(widgets::Gui& g, const model::Chapter& chapter, std::size_t index, const theme::Palette& colours,
                     PageRequests& requests);

}  // namespace sorvik::ui::meetings
