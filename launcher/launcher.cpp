#include "launcher/launcher.hpp"

#include <csignal>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "winsys/process.hpp"

namespace sorvik::launcher {
namespace {

namespace fs = std::filesystem;

// The running program's own file, as the system reports it.
Result<fs::path> own_program_path() {
    std::error_code ec;
    fs::path path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(ErrorChain::os(ec));
    return path;
}

void on_interrupt(int) {}

// Ctrl+C reaches every process of the console's foreground group, so the launcher must outlive
// it while the main program decides what Ctrl+C means. Ignoring SIGINT would be inherited across
// exec and the main program could not be stopped; a handler of our own is reset to the default
// in the child. An interrupt that was already ignored when we were started stays so for both.
void survive_interrupts() {
    struct sigaction current{};
    if (::sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
    struct sigaction wait_on{};
    wait_on.sa_handler = on_interrupt;
    wait_on.sa_flags = SA_RESTART;
    sigemptyset(&wait_on.sa_mask);
    ::sigaction(SIGINT, &wait_on, nullptr);  // a failure only means Ctrl+C may end us too
}

// Errors writing the message are ignored: there is nowhere else to say it.
void report(std::string_view message) { fmt::print(stderr, "{}\n", message); }

}  // namespace

Result<fs::path> target_path(const fs::path& own_path) {
    const std::string name = own_path.filename().string();
    if (name.size() <= kLauncherSuffix.size() || !name.ends_with(kLauncherSuffix))
        return fail_fmt("the launcher's file name does not end in \"{}\"", kLauncherSuffix);
    return own_path.parent_path() / name.substr(0, name.size() - kLauncherSuffix.size());
}

std::string quote_windows_argument(std::string_view argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(argument);
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal except before a quote, where each one needs a partner.
        if (c == '"') backslashes = backslashes * 2 + 1;
        out.append(backslashes, '\\');
        out.push_back(c);
        backslashes = 0;
    }
    // Before the closing quote the trailing backslashes are doubled, or it would be escaped.
    out.append(backslashes * 2, '\\');
    out.push_back('"');
    return out;
}

std::string windows_command_line(const fs::path& program, const std::vector<std::string>& arguments) {
    std::string line = fmt::format("\"{}\"", program.string());
    for (const std::string& argument : arguments) line += " " + quote_windows_argument(argument);
    return line;
}

int run(const std::vector<std::string>& arguments) {
    survive_interrupts();
    auto own = own_program_path();
    if (!own) {
        report(fmt::format("sorvik: {}", own.error().full()));
        return 1;
    }
    auto target = target_path(*own);
    if (!target) {
        report(fmt::format("sorvik: cannot start {}: {}", *own, target.error().full()));
        return 1;
    }
    auto exit_code = winsys::run_attached(winsys::Command{.program = *target, .args = arguments});
    if (!exit_code) {
        // The runner's chain is "spawning {path}: {system error}"; the path is named already.
        report(fmt::format("sorvik: cannot start {}: {}", *target, exit_code.error().root()));
        return 1;
    }
    return *exit_code;
}

int main(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    return run(arguments);
}

}  // namespace sorvik::launcher
