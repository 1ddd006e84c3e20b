// The finished program on a real audio server started by the test: a process named like a
// meeting application records from the microphone while tones play into the virtual microphone
// and the output; the service arms, records, cools down, goes idle and leaves a meeting with two
// tracks that hold those tones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "audio/writer.hpp"
#include "daemon_files/files.hpp"
#include "meeting/meeting.hpp"
#include "paths/paths.hpp"
#include "pulse_server.hpp"
#include "support/testing.hpp"
#include "winsys/process.hpp"


namespace sorvik::daemon {

// The state and control files the service writes and reads.
using namespace sorvik::daemon_files;

namespace {

namespace fs = std::filesystem;
using audio::pulse::testing::PulseServer;

double rms_of(const fs::path& wav) {
    auto track = audio::read_wav_mono(wav);
    EXPECT_TRUE(track) << wav;
    if (!track || track->samples.empty()) return 0;
    // Gaps the writer filled with exact zeros are left out: only delivered audio counts.
    double sum = 0;
    std::size_t delivered = 0;
    for (float s : track->samples) {
        if (s == 0.0f) continue;
        sum += double(s) * s;
        ++delivered;
    }
    return delivered == 0 ? 0.0 : std::sqrt(sum / double(delivered));
}

TEST(PulseProgram, RecordsAMeetingApplicationsCallFromBeginningToEnd) {
    if (!audio::pulse::testing::have_pulseaudio()) SORVIK_SKIP_WITHOUT_TOOL("the pulseaudio program is not installed");
    const auto pacat = winsys::locate_program("pacat");
    if (!pacat) SORVIK_SKIP_WITHOUT_TOOL("pacat is not installed");
    PulseServer server;
    ASSERT_TRUE(server.started());
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    sorvik::testing::EnvGuard no_script{"SORVIK_TEST_AUDIO", std::nullopt};
    fs::create_directories(tmp / "data");
    // Recording only: with automatic transcription the workers would process what is kept.
    sorvik::testing::write_file(tmp / "data" / "config.toml",
                                "onboarded = true\n[recording]\nstart_delay_secs = 1.0\nstop_grace_secs = 2.0\n"
                                "min_duration_secs = 3.0\npoll_interval_ms = 200\n[pipeline]\nparallel_jobs = 1\nauto_transcribe = false\n");

    // Tones into the virtual microphone and on the output, then the "meeting application": the
    // recording tool under the name of a meeting program, holding the microphone.
    server.play(server.tone("voice", 0.5, 60), "micsrc");
    server.play(server.tone("remote", 0.2, 60), "speakers");
    const fs::path zoom = tmp / "zoom";
    fs::copy_file(*pacat, zoom);
    const pid_t app = server.spawn({zoom.string(), "--record", "--device=mic", "--raw", (tmp / "app.raw").string()});

    sorvik::testing::Child service({sorvik::testing::sorvik_exe(), "daemon"});
    ASSERT_GT(service.pid(), 0);
    const auto end_service = [&] { return service.stop(); };

    std::set<std::string> seen;
    std::optional<DaemonState> recording;
    const auto wait_for = [&](const std::function<bool(const DaemonState&)>& want) {
        std::optional<DaemonState> found;
        sorvik::testing::eventually([&] {
            auto s = read_state();
            if (!s || s->pid != static_cast<std::uint32_t>(service.pid())) return false;
            seen.insert(s->state);
            if (!want(*s)) return false;
            found = s;
            return true;
        });
        return found;
    };
    recording = wait_for([](const DaemonState& s) { return s.state == "recording" && s.elapsed_secs >= 5; });
    if (!recording) {
        const int code = end_service();
        FAIL() << "no recording; states seen: " << fmt::format("{}", fmt::join(seen, ", ")) << "; exit " << code;
    }
    EXPECT_TRUE(seen.contains("arming"));
    ASSERT_TRUE(recording->meeting_dir);
    const fs::path dir = *recording->meeting_dir;

    // The call ends: the service cools down, finishes the meeting and goes idle.
    server.end(app);
    ASSERT_TRUE(wait_for([](const DaemonState& s) { return s.state == "idle" && !s.meeting_id; }))
        << fmt::format("{}", fmt::join(seen, ", "));
    EXPECT_TRUE(seen.contains("cooldown"));
    EXPECT_EQ(end_service(), 0);

    const auto meta = meeting::load(dir).value().meta;
    EXPECT_EQ(meta.status, model::MeetingStatus::Recorded);
    ASSERT_EQ(meta.tracks.size(), 2U);
    // The tracks hold what the server had delivered when the call ended; on a loaded machine
    // that trails the service's clock by the capture latency.
    EXPECT_GE(meta.duration_secs, recording->elapsed_secs - 0.5);
    const double mic = rms_of(dir / "mic.wav");
    const double system = rms_of(dir / "system.wav");
    EXPECT_NEAR(mic, 0.5 / std::sqrt(2.0), 0.06) << "the microphone track holds the voice tone";
    // Every application's playback is computer audio, the player feeding the virtual microphone
    // included, so the system track holds at least the output tone.
    EXPECT_GT(system, 0.2 / std::sqrt(2.0) - 0.03) << "the system track holds the output tone";
}

// The terminal the service was started from closes in the middle of a call: the hang-up stops the
// service as a stop request does, so the meeting is finished and kept and the state file says
// "stopped" (not "recording" until the next start).
TEST(PulseProgram, AHangUpDuringACallFinishesTheMeetingAndStopsTheService) {
    if (!audio::pulse::testing::have_pulseaudio()) GTEST_SKIP() << "the pulseaudio program is not installed";
    const auto pacat = winsys::locate_program("pacat");
    if (!pacat) GTEST_SKIP() << "pacat is not installed";
    PulseServer server;
    ASSERT_TRUE(server.started());
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    sorvik::testing::EnvGuard no_script{"SORVIK_TEST_AUDIO", std::nullopt};
    fs::create_directories(tmp / "data");
    sorvik::testing::write_file(tmp / "data" / "config.toml",
                                "onboarded = true\n[recording]\nstart_delay_secs = 0.5\nstop_grace_secs = 30.0\n"
                                "min_duration_secs = 1.0\npoll_interval_ms = 200\n[pipeline]\nauto_transcribe = false\n");
    server.play(server.tone("voice", 0.5, 60), "micsrc");
    const fs::path zoom = tmp / "zoom";
    fs::copy_file(*pacat, zoom);
    const pid_t app = server.spawn({zoom.string(), "--record", "--device=mic", "--raw", (tmp / "app.raw").string()});

    sorvik::testing::Child service({sorvik::testing::sorvik_exe(), "daemon"});
    ASSERT_GT(service.pid(), 0);
    std::optional<DaemonState> recording;
    sorvik::testing::eventually([&] {
        auto s = read_state();
        if (!s || s->pid != static_cast<std::uint32_t>(service.pid()) || s->state != "recording" || s->elapsed_secs < 2)
            return false;
        recording = s;
        return true;
    });
    if (!recording) FAIL() << "no recording; exit " << service.stop();
    ASSERT_TRUE(recording->meeting_dir);

    EXPECT_EQ(service.stop(SIGHUP), 0) << "ended in order, not by the signal";
    server.end(app);
    const auto after = read_json_daemon_state(paths::daemon_state_file());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, "stopped");
    const auto meta = meeting::load(*recording->meeting_dir).value().meta;
    EXPECT_EQ(meta.status, model::MeetingStatus::Recorded);
    EXPECT_GE(meta.duration_secs, 1.5);
    EXPECT_TRUE(std::ranges::any_of(meta.events, [](const auto& e) { return e.message == "recording finished: daemon stopped"; }));
}

}  // namespace
}  // namespace sorvik::daemon
