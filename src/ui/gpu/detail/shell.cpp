#include "ui/gpu/detail/shell.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "ui/gpu/detail/screen_scale.hpp"
#include "ui/platform/linux.hpp"
#include "ui/widgets/scale.hpp"
#include "util/atomic.hpp"
#include "util/log.hpp"

namespace sorvik::ui::gpu::detail {

namespace {

using Clock = std::chrono::steady_clock;

void set_icon(SDL_Window* window, const theme::Image& icon) {
    if (icon.rgba.empty()) return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(icon.rgba.data()), static_cast<int>(icon.width), static_cast<int>(icon.height), 32,
        static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window, surface);
    SDL_FreeSurface(surface);
}

auto logger() { return util::log::get("sorvik::ui::gpu"); }

static_assert(static_cast<int>(widgets::Key::A) == SDL_SCANCODE_A && static_cast<int>(widgets::Key::Up) == SDL_SCANCODE_UP &&
                  static_cast<int>(widgets::Key::Digit1) == SDL_SCANCODE_1 &&
                  static_cast<int>(widgets::Key::Slash) == SDL_SCANCODE_SLASH &&
                  static_cast<int>(widgets::Key::F2) == SDL_SCANCODE_F2 &&
                  static_cast<int>(widgets::Key::Delete) == SDL_SCANCODE_DELETE,
              "the widget layer's keys are SDL scancodes");

}  // namespace

// In a file of its own: the window system's headers define names (Status, None) this file uses.
std::uint64_t x11_window_id(SDL_Window* window);

// ---- Shortcut keys ------------------------------------------------------------------------------

int shortcut_scancode(int scancode, std::int32_t keycode, bool latin_layout) {
    if (!latin_layout || (keycode & SDLK_SCANCODE_MASK) != 0) return scancode;
    if (keycode >= 'a' && keycode <= 'z') return SDL_SCANCODE_A + (keycode - 'a');
    switch (keycode) {
        case ',': return SDL_SCANCODE_COMMA;
        case '.': return SDL_SCANCODE_PERIOD;
        case '/': return SDL_SCANCODE_SLASH;
        default: break;
    }
    const bool taken_position = (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) ||
                                scancode == SDL_SCANCODE_COMMA || scancode == SDL_SCANCODE_PERIOD ||
                                scancode == SDL_SCANCODE_SLASH;
    // Enter, Escape, Backspace, Tab, Space and Delete have character keycodes of their own.
    const bool printable = keycode > ' ' && keycode != SDLK_DELETE;
    return printable && taken_position ? SDL_SCANCODE_UNKNOWN : scancode;
}

bool latin_layout(const std::array<std::int32_t, 26>& letter_keycodes) {
    return std::ranges::any_of(letter_keycodes, [](std::int32_t k) { return k >= 'a' && k <= 'z'; });
}

namespace {

bool current_layout_is_latin() {
    std::array<std::int32_t, 26> keys{};
    for (int i = 0; i < 26; ++i) keys[i] = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(SDL_SCANCODE_A + i));
    return latin_layout(keys);
}

// ---- Repaint ------------------------------------------------------------------------------------

// Repaint requests from any thread: the earliest due time, and a wake-up event for the loop.
class SdlRepaint final : public widgets::Repaint {
public:
    explicit SdlRepaint(Uint32 wake_event) : wake_event_(wake_event) {}

    void request_after(std::chrono::milliseconds after) override {
        const Clock::time_point due = Clock::now() + std::max(after, std::chrono::milliseconds(0));
        {
            std::lock_guard lock(mutex_);
            if (closed_ || (due_ && *due_ <= due)) return;
            due_ = due;
            // Woken only when this request comes before the one the loop waits for.
            SDL_Event event{};
            event.type = wake_event_;
            SDL_PushEvent(&event);
        }
    }

