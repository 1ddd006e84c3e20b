// The real program's recorder panel on an X server and an audio server of the test's own: "Record
// now" in the left panel starts a manual recording of the microphone and the computer's audio,
// the level meters move while tones play, and "Stop and write notes" ends it in a kept meeting
// with both tracks.
#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include "daemon_files/files.hpp"
#include "meeting/meeting.hpp"
#include "pulse_server.hpp"
#include "support/testing.hpp"
#include "support/xserver.hpp"
#include "util/json.hpp"

namespace sorvik::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::testing::Child;
using sorvik::testing::eventually;

class RecorderProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sorvik::testing::have_xvfb()) SORVIK_SKIP_WITHOUT_TOOL("Xvfb and xdotool are not installed");
        if (!audio::pulse::testing::have_pulseaudio()) SORVIK_SKIP_WITHOUT_TOOL("the pulseaudio program is not installed");
        x_ = std::make_unique<XServer>();
        ASSERT_TRUE(x_->started());
        pulse_ = std::make_unique<audio::pulse::testing::PulseServer>();
        ASSERT_TRUE(pulse_->started());
        fs::create_directories(data());
        fs::create_directories(tmp_ / "runtime");
        fs::create_directories(tmp_ / "config");
        // Recording only: the notes would need a model and an AI provider.
        sorvik::testing::write_file(data() / "config.toml",
                                    "onboarded = true\nseen_version = \"0.3.4\"\ncheck_updates = false\n"
                                    "[recording]\nenabled = false\npoll_interval_ms = 200\nmin_duration_secs = 3.0\n"
                                    "[pipeline]\nauto_transcribe = false\n");
    }

    using XServer = sorvik::testing::XServer;

    fs::path data() const { return tmp_ / "data"; }
    fs::path frame_log() const { return tmp_ / "frame.json"; }

    std::unique_ptr<Child> start_app() {
        const std::map<std::string, std::optional<std::string>> env{
            {"SORVIK_HOME", data().string()},
            {"SORVIK_TEST_AUDIO", std::nullopt},
            {"SORVIK_UI_FRAME_LOG", frame_log().string()},
            {"SORVIK_GPU_RESTART", std::nullopt},
            {"XDG_CONFIG_HOME", (tmp_ / "config").string()},
            {"GTK_THEME", std::nullopt},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            // One rasteriser thread: the tests run beside many others.
            {"LP_NUM_THREADS", "1"},
        };
        return std::make_unique<Child>(std::vector<std::string>{sorvik::testing::sorvik_exe(), "app"}, env,
                                       tmp_ / "app-output.txt");
    }

    nlohmann::json frames() {
        auto parsed = util::parse_json(sorvik::testing::read_file(frame_log()));
        return parsed && parsed->is_object() ? *parsed : nlohmann::json();
    }
    // The items of the last logged frame with `id`.
    std::vector<nlohmann::json> items(const nlohmann::json& log, const std::string& id) {
        std::vector<nlohmann::json> out;
        if (!log.is_object()) return out;
        for (const auto& item : log["items"])
            if (item["id"] == id) out.push_back(item);
        return out;
    }

    // A click at the middle of the item with `id` in the window.
    bool click(unsigned long window, const std::string& id) {
        const auto found = items(frames(), id);
        if (found.empty()) return false;
        const auto& r = found.front()["rect"];
        const int x = static_cast<int>(r[0].get<double>() + r[2].get<double>() / 2);
        const int y = static_cast<int>(r[1].get<double>() + r[3].get<double>() / 2);
        return x_->xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)}) == 0 &&
               x_->xdotool({"click", "1"}) == 0;
    }

    std::optional<daemon_files::DaemonState> state() {
        auto s = daemon_files::read_json_daemon_state(data() / "daemon-state.json");
        return s ? std::optional(*s) : std::nullopt;
    }

    sorvik::testing::TempDir tmp_;
    std::unique_ptr<XServer> x_;
    std::unique_ptr<audio::pulse::testing::PulseServer> pulse_;
};

