// The recorder as the foreground `record` and the service run it, on a real audio server started by
// the test: a meeting application's call from beginning to end publishes the machine's states in
// its order, every record included (the freshness writes before the start and before the
// writers are joined too).
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio/platform/platform.hpp"
#include "pulse_server.hpp"
#include "recorder/recorder.hpp"
#include "support/testing.hpp"
#include "winsys/process.hpp"

namespace sorvik::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RecorderOnPulseAudio, AnAutomaticMeetingPublishesTheMachinesStatesInOrder) {
    if (!audio::pulse::testing::have_pulseaudio()) SORVIK_SKIP_WITHOUT_TOOL("the pulseaudio program is not installed");
    const auto pacat = winsys::locate_program("pacat");
    if (!pacat) SORVIK_SKIP_WITHOUT_TOOL("pacat is not installed");
    audio::pulse::testing::PulseServer server;
    ASSERT_TRUE(server.started());
    testing::TempDir tmp;
    testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    testing::EnvGuard no_script{"SORVIK_TEST_AUDIO", std::nullopt};
    fs::create_directories(tmp / "data");
    config::Config settings;
    settings.onboarded = true;
    settings.storage_dir = (tmp / "meetings").string();
    settings.recording.start_delay_secs = 0.6f;
    settings.recording.stop_grace_secs = 0.6f;
    settings.recording.min_duration_secs = 1.0f;
    ASSERT_TRUE(config::save(settings));

    server.play(server.tone("voice", 0.5, 30), "micsrc");
    auto backend = audio::platform::open_backend();
    ASSERT_TRUE(backend) << backend.error().full();
    auto [tx, rx] = util::make_channel<recorder::RecorderEvent>();
    auto r = recorder::Recorder::open(config::clone_config(settings), std::move(*backend), std::move(tx),
                                      std::make_shared<recorder::ProcessingListData>());
    std::vector<std::string> published;
    r.set_state_observer([&](const daemon_files::DaemonState& s) {
        if (published.empty() || published.back() != s.state) published.push_back(s.state);
    });
    // Ticks of 100 ms until `done`, at most `limit`.
    const auto tick_until = [&](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            r.tick();
            if (done()) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    r.tick();

    // The meeting application: the recording tool under a meeting program's name.
    const fs::path zoom = tmp / "zoom";
    fs::copy_file(*pacat, zoom);
    const pid_t app = server.spawn({zoom.string(), "--record", "--device=mic", "--raw", (tmp / "app.raw").string()});
    ASSERT_TRUE(tick_until([&] { return r.meeting() && r.meeting()->meeting.meta.events.size() >= 2; }, 20s))
        << fmt::format("{}", fmt::join(published, ", "));
    std::this_thread::sleep_for(1s);
    server.end(app);
    ASSERT_TRUE(tick_until([&] { return !r.meeting(); }, 20s)) << fmt::format("{}", fmt::join(published, ", "));
    r.tick();
    EXPECT_EQ(published, (std::vector<std::string>{"idle", "arming", "recording", "cooldown", "idle"}));
}

}  // namespace
}  // namespace sorvik::cli
