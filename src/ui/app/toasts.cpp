/*
 * Keeps the window's short messages in App::toasts and draws them in the bottom right corner. New
 * messages pass through add_toast, which merges repeats and limits the list, and so keeps it
 * ordered from oldest to newest. Each frame draw_toasts first drops what has outlived its time,
 * then draws the rest through toast_view and removes the one the user dismissed.
 */
#include "ui/app/toasts.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::app {

namespace w = widgets;

// A repeat, with the same text and the same error flag, replaces the earlier toast: a toast shown
// twice comes back at the end with count 3 and a fresh life. The same text as an error and as a
// plain message stays two toasts.
void add_toast(std::vector<Toast>& toasts, std::string text, bool error, Instant now) {
    int count = 1;
    const auto same = std::find_if(toasts.begin(), toasts.end(),
                                   [&](const Toast& t) { return t.text == text && t.error == error; });
    if (same != toasts.end()) {
        // Read before the erase, which invalidates `same`.
        count = same->count + 1;
        toasts.erase(same);
    }
    toasts.push_back(Toast{std::move(text), now, error, count});
    // Cuts from the front, where the oldest toasts are.
    if (toasts.size() > kMaxToasts) toasts.erase(toasts.begin(), toasts.end() - kMaxToasts);
}

void toast(App& app, std::string text) { add_toast(app.toasts, std::move(text), false, app.now()); }

void toast_error(App& app, std::string text) { add_toast(app.toasts, std::move(text), true, app.now()); }

void show_notices(App& app, std::vector<widgets::Notice> notices) {
    for (widgets::Notice& notice : notices) {
        if (notice.error) {
            toast_error(app, std::move(notice.text));
        } else {
            toast(app, std::move(notice.text));
        }
    }
}

void expire_toasts(std::vector<Toast>& toasts, Instant now) {
    std::erase_if(toasts, [now](const Toast& t) {
        // A toast stamped later than `now` has no age yet and is kept.
        if (now < t.created) return false;
        // The limit itself counts as expired: a toast goes as soon as its age equals its life.
        return now - t.created >= (t.error ? kErrorToastLife : kToastLife);
    });
}

namespace {

// Glyphs of the icon font.
constexpr const char* kWarningCircle = "\uE4E2";
constexpr const char* kCheckCircle = "\uE184";
constexpr const char* kClose = "\uE4F6";

}  // namespace

ToastView toast_view(const Toast& toast, bool dark) {
    const theme::Palette& p = theme::palette(dark);
    ToastView view;
    view.text = toast.text;
    view.icon = toast.error ? kWarningCircle : kCheckCircle;
    view.icon_color = toast.error ? p.danger : p.success;
    view.border = toast.error ? p.danger : p.border;
    view.fill = p.card;
    // Left empty for a single message, which tells draw_toasts to leave the label out; a count of
    // 3 gives "×3".
    if (toast.count > 1) view.count = fmt::format("\u00D7{}", toast.count);
    return view;
}

void draw_toasts(App& app, w::Gui& gui) {
    expire_toasts(app.toasts, app.now());
    if (app.toasts.empty()) return;
    // Only noted while drawing and erased afterwards: erasing inside the loop would shift the
    // toasts still to be drawn and the indices their ids are built from.
    std::optional<std::size_t> dismissed;
    w::floating_area(gui, {.id = "toasts", .corner = w::Corner::BottomRight, .offset = {18, 18}}, [&] {
        for (std::size_t i = 0; i < app.toasts.size(); ++i) {
            const ToastView view = toast_view(app.toasts[i], gui.dark());
            w::framed(gui,
                      {.id = fmt::format("toast-{}", i), .fill = view.fill, .border = view.border, .border_width = 1,
                       .rounding = 10, .padding = {12, 10}, .content_width = 440},
                      [&] {
                          w::horizontal(gui, [&] {
                              w::label(gui, view.icon, {.color = view.icon_color, .size = 18});
                              w::label(gui, view.text, {.wrap = false});
                              if (!view.count.empty())
                                  w::label(gui, view.count, {.color = theme::palette(gui.dark()).weak_text});
                              const w::ButtonStyle close{.id = fmt::format("dismiss-{}", i),
                                                         .frameless = true,
                                                         .min_size = {28, 28},
                                                         .text_size = 16,
                                                         .hint = std::string(i18n::tr("Dismiss"))};
                              if (w::button(gui, kClose, close).clicked) dismissed = i;
                          });
                      });
            w::space(gui, 6);
        }
    });
    if (dismissed && *dismissed < app.toasts.size())
        app.toasts.erase(app.toasts.begin() + static_cast<std::ptrdiff_t>(*dismissed));
}

}  // namespace sorvik::ui::app