TEST_F(RecorderProgram, AManualRecordingFromThePanelShowsMovingMetersAndEndsInAMeeting) {
    // A voice on the microphone that comes and goes, and the other side on the speakers.
    pulse_->play(pulse_->tone("voice", 0.5, 60), "micsrc");
    pulse_->play(pulse_->tone("remote", 0.2, 60), "speakers");
    auto app = start_app();
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << app->output();
    ASSERT_TRUE(eventually([&] { return !items(frames(), "recorder-record-now").empty(); })) << frames().dump();
    ASSERT_TRUE(eventually([&] { return state() && state()->pid == static_cast<std::uint32_t>(app->pid()); }));

    ASSERT_TRUE(click(*window, "recorder-record-now"));
    ASSERT_TRUE(eventually([&] { return state() && state()->state == "recording"; }))
        << (state() ? state()->state : "no state") << app->output();

    // The strip's bars change from frame to frame while the tones play: the history moves left
    // and fills, the microphone above the centre line and the computer audio below it.
    std::set<std::string> pictures;
    bool mic_seen = false, system_seen = false;
    ASSERT_TRUE(eventually(
        [&] {
            const nlohmann::json log = frames();
            const auto bars = items(log, "level-history/bar");
            if (bars.empty()) return false;
            const auto centre = items(log, "level-history/centre");
            if (centre.empty()) return false;
            const double cy = centre.front()["rect"][1].get<double>();
            for (const auto& bar : bars) {
                const double from = bar["rect"][1].get<double>();
                (from < cy ? mic_seen : system_seen) = true;
            }
            nlohmann::json rects = nlohmann::json::array();
            for (const auto& bar : bars) rects.push_back(bar["rect"]);
            pictures.insert(rects.dump());
            return pictures.size() >= 5 && mic_seen && system_seen && bars.size() >= 20;
        },
        30s))
        << "pictures " << pictures.size() << ", mic " << mic_seen << ", system " << system_seen << "\n"
        << frames().dump();
    const auto during = state();
    ASSERT_TRUE(during && during->meeting_dir);
    EXPECT_GT(during->mic_peak, 0.1f) << "the voice reaches the published state too";
    // Long enough to be kept by a user's stop.
    ASSERT_TRUE(eventually([&] { return state() && state()->elapsed_secs >= 4; }));

    ASSERT_TRUE(click(*window, "recorder-stop-notes"));
    // Automatic recording is off in these settings: the recorder goes back to "disabled".
    ASSERT_TRUE(eventually([&] { return state() && state()->state == "disabled" && !state()->meeting_id; }))
        << (state() ? state()->state : "no state");
    ASSERT_TRUE(eventually([&] { return !items(frames(), "recorder-record-now").empty(); }));
    EXPECT_TRUE(items(frames(), "level-history/bar").empty()) << "no meters once it is over";

    const auto m = meeting::load(*during->meeting_dir);
    ASSERT_TRUE(m) << m.error().full();
    EXPECT_EQ(m->meta.status, model::MeetingStatus::Recorded);
    EXPECT_EQ(m->meta.tracks.size(), 2u);
    EXPECT_GE(m->meta.duration_secs, 4.0);
    EXPECT_EQ(m->meta.events.back().message, "recording finished: stopped by user");

    app->signal(SIGTERM);
    EXPECT_EQ(app->wait(20s), 0) << app->output();
}

// The terminal the window was started from closes while it records: the hang-up ends the window
// process in order, the meeting finished and kept and the service's state "stopped".
TEST_F(RecorderProgram, AHangUpDuringARecordingKeepsTheMeetingAndStopsTheService) {
    pulse_->play(pulse_->tone("voice", 0.5, 60), "micsrc");
    auto app = start_app();
    const auto window = x_->wait_for_window("Sorvik", true);
    ASSERT_TRUE(window) << app->output();
    ASSERT_TRUE(eventually([&] { return !items(frames(), "recorder-record-now").empty(); })) << frames().dump();
    ASSERT_TRUE(eventually([&] { return state() && state()->pid == static_cast<std::uint32_t>(app->pid()); }));
    ASSERT_TRUE(click(*window, "recorder-record-now"));
    // Longer than the settings' shortest meeting, so that it is kept.
    ASSERT_TRUE(eventually([&] { return state() && state()->state == "recording" && state()->elapsed_secs >= 4; }))
        << (state() ? state()->state : "no state") << app->output();
    const auto during = state();
    ASSERT_TRUE(during && during->meeting_dir);

    app->signal(SIGHUP);
    EXPECT_EQ(app->wait(30s), 0) << app->output();
    ASSERT_TRUE(state());
    EXPECT_EQ(state()->state, "stopped");
    const auto m = meeting::load(*during->meeting_dir);
    ASSERT_TRUE(m) << m.error().full();
    EXPECT_EQ(m->meta.status, model::MeetingStatus::Recorded);
    EXPECT_GE(m->meta.duration_secs, 3.5);
}

}  // namespace
}  // namespace sorvik::ui
