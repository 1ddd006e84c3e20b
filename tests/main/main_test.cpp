#include "main/startup.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "main/console.hpp"
#include "support/session_bus.hpp"
#include "support/testing.hpp"

namespace sorvik::main {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using util::log::Level;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// --- the program as a child process -------------------------------------------------------

struct SorvikRun {
    testing::TempDir home;
    testing::ProgramRun result;
    explicit SorvikRun(std::vector<std::string> args, std::map<std::string, std::optional<std::string>> env = {}) {
        args.insert(args.begin(), testing::sorvik_exe());
        env.emplace("SORVIK_HOME", home.path().string());
        result = testing::run_program(args, env);
    }
};

TEST(Program, HelpAndVersionPrintToStandardOutputAndSucceed) {
    for (const char* flag : {"--help", "--version"}) {
        SorvikRun run({flag});
        EXPECT_EQ(run.result.exit_code, 0) << flag;
        EXPECT_FALSE(run.result.out.empty()) << flag;
        EXPECT_EQ(run.result.err, "") << flag;
    }
}

TEST(Program, BadOptionPrintsUsageOnStandardErrorWithStatus2) {
    SorvikRun run({"--no-such-option"});
    EXPECT_EQ(run.result.exit_code, 2);
    EXPECT_EQ(run.result.out, "");
    EXPECT_THAT(run.result.err, HasSubstr("--no-such-option"));
    EXPECT_THAT(run.result.err, ::testing::ContainsRegex("[Uu]sage"));
}

TEST(Program, FailedSubcommandPrintsOneErrorLineAndExits1) {
    // No meeting store exists in the fresh data folder; three -v raise the console to trace,
    // which must not change what the failure looks like.
    SorvikRun run({"-vvv", "show", "nope"});
    EXPECT_EQ(run.result.exit_code, 1) << run.result.err;
    int error_lines = 0;
    for (const auto& line : lines_of(run.result.err)) {
        if (!line.starts_with("error: ")) continue;
        ++error_lines;
        EXPECT_THAT(line, HasSubstr("'nope'"));
    }
    EXPECT_EQ(error_lines, 1) << run.result.err;
    // A one-shot command has no log file.
    EXPECT_FALSE(fs::exists(run.home / "logs" / "app.log"));
}

// The window started from the desktop's menu or at login has nobody reading its standard error:
// when it cannot start (here the settings file cannot be read), it says why in a desktop dialog,
// and where there is no display to show one, in a desktop notification.
TEST(Program, AWindowThatCannotStartSaysWhyOnTheDesktop) {
    testing::TempDir tmp;
    fs::create_directories(tmp / "data");
    fs::create_directories(tmp / "bin");
    testing::write_file(tmp / "data" / "config.toml", "onboarded = \"yes\"\n");
    const fs::path record = tmp / "zenity.txt";
    testing::write_file(tmp / "bin" / "zenity", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".part'\nmv '" +
                                                    record.string() + ".part' '" + record.string() + "'\n");
    fs::permissions(tmp / "bin" / "zenity", fs::perms::owner_all);
    std::map<std::string, std::optional<std::string>> env{
        {"SORVIK_HOME", (tmp / "data").string()}, {"PATH", (tmp / "bin").string() + ":/usr/bin:/bin"},
        {"DISPLAY", ":97"}, {"WAYLAND_DISPLAY", std::nullopt}, {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"XDG_RUNTIME_DIR", (tmp / "runtime").string()}};
    auto run = testing::run_program({testing::sorvik_exe(), "app", "--hidden"}, env);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("config.toml")) << "standard error still has it";
    ASSERT_TRUE(testing::eventually([&] { return fs::exists(record); })) << run.err;
    const auto args = lines_of(testing::read_file(record));
    ASSERT_GE(args.size(), 4u) << testing::read_file(record);
    EXPECT_EQ(args[0], "--error");
    EXPECT_EQ(args[1], "--no-markup");
    EXPECT_EQ(args[2], "--title=Sorvik error");
    EXPECT_EQ(args[3], "--text=Sorvik could not start:");
    const std::string text = testing::read_file(record);
    EXPECT_THAT(text, HasSubstr("config.toml"));
    EXPECT_THAT(text, HasSubstr("expected a boolean for key `onboarded`"));
    EXPECT_THAT(text, HasSubstr("Details are in the log:\n" + (tmp / "data" / "logs" / "app.log").string()));

