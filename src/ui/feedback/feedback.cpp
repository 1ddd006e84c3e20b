/*
 * Draws the feedback dialog and turns its form into material for a send or a zip. The drawing
 * functions edit the form in place and hand button clicks back as flags, leaving the sending and
 * saving to the caller. On the other side, build_payload copies the form and has screenshot_png
 * shrink the picture through half_size; write_feedback_zip then packs that payload together with
 * the text from message_text. The payload therefore has to be built before the zip, and
 * reset_after_send is for a form whose send has succeeded.
 */
#include "ui/feedback/feedback.hpp"

#include <algorithm>
#include <array>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/image_file.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"
#include "util/atomic.hpp"
#include "util/local_time.hpp"
#include "util/zip.hpp"

namespace sorvik::ui::feedback {

namespace w = widgets;
namespace fs = std::filesystem;

namespace {

constexpr float kDialogWidth = 520;
constexpr float kShotWidth = 260;
constexpr std::uint32_t kSendWidthLimit = 2400;
constexpr std::uint32_t kSmallestWidth = 400;

std::string tr(std::string_view key) { return std::string(i18n::tr(key)); }

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

// One output sample of a 2:1 triangle filter over four source samples (weights 1, 3, 3, 1).
template <class Get>
std::uint8_t tent(const Get& get, std::int64_t centre, std::int64_t size) {
    // The two middle samples are the ones the output pixel covers; the outer two are their
    // neighbours.
    static constexpr std::array<int, 4> kWeights{1, 3, 3, 1};
    int sum = 0;
    for (int k = 0; k < 4; ++k) {
        // Clamping repeats the edge sample: centre 0 reads samples 0, 0, 1 and 2.
        const std::int64_t at = std::clamp<std::int64_t>(centre - 1 + k, 0, size - 1);
        sum += kWeights[k] * get(at);
    }
    // The weights add up to 8, and the 4 rounds to the nearest value: samples 0, 0, 1, 2 sum to 5
    // and give (5 + 4) / 8 = 1. Four samples of 255 give 2044 / 8 = 255, so the result fits a
    // byte.
    return static_cast<std::uint8_t>((sum + 4) / 8);
}

}  // namespace

void reset_after_send(FeedbackForm& form) {
    // Taken out first because the assignment below overwrites every field. That assignment also
    // drops the texture handle without a release call, so the caller releases the texture
    // beforehand, as take_send_result does.
    std::string email = std::move(form.email);
    form = FeedbackForm{};
    form.email = std::move(email);
}

theme::Image half_size(const theme::Image& image) {
    // An odd last column gets no output pixel of its own but still counts as a neighbour: a width
    // of 5 gives 2 pixels, the second one read from columns 1 to 4.
    const std::uint32_t w = image.width / 2;
    const std::uint32_t h = image.height / 2;
    theme::Image out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    // A side of one pixel halves to zero, which leaves an image without pixels.
    if (w == 0 || h == 0) return out;
    // Across first (every source row), then down.
    const std::uint32_t src_w = image.width;
    // Half the width but still the full source height, since the second pass reads rows above and
    // below each output row. Two passes cost 4 + 4 reads per channel where a direct 4 × 4 filter
    // needs 16.
    std::vector<std::uint8_t> across(std::size_t{w} * image.height * 4);
    // Output column x is centred on source column 2x: x = 3 reads columns 5, 6, 7 and 8 with
    // weights 1, 3, 3, 1. The four channels are filtered separately.
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                across[(std::size_t{y} * w + x) * 4 + c] = tent(
                    [&](std::int64_t sx) { return image.rgba[(std::size_t{y} * src_w + sx) * 4 + c]; }, 2 * x, src_w);
    // The same filter over rows, reading the narrowed buffer; its row stride is therefore w and
    // not src_w.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                out.rgba[(std::size_t{y} * w + x) * 4 + c] = tent(
                    [&](std::int64_t sy) { return across[(std::size_t(sy) * w + x) * 4 + c]; }, 2 * y, image.height);
    return out;
}

