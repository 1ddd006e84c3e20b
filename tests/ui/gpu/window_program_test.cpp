// The real program's window on an X server of the test's own: `sorvik app` opens its window with
// the palette's colours, a second launch hands over and ends, the close button hides, Ctrl+Q
// quits and stops the service, and the autostart entry starts the service with the window
// hidden. The service runs in the window process on the scripted audio engine.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <sstream>
#include <utility>

#include "config/config.hpp"
#include "crash/crash.hpp"
#include "daemon_files/files.hpp"
#include "feedback/feedback.hpp"
#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "support/session_bus.hpp"
#include "support/testing.hpp"
#include "support/xserver.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/icons.hpp"
#include "ui/theme/image_file.hpp"
#include "ui/theme/palette.hpp"
#include "util/atomic.hpp"
#include "util/json.hpp"

namespace sorvik::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::testing::Child;
using sorvik::testing::Rgb;
using sorvik::testing::TempDir;
using sorvik::testing::XServer;

// The window's waits. A page shown for the first time can build the font atlas again, every size
// it needs with the glyphs of every interface language, before its frame is drawn: half a second
// on a quiet machine, but tens of seconds under the sanitizers beside many other programs.
template <class F>
bool eventually(F done, std::chrono::milliseconds limit = 60s) {
    return sorvik::testing::eventually(std::move(done), limit);
}

Rgb rgb_of(theme::Color c) { return {c.r, c.g, c.b}; }

// An idle scripted audio engine: a microphone and speakers, nobody using them.
const std::filesystem::path kIdleAudio = std::filesystem::path(SORVIK_TEST_DATA) / "audio" / "idle.json";

// A logged item's rectangle in window points.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};
Box box_of(const nlohmann::json& item) {
    const auto& r = item["rect"];
    return {static_cast<int>(r[0].get<double>()), static_cast<int>(r[1].get<double>()),
            static_cast<int>(r[2].get<double>()), static_cast<int>(r[3].get<double>())};
}

