// Starting a tool with an environment of its own, under an overall and (for `claude`) a silence
// limit, and turning its output lines into the progress of the current AI-request row.
#include <array>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "activity/activity.hpp"
#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "llm/api.hpp"
#include "llm/cli.hpp"
#include "base/ascii.hpp"

// Starts the tools and reports on them. child_environment builds a command whose environment holds
// only chosen variables; run_tool adds the token, arguments and folder and runs it under the time
// limits, while probe_providers uses the same environment for a short version check. During a run,
// output lines go through a handler to parse_stream_event or show_output_line, which update the
// current activity row. These two affect only the display: the answer is read later from the
// collected output.
extern char** environ;

namespace sorvik::llm::cli {

namespace {

using base::ascii_upper;

// Entries must be in upper case, because passes_to compares them with the upper-cased name. The
// array size is written out, so adding a name without raising it does not compile. PATH is absent
// since child_environment sets it itself.
constexpr std::array<std::string_view, 53> kAllowed = {
    "HOME", "USER", "LOGNAME", "SHELL", "LANG", "LANGUAGE", "TMPDIR", "TZ", "HTTP_PROXY", "HTTPS_PROXY",
    "NO_PROXY", "ALL_PROXY", "SSL_CERT_FILE", "SSL_CERT_DIR", "NODE_EXTRA_CA_CERTS", "NVM_DIR", "VOLTA_HOME",
    "BUN_INSTALL", "PNPM_HOME", "SYSTEMROOT", "SYSTEMDRIVE", "WINDIR", "COMSPEC", "PATHEXT", "TEMP", "TMP",
    "USERPROFILE", "HOMEDRIVE", "HOMEPATH", "APPDATA", "LOCALAPPDATA", "PROGRAMDATA", "PROGRAMFILES",
    "PROGRAMFILES(X86)", "COMMONPROGRAMFILES", "NUMBER_OF_PROCESSORS", "PROCESSOR_ARCHITECTURE", "USERNAME",
    "USERDOMAIN", "COMPUTERNAME", "PROGRAMW6432", "COMMONPROGRAMFILES(X86)", "COMMONPROGRAMW6432",
    "ALLUSERSPROFILE", "PUBLIC", "OS", "PROCESSOR_IDENTIFIER", "PROCESSOR_LEVEL", "PROCESSOR_REVISION",
    "SESSIONNAME", "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
};

// Decides whether one inherited variable reaches the tool; a name that matches nothing is dropped.
// Case is ignored, so https_proxy passes like HTTPS_PROXY. The kind's own settings go only to that
// kind: GH_TOKEN reaches Copilot but not Codex.
bool passes_to(ProviderKind kind, std::string_view name) {
    const std::string upper = ascii_upper(name);
    for (auto allowed : kAllowed)
        if (upper == allowed) return true;
    if (upper.starts_with("LC_") || upper.starts_with("XDG_")) return true;
    switch (kind) {
        case ProviderKind::ClaudeCli: return upper == "CLAUDE_CONFIG_DIR" || upper == "CLAUDE_CODE_GIT_BASH_PATH";
        case ProviderKind::CodexCli: return upper == "CODEX_HOME";
        case ProviderKind::CopilotCli:
            return upper == "GH_HOST" || upper == "GH_TOKEN" || upper == "GITHUB_TOKEN" || upper.starts_with("COPILOT_");
        case ProviderKind::GeminiCli:
            return upper.starts_with("GEMINI_") || upper.starts_with("GOOGLE_") || upper == "CLOUDSDK_CONFIG";
        default: return false;
    }
}

std::vector<std::string> process_environment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

// Returns null for a missing key and also when the value is not an object, so lookups can be
// chained without exceptions. The pointer leads into the given JSON and is valid only as long as
// that lives.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string string_or(const nlohmann::json* value, std::string fallback) {
    return value && value->is_string() ? value->get<std::string>() : fallback;
}

// Accepts whole numbers from zero up. A negative number, a fraction or a string gives nullopt, so
// the signed value is tested before it is converted and cannot wrap round to a huge count.
std::optional<std::uint64_t> non_negative(const nlohmann::json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) return value->get<std::uint64_t>();
    return std::nullopt;
}

std::uint64_t char_count(std::string_view text) {
    std::uint64_t n = 0;
    // Steps by whole UTF-8 sequences, so "né" counts as 2 although it has 3 bytes. The minimum
    // step of 1 keeps the loop moving when no valid sequence starts at i.
    for (std::size_t i = 0; i < text.size(); ++n) i += std::max<std::size_t>(1, base::utf8_sequence_length(text, i));
    return n;
}

}  // namespace

