/*
 * Starts the update jobs, decides whether an installation has to wait, launches the installer and
 * draws the pieces of the updates page. The two spawn functions put a job into UpdatesState, where
 * the occupied slot keeps a second one from starting. update_panel only reports clicks in
 * PanelRequests and leaves acting on them to its caller. hand_over comes last, once an install job
 * has delivered the installer's path.
 */
#include "ui/updates/updates.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "paths/paths.hpp"
#include "winsys/platform.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::updates {

namespace fs = std::filesystem;
namespace w = widgets;

void spawn_update_check(UpdatesState& state, const widgets::RepaintHandle& repaint, bool manual) {
    // Tests the slot, not the job's progress: a finished job whose result still lies in the slot
    // holds back a new check too.
    if (state.check_job) return;
    state.manual = manual;
    state.error_text.reset();
    state.check_job = jobs::JobSlot<Result<update::UpdateInfo>>::spawn(
        repaint, [](const jobs::ProgressFn&) { return jobs::check_update_job(); });
}

// The offer is taken by value and moved into the job, so the download keeps its own copy even when
// a later check replaces the result it came from.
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
    // Recording is tested first, so "recording" together with a running meeting job gives the
    // recording text. A missing state or another name does not block by itself.
    if (recorder_state && (*recorder_state == "arming" || *recorder_state == "cooldown" || *recorder_state == "recording"))
        return std::string(i18n::tr("Sorvik is recording a meeting. Update when it is over."));
    if (meeting_jobs_running || activities_running)
        return std::string(i18n::tr("Sorvik is still working on a meeting. Update when it is done."));
    return std::nullopt;
}

platform::ProgramLaunch installer_launch(const fs::path& installer, std::uint32_t pid, const fs::path& log_file) {
    // Each entry is one argument, and no quotes are added here around a log path with spaces. A
    // pid of 4242 becomes "/UPDATEPID=4242".
    return platform::ProgramLaunch{
        .program = installer,
        .args = {"/SILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-", fmt::format("/UPDATEPID={}", pid),
                 "/LOG=" + log_file.string()},
    };
}

Status hand_over(const fs::path& installer, platform::Launcher& launcher) {
    // Comes before the folder is made, so a failure here creates nothing and starts nothing.
    SORVIK_TRY_VOID(update::current_exe_path());
    const fs::path log_file = paths::logs_dir() / "update-installer.log";
    std::error_code ec;
    // A folder that already exists is no error and leaves ec clear.
    fs::create_directories(log_file.parent_path(), ec);
    if (ec) return fail(ErrorChain::os(ec).context(fmt::format("creating {}", log_file.parent_path())));
    auto started = launcher.run_installer(installer_launch(installer, static_cast<std::uint32_t>(::getpid()), log_file));
    if (!started) return std::unexpected(std::move(started.error()).context("starting the update"));
    return {};
}

// ---- The page's pieces --------------------------------------------------------------------------

std::string release_heading(const update::Release& release) {
    std::string out = "Sorvik " + release.version;
    // An empty date adds no separator: version 1.4.0 without a date gives just "Sorvik 1.4.0".
    if (!release.date.empty()) out += "  \u00B7  " + release.date;
    return out;
}

void installed_header(w::Gui& g, const w::Body& check_row) {
    w::label(g, i18n::tr_args("Installed: Sorvik {version}", {{"version", std::string(kInstalledVersion)}}),
             {.strong = true});
    if (check_row) w::horizontal(g, check_row);
}

bool auto_check_row(w::Gui& g, bool& check_updates) {
    bool changed = false;
    w::horizontal(g, [&] {
        // The switch flips check_updates itself; changed carries the event out of the row's body
        // to the return value.
        changed = w::toggle_switch(g, check_updates, "check-updates").changed;
        w::label(g, i18n::tr("Check for updates automatically (once a day; installing is always up to you)"),
                 {.wrap = true});
    });
    return changed;
}

void note_line(w::Gui& g, std::string_view line, w::Color faint, w::Color weak) {
    w::horizontal(g, [&] {
        w::label(g, "\u2022", {.color = faint});
        // The font family follows the line's own text, not the interface language, since a line
        // may be the English fallback.
        w::label(g, line, {.color = weak, .wrap = true, .family = w::script_family(line)});
    });
}

void release_notes(w::Gui& g, const update::Release& release, std::string_view language) {
    const theme::Palette& p = theme::palette(g.dark());
    w::label(g, release_heading(release), {.strong = true});
    for (const std::string& line : update::notes_for_language(release, language)) note_line(g, line, p.faint_text, p.weak_text);
    w::add_space(g, 6);
}

// The section's id is fixed, while its title changes with the language and the version.
void installed_notes(w::Gui& g, const update::Release& release, std::string_view language, bool start_open) {
    w::collapsing(g, i18n::tr_args("What's new in your version ({version})", {{"version", release.version}}),
                  "update-this-version", start_open, [&] { release_notes(g, release, language); });
}

PanelRequests update_panel(w::Gui& g, const PanelInputs& in, const w::Body& progress_row) {
    const theme::Palette& p = theme::palette(g.dark());
    PanelRequests out;
    w::label(g, i18n::tr_args("Sorvik {version} is available", {{"version", in.offer.version}}), {.size = 16, .strong = true});
    w::add_space(g, 6);
    if (in.releases.empty())
        w::label(g, i18n::tr("No release notes for this version."), {.color = p.weak_text, .wrap = true});
    for (const update::Release& release : in.releases) release_notes(g, release, in.language);
    w::add_space(g, 4);
    // While the offer downloads no button is drawn, so neither request can be set, and exe_error
    // and blocker go unread.
    if (in.downloading) {
        if (progress_row) w::horizontal(g, progress_row);
        return out;
    }
    const std::string update_now = theme::glyph(theme::icon::kDownloadSimple) + "  " + std::string(i18n::tr("Update now"));
    // An unknown program file outranks the blocker, so the website link stays usable while a
    // meeting is being recorded.
    if (in.exe_error) {
        w::label(g, *in.exe_error, {.color = p.warning, .wrap = true});
        if (w::button(g, i18n::tr("Download it from the website"), {.id = "update-website", .frameless = true,
                                                                       .text_color = p.primary})
                .clicked)
            out.open_website = true;
    } else if (in.blocker) {
        // The disabled button's result is ignored, so install stays false. spawn_install does not
        // look at the blocker itself; this branch is what holds the download back.
        w::button(g, update_now, {.id = "update-now", .enabled = false});
        w::label(g, *in.blocker, {.color = p.weak_text, .wrap = true});
    } else {
        if (w::primary_button(g, theme::glyph(theme::icon::kDownloadSimple), i18n::tr("Update now"), "update-now").clicked)
            out.install = true;
        // Only Windows runs the downloaded installer; elsewhere the package manager installs updates.
        w::hover_text(g, winsys::kPlatform == winsys::Platform::Windows
                             ? i18n::tr("Downloads the update, closes Sorvik, installs it and opens Sorvik again.")
                             : i18n::tr("Downloads the update and checks it. This system installs updates with its "
                                        "package manager, so Sorvik keeps the download and does not run it."));
    }
    return out;
}

}  // namespace sorvik::ui::updates
