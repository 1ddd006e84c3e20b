// What the left panel's recorder block shows, as plain values: the recorder's state text and
// colour, whether a meeting is live, the status line's text, the elapsed time, the processing
// count's text, the 60 dB level scale and the level history's pace, the short device names of
// the capture streams, and where the level meters' bars and a dragged project's insertion line
// go. The drawing (recorder_panel.hpp, left_panel.hpp) draws exactly these.
//
// Thread-safety: pure functions; any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "daemon_files/files.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/geometry.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::app {

// One pair of microphone and computer-audio levels (0 to 1) of the recorder panel's history.
using LevelPair = std::pair<float, float>;

// ---- State ------------------------------------------------------------------------------------------

// "recording" and "cooldown": a meeting is being recorded (the grace time of a cool-down is part
// of it). Does not depend on the first-run setup.
bool recorder_live(std::string_view state);

// The state's text (translated) and colour for the compact button's hover text and the panel:
// "Auto-record is off" while the first-run setup is not finished, else by the state ("error",
// "paused", "arming", "cooldown", "disabled", "recording"; anything else, or no state, is
// "Listening for meetings").
struct RecorderStateView {
    std::string text;
    widgets::Color color;
    bool live = false;
    friend bool operator==(const RecorderStateView&, const RecorderStateView&) = default;
};
RecorderStateView recorder_state_view(const std::optional<daemon_files::DaemonState>& state, bool onboarded,
                                      const theme::Palette& colours);

// The status line's text: "Auto-record off" (details shown) or "Off" (hidden) before the first-run
// setup and for "disabled"; the elapsed time while recording; else a short word for the state.
std::string status_line_text(std::string_view state, bool onboarded, bool details_shown, double elapsed_secs);

// m:ss below an hour, h:mm:ss from one on; whole seconds, negative as 0.
std::string elapsed_text(double seconds);

// Seconds since the recording started: the larger of the published `elapsed_secs` and the time
// since `started_at` at `now` (to the millisecond); the published value alone without a start.
double recorder_elapsed_secs(const daemon_files::DaemonState& state, std::chrono::sys_time<std::chrono::nanoseconds> now);

// "Processing a meeting…" for one, "Processing {n} meetings…" for more.
std::string processing_text(std::size_t count);

// ---- Levels -----------------------------------------------------------------------------------------

// A raw peak (linear, 0 to 1) on the 60 dB scale: (20 · log10(max(p, 1e-6)) + 60) / 60, held
// between 0 and 1 (−60 dBFS and below empty, 0 dBFS full).
float level_of_peak(float peak);

inline constexpr std::size_t kLevelHistoryPairs = 90;
inline constexpr std::chrono::milliseconds kLevelSampleInterval{50};

// Appends the two peaks, mapped, when at least 50 ms passed since `sampled_at` (a sample time
// after `now` has not passed), keeps the newest 90 pairs and moves `sampled_at` to `now`. True
// when a pair was added.
bool sample_levels(std::deque<LevelPair>& history, widgets::Instant& sampled_at, widgets::Instant now, float mic_peak,
                   float system_peak);

// The recorder panel's state between frames: the level history while a meeting is live (emptied
// when it is not) and when it was last sampled.
struct RecorderPanelState {
    std::deque<LevelPair> level_history;  // at most 90
    widgets::Instant level_sampled_at;
};

// One vertical bar of a level meter: a segment from `from` to `to`, 2 points wide.
struct MeterBar {
    widgets::Vec2 from;
    widgets::Vec2 to;
    widgets::Color color;
    friend bool operator==(const MeterBar&, const MeterBar&) = default;
};

// The level history strip in `strip` (34 points high): the microphone above the centre line and
// the computer audio below, newest at the right edge, one position every 3 points, fading to
// 40 % towards the left; levels of 0.01 or less leave their half empty.
std::vector<MeterBar> history_strip_bars(const std::deque<LevelPair>& history, widgets::Rect strip, widgets::Color mic,
                                         widgets::Color system);
// The small meter in `box` (30 × 16 points): the newest ten pairs, each at least a 0.08 stub.
std::vector<MeterBar> small_meter_bars(const std::deque<LevelPair>& history, widgets::Rect box, widgets::Color mic,
                                       widgets::Color system);

// The short name of a capture device in a stream's description ("mic: Built-in Microphone @
// 48000 Hz x2" gives "Built-in Microphone"); nothing when the description names none.
std::optional<std::string> short_device_name(std::string_view description);

// ---- Dragging a project -----------------------------------------------------------------------

// Where a dragged row lands: before the first row whose vertical centre lies below the pointer,
// else after the last row; and the insertion line (6 points inside the rows' edges, 1 point above
// that row or below the last one). No line without rows.
struct DropTarget {
    std::size_t index = 0;
    std::optional<std::pair<widgets::Vec2, widgets::Vec2>> line;
    friend bool operator==(const DropTarget&, const DropTarget&) = default;
};
DropTarget drop_target(std::span<const widgets::Rect> rows, float pointer_y);

// The project order after moving row `from` to the insertion index `to` (0 to the number of rows,
// counted before the move): the rows' ids in their new order, then the archived projects' ids.
// Nothing when `from` is not a row.
std::optional<std::vector<std::string>> reordered_projects(std::span<const std::string> row_ids, std::size_t from,
                                                           std::size_t to, std::span<const std::string> archived_ids);

}  // namespace sorvik::ui::app