// A desktop panel's status-notifier watcher, with a host, on the session bus: writes "owned" and
// then "item <service><path>" for each tray icon that registers with it to the file it is given.
constexpr std::string_view kPanel = R"PY(#!/usr/bin/python3
import signal, sys
from gi.repository import Gio, GLib
XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg direction="in" type="s" name="service"/></method>
<method name="RegisterStatusNotifierHost"><arg direction="in" type="s" name="service"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
<signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
<signal name="StatusNotifierHostRegistered"/>
<signal name="StatusNotifierHostUnregistered"/>
</interface></node>"""
out = open(sys.argv[1], "a", buffering=1)
items = []
def on_call(conn, sender, path, iface, method, params, invocation):
    if method == "RegisterStatusNotifierItem":
        service = params.unpack()[0]
        if service.startswith("/"):
            service = sender + service
        items.append(service)
        out.write("item " + service + "\n")
        conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service,)))
    invocation.return_value(None)
def on_get(conn, sender, path, iface, prop):
    return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0)}[prop]
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
bus.register_object("/StatusNotifierWatcher", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], on_call, on_get, None)
loop = GLib.MainLoop()
Gio.bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                               lambda c, n: out.write("owned\n"), lambda c, n: loop.quit())
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
loop.run()
)PY";

// Whether the panel stand-in can run: the bus daemon and Python's GLib bindings.
bool have_panel_standin() {
    return sorvik::testing::have_dbus_daemon() && fs::exists("/usr/bin/python3") &&
           std::system("/usr/bin/python3 -c 'from gi.repository import Gio' >/dev/null 2>&1") == 0;
}

class WindowProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sorvik::testing::have_xvfb()) SORVIK_SKIP_WITHOUT_TOOL("Xvfb and xdotool are not installed");
        x_ = std::make_unique<XServer>();
        ASSERT_TRUE(x_->started());
        fs::create_directories(data());
        fs::create_directories(tmp_ / "runtime");
        fs::create_directories(tmp_ / "config");
        sorvik::testing::write_file(data() / "config.toml",
                                    "onboarded = true\nseen_version = \"0.3.4\"\ncheck_updates = false\n");
    }

    fs::path data() const { return tmp_ / "data"; }
    fs::path frame_log() const { return tmp_ / "frame.json"; }

    std::map<std::string, std::optional<std::string>> env(std::map<std::string, std::optional<std::string>> more = {}) {
        std::map<std::string, std::optional<std::string>> e{
            {"SORVIK_HOME", data().string()},
            {"SORVIK_TEST_AUDIO", kIdleAudio.string()},
            {"SORVIK_UI_FRAME_LOG", frame_log().string()},
            {"SORVIK_GPU_RESTART", std::nullopt},
            {"XDG_RUNTIME_DIR", (tmp_ / "runtime").string()},
            {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
            {"GTK_THEME", std::nullopt},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            // One rasteriser thread: the tests run beside many others.
            {"LP_NUM_THREADS", "1"},
        };
        for (auto& [k, v] : more) e[k] = v;
        return e;
    }

    std::unique_ptr<Child> start(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> more = {}) {
        std::vector<std::string> argv{sorvik::testing::sorvik_exe()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<Child>(argv, env(std::move(more)), tmp_ / ("out-" + std::to_string(++runs_) + ".txt"));
    }

    // The frame log as the shell last wrote it, or null.
    nlohmann::json frames() {
        auto parsed = util::parse_json(sorvik::testing::read_file(frame_log()));
        return parsed ? *parsed : nlohmann::json();
    }
    bool shows_text(const std::string& text) {
        const nlohmann::json log = frames();
        if (!log.is_object()) return false;
        for (const auto& item : log["items"])
            if (item["text"] == text) return true;
        return false;
    }

    bool shows_id(const std::string& id) {
        const nlohmann::json log = frames();
        if (!log.is_object()) return false;
        for (const auto& item : log["items"])
            if (item["id"] == id) return true;
        return false;
    }

    // Moves the pointer to the middle of the logged item `id` in `window` and clicks there
    // `clicks` times in a row (two: a double-click); false while the item is not shown.
    bool click(unsigned long window, const std::string& id, int clicks = 1) {
        const nlohmann::json log = frames();
        if (!log.is_object()) return false;
        for (const auto& item : log["items"])
            if (item["id"] == id) return click_box(window, box_of(item), clicks);
        return false;
    }
    bool click_box(unsigned long window, const Box& b, int clicks = 1) {
        return x_->xdotool({"mousemove", "--window", std::to_string(window), std::to_string(b.x + b.w / 2),
                            std::to_string(b.y + b.h / 2)}) == 0 &&
               x_->xdotool({"click", "--repeat", std::to_string(clicks), "--delay", "60", "1"}) == 0;
    }

    // A click that comes in one batch with the pointer's move can miss its frame: clicks again
    // until `shown` holds (for clicks that are safe to repeat once they took).
    bool click_until(unsigned long window, const std::string& id, const std::function<bool()>& shown, int clicks = 1) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!click(window, id, clicks)) continue;
            if (eventually(shown, 5s)) return true;
        }
        return false;
    }

    std::optional<daemon_files::DaemonState> state() {
        auto s = daemon_files::read_json_daemon_state(data() / "daemon-state.json");
        return s ? std::optional(*s) : std::nullopt;
    }

    void make_meeting(const std::string& title, const std::string& created) {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), title, model::Recorded{}, "", *model::parse_datetime(created));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Recorded;
        ASSERT_TRUE(meeting::save(*m));
    }

    // The panel stand-in on the current session bus; its record goes to `record`.
    std::unique_ptr<Child> start_panel(const fs::path& record) {
        const fs::path script = tmp_ / "panel.py";
        if (!fs::exists(script)) sorvik::testing::write_file(script, std::string(kPanel));
        auto panel = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/python3", script.string(), record.string()});
        EXPECT_TRUE(eventually([&] { return sorvik::testing::read_file(record).find("owned") != std::string::npos; }));
        return panel;
    }
    // What a window that never came or stopped changing needs to be understood: its last frame,
    // its log and where each of its threads stands.
    std::string diagnosis(Child& app) {
        const fs::path log = data() / "logs" / "app.log";
        std::string text = frames().dump() + "\n--- app.log:\n" + (fs::exists(log) ? sorvik::testing::read_file(log) : "") +
                           "--- output:\n" + app.output() + "--- threads:\n" + sorvik::testing::thread_stacks(app.pid());
        // A program that died is restarted hidden; its crash report says how it died.
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(data() / "logs", ec)) files.push_back(entry.path());
        for (const fs::path& report : sorvik::feedback::split_crash_reports(files).crash_reports)
            text += "--- " + report.filename().string() + ":\n" + sorvik::testing::read_file(report);
        return text;
    }
    std::size_t count_in_log(std::string_view text) {
        const std::string log = sorvik::testing::read_file(data() / "logs" / "app.log");
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

    TempDir tmp_;
    std::unique_ptr<XServer> x_;
    int runs_ = 0;
};

TEST_F(WindowProgram, OpensAWindowInThePalettesColours) {
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << diagnosis(*app);
    const auto g = x_->geometry(*window);
    EXPECT_EQ(g.width, 1240);
    EXPECT_EQ(g.height, 800);
    ASSERT_TRUE(eventually([&] { return frames().is_object(); })) << app->output();
    const auto& light = theme::kLightPalette;
    ASSERT_TRUE(eventually([&] { return x_->pixel(g.x + 100, g.y + 400) == rgb_of(light.panel_background); }, 10s));
    EXPECT_EQ(x_->pixel(g.x + 700, g.y + 600), rgb_of(light.background));
    EXPECT_EQ(x_->pixel(g.x + 1200, g.y + 50), rgb_of(light.background));
    EXPECT_EQ(x_->wm_class(*window), "sorvik");
    // The service runs inside the window process.
    ASSERT_TRUE(eventually([&] { return state() && state()->pid == static_cast<std::uint32_t>(app->pid()); }));
    // The service lowers the process below normal priority; the window thread (the program's
    // first) draws at the priority the program started with, where raising is allowed.
    if (::geteuid() == 0) {
        const auto nice_of = [](long tid) {
            errno = 0;
            const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
            return errno == 0 ? nice : -100;
        };
        std::optional<long> worker;
        for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(app->pid()) / "task"))
            if (sorvik::testing::read_file(task.path() / "comm") == "worker-0\n") worker = std::stol(task.path().filename());
        ASSERT_TRUE(worker) << "the service's first worker";
        EXPECT_EQ(nice_of(*worker), 10) << "the workers run below normal priority";
        EXPECT_EQ(nice_of(app->pid()), nice_of(0)) << "the window thread";
    }
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(20s), 0);
    EXPECT_EQ(state()->state, "stopped");
}

TEST_F(WindowProgram, FollowsADarkDesktop) {
    auto app = start({"app"}, {{"GTK_THEME", "Adwaita:dark"}});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << diagnosis(*app);
    const auto g = x_->geometry(*window);
    const auto& dark = theme::kDarkPalette;
    ASSERT_TRUE(eventually([&] { return x_->pixel(g.x + 100, g.y + 400) == rgb_of(dark.panel_background); }, 10s));
    EXPECT_EQ(x_->pixel(g.x + 700, g.y + 600), rgb_of(dark.background));
}

TEST_F(WindowProgram, ASecondLaunchHandsItsRequestToTheRunningWindow) {
    make_meeting("Planning", "2025-03-04T09:00:00Z");
    make_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    auto app = start({"app"});
    ASSERT_TRUE(x_->wait_for_window("Sorvik", true)) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return shows_text("Weekly sync") && shows_text("\uE63E  Notes"); })) << frames().dump();

    auto second = start({"ui", "--meeting", "latest", "--tab", "transcript"});
    EXPECT_EQ(second->wait(10s), 0) << second->output();
    EXPECT_TRUE(eventually([&] { return shows_text("Weekly sync") && shows_text("\uE16E  Transcript"); })) << frames().dump();
    auto third = start({"ui", "--meeting", "2025-03-04", "--tab", "details"});
    EXPECT_EQ(third->wait(10s), 0) << third->output();
    EXPECT_TRUE(eventually([&] { return shows_text("Planning") && shows_text("\uE2CE  Details"); })) << frames().dump();
    EXPECT_EQ(x_->windows("Sorvik").size(), 1u) << "no second window";
    EXPECT_TRUE(app->running());
}

TEST_F(WindowProgram, TheCloseButtonHidesAndCtrlQQuits) {
    if (!have_panel_standin()) GTEST_SKIP() << "dbus-daemon or python3-gi is not installed";
    // A desktop whose panel shows tray icons: the window hides to its icon.
    sorvik::testing::SessionBus bus;
    ASSERT_TRUE(bus.started());
    auto panel = start_panel(tmp_ / "panel.txt");
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return frames().is_object(); }));
    x_->close_window(*window);
    ASSERT_TRUE(eventually([&] { return !x_->mapped(*window); })) << "the close button hides the window";
    ASSERT_TRUE(eventually([&] { return frames().is_object() && frames()["visible"] == false; }));
    EXPECT_TRUE(app->running()) << "and the process stays";

    // A plain second start brings it back.
    auto again = start({"app"});
    EXPECT_EQ(again->wait(10s), 0) << again->output();
    ASSERT_TRUE(eventually([&] { return x_->mapped(*window); }));

    ASSERT_EQ(x_->xdotool({"windowfocus", "--sync", std::to_string(*window)}), 0);
    ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "ctrl+q"}), 0);
    EXPECT_EQ(app->wait(20s), 0) << app->output() << sorvik::testing::read_file(data() / "logs" / "app.log")
                                 << frames().dump();
    ASSERT_TRUE(state());
    EXPECT_EQ(state()->state, "stopped");
}

// The session's panel comes after the window (as at login) and goes again: the tray icon comes
// to it, and while no panel shows the icon, the close button minimises the window to the task
// bar instead of hiding it where nobody could find it again.
TEST_F(WindowProgram, TheTrayIconComesWithALatePanelAndClosingNeverLosesTheWindow) {
    if (!have_panel_standin()) GTEST_SKIP() << "dbus-daemon or python3-gi is not installed";
    sorvik::testing::SessionBus bus;
    ASSERT_TRUE(bus.started());
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return frames().is_object(); }));
    constexpr std::string_view kMinimised = "window closed: minimised";
    x_->close_window(*window);
    ASSERT_TRUE(eventually([&] { return count_in_log(kMinimised) == 1; })) << app->output();
    EXPECT_TRUE(x_->mapped(*window)) << "not hidden: no panel shows an icon to bring it back";
    EXPECT_EQ(frames()["visible"], true);

    const fs::path record = tmp_ / "panel.txt";
    auto panel = start_panel(record);
    ASSERT_TRUE(eventually([&] { return sorvik::testing::read_file(record).find("item ") != std::string::npos; }))
        << "the icon registers with the panel that came";
    ASSERT_TRUE(eventually([&] { return count_in_log("tray icon: a status-notifier host shows it") == 1; }));
    x_->close_window(*window);
    ASSERT_TRUE(eventually([&] { return !x_->mapped(*window); })) << "hidden to the icon now";

    // The panel goes while the window is hidden to it: the window comes back (minimised to the
    // task bar, where a desktop has one), and closing minimises again.
    EXPECT_EQ(panel->stop(), 0);
    ASSERT_TRUE(eventually([&] { return count_in_log("tray icon: no status-notifier host shows it") >= 1; }));
    ASSERT_TRUE(eventually([&] { return x_->mapped(*window); })) << "the window is not lost with its icon";
    x_->close_window(*window);
    ASSERT_TRUE(eventually([&] { return count_in_log(kMinimised) == 2; }));
    EXPECT_TRUE(x_->mapped(*window));

    // A panel that comes back gets the icon again.
    auto back = start_panel(record);
    ASSERT_TRUE(eventually([&] {
        const std::string r = sorvik::testing::read_file(record);
        return r.find("item ") != r.rfind("item ");
    })) << sorvik::testing::read_file(record);
    EXPECT_EQ(app->stop(), 0) << app->output();
}

// Shortcuts follow the letters of the keyboard layout: on a French keyboard Ctrl+A selects the
// search text (its key sits where a US keyboard has Q: by position it would quit) and Ctrl+Z
// undoes (where a US keyboard has W: it would hide the window). A Russian keyboard has no Latin
// letters, so there the key where a US keyboard has Q quits with Ctrl, as elsewhere.
TEST_F(WindowProgram, ShortcutsFollowTheLettersOfTheKeyboardLayout) {
    if (std::system("command -v setxkbmap >/dev/null 2>&1") != 0) GTEST_SKIP() << "setxkbmap is not installed";
    make_meeting("Budget review", "2025-03-03T09:00:00Z");
    make_meeting("Weekly sync", "2025-03-04T09:00:00Z");
    const auto layout = [&](const std::string& name) {
        return std::system(("setxkbmap -display " + x_->name() + " " + name).c_str()) == 0;
    };
    ASSERT_TRUE(layout("fr"));
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << diagnosis(*app);
    const auto rows = [&] {
        std::vector<std::string> titles;
        const nlohmann::json log = frames();
        if (!log.is_object()) return titles;
        for (const auto& item : log["items"])
            if (item.value("kind", "") == "label" && item.value("strong", false) &&
                item.value("scope", "").starts_with("meeting-row/"))
                titles.push_back(item.value("text", ""));
        return titles;
    };
    const auto search_focused = [&] {
        const nlohmann::json log = frames();
        if (!log.is_object()) return false;
        for (const auto& item : log["items"])
            if (item.value("id", "") == "search" && item.value("checked", false)) return true;
        return false;
    };
    using Titles = std::vector<std::string>;
    ASSERT_TRUE(eventually([&] { return rows().size() == 2; })) << frames().dump();
    ASSERT_EQ(x_->xdotool({"windowfocus", "--sync", std::to_string(*window)}), 0);
    ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "ctrl+k"}), 0);
    ASSERT_TRUE(eventually(search_focused)) << "Ctrl+K focuses the search field";
    ASSERT_EQ(x_->xdotool({"type", "--delay", "40", "budg"}), 0);
    ASSERT_TRUE(eventually([&] { return rows() == Titles{"Budget review"}; })) << frames().dump();

    ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"}), 0);
    ASSERT_TRUE(eventually([&] { return rows().size() == 2; })) << "Ctrl+A selected the text; " << frames().dump();
    ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "ctrl+z"}), 0);
    ASSERT_TRUE(eventually([&] { return rows() == Titles{"Budget review"}; })) << "Ctrl+Z undid the deletion";
    EXPECT_TRUE(app->running());
    EXPECT_TRUE(x_->mapped(*window));

    ASSERT_TRUE(layout("ru"));
    ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "Escape"}), 0);
    ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "ctrl+Cyrillic_shorti"}), 0);
    EXPECT_EQ(app->wait(20s), 0) << "Ctrl and the key where US keyboards have Q quit; " << app->output();
}

// Typing into the list's search field narrows the list as the user types: first by title, then
// by a word only a meeting's notes hold (the index is built off the window thread).
TEST_F(WindowProgram, TypingInTheSearchFieldNarrowsTheList) {
    make_meeting("Budget review", "2025-03-03T09:00:00Z");
    make_meeting("Weekly sync", "2025-03-04T09:00:00Z");
    make_meeting("Hiring plan", "2025-03-05T09:00:00Z");
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        const auto all = meeting::list_all(config::default_config());
        for (const auto& m : all)
            if (m.meta.title == "Weekly sync") sorvik::testing::write_file(m.dir / "notes.md", "We chose the zeppelin vendor.");
    }
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << diagnosis(*app);
    // The titles of the list's rows in the last logged frame.
    const auto rows = [&] {
        std::vector<std::string> titles;
        const nlohmann::json log = frames();
        if (!log.is_object()) return titles;
        for (const auto& item : log["items"])
            if (item.value("kind", "") == "label" && item.value("strong", false) &&
                item.value("scope", "").starts_with("meeting-row/"))
                titles.push_back(item.value("text", ""));
        return titles;
    };
    const auto search_focused = [&] {
        const nlohmann::json log = frames();
        if (!log.is_object()) return false;
        for (const auto& item : log["items"])
            if (item.value("id", "") == "search" && item.value("checked", false)) return true;
        return false;
    };
    using Titles = std::vector<std::string>;
    ASSERT_TRUE(eventually([&] { return rows() == Titles{"Hiring plan", "Weekly sync", "Budget review"}; }))
        << frames().dump();

    ASSERT_EQ(x_->xdotool({"windowfocus", "--sync", std::to_string(*window)}), 0);
    ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "ctrl+k"}), 0);
    ASSERT_TRUE(eventually(search_focused)) << "Ctrl+K focuses the search field";
    ASSERT_EQ(x_->xdotool({"type", "--delay", "40", "budg"}), 0);
    ASSERT_TRUE(eventually([&] { return rows() == Titles{"Budget review"}; })) << frames().dump();

    ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "ctrl+a", "BackSpace"}), 0);
    ASSERT_TRUE(eventually([&] { return rows().size() == 3; })) << frames().dump();
    ASSERT_EQ(x_->xdotool({"type", "--delay", "40", "ZEPPELIN"}), 0);
    ASSERT_TRUE(eventually([&] { return rows() == Titles{"Weekly sync"}; })) << frames().dump();
    EXPECT_TRUE(shows_text(" We chose the zeppelin vendor. ")) << "the snippet around the hit";
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(20s), 0);
}

// A switch turned off in Settings is seen off on the screen while the pointer still rests on it,
// and on again: the knob reaches its end, and the track stays apart from the knob and the card.
TEST_F(WindowProgram, ASwitchTurnedOffIsDrawnOffAndOnAgain) {
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return shows_id("search"); })) << frames().dump();
    ASSERT_EQ(x_->xdotool({"windowfocus", "--sync", std::to_string(*window)}), 0);
    ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "ctrl+comma"}), 0);
    ASSERT_TRUE(eventually([&] { return shows_id("notify/knob"); })) << frames().dump();
    // The switch as the last logged frame drew it: on or off, and whether its knob is at that end;
    // and whether the screen shows the knob there (in its colour at that end's centre, and the
    // other end's centre not).
    struct Drawn {
        bool on = false;
        bool settled = false;
        bool on_screen = false;
    };
    const auto drawn = [&]() -> std::optional<Drawn> {
        const nlohmann::json log = frames();
        if (!log.is_object()) return std::nullopt;
        std::optional<Box> track;
        std::optional<Box> knob;
        Rgb knob_colour;
        bool on = false;
        for (const auto& item : log["items"]) {
            if (item.value("id", "") == "notify" && item.value("kind", "") == "switch") {
                track = box_of(item);
                on = item.value("checked", false);
            }
            if (item.value("id", "") == "notify/knob") {
                knob = box_of(item);
                const auto& c = item["color"];
                knob_colour = {c[0].get<std::uint8_t>(), c[1].get<std::uint8_t>(), c[2].get<std::uint8_t>()};
            }
        }
        if (!track || !knob) return std::nullopt;
        const int centre = knob->x + knob->w / 2;
        const int left = track->x + track->h / 2;
        const int right = track->x + track->w - track->h / 2;
        const int end = on ? right : left;
        const int other = on ? left : right;
        const auto g = x_->geometry(*window);
        const int y = g.y + track->y + track->h / 2;
        const bool shown = x_->pixel(g.x + end, y) == knob_colour && x_->pixel(g.x + other, y) != knob_colour;
        return Drawn{on, std::abs(centre - end) <= 1, shown};
    };
    const auto at_rest = [&](bool on) {
        return [&, on] {
            auto d = drawn();
            return d && d->on == on && d->settled && d->on_screen;
        };
    };
    ASSERT_TRUE(eventually(at_rest(true))) << frames().dump();
    ASSERT_TRUE(click_until(*window, "notify", [&] { auto d = drawn(); return d && !d->on; })) << frames().dump();
    EXPECT_TRUE(eventually(at_rest(false), 10s)) << "the switch is not seen off under the pointer: " << frames().dump();
    ASSERT_TRUE(click_until(*window, "notify", [&] { auto d = drawn(); return d && d->on; })) << frames().dump();
    EXPECT_TRUE(eventually(at_rest(true), 10s)) << "the switch is not seen on: " << frames().dump();
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(20s), 0);
}

// The desktop starts the autostart entry's command line: the service runs, the window stays hidden.
TEST_F(WindowProgram, TheAutostartEntryStartsTheServiceWithTheWindowHidden) {
    auto enable = start({"autostart", "enable"});
    ASSERT_EQ(enable->wait(20s), 0) << enable->output();
    const std::string entry = sorvik::testing::read_file(tmp_ / "config" / "autostart" / "sorvik.desktop");
    std::string exec;
    std::istringstream lines(entry);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("Exec=")) exec = line.substr(5);
    ASSERT_FALSE(exec.empty()) << entry;
    // The command as a desktop reads it: a quoted program path, then plain arguments.
    std::vector<std::string> argv;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        if (exec[i] == '"') {
            for (++i; i < exec.size() && exec[i] != '"'; ++i) word += exec[i];
            ++i;
        } else {
            for (; i < exec.size() && exec[i] != ' '; ++i) word += exec[i];
        }
        argv.push_back(word);
    }
    ASSERT_EQ(argv.size(), 3u) << exec;
    EXPECT_EQ(argv[1], "app");
    EXPECT_EQ(argv[2], "--hidden");
    EXPECT_EQ(fs::canonical(argv[0]), fs::canonical(sorvik::testing::sorvik_exe()));

    Child desktop(argv, env(), tmp_ / "autostart.txt");
    ASSERT_TRUE(eventually([&] {
        const auto s = state();
        return s && s->pid == static_cast<std::uint32_t>(desktop.pid()) && s->state != "stopped";
    })) << desktop.output();
    ASSERT_TRUE(eventually([&] { return frames().is_object(); })) << desktop.output();
    EXPECT_EQ(frames()["visible"], false);
    const auto windows = x_->windows("Sorvik");
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_FALSE(x_->mapped(windows[0]));
    desktop.signal(SIGTERM);
    EXPECT_EQ(desktop.wait(20s), 0);
    EXPECT_EQ(state()->state, "stopped");
}

// A program restarted after a GPU failure waits for the old process to let the lock go, instead
// of handing its request over to a process that is ending.
TEST_F(WindowProgram, ARestartedWindowWaitsForTheLockInsteadOfHandingOver) {
    auto old = start({"daemon"});
    ASSERT_TRUE(eventually([&] { return state() && state()->pid == static_cast<std::uint32_t>(old->pid()); }))
        << old->output();
    auto restarted = start({"app", "--hidden"}, {{"SORVIK_GPU_RESTART", "1"}});
    EXPECT_FALSE(restarted->wait(1s)) << "it waits while the lock is held";
    old->signal(SIGTERM);
    EXPECT_EQ(old->wait(20s), 0);
    ASSERT_TRUE(eventually([&] { return state() && state()->pid == static_cast<std::uint32_t>(restarted->pid()); }))
        << restarted->output();
    EXPECT_EQ(daemon_files::read_control_or_default(data() / "daemon-control.json").command, std::nullopt)
        << "no show request was sent";
    ASSERT_TRUE(eventually([&] { return frames().is_object(); })) << restarted->output();
    restarted->signal(SIGTERM);
    EXPECT_EQ(restarted->wait(20s), 0);
}

// After a crash while the window's GPU was being set up, the next start draws in software.
TEST_F(WindowProgram, AfterAGpuCrashTheWindowDrawsInSoftware) {
    sorvik::testing::write_file(data() / "window-gpu-crash.txt",
                                crash::driver_identity() + "\nSorvik crashed in the graphics driver.\n");
    auto app = start({"app"});
    ASSERT_TRUE(x_->wait_for_window("Sorvik", true)) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] {
        return sorvik::testing::read_file(data() / "logs" / "app.log").find("window drawn with") != std::string::npos;
    }));
    const std::string log = sorvik::testing::read_file(data() / "logs" / "app.log");
    EXPECT_NE(log.find("drawing the window in software: the graphics driver crashed Sorvik while setting it up"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("llvmpipe"), std::string::npos) << log;
}

// ---- A notes page ---------------------------------------------------------------------------------

// The notes' summary the page shows: a heading, a chip, a link, lines in Japanese, Korean and
// Russian in pairs of the same length, a table, a quote and a code block.
constexpr const char* kSummary = R"(## Decisions

Budget approved at `12:34`, see [the plan](https://example.org/plan).

- 会議の要約です
- 予算を承認した
- 회의 요약이다
- 예산 승인했다
- Бюджет принят
- Решение снято

| Item | Owner |
|---|---|
| Budget | Anna |
| Plan | Ivan |

> Keep the launch date.

```
make release
```
)";

// An item of the frame log by its text and kind.
const nlohmann::json* logged(const nlohmann::json& log, std::string_view text, std::string_view kind) {
    if (!log.is_object()) return nullptr;
    for (const auto& item : log["items"])
        if (item["kind"] == kind && item["text"] == text) return &item;
    return nullptr;
}

// Notes nested 100,000 levels deep (an AI answer is stored as it came) open with the window,
// which opens the latest meeting at every start: the page shows their words, and the next start
// opens them again, no driver blamed and nothing drawn in software.
TEST_F(WindowProgram, DeeplyNestedNotesOpenAtEveryStart) {
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), "Deep notes", model::Recorded{}, "",
                                    *model::parse_datetime("2025-03-05T14:00:00Z"));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Analyzed;
        ASSERT_TRUE(meeting::save(*m));
        model::Analysis notes;
        notes.summary = std::string(100'000, '>') + " Deep summary words";
        notes.generated_at = *model::parse_datetime("2025-03-05T15:00:00Z");
        ASSERT_TRUE(util::write_json(meeting::analysis_path(*m), notes));
    }
    for (int start_no = 1; start_no <= 2; ++start_no) {
        SCOPED_TRACE(start_no);
        std::error_code ec;
        fs::remove(frame_log(), ec);
        auto app = start({"app"});
        ASSERT_TRUE(x_->wait_for_window("Sorvik", true, 60s)) << diagnosis(*app);
        ASSERT_TRUE(eventually([&] { return logged(frames(), "Deep summary words", "text") != nullptr; }, 60s))
            << app->output() << frames().dump();
        EXPECT_TRUE(app->running());
        EXPECT_EQ(app->stop(), 0) << app->output();
        EXPECT_FALSE(fs::exists(data() / "window-gpu-crash.txt"));
    }
}

Rgb over(theme::Color c, theme::Color under) {
    const auto mix = [&](std::uint8_t top, std::uint8_t bottom) {
        return static_cast<std::uint8_t>(std::lround((top * c.a + bottom * (255 - c.a)) / 255.0));
    };
    return {mix(c.r, under.r), mix(c.g, under.g), mix(c.b, under.b)};
}

bool near(Rgb a, Rgb b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// The notes page drawn by the real window in one appearance: named pixels in the palette's
// colours, and Japanese, Korean and Russian in their own glyphs.
class NotesPage : public WindowProgram {
protected:
    void check(bool dark);
};

void NotesPage::check(bool dark) {
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), "Budget review", model::Recorded{}, "",
                                    *model::parse_datetime("2025-03-05T14:00:00Z"));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Analyzed;
        // Corrected after the notes were written: the stale-notes banner shows.
        m->meta.edited_at = *model::parse_datetime("2025-03-05T16:00:00Z");
        ASSERT_TRUE(meeting::save(*m));
        model::Analysis notes;
        notes.summary = kSummary;
        notes.generated_at = *model::parse_datetime("2025-03-05T15:00:00Z");
        notes.decisions = {{"Keep the launch in May", "Anna", 95}};
        ASSERT_TRUE(util::write_json(meeting::analysis_path(*m), notes));
    }
    {
        const theme::Palette& p = theme::palette(dark);
        auto app = dark ? start({"app"}, {{"GTK_THEME", "Adwaita:dark"}}) : start({"app"});
        const auto window = x_->wait_for_window("Sorvik", true, 60s);
        ASSERT_TRUE(window) << diagnosis(*app);
        const auto g = x_->geometry(*window);
        // The log shows what was drawn: a meeting's Japanese and Korean text has its glyphs from
        // the frame after the one that first met it.
        nlohmann::json log;
        ASSERT_TRUE(eventually([&] {
            log = frames();
            for (const char* text : {"会議の要約です", "予算を承認した", "회의 요약이다", "예산 승인했다", "Бюджет принят",
                                     "Решение снято", "Keep the launch date."})
                if (!logged(log, text, "text")) return false;
            return true;
        }, 60s)) << app->output() << frames().dump();
        const auto at = [&](const nlohmann::json* item) {
            Box b = box_of(*item);
            b.x += g.x;
            b.y += g.y;
            return b;
        };

        // Named pixels: the page beside the summary card, the card, the stale-notes banner, the
        // code block, the striped table row and the quote's bar, each in its palette colour.
        const auto framed = [&](std::string_view id) -> std::optional<Box> {
            for (const auto& item : log["items"])
                if (item["kind"] == "frame" && item["id"] == id) return at(&item);
            return std::nullopt;
        };
        const std::optional<Box> card = framed("summary-card"), banner = framed("stale-notes");
        ASSERT_TRUE(card && banner) << log.dump();
        EXPECT_LT(banner->y, card->y) << "the banner stands above the summary";
        ASSERT_TRUE(eventually([&] { return x_->pixel(card->x - 3, card->y + card->h / 2) == rgb_of(p.background); }, 30s));
        EXPECT_EQ(x_->pixel(card->x + 3, card->y + card->h / 2), rgb_of(p.card));
        EXPECT_TRUE(near(x_->pixel(banner->x + 4, banner->y + banner->h / 2), over(p.warning_tint, p.background)));
        // The sections follow the card, the decision with its author.
        const nlohmann::json* decisions = logged(log, "Decisions", "label");
        ASSERT_TRUE(decisions) << log.dump();
        EXPECT_GT(at(decisions).y, card->y + card->h);
        EXPECT_TRUE(logged(log, "— Anna", "label"));
        std::optional<Box> code, stripe;
        for (const auto& item : log["items"]) {
            if (item["kind"] != "fill") continue;
            const auto& c = item["color"];
            const theme::Color color{c[0].get<std::uint8_t>(), c[1].get<std::uint8_t>(), c[2].get<std::uint8_t>(),
                                     c[3].get<std::uint8_t>()};
            if (color == p.card_alt) code = at(&item);
            if (color == theme::visual_colors(dark).faint_background) stripe = at(&item);
        }
        ASSERT_TRUE(code && stripe) << log.dump();
        EXPECT_EQ(x_->pixel(code->x + 4, code->y + code->h / 2), rgb_of(p.card_alt));
        EXPECT_EQ(x_->pixel(stripe->x + 10, stripe->y + stripe->h / 2), rgb_of(p.card));
        const std::string chip = theme::glyph(theme::icon::kPlay) + " 12:34";
        ASSERT_TRUE(logged(log, chip, "text")) << log.dump();
        ASSERT_TRUE(logged(log, "make release", "text"));
        const Box quote = at(logged(log, "Keep the launch date.", "text"));
        EXPECT_TRUE(near(x_->pixel(quote.x - 8, quote.y + quote.h / 2), over(p.primary_tint, p.card)))
            << int(x_->pixel(quote.x - 8, quote.y + quote.h / 2).r);

        // Real glyphs: two texts of one script and length look alike when drawn with a fallback
        // glyph, and differ when drawn with the script's own; and they leave ink.
        const std::pair<const char*, const char*> pairs[] = {
            {"会議の要約です", "予算を承認した"}, {"회의 요약이다", "예산 승인했다"}, {"Бюджет принят", "Решение снято"}};
        for (const auto& [first, second] : pairs) {
            SCOPED_TRACE(first);
            const Box a = at(logged(log, first, "text"));
            const Box b = at(logged(log, second, "text"));
            const int w = std::min(a.w, b.w);
            const int h = std::min(a.h, b.h);
            ASSERT_GT(w, 20);
            const auto differ = [&] { return x_->pixels(a.x, a.y, w, h) != x_->pixels(b.x, b.y, w, h); };
            EXPECT_TRUE(eventually(differ, 30s));
            int ink = 0;
            for (const Rgb& px : x_->pixels(a.x, a.y, w, h)) ink += near(px, rgb_of(p.background), 40) ? 0 : 1;
            EXPECT_GT(ink, w * h / 20);
        }

        // The whole window, kept when asked (to look at it).
        if (const char* keep = std::getenv("SORVIK_TEST_SCREENSHOTS")) {
            theme::Image shot{static_cast<std::uint32_t>(g.width), static_cast<std::uint32_t>(g.height), {}};
            for (const Rgb& px : x_->pixels(g.x, g.y, g.width, g.height)) shot.rgba.insert(shot.rgba.end(), {px.r, px.g, px.b, 255});
            if (auto png = theme::encode_png(shot))
                (void)util::write_atomic(fs::path(keep) / (dark ? "notes-dark.png" : "notes-light.png"), *png);
        }
        app->signal(SIGTERM);
        EXPECT_EQ(app->wait(60s), 0);
    }
}

TEST_F(NotesPage, Light) { check(false); }
TEST_F(NotesPage, Dark) { check(true); }


// The meeting page in the real window: a processed meeting opens beside the list, its tabs switch,
// and the notes are exported to the file that a scripted save dialog answers.
TEST_F(WindowProgram, TheMeetingPageSwitchesTabsAndExportsTheNotes) {
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), "Budget review", model::Recorded{}, "",
                                    *model::parse_datetime("2025-03-05T14:00:00Z"));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Analyzed;
        ASSERT_TRUE(meeting::save(*m));
        model::Analysis notes;
        notes.summary = "The budget was approved.";
        ASSERT_TRUE(util::write_json(meeting::analysis_path(*m), notes));
    }
    // The save dialog: a stand-in for zenity on the PATH that answers with the target file.
    const fs::path bin = tmp_ / "bin";
    const fs::path target = tmp_ / "exported notes.md";
    fs::create_directories(bin);
    sorvik::testing::write_file(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (tmp_ / "zenity-args.txt").string() +
                                                   "\"\necho '" + target.string() + "'\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    auto app = start({"app"}, {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    const auto window = x_->wait_for_window("Sorvik", true, 60s);
    ASSERT_TRUE(window) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return shows_text("The budget was approved."); }, 60s)) << app->output() << frames().dump();
    EXPECT_TRUE(shows_text("\uE6A2  Rewrite notes"));

    ASSERT_TRUE(click_until(*window, "tab-details", [&] { return !shows_text("The budget was approved."); })) << frames().dump();
    ASSERT_TRUE(click_until(*window, "tab-notes", [&] { return shows_text("The budget was approved."); })) << frames().dump();
    ASSERT_TRUE(click_until(*window, "header-export", [&] { return shows_id("\uE63E  Notes"); })) << frames().dump();
    ASSERT_TRUE(click_until(*window, "\uE63E  Notes", [&] { return shows_id("export-notes-md"); })) << frames().dump();
    // The Export button stands near the window's right edge, so the format submenu opens at the
    // left of its menu, which the toolkit places in the frame after the one that first shows it:
    // wait for a later frame before taking the entry's place (none comes when nothing moved).
    const auto frame_number = [&] {
        const nlohmann::json log = frames();
        return log.is_object() ? log.value("frame", std::int64_t{0}) : std::int64_t{0};
    };
    const std::int64_t first_shown = frame_number();
    (void)eventually([&] { return frame_number() > first_shown && shows_id("export-notes-md"); }, 2s);
    // Clicked until the save dialog has been asked for: the dialog, not the file, says the click landed.
    ASSERT_TRUE(click_until(*window, "export-notes-md", [&] { return fs::exists(tmp_ / "zenity-args.txt"); }))
        << frames().dump();
    ASSERT_TRUE(eventually([&] { return fs::exists(target) && fs::file_size(target) > 0; }, 60s)) << app->output();
    EXPECT_NE(sorvik::testing::read_file(target).find("The budget was approved."), std::string::npos);
    const std::string args = sorvik::testing::read_file(tmp_ / "zenity-args.txt");
    EXPECT_NE(args.find("--save"), std::string::npos) << args;
    EXPECT_NE(args.find("--file-filter=Markdown (.md) | *.[mM][dD]"), std::string::npos) << args;
    // The dialog belongs to the window: modal, and attached to it.
    EXPECT_NE(args.find("--modal"), std::string::npos) << args;
    EXPECT_NE(args.find("--attach=" + std::to_string(*window)), std::string::npos) << args;
    ASSERT_TRUE(eventually([&] { return shows_text("Saved exported notes.md"); }, 30s)) << frames().dump();
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(60s), 0);
}


// A save that cannot be written says so in the real window: the Context tab's drafts stay with
// their Save button, and no success is shown.
TEST_F(WindowProgram, AFailedContextSaveIsShownAsFailedAndKeepsTheDrafts) {
    make_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    fs::path folder;
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        folder = meeting::list_all(config::default_config()).at(0).dir;
    }
    const auto shows_prefix = [&](const std::string& prefix) {
        const nlohmann::json log = frames();
        if (!log.is_object()) return false;
        for (const auto& item : log["items"])
            if (item.value("text", "").starts_with(prefix)) return true;
        return false;
    };
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true, 60s);
    ASSERT_TRUE(window) << diagnosis(*app);
    const std::string row = "meeting-row/" + folder.filename().string();
    ASSERT_TRUE(eventually([&] { return shows_id(row); }, 60s)) << frames().dump();
    ASSERT_TRUE(click_until(*window, row, [&] { return shows_id("tab-context"); })) << frames().dump();
    ASSERT_TRUE(click_until(*window, "tab-context", [&] { return shows_id("context-participants"); })) << frames().dump();
    // A click that missed its frame leaves the field without the keyboard, and the typing with
    // it: click and type again until the draft is there to save.
    bool drafted = false;
    for (int attempt = 0; attempt < 5 && !drafted; ++attempt) {
        if (!click(*window, "context-participants")) continue;
        if (x_->xdotool({"type", "--delay", "40", "Dana"}) != 0) continue;
        drafted = eventually([&] { return shows_id("context-save"); }, 10s);
    }
    ASSERT_TRUE(drafted) << frames().dump();

    // A folder where the record was: it can be neither read nor replaced.
    fs::remove(folder / "meeting.json");
    fs::create_directory(folder / "meeting.json");
    ASSERT_TRUE(click_until(*window, "context-save", [&] { return shows_prefix("Could not save the meeting: "); }))
        << frames().dump();
    EXPECT_FALSE(shows_text("Saved. Rewrite the notes to use it."));
    EXPECT_TRUE(shows_id("context-save")) << "the drafts are still to be saved";
    EXPECT_TRUE(fs::is_directory(folder / "meeting.json"));
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(60s), 0);
}

// The Transcript tab in the real window: a meeting of three voices shows one passage per voice,
// each passage's dot (read on the screen) and name in that speaker's colour.
TEST_F(WindowProgram, TheTranscriptTabDrawsEachVoiceInItsColour) {
    const std::vector<std::pair<std::string, std::string>> voices = {
        {"ME", "Good morning, everyone."}, {"R1", "Morning, thanks for joining."}, {"L1", "Shall we look at the budget?"}};
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), "Three voices", model::Recorded{}, "",
                                    *model::parse_datetime("2025-03-05T14:00:00Z"));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Transcribed;
        ASSERT_TRUE(meeting::save(*m));
        model::Transcript t;
        for (std::size_t i = 0; i < voices.size(); ++i)
            t.segments.push_back({.id = i + 1, .start = 5.0 * i, .end = 5.0 * i + 4, .speaker = voices[i].first,
                                  .text = voices[i].second});
        ASSERT_TRUE(util::write_json(meeting::transcript_path(*m), t));
    }
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true, 60s);
    ASSERT_TRUE(window) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return shows_text("Three voices"); }, 60s)) << app->output() << frames().dump();
    auto tab = start({"ui", "--meeting", "latest", "--tab", "transcript"});
    EXPECT_EQ(tab->wait(10s), 0) << tab->output();
    ASSERT_TRUE(eventually([&] { return shows_text(voices[2].second); }, 30s)) << frames().dump();

    const auto g = x_->geometry(*window);
    const theme::Palette& p = theme::palette(false);
    for (std::size_t i = 0; i < voices.size(); ++i) {
        SCOPED_TRACE(voices[i].first);
        const nlohmann::json log = frames();
        const nlohmann::json* dot = nullptr;
        for (const auto& item : log["items"])
            if (item["id"] == "passage-dot-" + std::to_string(i) && item["kind"] == "circle") dot = &item;
        ASSERT_TRUE(dot) << log.dump();
        const theme::Color colour = theme::speaker_color(voices[i].first, false);
        const Box b = box_of(*dot);
        EXPECT_TRUE(eventually([&] { return x_->pixel(g.x + b.x + b.w / 2, g.y + b.y + b.h / 2) == rgb_of(colour); }, 10s))
            << int(x_->pixel(g.x + b.x + b.w / 2, g.y + b.y + b.h / 2).r);
        // Between two passages the page shows: no box is tinted while nothing plays.
        if (i > 0) {
            EXPECT_EQ(x_->pixel(g.x + b.x + b.w / 2, g.y + b.y - 12), rgb_of(p.background));
        }
        const nlohmann::json* line = logged(log, voices[i].second, "text");
        ASSERT_TRUE(line) << log.dump();
    }
    EXPECT_NE(theme::speaker_color("R1", false), theme::speaker_color("L1", false));
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(60s), 0);
}

// Editing in place in the real window: a double-click on a transcript line opens its correction
// box, what is typed there is saved by Enter, and Ctrl+Z puts the stored transcript back.
TEST_F(WindowProgram, ALineEditedInPlaceIsSavedAndCtrlZPutsItBack) {
    fs::path transcript;
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), "Launch plan", model::Recorded{}, "",
                                    *model::parse_datetime("2025-03-05T14:00:00Z"));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Transcribed;
        ASSERT_TRUE(meeting::save(*m));
        model::Transcript t;
        t.segments = {{.id = 1, .start = 0, .end = 4, .speaker = "R1", .text = "We ship on Monday."},
                      {.id = 2, .start = 4, .end = 8, .speaker = "ME", .text = "Fine by me."}};
        transcript = meeting::transcript_path(*m);
        ASSERT_TRUE(util::write_json(transcript, t));
    }
    const std::string before = sorvik::testing::read_file(transcript);
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true, 60s);
    ASSERT_TRUE(window) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return shows_text("Launch plan"); }, 60s)) << app->output() << frames().dump();
    auto tab = start({"ui", "--meeting", "latest", "--tab", "transcript"});
    EXPECT_EQ(tab->wait(10s), 0) << tab->output();
    ASSERT_TRUE(eventually([&] { return logged(frames(), "We ship on Monday.", "text") != nullptr; }, 30s))
        << frames().dump();

    const auto line = [&]() -> std::optional<Box> {
        const nlohmann::json log = frames();
        const nlohmann::json* item = logged(log, "We ship on Monday.", "text");
        return item ? std::optional(box_of(*item)) : std::nullopt;
    };
    // A double-click opens the box. A machine too busy to draw each click in time sees two single
    // clicks instead: then the line's menu opens it ("Correct the text").
    bool opened = false;
    for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
        const auto b = line();
        ASSERT_TRUE(b) << frames().dump();
        if (attempt < 2) {
            ASSERT_TRUE(click_box(*window, *b, 2));
        } else {
            ASSERT_EQ(x_->xdotool({"mousemove", "--window", std::to_string(*window), std::to_string(b->x + b->w / 2),
                                   std::to_string(b->y + b->h / 2)}),
                      0);
            ASSERT_EQ(x_->xdotool({"click", "3"}), 0);
            if (eventually([&] { return shows_id("line-correct"); }, 5s)) click(*window, "line-correct");
        }
        opened = eventually([&] { return shows_id("line-editor-save"); }, 5s);
    }
    ASSERT_TRUE(opened) << frames().dump();
    // The box took the keyboard: the whole line is typed over, and Enter saves it. Keys that come
    // while a busy machine draws slowly may be lost: typed again while the box is still open.
    const auto stored = [&] { return sorvik::testing::read_file(transcript); };
    bool saved = false;
    for (int attempt = 0; attempt < 3 && !saved && shows_id("line-editor-save"); ++attempt) {
        ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "ctrl+a"}), 0);
        ASSERT_EQ(x_->xdotool({"type", "--delay", "40", "We ship on Tuesday."}), 0);
        ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "Return"}), 0);
        saved = eventually([&] { return stored().find("Tuesday") != std::string::npos; }, 10s);
    }
    ASSERT_TRUE(saved) << stored() << frames().dump();
    ASSERT_TRUE(eventually([&] { return !shows_id("line-editor-save") && shows_text("We ship on Tuesday."); }))
        << frames().dump();
    EXPECT_NE(stored().find("Fine by me."), std::string::npos);

    // Ctrl+Z again only while nothing was undone: a second one finds the list empty.
    ASSERT_EQ(x_->xdotool({"windowfocus", "--sync", std::to_string(*window)}), 0);
    bool undone = false;
    for (int attempt = 0; attempt < 3 && !undone; ++attempt) {
        ASSERT_EQ(x_->xdotool({"key", "--clearmodifiers", "ctrl+z"}), 0);
        undone = eventually([&] { return stored() == before; }, 10s);
    }
    ASSERT_TRUE(undone) << stored() << frames().dump();
    EXPECT_TRUE(eventually([&] { return shows_text("We ship on Monday."); })) << frames().dump();
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(60s), 0);
}

// Another program renames the open meeting and the window ticks an action item just after: the
// real window goes on following the files (its header shows the newer title), and opening the
// title and leaving it writes nothing back over that title.
TEST_F(WindowProgram, TickingAnItemAfterARenameFromOutsideKeepsTheNewerTitle) {
    fs::path dir;
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), "Weekly", model::Recorded{}, "",
                                    *model::parse_datetime("2025-03-05T14:00:00Z"));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Analyzed;
        ASSERT_TRUE(meeting::save(*m));
        model::Analysis notes;
        notes.summary = "We met.";
        notes.action_items = {model::ActionItem{.task = "Send the deck"}};
        ASSERT_TRUE(util::write_json(meeting::analysis_path(*m), notes));
        dir = m->dir;
    }
    const auto stored = [&] { return meeting::load(dir).value().meta; };
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true, 60s);
    ASSERT_TRUE(window) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return shows_text("Weekly"); }, 60s)) << app->output() << frames().dump();
    auto tab = start({"ui", "--meeting", "latest", "--tab", "notes"});
    EXPECT_EQ(tab->wait(10s), 0) << tab->output();
    ASSERT_TRUE(eventually([&] { return shows_id("ai/0/done"); }, 30s)) << frames().dump();

    auto outside = meeting::load(dir).value();
    ASSERT_TRUE(meeting::update_title(outside, "Budget review"));
    ASSERT_TRUE(click_until(*window, "ai/0/done", [&] { return stored().done_items.size() == 1; }))
        << frames().dump();
    EXPECT_TRUE(eventually([&] { return shows_text("Budget review"); }, 30s)) << frames().dump();

    ASSERT_TRUE(click_until(*window, "title-heading", [&] { return shows_id("title-field"); })) << frames().dump();
    // A click elsewhere (on the summary's text) takes the focus from the field, nothing typed.
    bool left = false;
    for (int attempt = 0; attempt < 5 && !left; ++attempt) {
        const nlohmann::json log = frames();
        const nlohmann::json* summary = logged(log, "We met.", "text");
        ASSERT_TRUE(summary) << log.dump();
        ASSERT_TRUE(click_box(*window, box_of(*summary)));
        left = eventually([&] { return !shows_id("title-field"); }, 5s);
    }
    EXPECT_TRUE(left) << frames().dump();
    EXPECT_EQ(stored().title, "Budget review");
    EXPECT_EQ(stored().done_items.size(), 1u);
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(60s), 0);
}

// A fresh data folder starts in the onboarding; "Skip setup" and "Finish" clicked on the real
// window write `onboarded` and show the normal window.
TEST_F(WindowProgram, AFreshDataFolderStartsInTheOnboardingAndFinishWritesIt) {
    sorvik::testing::write_file(data() / "config.toml", "seen_version = \"0.3.4\"\ncheck_updates = false\n");
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return shows_text("Welcome to Sorvik"); })) << frames().dump();
    ASSERT_TRUE(click_until(*window, "onboarding-skip", [&] { return shows_text("Record meetings automatically"); }))
        << frames().dump();
    EXPECT_EQ(sorvik::testing::read_file(data() / "config.toml").find("onboarded = true"), std::string::npos);
    ASSERT_TRUE(click_until(*window, "onboarding-finish", [&] {
        return sorvik::testing::read_file(data() / "config.toml").find("onboarded = true") != std::string::npos;
    })) << frames().dump();
    EXPECT_TRUE(eventually([&] { return !shows_text("Record meetings automatically"); })) << diagnosis(*app);
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(20s), 0);
}

// Every onboarding card on the real window, one Continue after another: the speech-to-text card
// offers the three models as cards and a click on one stores it; Finish writes `onboarded`.
TEST_F(WindowProgram, ContinueWalksThroughEveryOnboardingCard) {
    sorvik::testing::write_file(data() / "config.toml", "seen_version = \"0.3.4\"\ncheck_updates = false\n");
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return shows_id("onboarding-card-0"); })) << frames().dump();
    const auto config = [&] { return sorvik::testing::read_file(data() / "config.toml"); };
    for (int step = 1; step <= 4; ++step) {
        SCOPED_TRACE(step);
        const std::string card = "onboarding-card-" + std::to_string(step);
        ASSERT_TRUE(click_until(*window, "onboarding-continue", [&] { return shows_id(card); })) << frames().dump();
        if (step == 2) {
            EXPECT_TRUE(eventually([&] { return shows_text("Recommended") && shows_text("Most accurate"); }))
                << frames().dump();
            ASSERT_TRUE(click_until(*window, "model-card-click/large-v3-q5_0", [&] {
                return config().find("whisper_model = \"large-v3-q5_0\"") != std::string::npos;
            })) << frames().dump();
        }
    }
    EXPECT_EQ(config().find("onboarded = true"), std::string::npos) << "only Finish sets it";
    ASSERT_TRUE(click_until(*window, "onboarding-finish",
                            [&] { return config().find("onboarded = true") != std::string::npos; }))
        << frames().dump();
    EXPECT_TRUE(eventually([&] { return !shows_id("onboarding-card-4"); })) << frames().dump();
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(20s), 0);
}

// The meeting list's right-click menu exports as the header does: "Export → Notes — Markdown"
// asks the save dialog for a file and writes the notes there.
TEST_F(WindowProgram, TheListsMenuExportsTheNotes) {
    fs::path folder;
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), "Budget review", model::Recorded{}, "",
                                    *model::parse_datetime("2025-03-05T14:00:00Z"));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Analyzed;
        ASSERT_TRUE(meeting::save(*m));
        model::Analysis notes;
        notes.summary = "Exported from the list.";
        ASSERT_TRUE(util::write_json(meeting::analysis_path(*m), notes));
        folder = m->dir;
    }
    const fs::path bin = tmp_ / "bin";
    const fs::path target = tmp_ / "from the list.md";
    fs::create_directories(bin);
    sorvik::testing::write_file(bin / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (tmp_ / "zenity-args.txt").string() +
                                                   "\"\necho '" + target.string() + "'\n");
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    auto app = start({"app"}, {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    const auto window = x_->wait_for_window("Sorvik", true, 60s);
    ASSERT_TRUE(window) << diagnosis(*app);
    const std::string row = "meeting-row/" + folder.filename().string();
    ASSERT_TRUE(eventually([&] { return shows_id(row); }, 60s)) << app->output() << frames().dump();

    // A right-click on the row opens its menu; once more while a busy machine missed it.
    const std::string export_entry = "\uEAF0  Export";
    bool menu = false;
    for (int attempt = 0; attempt < 5 && !menu; ++attempt) {
        const nlohmann::json log = frames();
        const nlohmann::json* item = nullptr;
        for (const auto& i : log["items"])
            if (i["id"] == row) item = &i;
        ASSERT_TRUE(item) << log.dump();
        const Box b = box_of(*item);
        ASSERT_EQ(x_->xdotool({"mousemove", "--window", std::to_string(*window), std::to_string(b.x + b.w / 2),
                               std::to_string(b.y + b.h / 2)}),
                  0);
        ASSERT_EQ(x_->xdotool({"click", "3"}), 0);
        menu = eventually([&] { return shows_id(export_entry); }, 5s);
    }
    ASSERT_TRUE(menu) << frames().dump();
    ASSERT_TRUE(click_until(*window, export_entry, [&] { return shows_id("Notes — Markdown"); })) << frames().dump();
    // The submenu finds its place in the frame after the one that first shows it.
    const auto frame_number = [&] {
        const nlohmann::json log = frames();
        return log.is_object() ? log.value("frame", std::int64_t{0}) : std::int64_t{0};
    };
    const std::int64_t first_shown = frame_number();
    (void)eventually([&] { return frame_number() > first_shown && shows_id("Notes — Markdown"); }, 2s);
    ASSERT_TRUE(click_until(*window, "Notes — Markdown", [&] { return fs::exists(tmp_ / "zenity-args.txt"); }))
        << frames().dump();
    ASSERT_TRUE(eventually([&] { return fs::exists(target) && fs::file_size(target) > 0; }, 60s)) << app->output();
    EXPECT_NE(sorvik::testing::read_file(target).find("Exported from the list."), std::string::npos);
    EXPECT_NE(sorvik::testing::read_file(tmp_ / "zenity-args.txt").find("--save"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return shows_text("Saved from the list.md"); }, 30s)) << frames().dump();
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(60s), 0);
}

// "Who said this?" on the real window: "Someone else…" opens the naming dialog, which offers the
// meeting's participants; a name chosen there and saved names the passage's voice on disk.
TEST_F(WindowProgram, ANameChosenFromTheNamingDialogsSuggestionsIsSaved) {
    fs::path folder;
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), "Naming", model::Recorded{}, "",
                                    *model::parse_datetime("2025-03-05T14:00:00Z"));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Transcribed;
        m->meta.participants = {"Dana Weiss", "Omar Haddad"};
        ASSERT_TRUE(meeting::save(*m));
        model::Transcript t;
        t.segments = {{.id = 1, .start = 0, .end = 4, .speaker = "R1", .text = "Let us start."},
                      {.id = 2, .start = 4, .end = 8, .speaker = "ME", .text = "Go ahead."}};
        ASSERT_TRUE(util::write_json(meeting::transcript_path(*m), t));
        folder = m->dir;
    }
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true, 60s);
    ASSERT_TRUE(window) << diagnosis(*app);
    ASSERT_TRUE(eventually([&] { return shows_text("Naming"); }, 60s)) << app->output() << frames().dump();
    auto tab = start({"ui", "--meeting", "latest", "--tab", "transcript"});
    EXPECT_EQ(tab->wait(10s), 0) << tab->output();
    ASSERT_TRUE(eventually([&] { return shows_id("passage-speaker-0"); }, 30s)) << frames().dump();

    // The speaker's menu finds its place in the frame after the one that first shows it: its entry
    // is clicked where a later frame shows it, and the menu opened again when a click missed.
    const auto frame_number = [&] {
        const nlohmann::json log = frames();
        return log.is_object() ? log.value("frame", std::int64_t{0}) : std::int64_t{0};
    };
    bool asked = false;
    for (int attempt = 0; attempt < 5 && !asked; ++attempt) {
        if (!shows_id("who-someone-else") &&
            !click_until(*window, "passage-speaker-0", [&] { return shows_id("who-someone-else"); }))
            continue;
        const std::int64_t first_shown = frame_number();
        (void)eventually([&] { return frame_number() > first_shown && shows_id("who-someone-else"); }, 2s);
        if (!click(*window, "who-someone-else")) continue;
        asked = eventually([&] { return shows_id("who-said-this-name"); }, 10s);
    }
    ASSERT_TRUE(asked) << frames().dump();
    EXPECT_TRUE(shows_text("1 line")) << frames().dump();
    EXPECT_TRUE(shows_id("who-suggestion-Omar Haddad")) << frames().dump();
    ASSERT_TRUE(click_until(*window, "who-suggestion-Dana Weiss", [&] {
        const nlohmann::json log = frames();
        for (const auto& item : log["items"])
            if (item["id"] == "who-said-this-name" && item.value("text", "") == "Dana Weiss") return true;
        return false;
    })) << frames().dump();
    const auto stored = [&] {
        return sorvik::testing::read_file(folder / "transcript.json") + sorvik::testing::read_file(folder / "meeting.json");
    };
    ASSERT_TRUE(click_until(*window, "who-said-this-save", [&] { return stored().find("Dana Weiss") != std::string::npos; }))
        << frames().dump();
    EXPECT_TRUE(eventually([&] { return !shows_id("who-said-this-name") && shows_text("Dana Weiss"); })) << frames().dump();
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(60s), 0);
}

// A Japanese window on the real X server: the list, a meeting's notes and the settings show
// every text in its glyphs from the frames the log first holds them, none as the replacement.
TEST_F(WindowProgram, AJapaneseWindowDrawsNoReplacementGlyph) {
    sorvik::testing::write_file(data() / "config.toml",
                                "onboarded = true\nseen_version = \"0.3.4\"\ncheck_updates = false\nui_language = \"ja\"\n");
    {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), "週次の定例会議", model::Recorded{}, "",
                                    *model::parse_datetime("2025-03-05T14:00:00Z"));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Analyzed;
        ASSERT_TRUE(meeting::save(*m));
        model::Analysis notes;
        notes.summary = "予算を承認した。";
        ASSERT_TRUE(util::write_json(meeting::analysis_path(*m), notes));
    }
    // Every text of a logged frame that holds the replacement glyph.
    const auto replaced = [](const nlohmann::json& log) {
        std::vector<std::string> out;
        if (!log.is_object()) return out;
        for (const auto& item : log["items"])
            for (const char* field : {"text", "hint", "id"})
                if (item.contains(field) && item[field].is_string() &&
                    item[field].get<std::string>().find("\uFFFD") != std::string::npos)
                    out.push_back(item.dump());
        return out;
    };
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true, 60s);
    ASSERT_TRUE(window) << diagnosis(*app);
    nlohmann::json log;
    ASSERT_TRUE(eventually([&] {
        log = frames();
        return logged(log, "予算を承認した。", "text") && shows_text("すべての会議");
    }, 60s)) << app->output() << frames().dump();
    EXPECT_EQ(replaced(log), std::vector<std::string>{});
    auto settings = start({"ui", "--tab", "settings"});
    EXPECT_EQ(settings->wait(10s), 0) << settings->output();
    ASSERT_TRUE(eventually([&] {
        log = frames();
        return logged(log, "言語", "label") != nullptr;
    }, 30s)) << frames().dump();
    EXPECT_EQ(replaced(log), std::vector<std::string>{});
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(60s), 0);
}

}  // namespace
}  // namespace sorvik::ui
