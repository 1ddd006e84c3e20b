// The feedback screen in the frame: its state between frames, and its steps: the request that
// asks for a screenshot first, the screenshot's arrival (or 1.5 s without one), which opens the
// dialog, the send job's answer, the dialog itself and what its buttons asked for (a send on a
// job, the zip saved on a job after the save dialog, closing). What the window is to show comes
// back as notices.
//
// Thread-safety: the window thread; the screenshot's encoding, the sending and the saving run
// on jobs with a copy of the form.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "ui/feedback/feedback.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/platform/platform.hpp"
#include "ui/widgets/notice.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::feedback {

struct FeedbackScreen {
    // Raised by "Send feedback"; the steps take it and ask for the screenshot.
    bool open_requested = false;
    FeedbackForm form;
    std::optional<jobs::JobSlot<Result<std::string>>> send;
    // Saving the feedback as a zip: the save dialog, then the file. The saved file's name, or
    // none when the dialog was cancelled.
    std::optional<jobs::JobSlot<Result<std::optional<std::string>>>> save;
};

// What the steps read of the window besides their own state.
struct FeedbackContext {
    widgets::Instant now;
    widgets::RepaintHandle repaint;
    std::shared_ptr<platform::FileDialogs> dialogs;
    std::optional<std::filesystem::path> meeting_folder;  // the open meeting's, which the logs may hold
};

// Asks for the dialog: drops the last screenshot and send error, asks the window for a picture
// of itself and a repaint. Nothing while the dialog is open or a picture is awaited.
void open_feedback(FeedbackScreen& screen, widgets::Gui& g, widgets::Instant now);

std::vector<widgets::Notice> feedback_steps(FeedbackScreen& screen, widgets::Gui& g, const FeedbackContext& ctx);

}  // namespace sorvik::ui::feedback
