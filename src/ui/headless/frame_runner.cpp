/*
 * Drives Dear ImGui frames from scripted input and a clock moved by hand, so an interface can be
 * exercised without a window or any drawing on screen. The input methods change the stored
 * pointer, button, key and text state, and most of them then draw one or more frames; draw_one
 * copies that state into ImGui, calls the frame function and moves the clock on by one step.
 * Widgets are looked up in the log of the last frame, so a frame must have been drawn before one
 * can be found or clicked by its text or id. The viewport records window commands instead of
 * carrying them out, and its verdict on a close request ends the run.
 */
#include "ui/headless/frame_runner.hpp"

#include <algorithm>
#include <cfloat>
#include <stdexcept>

#include <fmt/format.h>
#include <imgui.h>

#include "ui/widgets/scale.hpp"

namespace sorvik::ui::headless {

using widgets::Key;

// ---- RecordingViewport --------------------------------------------------------------------------

void RecordingViewport::set_visible(bool visible) {
    visible_ = visible;
    commands_.emplace_back(visible ? "show" : "hide");
}

void RecordingViewport::unminimise() { commands_.emplace_back("unminimise"); }

void RecordingViewport::minimise() { commands_.emplace_back("minimise"); }

void RecordingViewport::focus() { commands_.emplace_back("focus"); }

void RecordingViewport::cancel_close() {
    cancelled_ = true;
    commands_.emplace_back("cancel_close");
}

void RecordingViewport::close() {
    close_pending_ = true;
    commands_.emplace_back("close");
}

void RecordingViewport::request_screenshot() {
    screenshot_asked_ = true;
    commands_.emplace_back("screenshot");
}

// Answers a request once. While no image has been set the request stays open, and the image itself
// is kept for later requests.
std::optional<widgets::Viewport::Screenshot> RecordingViewport::take_screenshot() {
    if (!screenshot_asked_ || !shot_) return std::nullopt;
    screenshot_asked_ = false;
    return shot_;
}

// A close takes effect in the frame after it was asked for: close() during frame 3 is picked up at
// the start of frame 4, and frame 4 ends the run unless cancel_close is called within it. A cancel
// from an earlier frame is forgotten here.
void RecordingViewport::start_frame() {
    close_this_frame_ = close_pending_;
    close_pending_ = false;
    cancelled_ = false;
}

bool RecordingViewport::finish_frame() { return close_this_frame_ && !cancelled_; }

// ---- FrameRunner --------------------------------------------------------------------------------

namespace {

// Textures are only named: nothing is drawn.
class NamedTextures final : public widgets::TextureLoader {
public:
    widgets::Texture load(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                          bool) override {
        // The pixels must be exactly four bytes each, or an empty texture comes back. Widening the
        // width first keeps the product out of 32-bit arithmetic, where 65536 by 65536 by 4 would
        // wrap to 0.
        if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) return {};
        // Counting up before use makes the first id 1, so 0 is not given to a loaded texture.
        return {++next_, width, height};
    }
    void release(const widgets::Texture&) override {}

private:
    std::uintptr_t next_ = 0;
};

// An arbitrary start, far from the clock's zero so that "60 seconds before creation" exists.
constexpr std::chrono::hours kStart{1000};

// The key's enum value is itself the index into ImGui's key table.
void set_key(ImGuiIO& io, Key key, bool down) { io.KeysDown[static_cast<int>(key)] = down; }

}  // namespace

FrameRunner::FrameRunner(RunnerOptions options)
    : options_(options),
      toolkit_(widgets::create_toolkit()),
      now_(widgets::Instant{} + kStart),
      repaint_(std::make_shared<RecordingRepaint>()),
      textures_(std::make_unique<NamedTextures>()) {
    gui_ = std::make_unique<widgets::Gui>(widgets::Gui::Parts{
        .toolkit = toolkit_, .clock = clock(), .viewport = &viewport_, .repaint = repaint_, .textures = textures_.get()});
    gui_->attach_log(&log_);
    gui_->set_dark(options_.dark);
    widgets::set_screen_scale(*gui_, options_.scale);
    gui_->rebuild_fonts();
    // The screenshot is a stand-alone image of the display's size with every channel at 255, which
    // is opaque white.
    viewport_.set_screenshot({static_cast<std::uint32_t>(options_.display.x),
                              static_cast<std::uint32_t>(options_.display.y),
                              std::vector<std::uint8_t>(static_cast<std::size_t>(options_.display.x) *
                                                            static_cast<std::size_t>(options_.display.y) * 4,
                                                        255)});
}

FrameRunner::~FrameRunner() {
    // The interface object was built on the toolkit context, so it has to go before that context
    // is destroyed.
    gui_.reset();
    widgets::destroy_toolkit(toolkit_);
}

widgets::Clock FrameRunner::clock() {
    // The function holds a pointer to this runner, so it must not be called after the runner is
    // gone.
    return [this] { return now_; };
}

widgets::TextureLoader& FrameRunner::textures() { return *textures_; }

