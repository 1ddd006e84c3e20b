#include "ui/app/frame.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "i18n/i18n.hpp"
#include "ui/app/central.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/confirm.hpp"
#include "ui/app/meeting_jobs.hpp"
#include "ui/app/meeting_writes.hpp"
#include "ui/app/pages.hpp"
#include "ui/app/shortcuts.hpp"
#include "ui/app/toasts.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::app {

namespace w = widgets;

JobToast meeting_job_toast(const std::string& label, const Result<std::string>& result) {
    if (result) return {i18n::tr_args("{job} finished.", {{"job", label}}), false};
    if (activity::is_cancelled(result.error())) return {i18n::tr_args("{job} stopped.", {{"job", label}}), false};
    return {fmt::format("{}: {}", label, result.error().full()), true};
}

namespace {

void step(FrameTrace* trace, const char* name) {
    if (trace) trace->emplace_back(name);
}

std::uint8_t language_index() {
    const auto index = static_cast<std::uint8_t>(i18n::current_ui_language());
    return index <= 4 ? index : 0;
}

// Step 4: the folder sizes, measured on a job at most every 30 s.
void update_sizes(App& app) {
    if (app.meeting_list.size_job) {
        auto sizes = app.meeting_list.size_job->slot.take_result();
        if (!sizes) return;
        app.meeting_list.meeting_sizes = std::move(*sizes);
        app.meeting_list.size_job.reset();
    }
    const Instant now = app.now();
    if (app.meeting_list.last_size_start && now - *app.meeting_list.last_size_start < kSizeJobInterval) return;
    std::vector<std::pair<std::string, std::filesystem::path>> folders;
    folders.reserve(app.meetings.size());
    for (const meeting::MeetingEntry& m : app.meetings) folders.emplace_back(m.meta.id, m.dir);
    app.meeting_list.last_size_start = now;
    app.meeting_list.size_job = meetings::SizeJob{
        jobs::JobSlot<std::map<std::string, std::uint64_t>>::spawn(
            app.repaint, [folders = std::move(folders)](const jobs::ProgressFn&) { return jobs::meeting_sizes_job(folders); }),
        now};
}

// Step 7: finished meeting jobs, in the order they were started.
void take_meeting_jobs(App& app) {
    std::vector<std::pair<MeetingJob, Result<std::string>>> finished;
    for (auto it = app.meeting_jobs.begin(); it != app.meeting_jobs.end();) {
        if (auto result = it->slot.take_result()) {
            finished.emplace_back(std::move(*it), std::move(*result));
            it = app.meeting_jobs.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [job, result] : finished) {
        reload_lists(app);
        const JobToast shown = meeting_job_toast(job.label, result);
        if (shown.error)
            toast_error(app, shown.text);
        else
            toast(app, shown.text);
        // An import that made a meeting opens it; a job on a meeting already open leaves it open.
        if (result && job.meeting_id.empty() && !result->empty()) open_meeting_by_ref(app, *result);
        reload_open_meeting(app);
    }
}

// Step 8: finished message jobs.
void take_job_messages(App& app) {
    std::vector<Result<std::string>> finished;
    for (auto it = app.job_messages.begin(); it != app.job_messages.end();) {
        if (auto result = it->take_result()) {
            finished.push_back(std::move(*result));
            it = app.job_messages.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& result : finished) {
        if (result) {
            // An empty text: nothing to tell (a save dialog that was cancelled).
            if (!result->empty()) toast(app, std::move(*result));
        } else {
            toast_error(app, result.error().full());
        }
    }
}

void playback(App& app, w::Gui& gui) {
    if (app.playback.player && app.playback.player->poll()) gui.repaint_after(std::chrono::milliseconds(50));
}

}  // namespace

void update_main_window(App& app, w::Gui& gui, FrameTrace* trace) {
    // 1-2. The input-method state belongs to the fonts and text fields; the language applies from
    // the settings on every frame.
    step(trace, "language");
    i18n::set_ui_language(app.config.ui_language);
    // 3. Lists: read in the background every 3 s (a data folder of thousands of meetings would
    // hold up this frame), taken when the read is done, with the open meeting's files then.
    if (app.list_job ? app.list_job->slot.has_result() : app.now() - app.last_list_reload > kListReloadInterval) {
        step(trace, "reload");
        (void)poll_list_reload(app, gui);
    }
    step(trace, "sizes");
    update_sizes(app);
    step(trace, "checks");
    setup::poll_checks_result(app.setup, gui);
    // 6. Fonts follow the interface language.
    if (const std::uint8_t language = language_index(); language != app.fonts_language) {
        step(trace, "fonts");
        app.fonts_language = language;
        gui.set_fonts_language(static_cast<i18n::UiLanguage>(language));
    }
    step(trace, "meeting-jobs");
    take_import_choice(app);
    take_meeting_jobs(app);
    step(trace, "message-jobs");
    take_job_messages(app);
    take_meeting_writes(app);
    // 9-10. Layout.
    app.narrow = gui.display_size().x < kNarrowWidth;
    const theme::Palette& colours = theme::palette(gui.dark());
    if (app.onboarding) {
        step(trace, "onboarding");
        w::central_panel(gui, {.fill = colours.background}, [&] { onboarding_page(app, gui); });
        step(trace, "toasts");
        draw_toasts(app, gui);
        return;
    }
    step(trace, "left-panel");
    w::side_panel(gui,
                  {.id = "sidebar", .width = app.narrow ? kNarrowSidebarWidth : kSidebarWidth,
                   .fill = colours.panel_background, .padding = {10, 12}},
                  [&] { main_left_panel(app, gui); });
    step(trace, "central");
    central_area(app, gui);
    // 11-13. The confirmation, the feedback steps and the shortcut list.
    step(trace, "dialogs");
    confirmation_step(app, gui);
    const auto& open = app.meeting_page.meeting;
    show_notices(app, feedback::feedback_steps(app.feedback, gui,
                                               {.now = app.now(), .repaint = app.repaint, .dialogs = app.services.dialogs,
                                                .meeting_folder = open ? std::optional(open->folder()) : std::nullopt}));
    shortcut_list_dialog(app, gui);
    step(trace, "toasts");
    draw_toasts(app, gui);
    step(trace, "shortcuts");
    apply_shortcuts(app, gui);
    step(trace, "playback");
    playback(app, gui);
}

}  // namespace sorvik::ui::app
