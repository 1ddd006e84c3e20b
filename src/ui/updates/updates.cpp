#include "ui/updates/updates.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "paths/paths.hpp"

namespace sorvik::ui::updates {

namespace fs = std::filesystem;

void spawn_update_check(UpdatesState& state, const widgets::RepaintHandle& repaint, bool manual) {
    if (state.check_job) return;
    state.manual = manual;
    state.error_text.reset();
    state.check_job = jobs::JobSlot<Result<update::UpdateInfo>>::spawn(
        repaint, [](const jobs::ProgressFn&) { return jobs::check_update_job(); });
}

void spawn_install(UpdatesState& state, const widgets::RepaintHandle& repaint, update::Download offer) {
    if (state.install_job) return;
    state.error_text.reset();
    state.install_job = jobs::JobSlot<Result<fs::path>>::spawn(
        repaint, [offer = std::move(offer)](const jobs::ProgressFn& progress) {
            return jobs::install_update_job(offer, progress);
        });
}

std::optional<std::string> install_blocker(const std::optional<std::string>& recorder_state,
                                           bool meeting_jobs_running, bool activities_running) {
    if (recorder_state && (*recorder_state == "arming" || *recorder_state == "cooldown" || *recorder_state == "recording"))
        return std::string(i18n::tr("Sorvik is recording a meeting. Update when it is over."));
    if (meeting_jobs_running || activities_running)
        return std::string(i18n::tr("Sorvik is still working on a meeting. Update when it is done."));
    return std::nullopt;
}

platform::ProgramLaunch installer_launch(const fs::path& installer, std::uint32_t pid, const fs::path& log_file) {
    return platform::ProgramLaunch{
        .program = installer,
        .args = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", fmt::format("/UPDATEPID={}", pid),
                 "/LOG=" + log_file.string()},
    };
}

Status hand_over(const fs::path& installer, platform::Launcher& launcher) {
    SORVIK_TRY_VOID(update::current_exe_path());
    const fs::path log_file = paths::logs_dir() / "update-installer.log";
    std::error_code ec;
    fs::create_directories(log_file.parent_path(), ec);
    if (ec) return fail(ErrorChain::os(ec).context(fmt::format("creating {}", log_file.parent_path())));
    auto started = launcher.run_installer(installer_launch(installer, static_cast<std::uint32_t>(::getpid()), log_file));
    if (!started) return std::unexpected(std::move(started.error()).context("starting the update"));
    return {};
}

}  // namespace sorvik::ui::updates
