// The window's side of updates: the state of the checks and the download, starting a check, the
// reason an update cannot be installed now, and the installer's command line. The between-frame
// step takes the jobs' results and hands a verified installer over (ui/app); the updates page
// draws from this state.
//
// Thread-safety: the window thread; the jobs run on their own threads and only fill their slots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// ---- The updates page's pieces (the settings' updates section places them) ------------------------

// "Installed: Sorvik {version}" in strong text, then `check_row` (the settings' "Check for
// updates" button and the time of the last check) in a row of its own.
void installed_header(widgets::Gui& g, const widgets::Body& check_row);

// The switch bound to `check_updates` and its label; true on the frame it flipped the flag (the
// caller saves the settings then).
bool auto_check_row(widgets::Gui& g, bool& check_updates);

// What the panel of an available update asks for.
struct PanelRequests {
    bool install = false;       // "Update now": start downloading the offer
    bool open_website = false;  // "Download it from the website"
};
struct PanelInputs {
    const update::Download& offer;
    const std::vector<update::Release>& releases;  // what the offer brings, newest first
    std::string_view language;                     // "en", "ja", "ru", "uz" or "ko"
    bool downloading = false;
    float download_fraction = 0;
    std::optional<std::string> exe_error;          // the program's own file cannot be found
    std::optional<std::string> blocker;            // why it cannot be installed now
};
// The heading "Sorvik {version} is available", the notes of every release it brings (or "No
// release notes for this version."), then one of: `progress_row` while the offer downloads; the
// reason the program's file cannot be found with the link to the website; "Update now" disabled
// with the reason it must wait; the primary "Update now".
PanelRequests update_panel(widgets::Gui& g, const PanelInputs& in, const widgets::Body& progress_row);

// "Sorvik {version}" (and "  ·  {date}" when it has one), then the notes' lines for the language
// (else English), one bulleted row each, then 6 points of space.
void release_notes(widgets::Gui& g, const update::Release& release, std::string_view language);
// The notes of the installed version's release, in the section "What's new in your version
// ({version})", open at first when `start_open` (no newer version is offered); the section then
// keeps what the user made of it while the window lives.
void installed_notes(widgets::Gui& g, const update::Release& release, std::string_view language, bool start_open);
// One note line: a bullet in `faint`, the line wrapping in `weak`.
void note_line(widgets::Gui& g, std::string_view line, widgets::Color faint, widgets::Color weak);

// The heading of one release: "Sorvik {version}", with "  ·  {date}" when it has a date.
std::string release_heading(const update::Release& release);

}  // namespace sorvik::ui::updates
