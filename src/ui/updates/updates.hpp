// The window's side of updates: the state of the checks and the download, starting a check, the
// reason an update cannot be installed now, and the installer's command line. The between-frame
// step takes the jobs' results and hands a verified installer over (ui/mod); the updates page
// draws from this state.
//
// Thread-safety: the window thread; the jobs run on their own threads and only fill their slots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "daemon_files/files.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/platform/platform.hpp"
#include "update/update.hpp"

namespace sorvik::ui::updates {

// The version this program is.
inline constexpr std::string_view kInstalledVersion = SORVIK_VERSION;

// The first automatic check comes this long after the window starts, then one a day.
inline constexpr std::chrono::seconds kFirstCheckDelay{20};
inline constexpr std::chrono::seconds kCheckInterval{86'400};

struct UpdatesState {
    std::optional<update::UpdateInfo> check;   // the last successful check
    std::optional<std::string> error_text;     // the last failed manual check or installation
    widgets::Instant next_auto_check{};
    std::optional<jobs::JobSlot<Result<update::UpdateInfo>>> check_job;
    std::optional<jobs::JobSlot<Result<std::filesystem::path>>> install_job;
    bool manual = false;                       // the running or last check was asked for
};

// Starts a check unless one runs (then nothing changes, `manual` included).
void spawn_update_check(UpdatesState& state, const widgets::RepaintHandle& repaint, bool manual);
// Starts downloading `offer` ("Update now"); the verified installer's path is the job's result.
void spawn_install(UpdatesState& state, const widgets::RepaintHandle& repaint, update::Download offer);

// Why an update cannot be installed now, translated; nothing when it can. `recorder_state` is
// the recorder's last published state name.
std::optional<std::string> install_blocker(const std::optional<std::string>& recorder_state,
                                           bool meeting_jobs_running, bool activities_running);

// The installer's command: its own path, then "/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART",
// "/SP-", "/UPDATEPID={pid}", "/LOG={log}".
platform::ProgramLaunch installer_launch(const std::filesystem::path& installer, std::uint32_t pid,
                                         const std::filesystem::path& log_file);

// Hands the verified installer over: finds the running program (its path is not used further,
// but an unknown one stops the hand-over), makes the logs folder, and starts the installer
// through `launcher` with installer_launch's command ("starting the update" on failure).
Status hand_over(const std::filesystem::path& installer, platform::Launcher& launcher);

}  // namespace sorvik::ui::updates
