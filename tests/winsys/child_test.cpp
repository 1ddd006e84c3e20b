/*
 * Runs real child processes to pin down how the process layer starts, feeds, watches and ends
 * them. Most cases are small shell scripts, and behaviour common to the two runners,
 * run_with_timeout and run_supervised, goes through one helper in a loop over both. A finished
 * child is a result even when it failed, while a time limit, a cancel or a failed start is an
 * error with a fixed text and kind. Tests of killing have the script write down the id of a
 * process it started, then ask whether that process still runs. Time bounds sit well below the
 * scripts' 30 s sleeps, so a run that merely waited for the sleep would fail.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fd.hpp"
#include "support/testing.hpp"
#include "winsys/process.hpp"

namespace fs = std::filesystem;
using sorvik::ErrorKind;
using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;
using namespace std::chrono_literals;
namespace winsys = sorvik::winsys;

namespace {

using Clock = std::chrono::steady_clock;

// Gives a command that runs the script with "-c". The program can be replaced because error texts
// name it as given: "sh" makes a message start with "sh" instead of "/bin/sh". Arguments appended
// after the script become $0, $1 and so on inside it.
winsys::Command sh(std::string script, fs::path program = "/bin/sh") {
    winsys::Command c;
    c.program = std::move(program);
    c.args = {"-c", std::move(script)};
    return c;
}

// Collects what a line handler is given, with true for standard error. The handler keeps a pointer
// to this object, so the object must stay in place until the run is over. Each line is copied,
// since a string_view is not to be relied on after the call.
struct Captured {
    std::vector<std::pair<std::string, bool>> lines;
    winsys::LineHandler handler() {
        return [this](std::string_view line, bool is_stderr) { lines.emplace_back(std::string(line), is_stderr); };
    }
};

// Both runners, so that every behaviour they share is checked on each.
enum class Runner { Timeout, Supervised };
constexpr Runner kRunners[] = {Runner::Timeout, Runner::Supervised};

// Grace times short enough that a test waits for the child's own behaviour, not for them.
const winsys::RunLimits kFast{.output_grace = 20ms, .term_grace = 20ms, .kill_wait = 2000ms};

// Makes the two runners interchangeable. The supervised one gets no silence limit, no cancel check
// and a handler that ignores its lines, which leaves just the input and the total limit, the same
// as the other.
sorvik::Result<winsys::CommandOutput> run(Runner runner, const winsys::Command& c, std::optional<std::string> input,
                                        winsys::Seconds limit, const winsys::RunLimits& limits = kFast) {
    if (runner == Runner::Timeout) return winsys::run_with_timeout(c, std::move(input), limit, limits);
    return winsys::run_supervised(c, std::move(input), limit, std::nullopt, [](std::string_view, bool) {}, {}, limits);
}

// The supervised runner with everything but input open to the test. The handler is taken by
// reference and is a temporary in most calls, which is enough as the run is over when this
// returns.
sorvik::Result<winsys::CommandOutput> supervise(const winsys::Command& c, winsys::Seconds limit,
                                              std::optional<winsys::Seconds> silence, const winsys::LineHandler& on_line,
                                              const winsys::CancelCheck& cancelled = {},
                                              const winsys::RunLimits& limits = kFast) {
    return winsys::run_supervised(c, std::nullopt, limit, silence, on_line, cancelled, limits);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process id a child wrote, once the whole line is there; 0 when it never came.
std::uint32_t read_pid(const fs::path& file) {
    std::string text;
    sorvik::testing::eventually(
        [&] {
            // The shell creates the file for its redirection before echo writes into it, so a file
            // that exists can still be empty. Waiting for the line feed keeps a half-written
            // number from being read as a smaller id.
            text = fs::exists(file) ? sorvik::testing::read_file(file) : "";
            return !text.empty() && text.back() == '\n';
        },
        2s);
    return text.empty() || text.back() != '\n' ? 0 : static_cast<std::uint32_t>(std::stoul(text));
}

}  // namespace

TEST(Child, ExitCodesAndOutput) {
    struct Case {
        std::string script;
        bool success;
        std::string out, err;
    } cases[] = {
        {"echo hello", true, "hello\n", ""},
        {"echo oops >&2; exit 3", false, "", "oops\n"},
        {"printf 'a\\nb'; printf 'e' >&2", true, "a\nb", "e"},
        {"kill -9 $$", false, "", ""},  // ended by a signal of its own: not a runner failure
        {"printf '\\377ok\\n'", true, "\xEF\xBF\xBDok\n", ""},  // not UTF-8
    };
    for (auto runner : kRunners) {
        for (const auto& c : cases) {
            // A child that exits with 3 or dies from a signal still gives a result with success
            // false; an error would mean the runner itself could not do its work. Bytes that are
            // not UTF-8 come back as U+FFFD, so the output is always text.
            auto r = run(runner, sh(c.script), std::nullopt, 10s);
            ASSERT_TRUE(r) << c.script << ": " << r.error().full();
            EXPECT_EQ(r->success, c.success) << c.script;
            EXPECT_EQ(r->stdout, c.out) << c.script;
            EXPECT_EQ(r->stderr, c.err) << c.script;
        }
    }
}

TEST(Child, InputBytes) {
    // Nine bytes with a NUL, a line feed and a byte that is not UTF-8. The length is given because
    // a plain literal would end at the NUL.
    std::string binary("abc\0def\n\xFF", 9);
    std::string large(2 << 20, 'x');  // more than any pipe holds: writer and readers must overlap
    for (auto runner : kRunners) {
        winsys::Command cat;
        cat.program = "cat";
        auto r = run(runner, cat, large, 20s);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(r->stdout.size(), large.size());

        // The child turns its input into hex digits, so decoding the output as text can't hide a
        // changed byte. The nine bytes make 18 digits, with 00 for the NUL and 0a for the line
        // feed.
        r = winsys::run_with_timeout(sh("od -An -tx1 | tr -d ' \\n'"), binary, 10s, kFast);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(r->stdout, "616263006465660aff");

        // Without input the child reads an empty, closed input.
        r = run(runner, cat, std::nullopt, 10s);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_TRUE(r->success);
        EXPECT_EQ(r->stdout, "");
    }
}

TEST(Child, InputTheChildNeverReads) {
    // The child ends without reading; the writer must not block the run or kill the process,
    // and the write into the closed pipe leaves no SIGPIPE pending or blocked behind.
    for (auto runner : kRunners) {
        // The script closes its input and lives on for 50 ms. One MiB is more than a pipe buffers
        // by default, so the writer is sure to run into the closed end.
        auto r = run(runner, sh("exec 0<&-; sleep 0.05"), std::string(1 << 20, 'y'), 10s);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_TRUE(r->success);
        sigset_t pending, mask;
        // A writer that blocks SIGPIPE around its write has to take the pending signal away before
        // it restores the mask. These checks would find either half left undone on this thread.
        sigpending(&pending);
        // With no new set given, the call just reads the thread's mask.
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        EXPECT_FALSE(sigismember(&pending, SIGPIPE));
        EXPECT_FALSE(sigismember(&mask, SIGPIPE));
    }
}

TEST(Child, TimeoutKillsTheWholeTree) {
    for (auto runner : kRunners) {
        TempDir dir;
        auto start = Clock::now();
        // The shell starts a sleep in the background, writes that sleep's id and waits for it.
        // Killing the shell alone would leave the sleep running, so its id is what proves the
        // whole tree went.
        auto r = run(runner, sh("sleep 30 & echo $! > '" + (dir / "pid").string() + "'; wait", "sh"), std::nullopt, 0.3s);
        ASSERT_FALSE(r);
        // The limit is shown in whole seconds with the fraction dropped, so 0.3 s reads as 0s.
        EXPECT_EQ(r.error().full(), "sh timed out after 0s");
        EXPECT_TRUE(r.error().has(ErrorKind::Timeout));
        EXPECT_LT(seconds_since(start), 6.0);
        auto grandchild = read_pid(dir / "pid");
        // A zero means the id never arrived. Without this check the next line would ask about
        // process 0 and prove nothing.
        ASSERT_NE(grandchild, 0u);
        EXPECT_FALSE(winsys::process_running(grandchild));
    }
}

TEST(Child, GrandchildHoldingThePipesDoesNotHang) {
    for (auto runner : kRunners) {
        auto start = Clock::now();
        // The shell ends at once, but the background sleep has inherited its output pipes. Reading
        // until end of file would therefore last 30 s; the runner has to give up on the pipes a
        // short grace after the child itself has ended.
        auto r = run(runner, sh("sleep 30 & echo $!; echo hi"), std::nullopt, 20s);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_TRUE(r->success);
        EXPECT_LT(seconds_since(start), 6.0);
        // The first line is the id of the sleep and the rest is the real output, which must have
        // arrived in full although the pipe was never closed by its last holder.
        auto newline = r->stdout.find('\n');
        ASSERT_NE(newline, std::string::npos);
        EXPECT_EQ(r->stdout.substr(newline + 1), "hi\n");
        auto grandchild = static_cast<std::uint32_t>(std::stoul(r->stdout.substr(0, newline)));
        // What the child left in its group is ended after a successful run too, not just after a
        // timeout.
        EXPECT_FALSE(winsys::process_running(grandchild));
    }
}

TEST(Child, LimitsHoldAfterTheStreamsClose) {
    // The child closes both outputs and keeps running.
    for (auto runner : kRunners) {
        auto start = Clock::now();
        // Both streams reach their end right away, so a runner that watched time only while
        // reading would now sit in a wait for the child with no limit at all.
        auto r = run(runner, sh("exec >/dev/null 2>&1; sleep 30"), std::nullopt, 0.3s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), "/bin/sh timed out after 0s");
        EXPECT_GE(seconds_since(start), 0.3);
        EXPECT_LT(seconds_since(start), 5.0);
    }
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    auto start = Clock::now();
    // The cancel comes at 0.3 s, while the silence limit is 10 s and the total 30 s, so an end
    // within 4 s can only come from the cancel check.
    auto r = supervise(sh("exec >/dev/null 2>&1; sleep 30"), 30s, 10s, [](std::string_view, bool) {},
                       [&] { return cancel.load(); });
    // Joined before the first ASSERT: a failed one returns from the test, and destroying a thread
    // that is still joinable would terminate the whole test program.
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().has(ErrorKind::Cancelled));
    EXPECT_LT(seconds_since(start), 4.0);
}

// The handler and the result see the same output differently. A line is handed on without its line
// feed and without any carriage returns before it, while the collected text keeps them:
// "x\r\r\n\n" gives the lines "x" and "", and stays whole in stdout. A last line with no line feed
// is still handed on.
TEST(Supervised, LinesAndBuffers) {
    struct Case {
        std::string script;
        std::vector<std::pair<std::string, bool>> lines;
        std::string out, err;
    } cases[] = {
        {"printf 'a\\r\\nb\\nc'", {{"a", false}, {"b", false}, {"c", false}}, "a\r\nb\nc", ""},
        {"printf 'x\\r\\r\\n\\n'", {{"x", false}, {"", false}}, "x\r\r\n\n", ""},
        {"echo err >&2", {{"err", true}}, "", "err\n"},
        {"printf '\\377\\n'", {{"\xEF\xBF\xBD", false}}, "\xEF\xBF\xBD\n", ""},
    };
    for (const auto& c : cases) {
        Captured got;
        auto r = supervise(sh(c.script), 10s, std::nullopt, got.handler());
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_TRUE(r->success);
        EXPECT_EQ(got.lines, c.lines) << c.script;
        EXPECT_EQ(r->stdout, c.out) << c.script;
        EXPECT_EQ(r->stderr, c.err) << c.script;
    }
}

TEST(Supervised, BothStreamsInOrderPerStream) {
    Captured got;
    auto r = supervise(sh("for i in 1 2 3; do echo o$i; echo e$i >&2; done"), 10s, std::nullopt, got.handler());
    ASSERT_TRUE(r) << r.error().full();
    std::vector<std::string> out, err;
    // Two pipes carry no order between them, so lines of one stream may overtake the other's. The
    // lines are sorted apart and just the order within each stream is compared.
    for (const auto& [line, is_stderr] : got.lines) (is_stderr ? err : out).push_back(line);
    EXPECT_EQ(out, (std::vector<std::string>{"o1", "o2", "o3"}));
    EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2", "e3"}));
}

TEST(Supervised, SilenceAndTotalLimits) {
    struct Case {
        std::string script;
        winsys::Seconds total;
        std::optional<winsys::Seconds> silence;
        std::string message;
        // Also the lower bound of the time checks: together with the 4 s of slack above it, it
        // shows that the limit meant by the row ended the run, neither too early nor much too
        // late.
        double min_seconds;  // how long the run must at least have taken
    } cases[] = {
        {"echo one; sleep 30", 20s, 0.3s, "/bin/sh stopped responding (no output for 0s)", 0.3},
        {"echo one; sleep 30", 20s, 1.1s, "/bin/sh stopped responding (no output for 1s)", 1.1},
        // Steady output keeps the silence limit from firing; the total limit still ends it.
        {"while :; do echo tick; sleep 0.05; done", 0.8s, 0.4s, "/bin/sh timed out after 0s", 0.8},
        // Both exceeded at once: the silence message wins.
        {"sleep 30", 0.3s, 0.3s, "/bin/sh stopped responding (no output for 0s)", 0.3},
    };
    for (const auto& c : cases) {
        Captured got;
        auto start = Clock::now();
        // The tick row prints about every 0.05 s, well inside its 0.4 s of allowed silence, so the
        // 0.8 s total is what stops it. In the second row 1.1 s of silence is reported as 1s, the
        // fraction being dropped as in the other message.
        auto r = supervise(sh(c.script), c.total, c.silence, got.handler());
        ASSERT_FALSE(r) << c.script;
        EXPECT_EQ(r.error().full(), c.message);
        EXPECT_TRUE(r.error().has(ErrorKind::Timeout));
        EXPECT_GE(seconds_since(start), c.min_seconds) << c.script;
        EXPECT_LT(seconds_since(start), c.min_seconds + 4.0) << c.script;
        // An error carries no output, so lines printed before the limit can be had from the
        // handler alone.
        if (c.script.starts_with("echo one")) {
            ASSERT_FALSE(got.lines.empty());
            EXPECT_EQ(got.lines.front().first, "one");
        }
    }
}

TEST(Supervised, CancelEndsTheRunPromptly) {
    TempDir dir;
    std::atomic<bool> cancel{false};
    // Counts how often the runner asks about cancelling after the flag is up. At least one such
    // call shows that the check ended the run.
    int checks_after_line = 0;
    auto start = Clock::now();
    Clock::time_point cancelled_at;
    // The script writes the id before it prints "started", so by the time the handler sets the
    // flag the file is there to be read.
    auto r = supervise(
        sh("sleep 30 & echo $! > '" + (dir / "pid").string() + "'; echo started; wait"), 30s, 10s,
        [&](std::string_view line, bool) {
            if (line == "started") {
                cancel = true;
                cancelled_at = Clock::now();
            }
        },
        [&] {
            if (cancel) ++checks_after_line;
            return cancel.load();
        });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "cancelled");
    EXPECT_TRUE(r.error().has(ErrorKind::Cancelled));
    EXPECT_GE(checks_after_line, 1);
    // Measured from the moment the flag was set, so the time the shell took to start doesn't count
    // against the cancel.
    EXPECT_LT(seconds_since(cancelled_at), 3.0);
    EXPECT_LT(seconds_since(start), 5.0);
    auto grandchild = read_pid(dir / "pid");
    ASSERT_NE(grandchild, 0u);
    EXPECT_FALSE(winsys::process_running(grandchild));
}

TEST(Child, OutputKeptPerStreamIsBounded) {
    const winsys::RunLimits small{.output_grace = 20ms, .term_grace = 20ms, .kill_wait = 2000ms, .max_stream_bytes = 100};
    // The notice stands on a line of its own; where the kept part doesn't end in a line feed, one
    // is put in between. Its number is the bytes left out, not the size of the whole output.
    auto cut = [](std::size_t n) { return fmt::format("[output cut here: {} more bytes were not kept]\n", n); };
    struct Case {
        Runner runner;
        std::string script;
        std::string out, err;
    } cases[] = {
        {Runner::Timeout, "head -c 1000 /dev/zero | tr '\\0' x; echo e >&2", std::string(100, 'x') + "\n" + cut(900),
         "e\n"},
        // A cut inside a two-byte character keeps the character whole or not at all.
        {Runner::Timeout, "printf a; for i in $(seq 60); do printf '\\303\\251'; done", "a" + [] {
             std::string s;
             for (int i = 0; i < 49; ++i) s += "\xC3\xA9";
             return s;
         }() + "\n" + cut(22), ""},
        // Whole lines are kept while they fit; the handler still gets every line.
        {Runner::Supervised, "for i in $(seq 10 29); do echo line$i; done",
         "line10\nline11\nline12\nline13\nline14\nline15\nline16\nline17\nline18\nline19\nline20\nline21\nline22\nline23\n" + cut(42),
         ""},
        {Runner::Supervised, "echo short >&2", "", "short\n"},
    };
    for (const auto& c : cases) {
        Captured got;
        // In the first row 100 of 1000 bytes stay and 900 are reported, while the other stream has
        // a bound of its own and is whole. In the second, 1 + 60 times 2 is 121 bytes; the bound
        // of 100 falls inside the 50th é, so 1 + 49 times 2 = 99 stay and 22 are cut. In the
        // third, lines take 7 bytes: 14 of them make 98, a 15th would make 105, so 6 lines or 42
        // bytes are left out.
        auto r = c.runner == Runner::Timeout ? winsys::run_with_timeout(sh(c.script), std::nullopt, 10s, small)
                                             : supervise(sh(c.script), 10s, std::nullopt, got.handler(), {}, small);
        ASSERT_TRUE(r) << c.script << ": " << r.error().full();
        EXPECT_EQ(r->stdout, c.out) << c.script;
        EXPECT_EQ(r->stderr, c.err) << c.script;
        // Picks the row with twenty numbered lines. The handler must get the last one although the
        // kept text stops at line23.
        if (c.runner == Runner::Supervised && c.err.empty()) {
            EXPECT_EQ(got.lines.size(), 20u);
            EXPECT_EQ(got.lines.back().first, "line29");
        }
    }
}

TEST(Supervised, AnOverlongLineIsHandedOnCut) {
    const winsys::RunLimits small{.output_grace = 20ms, .term_grace = 20ms, .kill_wait = 2000ms, .max_stream_bytes = 100};
    Captured got;
    // 150 bytes: 99 "x" and a two-byte character across the bound, then more; then a short line.
    auto r = supervise(sh("printf '%099d' 0 | tr 0 x; printf '\\303\\251'; printf '%049d\\nok\\n' 0"), 10s,
                       std::nullopt, got.handler(), {}, small);
    ASSERT_TRUE(r) << r.error().full();
    // The bound of 100 falls inside the two-byte character, so 99 bytes stay, and the 2 + 49 bytes
    // behind them make the 51.
    const std::string first = std::string(99, 'x') + " [line cut here: 51 more bytes were not kept]";
    EXPECT_EQ(got.lines, (std::vector<std::pair<std::string, bool>>{{first, false}, {"ok", false}}));
    // Neither line fits once the first is over the bound: the text says what it left out.
    EXPECT_EQ(r->stdout, fmt::format("[output cut here: {} more bytes were not kept]\n", first.size() + 1 + 3));
}

TEST(Child, StartFailures) {
    TempDir dir;
    sorvik::testing::write_file(dir / "plain.txt", "not a program");
    sorvik::testing::write_file(dir / "planted", "#!/bin/sh\necho planted\n");
    // The file is made executable so that it would run if it were found. The failure then shows
    // that the name was not looked up in the working folder, not that the file could not be
    // started.
    fs::permissions(dir / "planted", fs::perms(0755));

    struct Case {
        winsys::Command command;
        std::string prefix;
    } cases[] = {
        {{.program = "/nonexistent/tool"}, "spawning /nonexistent/tool: "},
        {{.program = "no-such-program-xyz"}, "spawning no-such-program-xyz: "},
        {{.program = dir / "plain.txt"}, "spawning " + (dir / "plain.txt").string() + ": "},
        {{.program = "/bin/sh", .cwd = dir / "missing"}, "spawning /bin/sh: "},
        // A bare name is never taken from the working folder, whatever the search path says.
        {{.program = "planted", .env = {{"PATH", "."}}, .cwd = dir.path()}, "spawning planted: "},
        {{.program = "planted", .env = {{"PATH", ""}}, .cwd = dir.path()}, "spawning planted: "},
    };
    for (auto runner : kRunners) {
        for (const auto& c : cases) {
            // A failed start comes back as an error of the runner with the system's reason in it,
            // not as a child that ended with some exit code. The prefix names the program even
            // where the missing thing is the working folder.
            auto r = run(runner, c.command, std::nullopt, 5s);
            ASSERT_FALSE(r) << c.prefix;
            EXPECT_TRUE(r.error().full().starts_with(c.prefix)) << r.error().full();
            EXPECT_TRUE(r.error().has(ErrorKind::Os)) << r.error().full();
        }
    }
}

TEST(Child, EnvironmentAndWorkingFolder) {
    TempDir dir;
    EnvGuard gone("SORVIK_TEST_GONE", "present");
    // The form with a plain dash gives "unset" for a variable that doesn't exist, but an empty
    // text for one that is set and empty. That tells a removed variable from a blanked one.
    auto c = sh("pwd; echo \"${SORVIK_TEST_FOO-unset}\"; echo \"${SORVIK_TEST_GONE-unset}\"");
    // An entry without a value removes a variable the child would otherwise inherit from this
    // process, which is why the guard above sets it first.
    c.env = {{"SORVIK_TEST_FOO", "bar"}, {"SORVIK_TEST_GONE", std::nullopt}};
    c.cwd = dir.path();
    auto r = winsys::run_with_timeout(c, std::nullopt, 10s, kFast);
    ASSERT_TRUE(r) << r.error().full();
    // The temporary folder may lie behind a symbolic link, while the child reports the resolved
    // path, so the expected text is resolved as well.
    EXPECT_EQ(r->stdout, fs::canonical(dir.path()).string() + "\nbar\nunset\n");

    winsys::Command env;
    env.program = "/usr/bin/env";
    // With the inherited environment left out, the program prints its entire environment as one
    // line. Anything the runner added on its own would show up here.
    env.clear_env = true;
    env.env = {{"ONLY", "this"}};
    r = winsys::run_with_timeout(env, std::nullopt, 10s, kFast);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->stdout, "ONLY=this\n");
}

// Every starter gives its child the three standard streams and nothing else of this process:
// neither a descriptor opened without close-on-exec (a lock file, the way libraries open theirs)
// nor one at a high number. The child lists its own descriptors into a file: ls opens the
// listed folder as 3, so "0 1 2 3" is all it may see.
TEST(Child, HoldsNoDescriptorButItsThreeStreams) {
    TempDir dir;
    // Opened on purpose without O_CLOEXEC, so the descriptor would pass to a child through exec
    // unless the starter deals with it.
    const sorvik::base::Fd lock(::open((dir / "service.lock").c_str(), O_RDWR | O_CREAT, 0600));
    ASSERT_GE(lock.get(), 0);
    // F_DUPFD takes the lowest free number from 57 up and leaves close-on-exec off for the copy. A
    // starter that closed just the first few numbers would miss it.
    const sorvik::base::Fd high(::fcntl(lock.get(), F_DUPFD, 57));
    ASSERT_GE(high.get(), 57);
    const auto listing = [&](const std::string& name) {
        // The shell replaces itself by ls, so the list is of the very process that was started.
        // Its output goes into the file as descriptor 1, which adds no number to the list.
        return sh("exec ls /proc/self/fd > '" + (dir / name).string() + "'");
    };
    struct Case {
        const char* name;
        std::function<sorvik::Status(const winsys::Command&)> start;
    } cases[] = {
        {"run_with_timeout", [](const winsys::Command& c) -> sorvik::Status {
             SORVIK_TRY(run(Runner::Timeout, c, "input", 10s));
             return {};
         }},
        {"run_supervised", [](const winsys::Command& c) -> sorvik::Status {
             SORVIK_TRY(run(Runner::Supervised, c, std::nullopt, 10s));
             return {};
         }},
        {"run_attached", [](const winsys::Command& c) -> sorvik::Status {
             SORVIK_TRY(winsys::run_attached(c));
             return {};
         }},
        {"start_background", [](const winsys::Command& c) -> sorvik::Status {
             // The handle ends its child when it is dropped, so the test waits here for ls to
             // finish; leaving at once could kill it before it has written the list.
             auto child = SORVIK_TRY(winsys::start_background(c));
             EXPECT_TRUE(sorvik::testing::eventually([&] { return child.ended(); }, 10s));
             return {};
         }},
        {"start_detached", [](const winsys::Command& c) { return winsys::start_detached(c); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Success here means just that the starter did its part. Not all of them wait for the
        // child, so the file is polled before its content is compared.
        ASSERT_TRUE(c.start(listing(c.name)));
        ASSERT_TRUE(sorvik::testing::eventually([&] {
            // ls writes its short listing at once.
            return fs::exists(dir / c.name) && sorvik::testing::read_file(dir / c.name).ends_with("\n");
        }, 10s));
        EXPECT_EQ(sorvik::testing::read_file(dir / c.name), "0\n1\n2\n3\n");
    }
}

// A detached child runs in a session of its own, away from the caller's terminal and job
// control, with the name and arguments it was given; a program that is not there is reported.
TEST(Detached, StartsInASessionOfItsOwnWithoutWaiting) {
    TempDir dir;
    const auto out = dir / "seen";
    // The sixth field of /proc/PID/stat is the session id, and it equals the process id just for
    // the leader of a session. On a terminal, or in a session of someone else, the script writes
    // no file and the wait below runs out. The first entry of cmdline is the name the process was
    // started under.
    winsys::Command c = sh("[ -t 0 ] && exit 3; session=$(cut -d' ' -f6 /proc/$$/stat); "
                           "name=$(tr '\\0' '\\n' < /proc/$$/cmdline | head -n 1); "
                           "[ \"$session\" = $$ ] && echo \"$name $0 $1 own-session\" > '" + out.string() + "'");
    c.arg0 = "tool";
    // Standing behind the script, "app" becomes $0 and "--hidden" becomes $1. With arg0 as the
    // first word, the expected line shows all three in order.
    c.args.insert(c.args.end(), {"app", "--hidden"});
    ASSERT_TRUE(winsys::start_detached(c));
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        return fs::exists(out) && sorvik::testing::read_file(out).ends_with("\n");
    }, 10s));
    EXPECT_EQ(sorvik::testing::read_file(out), "tool app --hidden own-session\n");

    auto missing = winsys::start_detached({.program = dir / "absent"});
    ASSERT_FALSE(missing);
    // For a detached start too, the caller learns that the program could not be run, with the
    // system's own text and number for a missing file.
    EXPECT_EQ(missing.error().full(), "spawning " + (dir / "absent").string() + ": No such file or directory (os error 2)");
}

// Running this program again names the running file, through the path that survives an update.
TEST(OwnProgram, CommandRunsTheRunningFile) {
    auto file = winsys::own_program_file();
    ASSERT_TRUE(file) << file.error().full();
    // Compares the identity of the files, not their names, so it holds however the path is
    // spelled.
    EXPECT_TRUE(fs::equivalent(*file, "/proc/self/exe"));
    auto command = winsys::own_program_command({"--gtest_list_tests", "--gtest_filter=OwnProgram.*"});
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, "/proc/self/exe");
    // The child is started through the /proc link but goes by the real path of the file, so
    // process lists show a name that means something.
    EXPECT_EQ(command->arg0, file->string());
    // The child is this test program again. The list flag makes it print the names and run
    // nothing, which keeps the test from starting itself without end.
    auto listed = winsys::run_with_timeout(*command, std::nullopt, 60s);
    ASSERT_TRUE(listed) << listed.error().full();
    // Just the end is compared, as the program may print lines of its own before the list.
    EXPECT_TRUE(listed->stdout.ends_with("OwnProgram.\n  CommandRunsTheRunningFile\n")) << listed->stdout;
}

// Windows runs .bat and .cmd files through cmd.exe, which gives a meaning of its own to percent,
// exclamation mark, double quote, ampersand, pipe, angle brackets, caret and line breaks. For such
// programs an argument holding one of them is refused, not quoted. The extension decides, in any
// case of letters, and it must be the last one: "archive.cmd.txt" and "notcmd" take anything.
// Spaces, colons and backslashes pass.
TEST(BatchArguments, Table) {
    struct Case {
        fs::path program;
        std::vector<std::string> args;
        bool allowed;
    } cases[] = {
        {"claude.cmd", {"-p", "--model", "sonnet", "C:\\Users\\me\\file name.txt"}, true},
        {"claude.cmd", {"50%"}, false},
        {"claude.CMD", {"hi!"}, false},
        {"run.bat", {"a\"b"}, false},
        {"run.Bat", {"a & calc"}, false},
        {"run.bat", {"a|b"}, false},
        {"run.bat", {"<in"}, false},
        {"run.bat", {">out"}, false},
        {"run.bat", {"a^b"}, false},
        {"run.bat", {"line\nbreak"}, false},
        {"run.bat", {"cr\rhere"}, false},
        {"C:\\tools\\npm\\codex.cmd", {"ok", "then & bad"}, false},
        {"tool.exe", {"50% & \"quoted\" | <>^!"}, true},
        {"tool", {"%PATH%"}, true},
        {"notcmd", {"&"}, true},
        {"archive.cmd.txt", {"&"}, true},
    };
    for (const auto& c : cases) {
        // One bad argument is enough to refuse the command, as the row with "ok" before "then &
        // bad" shows. The refusal has the same prefix as a failed start, so callers can treat both
        // alike.
        auto s = winsys::check_batch_arguments(c.program, c.args);
        EXPECT_EQ(s.has_value(), c.allowed) << c.program << " " << c.args.back();
        if (!s) {
            EXPECT_TRUE(s.error().full().starts_with("spawning " + c.program.string() + ": "));
        }
    }
}

TEST(BatchArguments, RefusedBeforeStarting) {
    TempDir dir;
    auto script = dir / "tool.Cmd";
    // An ordinary shell script under a batch name, so it really runs here if the runner lets it.
    // The file "ran" it leaves behind is what tells a refusal before the start from a failure
    // after it.
    sorvik::testing::write_file(script, "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\necho \"$1\"\n");
    fs::permissions(script, fs::perms(0755));
    for (auto runner : kRunners) {
        auto r = run(runner, {.program = script, .args = {"a & b"}}, std::nullopt, 5s);
        ASSERT_FALSE(r);
        EXPECT_FALSE(fs::exists(dir / "ran"));
        // The same text on standard input is fine, and safe arguments pass.
        r = run(runner, {.program = script, .args = {"plain"}}, std::string("a & b\n"), 5s);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(r->stdout, "plain\n");
        EXPECT_TRUE(fs::exists(dir / "ran"));
        // Taken away so that the second runner's check for a script that never ran starts from a
        // clean folder.
        fs::remove(dir / "ran");
    }
}

TEST(DecodeOutput, Table) {
    EXPECT_EQ(winsys::decode_output("gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F");
    // The byte 0xFC is ü in a Windows code page but no valid UTF-8. It is replaced by one U+FFFD
    // and the text around it stays; no code page is guessed. The literal is split because b is a
    // hex digit.
    EXPECT_EQ(winsys::decode_output("Fehler: Datei \xFC" "berschrieben"), "Fehler: Datei \xEF\xBF\xBD" "berschrieben");
    EXPECT_EQ(winsys::decode_output(""), "");
}

TEST(KillProcessTree, BoundedForAChildThatIgnoresTerm) {
    // The child and the loop it forks into ignore SIGTERM and keep starting new processes in
    // the group while it is being ended: SIGKILL after the grace still ends all of them.
    TempDir dir;
    // This needs bash: $BASHPID is the id of the subshell itself, while $$ keeps the id of the
    // main shell even inside the subshell. An ignored signal stays ignored across fork and exec,
    // so the short sleeps don't react to SIGTERM either.
    winsys::Command c = sh("trap '' TERM; (trap '' TERM; echo $BASHPID $$ > '" + (dir / "pid").string() +
                               "'; while :; do sleep 0.05; done) & while :; do sleep 0.05; done",
                           "/bin/bash");
    auto start = Clock::now();
    auto r = supervise(c, 0.3s, std::nullopt, [](std::string_view, bool) {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().has(ErrorKind::Timeout));
    EXPECT_LT(seconds_since(start), 5.0);
    std::istringstream ids(sorvik::testing::read_file(dir / "pid"));
    std::uint32_t loop = 0, child = 0;
    // Read in the order the script wrote them, the subshell's id first and the main shell's
    // second.
    ids >> loop >> child;
    ASSERT_NE(loop, 0u);
    EXPECT_FALSE(winsys::process_running(loop));
    EXPECT_FALSE(winsys::process_running(child));
}

TEST(Background, EndsTheTreeOnEveryWayOut) {
    TempDir dir;
    std::uint32_t leader = 0;
    std::uint32_t grandchild = 0;
    {
        auto child = winsys::start_background(sh("sleep 30 & echo $! > '" + (dir / "pid").string() + "'; wait", "sh"));
        ASSERT_TRUE(child) << child.error().full();
        leader = child->pid();
        grandchild = read_pid(dir / "pid");
        ASSERT_NE(grandchild, 0u);
        // The child is shown to run before the handle goes, as otherwise the checks after the
        // block would also pass for one that had ended by itself.
        EXPECT_FALSE(child->ended());
        EXPECT_TRUE(winsys::process_running(leader));
    }  // dropped while running
    // Checked without polling: by the time the destructor returns, the shell and the sleep it
    // started must both be gone.
    EXPECT_FALSE(winsys::process_running(leader));
    EXPECT_FALSE(winsys::process_running(grandchild));

    auto quick = winsys::start_background(sh("echo to-nowhere; exit 3"));
    ASSERT_TRUE(quick);
    EXPECT_TRUE(sorvik::testing::eventually([&] { return quick->ended(); }, 5s));
    // The first true answer may have reaped the child, after which the system knows nothing more
    // about it. The handle has to remember the end for itself, and calling end on it afterwards
    // must do no harm.
    EXPECT_TRUE(quick->ended()) << "asking again after the end";
    quick->end(kFast);
    EXPECT_TRUE(quick->ended());

    auto missing = winsys::start_background(winsys::Command{.program = "/nonexistent/player"});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().full().starts_with("spawning /nonexistent/player")) << missing.error().full();
}

// A desktop opener hands over to a program it leaves running in its group and ends: collecting
// it reaps the opener and leaves that program alone; a released child outlives its handle.
TEST(Background, CollectAndReleaseLeaveWhatTheChildStartedRunning) {
    TempDir dir;
    std::uint32_t left_running = 0;
    {
        // This script has no "wait", so the shell ends at once and leaves the sleep behind in its
        // group.
        auto opener = winsys::start_background(sh("sleep 30 & echo $! > '" + (dir / "pid").string() + "'", "sh"));
        ASSERT_TRUE(opener) << opener.error().full();
        left_running = read_pid(dir / "pid");
        ASSERT_NE(left_running, 0u);
        // Collect answers true once the opener has ended. From then on the handle owns nothing, so
        // dropping it at the end of the block spares the sleep, which an uncollected handle would
        // have killed.
        EXPECT_TRUE(sorvik::testing::eventually([&] { return opener->collect(); }, 5s));
    }
    EXPECT_TRUE(winsys::process_running(left_running));
    // No handle looks after the sleep any more, so the test ends it itself instead of leaving it
    // for the rest of its 30 s.
    winsys::kill_process_tree(0, left_running, 10ms, 1s);

    std::uint32_t released = 0;
    {
        auto child = winsys::start_background(sh("sleep 30"));
        ASSERT_TRUE(child);
        released = child->pid();
        // On a child that is still running, collect says false and returns without waiting, and
        // the handle stays in charge until it is released.
        EXPECT_FALSE(child->collect());
        child->release();
    }
    EXPECT_TRUE(winsys::process_running(released));
    winsys::kill_process_tree(released, released, 10ms, 1s);
    // Polled, as the child was released and its last traces may take a moment to go after the
    // kill.
    EXPECT_TRUE(sorvik::testing::eventually([&] { return !winsys::process_running(released); }, 5s));
}
