/*
 * Stores the changes asked of meetings' files through a queue in App that lets one job run at a
 * time. A request joins the back of the queue, and `start_next` moves the front one into
 * `running_write` together with its job. `take_meeting_writes` has to be called again and again,
 * since it alone collects a finished job, passes the outcome to `stored` or `failed` and lets the
 * queue move on.
 */
#include "ui/app/meeting_writes.hpp"

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/toasts.hpp"
#include "util/log.hpp"

namespace sorvik::ui::app {

namespace {

namespace mw = jobs::meeting_write;

void start_next(App& app) {
    if (app.running_write || app.queued_writes.empty()) return;
    jobs::MeetingWrite write = std::move(app.queued_writes.front());
    app.queued_writes.pop_front();
    // The job gets its own copy of the request, because the original is moved into `running_write`
    // just below while the job may still be reading.
    auto slot = jobs::JobSlot<Status>::spawn(app.repaint,
                                             [write](const jobs::ProgressFn&) { return jobs::write_meeting_job(write); });
    app.running_write = RunningWrite{std::move(write), std::move(slot)};
}

bool lists_show_it(const jobs::MeetingChange& change) {
    return std::holds_alternative<mw::Title>(change) || std::holds_alternative<mw::Project>(change) ||
           std::holds_alternative<mw::StartTime>(change) || std::holds_alternative<mw::Details>(change);
}

void stored(App& app, const jobs::MeetingWrite& write) {
    // Comes before the check for the open meeting, so the lists also follow a write to a meeting
    // that has since been closed.
    if (lists_show_it(write.change)) reload_lists(app);
    if (app.meeting_page.meeting && app.meeting_page.meeting->folder() == write.folder) {
        meetings::MeetingView& view = *app.meeting_page.meeting;
        // Only the draft of the document just stored is dropped; a draft under another name stays.
        if (const auto* document = std::get_if<mw::Document>(&write.change))
            if (view.document_draft && view.document_draft->first == document->name) view.document_draft.reset();
        if (const auto* details = std::get_if<mw::Details>(&write.change)) meetings::note_details_stored(view, *details);
        if (const auto* title = std::get_if<mw::Title>(&write.change)) {
            view.draft_seeds.title = title->title;
            meetings::note_own_change(view);
        }
        // The voices' checkbox is the user's choice, not the record's.
        const bool remember = view.remember_voices;
        meetings::reload_meeting_view(view, app.now());
        view.remember_voices = remember;
    }
    if (!write.done_text.empty()) toast(app, write.done_text);
}

void failed(App& app, const jobs::MeetingWrite& write, const ErrorChain& error) {
    util::log::get("sorvik::ui")->error("saving {}: {}", base::display(write.folder), error.full());
    const bool document = std::holds_alternative<mw::Document>(write.change);
    toast_error(app, fmt::format("{}: {}",
                                 document ? i18n::tr("Could not save the document") : i18n::tr("Could not save the meeting"),
                                 error.full()));
    // The typed title goes back into its field.
    std::optional<meetings::MeetingView>& open = app.meeting_page.meeting;
    // Skipped when another meeting has been opened meanwhile, so its title field never receives
    // this text.
    if (open && open->folder() == write.folder && std::holds_alternative<mw::Title>(write.change)) {
        open->title_draft = std::get<mw::Title>(write.change).title;
        open->title_editing = true;
    }
}

}  // namespace

void request_meeting_write(App& app, jobs::MeetingWrite write) {
    app.queued_writes.push_back(std::move(write));
    start_next(app);
}

void take_meeting_writes(App& app) {
    if (app.running_write) {
        std::optional<Status> outcome = app.running_write->slot.take_result();
        if (!outcome) return;
        // The request is taken out first because the reset destroys it, and the outcome handlers
        // still need its folder and change.
        const jobs::MeetingWrite write = std::move(app.running_write->write);
        app.running_write.reset();
        if (*outcome)
            stored(app, write);
        else
            failed(app, write, outcome->error());
    }
    start_next(app);
}

bool meeting_writes_pending(const App& app) { return app.running_write || !app.queued_writes.empty(); }

}  // namespace sorvik::ui::app
