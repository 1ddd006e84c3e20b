// The system check list: whether everything Sorvik needs is in place, one row per check grouped by
// area, and a button for each fix a problem offers. The checks run on a job and are kept fresh:
// every 60 s, every 11 s while the list is on show, and every 2 s for 90 s after the user came
// back to the window or started a fix. Never two check runs at a time; one fix at a time (a
// newer fix replaces the one waiting, whose result is dropped).
//
// The list sits below the window's state: it takes SetupState and returns SetupRequests.
//
// Thread-safety: the window thread; checks and fixes run on jobs.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "health/health.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::setup {

inline constexpr std::chrono::seconds kCheckInterval{60};
inline constexpr std::chrono::seconds kFastInterval{2};
inline constexpr std::chrono::seconds kFastWindow{90};
inline constexpr std::chrono::seconds kShownInterval{11};

struct PendingFix {
    std::string label;  // translated
    jobs::JobSlot<Result<std::string>> slot;
};

struct SetupState {
    std::vector<health::HealthCheck> checks;  // the last result; empty until the first
    std::optional<PendingFix> pending_fix;
    std::optional<widgets::Instant> checks_at;
    std::optional<widgets::Instant> fast_until;
    std::optional<jobs::JobSlot<std::vector<health::HealthCheck>>> checks_job;
    bool was_focused = false;
    // The work of a check run and of a fix (replaced in tests); none: the system's.
    std::function<std::vector<health::HealthCheck>()> run_checks;
    std::function<Result<std::string>(const health::HealthFix&)> run_fix;
};

// A message the window shows as a toast (error: the long kind).
struct SetupMessage {
    std::string text;
    bool error = false;
    friend bool operator==(const SetupMessage&, const SetupMessage&) = default;
};

struct SetupRequests {
    bool open_ai_settings = false;
    std::vector<SetupMessage> messages;
};

// The heading and its glyph of a row's group: the four known areas, else "System".
struct GroupHeading {
    char32_t glyph = 0;
    std::string_view title;  // English key
};
GroupHeading group_heading(std::string_view group);
// The distinct groups in the order they first appear.
std::vector<std::string_view> groups_in_order(const std::vector<health::HealthCheck>& checks);
// The glyph and colour role of a level: 0 ok, 1 warning, 2 problem, 3 not determined.
char32_t level_glyph(health::HealthLevel level);
widgets::Color level_color(health::HealthLevel level, bool dark);

// Starts a check run unless one is in progress.
void start_checks(SetupState& state, widgets::Gui& g);
// Every frame: takes a finished run and starts the next one when the interval has passed.
void poll_checks_result(SetupState& state, widgets::Gui& g);
// The Permissions tab's body: its re-check triggers (`focused`: whether the window has the input
// focus), the finished fix, then the list.
SetupRequests setup_page_part(widgets::Gui& g, SetupState& state, bool focused);
// The list, and the fix chosen in this frame carried out.
void system_check(widgets::Gui& g, SetupState& state, SetupRequests& out);

}  // namespace sorvik::ui::setup
