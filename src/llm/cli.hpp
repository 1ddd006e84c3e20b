// The AI command-line tools (`claude`, `codex`, `copilot`, `gemini`) as language-model back-ends:
// finding the installed program, starting it with a reduced environment under time limits,
// sending a prompt in each tool's own way and reading its answer, turning its failures into
// short messages, logging it in, and probing whether it starts at all.
//
// Prompt text, file paths and model names are only ever separate arguments or standard input;
// nothing passes through a shell.
//
// Thread-safety: every function may be called from any thread; nothing is cached, so a tool
// installed or repaired meanwhile is found at the next call. A run blocks the calling thread and
// reports its progress to the AI-request row bound to that thread.
#pragma once

#include <atomic>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "llm/llm.hpp"
#include "winsys/process.hpp"

namespace sorvik::llm::cli {

// ---- Where the tools live ---------------------------------------------------------------------

// The user folders the desktop and Store installs of the tools are found under. On Windows these
// are the known folders; here the local and the roaming application-data folders are both the
// per-user data folder ($XDG_DATA_HOME, else ~/.local/share) and the profile folder is $HOME.
// A folder the system cannot give is nothing, and the candidates built on it are skipped.
struct ToolFolders {
    std::optional<std::filesystem::path> local_app_data;
    std::optional<std::filesystem::path> roaming_app_data;
    std::optional<std::filesystem::path> profile;
};
ToolFolders tool_folders();

// The program name of a command-line kind ("claude", "codex", "copilot", "gemini").
std::string_view program_name(ProviderKind kind);
// How to install it, for messages.
std::string_view install_hint(ProviderKind kind);
// The kind's configured program path (`claude_path`, ...), as stored.
const std::string& configured_path(ProviderKind kind, const config::LlmConfig& llm);

// The program to start for a command-line kind, or one sentence saying why there is none.
Result<std::filesystem::path> locate(ProviderKind kind, const config::LlmConfig& llm);
// Why `locate` found no program: the path set for it is not a file, the program found is broken,
// or none is installed.
enum class NoProgram : std::uint8_t { SetPathMissing, Broken, NotInstalled };
struct ProgramNotFound {
    NoProgram why = NoProgram::NotInstalled;
    ErrorChain error;
};
std::expected<std::filesystem::path, ProgramNotFound> find_program(ProviderKind kind, const config::LlmConfig& llm);
// Nothing when the file looks usable, else what is wrong with it. Decided by the extension:
// "exe" files must be complete programs, "cmd"/"bat" wrappers must point at one when they name
// an ".exe" after "%dp0%\" or "%~dp0\"; everything else passes.
std::optional<std::string> check_program(const std::filesystem::path& path);
// Nothing when the file starts with a complete executable header (x86, x64 or ARM64).
std::optional<std::string> check_executable(const std::filesystem::path& path);
// "Claude" or "Codex" when the path lies inside that desktop application's bundle.
std::optional<std::string> install_flavour(const std::filesystem::path& path);
// Entries of `folder` whose names are versions ("2.1.30", "2.0.0-beta"), newest first.
std::vector<std::filesystem::path> version_folders(const std::filesystem::path& folder);
// Folders in "Packages" of the local application-data folder whose names begin with `prefix`.
std::vector<std::filesystem::path> store_package_folders(std::string_view prefix);
std::vector<std::filesystem::path> store_package_folders(const ToolFolders& folders, std::string_view prefix);
// `name` in `folder`, else in its subfolders down to `depth` levels, in ascending path order.
std::optional<std::filesystem::path> find_in_folder(const std::filesystem::path& folder, std::string_view name,
                                                    int depth);

// The version a name stands for: its first three pieces between "." and "-", each a decimal
// number; nothing otherwise.
std::optional<std::vector<std::uint64_t>> version_of_name(std::string_view name);

// ---- Failures and login ---------------------------------------------------------------------

// The message for a tool's error text that reads as a login, model, broken-install or usage-limit
// problem; nothing otherwise.
std::optional<std::string> classify_error(ProviderKind kind, std::string_view text);
// The error of a run that gave no usable answer; `what` is "failed" or "returned unexpected output".
ErrorChain failure_message(ProviderKind kind, std::string_view what, std::string_view out, std::string_view err);
// The text trimmed; when longer than `n` characters, "…" and its last `n` characters.
std::string tail_chars(std::string_view text, std::size_t n);
std::string_view login_hint(ProviderKind kind);

// The command line that logs the tool in, as the user would type it.
std::string login_command(ProviderKind kind, const config::LlmConfig& llm, bool setup_token);

// The words of a command line as a program gets them: split at blanks, a double-quoted stretch
// kept whole without its quotes (a located program's path may hold blanks). No other quoting.
std::vector<std::string> split_command_line(std::string_view line);

// The terminal programs tried for a console, in order: x-terminal-emulator, then the current
// desktop's own terminal (from XDG_CURRENT_DESKTOP), then the other known ones, xterm last. Each
// with the option after which it takes the program to run and its arguments.
struct TerminalProgram {
    std::string_view name;
    std::string_view run_option;
};
std::vector<TerminalProgram> terminal_programs(std::string_view desktop);

// The command that opens a terminal running `words` and keeping the window open afterwards: the
// terminal starts "sh" with a fixed script that runs its arguments ("$@") and waits for Enter, so
// nothing of the command line is ever read by a shell. `find` locates a program by name. An error
// saying that no terminal program exists when none is found.
Result<winsys::Command> console_command(const std::vector<std::string>& words, std::string_view desktop,
                                        const std::function<std::optional<std::filesystem::path>(std::string_view)>& find);

// Opens a terminal window that runs `command_line` (a login or install command) and stays open;
// does not wait for it. The failure to find or start a terminal comes back as the error.
Status open_login_console(std::string_view command_line);

// ---- Starting and watching ------------------------------------------------------------------

// A command for the program with an environment of its own: the allow-listed variables of this
// process (and the kind's own), PATH of the program's folder and the extended search path,
// NO_COLOR=1 and TERM=dumb.
winsys::Command child_environment(const std::filesystem::path& program, ProviderKind kind);
// The same from a given environment ("NAME=value" entries), for tests.
winsys::Command child_environment(const std::filesystem::path& program, ProviderKind kind,
                                  const std::vector<std::string>& environment);

class CliBackend final : public LlmBackend {
public:
    std::filesystem::path program;
    std::string model;  // trimmed; empty: the tool's own default
    config::LlmConfig settings;
    winsys::Seconds timeout{900};
    ProviderKind kind = ProviderKind::ClaudeCli;

