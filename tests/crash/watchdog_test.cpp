#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <mutex>

#include "crash/crash.hpp"
#include "support.hpp"
#include "support/testing.hpp"

namespace sorvik::crash {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::EnvGuard;
using sorvik::testing::read_file;
using sorvik::testing::TempDir;
using sorvik::testing::write_file;
using namespace sorvik::crash::test;

const std::string kWindowMessage =
    "The graphics driver crashed while Sorvik set up its window. Until the driver changes, Sorvik draws its window "
    "without the GPU.";
const std::string kWhisperMessage =
    "The graphics driver crashed while Whisper used the GPU. Until the driver changes, Sorvik transcribes on the "
    "processor.";

std::mutex g_mu;
std::vector<std::pair<std::string, std::string>> g_boxes;
void capture_box(const std::string& title, const std::string& text) {
    std::lock_guard lock(g_mu);
    g_boxes.emplace_back(title, text);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override {
        g_boxes.clear();
        previous_box_ = set_error_box(&capture_box);
        // Stands in for the program: a restart notes its arguments.
        restart_script_ = home.path() / "fake-sorvik.sh";
        write_file(restart_script_, "#!/bin/sh\necho \"$@\" > \"$SORVIK_HOME/restarted\"\n");
        fs::permissions(restart_script_, fs::perms::owner_all);
        options.settle = std::chrono::milliseconds(0);
        options.reveal_report = false;
        options.program = restart_script_;
    }
    void TearDown() override { set_error_box(previous_box_); }

    fs::path logs() const { return home.path() / "logs"; }
    std::vector<std::string> reports() const { return files_matching(logs(), R"(crash-\d{8}-\d{6}\.txt)"); }
    std::string only_report() const {
        auto r = reports();
        if (r.size() != 1) return "";
        return read_file(logs() / r[0]);
    }
    std::vector<std::pair<std::string, std::string>> boxes() const {
        std::lock_guard lock(g_mu);
        return g_boxes;
    }

    // Starts the child, runs the watchdog on it in this process and reaps the child.
    Status watch(const std::vector<std::string>& child_args, bool restart, pid_t* pid_out = nullptr) {
        pid_t pid = spawn_child(child_args, home.path());
        EXPECT_GT(pid, 0);
        if (pid_out) *pid_out = pid;
        Status r = watchdog(static_cast<std::uint32_t>(pid), restart, options);
        reap(pid);
        return r;
    }

    TempDir home;
    EnvGuard env{"SORVIK_HOME", home.path().string()};
    WatchOptions options;
    fs::path restart_script_;
    ErrorBoxFn previous_box_ = nullptr;
};

TEST_F(Watchdog, WindowGpuCrashGivesReportBlockBoxAndRestart) {
    fs::create_directories(logs());
    write_file(logs() / "app.log", "10:00:01 [INFO] sending to https://alice:hunter2@api.example.com/v1?api_key=abc123xyz\n"
                                   "10:00:02 [WARN] last app line\n");
    write_file(logs() / "daemon.log", "10:00:03 [INFO] daemon line\n");
    fs::create_directories(logs() / "app.log.1");  // only regular files are tailed

    pid_t pid = 0;
    auto r = watch({"segv", "1", "300"}, true, &pid);
    ASSERT_TRUE(r) << r.error().full();

    const std::string report = only_report();
    ASSERT_FALSE(report.empty()) << "reports: " << reports().size();
    const std::string head = fmt::format(
        "Sorvik crash report\n===================\nTime:     ");
    EXPECT_TRUE(report.starts_with(head)) << report.substr(0, 300);
    EXPECT_TRUE(contains(report, fmt::format("\nSystem:   {}\nProcess:  {}\nExit:     0xC0000005 \u2014 an access violation "
                                             "(invalid memory access)\n\n{}\n",
                                             report_header(), pid, kWindowMessage)))
        << report.substr(0, 600);
    EXPECT_FALSE(contains(report, kWhisperMessage));
    EXPECT_TRUE(contains(report, fmt::format("\nCrash dumps (send these too):\n  {}\n", dump_path(static_cast<std::uint32_t>(pid)).string())));
    EXPECT_FALSE(contains(report, "--- Panic ---"));
    EXPECT_TRUE(contains(report, "\n--- Last lines of app.log ---\n"));
    EXPECT_TRUE(contains(report, "last app line\n"));
    EXPECT_TRUE(contains(report, "\n--- Last lines of daemon.log ---\n10:00:03 [INFO] daemon line\n"));
    EXPECT_FALSE(contains(report, "hunter2")) << report;
    EXPECT_FALSE(contains(report, "abc123xyz")) << report;

    EXPECT_TRUE(gpu_blocked(GpuUse::Window));
    EXPECT_FALSE(gpu_blocked(GpuUse::Whisper));
    EXPECT_FALSE(fs::exists(marker_path(static_cast<std::uint32_t>(pid), GpuUse::Window)));
    EXPECT_FALSE(fs::exists(exit_record_path(static_cast<std::uint32_t>(pid))));

    ASSERT_TRUE(eventually([&] { return fs::exists(home / "restarted"); }, std::chrono::seconds(10)));
    EXPECT_TRUE(eventually([&] { return read_file(home / "restarted") == "app --hidden\n"; }, std::chrono::seconds(5)));

    auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Sorvik crashed");
    const fs::path report_path = logs() / reports().at(0);
    EXPECT_EQ(shown[0].second,
              fmt::format("Sorvik stopped because of an access violation (invalid memory access) (0xC0000005).\n\nA crash "
                          "report was saved to:\n{}\n\nPlease send this file to the developer. The folder will open now."
                          "\n\n{}\n\nSorvik has started again in the background.",
                          report_path.string(), kWindowMessage));
}

TEST_F(Watchdog, WithoutRestartOrWithTheKindBlockedAlreadyNothingIsStarted) {
    auto r = watch({"segv", "2", "200"}, false);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_TRUE(contains(only_report(), kWhisperMessage));
    EXPECT_TRUE(gpu_blocked(GpuUse::Whisper));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(contains(boxes()[0].second, "\n\n" + kWhisperMessage));
    EXPECT_FALSE(contains(boxes()[0].second, "started again"));

    // The same crash again: the kind is blocked for this driver already, so no message, no restart.
    for (const auto& f : reports()) fs::remove(logs() / f);
    g_boxes.clear();
    pid_t pid = 0;
    r = watch({"segv", "2", "200"}, true, &pid);
    ASSERT_TRUE(r) << r.error().full();
    const std::string report = only_report();
    EXPECT_FALSE(contains(report, kWhisperMessage));
    EXPECT_FALSE(fs::exists(marker_path(static_cast<std::uint32_t>(pid), GpuUse::Whisper)));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(boxes()[0].second.ends_with("The folder will open now.")) << boxes()[0].second;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(home / "restarted"));
}

