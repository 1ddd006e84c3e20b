// The terminal that runs a tool's login or install command: which terminal is chosen, how the
// command line becomes arguments, and that a real start hands the words over without a shell
// reading them.
#include <fstream>

#include <gtest/gtest.h>

#include "llm/cli.hpp"
#include "support/testing.hpp"

namespace sorvik::llm::cli {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;

TEST(LoginConsoleTest, CommandLinesSplitAtBlanksKeepingQuotedPaths) {
    const struct {
        std::string_view line;
        std::vector<std::string> words;
    } cases[] = {
        {"claude auth login", {"claude", "auth", "login"}},
        {"\"/home/a b/.claude/local/claude\" setup-token", {"/home/a b/.claude/local/claude", "setup-token"}},
        {"  npm   install -g @openai/codex ", {"npm", "install", "-g", "@openai/codex"}},
        {"\"\" x", {"", "x"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_command_line(c.line), c.words) << c.line;
}

TEST(LoginConsoleTest, TheDesktopsOwnTerminalComesRightAfterTheDebianChoice) {
    auto names = [](std::string_view desktop) {
        std::vector<std::string_view> out;
        for (const TerminalProgram& t : terminal_programs(desktop)) out.push_back(t.name);
        return out;
    };
    EXPECT_EQ(names("ubuntu:GNOME"), (std::vector<std::string_view>{"x-terminal-emulator", "gnome-terminal", "konsole",
                                                                    "xfce4-terminal", "mate-terminal", "xterm"}));
    EXPECT_EQ(names("KDE")[1], "konsole");
    EXPECT_EQ(names("XFCE")[1], "xfce4-terminal");
    EXPECT_EQ(names("")[1], "gnome-terminal");
    EXPECT_EQ(names("")[5], "xterm");
}

TEST(LoginConsoleTest, NoTerminalSaysSoAndWhatToRun) {
    const auto none = [](std::string_view) { return std::optional<fs::path>(); };
    const auto made = console_command({"codex", "login"}, "GNOME", none);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().full(),
              "No terminal program was found (looked for x-terminal-emulator, gnome-terminal, konsole, xfce4-terminal, "
              "mate-terminal, xterm). Install one, or run this in a terminal yourself: codex login");
    // Each terminal gets the program after its own option; the words follow the fixed script.
    const auto konsole_only = [](std::string_view name) {
        return name == "konsole" ? std::optional<fs::path>("/usr/bin/konsole") : std::nullopt;
    };
    const winsys::Command c = console_command({"copilot"}, "", konsole_only).value();
    EXPECT_EQ(c.program, "/usr/bin/konsole");
    ASSERT_EQ(c.args.size(), 6u);
    EXPECT_EQ(c.args[0], "-e");
    EXPECT_EQ((std::vector<std::string>(c.args.begin() + 1, c.args.begin() + 3)), (std::vector<std::string>{"sh", "-c"}));
    EXPECT_EQ(c.args[5], "copilot");
    EXPECT_FALSE(console_command({}, "", konsole_only));
}

// A stand-in terminal on PATH runs what follows "-e" the way a real one does (with the standard
// input closed, so the script's wait for Enter ends at once); the "tool" it runs records the
// arguments it got.
TEST(LoginConsoleTest, ATerminalRunsTheWordsWithoutAShellReadingThem) {
    TempDir dir;
    const fs::path bin = dir / "bin";
    const fs::path tool_dir = dir / "my tools;$(touch pwned)";
    fs::create_directories(bin);
    fs::create_directories(tool_dir);
    auto script = [](const fs::path& file, std::string_view body) {
        std::ofstream(file) << "#!/bin/sh\n" << body;
        fs::permissions(file, fs::perms::owner_all);
    };
    script(bin / "x-terminal-emulator", "[ \"$1\" = -e ] || exit 3\nshift\nexec \"$@\" </dev/null\n");
    const fs::path record = dir / "args.txt";
    script(tool_dir / "claude", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$RECORD.part\"\nmv \"$RECORD.part\" \"$RECORD\"\n");
    EnvGuard path{"PATH", bin.string() + ":/usr/bin:/bin"};
    EnvGuard rec{"RECORD", record.string()};
    EnvGuard cwd_hint{"XDG_CURRENT_DESKTOP", std::nullopt};

    const std::string line = "\"" + (tool_dir / "claude").string() + "\" auth login $HOME `id` ;echo";
    ASSERT_TRUE(open_login_console(line)) << line;
    ASSERT_TRUE(sorvik::testing::eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(sorvik::testing::read_file(record), "auth\nlogin\n$HOME\n`id`\n;echo\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

}  // namespace
}  // namespace sorvik::llm::cli
