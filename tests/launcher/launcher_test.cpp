/*
 * Tests the small launcher that starts the main program lying beside it, first by its functions
 * and then as a real process. The function tests cover how the launcher's own path gives the main
 * program's path, and how arguments are quoted into a Windows command line, which a reader written
 * here splits again. The process tests copy the built launcher into a temporary folder next to a
 * shell script that plays the main program. The MODE variable picks what the script does, and the
 * tests compare output, exit code and signal with what the script alone would give.
 */
#include "launcher/launcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/testing.hpp"

namespace sorvik::launcher {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Args = std::vector<std::string>;

// ---- Paths and Windows quoting ---------------------------------------------------------------

TEST(TargetPath, DropsTheLauncherEnding) {
    struct Case {
        fs::path own;
        std::optional<fs::path> target;
    };
    // Only one ending is dropped, so "x_com_com" gives "x_com". A bare "_com" is refused because
    // no file name would be left, and the match is case-sensitive.
    const Case cases[] = {
        {"/opt/sorvik/sorvik_com", fs::path("/opt/sorvik/sorvik")},
        {"/a b/x_com_com", fs::path("/a b/x_com")},
        {"/opt/sorvik/sorvik", std::nullopt},  // would start itself
        {"/opt/sorvik/_com", std::nullopt},
        {"/opt/sorvik/sorvik_COM", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.own.string());
        auto target = target_path(c.own);
        if (c.target) {
            ASSERT_TRUE(target) << target.error().full();
            EXPECT_EQ(*target, *c.target);
        } else {
            ASSERT_FALSE(target);
            EXPECT_EQ(target.error().full(), "the launcher's file name does not end in \"_com\"");
        }
    }
}

// The argument rules of the Windows C runtime, written from their documentation: the reader a
// quoted command line must satisfy. The program name (first, in plain quotes) is skipped.
Args windows_arguments(std::string_view line) {
    std::size_t i = 0;
    // Inside the program name a backslash is an ordinary character, so the name ends at the next
    // quote, whatever stands before it.
    if (line.starts_with('"')) i = line.find('"', 1) + 1;
    else i = std::min(line.find(' '), line.size());
    Args out;
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (true) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i >= line.size()) break;
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(line[i]))) {
            if (line[i] == '\\') {
                // Backslashes are special only in front of a quote: each pair gives one, and an
                // odd one left over makes the quote literal. Three before a quote give one
                // backslash and a quote character. With an even count the quote is not consumed
                // here, and the next turn of the loop takes it as an opening or closing one.
                std::size_t n = 0;
                while (i < line.size() && line[i] == '\\') ++n, ++i;
                if (i < line.size() && line[i] == '"') {
                    argument.append(n / 2, '\\');
                    if (n % 2 == 1) argument.push_back('"'), ++i;
                } else {
                    argument.append(n, '\\');
                }
            } else if (line[i] == '"') {
                // The quote itself adds no character; it only switches whether blanks end the
                // argument.
                quoted = !quoted;
                ++i;
            } else {
                argument.push_back(line[i++]);
            }
        }
        // Pushed even when empty, so that "" on the command line counts as an argument.
        out.push_back(std::move(argument));
    }
    return out;
}

TEST(WindowsQuoting, KnownForms) {
    struct Case {
        std::string argument, quoted;
    };
    // Quotes are added for blanks, quote characters and the empty argument; backslashes alone do
    // not call for them. Before a literal quote n backslashes become 2n + 1, so two become five.
    // At the end of a quoted argument they are doubled, or the last one would escape the closing
    // quote. Elsewhere they stay as they are.
    const Case cases[] = {
        {"plain", "plain"},
        {R"(C:\dir\file)", R"(C:\dir\file)"},
        {"", R"("")"},
        {"a b", R"("a b")"},
        {"tab\there", "\"tab\there\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(C:\a b\)", R"("C:\a b\\")"},
        {R"(a\"b)", R"("a\\\"b")"},
        {R"(a\\"b)", R"("a\\\\\"b")"},
        {R"(a\\b c)", R"("a\\b c")"},
        {R"(")", R"("\"")"},
    };
    for (const Case& c : cases) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
}

