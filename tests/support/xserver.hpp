// An X server of the test's own (Xvfb on a free display number, chosen by the server itself), and
// what the tests of the real window ask of it: finding a window by title, its map state and
// geometry, pixels as the server holds them, the window manager's close request, and xdotool for
// input. DISPLAY points at it while the fixture lives (WAYLAND_DISPLAY and the session bus are
// unset, so programs started meanwhile use this server and no desktop session); the server is
// ended at the end.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/testing.hpp"

namespace sorvik::testing {

// Whether Xvfb and xdotool are installed (the tests skip themselves without them).
bool have_xvfb();

// Where each thread of process `pid` stands, as gdb prints it, for a window that stopped drawing;
// a line saying so where gdb is not installed.
std::string thread_stacks(int pid);

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct WindowGeometry {
    int x = 0, y = 0, width = 0, height = 0;  // in root coordinates
};

class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool started() const { return display_ != nullptr; }
    const std::string& name() const { return name_; }  // ":N"

    // The top-level windows whose title is `title`.
    std::vector<unsigned long> windows(const std::string& title);
    // Waits for exactly one window titled `title` (mapped, when asked) and returns it.
    std::optional<unsigned long> wait_for_window(const std::string& title, bool mapped,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool mapped(unsigned long window);
    WindowGeometry geometry(unsigned long window);
    std::string wm_class(unsigned long window);
    // The pixel at root coordinates (x, y).
    Rgb pixel(int x, int y);
    // The pixels of a rectangle in root coordinates, rows top to bottom (empty when it cannot be
    // read, for example partly off the screen).
    std::vector<Rgb> pixels(int x, int y, int width, int height);
    // What a window manager's close button sends: WM_DELETE_WINDOW.
    void close_window(unsigned long window);
    // Runs xdotool with `args` on this server; its exit code.
    int xdotool(const std::vector<std::string>& args);

private:
    pid_t pid_ = -1;
    std::string name_;
    void* display_ = nullptr;  // Display*
    std::vector<std::unique_ptr<EnvGuard>> env_;
};

}  // namespace sorvik::testing
