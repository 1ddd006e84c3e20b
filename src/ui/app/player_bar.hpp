// The player bar at the foot of the meeting page: back and forward 10 s, play or pause, the time
// read-out, the seek bar, the speed and the switch that makes the transcript follow playback. It
// acts at once on the window's one player; when the player holds another meeting (or nothing) a
// play or a seek loads this meeting's audio first.
//
// Thread-safety: the window thread, inside a frame (the plain functions: any thread).
#pragma once

#include <string>

#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// "01:15 / 45:10": each time on its own, with hours only from 3600 s on.
std::string player_readout(double position, double duration);
// The shortest decimal form followed by "×": 1×, 1.25×, 0.75×.
std::string speed_text(float speed);
inline constexpr float kSpeedChoices[] = {0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f};
// The seek target for a pointer at `x` over a track from `left`, `width` wide.
double seek_target(double duration, float x, float left, float width);

// Draws the strip with the bar while the open meeting has an audio track file.
void player_bar(App& app, widgets::Gui& g);

}  // namespace sorvik::ui::app
