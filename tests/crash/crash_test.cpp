/*
 * Tests the crash handling from two sides. Some tests call the path, marker, block and report
 * functions in this process; others start a child program that crashes, panics or exits as told,
 * wait for it, and inspect the files it left. Parent and child meet only through SORVIK_HOME and
 * the child's pid, from which the parent works out the file names, so the variable must be set
 * before either side uses it. The error box and the registry store are shared by the whole
 * process, so tests that change them put them back.
 */
#include "crash/crash.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <sstream>

#include "support.hpp"
#include "support/testing.hpp"
#include "winsys/registry.hpp"

namespace sorvik::crash {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::EnvGuard;
using sorvik::testing::read_file;
using sorvik::testing::TempDir;
using sorvik::testing::write_file;
using namespace sorvik::crash::test;

// Whether the dump's backtrace is raw return addresses ("#N 0x" and 16 hex digits, no names),
// at least one of them inside an executable mapping of the crashed program's own file, as the
// dump's memory map lists it.
::testing::AssertionResult backtrace_resolves_in_memory_map(const std::string& dump) {
    // The line feeds in the search strings make sure that whole heading lines match. They also
    // explain the offsets below: the first heading is 12 characters long and the second 13.
    const auto start = dump.find("\nbacktrace:\n");
    const auto maps = dump.find("\nmemory map:\n");
    if (start == std::string::npos || maps == std::string::npos || maps < start)
        return ::testing::AssertionFailure() << "no backtrace and memory map sections";
    std::vector<std::uintptr_t> addresses;
    std::istringstream frames(dump.substr(start + 12, maps - start - 12));
    const std::regex frame(R"(#(\d+) 0x([0-9A-F]{16}))");
    std::smatch m;
    for (std::string line; std::getline(frames, line);) {
        if (line.empty()) continue;
        // Frame numbers must count up from 0 without a gap, so each has to equal the number of
        // addresses collected so far. The match refers into line and is used before the next line
        // replaces it.
        if (!std::regex_match(line, m, frame) || std::stoul(m[1]) != addresses.size())
            return ::testing::AssertionFailure() << "not a raw frame line: " << line;
        addresses.push_back(std::stoull(m[2], nullptr, 16));
    }
    if (addresses.empty()) return ::testing::AssertionFailure() << "no frames";
    std::istringstream map(dump.substr(maps + 13));
    // The memory map has the layout of Linux's maps file. Only private executable mappings match,
    // so an address in the program's data does not count as code.
    const std::regex mapping(R"(([0-9a-f]+)-([0-9a-f]+) r-xp \S+ \S+ \S+ +(.*))");
    const std::string program = fs::path(crash_child_exe()).filename().string();
    for (std::string line; std::getline(map, line);) {
        // The leading slash demands the full file name and not just a path that ends in the same
        // letters.
        if (!std::regex_match(line, m, mapping) || !m[3].str().ends_with("/" + program)) continue;
        const auto low = std::stoull(m[1], nullptr, 16), high = std::stoull(m[2], nullptr, 16);
        // The upper bound of a mapping is exclusive. One frame inside is enough, since the
        // innermost frames of a fault in the C library lie outside the program.
        for (auto a : addresses)
            if (a >= low && a < high) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "no frame inside " << program << "'s code";
}

class CrashFiles : public ::testing::Test {
protected:
    // Must stay above env, whose initializer reads its path. Destruction runs the other way: the
    // variable is restored first, then the directory goes.
    TempDir home;
    EnvGuard env{"SORVIK_HOME", home.path().string()};
    fs::path logs() const { return home.path() / "logs"; }
};

// ---- GPU use, markers and blocks ----

TEST(GpuUse, GuardsNestAndLeaveEarlierBitsSet) {
    // The guards change bits of the current flags, so the exact values below hold only from zero:
    // Window is 1 and Whisper is 2.
    ASSERT_EQ(gpu_use_flags(), 0);
    {
        GpuUseGuard whisper(GpuUse::Whisper);
        EXPECT_FALSE(whisper.was_set_before());
        EXPECT_EQ(gpu_use_flags(), 2);
        {
            // Whisper is already set by the outer guard. This one must remember that and leave the
            // bit alone when it ends, so the flags fall from 3 to 2 and not to 0.
            GpuUseGuard nested(GpuUse::Whisper);
            EXPECT_TRUE(nested.was_set_before());
            GpuUseGuard window(GpuUse::Window);
            EXPECT_EQ(gpu_use_flags(), 3);
        }
        EXPECT_EQ(gpu_use_flags(), 2);
    }
    EXPECT_EQ(gpu_use_flags(), 0);
    EXPECT_FALSE(driver_identity().empty());
}

TEST_F(CrashFiles, FileNamesOfMarkersAndBlocks) {
    // Markers, dumps and panic reports carry a pid, so processes do not overwrite each other's
    // files. The block files have none and sit in the home directory itself, where later runs find
    // them.
    EXPECT_EQ(marker_path(4242, GpuUse::Window), logs() / "sorvik-4242-window-gpu.fault");
    EXPECT_EQ(marker_path(7, GpuUse::Whisper), logs() / "sorvik-7-whisper-gpu.fault");
    EXPECT_EQ(crash_file_path(GpuUse::Window), home.path() / "window-gpu-crash.txt");
    EXPECT_EQ(crash_file_path(GpuUse::Whisper), home.path() / "whisper-gpu-crash.txt");
    EXPECT_EQ(dump_path(12), logs() / "sorvik-12.dmp");
    EXPECT_EQ(panic_report_path(12), logs() / "panic-12.txt");
}

TEST_F(CrashFiles, ABlockHoldsOnlyForTheRecordedDriver) {
    struct Case {
        std::string label;
        std::optional<std::string> content;
        bool blocked;
    };
    const std::string id = driver_identity();
    // The whole first line must equal the current driver identity. A trailing carriage return or a
    // missing line feed is tolerated, but a longer line that merely begins with the identity is
    // not. An empty or missing file blocks nothing.
    const std::vector<Case> cases = {
        {"same driver", id + "\nSorvik 0.3.4 crashed in the graphics driver (window-gpu) on 2024-05-01 10:00.\n", true},
        {"carriage return", id + "\r\nrest\n", true},
        {"no line feed", id, true},
        {"driver updated", "NVIDIA GeForce 31.0.15.5222\nrest\n", false},
        {"identity as a prefix only", id + " 2\nrest\n", false},
        {"empty file", "", false},
        {"missing file", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Removed before each case, so that the missing-file case does not see what the case
        // before it wrote.
        fs::remove(crash_file_path(GpuUse::Window));
        if (c.content) write_file(crash_file_path(GpuUse::Window), *c.content);
        EXPECT_EQ(gpu_blocked(GpuUse::Window), c.blocked) << c.label;
        EXPECT_FALSE(gpu_blocked(GpuUse::Whisper)) << c.label;
    }
}

TEST_F(CrashFiles, MarkersBecomeBlocksOnlyWhenRecordedAndNotBlockedAlready) {
    fs::create_directories(logs());
    // The markers are empty because their existence is the whole message.
    auto touch_markers = [&] {
        for (GpuUse kind : kGpuUses) write_file(marker_path(99, kind), "");
    };

    touch_markers();
    // Without a recorded crash the markers are deleted all the same and become no blocks, so they
    // cannot be charged to a later crash.
    EXPECT_TRUE(check_gpu_markers(99, false).empty());
    for (GpuUse kind : kGpuUses) {
        EXPECT_FALSE(fs::exists(marker_path(99, kind)));
        EXPECT_FALSE(fs::exists(crash_file_path(kind)));
    }

    EXPECT_TRUE(check_gpu_markers(99, true).empty()) << "no markers, nothing recorded";

    // Window already blocked for this driver; Whisper blocked for an older driver.
    const std::string window_before = driver_identity() + "\nSorvik 0.3.4 crashed in the graphics driver (window-gpu) on 2020-01-01 00:00.\n";
    write_file(crash_file_path(GpuUse::Window), window_before);
    write_file(crash_file_path(GpuUse::Whisper), "old driver 1.0\nolder crash\n");
    touch_markers();
    // Only Whisper is returned. Window's block already names this driver and keeps its text, with
    // the old date, while Whisper's names another driver and is replaced. Both markers are used up
    // either way.
    auto written = check_gpu_markers(99, true);
    EXPECT_EQ(written, std::vector<GpuUse>{GpuUse::Whisper});
    EXPECT_EQ(read_file(crash_file_path(GpuUse::Window)), window_before);
    std::regex whisper_file(driver_identity() +
                            "\nSorvik 0\\.3\\.4 crashed in the graphics driver \\(whisper-gpu\\) on "
                            "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}\\.\n");
    EXPECT_TRUE(std::regex_match(read_file(crash_file_path(GpuUse::Whisper)), whisper_file))
        << read_file(crash_file_path(GpuUse::Whisper));
    for (GpuUse kind : kGpuUses) EXPECT_FALSE(fs::exists(marker_path(99, kind)));

    fs::remove(crash_file_path(GpuUse::Window));
    fs::remove(crash_file_path(GpuUse::Whisper));
    touch_markers();
    // With no block in the way both kinds are recorded, in the order Window, Whisper.
    EXPECT_EQ(check_gpu_markers(99, true), (std::vector<GpuUse>{GpuUse::Window, GpuUse::Whisper}));
}

// ---- Exit codes ----

TEST(ExitCodes, SignalsMapToTheCodesCountedAsCrashes) {
    struct Case {
        int signal;
        bool overflow;
        std::uint32_t code;
    };
    // SIGSEGV needs the extra flag, because a stack overflow raises the same signal as a bad
    // access but has its own code. SIGTERM is no crash and gives 0, which is why the check below
    // skips a zero code.
    const std::vector<Case> cases = {
        {SIGSEGV, false, 0xC0000005u}, {SIGSEGV, true, 0xC00000FDu}, {SIGBUS, false, 0xC0000006u},
        {SIGILL, false, 0xC000001Du},  {SIGFPE, false, 0xC0000094u}, {SIGABRT, false, 0xC0000409u},
        {SIGTERM, false, 0u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exit_code_for_signal(c.signal, c.overflow), c.code) << c.signal;
        if (c.code) {
            EXPECT_TRUE(is_crash_exit(c.code)) << c.signal;
        }
    }
}

TEST(ExitCodes, ClassificationAndCause) {
    struct Case {
        std::uint32_t code;
        bool crash;
        std::string_view cause;
    };
    // The two answers are independent. 0xC0000094 counts as a crash but has only the general
    // wording. The high codes begin to count at 0xC0000000 or just above, as 0xBFFFFFFF does not,
    // and 0xC000013A and 0xFFFFFFFF are exceptions within that range.
    const std::vector<Case> cases = {
        {0, false, "a crash"},
        {1, false, "a crash"},
        {2, false, "a crash"},
        {3, true, "an abort"},
        {101, true, "a programming error (an internal panic)"},
        {0xBFFFFFFFu, false, "a crash"},
        {0xC0000005u, true, "an access violation (invalid memory access)"},
        {0xC000001Du, true, "an illegal instruction"},
        {0xC000007Bu, true, "a missing or incompatible DLL"},
        {0xC0000135u, true, "a missing or incompatible DLL"},
        {0xC0000096u, true, "a privileged instruction"},
        {0xC00000FDu, true, "a stack overflow"},
        {0xC0000374u, true, "heap corruption (memory was damaged)"},
        {0xC0000409u, true, "a fail-fast security check (stack buffer overrun or abort)"},
        {0xC0000094u, true, "a crash"},
        {0xC000013Au, false, "a crash"},
        {0xFFFFFFFEu, true, "a crash"},
        {0xFFFFFFFFu, false, "a crash"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_crash_exit(c.code), c.crash) << std::hex << c.code;
        EXPECT_EQ(exit_cause(c.code), c.cause) << std::hex << c.code;
    }
}

// ---- Crash capture in a child process ----

struct CapturedCrash {
    std::uint32_t pid = 0;
    std::string dump;
    std::vector<std::string> markers;
};

TEST_F(CrashFiles, EachFatalSignalLeavesOneDumpMarkersAndAnExitRecord) {
    // Markers only for a fault the graphics code could have made: not for the program's own bad
    // write, a stack overflow or an illegal instruction, whatever the thread was using.
    struct Case {
        std::string action;
        unsigned gpu_flags;
        int signal;
        std::uint32_t code;
        std::string thread;  // as the dump names it
        bool markers = true;
    };
    // The flags are bits: "abrt" with 3 expects both markers, "segv" with 2 only Whisper's. Where
    // two threads crash at once either may be first, so the expected name stops at the part they
    // share.
    const std::vector<Case> cases = {
        {"segv", 2, SIGSEGV, 0xC0000005u, "'main'"},
        {"own-segv", 1, SIGSEGV, 0xC0000005u, "'main'", false},
        {"bus", 0, SIGBUS, 0xC0000006u, "'main'"},
        {"ill", 1, SIGILL, 0xC000001Du, "'main'", false},
        {"fpe", 0, SIGFPE, 0xC0000094u, "'main'"},
        {"abrt", 3, SIGABRT, 0xC0000409u, "'main'"},
        {"thread-segv", 2, SIGSEGV, 0xC0000005u, "'crash-test-worker-thread'"},
        {"thread-overflow", 1, SIGSEGV, 0xC00000FDu, "'crash-test-worker-thread'", false},
        {"two-threads", 0, SIGSEGV, 0xC0000005u, "'crasher-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        TempDir case_home;
        // Hides the fixture's home for this case. The child inherits it and the path functions
        // here read it, and a fresh directory means that every file found came from this child.
        EnvGuard case_env("SORVIK_HOME", case_home.path().string());
        pid_t pid = spawn_child({c.action, std::to_string(c.gpu_flags)}, case_home.path());
        ASSERT_GT(pid, 0);
        int status = reap(pid);
        // The handler must let the child die of the original signal. An ordinary exit would hide
        // the crash from whoever waits for the process.
        ASSERT_TRUE(WIFSIGNALED(status)) << read_file(case_home / "child-stderr.txt");
        EXPECT_EQ(WTERMSIG(status), c.signal);

        const fs::path logs_dir = case_home.path() / "logs";
        // Exactly one dump, also when two threads fault together.
        EXPECT_EQ(files_matching(logs_dir, R"(.*\.dmp)"), std::vector<std::string>{fmt::format("sorvik-{}.dmp", pid)});
        const std::string dump = read_file(dump_path(static_cast<std::uint32_t>(pid)));
        EXPECT_TRUE(dump.starts_with("Sorvik crash dump\n")) << dump.substr(0, 200);
        EXPECT_NE(dump.find(fmt::format("process: {}\n", pid)), std::string::npos);
        EXPECT_NE(dump.find(fmt::format("signal: {} (", c.signal)), std::string::npos);
        EXPECT_NE(dump.find(fmt::format("exit code: 0x{:08X}\n", c.code)), std::string::npos);
        EXPECT_NE(dump.find(c.thread), std::string::npos) << dump.substr(0, 300);
        EXPECT_TRUE(backtrace_resolves_in_memory_map(dump)) << dump.substr(0, 2000);

        auto record = read_exit_record(static_cast<std::uint32_t>(pid));
        ASSERT_TRUE(record) << record.error().full();
        EXPECT_EQ(record->code, c.code);
        EXPECT_EQ(record->signal, c.signal);
        EXPECT_NE(record->start_ticks, 0u);

        std::vector<std::string> markers;
        // A kind's numeric value is its bit position in the flags: 2 is 1 shifted by 1 and selects
        // Whisper. The cases with markers set to false expect none, whatever their flags.
        for (GpuUse kind : kGpuUses)
            if (c.markers && (c.gpu_flags & (1u << static_cast<unsigned>(kind))))
                markers.push_back(marker_path(static_cast<std::uint32_t>(pid), kind).filename().string());
        auto found = files_matching(logs_dir, R"(.*\.fault)");
        // A directory lists its files in no fixed order, so both sides are sorted before
        // comparing.
        std::sort(found.begin(), found.end());
        std::sort(markers.begin(), markers.end());
        EXPECT_EQ(found, markers);
    }
}

// A note is created only by a fatal signal: the faulting thread's own notes when it made any,
// else every live one.
TEST_F(CrashFiles, CrashNotesAreLeftOnlyByAFatalSignal) {
    struct Case {
        std::string action;
        std::vector<std::string> notes;
    };
    // In "noted-thread-segv" both notes are live, but the faulting worker has its own, so only
    // that one is left. The threads of "noted-two-threads" have none, so the main thread's note
    // stands in. std::exit does not unwind the stack, so the exit cases end with live notes and
    // must still leave no file.
    const std::vector<Case> cases = {
        {"noted-segv", {"note-main"}},
        {"noted-thread-segv", {"note-worker"}},
        {"noted-two-threads", {"note-main"}},
        {"noted-abrt", {"note-main"}},
        {"noted-exit-0", {}},
        {"noted-thread-exit-3", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        TempDir case_home;
        EnvGuard case_env("SORVIK_HOME", case_home.path().string());
        pid_t pid = spawn_child({c.action}, case_home.path());
        ASSERT_GT(pid, 0);
        (void)reap(pid);
        EXPECT_EQ(files_matching(case_home.path(), "note-.*"), c.notes);
    }
}

TEST_F(CrashFiles, ExitsAndPanicsLeaveTheirStatusAndReports) {
    struct Case {
        std::string action;
        int exit_status;
        std::optional<std::string> report_start;  // the panic report's first line begins so
        std::string out;                          // expected in the child's standard error
    };
    // A panic ends the process with 101, but one on a joined thread is handed to main, which then
    // returns 0; the report is written in both cases. An exception nobody caught has no known
    // location, and a thrown int has no message either.
    const std::vector<Case> cases = {
        {"exit-0", 0, std::nullopt, ""},
        {"exit-1", 1, std::nullopt, ""},
        {"panic", 101, "PANIC in thread 'main' at ", "the test asked for a panic"},
        {"throw", 101, "PANIC in thread 'main' at unknown location: an exception nobody caught", "nobody caught"},
        {"throw-int", 101, "PANIC in thread 'main' at unknown location: (no message)", "(no message)"},
        {"thread-panic", 0, "PANIC in thread 'crash-test-worker-thread' at ", "thread 'crash-test-worker-thread' panicked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        TempDir case_home;
        EnvGuard case_env("SORVIK_HOME", case_home.path().string());
        pid_t pid = spawn_child({c.action}, case_home.path());
        ASSERT_GT(pid, 0);
        int status = reap(pid);
        const std::string err = read_file(case_home / "child-stderr.txt");
        // A panic has to end in a normal exit, not a signal. That is also why the record's signal
        // is 0 and no dump may exist.
        ASSERT_TRUE(WIFEXITED(status)) << err;
        EXPECT_EQ(WEXITSTATUS(status), c.exit_status) << err;
        auto record = read_exit_record(static_cast<std::uint32_t>(pid));
        ASSERT_TRUE(record) << record.error().full();
        EXPECT_EQ(record->code, static_cast<std::uint32_t>(c.exit_status));
        EXPECT_EQ(record->signal, 0);
        EXPECT_TRUE(files_matching(case_home.path() / "logs", R"(.*\.dmp)").empty());
        EXPECT_NE(err.find(c.out), std::string::npos) << err;

        const fs::path report = panic_report_path(static_cast<std::uint32_t>(pid));
        // A plain exit must leave no report, and there is then no text to check.
        if (!c.report_start) {
            EXPECT_FALSE(fs::exists(report));
            continue;
        }
        const std::string text = read_file(report);
        EXPECT_TRUE(text.starts_with(*c.report_start)) << text.substr(0, 200);
        EXPECT_NE(text.find("\n" + report_header() + "\n\nBacktrace:\n"), std::string::npos);
    }
}

// With logging standing, a panic on a worker is told once: the report file and one log record on
// standard error; no stand-in box text, no second text from the default hook.
TEST_F(CrashFiles, APanicIsReportedOnce) {
    // The action prefix turns on error logging in the child. The panic runs once on a worker and
    // once on the main thread, since the two end differently.
    for (const std::string action : {"logged-thread-panic", "logged-panic"}) {
        SCOPED_TRACE(action);
        TempDir case_home;
        EnvGuard case_env("SORVIK_HOME", case_home.path().string());
        pid_t pid = spawn_child({action}, case_home.path());
        ASSERT_GT(pid, 0);
        reap(pid);
        const std::string err = read_file(case_home / "child-stderr.txt");
        // Counts every occurrence, moving on one character at a time. A simple search could not
        // tell one report from two.
        auto count = [&err](const std::string& what) {
            std::size_t n = 0;
            for (auto at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("the test asked for a panic"), 1u) << err;
        EXPECT_EQ(count("[ERROR] PANIC in thread '"), 1u) << err;
        EXPECT_EQ(count("Sorvik error"), 0u) << err;
        EXPECT_EQ(count(" panicked at "), 0u) << err;
        EXPECT_TRUE(fs::exists(panic_report_path(static_cast<std::uint32_t>(pid))));
    }
}

// ---- Panic reports, header, box and log tails ----

TEST_F(CrashFiles, PanicReportFormatAndFileKeepTheLastReport) {
    util::PanicInfo info;
    info.message = "index 4 out of range";
    info.file = "src/meeting/list.cpp";
    info.line = 88;
    info.column = 13;
    info.thread = "worker-2";
    // Real frames are needed because the expected head runs up to the first frame line, numbered
    // 0.
    info.frames = util::capture_backtrace();
    PanicReport first = build_panic_report(info);
    EXPECT_EQ(first.path, logs() / fmt::format("panic-{}.txt", ::getpid()));
    const std::string head = "PANIC in thread 'worker-2' at src/meeting/list.cpp:88:13: index 4 out of range\n" +
                             report_header() + "\n\nBacktrace:\n   0: ";
    EXPECT_TRUE(first.text.starts_with(head)) << first.text.substr(0, 300);
    EXPECT_EQ(read_file(first.path), first.text);

    util::PanicInfo second;
    second.thread = "main";
    PanicReport later = build_panic_report(second);
    EXPECT_TRUE(later.text.starts_with("PANIC in thread 'main' at unknown location: (no message)\n")) << later.text;
    // The file name depends only on the pid, so a second report from this process replaces the
    // first. Its empty message and location get fixed wording instead of blanks.
    EXPECT_EQ(read_file(first.path), later.text);
}

TEST(ReportHeader, BuildNumberOnlyWhenKnown) {
    // The store outlives the test, so it is cleared before and after. A build number left behind
    // would change report_header() for other tests.
    winsys::registry_store_clear_all();
    EXPECT_EQ(report_header(), "Sorvik 0.3.4 on linux x86_64");
    winsys::registry_store_set(winsys::RegRoot::LocalMachine, winsys::kCurrentVersionKey, "CurrentBuildNumber", "22631");
    EXPECT_EQ(report_header(), "Sorvik 0.3.4 on linux x86_64 (build 22631)");
    winsys::registry_store_clear_all();
}

// The mutex lets the callback run on another thread than the test, which polls g_boxes until the
// box has arrived.
std::mutex g_box_mu;
std::vector<std::pair<std::string, std::string>> g_boxes;
void capture_box(const std::string& title, const std::string& text) {
    std::lock_guard lock(g_box_mu);
    g_boxes.emplace_back(title, text);
}

TEST(ErrorBox, OnlyTheFirstPanicOfTheProcessShowsOne) {
    // Only one box is shown per process, so this test relies on no earlier call in the same
    // process having used it up.
    ErrorBoxFn previous = set_error_box(&capture_box);
    show_error_box("PANIC in thread 'x' at a.cpp:1:2: first\r\nSorvik 0.3.4 on linux x86_64\n", "/data/logs/panic-1.txt");
    show_error_box("PANIC in thread 'y' at b.cpp:3:4: second\n", "/data/logs/panic-1.txt");
    ASSERT_TRUE(eventually([] {
        std::lock_guard lock(g_box_mu);
        return !g_boxes.empty();
    }));
    // The wait above ends with the first box. This pause gives a wrongly shown second one time to
    // arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard lock(g_box_mu);
        ASSERT_EQ(g_boxes.size(), 1u);
        EXPECT_EQ(g_boxes[0].first, "Sorvik error");
        // Only the report's first line is shown, without its carriage return, followed by the
        // path; the header line stays in the file.
        EXPECT_EQ(g_boxes[0].second,
                  "Sorvik hit an error:\n\nPANIC in thread 'x' at a.cpp:1:2: first\n\nDetails were saved to:\n/data/logs/panic-1.txt");
    }
    set_error_box(previous);
}

TEST(TailLines, LastLinesOfATextFile) {
    TempDir dir;
    struct Case {
        std::string label;
        std::optional<std::string> content;
        std::size_t n;
        std::string tail;
    };
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += fmt::format("line {}\n", i);
    const std::vector<Case> cases = {
        {"fewer lines than asked", ten, 120, "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9\nline 10"},
        {"last three", ten, 3, "line 8\nline 9\nline 10"},
        {"carriage returns and no final line feed", "a\r\nb\r\nc", 2, "b\nc"},
        {"a carriage return without a line feed stays", "a\r\nb\r", 2, "a\nb\r"},
        {"invalid UTF-8", "ok\n\xFF\xFEtail\n", 120, "ok\n\xEF\xBF\xBD\xEF\xBF\xBDtail"},
        {"empty file", "", 120, ""},
        {"missing file", std::nullopt, 120, ""},
        {"zero lines", ten, 0, ""},
    };
    for (const auto& c : cases) {
        fs::path p = dir / "app.log";
        // Clears the previous case's file, without which the missing-file case would read old
        // text.
        fs::remove(p);
        if (c.content) write_file(p, *c.content);
        EXPECT_EQ(tail_lines(p, c.n), c.tail) << c.label;
    }
}

}  // namespace
}  // namespace sorvik::crash