TEST(WindowsQuoting, CommandLineReadsBackAsTheSameArguments) {
    // Newline and vertical tab are here because the reader splits at space and tab alone, so they
    // must come through inside an argument.
    const Args arguments = {"record", "", " ", "a b", R"(x\)", R"(x\\)", R"(\\server\share\)", R"("quoted")",
                            R"(\")", R"(a\\\"b)", "new\nline", "v\vtab", "--help", "-h", "Встреча № 1", "\\"};
    const std::string line = windows_command_line(R"(C:\Program Files\Sorvik\sorvik.exe)", arguments);
    EXPECT_TRUE(line.starts_with(R"("C:\Program Files\Sorvik\sorvik.exe" record "" " " "a b")")) << line;
    EXPECT_EQ(windows_arguments(line), arguments) << line;
    // The program name is quoted even when it has no blank.
    EXPECT_EQ(windows_command_line("p.exe", {}), R"("p.exe")");
}

// ---- The launcher run as a program -----------------------------------------------------------

// A folder holding a copy of the built launcher as "app_com" and, unless a case removes it, a
// stand-in main program "app" whose behaviour the variable MODE chooses.
class Launcher : public ::testing::Test {
protected:
    // The launcher finds its main program from its own path, so the copy named "app_com" starts
    // "app" in this folder and not an installed program.
    void SetUp() override {
        fs::copy_file(SORVIK_COM_EXE, launcher_);
        write_main();
    }

    void write_main() const {
        // The args mode ends each argument with NUL, so empty ones and ones with newlines stay
        // distinct. The wait mode writes a temporary file and renames it, so READY appears only
        // once complete. Its exec puts sleep in the shell's place under the same process id, so a
        // signal's effect on sleep is what the launcher sees.
        testing::write_file(main_, R"(#!/bin/sh
case "$MODE" in
  args) for a in "$@"; do printf '%s\0' "$a"; done ;;
  streams) cat; echo "to stderr" >&2; pwd ;;
  exit) exit "$CODE" ;;
  signal) kill -TERM $$ ;;
  wait) echo $$ > "$READY.tmp"; mv "$READY.tmp" "$READY"; exec sleep 60 ;;
esac
)");
        fs::permissions(main_, fs::perms(0755));
    }

    testing::ProgramRun launch(const Args& arguments, std::map<std::string, std::optional<std::string>> env,
                               const std::optional<std::string>& input = std::nullopt) const {
        Args argv = {launcher_.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return testing::run_program(argv, env, input, dir_.path());
    }

    // Declared before the two paths, which are built from it: members are initialised in the order
    // of their declaration.
    testing::TempDir dir_;
    fs::path launcher_ = dir_ / "app_com";
    fs::path main_ = dir_ / "app";
};

