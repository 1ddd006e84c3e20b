// The finished program end to end, on the scripted audio engine that SORVIK_TEST_AUDIO selects: a
// process named like a meeting application holds the microphone while tones play into the
// microphone and the output.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include "audio/writer.hpp"
#include "daemon/scenario.hpp"
#include "daemon_files/files.hpp"
#include "meeting/meeting.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"


namespace sorvik::daemon {

// The state and control files the service writes and reads.
using namespace sorvik::daemon_files;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class Program : public ::testing::Test {
protected:
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    sorvik::testing::EnvGuard audio{"SORVIK_TEST_AUDIO", (tmp / "scenario.json").string()};
    std::vector<sorvik::testing::Child> children;

    void SetUp() override {
        sorvik::testing::write_file(tmp / "scenario.json", sorvik::testing::kMeetingAppScenario);
        fs::create_directories(tmp / "data");
        // Recording only: with automatic transcription the workers would process what is kept.
        sorvik::testing::write_file(tmp / "data" / "config.toml",
                                    "onboarded = true\n[recording]\nstart_delay_secs = 1.0\npoll_interval_ms = 200\n"
                                    "[pipeline]\nparallel_jobs = 1\nauto_transcribe = false\n");
    }
    pid_t start_daemon() {
        children.emplace_back(std::vector<std::string>{sorvik::testing::sorvik_exe(), "daemon"});
        return children.back().pid();
    }
    int end(pid_t pid, int signal) {
        auto child = std::find_if(children.begin(), children.end(), [&](const auto& c) { return c.pid() == pid; });
        return child == children.end() ? -1 : child->stop(signal);
    }

    // Waits for a running record of `pid` that satisfies `want`, noting every state word seen.
    std::optional<DaemonState> wait_for(pid_t pid, std::set<std::string>& seen,
                                        const std::function<bool(const DaemonState&)>& want) {
        std::optional<DaemonState> found;
        sorvik::testing::eventually([&] {
            auto s = read_state();
            if (!s || s->pid != static_cast<std::uint32_t>(pid)) return false;
            seen.insert(s->state);
            if (!want(*s)) return false;
            found = s;
            return true;
        });
        return found;
    }
};

// Root mean square and the frequency the zero crossings give, over the audio the engine
// delivered: a loaded machine makes the scripted engine fall behind, and the writer fills those
// gaps with exact zeros, which are left out of both.
std::pair<double, double> tone_of(const fs::path& wav) {
    auto track = audio::read_wav_mono(wav);
    EXPECT_TRUE(track) << wav;
    if (!track || track->samples.empty()) return {0, 0};
    double sum = 0;
    std::size_t crossings = 0, delivered = 0;
    float previous = 0;
    for (const float x : track->samples) {
        if (x == 0.0f) continue;
        sum += double(x) * x;
        if (delivered > 0 && (previous < 0) != (x < 0)) ++crossings;
        previous = x;
        ++delivered;
    }
    if (delivered == 0) return {0, 0};
    const double secs = static_cast<double>(delivered) / track->sample_rate;
    return {std::sqrt(sum / double(delivered)), crossings / 2.0 / secs};
}

TEST_F(Program, RecordsAMeetingSurvivesAKillAndObeysTheCommands) {
    std::set<std::string> seen;
    const pid_t first = start_daemon();
    auto recording = wait_for(first, seen, [](const DaemonState& s) { return s.state == "recording" && s.elapsed_secs >= 6; });
    ASSERT_TRUE(recording);
    EXPECT_TRUE(seen.contains("arming"));
    EXPECT_EQ(recording->apps, std::vector<std::string>{"Zoom"});
    const fs::path killed_dir = *recording->meeting_dir;
    EXPECT_EQ(end(first, SIGKILL), 128 + SIGKILL);
    // What a power cut can leave besides: both headers zeroed.
    for (const char* track : {"mic.wav", "system.wav"}) {
        std::string bytes = sorvik::testing::read_file(killed_dir / track);
        ASSERT_GT(bytes.size(), 44u + 5 * 16000 * 2) << track;
        std::fill_n(bytes.begin(), 44, '\0');
        sorvik::testing::write_file(killed_dir / track, bytes);
    }

    // The next start rebuilds what the killed service left and records again.
    seen.clear();
    const pid_t second = start_daemon();
    auto again = wait_for(second, seen, [](const DaemonState& s) { return s.state == "recording" && s.elapsed_secs >= 4; });
    ASSERT_TRUE(again);
    ASSERT_NE(*again->meeting_dir, killed_dir);
    const auto recovered = meeting::load(killed_dir).value().meta;
    EXPECT_EQ(recovered.status, model::MeetingStatus::Recorded);
    ASSERT_EQ(recovered.tracks.size(), 2u);
    EXPECT_GE(recovered.duration_secs, 5.0);
    EXPECT_EQ(recovered.events.back().message, "recovered after the recorder was interrupted");
    // Every account on the machine could read every meeting: folders were 0755, files 0644.
    const auto mode_of = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 0777;
    };
    for (const fs::path& folder : {tmp / "data", killed_dir.parent_path(), killed_dir}) EXPECT_EQ(mode_of(folder), 0700u) << folder;
    for (const fs::path& file : {killed_dir / "mic.wav", killed_dir / "system.wav", killed_dir / "meeting.json",
                                 killed_dir / "log.txt", tmp / "data" / "daemon-state.json", tmp / "data" / "logs" / "daemon.log"}) {
        EXPECT_EQ(mode_of(file), 0600u) << file;
    }
    const auto [killed_rms, killed_hz] = tone_of(killed_dir / "mic.wav");
    EXPECT_GT(killed_rms, 0.2);
    EXPECT_NEAR(killed_hz, 440, 15);

