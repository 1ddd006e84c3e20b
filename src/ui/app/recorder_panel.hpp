// The recorder panel of the left panel: its header row (status line, quick controls, the
// automatic-recording switch and the details toggle) and, with the details shown, the live
// recording (applications, level history, device rows, "Stop and write notes") or "Record now",
// the recorder's last error, the processing row and the link to the first-run setup. Also the
// level meters and the capture-device rows it draws.
//
// The panel draws from its inputs and returns what the user asked for; the left panel carries it
// out after drawing (commands to the recorder's control file, the settings, the details flag).
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/recorder_view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::app {

struct RecorderPanelInputs {
    float width = 0;            // the panel's content width
    bool details_shown = true;
    bool onboarded = false;
    bool auto_record = false;   // the recording section's `enabled` setting
    bool paused = false;        // the control file's flag, read this frame
    std::string_view state;     // the published state's name; empty without one
    const std::vector<std::string>* apps = nullptr;
    const std::optional<std::string>* mic = nullptr;     // the streams' descriptions
    const std::optional<std::string>* system = nullptr;
    const std::optional<std::string>* last_error = nullptr;
    RecorderStateView state_view;
    double elapsed_secs = 0;
    std::size_t processing = 0;
    float mic_peak = 0;         // raw peaks, 0 when not live
    float system_peak = 0;
    const std::deque<LevelPair>* history = nullptr;
};

// What the user asked for in this frame.
struct RecorderPanelRequests {
    std::optional<std::string> command;  // "start" or "stop"
    std::optional<bool> paused;          // the control file's paused flag to write
    bool enable_auto_record = false;     // turn the setting on (and save) before unpausing
    bool toggle_details = false;
    bool start_onboarding = false;       // the first-run setup from its beginning
    friend bool operator==(const RecorderPanelRequests&, const RecorderPanelRequests&) = default;
};

RecorderPanelRequests recorder_panel(widgets::Gui& g, const RecorderPanelInputs& in);

// The status line at the start of the header row, `width` points wide.
void recorder_status_widget(widgets::Gui& g, const RecorderPanelInputs& in, float width);

// The level history strip across `width` × 34 points, and the 30 × 16 small meter.
void level_history_strip(widgets::Gui& g, const std::deque<LevelPair>& history, float width);
void small_level_meter(widgets::Gui& g, const std::deque<LevelPair>& history);

// One capture stream's row: glyph, "You" or "Others" with the device's short name, the role
// and description as hover text, and the level bar of `peak` at the right end.
// `width` points wide.
void capture_device_row(widgets::Gui& g, std::string_view glyph, const std::optional<std::string>& description,
                        std::string_view label, std::string_view role, float peak, widgets::Color color, float width);

// The level bar's filled width for a raw peak: level × 34 points.
float level_bar_fill(float peak);

}  // namespace sorvik::ui::app