std::optional<std::string> screenshot_png(const theme::Image& image, std::size_t limit) {
    // half_size indexes the pixels without a bounds check, so a short buffer has to be turned away
    // here.
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() < std::size_t{image.width} * image.height * 4)
        return std::nullopt;
    theme::Image current = image;
    // Cuts off bytes beyond the last pixel, so the buffer matches the dimensions exactly.
    current.rgba.resize(std::size_t{image.width} * image.height * 4);
    // Happens once, whatever the size: 3840 pixels become 1920, while 5000 become 2500 and are
    // encoded at that width.
    if (current.width > kSendWidthLimit) current = half_size(current);
    while (true) {
        auto png = theme::encode_png(current);
        if (!png) return std::nullopt;
        if (png->size() <= limit) return std::move(*png);
        // Tested after the size check, so one picture narrower than 400 pixels still gets its
        // chance. With PNGs that stay too large, 2560 goes to 1280, 640 and 320, and then the
        // function gives up. The shrinking width is what ends the loop.
        if (current.width < kSmallestWidth) return std::nullopt;
        current = half_size(current);
    }
}

FeedbackPayload build_payload(const FeedbackForm& form, const std::optional<fs::path>& meeting_folder) {
    FeedbackPayload payload;
    payload.kind = form.kind;
    payload.message = form.message;
    payload.email = form.email;
    payload.include_logs = form.attach_logs;
    payload.meeting_dir = meeting_folder;
    // A ticked box without a picture, or a picture that never fits, leaves the screenshot empty
    // and the feedback goes on without it. The encoding may take several rounds, which is why the
    // callers run this on a job.
    if (form.attach_screenshot && form.screenshot) payload.screenshot = screenshot_png(*form.screenshot);
    return payload;
}

std::string message_text(const FeedbackPayload& payload, std::string_view system_info) {
    // Trimmed here because build_payload copies the fields as typed. An empty address still gets
    // its "Reply to:" line.
    return fmt::format("{}\n\nKind: {}\nReply to: {}\n\n{}", trimmed(payload.message),
                       sorvik::feedback::kind_text(payload.kind), trimmed(payload.email), system_info);
}

std::string suggested_zip_name(std::chrono::sys_seconds local_wall) {
    // The time must already include the local offset, as start_save adds it. Two saves within the
    // same minute are offered the same name.
    return fmt::format("sorvik-feedback-{:%Y%m%d-%H%M}.zip", util::wall_fields(local_wall));
}

Status write_feedback_zip(const fs::path& target, const FeedbackPayload& payload) {
    const std::string message = message_text(payload, sorvik::feedback::system_info());
    std::vector<util::ZipEntry> entries{{"message.txt", message}};
    if (payload.screenshot) entries.push_back({"screenshot.png", *payload.screenshot});
    // Declared outside the block so that the bytes are still alive when zip_in_memory reads the
    // entries.
    std::string logs;
    if (payload.include_logs) {
        // The logs go in as a zip within the zip. An error here returns before the target has been
        // touched.
        logs = SORVIK_TRY(sorvik::feedback::build_logs_zip(payload.meeting_dir));
        entries.push_back({"logs.zip", logs});
    }
    auto zip = util::zip_in_memory(entries);
    if (!zip) return std::unexpected(std::move(zip.error()).context(fmt::format("writing {}", base::display(target))));
    // The archive is complete in memory by now, so the only step that touches the target is this
    // one.
    return util::write_atomic(target, *zip);
}

// ---- The dialog ---------------------------------------------------------------------------------

void kind_row(w::Gui& g, FeedbackForm& form) {
    w::horizontal(g, [&] {
        const std::pair<FeedbackKind, std::string_view> kinds[] = {
            {FeedbackKind::Problem, "Something is wrong"}, {FeedbackKind::Idea, "An idea"}, {FeedbackKind::Other, "Something else"}};
        // The id is built from the untranslated text, so it stays the same in every language.
        for (const auto& [kind, text] : kinds)
            if (w::radio(g, i18n::tr(text), form.kind == kind, std::string("feedback-kind/") + std::string(text)).clicked)
                form.kind = kind;
    });
}

void logs_contents(w::Gui& g, FeedbackForm& form, const std::optional<fs::path>& meeting_folder) {
    // Filled the first time this runs and emptied by open_feedback. An empty list still counts as
    // filled, so finding no logs does not cause another read on the next frame.
    if (!form.log_names) {
        std::vector<std::string> names;
        for (const sorvik::feedback::LogEntry& entry : sorvik::feedback::collect_logs(meeting_folder))
            names.push_back(entry.name);
        form.log_names = std::move(names);
    }
    // These two lines are fixed text; the names from collect_logs follow them.
    std::vector<std::string> lines{tr("system.txt — Sorvik's version, the operating system and language"),
                                   tr("settings.toml — your settings, with passwords and API keys removed")};
    lines.insert(lines.end(), form.log_names->begin(), form.log_names->end());
    for (const std::string& line : lines) w::weak_label(g, "\u2022  " + line);
    w::weak_label(g, i18n::tr("Never your audio, transcripts or notes."));
}

