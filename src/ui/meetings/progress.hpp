// The progress panel of a job that runs on the open meeting: one summary line (the running step,
// the job's state, the job controls), a thin bar, and on request every step with the AI requests
// it made and the tail of the text the AI streams. It draws a copy of the meeting's activity
// entry taken once per frame, so one frame shows one consistent state.
//
// The plain functions give what is shown; progress_panel draws it and returns what was asked.
//
// Thread-safety: the window thread, inside a frame (the plain functions: any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/activity.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The palette roles the meeting page names its colours by.
enum class Role : std::uint8_t { Text, Weak, Faint, Accent, Danger, Success, Warning };
widgets::Color role_color(const theme::Palette& colours, Role role);

// The name shown for a step: fixed words for the pipeline's steps, a document step's message,
// any other key unchanged.
std::string step_display_name(const activity::ActivityStep& step);

struct StatusText {
    std::string text;
    Role role = Role::Weak;
    friend bool operator==(const StatusText&, const StatusText&) = default;
};
StatusText request_status_text(const activity::AiTask& task);

// The bar's value: the mean over the steps of 1 (done or failed), 0 (pending) or the running
// step's fraction held to 0..0.95; 0 without steps.
float progress_value(const std::vector<activity::ActivityStep>& steps);

// Whole seconds as "42s", from one minute on as "4:07"; negative counts as 0.
std::string duration_text(activity::Clock::duration elapsed);

// The summary line's state mark.
enum class Mark : std::uint8_t { Stopped, Done, Paused, Spinner };

struct ProgressSummary {
    Mark mark = Mark::Spinner;
    Role mark_role = Role::Accent;
    std::string title;
    std::optional<StatusText> hint;
    Role bar_role = Role::Accent;
    float value = 0;
};
ProgressSummary progress_summary(const activity::ActivitySnapshot& entry);

// One request row's label: the label before its first ":", " · ", the status, " · ", the time.
std::string request_row_text(const activity::AiTask& task, activity::Instant now);

// The last 1200 characters (Unicode scalar values) of a streamed text.
std::string live_tail(std::string_view text);

// Whether the page shows the panel: the job runs, or it ended less than 8 s ago without an error.
bool progress_panel_shown(const std::optional<activity::ActivitySnapshot>& entry, activity::Instant now);

// The page's flags of the panel (details and the stop question live in the toolkit's memory,
// the live output in the meeting view).
struct ProgressFlags {
    bool details_open = false;
    bool confirm_stop = false;
    bool show_live_output = false;
};

// What the job controls asked for in this frame.
struct ProgressActions {
    std::optional<bool> set_paused;  // pause (true) or resume (false)
    bool cancel = false;
};

ProgressActions progress_panel(widgets::Gui& g, const activity::ActivitySnapshot& entry, ProgressFlags& flags,
                               const theme::Palette& colours);

}  // namespace sorvik::ui::meetings
