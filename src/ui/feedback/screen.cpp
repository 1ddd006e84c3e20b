/*
 * Moves the feedback dialog forward by one round of steps per frame. feedback_steps is the entry:
 * it takes the open request, picks up the picture and the answers of the send and save jobs, and
 * then draws the dialog and acts on its buttons. FeedbackScreen carries the state from frame to
 * frame: screenshot_requested marks the wait for the picture, form.open the visible dialog, and a
 * filled send or save slot a job whose answer has not been taken.
 */
#include "ui/feedback/screen.hpp"

#include "i18n/i18n.hpp"
#include "model/model.hpp"

namespace sorvik::ui::feedback {

namespace w = widgets;
namespace fs = std::filesystem;

namespace {

// Releases the texture while the handle is still there to name it. The pixels are shared, so a job
// with its own copy of the form keeps them alive after the reset.
void release_screenshot(FeedbackScreen& screen, w::Gui& g) {
    if (screen.form.texture) g.textures().release(*screen.form.texture);
    screen.form.texture.reset();
    screen.form.screenshot.reset();
}

// Step 1: the picture of the window, then the dialog.
void take_screenshot(FeedbackScreen& screen, w::Gui& g, w::Instant now) {
    FeedbackForm& form = screen.form;
    if (!form.screenshot_requested) return;
    // Asked before the time limit is looked at, so a picture that comes late but in this very
    // frame is still used.
    if (auto shot = g.viewport().take_screenshot()) {
        release_screenshot(screen, g);
        // The upload comes first because the pixels are moved out of the shot two lines further
        // down.
        const widgets::Texture texture = g.textures().load(shot->width, shot->height, shot->rgba, true);
        if (texture) form.texture = texture;
        form.screenshot = std::make_shared<const theme::Image>(theme::Image{shot->width, shot->height, std::move(shot->rgba)});
    } else if (now - *form.screenshot_requested <= kScreenshotWait) {
        // Asks for another frame so that the wait is checked again even when the user does
        // nothing. Once 1500 ms have passed, the code falls through and opens the dialog without a
        // picture.
        g.repaint_after(std::chrono::milliseconds(50));
        return;
    }
    form.screenshot_requested.reset();
    form.open = true;
}

// Step 2: the answer of a send.
void take_send_result(FeedbackScreen& screen, w::Gui& g, std::vector<w::Notice>& notices) {
    if (!screen.send) return;
    auto result = screen.send->take_result();
    if (!result) return;
    // Emptied before the answer is looked at, so the dialog drawn later in this frame no longer
    // counts as sending.
    screen.send.reset();
    // A failure keeps the form and the open dialog, so the user can try again or save a file.
    if (!*result) {
        screen.form.send_error = result->error().full();
        return;
    }
    notices.push_back({(*result)->empty() ? std::string(i18n::tr("Thank you! Your feedback was sent."))
                                          : i18n::tr_args("Thank you! Your feedback was sent (reference {id}).", {{"id", **result}})});
    // Has to come before the reset, which would drop the texture handle unreleased.
    release_screenshot(screen, g);
    reset_after_send(screen.form);
}

void take_save_result(FeedbackScreen& screen, std::vector<w::Notice>& notices) {
    if (!screen.save) return;
    auto result = screen.save->take_result();
    if (!result) return;
    screen.save.reset();
    if (!*result) {
        notices.push_back({result->error().full(), true});
        return;
    }
    if (!**result) return;  // the save dialog was cancelled
    notices.push_back({i18n::tr_args("Saved {file}", {{"file", ***result}})});
    // Only closes the dialog: unlike after a send, the message stays in the form for the next
    // opening.
    screen.form.open = false;
}

// The job gets the form as it is at the click; later typing does not reach it. The caller makes
// sure that no other send is running.
void start_send(FeedbackScreen& screen, const FeedbackContext& ctx) {
    screen.form.send_error.reset();
    screen.send = jobs::JobSlot<Result<std::string>>::spawn(
        ctx.repaint, [form = screen.form, folder = ctx.meeting_folder](const jobs::ProgressFn&) {
            return jobs::send_feedback_job(build_payload(form, folder));
        });
}

void start_save(FeedbackScreen& screen, const FeedbackContext& ctx) {
    // A filled slot means a save is still under way, so a second click does not start another.
    if (screen.save || !ctx.dialogs) return;
    const model::DateTime now = model::DateTime::now();
    // Shifts the instant to local wall time: 13:30:45 with an offset of one hour becomes 14:30:45,
    // and the name ends in 1430.
    const auto wall = std::chrono::floor<std::chrono::seconds>(now.instant) + now.offset;
    platform::SaveFileRequest request{.title = std::string(i18n::tr("Save the feedback as a file")),
                                      .file_name = suggested_zip_name(wall),
                                      .filters = {{"Zip", {"*.zip"}}}};
    // Both the save dialog and the writing run inside the job, so the window thread does not wait
    // for the user's choice.
    screen.save = jobs::JobSlot<Result<std::optional<std::string>>>::spawn(
        ctx.repaint, [dialogs = ctx.dialogs, request = std::move(request), form = screen.form,
                      folder = ctx.meeting_folder](const jobs::ProgressFn&) -> Result<std::optional<std::string>> {
            auto target = dialogs->save_file(request);
            if (!target) return std::unexpected(std::move(target.error()));
            // Cancelling is a success without a name, which take_save_result passes over without a
            // notice.
            if (!*target) return std::optional<std::string>();
            SORVIK_TRY_VOID(write_feedback_zip(**target, build_payload(form, folder)));
            return std::optional<std::string>(base::display((*target)->filename()));
        });
}

}  // namespace

void open_feedback(FeedbackScreen& screen, w::Gui& g, w::Instant now) {
    FeedbackForm& form = screen.form;
    if (form.open || form.screenshot_requested) return;
    release_screenshot(screen, g);
    form.send_error.reset();
    form.log_names.reset();
    // The time serves twice: it marks a picture as awaited and starts the count towards
    // kScreenshotWait.
    form.screenshot_requested = now;
    g.viewport().request_screenshot();
    g.repaint_after(std::chrono::milliseconds(0));
}

std::vector<w::Notice> feedback_steps(FeedbackScreen& screen, w::Gui& g, const FeedbackContext& ctx) {
    std::vector<w::Notice> notices;
    // Lowers the flag while reading it, so one press asks for one picture.
    if (std::exchange(screen.open_requested, false)) open_feedback(screen, g, ctx.now);
    take_screenshot(screen, g, ctx.now);
    take_send_result(screen, g, notices);
    take_save_result(screen, notices);
    // The jobs were asked before this return, so a save still reports its outcome after the dialog
    // has been closed.
    if (!screen.form.open) return notices;
    const bool sending = screen.send.has_value();
    DialogRequests requests;
    const w::DialogResponse dialog = w::modal_dialog(g, {.id = "feedback", .content_width = 520}, [&] {
        requests = feedback_dialog(g, screen.form, sending, ctx.meeting_folder);
    });
    // Dismissing the dialog counts as Cancel, except during a send, when it stays open for the
    // answer.
    if (dialog.dismissed && !sending) requests.cancel = true;
    if (requests.send && !sending) start_send(screen, ctx);
    if (requests.save) start_save(screen, ctx);
    if (requests.cancel) screen.form.open = false;
    return notices;
}

}  // namespace sorvik::ui::feedback