    // No display: a notification on the session bus instead.
    if (!testing::have_dbus_daemon()) return;
    fs::remove(record);
    testing::SessionBus bus;
    ASSERT_TRUE(bus.started());
    testing::NotificationServer server(bus.address());
    ASSERT_TRUE(server.started());
    env["DISPLAY"] = std::nullopt;
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    run = testing::run_program({testing::sorvik_exe(), "app", "--hidden"}, env);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    const auto calls = server.calls();
    ASSERT_EQ(calls.size(), 1u) << run.err;
    EXPECT_EQ(calls[0].summary, "Sorvik error");
    EXPECT_THAT(calls[0].body, HasSubstr("Sorvik could not start:"));
    EXPECT_THAT(calls[0].body, HasSubstr("onboarded"));
    EXPECT_FALSE(fs::exists(record));

    // From a terminal-less command that is not the window (a one-shot command): no box.
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    run = testing::run_program({testing::sorvik_exe(), "status"}, env);
    EXPECT_EQ(server.calls().size(), 1u);
}

TEST(Program, FormerDataFolderMoveIsLoggedAtInfo) {
    testing::TempDir root;
    fs::create_directories(root / "Taldrim" / "meetings");
    const std::string from = (root / "Taldrim").string(), to = (root / "Sorvik").string();
    // Without an override the data folder lives under the user's folders, all made to be one here.
    const std::map<std::string, std::optional<std::string>> env = {
        {"SORVIK_HOME", std::nullopt}, {"TALDRIM_HOME", std::nullopt}, {"HOME", root.path().string()},
        {"XDG_DATA_HOME", root.path().string()}, {"XDG_CONFIG_HOME", root.path().string()},
    };
    // Run inside the scratch folder, so that no fall-back to a relative data folder lands elsewhere.
    auto run = testing::run_program({testing::sorvik_exe(), "-v", "list"}, env, std::nullopt, root.path());
    EXPECT_THAT(run.err, HasSubstr(fmt::format("[INFO] moved {} to {} (Taldrim is now Sorvik)\n", from, to)));
    EXPECT_TRUE(fs::is_directory(root / "Sorvik" / "meetings"));
    EXPECT_FALSE(fs::exists(root / "Taldrim"));
}

// The quick commands start without the libraries behind the other commands; any other command
// loads the full program and runs there. The dynamic loader's own trace says what was loaded.
TEST(Program, QuickCommandsLoadNoneOfTheHeavyLibraries) {
    const std::vector<std::string> heavy = {"sorvik-full", "libpoppler", "libavcodec", "libavformat",
                                            "libSDL2", "libpulse", "libcurl", "libsndfile"};
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"status"}, {"list"}, {"config", "path"}, {"no-such-command"}}) {
        SorvikRun run(args, {{"LD_DEBUG", "files"}});
        EXPECT_EQ(run.result.exit_code, args[0] == "no-such-command" ? 2 : 0) << args[0] << run.result.err;
        for (const auto& lib : heavy) EXPECT_THAT(run.result.err, Not(HasSubstr("file=" + lib))) << args[0];
    }
    SorvikRun full({"models"}, {{"LD_DEBUG", "files"}});
    EXPECT_EQ(full.result.exit_code, 0) << full.result.err;
    EXPECT_THAT(full.result.err, HasSubstr("sorvik-full"));
    EXPECT_THAT(full.result.out, HasSubstr("tiny"));
}

// --- start-up steps -----------------------------------------------------------------------

