#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon/daemon.hpp"
#include "daemon_files/files.hpp"
#include "paths/paths.hpp"
#include "recorder/fake_backend.hpp"
#include "support/testing.hpp"


namespace sorvik::daemon {

// The state and control files the service writes and reads.
using namespace sorvik::daemon_files;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recorder::test::FakeAudio;
using recorder::test::FakeBackend;

class Service : public ::testing::Test {
protected:
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    sorvik::testing::EnvGuard tz{"TZ", "UTC"};
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();

    void settings(float start_delay = 0) {
        config::Config c;
        c.storage_dir = (tmp / "meetings").string();
        c.onboarded = true;
        c.recording.start_delay_secs = start_delay;
        c.recording.poll_interval_ms = 200;
        c.recording.capture_system_audio = false;
        c.pipeline.parallel_jobs = 1;
        fs::create_directories(tmp / "data");
        ASSERT_TRUE(config::save(c));
    }

    ServiceOptions options() {
        return ServiceOptions{
            .open_backend = [a = audio]() -> Result<std::unique_ptr<audio::AudioBackend>> {
                return std::unique_ptr<audio::AudioBackend>(new FakeBackend(a));
            },
            .start_watchdog = false,
        };
    }

    std::optional<DaemonState> raw_state() {
        auto s = read_json_daemon_state(paths::daemon_state_file());
        return s ? std::optional(*s) : std::nullopt;
    }
};

TEST_F(Service, RecordsThroughItsBackendRequeuesInterruptedWorkAndStopsCleanly) {
    settings();
    ASSERT_TRUE(set_paused(true));
    meeting::MeetingEntry analyzing{.dir = tmp / "meetings" / "a", .meta = {}};
    analyzing.meta.id = "a";
    analyzing.meta.status = model::MeetingStatus::Analyzing;
    fs::create_directories(analyzing.dir);
    ASSERT_TRUE(meeting::save(analyzing));
    // Its processing ended an earlier process with a fatal signal: not started again by itself.
    meeting::MeetingEntry crashed{.dir = tmp / "meetings" / "c", .meta = {}};
    crashed.meta.id = "c";
    crashed.meta.status = model::MeetingStatus::Transcribing;
    fs::create_directories(crashed.dir);
    ASSERT_TRUE(meeting::save(crashed));
    sorvik::testing::write_file(meeting::crash_note_path(crashed), "");
    // Runs that ended a process that is gone now (an abort leaves no crash note): retried once,
    // then failed.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const auto with_marker = [&](const char* id, std::uint32_t crashes) {
        meeting::MeetingEntry m{.dir = tmp / "meetings" / id, .meta = {}};
        m.meta.id = id;
        m.meta.status = model::MeetingStatus::Transcribing;
        fs::create_directories(m.dir);
        EXPECT_TRUE(meeting::save(m));
        EXPECT_TRUE(meeting::write_processing_marker(m, {static_cast<std::uint32_t>(gone), 0, crashes}));
        return m;
    };
    const meeting::MeetingEntry ended_once = with_marker("e1", 0);
    const meeting::MeetingEntry ended_twice = with_marker("e2", 1);

    audio->mic_users = {{.pid = 77, .name = "zoom", .path = std::nullopt, .device = std::nullopt}};
    auto d = run(options()).value();
    EXPECT_FALSE(read_json_control(paths::daemon_control_file())->paused);  // a pause never survives a restart
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        auto s = raw_state();
        return s && s->state == "recording";
    }));
    auto after = meeting::load(analyzing.dir).value().meta;
    EXPECT_EQ(after.status, model::MeetingStatus::Transcribed);
    EXPECT_EQ(after.error, "interrupted; retrying");
    const auto failed = meeting::load(crashed.dir).value().meta;
    EXPECT_EQ(failed.status, model::MeetingStatus::Failed);
    EXPECT_EQ(failed.error, "processing this meeting stopped Sorvik; it was not retried");
    EXPECT_FALSE(fs::exists(meeting::crash_note_path(crashed)));
    const auto retried = meeting::load(ended_once.dir).value().meta;
    EXPECT_EQ(retried.status, model::MeetingStatus::Recorded);
    EXPECT_EQ(retried.error, "interrupted; retrying");
    // (Without a pipeline the queued meeting is only marked as waiting: its marker stays the
    // service's note of the retry.)
    EXPECT_EQ(meeting::read_processing_marker(ended_once), (meeting::ProcessingMarker{0, 0, 1}));
    const auto gave_up = meeting::load(ended_twice.dir).value().meta;
    EXPECT_EQ(gave_up.status, model::MeetingStatus::Failed);
    EXPECT_EQ(gave_up.error, kProcessingEndedTwice);
    EXPECT_FALSE(meeting::read_processing_marker(ended_twice));
    const auto s = read_state();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pid, static_cast<std::uint32_t>(::getpid()));
    const fs::path dir = *s->meeting_dir;

    auto mic = audio->open_mic_stream();
    ASSERT_NE(mic, nullptr);
    recorder::test::feed(*mic, audio::Clock::now() - 10s, 10.0, 0.3f);
    stop(d);
    const auto stopped = raw_state().value();
    EXPECT_EQ(stopped.state, "stopped");
    EXPECT_EQ(stopped.pid, 0u);
    EXPECT_FALSE(read_state());
    const auto kept = meeting::load(dir).value().meta;
    EXPECT_EQ(kept.status, model::MeetingStatus::Recorded);
    EXPECT_EQ(kept.events.back().message, "recording finished: daemon stopped");
}

