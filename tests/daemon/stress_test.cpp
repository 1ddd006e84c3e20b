// The finished service under stress: stopped while it transcribes, recording onto a disk that
// fills up, and idling without syncing its state file at every tick.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <set>
#include <sstream>
#include <thread>

#include "audio/writer.hpp"
#include "daemon/daemon.hpp"
#include "daemon/scenario.hpp"
#include "daemon_files/files.hpp"
#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"


namespace sorvik::daemon {

// The state and control files the service writes and reads.
using namespace sorvik::daemon_files;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sorvik::testing::Child;

// Starts `argv` with its standard error into `err`.
Child spawn(const std::vector<std::string>& argv, const fs::path& err) {
    return Child(argv, {}, {.err = err});
}

// Seeded noise at 16 kHz: speech enough for a detector that hears speech everywhere.
std::vector<float> noise(double seconds) {
    std::vector<float> out(static_cast<std::size_t>(seconds * 16000));
    std::uint32_t state = 7;
    for (float& x : out) {
        state = state * 1664525u + 1013904223u;
        x = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.6f;
    }
    return out;
}

std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class Stress : public ::testing::Test {
protected:
    sorvik::testing::TempDir tmp;
    fs::path data = tmp / "data";
    sorvik::testing::EnvGuard home{"SORVIK_HOME", data.string()};
    sorvik::testing::EnvGuard audio{"SORVIK_TEST_AUDIO", (tmp / "scenario.json").string()};
    // Notifications become log lines: no desktop's notification service takes them here.
    sorvik::testing::EnvGuard no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    sorvik::testing::EnvGuard runtime{"XDG_RUNTIME_DIR", (tmp / "runtime").string()};

    void SetUp() override {
        sorvik::testing::write_file(tmp / "scenario.json", sorvik::testing::kMeetingAppScenario);
        fs::create_directories(data);
        fs::create_directories(tmp / "runtime");
    }
    std::string daemon_log() { return sorvik::testing::read_file(paths::logs_dir() / "daemon.log"); }
};

// SIGTERM while a worker transcribes: the run is cancelled and the worker joined before the
// process ends (no crash report, nothing from the sanitizers), the meeting is left as its files
// make it with the mark for the next start, and the next start processes it again.
TEST_F(Stress, StopWhileTranscribingCancelsJoinsAndRequeues) {
    const fs::path models = SORVIK_TEST_MODELS;
    fs::create_directories(paths::models_dir());
    fs::copy_file(models / "vad-speech.bin", paths::models_dir() / "ggml-silero-v5.1.2.bin");
    sorvik::testing::write_file(
        data / "config.toml",
        fmt::format("onboarded = false\n[recording]\npoll_interval_ms = 200\n"
                    "[pipeline]\nparallel_jobs = 1\nauto_transcribe = true\nauto_analyze = false\n"
                    "[transcription]\nwhisper_model = \"{}\"\nthreads = 2\ndiarize_remote = false\nlanguage = \"en\"\n",
                    (models / "tiny-random.bin").string()));
    const config::Config settings = config::load().value();
    auto m = meeting::create(settings, "Long call", model::Recorded{}, "long").value();
    ASSERT_TRUE(audio::write_wav_i16(meeting::track_path(m, model::TrackKind::Mic),
                                     noise(240), 16000));
    // Left "transcribing" by a service that died: the start takes it up again.
    ASSERT_TRUE(meeting::update_status(m, model::MeetingStatus::Transcribing, std::nullopt));

    const std::string exe = sorvik::testing::sorvik_exe();
    const fs::path err = tmp / "stderr.txt";
    Child first = spawn({exe, "daemon"}, err);
    const auto processing = [&](const Child& c) {
        return sorvik::testing::eventually([&] {
            auto s = read_state();
            return s && s->pid == static_cast<std::uint32_t>(c.pid()) &&
                   std::find(s->processing.begin(), s->processing.end(), m.meta.id) != s->processing.end() &&
                   meeting::load(m.dir)->meta.status == model::MeetingStatus::Transcribing;
        });
    };
    ASSERT_TRUE(processing(first)) << daemon_log();
    // Well into the transcription: its thread plan is logged as the decoding starts, after the
    // model has loaded (which, on a busy machine, can take longer than a stop may wait).
    ASSERT_TRUE(sorvik::testing::eventually([&] { return daemon_log().find(" processor code") != std::string::npos; }, 120s))
        << daemon_log();
    EXPECT_EQ(first.stop(), 0) << sorvik::testing::read_file(err);

    const std::string stderr_text = sorvik::testing::read_file(err);
    EXPECT_EQ(stderr_text.find("Sanitizer"), std::string::npos) << stderr_text;
    EXPECT_EQ(stderr_text.find("runtime error"), std::string::npos) << stderr_text;
    for (const auto& entry : fs::directory_iterator(paths::logs_dir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with("crash-") || name.starts_with("panic-")) << name;
    }
    const std::string log = daemon_log();
    EXPECT_NE(log.find(fmt::format("processing {} cancelled", m.meta.id)), std::string::npos) << log;
    EXPECT_EQ(log.find("did not stop in time"), std::string::npos) << log;
    EXPECT_EQ(read_json_daemon_state(paths::daemon_state_file())->state, "stopped");
    const auto after = meeting::load(m.dir).value().meta;
    EXPECT_EQ(after.status, model::MeetingStatus::Recorded);
    EXPECT_EQ(after.error, kInterrupted);
    EXPECT_NE(sorvik::testing::read_file(m.dir / "log.txt").find("cancelled"), std::string::npos);

    Child second = spawn({exe, "daemon"}, err);
    EXPECT_TRUE(processing(second)) << daemon_log();
    EXPECT_EQ(second.stop(), 0);
}

// A thread count no machine can run, written by hand into the settings, with a meeting waiting
// to be transcribed: each of three starts stays up and stops cleanly (no crash, no crash loop),
// the count is brought within the machine and said so, and the meeting ends transcribed or
// failed, never left "transcribing".
TEST_F(Stress, AnUnrunnableThreadCountNeitherCrashesTheServiceNorStrandsTheMeeting) {
    const fs::path models = SORVIK_TEST_MODELS;
    fs::create_directories(paths::models_dir());
    fs::copy_file(models / "vad-speech.bin", paths::models_dir() / "ggml-silero-v5.1.2.bin");
    sorvik::testing::write_file(
        data / "config.toml",
        fmt::format("onboarded = false\n[recording]\npoll_interval_ms = 200\n"
                    "[pipeline]\nparallel_jobs = 1\nauto_transcribe = true\nauto_analyze = false\n"
                    "[transcription]\nwhisper_model = \"{}\"\nthreads = 100000\ndiarize_remote = false\n"
                    "language = \"en\"\n",
                    (models / "tiny-random.bin").string()));
    const config::Config settings = config::load().value();
    auto m = meeting::create(settings, "Short call", model::Recorded{}, "short").value();
    ASSERT_TRUE(audio::write_wav_i16(meeting::track_path(m, model::TrackKind::Mic), noise(4), 16000));

    const std::string exe = sorvik::testing::sorvik_exe();
    const fs::path err = tmp / "stderr.txt";
    const auto status = [&] { return meeting::load(m.dir).value().meta.status; };
    const auto settled = [&] {
        const model::MeetingStatus now = status();
        return now == model::MeetingStatus::Transcribed || now == model::MeetingStatus::Failed ||
               (now == model::MeetingStatus::Recorded && meeting::load(m.dir)->meta.error);
    };
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(fmt::format("start {}", start));
        Child service = spawn({exe, "daemon"}, err);
        // Up and ticking: its own state record comes, and comes again.
        std::optional<model::DateTime> first_tick;
        ASSERT_TRUE(sorvik::testing::eventually([&] {
            auto s = read_state();
            if (!s || s->pid != static_cast<std::uint32_t>(service.pid()) || !s->updated_at) return false;
            if (!first_tick) first_tick = s->updated_at;
            return s->updated_at->instant > first_tick->instant && s->state != "error";
        })) << daemon_log();
        if (start == 1) EXPECT_TRUE(sorvik::testing::eventually(settled, 45s)) << daemon_log();
        EXPECT_TRUE(settled()) << model::to_text(status()) << "\n" << daemon_log();
        EXPECT_EQ(service.stop(), 0) << sorvik::testing::read_file(err);
        EXPECT_NE(status(), model::MeetingStatus::Transcribing);
        EXPECT_NE(meeting::load(m.dir)->meta.error, std::optional<std::string>(kInterrupted))
            << "a done meeting is not marked for yet another run";
        EXPECT_FALSE(fs::exists(m.dir / ".processing")) << "no run is left marked as under way";
    }
    const std::string stderr_text = sorvik::testing::read_file(err);
    EXPECT_EQ(stderr_text.find("Sanitizer"), std::string::npos) << stderr_text;
    EXPECT_EQ(stderr_text.find("runtime error"), std::string::npos) << stderr_text;
    for (const auto& entry : fs::directory_iterator(paths::logs_dir())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with("crash-") || name.starts_with("panic-")) << name;
    }
    const std::string log = daemon_log();
    EXPECT_NE(log.find("setting out of what this machine can run: transcription.threads: 100000, now "),
              std::string::npos)
        << log;
    // Taken up once: the later starts found it done rather than trying it again.
    const std::string taken = fmt::format("processing {}", m.meta.id);
    EXPECT_EQ(count(log, taken) - count(log, taken + " failed") - count(log, taken + " cancelled"), 1u) << log;
}