winsys::Command child_environment(const std::filesystem::path& program, ProviderKind kind,
                                  const std::vector<std::string>& environment) {
    winsys::Command command;
    command.program = program;
    // Nothing is inherited implicitly; the child sees just what is put into command.env from here
    // on.
    command.clear_env = true;
    for (const auto& entry : environment) {
        // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c". Entries
        // without '=' or with an empty name are skipped.
        const std::size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        const std::string name = entry.substr(0, eq);
        if (!base::is_valid_utf8(name) || !passes_to(kind, name)) continue;
        command.env[name] = entry.substr(eq + 1);
    }
    // The tool's own folder goes in front, so programs installed beside it are found first:
    // /opt/x/bin/tool with /usr/bin gives /opt/x/bin:/usr/bin. A folder with a colon in its name
    // cannot be expressed in PATH, as it would be read as two entries, and is left out.
    const std::string extended = winsys::extended_path();
    const std::string own = program.parent_path().string();
    command.env["PATH"] = own.empty() || own.find(':') != std::string::npos || extended.empty()
                              ? extended
                              : fmt::format("{}:{}", own, extended);
    // Set after the loop, so they replace any inherited value. Both ask the tool for plain output,
    // since colour codes would get in the way of reading the answer and the status lines.
    command.env["NO_COLOR"] = "1";
    command.env["TERM"] = "dumb";
    return command;
}

winsys::Command child_environment(const std::filesystem::path& program, ProviderKind kind) {
    return child_environment(program, kind, process_environment());
}

// Gives an error only when the run itself could not be carried through. A tool that ran and failed
// comes back as a value, so the runners check its success field and may look into its error text
// before trying again.
Result<winsys::CommandOutput> run_tool(const CliBackend& backend, const std::vector<std::string>& args,
                                       std::optional<std::string> input, const std::filesystem::path& work_dir,
                                       std::optional<winsys::Seconds> silence, const winsys::LineHandler& on_line) {
    winsys::Command command = child_environment(backend.program, backend.kind);
    if (backend.kind == ProviderKind::ClaudeCli) {
        // The token from the settings wins over the one in this process's environment. The
        // inherited one has to be fetched here, because passes_to does not let it through.
        const std::string_view configured = base::trim_unicode_space(backend.settings.claude_oauth_token);
        if (!configured.empty()) {
            command.env["CLAUDE_CODE_OAUTH_TOKEN"] = std::string(configured);
        } else if (const char* own = std::getenv("CLAUDE_CODE_OAUTH_TOKEN"); own && base::is_valid_utf8(own)) {
            command.env["CLAUDE_CODE_OAUTH_TOKEN"] = own;
        }
    }
    command.args = args;
    command.cwd = work_dir;
    // The one call of the child runner in this module.
    Result<winsys::CommandOutput> out = winsys::run_supervised(command, std::move(input), backend.timeout, silence,
                                                               on_line, activity::current_cancel_check());
    return base::add_context(std::move(out), [&] { return fmt::format("running {}", backend.program); });
}

// Updates the progress row from one line of Claude's JSON event stream. Error output, lines that
// are not JSON objects and unknown event types are ignored, so a new kind of event does no harm.
void parse_stream_event(StreamState& state, std::string_view line, bool is_stderr) {
    if (is_stderr) return;
    const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
    if (!event.is_object()) return;
    const std::string type = string_or(member(event, "type"), "");
    if (type == "assistant") {
        // A whole assistant message repeats the text that already arrived in pieces. Once a piece
        // has been seen it must not be appended again; without partial messages this branch is the
        // only source of text.
        if (state.text_deltas_seen) return;
        activity::mark_task_running();
        const nlohmann::json* content = member(event, "message");
        content = content ? member(*content, "content") : nullptr;
        if (!content || !content->is_array()) return;
        for (const auto& block : *content)
            if (const auto* text = member(block, "text"); text && text->is_string())
                activity::append_task_stream(text->get<std::string>());
    } else if (type == "system") {
        const std::string subtype = string_or(member(event, "subtype"), "");
        if (subtype == "status") {
            if (const auto* status = member(event, "status"); status && status->is_string())
                activity::set_task_status(status->get<std::string>(), false);
        } else if (subtype == "api_retry") {
            // Missing counts show as 0 and a missing status drops the brackets. Attempt 2 of 10
            // with the error "overloaded" and status 529 reads "retry 2/10: overloaded (529)".
            const auto status = non_negative(member(event, "error_status"));
            activity::set_task_status(
                fmt::format("retry {}/{}: {}{}", non_negative(member(event, "attempt")).value_or(0),
                            non_negative(member(event, "max_retries")).value_or(0),
                            string_or(member(event, "error"), "error"), status ? fmt::format(" ({})", *status) : ""),
                true);
        }
    } else if (type == "stream_event") {
        const nlohmann::json* inner = member(event, "event");
        if (!inner) return;
        const std::string inner_type = string_or(member(*inner, "type"), "");
        if (inner_type == "message_start") {
            activity::mark_task_running();
        } else if (inner_type == "content_block_delta") {
            const nlohmann::json* delta = member(*inner, "delta");
            if (!delta) return;
            const std::string delta_type = string_or(member(*delta, "type"), "");
            if (delta_type == "thinking_delta") {
                const auto* thinking = member(*delta, "thinking");
                // Thinking is counted in characters but its text is not shown. A delta without
                // readable text still counts as 1, so the row shows that the tool is alive.
                activity::add_task_progress(thinking && thinking->is_string() ? char_count(thinking->get<std::string>()) : 1);
            } else if (delta_type == "text_delta") {
                state.text_deltas_seen = true;
                activity::append_task_stream(string_or(member(*delta, "text"), ""));
            }
        }
    }
}