    // `pause` ends the automatic meeting at the next tick, `start` opens a manual one even while
    // paused, `stop` ends it.
    const auto run = [](std::vector<std::string> args) {
        args.insert(args.begin(), sorvik::testing::sorvik_exe());
        return sorvik::testing::run_program(args).exit_code;
    };
    const fs::path paused_dir = *again->meeting_dir;
    ASSERT_EQ(run({"pause"}), 0);
    ASSERT_TRUE(wait_for(second, seen, [](const DaemonState& s) { return s.state == "paused"; }));
    const auto paused_meta = meeting::load(paused_dir).value().meta;
    EXPECT_EQ(paused_meta.status, model::MeetingStatus::Recorded);  // 4 s of tone: 8 s of audible audio over both
    EXPECT_EQ(paused_meta.events.back().message, "recording finished: paused");

    ASSERT_EQ(run({"start"}), 0);
    auto manual = wait_for(second, seen, [](const DaemonState& s) { return s.manual && s.elapsed_secs >= 4; });
    ASSERT_TRUE(manual);
    // A damaged control file hides the nonce the service saw last; `stop` still reaches it (and
    // the damaged file's pause is lost with it).
    sorvik::testing::write_file(paths::daemon_control_file(), "{\"nonce\": ");
    ASSERT_EQ(run({"stop"}), 0);
    const fs::path manual_dir = *manual->meeting_dir;
    ASSERT_TRUE(wait_for(second, seen, [&](const DaemonState& s) { return s.meeting_dir != manual_dir; }));
    const auto kept = meeting::load(manual_dir).value().meta;
    EXPECT_EQ(kept.status, model::MeetingStatus::Recorded);
    EXPECT_EQ(kept.apps, (std::vector<std::string>{"Manual recording", "Zoom"}));
    const auto [mic_rms, mic_hz] = tone_of(manual_dir / "mic.wav");
    const auto [sys_rms, sys_hz] = tone_of(manual_dir / "system.wav");
    EXPECT_NEAR(mic_rms, 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_NEAR(mic_hz, 440, 15);
    EXPECT_NEAR(sys_rms, 0.4 / std::sqrt(2.0), 0.05);
    EXPECT_NEAR(sys_hz, 660, 15);

    EXPECT_EQ(end(second, SIGTERM), 0);
    const auto stopped = read_json_daemon_state(paths::daemon_state_file()).value();
    EXPECT_EQ(stopped.state, "stopped");
    EXPECT_EQ(stopped.pid, 0u);
}


// The service records without the libraries only processing needs: it loads the full program
// for a meeting to process, never before (the dynamic loader's own trace says what was loaded).
TEST_F(Program, RecordsWithoutLoadingTheFullProgram) {
    const fs::path trace = tmp / "loader.txt";
    children.emplace_back(std::vector<std::string>{sorvik::testing::sorvik_exe(), "daemon"},
                          std::map<std::string, std::optional<std::string>>{{"LD_DEBUG", "files"}},
                          sorvik::testing::ChildStreams{.err = trace});
    const pid_t pid = children.back().pid();
    std::set<std::string> seen;
    ASSERT_TRUE(wait_for(pid, seen, [](const DaemonState& s) { return s.state == "recording" && s.elapsed_secs >= 2; }));
    EXPECT_EQ(end(pid, SIGTERM), 0);
    const std::string loaded = sorvik::testing::read_file(trace);
    EXPECT_NE(loaded.find("sorvik-service.so"), std::string::npos) << loaded;
    EXPECT_EQ(loaded.find("sorvik-full"), std::string::npos);
    for (const char* heavy : {"libavcodec", "libpoppler", "libSDL2", "libcurl", "libgtk"})
        EXPECT_EQ(loaded.find(fmt::format("file={}", heavy)), std::string::npos) << heavy;
}

}  // namespace
}  // namespace sorvik::daemon