void FrameRunner::draw_one() {
    // Once a close has gone through, later input methods draw nothing, and the frame count and
    // clock stand still.
    if (ended_) return;
    // ImGui has one current context at a time; choosing it here lets several runners take turns.
    ImGui::SetCurrentContext(toolkit_);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(options_.display.x, options_.display.y);
    io.DeltaTime = std::chrono::duration<float>(options_.step).count();
    // The pointer is placed in pixels, as the log's rectangles are.
    const float k = options_.scale > 0 ? options_.scale : 1.0f;
    // At scale 2, pixel 300 becomes 150. The value -FLT_MAX is ImGui's sign for no pointer and is
    // passed on undivided.
    io.MousePos = mouse_.x == -FLT_MAX ? ImVec2(-FLT_MAX, -FLT_MAX) : ImVec2(mouse_.x / k, mouse_.y / k);
    io.MouseDown[0] = mouse_down_;
    io.MouseDown[1] = right_down_;
    // The table is rebuilt from the held keys each frame, so a key dropped from the list since the
    // last frame reads as up.
    for (bool& down : io.KeysDown) down = false;
    for (Key key : held_) set_key(io, key, true);
    io.KeyCtrl = held_mods_.ctrl;
    io.KeyShift = held_mods_.shift;
    io.KeyAlt = held_mods_.alt;
    if (!typed_.empty()) {
        io.AddInputCharactersUTF8(typed_.c_str());
        // Typed text reaches a single frame; left in place it would be entered again in the next
        // one.
        typed_.clear();
    }
    // Must come before the frame function, because it clears the cancel flag that the function may
    // set.
    viewport_.start_frame();
    ImGui::NewFrame();
    gui_->begin_frame();
    if (frame_) frame_(*gui_);
    gui_->end_frame();
    ImGui::Render();
    // Between frames, as in the shell: faces and characters the frame asked for.
    gui_->rebuild_fonts();
    ++frames_;
    if (viewport_.finish_frame()) ended_ = true;
    // Time moves only here, so every clock reading within one frame gives the same instant.
    now_ += options_.step;
}

void FrameRunner::run(int frames) {
    for (int i = 0; i < frames; ++i) draw_one();
}

const widgets::Item& FrameRunner::find(std::string_view text) const {
    if (const widgets::Item* item = log_.find(text)) return *item;
    // The text of all that was drawn goes into the error, so a failed lookup shows what was there
    // instead.
    throw std::runtime_error(fmt::format("no widget shows \"{}\" in the last frame; it drew:\n{}", text, log_.dump()));
}

const widgets::Item& FrameRunner::find_id(std::string_view id) const {
    if (const widgets::Item* item = log_.find_id(id)) return *item;
    throw std::runtime_error(fmt::format("no widget has the id \"{}\" in the last frame; it drew:\n{}", id, log_.dump()));
}

// Press and release fall in separate frames, since ImGui sees a click as a change of the button
// between frames. The pointer stays at the point afterwards.
void FrameRunner::click_at(widgets::Vec2 point) {
    mouse_ = point;
    mouse_down_ = true;
    draw_one();
    mouse_down_ = false;
    draw_one();
}

void FrameRunner::wheel(float notches) {
    ImGui::SetCurrentContext(toolkit_);
    // Written straight into ImGui's input, so the context has to be chosen before draw_one does
    // it. ImGui clears the wheel at the end of the frame, so one call scrolls once.
    ImGui::GetIO().MouseWheel += notches;
    draw_one();
}

void FrameRunner::click(std::string_view text) { click_at(find(text).rect.centre()); }

void FrameRunner::click_id(std::string_view id) { click_at(find_id(id).rect.centre()); }

void FrameRunner::hover(std::string_view text) {
    mouse_ = find(text).rect.centre();
    draw_one();
}

void FrameRunner::right_click_at(widgets::Vec2 point) {
    mouse_ = point;
    right_down_ = true;
    draw_one();
    right_down_ = false;
    draw_one();
}

void FrameRunner::right_click_id(std::string_view id) { right_click_at(find_id(id).rect.centre()); }

// Leaves the button down over later frames until release or the end of a click_at.
void FrameRunner::press_at(widgets::Vec2 point) {
    mouse_ = point;
    mouse_down_ = true;
    draw_one();
}

void FrameRunner::move_to(widgets::Vec2 point) {
    mouse_ = point;
    draw_one();
}

void FrameRunner::release() {
    mouse_down_ = false;
    draw_one();
}

void FrameRunner::leave() {
    mouse_ = {-FLT_MAX, -FLT_MAX};
    draw_one();
}

void FrameRunner::drag(widgets::Vec2 from, widgets::Vec2 to, int steps) {
    press_at(from);
    // Zero or negative steps count as one, which also keeps the division below from dividing by
    // zero.
    const int n = std::max(steps, 1);
    for (int i = 1; i <= n; ++i) {
        // Starting at 1 skips the point already pressed, and the last step gives t = 1, the
        // target. From x 0 to 100 in 4 steps the pointer visits 25, 50, 75 and 100; with the press
        // and the release that makes 6 frames.
        const float t = static_cast<float>(i) / static_cast<float>(n);
        move_to({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    release();
}

void FrameRunner::press(Key key, widgets::Mods mods) {
    hold(key, mods);
    draw_one();
    // This lets go of every held key, including those an earlier hold put down, and the second
    // frame shows them released.
    release_keys();
    draw_one();
}

void FrameRunner::hold(Key key, widgets::Mods mods) {
    // Draws no frame itself, so several keys can be gathered before the next one. A key is listed
    // once, while the modifiers of the latest call replace the earlier ones.
    if (std::find(held_.begin(), held_.end(), key) == held_.end()) held_.push_back(key);
    held_mods_ = mods;
}

void FrameRunner::release_keys() {
    held_.clear();
    held_mods_ = {};
}

void FrameRunner::type(std::string_view text) {
    typed_ = std::string(text);
    draw_one();
}

}  // namespace sorvik::ui::headless
