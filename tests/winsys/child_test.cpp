#include <signal.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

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

winsys::Command sh(std::string script, fs::path program = "/bin/sh") {
    winsys::Command c;
    c.program = std::move(program);
    c.args = {"-c", std::move(script)};
    return c;
}

struct Captured {
    std::vector<std::pair<std::string, bool>> lines;
    winsys::LineHandler handler() {
        return [this](std::string_view line, bool is_stderr) { lines.emplace_back(std::string(line), is_stderr); };
    }
};

// Both runners, so that every behaviour they share is checked on each.
enum class Runner { Timeout, Supervised };
constexpr Runner kRunners[] = {Runner::Timeout, Runner::Supervised};

sorvik::Result<winsys::CommandOutput> run(Runner runner, const winsys::Command& c, std::optional<std::string> input,
                                        winsys::Seconds limit) {
    if (runner == Runner::Timeout) return winsys::run_with_timeout(c, std::move(input), limit);
    return winsys::run_supervised(c, std::move(input), limit, std::nullopt, [](std::string_view, bool) {});
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::uint32_t read_pid(const fs::path& file) {
    for (int i = 0; i < 200; ++i) {
        if (fs::exists(file)) {
            auto text = sorvik::testing::read_file(file);
            if (!text.empty() && text.back() == '\n') return static_cast<std::uint32_t>(std::stoul(text));
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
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
            auto r = run(runner, sh(c.script), std::nullopt, 10s);
            ASSERT_TRUE(r) << c.script << ": " << r.error().full();
            EXPECT_EQ(r->success, c.success) << c.script;
            EXPECT_EQ(r->stdout, c.out) << c.script;
            EXPECT_EQ(r->stderr, c.err) << c.script;
        }
    }
}

TEST(Child, InputBytes) {
    std::string binary("abc\0def\n\xFF", 9);
    std::string large(2 << 20, 'x');  // more than any pipe holds: writer and readers must overlap
    for (auto runner : kRunners) {
        winsys::Command cat;
        cat.program = "cat";
        auto r = run(runner, cat, large, 20s);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_EQ(r->stdout.size(), large.size());

        r = winsys::run_with_timeout(sh("od -An -tx1 | tr -d ' \\n'"), binary, 10s);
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
    // The child ends without reading; the writer must not block the run or kill the process.
    auto r = winsys::run_with_timeout(sh("exit 0"), std::string(1 << 20, 'y'), 10s);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_TRUE(r->success);
}

TEST(Child, TimeoutKillsTheWholeTree) {
    for (auto runner : kRunners) {
        TempDir dir;
        auto start = Clock::now();
        auto r = run(runner, sh("sleep 30 & echo $! > '" + (dir / "pid").string() + "'; wait", "sh"), std::nullopt, 1s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), "sh timed out after 1s");
        EXPECT_TRUE(r.error().has(ErrorKind::Timeout));
        EXPECT_LT(seconds_since(start), 6.0);
        auto grandchild = read_pid(dir / "pid");
        ASSERT_NE(grandchild, 0u);
        EXPECT_FALSE(winsys::process_running(grandchild));
    }
}

TEST(Child, GrandchildHoldingThePipesDoesNotHang) {
    for (auto runner : kRunners) {
        auto start = Clock::now();
        auto r = run(runner, sh("sleep 30 & echo $!; echo hi"), std::nullopt, 20s);
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_TRUE(r->success);
        EXPECT_LT(seconds_since(start), 6.0);
        auto newline = r->stdout.find('\n');
        ASSERT_NE(newline, std::string::npos);
        EXPECT_EQ(r->stdout.substr(newline + 1), "hi\n");
        auto grandchild = static_cast<std::uint32_t>(std::stoul(r->stdout.substr(0, newline)));
        EXPECT_FALSE(winsys::process_running(grandchild));
    }
}

TEST(Child, LimitsHoldAfterTheStreamsClose) {
    // The child closes both outputs and keeps running.
    for (auto runner : kRunners) {
        auto start = Clock::now();
        auto r = run(runner, sh("exec >/dev/null 2>&1; sleep 30"), std::nullopt, 1.5s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), "/bin/sh timed out after 1s");
        EXPECT_LT(seconds_since(start), 6.0);
    }
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(300ms);
        cancel = true;
    });
    auto start = Clock::now();
    auto r = winsys::run_supervised(sh("exec >/dev/null 2>&1; sleep 30"), std::nullopt, 30s, 10s,
                                  [](std::string_view, bool) {}, [&] { return cancel.load(); });
    canceller.join();
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().has(ErrorKind::Cancelled));
    EXPECT_LT(seconds_since(start), 4.0);
}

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
        auto r = winsys::run_supervised(sh(c.script), std::nullopt, 10s, std::nullopt, got.handler());
        ASSERT_TRUE(r) << r.error().full();
        EXPECT_TRUE(r->success);
        EXPECT_EQ(got.lines, c.lines) << c.script;
        EXPECT_EQ(r->stdout, c.out) << c.script;
        EXPECT_EQ(r->stderr, c.err) << c.script;
    }
}