void dialog_buttons(w::Gui& g, const FeedbackForm& form, bool sending, DialogRequests& requests) {
    const theme::Palette& p = theme::palette(g.dark());
    w::horizontal(g, [&] {
        // A message of nothing but white space cannot be sent.
        const bool can_send = !sending && !base::trim_unicode_space(form.message).empty();
        const std::string send = theme::glyph(theme::icon::kPaperPlaneTilt) + "  " +
                                 (sending ? tr("Sending…") : tr("Send"));
        if (w::button(g, send, {.id = "feedback-send", .enabled = can_send, .text_color = w::Color{255, 255, 255, 255},
                                .fill = p.primary, .strong = true})
                .clicked)
            requests.send = true;
        if (w::button(g, i18n::tr("Cancel"), {.id = "feedback-cancel", .enabled = !sending}).clicked) requests.cancel = true;
        // Offered only after a failed send. start_send clears the error, so the button goes away
        // again while a new attempt runs.
        if (form.send_error &&
            w::button(g, theme::glyph(theme::icon::kFloppyDisk) + "  " + tr("Save as a file instead…"),
                      {.id = "feedback-save", .enabled = !sending})
                .clicked)
            requests.save = true;
    });
}

DialogRequests feedback_dialog(w::Gui& g, FeedbackForm& form, bool sending, const std::optional<fs::path>& meeting_folder) {
    const theme::Palette& p = theme::palette(g.dark());
    // Starts out all false on every call, so a flag stands for a click in this frame only.
    DialogRequests requests;
    const std::string heading = tr("Send feedback to the Sorvik team");
    w::label(g, heading, {.size = 17, .strong = true, .family = w::script_family(heading)});
    w::add_space(g, 4);
    w::weak_label(g, i18n::tr("Tell us what went wrong or what you would like Sorvik to do. It goes straight to the "
                              "team that makes Sorvik."));
    w::add_space(g, 8);
    // Drawn before the message field, so the hint there follows a newly chosen kind in the same
    // frame.
    kind_row(g, form);
    w::add_space(g, 4);
    w::text_field(g, "feedback-message", form.message,
                  {.hint = form.kind == FeedbackKind::Problem ? tr("What happened? What did you expect instead?")
                                                              : tr("Your message"),
                   .width = kDialogWidth, .padding = w::Vec2{10, 8}, .rows = 6});
    w::text_field(g, "feedback-email", form.email,
                  {.hint = tr("Your email, if you would like an answer (optional)"), .width = kDialogWidth,
                   .min_height = 30, .padding = w::Vec2{10, 6}});
    w::add_space(g, 8);
    w::checkbox(g, i18n::tr("Attach a screenshot of the Sorvik window"), form.attach_screenshot, "feedback-attach-shot");
    if (form.attach_screenshot) {
        if (!form.texture || !*form.texture || !form.screenshot) {
            w::weak_label(g, i18n::tr("No screenshot could be taken."));
        } else {
            // Shrinks to 260 points at most and never enlarges: a width of 1040 gives a scale of
            // 0.25, a width of 200 stays at 1. One factor for both sides keeps the proportions.
            const float scale = std::min(1.0f, kShotWidth / static_cast<float>(form.texture->width));
            w::image(g, *form.texture, {form.texture->width * scale, form.texture->height * scale}, "feedback-shot");
            w::weak_label(g, i18n::tr("It shows what was on screen when you opened this window, including any meeting text."));
        }
    }
    w::checkbox(g, i18n::tr("Attach Sorvik's logs (they help us find the problem)"), form.attach_logs,
                "feedback-attach-logs");
    // Hiding the section leaves log_names filled, so ticking the box again does not read the logs
    // anew.
    if (form.attach_logs)
        w::collapsing(g, i18n::tr("What the logs contain"), "feedback-logs", false,
                      [&] { logs_contents(g, form, meeting_folder); });
    if (form.send_error) {
        w::add_space(g, 6);
        w::label(g, i18n::tr_args("Could not send: {error}", {{"error", *form.send_error}}),
                 {.color = p.danger, .wrap = true});
    }
    w::add_space(g, 12);
    dialog_buttons(g, form, sending, requests);
    return requests;
}

}  // namespace sorvik::ui::feedback
