/*
 * Starts a private Xvfb process, opens one Xlib connection to it and answers questions about its
 * windows and pixels over that connection. The constructor goes from a pipe to the server process,
 * its display number, the environment and last the connection, and a failed step leaves display_
 * null. Most queries use display_ without testing it, so callers check started() first. Input goes
 * through a separate xdotool process.
 */
#include "support/xserver.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>


namespace sorvik::testing {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Windows come and go while the test looks at them (SDL makes and drops helper windows): a
// request about one that is gone fails, and Xlib's default handler would end the test program.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

std::optional<std::string> find_program(const char* name) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        const std::string path = std::string(dir) + "/" + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

std::string title_of(Display* d, Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // An absent property also returns Success, but with data null, so both are tested before
    // falling back to WM_NAME below. The length 1024 counts 32-bit units, so at most 4096 bytes
    // are read.
    if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
        return title;
    }
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
        title = name;
        XFree(name);
    }
    return title;
}

}  // namespace

// xdotool() uses its lookup unchecked, so this must have been true before it is called. gdb is not
// needed: thread_stacks() answers with a line of text without it.
bool have_xvfb() { return find_program("Xvfb") && find_program("xdotool"); }

std::string thread_stacks(int pid) {
    const auto gdb = find_program("gdb");
    if (!gdb) return "(gdb is not installed: no thread stacks)";
    // Declared before the Child, so the folder outlives the process that writes into it.
    TempDir dir;
    const std::filesystem::path out = dir.path() / "stacks.txt";
    Child run({*gdb, "-p", std::to_string(pid), "-batch", "-ex", "thread apply all bt 20"}, {}, out);
    if (!run.wait(std::chrono::seconds(120))) return "(gdb did not finish)";
    return run.output();
}

XServer::XServer() {
    const auto xvfb = find_program("Xvfb");
    if (!xvfb) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd_text = std::to_string(fds[1]);
    std::vector<std::string> argv{*xvfb, "-displayfd", fd_text, "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                                  "-noreset"};
    // -displayfd names the descriptor by number, so the child needs the write end open under that
    // same number. This process closes its own copy right after: with it open, the read loop would
    // wait forever if Xvfb died without writing.
    pid_ = spawn_tied(argv, environment_with({}), -1, -1, fds[1], SIGKILL);
    ::close(fds[1]);
    if (pid_ < 0) {
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    // Reads up to the newline, so "99\n" gives the display name ":99". End of file or an error
    // also ends the loop, perhaps with nothing read.
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        end_process(pid_);
        // Reset so that the destructor does not pass on the pid of a process already ended here.
        pid_ = -1;
        return;
    }
    name_ = ":" + number;
    env_.push_back(std::make_unique<EnvGuard>("DISPLAY", name_));
    env_.push_back(std::make_unique<EnvGuard>("WAYLAND_DISPLAY", std::nullopt));
    env_.push_back(std::make_unique<EnvGuard>("XAUTHORITY", std::nullopt));
    env_.push_back(std::make_unique<EnvGuard>("DBUS_SESSION_BUS_ADDRESS", std::nullopt));
    // Xlib keeps one error handler for the whole process, so this one stays in place after the
    // fixture is gone.
    XSetErrorHandler(ignore_x_errors);
    display_ = XOpenDisplay(name_.c_str());
}

XServer::~XServer() {
    // The connection closes while the server still runs: Xlib treats a lost server as an I/O
    // error, and its default handler for that exits the program.
    if (display_) XCloseDisplay(dpy(display_));
    env_.clear();
    end_process(pid_);
}

std::vector<unsigned long> XServer::windows(const std::string& title) {
    std::vector<unsigned long> out;
    if (!display_) return out;
    Display* d = dpy(display_);
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return out;
    // A window that vanishes after XQueryTree yields an empty title, so it drops out of a search
    // for a real one.
    for (unsigned int i = 0; i < count; ++i)
        if (title_of(d, children[i]) == title) out.push_back(children[i]);
    if (children) XFree(children);
    return out;
}

std::optional<unsigned long> XServer::wait_for_window(const std::string& title, bool want_mapped,
                                                      std::chrono::milliseconds limit) {
    std::optional<unsigned long> found;
    eventually(
        [&] {
            auto list = windows(title);
            // A toolkit may keep an unmapped helper window under the same name (a tray icon's
            // fallback, say): only the mapped ones count when a mapped window is asked for.
            if (want_mapped) std::erase_if(list, [&](unsigned long w) { return !mapped(w); });
            // Two matches count as not ready, so the polling goes on until one is left or the
            // limit passes and found stays empty.
            if (list.size() != 1) return false;
            found = list[0];
            return true;
        },
        limit);
    return found;
}

bool XServer::mapped(unsigned long window) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy(display_), window, &a)) return false;
    // IsViewable also requires every ancestor to be mapped; a window that is gone counts as
    // unmapped.
    return a.map_state == IsViewable;
}

WindowGeometry XServer::geometry(unsigned long window) {
    Display* d = dpy(display_);
    XWindowAttributes a{};
    XGetWindowAttributes(d, window, &a);
    int x = 0, y = 0;
    Window child = 0;
    // The x and y in the attributes are relative to the parent, so the window's own origin (0, 0)
    // is translated to the root instead.
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

std::string XServer::wm_class(unsigned long window) {
    XClassHint hint{};
    std::string out;
    if (XGetClassHint(dpy(display_), window, &hint)) {
        if (hint.res_class) out = hint.res_class;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return out;
}

Rgb XServer::pixel(int x, int y) {
    const std::vector<Rgb> one = pixels(x, y, 1, 1);
    // A failed read gives black, the same as a black pixel; pixels() tells the two apart by its
    // empty result.
    return one.empty() ? Rgb{} : one.front();
}

std::vector<Rgb> XServer::pixels(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    Display* d = dpy(display_);
    // The root's image includes the windows shown on it. The rectangle must lie wholly on the
    // 1600x1000 screen: x 1590 with width 20 fails and gives null.
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return {};
    // Shifts the mask down to its lowest set bit and the pixel by as much: 0x123456 with mask
    // 0xff00 shifts by 8 and gives 0x34.
    const auto channel = [](unsigned long p, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<std::uint8_t>((p >> shift) & mask);
    };
    std::vector<Rgb> out;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row) {
        for (int col = 0; col < width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            out.push_back({channel(p, image->red_mask), channel(p, image->green_mask), channel(p, image->blue_mask)});
        }
    }
    XDestroyImage(image);
    return out;
}

void XServer::close_window(unsigned long window) {
    Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. Nothing waits
    // for a reply, so XFlush has to push the request out, and the window may still be there on
    // return.
    XSendEvent(d, window, False, NoEventMask, &event);
    XFlush(d);
}

int XServer::xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{*find_program("xdotool")};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv).exit_code;
}

}  // namespace sorvik::testing