// The data folder on a file system of half a megabyte: when the tracks have filled it, the
// meeting ends at once as "recorded" with what reached the disk and the reason, the user is told
// once that the disk is full, and no stream is reopened into the full disk.
TEST_F(Stress, AFullDiskEndsTheMeetingWithWhatWasRecordedAndSaysSo) {
    if (::geteuid() != 0 || sorvik::testing::run_program({"/usr/bin/unshare", "--mount", "true"}).exit_code != 0)
        GTEST_SKIP() << "needs a mount namespace of its own";
    const fs::path config = tmp / "config.toml";
    sorvik::testing::write_file(config,
                                "onboarded = true\n[recording]\nstart_delay_secs = 1.0\npoll_interval_ms = 200\n"
                                "[pipeline]\nparallel_jobs = 1\nauto_transcribe = false\n");
    // The mount is the service's own: it goes with the process, and the test looks in through
    // /proc/PID/root.
    const std::string script = "mount -t tmpfs -o size=512k tmpfs \"$1\" && cp \"$2\" \"$1/config.toml\" && exec \"$3\" daemon";
    Child service = spawn({"/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c", script,
                           "sh", data.string(), config.string(), sorvik::testing::sorvik_exe()},
                          tmp / "stderr.txt");
    const fs::path inside = fs::path(fmt::format("/proc/{}/root", service.pid())) / data.relative_path();
    sorvik::testing::EnvGuard seen_from_here{"SORVIK_HOME", inside.string()};

    std::optional<DaemonState> recorded;
    std::optional<fs::path> dir;
    const bool ended = sorvik::testing::eventually([&] {
        auto s = read_state();
        if (!s) return false;
        if (s->meeting_dir) dir = fs::path(fmt::format("/proc/{}/root", service.pid())) / s->meeting_dir->relative_path();
        if (s->state != "idle" || !s->last_error || !dir) return false;
        recorded = s;
        return true;
    }, 60s);
    ASSERT_TRUE(ended) << sorvik::testing::read_file(inside / "logs" / "daemon.log");
    EXPECT_EQ(*recorded->last_error,
              "The disk is full, so Sorvik stopped recording. What was recorded until then is kept; free some space "
              "before the next meeting.");
    const auto meta = meeting::load(*dir).value().meta;
    EXPECT_EQ(meta.status, model::MeetingStatus::Recorded);
    EXPECT_GT(meta.duration_secs, 1.0);
    ASSERT_TRUE(meta.error);
    EXPECT_NE(meta.error->find("No space left on device"), std::string::npos) << *meta.error;
    EXPECT_EQ(meta.events.back().message, "recording finished: a track could not be written");
    EXPECT_FALSE(fs::exists(*dir / ".reserved-room"));
    // A second later nothing was reopened and the warning was not repeated.
    std::this_thread::sleep_for(1s);
    const std::string log = sorvik::testing::read_file(inside / "logs" / "daemon.log");
    EXPECT_EQ(count(log, "notification: Sorvik: The disk is full"), 1u) << log;
    EXPECT_EQ(count(log, "stream stopped"), 0u) << log;
    EXPECT_EQ(read_state()->state, "idle");
    EXPECT_EQ(service.stop(), 0);
}