    // The time the loop may sleep until the next frame is due; nothing: no frame asked for.
    std::optional<Clock::duration> wait(Clock::time_point now) {
        std::lock_guard lock(mutex_);
        if (!due_) return std::nullopt;
        return std::max(*due_ - now, Clock::duration::zero());
    }
    // Whether a frame is due now; the request is then used up.
    bool take_due(Clock::time_point now) {
        std::lock_guard lock(mutex_);
        if (!due_ || *due_ > now) return false;
        due_.reset();
        return true;
    }
    // After the loop: SDL is about to go, and requests from jobs still running are dropped.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }

private:
    Uint32 wake_event_;
    std::mutex mutex_;
    std::optional<Clock::time_point> due_;
    bool closed_ = false;
};

// ---- Viewport -----------------------------------------------------------------------------------

class SdlViewport final : public widgets::Viewport {
public:
    explicit SdlViewport(SDL_Window* window, bool visible) : window_(window), visible_(visible) {}

    void set_visible(bool visible) override {
        visible_ = visible;
        if (visible)
            SDL_ShowWindow(window_);
        else
            SDL_HideWindow(window_);
    }
    void unminimise() override {
        if (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_);
    }
    void minimise() override { SDL_MinimizeWindow(window_); }
    void focus() override {
        SDL_RaiseWindow(window_);
        SDL_SetWindowInputFocus(window_);
    }
    bool close_requested() const override { return close_this_frame_; }
    void cancel_close() override { cancelled_ = true; }
    void close() override { close_pending_ = true; }
    void request_screenshot() override { screenshot_asked_ = true; }
    std::optional<Screenshot> take_screenshot() override { return std::exchange(shot_, std::nullopt); }

    bool visible() const { return visible_; }
    void close_from_outside() { close_pending_ = true; }
    void start_frame() {
        close_this_frame_ = close_pending_;
        close_pending_ = false;
        cancelled_ = false;
    }
    bool finish_frame() const { return close_this_frame_ && !cancelled_; }
    bool screenshot_asked() const { return screenshot_asked_; }
    void deliver_screenshot(Screenshot shot) {
        screenshot_asked_ = false;
        shot_ = std::move(shot);
    }

private:
    SDL_Window* window_;
    bool visible_;
    bool close_pending_ = false;
    bool close_this_frame_ = false;
    bool cancelled_ = false;
    bool screenshot_asked_ = false;
    std::optional<Screenshot> shot_;
};

// ---- Textures -----------------------------------------------------------------------------------

class GlTextures final : public widgets::TextureLoader {
public:
    ~GlTextures() override {
        if (!made_.empty()) glDeleteTextures(static_cast<GLsizei>(made_.size()), made_.data());
    }
    widgets::Texture load(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                          bool linear) override {
        if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4) return {};
        GLuint id = 0;
        glGenTextures(1, &id);
        if (id == 0) return {};
        glBindTexture(GL_TEXTURE_2D, id);
        const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, rgba.data());
        made_.push_back(id);
        changed_ = true;
        return {id, width, height};
    }
    void release(const widgets::Texture& texture) override {
        const auto it = std::find(made_.begin(), made_.end(), static_cast<GLuint>(texture.id));
        if (it == made_.end()) return;
        glDeleteTextures(1, &*it);
        made_.erase(it);
        changed_ = true;
    }
    // Whether a texture came or went since the last call (a freed name may come back with other
    // pixels under it).
    bool take_changed() { return std::exchange(changed_, false); }

private:
    std::vector<GLuint> made_;
    bool changed_ = false;
};

// ---- Owners of the SDL objects ------------------------------------------------------------------

struct SdlSession {
    bool video = false;
    SDL_Window* window = nullptr;
    SDL_GLContext gl = nullptr;
    ImGuiContext* toolkit = nullptr;
    bool sdl_backend = false;
    bool gl_backend = false;
    ~SdlSession() {
        if (toolkit) ImGui::SetCurrentContext(toolkit);
        if (gl_backend) ImGui_ImplOpenGL3_Shutdown();
        if (sdl_backend) ImGui_ImplSDL2_Shutdown();
        if (toolkit) widgets::destroy_toolkit(toolkit);
        if (gl) SDL_GL_DeleteContext(gl);
        if (window) {
            platform::set_dialog_parent(0);
            SDL_DestroyWindow(window);
        }
        if (video) SDL_Quit();
    }
};