    std::string name() const override;
    Result<std::string> complete(const LlmRequest& request) const override;
};

Result<std::unique_ptr<LlmBackend>> make_backend(ProviderKind kind, const config::LlmConfig& llm);
// The provider id, or "{id}:{model}".
std::string provider_label(const CliBackend& backend);
Result<std::string> run(const CliBackend& backend, const LlmRequest& request);

// Runs the tool once: the child environment (with the login token for `claude`), the arguments,
// the work folder as working directory, the backend's time-out and the silence limit. A failure
// of the run (not started, cancelled, timed out, silent) comes back under "running {program}".
Result<winsys::CommandOutput> run_tool(const CliBackend& backend, const std::vector<std::string>& args,
                                       std::optional<std::string> input, const std::filesystem::path& work_dir,
                                       std::optional<winsys::Seconds> silence, const winsys::LineHandler& on_line);

// Line handlers: the stream events of `claude`, and the plain output lines of the others.
struct StreamState {
    bool text_deltas_seen = false;
};
void parse_stream_event(StreamState& state, std::string_view line, bool is_stderr);
void show_output_line(ProviderKind kind, std::string_view line, bool is_stderr);

// ---- Prompts --------------------------------------------------------------------------------

inline constexpr std::string_view kImageNote =
    "The attached images are slides, screenshots or video frames from the meeting materials.";
std::string wrap_prompt(const LlmRequest& request, std::optional<std::string_view> note);
// The images as the tool gets them: in place when they lie in the work folder under a plain
// name, else copied into "images" as "image-{:02}.{ext}"; a copy that fails is left out.
std::vector<std::filesystem::path> stage_images(const std::vector<std::filesystem::path>& images,
                                                const std::filesystem::path& work_dir);

// ---- Probing --------------------------------------------------------------------------------

std::vector<ProviderStatus> probe_providers(const std::vector<ProviderKind>& kinds, const config::LlmConfig& llm);

}  // namespace sorvik::llm::cli