// An idle service rewrites its state file at every tick by a rename, and syncs none of them to
// the disk.
TEST_F(Stress, TheStateFileIsRenamedIntoPlaceWithoutASync) {
    if (sorvik::testing::run_program({"/usr/bin/strace", "-o", "/dev/null", "true"}).exit_code != 0)
        GTEST_SKIP() << "strace cannot trace here";
    sorvik::testing::write_file(data / "config.toml", "onboarded = false\n[recording]\npoll_interval_ms = 200\n");
    const fs::path trace = tmp / "trace.txt";
    const fs::path pid_file = tmp / "daemon.pid";
    Child traced = spawn({"/usr/bin/strace", "-f", "-y", "-e", "trace=fsync,fdatasync,rename,renameat,renameat2", "-o",
                          trace.string(), "/bin/sh", "-c", "echo $$ > \"$0\" && exec \"$1\" daemon", pid_file.string(),
                          sorvik::testing::sorvik_exe()},
                         tmp / "stderr.txt");
    // Every rename puts a new file in place: wait for six of them, however slow the machine is.
    std::set<std::pair<ino_t, long>> versions;
    const bool replaced = sorvik::testing::eventually([&] {
        struct stat st {};
        if (::stat(paths::daemon_state_file().c_str(), &st) == 0) versions.emplace(st.st_ino, st.st_ctim.tv_nsec);
        return versions.size() >= 6;
    }, 60s);
    EXPECT_TRUE(replaced) << sorvik::testing::read_file(tmp / "stderr.txt");
    const pid_t service = std::stoi(sorvik::testing::read_file(pid_file));
    ::kill(service, SIGTERM);
    EXPECT_EQ(traced.wait(), 0) << sorvik::testing::read_file(tmp / "stderr.txt");
    std::size_t state_renames = 0, state_syncs = 0;
    std::istringstream lines(sorvik::testing::read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        if (line.find("daemon-state.json") == std::string::npos) continue;
        if (line.find("rename") != std::string::npos) ++state_renames;
        if (line.find("sync") != std::string::npos) ++state_syncs;
    }
    EXPECT_GE(state_renames, 5u);
    EXPECT_EQ(state_syncs, 0u);
}

}  // namespace
}  // namespace sorvik::daemon
