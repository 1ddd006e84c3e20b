#include "ui/app/feedback.hpp"

#include "i18n/i18n.hpp"
#include "ui/app/toasts.hpp"

namespace sorvik::ui::app {

namespace w = widgets;
namespace fs = std::filesystem;
namespace fb = feedback;

namespace {

void release_screenshot(App& app, w::Gui& g) {
    if (app.feedback.texture) g.textures().release(*app.feedback.texture);
    app.feedback.texture.reset();
    app.feedback.screenshot.reset();
}

std::optional<fs::path> open_folder(const App& app) {
    if (!app.meeting) return std::nullopt;
    return app.meeting->folder();
}

// Step 1: the picture of the window, then the dialog.
void take_screenshot(App& app, w::Gui& g) {
    fb::FeedbackForm& form = app.feedback;
    if (!form.screenshot_requested) return;
    if (auto shot = g.viewport().take_screenshot()) {
        release_screenshot(app, g);
        const widgets::Texture texture = g.textures().load(shot->width, shot->height, shot->rgba, true);
        if (texture) form.texture = texture;
        form.screenshot = std::make_shared<const theme::Image>(theme::Image{shot->width, shot->height, std::move(shot->rgba)});
    } else if (app.now() - *form.screenshot_requested <= fb::kScreenshotWait) {
        g.repaint_after(std::chrono::milliseconds(50));
        return;
    }
    form.screenshot_requested.reset();
    form.open = true;
}

// Step 2: the answer of a send.
void take_send_result(App& app, w::Gui& g) {
    if (!app.feedback_send) return;
    auto result = app.feedback_send->take_result();
    if (!result) return;
    app.feedback_send.reset();
    if (!*result) {
        app.feedback.send_error = result->error().full();
        return;
    }
    toast(app, (*result)->empty() ? std::string(i18n::tr("Thank you! Your feedback was sent."))
                                  : i18n::tr_args("Thank you! Your feedback was sent (reference {id}).", {{"id", **result}}));
    release_screenshot(app, g);
    fb::reset_after_send(app.feedback);
}

void take_save_result(App& app) {
    if (!app.feedback_save) return;
    auto result = app.feedback_save->take_result();
    if (!result) return;
    app.feedback_save.reset();
    if (!*result) {
        toast_error(app, result->error().full());
        return;
    }
    if (!**result) return;  // the save dialog was cancelled
    toast(app, i18n::tr_args("Saved {file}", {{"file", ***result}}));
    app.feedback.open = false;
}

void start_send(App& app) {
    app.feedback.send_error.reset();
    app.feedback_send = jobs::JobSlot<Result<std::string>>::spawn(
        app.repaint, [form = app.feedback, folder = open_folder(app)](const jobs::ProgressFn&) {
            return jobs::send_feedback_job(fb::build_payload(form, folder));
        });
}

void start_save(App& app) {
    if (app.feedback_save || !app.services.dialogs) return;
    const model::DateTime now = model::DateTime::now();
    const auto wall = std::chrono::floor<std::chrono::seconds>(now.instant) + now.offset;
    platform::SaveFileRequest request{.title = std::string(i18n::tr("Save the feedback as a file")),
                                      .file_name = fb::suggested_zip_name(wall),
                                      .filters = {{"Zip", {"*.zip"}}}};
    app.feedback_save = jobs::JobSlot<Result<std::optional<std::string>>>::spawn(
        app.repaint, [dialogs = app.services.dialogs, request = std::move(request), form = app.feedback,
                      folder = open_folder(app)](const jobs::ProgressFn&) -> Result<std::optional<std::string>> {
            auto target = dialogs->save_file(request);
            if (!target) return std::unexpected(std::move(target.error()));
            if (!*target) return std::optional<std::string>();
            SORVIK_TRY_VOID(fb::write_feedback_zip(**target, fb::build_payload(form, folder)));
            return std::optional<std::string>(base::display((*target)->filename()));
        });
}

}  // namespace

void open_feedback(App& app, w::Gui& g) {
    fb::FeedbackForm& form = app.feedback;
    if (form.open || form.screenshot_requested) return;
    release_screenshot(app, g);
    form.send_error.reset();
    form.log_names.reset();
    form.screenshot_requested = app.now();
    g.viewport().request_screenshot();
    g.repaint_after(std::chrono::milliseconds(0));
}

void feedback_steps(App& app, w::Gui& g) {
    if (std::exchange(app.open_feedback, false)) open_feedback(app, g);
    take_screenshot(app, g);
    take_send_result(app, g);
    take_save_result(app);
    if (!app.feedback.open) return;
    const bool sending = app.feedback_send.has_value();
    fb::DialogRequests requests;
    const w::DialogResponse dialog = w::modal_dialog(g, {.id = "feedback", .content_width = 520}, [&] {
        requests = fb::feedback_dialog(g, app.feedback, sending, open_folder(app));
    });
    if (dialog.dismissed && !sending) requests.cancel = true;
    if (requests.send && !sending) start_send(app);
    if (requests.save) start_save(app);
    if (requests.cancel) app.feedback.open = false;
}

}  // namespace sorvik::ui::app