TEST(Startup, LogDestinationBySubcommand) {
    struct Case {
        std::string_view subcommand;
        std::optional<std::string_view> file;
    };
    const Case cases[] = {
        {"", "app.log"}, {"app", "app.log"},   {"ui", "app.log"},      {"daemon", "daemon.log"},
        {"list", {}},    {"__watch", {}},      {"status", {}},         {"daemons", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(log_file_name(c.subcommand), c.file) << c.subcommand;
}

TEST(Startup, LevelsByVerboseCount) {
    struct Case {
        std::uint8_t verbose;
        Level console, file;
        bool muted;
    };
    const Case cases[] = {
        {0, Level::Warning, Level::Info, true},  {1, Level::Info, Level::Info, true},
        {2, Level::Debug, Level::Debug, true},   {3, Level::Trace, Level::Trace, false},
        {4, Level::Trace, Level::Trace, false},  {255, Level::Trace, Level::Trace, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(console_level(c.verbose), c.console) << int(c.verbose);
        EXPECT_EQ(file_level(c.verbose), c.file) << int(c.verbose);
        EXPECT_EQ(mutes_libraries(c.verbose), c.muted) << int(c.verbose);
    }
}

TEST(Startup, RotationAboveFiveMillionBytes) {
    struct Case {
        std::uintmax_t size;
        bool with_older;
        bool rotates;
    };
    const Case cases[] = {
        {0, false, false},
        {5'000'000, true, false},
        {5'000'001, false, true},
        {5'000'001, true, true},  // replaces the older rotated file
    };
    for (const auto& c : cases) {
        testing::TempDir dir;
        const auto log = dir / "daemon.log", rotated = dir / "daemon.log.1";
        testing::write_file(log, std::string(c.size, 'a'));
        if (c.with_older) testing::write_file(rotated, "older");
        rotate_if_large(log);
        SCOPED_TRACE(c.size);
        if (c.rotates) {
            EXPECT_FALSE(fs::exists(log));
            EXPECT_EQ(fs::file_size(rotated), c.size);
        } else {
            EXPECT_EQ(fs::file_size(log), c.size);
            EXPECT_EQ(fs::exists(rotated), c.with_older);
            if (c.with_older) {
                EXPECT_EQ(testing::read_file(rotated), "older");
            }
        }
    }
    testing::TempDir dir;
    rotate_if_large(dir / "app.log");  // missing: nothing happens
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

struct Console {
    std::ostringstream text;
    spdlog::sink_ptr sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
};

TEST(Startup, FileTakesInfoWhileConsoleStaysAtWarning) {
    testing::TempDir home;
    const auto file = home / "logs" / "app.log";  // the folder does not exist yet
    Console console;
    install_logging({.verbose = 0, .console = console.sink, .file = file});
    report_moves({.moves = {{"/old/Taldrim", "/new/Sorvik"}}, .settings = fail_msg("disk full")});
    util::log::get("sorvik::recorder")->warn("microphone muted");
    util::log::get("sorvik::recorder")->debug("tick");
    util::log::install({}, false);

    EXPECT_EQ(console.text.str().find("moved"), std::string::npos);
    EXPECT_THAT(console.text.str(), HasSubstr("[WARN] microphone muted\n"));
    const auto written = testing::read_file(file);
    EXPECT_THAT(written, HasSubstr("[INFO] moved /old/Taldrim to /new/Sorvik (Taldrim is now Sorvik)\n"));
    EXPECT_THAT(written, HasSubstr("[WARN] the settings may still name the former folder: disk full\n"));
    EXPECT_THAT(written, HasSubstr("[WARN] microphone muted\n"));
    EXPECT_THAT(written, Not(HasSubstr("tick")));
    EXPECT_EQ(written.find('\x1b'), std::string::npos);
}

TEST(Startup, LargeLogIsMovedAsideBeforeAppending) {
    testing::TempDir home;
    const auto file = home / "daemon.log";
    testing::write_file(file, std::string(5'000'001, 'o'));
    install_logging({.verbose = 2, .file = file});
    util::log::get("sorvik::daemon")->debug("started");
    util::log::install({}, false);
    EXPECT_EQ(fs::file_size(home / "daemon.log.1"), 5'000'001u);
    EXPECT_THAT(testing::read_file(file), ::testing::MatchesRegex("[0-9:]{8} \\[DEBUG\\] \\([0-9]+\\) sorvik::daemon: started\n"));
}

TEST(Startup, UnopenableLogFileLeavesTheConsole) {
    testing::TempDir home;
    testing::write_file(home / "logs", "a file where the folder should be");
    Console console;
    install_logging({.verbose = 1, .console = console.sink, .file = home / "logs" / "app.log"});
    util::log::get("sorvik")->info("still here");
    util::log::install({}, false);
    EXPECT_THAT(console.text.str(), HasSubstr("[INFO] still here\n"));
}

TEST(Startup, FailureBecomesOneErrorLine) {
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(finish({}, err), 0);
    auto chain = ErrorChain::os_errno(ENOENT);
    chain.context("reading /data/meetings/x/meeting.json");
    EXPECT_EQ(finish(std::unexpected(chain), err), 1);
    std::rewind(err);
    char buf[512] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, err);
    std::fclose(err);
    EXPECT_EQ(std::string(buf, n), "error: reading /data/meetings/x/meeting.json: " + ErrorChain::os_errno(ENOENT).full() + "\n");
}

TEST(Startup, ErrorLineMasksCredentials) {
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    auto chain = ErrorChain::msg("connection refused");
    chain.context("sending to https://user:hunter2@example.test/v1");
    EXPECT_EQ(finish(std::unexpected(chain), err), 1);
    std::rewind(err);
    char buf[512] = {};
    const std::string text(buf, std::fread(buf, 1, sizeof buf - 1, err));
    std::fclose(err);
    EXPECT_THAT(text, ::testing::StartsWith("error: sending to https://"));
    EXPECT_THAT(text, HasSubstr("example.test/v1: connection refused\n"));
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST(Startup, GpuSwitchReachesChildProcesses) {
    testing::EnvGuard clean("VK_LOADER_DRIVERS_DISABLE", std::nullopt);
    apply_gpu_switch({.window_blocked = true, .whisper_blocked = false});
    EXPECT_EQ(std::getenv("VK_LOADER_DRIVERS_DISABLE"), nullptr);
    apply_gpu_switch({.window_blocked = false, .whisper_blocked = true});
    auto child = testing::run_program({"/usr/bin/env"});
    EXPECT_THAT(child.out, HasSubstr("\nVK_LOADER_DRIVERS_DISABLE=*\n"));
}

// Runs `body` in a forked child and returns its exit status, so descriptor games stay there.
template <class F>
int in_child(F body) {
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(Startup, ClosedStandardDescriptorsAreFilledBeforeAnythingOpens) {
    for (int closed : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const int status = in_child([closed] {
            ::close(closed);
            fill_closed_std_descriptors();
            if (::fcntl(closed, F_GETFD) == -1) return 1;
            // Standard descriptors survive exec.
            if (::fcntl(closed, F_GETFD) & FD_CLOEXEC) return 2;
            const int next = ::open("/dev/null", O_RDONLY);
            return next > STDERR_FILENO ? 0 : 3;
        });
        EXPECT_EQ(status, 0) << "descriptor " << closed;
    }
    EXPECT_EQ(in_child([] {
                  for (int fd = 0; fd <= 2; ++fd) ::close(fd);
                  fill_closed_std_descriptors();
                  struct stat a, b;
                  if (::fstat(0, &a) || ::fstat(2, &b)) return 1;
                  return a.st_rdev == b.st_rdev && ::open("/dev/null", O_RDONLY) > 2 ? 0 : 2;
              }),
              0);
}

}  // namespace
}  // namespace sorvik::main