void show_output_line(ProviderKind kind, std::string_view line, bool is_stderr) {
    const std::string_view trimmed = base::trim_unicode_space(line);
    if (trimmed.empty()) return;
    // Codex output is shown as a passing status on both streams, because its answer is normally
    // read from a file. For Copilot and Gemini, standard output is the answer itself and goes to
    // the stream, and only error output becomes status.
    if (is_stderr || kind == ProviderKind::CodexCli) {
        activity::set_task_status(tail_chars(trimmed, 200), false);
    } else if (kind == ProviderKind::CopilotCli || kind == ProviderKind::GeminiCli) {
        activity::append_task_stream(std::string(trimmed) + "\n");
    }
}

}  // namespace sorvik::llm::cli

namespace sorvik::llm::cli {

// Returns one status per requested kind, in the same order. A failure is recorded in that kind's
// entry and the loop goes on, so one broken tool does not hide the others. The text field holds
// the technical detail, shown the translated message for the user.
std::vector<ProviderStatus> probe_providers(const std::vector<ProviderKind>& kinds, const config::LlmConfig& llm) {
    std::vector<ProviderStatus> out;
    for (ProviderKind kind : kinds) {
        ProviderStatus status{.kind = kind};
        if (is_http_kind(kind)) {
            out.push_back(api::api_provider_status(kind, llm));
            continue;
        }
        auto program = find_program(kind, llm);
        if (!program) {
            status.text = program.error().error.full();
            switch (program.error().why) {
                case NoProgram::SetPathMissing:
                    status.shown = i18n::tr_args("The program set for it was not found: {path}",
                                                 {{"path", configured_path(kind, llm)}});
                    break;
                case NoProgram::Broken:
                    status.shown = i18n::tr("Installed, but broken: an install or update did not finish. Reinstall it.");
                    break;
                case NoProgram::NotInstalled: status.shown = i18n::tr("Not installed."); break;
            }
            out.push_back(std::move(status));
            continue;
        }
        // Uses the same filtered environment as a real request, so a tool that starts here finds
        // the same PATH there. The token is not added, as that happens only in run_tool.
        winsys::Command command = child_environment(*program, kind);
        command.args = {"--version"};
        // The tools' one other run: a plain start with a time limit, nothing to watch.
        Result<winsys::CommandOutput> ran = winsys::run_with_timeout(command, std::nullopt, winsys::Seconds(30));
        if (!ran) {
            status.text = fmt::format("{}: {}", *program, ran.error().full());
        } else if (!ran->success) {
            // Error output is placed first and the last 200 characters are kept, so when both
            // streams are long it is the error output that is cut first.
            const std::string output = tail_chars(fmt::format("{}\n{}", ran->stderr, ran->stdout), 200);
            status.text = fmt::format("{}: `--version` failed: {}", *program, output);
            status.shown = i18n::tr_args("{program} did not start: {output}",
                                         {{"program", program->string()}, {"output", output}});
        } else {
            status.usable = true;
            // A tool may print its version on standard error; that stream is used when standard
            // output is blank. The reference points into ran, which lives to the end of this pass.
            const std::string& source = base::trim_unicode_space(ran->stdout).empty() ? ran->stderr : ran->stdout;
            std::string version;
            // Takes the first line that is not blank: "\n 1.2.3 \nmore" gives "1.2.3". After the
            // last line rest becomes empty, which ends the loop, and output with no text leaves
            // the version empty while the tool still counts as usable.
            for (std::string_view rest = source; !rest.empty();) {
                const std::size_t eol = rest.find('\n');
                const std::string_view line = base::trim_unicode_space(rest.substr(0, eol));
                if (!line.empty()) {
                    version = line;
                    break;
                }
                rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
            }
            // A program that belongs to a desktop app is labelled with that app's name, so the
            // user can tell it from a separately installed tool.
            if (auto app = install_flavour(*program))
                status.text = fmt::format("{} \u00b7 {} \u00b7 {}", i18n::tr_args("from the {app} desktop app", {{"app", *app}}),
                                          version, *program);
            else
                status.text = fmt::format("{} ({})", *program, version);
        }
        out.push_back(std::move(status));
    }
    return out;
}

}  // namespace sorvik::llm::cli