TEST_F(Watchdog, PanicExitCarriesThePanicReport) {
    auto r = watch({"panic", "0", "200"}, true);
    ASSERT_TRUE(r) << r.error().full();
    const std::string report = only_report();
    EXPECT_TRUE(contains(report, "\nExit:     0x00000065 \u2014 a programming error (an internal panic)\n")) << report.substr(0, 400);
    EXPECT_TRUE(contains(report, "\n--- Panic ---\nPANIC in thread 'main' at ")) << report.substr(0, 800);
    EXPECT_TRUE(contains(report, "the test asked for a panic"));
    EXPECT_FALSE(contains(report, "Crash dumps"));
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_TRUE(boxes()[0].second.starts_with("Sorvik stopped because of a programming error (an internal panic) (0x00000065)."));
    EXPECT_FALSE(fs::exists(home / "restarted")) << "no GPU block, no restart";
}

TEST_F(Watchdog, NormalExitsOnlyCleanUp) {
    for (const char* action : {"exit-0", "exit-1"}) {
        SCOPED_TRACE(action);
        pid_t pid = spawn_child({action, "0", "400"}, home.path());
        ASSERT_GT(pid, 0);
        const auto upid = static_cast<std::uint32_t>(pid);
        // What an earlier, handled fault of this process could have left.
        fs::create_directories(logs());
        write_file(dump_path(upid), "dump");
        write_file(marker_path(upid, GpuUse::Window), "");
        write_file(marker_path(upid, GpuUse::Whisper), "");
        auto r = watchdog(upid, true, options);
        reap(pid);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_FALSE(fs::exists(dump_path(upid)));
        for (GpuUse kind : kGpuUses) {
            EXPECT_FALSE(fs::exists(marker_path(upid, kind)));
            EXPECT_FALSE(fs::exists(crash_file_path(kind)));
        }
        EXPECT_FALSE(fs::exists(exit_record_path(upid)));
        EXPECT_TRUE(reports().empty());
        EXPECT_TRUE(boxes().empty());
    }
}