// Expects NUL after every argument, the last included, as the args mode prints them: "a\0\0" gives
// "a" and an empty argument.
Args split_on_nul(const std::string& text) {
    Args out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\0', at);
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

TEST_F(Launcher, PassesArgumentsUnchanged) {
    // The help and version flags show that the launcher answers none itself. "$HOME" and "*" would
    // come back changed if a shell expanded them on the way.
    const Args cases[] = {
        {},
        {"--help"},
        {"-h", "--version"},
        {"ui", "--meeting", "a b", "", "say \"hi\"", R"(C:\dir\)", "$HOME", "*", "new\nline", "Встреча"},
    };
    for (const Args& arguments : cases) {
        auto run = launch(arguments, {{"MODE", "args"}});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(split_on_nul(run.out), arguments);
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(Launcher, SharesStreamsEnvironmentAndFolder) {
    auto run = launch({}, {{"MODE", "streams"}}, "typed input\n");
    EXPECT_EQ(run.exit_code, 0);
    // cat returns only at the end of its input, so the folder line after it shows that the end of
    // input reached the main program too.
    EXPECT_EQ(run.out, "typed input\n" + fs::canonical(dir_.path()).string() + "\n");
    EXPECT_EQ(run.err, "to stderr\n");
}

TEST_F(Launcher, ReturnsTheMainProgramsExitCode) {
    for (int code : {0, 1, 2, 101, 255}) {
        auto run = launch({}, {{"MODE", "exit"}, {"CODE", std::to_string(code)}});
        EXPECT_EQ(run.exit_code, code);
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.out + run.err, "");
    }
    // A main program ended by a signal: the launcher itself exits normally with 128 + the signal.
    auto run = launch({}, {{"MODE", "signal"}});
    EXPECT_EQ(run.signal, 0);
    // SIGTERM is 15, so the code is 143, the same convention shells use.
    EXPECT_EQ(run.exit_code, 128 + SIGTERM);
}

TEST_F(Launcher, MainProgramThatCannotStart) {
    struct Case {
        std::string name;
        std::function<void()> spoil;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", [&] { fs::remove(main_); }, "No such file or directory (os error 2)"},
        {"not executable", [&] { fs::permissions(main_, fs::perms(0644)); }, "Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has removed the script or changed its mode. Without a fresh one the
        // second case would find no file to change.
        write_main();
        c.spoil();
        auto run = launch({"record"}, {{"MODE", "args"}});
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, fmt::format("sorvik: cannot start {}: {}\n", main_.string(), c.reason));
    }
}

TEST_F(Launcher, RefusesToStartItself) {
    const fs::path renamed = dir_ / "app";
    fs::remove(renamed);
    fs::rename(launcher_, renamed);
    // Run directly, since launch() uses the path ending in "_com", which the rename has just taken
    // away.
    auto run = testing::run_program({renamed.string()}, {{"MODE", "args"}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, fmt::format("sorvik: cannot start {}: the launcher's file name does not end in \"_com\"\n",
                                   renamed.string()));
}

// Waits up to 20 s for `pid` to end; its wait status, or nothing when it is still running.
std::optional<int> wait_bounded(pid_t pid) {
    for (int i = 0; i < 2000; ++i) {
        int status = 0;
        // WNOHANG makes waitpid return 0 at once while the process runs. A returned status also
        // means the process has been reaped, so its id must not be waited for again.
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Ctrl+C in a console interrupts its whole foreground process group: the launcher lives on and
// returns what the interrupted main program returns, and the main program was not left ignoring it.
TEST_F(Launcher, CtrlCIsTheMainProgramsAffair) {
    const fs::path ready = dir_ / "ready";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child restores the default SIGINT action because an ignored signal stays ignored across
    // exec. It leaves by _exit if exec fails, so it never goes on as a second copy of the test
    // program. Parent and child both call setpgid, so the group exists whichever of them runs
    // first.
    if (pid == 0) {
        ::setpgid(0, 0);  // a group of its own stands for the console's foreground group
        ::signal(SIGINT, SIG_DFL);
        ::setenv("MODE", "wait", 1);
        ::setenv("READY", ready.c_str(), 1);
        ::execl(launcher_.c_str(), launcher_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    // The signal must wait until the script is running; sent earlier, it could hit the launcher
    // before there was a main program to interrupt.
    for (int i = 0; i < 2000 && !fs::exists(ready); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(ready)) << "the main program did not start";
    // A negative id addresses the whole group, so launcher and main program both get the signal,
    // as at a console.
    ASSERT_EQ(::kill(-pid, SIGINT), 0);
    const std::optional<int> status = wait_bounded(pid);
    if (!status) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the main program went on running after Ctrl+C";
    }
    ASSERT_TRUE(WIFEXITED(*status)) << "the launcher was ended by signal " << WTERMSIG(*status);
    // SIGINT is 2, so 130 shows that sleep died of the signal. Had it inherited an ignored SIGINT,
    // it would have slept its 60 s, past the 20 s wait.
    EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGINT);
}

}  // namespace
}  // namespace sorvik::launcher
