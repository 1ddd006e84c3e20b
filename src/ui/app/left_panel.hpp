// The left panel: the product mark, the recorder block (a compact record/stop button, or the
// recorder panel in its frame), the update banner, the navigation, the projects and, at the
// bottom, "Settings" and "Send feedback". app::main_left_panel (pages.hpp) draws it every frame
// inside the frame's side panel and applies what the user asked for.
//
// The one file it reads per frame is the recorder's small control file (the paused flag); its
// writes of commands and of that flag drop their errors, since the recorder's next published
// state shows the outcome.
//
// Thread-safety: the window thread.
#pragma once

#include <chrono>
#include <string_view>

#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// The maker's credit under the product name and where it leads.
inline constexpr std::string_view kMakerWebsite = "https://sorvik.invalid/";
// The program's own page on it, where it can be downloaded.
inline constexpr std::string_view kProgramPage = "https://sorvik.invalid/sorvik/";

// The logo and, unless compact, the product name with its version and the maker's credit.
void product_mark_row(App& app, widgets::Gui& g, bool compact);

// The recorder block's frame colours: the card with its border, or while live the danger tint
// at 60 % with the danger colour at 45 %.
struct RecorderFrameColors {
    widgets::Color fill;
    widgets::Color border;
    friend bool operator==(const RecorderFrameColors&, const RecorderFrameColors&) = default;
};
RecorderFrameColors recorder_frame_colors(bool live, const theme::Palette& colours);

// The raw peaks the meters show while live: the in-process recorder's meters when it records,
// else the published state's peaks (0 without a state); a missing computer-audio meter is 0.
std::pair<float, float> live_peaks(const std::optional<daemon_files::DaemonState>& state);

// The number of meetings being processed: the larger of the activity registry's running entries
// and the published state's processing list.
std::size_t processing_count(const std::optional<daemon_files::DaemonState>& state, std::size_t activities);

}  // namespace sorvik::ui::app
