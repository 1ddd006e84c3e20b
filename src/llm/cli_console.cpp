// A terminal window for the AI tools' login and install commands. The user types a password or
// follows a browser link there, so the window must stay open after the command ends; a fixed
// "sh" script does that and gets the command's words as its positional arguments, so no shell
// ever reads text that came from the settings.
#include <cstdlib>

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "llm/cli.hpp"

namespace sorvik::llm::cli {

namespace {

// Runs its arguments, then waits for Enter so the user can read what the command printed.
constexpr std::string_view kKeepOpenScript =
    "\"$@\"; status=$?; echo; echo \"[exit code $status] Press Enter to close this window.\"; read -r _";

constexpr TerminalProgram kXTerminalEmulator{"x-terminal-emulator", "-e"};
constexpr TerminalProgram kGnome{"gnome-terminal", "--"};
constexpr TerminalProgram kKonsole{"konsole", "-e"};
constexpr TerminalProgram kXfce{"xfce4-terminal", "-x"};
constexpr TerminalProgram kMate{"mate-terminal", "-x"};
constexpr TerminalProgram kXterm{"xterm", "-e"};

bool names_desktop(std::string_view desktop, std::string_view name) {
    // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
    std::size_t start = 0;
    while (start <= desktop.size()) {
        const std::size_t end = std::min(desktop.find(':', start), desktop.size());
        if (desktop.substr(start, end - start) == name) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::vector<std::string> split_command_line(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_word) words.push_back(std::exchange(word, {}));
            in_word = false;
        } else {
            word.push_back(c);
            in_word = true;
        }
    }
    if (in_word) words.push_back(std::move(word));
    return words;
}

std::vector<TerminalProgram> terminal_programs(std::string_view desktop) {
    std::vector<TerminalProgram> order{kXTerminalEmulator};
    if (names_desktop(desktop, "GNOME") || names_desktop(desktop, "Unity")) order.push_back(kGnome);
    else if (names_desktop(desktop, "KDE")) order.push_back(kKonsole);
    else if (names_desktop(desktop, "XFCE")) order.push_back(kXfce);
    else if (names_desktop(desktop, "MATE")) order.push_back(kMate);
    for (const TerminalProgram& t : {kGnome, kKonsole, kXfce, kMate, kXterm})
        if (std::ranges::find_if(order, [&](const TerminalProgram& o) { return o.name == t.name; }) == order.end())
            order.push_back(t);
    return order;
}

Result<winsys::Command> console_command(const std::vector<std::string>& words, std::string_view desktop,
                                        const std::function<std::optional<std::filesystem::path>(std::string_view)>& find) {
    if (words.empty()) return std::unexpected(ErrorChain::msg("there is no command to run in a terminal"));
    std::vector<std::string> tried;
    for (const TerminalProgram& terminal : terminal_programs(desktop)) {
        tried.emplace_back(terminal.name);
        std::optional<std::filesystem::path> program = find(terminal.name);
        if (!program) continue;
        winsys::Command command{.program = *program};
        command.args = {std::string(terminal.run_option), "sh", "-c", std::string(kKeepOpenScript), "sh"};
        command.args.insert(command.args.end(), words.begin(), words.end());
        return command;
    }
    std::string joined;
    for (std::size_t i = 0; i < tried.size(); ++i) joined += (i ? ", " : "") + tried[i];
    return std::unexpected(ErrorChain::msg(fmt::format(
        "No terminal program was found (looked for {}). Install one, or run this in a terminal yourself: {}", joined,
        fmt::join(words, " "))));
}

Status open_login_console(std::string_view command_line) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    Result<winsys::Command> command = console_command(split_command_line(command_line), desktop ? desktop : "",
                                                      [](std::string_view name) { return winsys::locate_program(name); });
    if (!command) return std::unexpected(std::move(command.error()));
    return winsys::start_detached(*command);
}

}  // namespace sorvik::llm::cli