TEST_F(Watchdog, AnUnknownEndIsAnErrorAndWritesNothing) {
    struct Case {
        std::string label;
        bool stale_record;  // a record whose start time is not the watched process's
        std::string message;
    };
    const std::vector<Case> cases = {
        {"killed from outside", false, "left no exit record"},
        {"record of an earlier process with the same id", true, "was left by an earlier process with the same id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        pid_t pid = spawn_child({"exit-0", "0", "5000"}, home.path());
        ASSERT_GT(pid, 0);
        const auto upid = static_cast<std::uint32_t>(pid);
        ASSERT_TRUE(eventually([&] { return fs::exists(logs()); }, std::chrono::seconds(10)));
        // Past the child's own start-up, which removes a stale record of its id.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (c.stale_record) write_file(exit_record_path(upid), "code 0x00000000\nsignal 0\nstart 1\n");
        ::kill(pid, SIGKILL);
        // Not reaped yet: the watchdog meets an ended process, as after a fast crash.
        auto r = watchdog(upid, true, options);
        reap(pid);
        ASSERT_FALSE(r);
        EXPECT_TRUE(contains(r.error().full(), fmt::format("reading the exit status of process {}: ", pid))) << r.error().full();
        EXPECT_TRUE(contains(r.error().full(), c.message)) << r.error().full();
        EXPECT_FALSE(fs::exists(exit_record_path(upid)));
        EXPECT_TRUE(reports().empty());
        EXPECT_TRUE(boxes().empty());
    }
}

TEST_F(Watchdog, AProcessThatCannotBeWaitedOnIsAnError) {
    pid_t gone = spawn_child({"exit-0"}, home.path());
    ASSERT_GT(gone, 0);
    reap(gone);
    struct Case {
        std::uint32_t pid;
        std::string message;
    };
    const std::vector<Case> cases = {
        {static_cast<std::uint32_t>(gone), fmt::format("opening process {}: ", gone)},
        {0, "0 is not a process id"},
        {static_cast<std::uint32_t>(::getpid()), "is the watchdog itself"},
    };
    for (const auto& c : cases) {
        auto r = watchdog(c.pid, false, options);
        ASSERT_FALSE(r) << c.pid;
        EXPECT_TRUE(contains(r.error().full(), c.message)) << r.error().full();
    }
    EXPECT_TRUE(reports().empty());
}

// ---- The real program ----

TEST_F(Watchdog, TheProgramsWatchSubcommandTurnsACrashIntoAReport) {
    pid_t pid = spawn_child({"segv", "2", "1500"}, home.path());
    ASSERT_GT(pid, 0);
    auto run = sorvik::testing::run_program({sorvik::testing::sorvik_exe(), "__watch", std::to_string(pid)},
                                            {{"SORVIK_HOME", home.path().string()}, {"DISPLAY", std::nullopt},
                                             {"WAYLAND_DISPLAY", std::nullopt}});
    reap(pid);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(contains(run.err, "Sorvik crashed")) << run.err;
    EXPECT_TRUE(contains(only_report(), kWhisperMessage));
    EXPECT_TRUE(gpu_blocked(GpuUse::Whisper));

    pid_t gone = spawn_child({"exit-0"}, home.path());
    reap(gone);
    run = sorvik::testing::run_program({sorvik::testing::sorvik_exe(), "__watch", std::to_string(gone)},
                                       {{"SORVIK_HOME", home.path().string()}});
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_TRUE(contains(run.err, fmt::format("error: opening process {}: ", gone))) << run.err;
}

TEST_F(Watchdog, StartedByTheWatchedProcessItRestartsItAfterAGpuCrash) {
    // The child starts its own watchdog (itself with "__watch PID --restart"), then crashes
    // while drawing its window; the watchdog's restart runs the child as "app --hidden".
    pid_t pid = spawn_with_home(crash_child_exe(), {"watched-segv", "1", "500"}, home.path());
    ASSERT_GT(pid, 0);
    int status = reap(pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(eventually([&] { return !reports().empty(); })) << read_file(home / "child-stderr.txt");
    ASSERT_TRUE(eventually([&] { return fs::exists(home / "restarted"); }));
    EXPECT_TRUE(eventually([&] { return read_file(home / "restarted") == "app\n--hidden\n"; }, std::chrono::seconds(5)));
    EXPECT_TRUE(contains(only_report(), kWindowMessage));
    EXPECT_TRUE(gpu_blocked(GpuUse::Window));
}

}  // namespace
}  // namespace sorvik::crash
