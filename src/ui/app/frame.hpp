// The main window frame: one frame of the window, drawn anew from App. In this order: the UI
// language, the lists (every 3 s), the folder sizes (every 30 s, on a job), finished meeting and
// message jobs as toasts, then the layout — the left panel and the central page, or the
// onboarding alone — the dialogs, the toasts, the keyboard shortcuts and playback.
//
// Thread-safety: the window thread.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "ui/app/app.hpp"

namespace sorvik::ui::app {

inline constexpr std::chrono::seconds kListReloadInterval{3};
inline constexpr std::chrono::seconds kSizeJobInterval{30};
// Below this width the left panel is drawn compact.
inline constexpr float kNarrowWidth = 900;
inline constexpr float kSidebarWidth = 236;
inline constexpr float kNarrowSidebarWidth = 64;

// The toast a finished meeting job leaves: "{job} finished." for a success, "{job} stopped." for
// a cancelled job, else an error toast with the label and the error.
struct JobToast {
    std::string text;
    bool error = false;
    friend bool operator==(const JobToast&, const JobToast&) = default;
};
JobToast meeting_job_toast(const std::string& label, const Result<std::string>& result);

// Names of the frame's steps as they ran, for tests of the order: "language", "reload",
// "sizes", "checks", "fonts", "meeting-jobs", "message-jobs", "left-panel", "central",
// "onboarding", "dialogs", "toasts", "shortcuts", "playback".
using FrameTrace = std::vector<std::string>;

void update_main_window(App& app, widgets::Gui& gui, FrameTrace* trace = nullptr);

}  // namespace sorvik::ui::app
