// `sorvik record` end to end: the built program records from the scripted audio engine that
// SORVIK_TEST_AUDIO selects, stopped by --seconds or by Ctrl-C.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon/daemon.hpp"
#include "daemon_files/files.hpp"
#include "meeting/meeting.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"


namespace sorvik::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A microphone and an output playing tones (amplitude {a}; 0 is silence); nobody holds the
// microphone, so only the manual start records.
std::string scenario(double amplitude) {
    std::string text = R"({
 "endpoints": [{"id": "{m}", "direction": "capture", "name": "Desk Mic", "tone_hz": 440, "amplitude": {a},
                "format": {"tag": "float", "rate": 48000, "channels": 2, "bits": 32}},
               {"id": "{s}", "direction": "render", "name": "Speakers", "tone_hz": 660, "amplitude": {a},
                "format": {"tag": "pcm", "rate": 44100, "channels": 2, "bits": 16}}],
 "defaults": [{"direction": "capture", "role": "console", "id": "{m}"},
              {"direction": "capture", "role": "communications", "id": "{m}"},
              {"direction": "render", "role": "console", "id": "{s}"},
              {"direction": "render", "role": "communications", "id": "{s}"}],
 "processes": [{"pid": 4242, "exe": "sorvik.exe", "path": "C:\\Sorvik\\sorvik.exe"}],
 "pacing_ms": 10})";
    return std::regex_replace(text, std::regex(R"(\{a\})"), std::to_string(amplitude));
}

constexpr std::string_view kFirstLine = "Recording… press Ctrl-C to stop.\n";
constexpr std::string_view kRefusal =
    "error: the background service is running; use `sorvik start` / `sorvik stop` instead\n";
// The settings' own minimum is far longer than these recordings: the run lowers it to 1 s.
constexpr std::string_view kSettings = "onboarded = true\n[recording]\nmin_duration_secs = 20.0\npoll_interval_ms = 200\n";

class Record : public ::testing::Test {
protected:
    testing::TempDir tmp;
    testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    testing::EnvGuard legacy{"TALDRIM_HOME", std::nullopt};
    testing::EnvGuard audio{"SORVIK_TEST_AUDIO", (tmp / "scenario.json").string()};
    testing::EnvGuard models{"SORVIK_MODELS_BASE_URL", "http://127.0.0.1:9"};  // nothing listens there

    void SetUp() override { use(0.5); }
    void use(double amplitude) {
        testing::write_file(tmp / "scenario.json", scenario(amplitude));
        fs::create_directories(tmp / "data");
        testing::write_file(tmp / "data" / "config.toml", std::string(kSettings));
    }

    testing::ProgramRun sorvik(std::vector<std::string> args) {
        args.insert(args.begin(), testing::sorvik_exe());
        return testing::run_program(args);
    }
    // The program started beside the test, its output going to files.
    testing::Child start(std::vector<std::string> args) {
        args.insert(args.begin(), testing::sorvik_exe());
        return testing::Child(args, {}, {.out = tmp / "out", .err = tmp / "err"});
    }
    std::optional<daemon_files::DaemonState> recording_for(pid_t pid, double secs) {
        std::optional<daemon_files::DaemonState> found;
        testing::eventually([&] {
            auto s = daemon_files::read_state();
            if (!s || s->pid != static_cast<std::uint32_t>(pid) || s->state != "recording" || s->elapsed_secs < secs)
                return false;
            found = s;
            return true;
        });
        return found;
    }
};

// Standard error without the log records the console also gets ("12:34:56 [WARN] ...").
std::string command_lines(const std::string& err) {
    static const std::regex record("\\d\\d:\\d\\d:\\d\\d \\[[A-Z]+\\] .*");
    std::string kept;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        if (!std::regex_match(line, record)) kept += line + "\n";
    return kept;
}

// The folder of the "Saved" line that follows the first line; with `whole`, nothing else is printed.
fs::path saved_folder(const std::string& output, bool whole = true) {
    const std::string err = command_lines(output);
    const std::string pattern = "Recording… press Ctrl-C to stop\\.\nSaved (.+) \\((\\d+)s\\)\n";
    std::smatch m;
    const bool found = whole ? std::regex_match(err, m, std::regex(pattern)) : std::regex_search(err, m, std::regex("^" + pattern));
    if (!found) {
        ADD_FAILURE() << err;
        return {};
    }
    EXPECT_GE(std::stoi(m[2]), 1);
    return m[1].str();
}

