// The feedback dialog's side of the window: the form the user fills in (kind, message, reply
// address, whether the screenshot and the logs go with it), the material built from it for one
// sending or saving, the zip saved instead of sending, and the dialog's content, which reports
// the user's requests (send, save as a file, cancel) for the frame to carry out.
//
// The screenshot is the window as it was before the dialog covered it; it is made smaller until
// its PNG fits 7,500,000 bytes, or left out. The list of what the logs contain is read once per
// opening of the dialog, not on every frame.
//
// Thread-safety: the form and the drawing belong to the window thread; build_payload and
// write_feedback_zip are pure of window state and run on the jobs that send or save.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "feedback/feedback.hpp"
#include "ui/theme/icons.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::feedback {

using sorvik::feedback::FeedbackKind;
// The material of one feedback: what the form held when Send or Save was chosen, the screenshot
// as PNG bytes, and the folder of the meeting open then.
using FeedbackPayload = sorvik::feedback::FeedbackRequest;

inline constexpr std::string_view kScreenshotTexture = "feedback-shot";
inline constexpr std::size_t kScreenshotLimit = 7'500'000;
// How long the dialog waits for the window's picture before it opens without one.
inline constexpr std::chrono::milliseconds kScreenshotWait{1500};

struct FeedbackForm {
    FeedbackKind kind = FeedbackKind::Problem;
    std::string message;
    std::string email;
    bool attach_screenshot = true;
    bool attach_logs = true;
    std::shared_ptr<const theme::Image> screenshot;
    std::optional<widgets::Texture> texture;
    std::optional<std::string> send_error;
    std::optional<widgets::Instant> screenshot_requested;
    bool open = false;
    // The names the logs bundle would hold, read once per opening while the section is open.
    std::optional<std::vector<std::string>> log_names;
};

// The form as a successful send leaves it: closed and empty, both attachments on, kind problem;
// the reply address stays.
void reset_after_send(FeedbackForm& form);

// The image at half its width and height (integer halves), each pixel the triangle-weighted mean
// of the 4 × 4 pixels around it (weights 1, 3, 3, 1 over each axis), edges repeated.
theme::Image half_size(const theme::Image& image);
// The PNG of the screenshot for sending: wider than 2400 pixels it is halved first; a PNG larger
// than `limit` bytes is halved again while the width is at least 400 pixels. Nothing when the
// pixels are short of width × height × 4 bytes, the encoding fails, or it never fits.
std::optional<std::string> screenshot_png(const theme::Image& image, std::size_t limit = kScreenshotLimit);

// The form's material (the screenshot only when it is to be attached); never fails.
FeedbackPayload build_payload(const FeedbackForm& form, const std::optional<std::filesystem::path>& meeting_folder);

// "message.txt": the message trimmed, a blank line, "Kind: …", "Reply to: …" (trimmed), a blank
// line and `system_info`, lines joined by a line feed.
std::string message_text(const FeedbackPayload& payload, std::string_view system_info);
// "sorvik-feedback-20260305-1430.zip" for the given local time.
std::string suggested_zip_name(std::chrono::sys_seconds local_wall);
// Writes the zip the user saves instead of sending: "message.txt", "screenshot.png" when there
// is one, "logs.zip" when the logs are included. Replaces the file atomically; a failure leaves
// what stood there before.
Status write_feedback_zip(const std::filesystem::path& target, const FeedbackPayload& payload);

// ---- The dialog ---------------------------------------------------------------------------------

struct DialogRequests {
    bool send = false;
    bool cancel = false;
    bool save = false;
};

// The dialog's content (520 points wide): the heading, the kind, the message and the reply
// address, the attachments with the screenshot and the list of what the logs contain, the send
// error and the buttons. `sending`: a send runs (the buttons are disabled).
DialogRequests feedback_dialog(widgets::Gui& g, FeedbackForm& form, bool sending,
                               const std::optional<std::filesystem::path>& meeting_folder);
void kind_row(widgets::Gui& g, FeedbackForm& form);
void logs_contents(widgets::Gui& g, FeedbackForm& form, const std::optional<std::filesystem::path>& meeting_folder);
void dialog_buttons(widgets::Gui& g, const FeedbackForm& form, bool sending, DialogRequests& requests);

}  // namespace sorvik::ui::feedback