TEST(Supervised, BothStreamsInOrderPerStream) {
    Captured got;
    auto r = winsys::run_supervised(sh("for i in 1 2 3; do echo o$i; echo e$i >&2; done"), std::nullopt, 10s,
                                  std::nullopt, got.handler());
    ASSERT_TRUE(r) << r.error().full();
    std::vector<std::string> out, err;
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
    } cases[] = {
        {"echo one; sleep 30", 20s, 1s, "/bin/sh stopped responding (no output for 1s)"},
        // Steady output keeps the silence limit from firing; the total limit still ends it.
        {"while :; do echo tick; sleep 0.2; done", 2s, 1s, "/bin/sh timed out after 2s"},
        // Both exceeded at once: the silence message wins.
        {"sleep 30", 1s, 1s, "/bin/sh stopped responding (no output for 1s)"},
    };
    for (const auto& c : cases) {
        Captured got;
        auto start = Clock::now();
        auto r = winsys::run_supervised(sh(c.script), std::nullopt, c.total, c.silence, got.handler());
        ASSERT_FALSE(r) << c.script;
        EXPECT_EQ(r.error().full(), c.message);
        EXPECT_TRUE(r.error().has(ErrorKind::Timeout));
        EXPECT_LT(seconds_since(start), c.total.count() + 4.0) << c.script;
        if (c.script.starts_with("echo one")) {
            ASSERT_FALSE(got.lines.empty());
            EXPECT_EQ(got.lines.front().first, "one");
        }
    }
}

TEST(Supervised, CancelEndsTheRunPromptly) {
    TempDir dir;
    std::atomic<bool> cancel{false};
    int checks_after_line = 0;
    auto start = Clock::now();
    Clock::time_point cancelled_at;
    auto r = winsys::run_supervised(
        sh("sleep 30 & echo $! > '" + (dir / "pid").string() + "'; echo started; wait"), std::nullopt, 30s, 10s,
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
    EXPECT_LT(seconds_since(cancelled_at), 3.0);
    EXPECT_LT(seconds_since(start), 5.0);
    auto grandchild = read_pid(dir / "pid");
    ASSERT_NE(grandchild, 0u);
    EXPECT_FALSE(winsys::process_running(grandchild));
}

TEST(Child, StartFailures) {
    TempDir dir;
    sorvik::testing::write_file(dir / "plain.txt", "not a program");
    sorvik::testing::write_file(dir / "planted", "#!/bin/sh\necho planted\n");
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
    auto c = sh("pwd; echo \"${SORVIK_TEST_FOO-unset}\"; echo \"${SORVIK_TEST_GONE-unset}\"");
    c.env = {{"SORVIK_TEST_FOO", "bar"}, {"SORVIK_TEST_GONE", std::nullopt}};
    c.cwd = dir.path();
    auto r = winsys::run_with_timeout(c, std::nullopt, 10s);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->stdout, fs::canonical(dir.path()).string() + "\nbar\nunset\n");

    winsys::Command env;
    env.program = "/usr/bin/env";
    env.clear_env = true;
    env.env = {{"ONLY", "this"}};
    r = winsys::run_with_timeout(env, std::nullopt, 10s);
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->stdout, "ONLY=this\n");
}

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
        fs::remove(dir / "ran");
    }
}

TEST(DecodeOutput, Table) {
    EXPECT_EQ(winsys::decode_output("gr\xC3\xBC\xC3\x9F"), "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(winsys::decode_output("Fehler: Datei \xFC" "berschrieben"), "Fehler: Datei \xEF\xBF\xBD" "berschrieben");
    EXPECT_EQ(winsys::decode_output(""), "");
}

TEST(KillProcessTree, BoundedForAChildThatIgnoresTerm) {
    winsys::Command c = sh("trap '' TERM; echo ready; while :; do sleep 0.05; done");
    // Started through the runner so it has a group of its own; the runner's own give-up path
    // calls kill_process_tree on it.
    auto start = Clock::now();
    auto r = winsys::run_supervised(c, std::nullopt, 1s, std::nullopt, [](std::string_view, bool) {});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().has(ErrorKind::Timeout));
    EXPECT_LT(seconds_since(start), 5.0);
}
