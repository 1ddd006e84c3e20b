// Toasts: short messages in the bottom-right corner of the window that go away by themselves.
// Any part of the window adds them; the frame draws them once per frame.
//
// Bounded: a message that is already on show is not added again (its count goes up and its life
// starts over, at the bottom of the stack), and at most kMaxToasts are kept (the oldest go).
//
// Thread-safety: the window thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "ui/app/app.hpp"
#include "ui/widgets/notice.hpp"

namespace sorvik::ui::app {

inline constexpr std::chrono::seconds kToastLife{5};
inline constexpr std::chrono::seconds kErrorToastLife{12};
inline constexpr std::size_t kMaxToasts = 6;

// A plain toast with `text` (already translated) at the app's current instant.
void toast(App& app, std::string text);
// An error toast: red border, warning icon, a longer life.
void toast_error(App& app, std::string text);
// The notices a screen handed back, each as a toast of its kind, in their order.
void show_notices(App& app, std::vector<widgets::Notice> notices);

// Adds a toast to `toasts` by the rules above.
void add_toast(std::vector<Toast>& toasts, std::string text, bool error, Instant now);
// Drops the toasts whose life is over at `now` (a toast dated after `now` stays); the order of
// the others is kept.
void expire_toasts(std::vector<Toast>& toasts, Instant now);

// What one toast shows.
struct ToastView {
    std::string text;
    std::string icon;      // the status glyph: warning circle or check circle
    widgets::Color icon_color;
    widgets::Color border;
    widgets::Color fill;
    std::string count;     // "×3" for a message that came three times, else empty
};
ToastView toast_view(const Toast& toast, bool dark);

// Drops expired toasts, draws the others in the corner and removes the one whose Dismiss button
// was clicked.
void draw_toasts(App& app, widgets::Gui& gui);

}  // namespace sorvik::ui::app
