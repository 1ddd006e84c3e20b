// The real program's window on an X server of the test's own: `sorvik app` opens its window with
// the palette's colours, a second launch hands over and ends, the close button hides, Ctrl+Q
// quits and stops the service, and the autostart entry starts the service with the window
// hidden. The service runs in the window process on the scripted audio engine.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "config/config.hpp"
#include "crash/crash.hpp"
#include "daemon/files/files.hpp"
#include "meeting/meeting.hpp"
#include "support/testing.hpp"
#include "support/xserver.hpp"
#include "ui/theme/palette.hpp"
#include "util/json.hpp"

namespace sorvik::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::testing::Child;
using sorvik::testing::eventually;
using sorvik::testing::Rgb;
using sorvik::testing::TempDir;
using sorvik::testing::XServer;

Rgb rgb_of(widgets::Color c) { return {c.r, c.g, c.b}; }

// An idle scripted audio engine: a microphone and speakers, nobody using them.
const std::filesystem::path kIdleAudio = std::filesystem::path(SORVIK_TEST_DATA) / "audio" / "idle.json";

class WindowProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sorvik::testing::have_xvfb()) GTEST_SKIP() << "Xvfb and xdotool are not installed";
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

    std::optional<daemon::DaemonState> state() {
        auto s = daemon::read_json_daemon_state(data() / "daemon-state.json");
        return s ? std::optional(*s) : std::nullopt;
    }

    void make_meeting(const std::string& title, const std::string& created) {
        sorvik::testing::EnvGuard home("SORVIK_HOME", data().string());
        auto m = meeting::create_at(config::default_config(), title, model::Recorded{}, "", *model::parse_datetime(created));
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Recorded;
        ASSERT_TRUE(meeting::save(*m));
    }

    TempDir tmp_;
    std::unique_ptr<XServer> x_;
    int runs_ = 0;
};

TEST_F(WindowProgram, OpensAWindowInThePalettesColours) {
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << app->output();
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
    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(20s), 0);
    EXPECT_EQ(state()->state, "stopped");
}

TEST_F(WindowProgram, FollowsADarkDesktop) {
    auto app = start({"app"}, {{"GTK_THEME", "Adwaita:dark"}});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << app->output();
    const auto g = x_->geometry(*window);
    const auto& dark = theme::kDarkPalette;
    ASSERT_TRUE(eventually([&] { return x_->pixel(g.x + 100, g.y + 400) == rgb_of(dark.panel_background); }, 10s));
    EXPECT_EQ(x_->pixel(g.x + 700, g.y + 600), rgb_of(dark.background));
}

TEST_F(WindowProgram, ASecondLaunchHandsItsRequestToTheRunningWindow) {
    make_meeting("Planning", "2025-03-04T09:00:00Z");
    make_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    auto app = start({"app"});
    ASSERT_TRUE(x_->wait_for_window("Sorvik", true)) << app->output();
    ASSERT_TRUE(eventually([&] { return shows_text("Weekly sync") && shows_text("Notes"); })) << frames().dump();

    auto second = start({"ui", "--meeting", "latest", "--tab", "transcript"});
    EXPECT_EQ(second->wait(10s), 0) << second->output();
    EXPECT_TRUE(eventually([&] { return shows_text("Weekly sync") && shows_text("Transcript"); })) << frames().dump();
    auto third = start({"ui", "--meeting", "2025-03-04", "--tab", "details"});
    EXPECT_EQ(third->wait(10s), 0) << third->output();
    EXPECT_TRUE(eventually([&] { return shows_text("Planning") && shows_text("Details"); })) << frames().dump();
    EXPECT_EQ(x_->windows("Sorvik").size(), 1u) << "no second window";
    EXPECT_TRUE(app->running());
}

TEST_F(WindowProgram, TheCloseButtonHidesAndCtrlQQuits) {
    auto app = start({"app"});
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << app->output();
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
    EXPECT_EQ(daemon::read_control_or_default(data() / "daemon-control.json").command, std::nullopt)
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
    ASSERT_TRUE(x_->wait_for_window("Sorvik", true)) << app->output();
    ASSERT_TRUE(eventually([&] {
        return sorvik::testing::read_file(data() / "logs" / "app.log").find("window drawn with") != std::string::npos;
    }));
    const std::string log = sorvik::testing::read_file(data() / "logs" / "app.log");
    EXPECT_NE(log.find("drawing the window in software: the graphics driver crashed Sorvik while setting it up"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("llvmpipe"), std::string::npos) << log;
}

}  // namespace
}  // namespace sorvik::ui
