// The meeting page's player pieces: the play request pages set while drawing, the player strip
// at the bottom of the page that hosts the player bar, and the small time stamp button beside
// notes items and chapters. Playing itself (loading the meeting's audio into the window's one
// player first) is the window's: ui::play_from.
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "meeting/meeting.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// A one-frame request to play the shown meeting from `start` (seconds), up to `end` when given.
struct PlayRequest {
    double start = 0;
    std::optional<double> end;
    friend bool operator==(const PlayRequest&, const PlayRequest&) = default;
};

// What the strip shows of the window's player for the shown meeting.
struct PlayerStripView {
    bool held = false;    // the player holds this meeting's audio
    double position = 0;  // seconds; 0 when not held
    double duration = 0;  // seconds: the player's buffer when held, else the meeting's stored length
};

// Whether the page has a player strip: the meeting has an audio track file on disk.
bool has_player_strip(const meeting::MeetingEntry& entry);

// The strip: a frame (1-point border, card fill, radius 12, margins 12 × 8) around one row that
// `bar` draws (the player bar of the notes views) with the view.
void player_strip(widgets::Gui& g, const PlayerStripView& view,
                  const std::function<void(const PlayerStripView&)>& bar);

// The play icon, a blank and the time (mm:ss, hh:mm:ss from one hour on) in the accent colour, as
// a small frameless button with the hover text "Play from here". Nothing is drawn for no time.
// Clicked: where to start playing, one second early and not below 0.
std::optional<double> timestamp_button(widgets::Gui& g, std::optional<double> seconds, std::string_view id = {});

}  // namespace sorvik::ui::meetings