bool any_meeting(const fs::path& data) {
    for (const auto& entry : fs::recursive_directory_iterator(data))
        if (entry.path().filename() == "meeting.json") return true;
    return false;
}

TEST_F(Record, SecondsEndTheRunAndTheMeetingIsKept) {
    auto run = sorvik({"record", "--seconds", "2"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const fs::path dir = saved_folder(run.err);
    EXPECT_EQ(run.out, "");
    auto meeting = meeting::load(dir);
    ASSERT_TRUE(meeting) << meeting.error().full();
    EXPECT_EQ(meeting->meta.status, model::MeetingStatus::Recorded);
    EXPECT_EQ(meeting->meta.apps, std::vector<std::string>{"Manual recording"});
    EXPECT_LE(meeting->meta.duration_secs, 3.5);
    EXPECT_EQ(testing::read_file(tmp / "data" / "config.toml"), kSettings) << "the settings file is not written";
    EXPECT_FALSE(daemon_files::read_state()) << "nothing records once the run is over";
}

TEST_F(Record, CtrlCTwiceStopsOnceAndTheServiceCannotStartMeanwhile) {
    testing::Child record = start({"record"});
    ASSERT_TRUE(recording_for(record.pid(), 2));
    auto service = sorvik({"daemon"});
    EXPECT_EQ(service.exit_code, 1);
    bool logged = false;
    for (const auto& entry : fs::directory_iterator(paths::logs_dir()))
        logged = logged || testing::read_file(entry.path()).find("Sorvik is already running") != std::string::npos;
    EXPECT_TRUE(logged);
    auto second = sorvik({"record", "--seconds", "1"});
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_EQ(second.err, kRefusal);
    ::kill(record.pid(), SIGINT);
    EXPECT_EQ(record.stop(SIGINT), 0);
    const std::string err = testing::read_file(tmp / "err");
    const fs::path dir = saved_folder(err);
    EXPECT_EQ(err.find("Saved", err.find("Saved") + 1), std::string::npos) << err;
    EXPECT_EQ(meeting::load(dir).value().meta.status, model::MeetingStatus::Recorded);
}

// A stop request and a closed terminal end the run as Ctrl-C does: the meeting is kept and
// nothing is left saying it records.
TEST_F(Record, AStopRequestOrAHangUpEndsTheRunInOrder) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove(tmp / "err");
        testing::Child record = start({"record"});
        ASSERT_TRUE(recording_for(record.pid(), 1.5));
        EXPECT_EQ(record.stop(signal), 0);
        const fs::path dir = saved_folder(testing::read_file(tmp / "err"));
        EXPECT_EQ(meeting::load(dir).value().meta.status, model::MeetingStatus::Recorded);
        EXPECT_FALSE(daemon_files::read_state()) << "nothing records once the run is over";
    }
}

TEST_F(Record, SilenceIsDiscardedAndNothingIsProcessed) {
    use(0.0);
    auto run = sorvik({"record", "--seconds", "2", "--process"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(command_lines(run.err), std::string(kFirstLine) + "Nothing audible was recorded; discarded.\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(any_meeting(tmp / "data"));
}

TEST_F(Record, AProcessingFailureComesAfterTheSavedLineAndKeepsTheMeeting) {
    auto run = sorvik({"record", "--seconds", "2", "--process"});
    EXPECT_EQ(run.exit_code, 1);
    const fs::path dir = saved_folder(run.err, false);
    EXPECT_NE(run.err.find("error: ", run.err.find("Saved")), std::string::npos) << run.err;
    EXPECT_TRUE(meeting::load(dir)) << "the recording stays saved";
}

TEST_F(Record, RefusedWhileTheServiceRecords) {
    // A fresh state file of a live process (this one): the service counts as running.
    daemon_files::DaemonState state{.pid = static_cast<std::uint32_t>(::getpid()), .state = "recording",
                              .updated_at = model::DateTime::now()};
    ASSERT_TRUE(daemon_files::write_json_daemon_state(paths::daemon_state_file(), state));
    auto refused = sorvik({"record", "--seconds", "1"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, kRefusal);
    EXPECT_FALSE(fs::exists(paths::daemon_control_file())) << "the control file is not touched";

    // A service that holds its lock but has not written its state yet.
    fs::remove(paths::daemon_state_file());
    auto lock = daemon::try_lock();
    ASSERT_TRUE(lock && *lock);
    refused = sorvik({"record", "--seconds", "1"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, kRefusal);
    EXPECT_FALSE(fs::exists(paths::daemon_control_file()));
}

}  // namespace
}  // namespace sorvik::cli
