// The headless frame runner: the window's drawing without a display, for tests and benchmarks.
// It owns a toolkit context with the window's fonts, a display of fixed size, a clock that moves
// by a fixed step per frame, scripted mouse and keyboard input, a viewport and a repaint signal
// that record what the code asked of the window, and the frame log of the last frame.
//
//     FrameRunner runner;                                  // 1240 × 800 points, 16 ms per frame
//     runner.on_frame([&](widgets::Gui& g) { ui::frame(app, g); });
//     runner.run(2);
//     runner.click("Dismiss");                             // press and release over it
//     EXPECT_EQ(runner.log().all(widgets::Kind::Frame, "toasts").size(), 1);
//
// Input helpers look the widget up in the last frame's log; one that is not there throws
// std::runtime_error with the log in its message, so a test fails with what was drawn.
//
// Thread-safety: the thread that made the runner. Only one runner's frame runs at a time in a
// process (the toolkit's current context is process-wide).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::headless {

// What the code asked of the window, in order.
class RecordingViewport final : public widgets::Viewport {
public:
    void set_visible(bool visible) override;
    void unminimise() override;
    void minimise() override;
    void focus() override;
    bool close_requested() const override { return close_this_frame_; }
    void cancel_close() override;
    void close() override;
    void request_screenshot() override;
    std::optional<Screenshot> take_screenshot() override;

    bool visible() const { return visible_; }
    // "show", "hide", "unminimise", "minimise", "focus", "cancel_close", "close", "screenshot", in order.
    const std::vector<std::string>& commands() const { return commands_; }
    void clear_commands() { commands_.clear(); }
    // The screenshot handed out after a request (a plain picture of the display size).
    void set_screenshot(Screenshot shot) { shot_ = std::move(shot); }

    // The runner's side.
    void request_close_from_outside() { close_pending_ = true; }
    void start_frame();
    // Whether the frame just drawn ends the event loop (a close that nobody cancelled).
    bool finish_frame();

private:
    bool visible_ = true;
    bool close_pending_ = false;
    bool close_this_frame_ = false;
    bool cancelled_ = false;
    bool screenshot_asked_ = false;
    std::optional<Screenshot> shot_;
    std::vector<std::string> commands_;
};

using widgets::RecordingRepaint;

struct RunnerOptions {
    widgets::Vec2 display{1240, 800};
    std::chrono::milliseconds step{16};
    bool dark = false;
    // Device pixels per point: the display stays `display` points, the log's rectangles and the
    // pointer's positions are in pixels.
    float scale = 1;
};

class FrameRunner {
public:
    using FrameFn = std::function<void(widgets::Gui&)>;

    explicit FrameRunner(RunnerOptions options = {});
    ~FrameRunner();
    FrameRunner(const FrameRunner&) = delete;
    FrameRunner& operator=(const FrameRunner&) = delete;

    // What each frame draws.
    void on_frame(FrameFn frame) { frame_ = std::move(frame); }

    // Draws `frames` frames with the input as it stands (nothing once the window has closed).
    void run(int frames = 1);
    // The mouse over the widget showing `text` (or with id `id`) in the last frame, pressed in one
    // frame and released in the next: a click.
    void click(std::string_view text);
    void click_id(std::string_view id);
    void click_at(widgets::Vec2 point);
    // One frame with the mouse over the widget showing `text`.
    void hover(std::string_view text);
    // The same with the secondary (right) button: pressed in one frame, released in the next.
    void right_click_at(widgets::Vec2 point);
    void right_click_id(std::string_view id);
    // The primary button held from `from`, the pointer moved to `to` in `steps` frames, and
    // released there in one more frame: a drag.
    void drag(widgets::Vec2 from, widgets::Vec2 to, int steps = 4);
    // The pieces of a drag, one frame each: press at a point, move while held, release.
    void press_at(widgets::Vec2 point);
    void move_to(widgets::Vec2 point);
    void release();
    // The mouse wheel turned by `notches` (positive: away from the user, up) over the pointer, in
    // one frame.
    void wheel(float notches);
    // The pointer leaves the window (it has no position) for one frame.
    void leave();
    // `key` pressed with `mods` in one frame and released in the next.
    void press(widgets::Key key, widgets::Mods mods = {});
    // Keys held from now on (until release), as a person holds Ctrl and Q.
    void hold(widgets::Key key, widgets::Mods mods = {});
    void release_keys();
    // Text typed into the focused field over one frame.
    void type(std::string_view text);
    // The desktop asks the window to close (its close button); the next frame sees it.
    void request_close() { viewport_.request_close_from_outside(); }
    // Time passes without a frame.
    void advance(std::chrono::milliseconds time) { now_ += time; }

    widgets::Instant now() const { return now_; }
    // The runner's clock, for code under test that takes one.
    widgets::Clock clock();
    widgets::Gui& gui() { return *gui_; }
    const widgets::FrameLog& log() const { return log_; }
    RecordingViewport& viewport() { return viewport_; }
    RecordingRepaint& repaint() { return *repaint_; }
    widgets::TextureLoader& textures();
    // Whether the event loop has ended (a close request that no frame cancelled).
    bool ended() const { return ended_; }
    std::uint64_t frames_drawn() const { return frames_; }

    // Finds what the input helpers look for; throws std::runtime_error when it is not there.
    const widgets::Item& find(std::string_view text) const;
    const widgets::Item& find_id(std::string_view id) const;

private:
    void draw_one();

    RunnerOptions options_;
    ImGuiContext* toolkit_ = nullptr;
    widgets::Instant now_;
    RecordingViewport viewport_;
    std::shared_ptr<RecordingRepaint> repaint_;
    std::unique_ptr<widgets::TextureLoader> textures_;
    std::unique_ptr<widgets::Gui> gui_;
    widgets::FrameLog log_;
    FrameFn frame_;
    widgets::Vec2 mouse_{-1, -1};
    bool mouse_down_ = false;
    bool right_down_ = false;
    std::vector<widgets::Key> held_;
    widgets::Mods held_mods_;
    std::string typed_;
    bool ended_ = false;
    std::uint64_t frames_ = 0;
};

}  // namespace sorvik::ui::headless