Result<widgets::Viewport::Screenshot> read_pixels(SDL_Window* window) {
    int w = 0;
    int h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (w <= 0 || h <= 0) return fail_msg("the window has no size");
    widgets::Viewport::Screenshot shot{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
    std::vector<std::uint8_t> flipped(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, flipped.data());
    shot.rgba.resize(flipped.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy_n(flipped.data() + static_cast<std::size_t>(h - 1 - y) * row, row, shot.rgba.data() + y * row);
    return shot;
}

using ResetStatusFn = GLenum(APIENTRY*)();
constexpr GLenum kNoError = 0;

// The frame log as the tests of the real program read it.
std::string frame_log_text(const widgets::FrameLog& log, std::uint64_t frame, bool visible) {
    return fmt::format("{{\n  \"frame\": {},\n  \"visible\": {},\n  \"items\": {}\n}}", frame, visible, log.to_json());
}

}  // namespace

Status run_shell(const ShellOptions& options, const MakeApp& make_app, platform::Appearance& appearance) {
    SdlSession session;
    // A desktop program: the screen saver may run, and closing the window is the program's
    // own business (it hides). SIGTERM, SIGINT and SIGHUP are the window process's (end_requested).
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, options.title.c_str());
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", options.app_id.c_str());
    SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", options.app_id.c_str());
    // A desktop window or none: without a display SDL would fall back to an off-screen window
    // nobody sees. SDL_VIDEODRIVER, when set, still decides.
    if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    if (options.software) setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // The software renderer (llvmpipe) starts a rasterizer thread per processor and wakes every
    // one of them for each frame. A frame of this window is small: four threads keep up with the
    // level meters' 50 ms repaints for a fifth less work on the window thread and a quarter less
    // for the process (on a machine loaded three programs deep, a fifth fewer frames). Read while
    // the window and its context are made and taken out again after, so programs started from the
    // window keep their own default; a value the user set stands. GPU drivers ignore it.
    const bool set_lp_threads = !std::getenv("LP_NUM_THREADS");
    if (set_lp_threads) {
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    }
    // Without a session bus (a bare X session) the D-Bus library behind SDL would start one of its
    // own through dbus-launch, slowly, and leave it running after the program ends.
    if (!platform::session_bus_known()) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail_fmt("{}", SDL_GetError());
    session.video = true;
    const Uint32 wake_event = SDL_RegisterEvents(1);

    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                         (options.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    session.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      options.width, options.height, flags);
    if (!session.window) return fail_fmt("creating the window: {}", SDL_GetError());
    // The layout is in points; the desktop's scale says how many pixels a point takes, and the
    // window opens at its size in points.
    float scale = detail::read_screen_scale(session.window);
    const auto scaled = [&](int points) { return static_cast<int>(std::lround(points * scale)); };
    if (scale != 1.0f) {
        SDL_SetWindowSize(session.window, scaled(options.width), scaled(options.height));
        SDL_SetWindowPosition(session.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    SDL_SetWindowMinimumSize(session.window, scaled(options.min_width), scaled(options.min_height));
    // File dialogs belong to this window: the desktop keeps them above it.
    platform::set_dialog_parent(x11_window_id(session.window));
    // A robust context reports a reset of the device (a driver that crashed and came back).
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_ROBUST_ACCESS_FLAG);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_LOSE_CONTEXT);
    session.gl = SDL_GL_CreateContext(session.window);
    if (!session.gl) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_RESET_NOTIFICATION, SDL_GL_CONTEXT_RESET_NO_NOTIFICATION);
        session.gl = SDL_GL_CreateContext(session.window);
    }
    if (set_lp_threads) unsetenv("LP_NUM_THREADS");
    if (!session.gl) return fail_fmt("creating the OpenGL context: {}", SDL_GetError());
    SDL_GL_MakeCurrent(session.window, session.gl);
    SDL_GL_SetSwapInterval(1);

    const auto text_of = [](GLenum name) {
        const auto* text = reinterpret_cast<const char*>(glGetString(name));
        return std::string(text ? text : "");
    };
    const std::string renderer = text_of(GL_RENDERER);
    const Adapter adapter{renderer, is_software_renderer(renderer) ? Adapter::Type::Cpu : Adapter::Type::Gpu};
    if (options.software) {
        auto chosen = pick_software_adapter({adapter});
        if (!chosen) return std::unexpected(std::move(chosen.error()));
    }
    logger()->info("window drawn with {} (OpenGL {}, {})", renderer, text_of(GL_VERSION),
                   adapter.type == Adapter::Type::Cpu ? "Cpu" : "Gpu");
    ResetStatusFn reset_status = nullptr;
    if (SDL_GL_ExtensionSupported("GL_ARB_robustness"))
        reset_status = reinterpret_cast<ResetStatusFn>(SDL_GL_GetProcAddress("glGetGraphicsResetStatusARB"));

    session.toolkit = widgets::create_toolkit();
    ImGui::SetCurrentContext(session.toolkit);
    session.sdl_backend = ImGui_ImplSDL2_InitForOpenGL(session.window, session.gl);
    session.gl_backend = ImGui_ImplOpenGL3_Init("#version 130");
    if (!session.sdl_backend || !session.gl_backend) return fail_msg("setting up the GUI toolkit's back-ends");

    auto repaint = std::make_shared<SdlRepaint>(wake_event);
    SdlViewport viewport(session.window, options.visible);
    GlTextures textures;
    widgets::Gui gui(widgets::Gui::Parts{.toolkit = session.toolkit,
                                         .clock = [] { return Clock::now(); },
                                         .viewport = &viewport,
                                         .repaint = repaint,
                                         .textures = &textures});
    gui.set_window_focused((SDL_GetWindowFlags(session.window) & SDL_WINDOW_INPUT_FOCUS) != 0);
    widgets::set_screen_scale(gui, scale);
    gui.rebuild_fonts();  // before the first frame makes the texture
    Clock::time_point scale_read = Clock::now();
    widgets::FrameLog frame_log;
    if (options.frame_log_file) gui.attach_log(&frame_log);
    std::string last_log;
    Clock::time_point last_log_write{};

    bool dark = appearance.dark();
    gui.set_dark(dark);
    std::unique_ptr<WindowApp> app = make_app(gui, renderer);
    if (!app) return fail_msg("the window's application could not be made");

    bool ending = false;
    bool icon_set = !options.icon.valid();
    std::deque<SDL_Event> deferred;
    bool latin = current_layout_is_latin();
    std::optional<widgets::Rect> text_caret;
    std::array<int, SDL_NUM_SCANCODES> pressed_as{};
    for (int i = 0; i < SDL_NUM_SCANCODES; ++i) pressed_as[i] = i;
    std::uint64_t frames_drawn = 0;
    std::uint64_t frames_rendered = 0;
    // What the screen shows: the fingerprint of the frame rendered last. A frame that would draw
    // the same (a meter that did not move, a second of idle) is neither rendered nor swapped, so
    // the software renderer's threads stay asleep. Window events (exposed, resized, shown) and a
    // new font atlas render again whatever the fingerprint says.
    std::optional<std::uint64_t> on_screen;
    // Frames still allowed after the last input while the picture keeps changing: a click
    // changes what is drawn above the clicked item only in the frame after it, and a new page or
    // menu can take a frame or two more to find its place. Without these the window would show
    // a half-changed picture until the next input.
    constexpr int kSettlingFrames = 4;
    int settling = 0;
    std::optional<std::uint64_t> drawn_before;
    Clock::duration frame_total{};
    Clock::duration frame_longest{};
    repaint->request_after(std::chrono::milliseconds(0));
    while (!ending) {
        if (options.end_requested && options.end_requested->load()) break;
        // Sleep until input arrives or the next frame falls due.
        bool input = false;
        SDL_Event event;
        int got = 0;
        if (!deferred.empty()) {
            event = deferred.front();
            deferred.pop_front();
            got = 1;
        } else {
            const auto wait = repaint->wait(Clock::now());
            const int timeout_ms =
                wait ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*wait).count()) : -1;
            got = timeout_ms == 0 ? SDL_PollEvent(&event) : SDL_WaitEventTimeout(&event, timeout_ms);
        }
        // The toolkit reads keys and modifiers as held or not at the start of a frame: a key
        // pressed and released before one would be lost, and so would Ctrl let go of just before
        // Q. After a key went down, any release waits for the next frame.
        bool key_went_down = false;
        while (got) {
            if (event.type == SDL_KEYUP && key_went_down) {
                deferred.push_front(event);  // before the ones deferred already, which came later
                while (SDL_PollEvent(&event)) deferred.push_back(event);
                break;
            }
            if (event.type == SDL_KEYDOWN) key_went_down = true;
            if (event.type == SDL_WINDOWEVENT) on_screen.reset();
            if (event.type == SDL_QUIT) {
                ending = true;
            } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE) {
                viewport.close_from_outside();
                input = true;
            } else if (event.type != wake_event) {
                // The text an input method is composing; empty once it is confirmed or dropped.
                if (event.type == SDL_TEXTEDITING)
                    gui.add_ime_event({widgets::ImeEvent::Kind::Composition, event.edit.text});
                if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
                                                      event.window.event == SDL_WINDOWEVENT_FOCUS_LOST))
                    gui.set_window_focused(event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED);
                if (event.type == SDL_KEYMAPCHANGED) latin = current_layout_is_latin();
                if ((event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.keysym.scancode >= 0 &&
                    event.key.keysym.scancode < SDL_NUM_SCANCODES) {
                    // The toolkit's key table and the shortcuts see the key by its letter; a
                    // release goes where its press went, should the layout change in between.
                    const int raw = event.key.keysym.scancode;
                    if (event.type == SDL_KEYDOWN) pressed_as[raw] = shortcut_scancode(raw, event.key.keysym.sym, latin);
                    event.key.keysym.scancode = static_cast<SDL_Scancode>(pressed_as[raw]);
                }
                ImGui_ImplSDL2_ProcessEvent(&event);
                if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
                    // The modifiers as they were at this key, not as SDL holds them after the
                    // whole batch (the back-end asks SDL_GetModState).
                    ImGuiIO& io = ImGui::GetIO();
                    io.KeyCtrl = (event.key.keysym.mod & KMOD_CTRL) != 0;
                    io.KeyShift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
                    io.KeyAlt = (event.key.keysym.mod & KMOD_ALT) != 0;
                    io.KeySuper = (event.key.keysym.mod & KMOD_GUI) != 0;
                }
                input = true;
            }
            if (!deferred.empty()) {
                event = deferred.front();
                deferred.pop_front();
                got = 1;
            } else {
                got = SDL_PollEvent(&event);
            }
        }
        if (ending) break;
        const bool due = repaint->take_due(Clock::now());
        if (!due && !input) continue;

        if (const bool now_dark = appearance.dark(); now_dark != dark) {
            dark = now_dark;
            gui.set_dark(dark);
        }
        const Clock::time_point frame_start = Clock::now();
        // The desktop's scale, read again now and then: a change in the display settings
        // redraws the window at the new size (the atlas is rebuilt after this frame).
        if (frame_start - scale_read >= std::chrono::seconds(1)) {
            scale_read = frame_start;
            if (const float now_scale = detail::read_screen_scale(session.window); now_scale != scale) {
                const float min_w = static_cast<float>(options.min_width) * now_scale;
                const float min_h = static_cast<float>(options.min_height) * now_scale;
                scale = now_scale;
                widgets::set_screen_scale(gui, scale);
                SDL_SetWindowMinimumSize(session.window, static_cast<int>(min_w), static_cast<int>(min_h));
            }
        }
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        {
            // The back-end speaks pixels; the layout is in points.
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(io.DisplaySize.x / scale, io.DisplaySize.y / scale);
            io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * scale, io.DisplayFramebufferScale.y * scale);
            if (ImGui::IsMousePosValid(&io.MousePos)) io.MousePos = ImVec2(io.MousePos.x / scale, io.MousePos.y / scale);
        }
        ImGui::NewFrame();
        viewport.start_frame();
        gui.begin_frame();
        app->frame(gui);
        gui.end_frame();
        // The input method's candidate window opens beside the focused field's caret (without
        // this, at the window's corner).
        if (const auto caret = gui.text_caret(); caret && caret != text_caret) {
            SDL_Rect r{static_cast<int>(caret->x), static_cast<int>(caret->y), std::max(1, static_cast<int>(caret->w)),
                       static_cast<int>(std::ceil(caret->h))};
            SDL_SetTextInputRect(&r);
            text_caret = caret;
        }
        ImGui::Render();
        // A hidden window draws nothing: its frames only run the between-frame step.
        const std::uint64_t drawn_now = widgets::drawn_fingerprint();
        if (!viewport.visible() || textures.take_changed()) on_screen.reset();
        if (viewport.visible() && (on_screen != drawn_now || viewport.screenshot_asked())) {
            on_screen = drawn_now;
            ++frames_rendered;
            int w = 0;
            int h = 0;
            SDL_GL_GetDrawableSize(session.window, &w, &h);
            glViewport(0, 0, w, h);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            if (viewport.screenshot_asked()) {
                if (auto shot = read_pixels(session.window))
                    viewport.deliver_screenshot(std::move(*shot));
                else
                    logger()->warn("screenshot: {}", shot.error().full());
                repaint->request_after(std::chrono::milliseconds(0));
            }
            SDL_GL_SwapWindow(session.window);
        }
        const Clock::duration frame_time = Clock::now() - frame_start;
        ++frames_drawn;
        frame_total += frame_time;
        frame_longest = std::max(frame_longest, frame_time);
        // Faces and characters this frame asked for go into the atlas before the next frame.
        if (gui.rebuild_fonts()) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
            on_screen.reset();
        }
        if (reset_status && reset_status() != kNoError)
            on_device_lost(DeviceLoss::Unknown, "the OpenGL context was reset", repaint);
        // Input can change what the next frame shows (hover, a released button): one more, and
        // more while the picture still changes.
        settling = input ? kSettlingFrames : std::max(0, settling - 1);
        const bool picture_changed = drawn_before != drawn_now;
        drawn_before = drawn_now;
        if (input || (settling > 0 && picture_changed)) repaint->request_after(std::chrono::milliseconds(0));
        if (options.frame_log_file) {
            // Written when what was drawn changed, at most every 50 ms (a later frame catches up).
            // Not synced: it means nothing after a restart, and a sync per write would hold up
            // this thread for as long as the disk is busy.
            std::string drawn = frame_log.to_json() + (viewport.visible() ? "1" : "0");
            const auto now = Clock::now();
            if (drawn != last_log && now - last_log_write >= std::chrono::milliseconds(50)) {
                const std::string text = frame_log_text(frame_log, gui.frame_number(), viewport.visible());
                const Status written =
                    util::write_atomic(*options.frame_log_file, text, util::kDefaultFileMode, util::Durability::Live);
                if (!written) logger()->warn("frame log: {}", written.error().full());
                last_log = std::move(drawn);
                last_log_write = now;
            } else if (drawn != last_log) {
                repaint->request_after(std::chrono::milliseconds(50));
            }
        }
        if (!icon_set && options.icon.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            set_icon(session.window, options.icon.get());
            icon_set = true;
        } else if (!icon_set) {
            repaint->request_after(std::chrono::milliseconds(50));
        }
        if (viewport.finish_frame()) ending = true;
    }
    repaint->close();
    app.reset();
    if (frames_drawn > 0) {
        using Ms = std::chrono::duration<double, std::milli>;
        logger()->debug("window frames: {}, mean {:.2f} ms, longest {:.2f} ms, {} rendered", frames_drawn,
                        Ms(frame_total).count() / static_cast<double>(frames_drawn), Ms(frame_longest).count(),
                        frames_rendered);
    }
    return {};
}

}  // namespace sorvik::ui::gpu::detail