// A recording saved and queued when the last run was killed (the queue lived in memory only):
// the next start queues it again, as it does every recording that automatic processing takes;
// an import or a meeting whose processing failed is left alone.
TEST_F(Service, RecordingsLeftUnprocessedByAKilledRunAreQueuedAtStart) {
    settings();
    const auto put = [&](const std::string& id, model::Source source, std::optional<std::string> error) {
        meeting::MeetingEntry m{.dir = tmp / "meetings" / id, .meta = {}};
        m.meta.id = id;
        m.meta.status = model::MeetingStatus::Recorded;
        m.meta.source = std::move(source);
        m.meta.error = std::move(error);
        fs::create_directories(m.dir);
        EXPECT_TRUE(meeting::save(m));
        return m;
    };
    const auto left = put("left", model::Recorded{}, std::nullopt);
    const auto imported = put("imported", model::Imported{}, std::nullopt);
    const auto failed = put("failed", model::Recorded{}, "the transcription failed");
    auto d = run(options()).value();
    const auto waiting = [](const meeting::MeetingEntry& m) {
        return sorvik::testing::read_file(m.dir / "log.txt").find("waiting for processing") != std::string::npos;
    };
    EXPECT_TRUE(sorvik::testing::eventually([&] { return waiting(left); }));
    stop(d);
    EXPECT_FALSE(waiting(imported));
    EXPECT_FALSE(waiting(failed));
}

TEST_F(Service, AMissingBackendIsReportedAndKeptFresh) {
    settings();
    auto opts = options();
    opts.open_backend = [] { return Result<std::unique_ptr<audio::AudioBackend>>(fail_msg("no sound server")); };
    auto d = run(std::move(opts)).value();
    ASSERT_TRUE(sorvik::testing::eventually([&] { return read_state().has_value(); }));
    const auto s = read_state().value();
    EXPECT_EQ(s.state, "error");
    EXPECT_EQ(s.last_error, "audio backend unavailable: no sound server");
    const auto first = s.updated_at->instant;
    ASSERT_TRUE(sorvik::testing::eventually([&] { return read_state()->updated_at->instant > first; }));
    stop(d);
    EXPECT_EQ(raw_state()->state, "stopped");
}

TEST_F(Service, UnreadableSettingsStartNothing) {
    fs::create_directories(tmp / "data");
    sorvik::testing::write_file(tmp / "data" / "config.toml", "recording = [");
    EXPECT_FALSE(run(options()));
    EXPECT_FALSE(fs::exists(paths::daemon_state_file()));
}

// ---- the finished program ----

using sorvik::testing::Child;

Child start_daemon() { return Child({sorvik::testing::sorvik_exe(), "daemon"}); }

sorvik::testing::ProgramRun sorvik(std::vector<std::string> args) {
    args.insert(args.begin(), sorvik::testing::sorvik_exe());
    return sorvik::testing::run_program(args);
}

TEST_F(Service, TwoProgramsRaceForTheLockAndTheCommandsNeedARunningService) {
    const auto refused = sorvik({"pause"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "error: Sorvik is not running (start it with `sorvik` or `sorvik daemon`)\n");
    EXPECT_FALSE(fs::exists(paths::daemon_control_file()));

    Child first = start_daemon();
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        auto s = read_state();
        return s && s->pid == static_cast<std::uint32_t>(first.pid());
    }));
    const auto second = sorvik({"daemon", "--headless"});
    EXPECT_EQ(second.exit_code, 1);
    // Started without a terminal, with standard error redirected: the error goes there, and to the
    // log file too.
    EXPECT_EQ(second.err, "error: Sorvik is already running (see `sorvik status`)\n");
    EXPECT_EQ(second.out, "");
    EXPECT_NE(sorvik::testing::read_file(tmp / "data" / "logs" / "daemon.log").find("error: Sorvik is already running"),
              std::string::npos);
    EXPECT_EQ(lock_file().value(), false);

    EXPECT_EQ(sorvik({"start"}).exit_code, 0);
    EXPECT_EQ(sorvik({"start"}).exit_code, 0);
    EXPECT_EQ(read_json_control(paths::daemon_control_file())->nonce, 2u);
    EXPECT_EQ(sorvik({"pause"}).exit_code, 0);
    EXPECT_TRUE(read_json_control(paths::daemon_control_file())->paused);
    const auto status = sorvik({"status"});
    EXPECT_TRUE(status.out.starts_with(fmt::format("Background service: running (pid {})\nState: error\n", first.pid())))
        << status.out;

    first.stop(SIGKILL);
    EXPECT_EQ(sorvik({"status"}).out,
              "Background service: not running. Start it with `sorvik daemon` (or `sorvik autostart enable`).\n"
              "Autostart: disabled\n");

    Child next = start_daemon();
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        auto s = read_state();
        return s && s->pid == static_cast<std::uint32_t>(next.pid());
    }));
    EXPECT_FALSE(read_json_control(paths::daemon_control_file())->paused);
    EXPECT_EQ(next.stop(), 0);
    EXPECT_EQ(raw_state()->state, "stopped");
}

}  // namespace
}  // namespace sorvik::daemon
