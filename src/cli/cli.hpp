// The command line: the parsed value of every subcommand, parsing, and the dispatcher.
//
// The grammar itself (built with CLI11) lives in "cli/grammar.hpp"; this header needs no
// third-party header. Everything here runs on the calling thread; nothing is shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace sorvik::cli {

// ---- Nested subcommands -------------------------------------------------------------------------

struct ProjectList {
    bool operator==(const ProjectList&) const = default;
};
struct ProjectCreate {
    std::string name;
    std::vector<std::string> participants;  // every --participants, in command-line order
    std::vector<std::string> vocabulary;
    std::optional<std::string> description;
    bool operator==(const ProjectCreate&) const = default;
};
struct ProjectShow {
    std::string project;
    bool operator==(const ProjectShow&) const = default;
};
// Absent lists mean "keep"; a given list (at least one entry) replaces.
struct ProjectEdit {
    std::string project;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::vector<std::string>> participants;
    std::optional<std::vector<std::string>> vocabulary;
    std::optional<std::string> instructions;
    bool operator==(const ProjectEdit&) const = default;
};
struct ProjectAttach {
    std::string project;
    std::vector<std::filesystem::path> files;
    bool operator==(const ProjectAttach&) const = default;
};
// `project` may be "none"; the dispatcher interprets it.
struct ProjectAssign {
    std::string meeting;
    std::string project;
    bool operator==(const ProjectAssign&) const = default;
};
struct ProjectActive {
    std::optional<std::string> project;
    bool operator==(const ProjectActive&) const = default;
};
struct ProjectDelete {
    std::string project;
    bool yes = false;
    bool operator==(const ProjectDelete&) const = default;
};
using ProjectCommand = std::variant<ProjectList, ProjectCreate, ProjectShow, ProjectEdit, ProjectAttach,
                                    ProjectAssign, ProjectActive, ProjectDelete>;

struct ModelsList {
    bool operator==(const ModelsList&) const = default;
};
struct ModelsDownload {
    std::string name;
    bool operator==(const ModelsDownload&) const = default;
};
using ModelsCommand = std::variant<ModelsList, ModelsDownload>;

struct ConfigPath {
    bool operator==(const ConfigPath&) const = default;
};
struct ConfigShow {
    bool operator==(const ConfigShow&) const = default;
};
struct ConfigEdit {
    bool operator==(const ConfigEdit&) const = default;
};
struct ConfigSet {
    std::string key;
    std::string value;
    bool operator==(const ConfigSet&) const = default;
};
using ConfigCommand = std::variant<ConfigPath, ConfigShow, ConfigEdit, ConfigSet>;

enum class AutostartCommand { Enable, Disable, Status };

// ---- Top-level subcommands ----------------------------------------------------------------------
// One struct per subcommand, in the order of the grammar. `kName` is the subcommand as typed.
// The parser fills them directly: choosing a subcommand puts in its value with the grammar's
// defaults, and every argument writes the field of its own name.

namespace cmd {

struct App {
    static constexpr std::string_view kName = "app";
    bool hidden = false;
    bool operator==(const App&) const = default;
};
struct Daemon {
    static constexpr std::string_view kName = "daemon";
    bool headless = false;  // accepted and not used
    bool operator==(const Daemon&) const = default;
};
struct Autorecord {
    static constexpr std::string_view kName = "autorecord";
    std::string state;  // judged by the dispatcher, not the grammar
    bool operator==(const Autorecord&) const = default;
};
// Passed on as typed: the meeting is not resolved here.
struct Ui {
    static constexpr std::string_view kName = "ui";
    std::optional<std::string> meeting;
    std::optional<std::string> tab;
    std::optional<std::string> find;
    bool operator==(const Ui&) const = default;
};
struct Status {
    static constexpr std::string_view kName = "status";
    bool operator==(const Status&) const = default;
};
struct Start {
    static constexpr std::string_view kName = "start";
    bool operator==(const Start&) const = default;
};
struct Stop {
    static constexpr std::string_view kName = "stop";
    bool operator==(const Stop&) const = default;
};
struct Pause {
    static constexpr std::string_view kName = "pause";
    bool operator==(const Pause&) const = default;
};
struct Resume {
    static constexpr std::string_view kName = "resume";
    bool operator==(const Resume&) const = default;
};
struct Record {
    static constexpr std::string_view kName = "record";
    std::optional<std::uint64_t> seconds;
    bool process = false;
    bool operator==(const Record&) const = default;
};
// An empty `participants` list stands for "not given".
struct Import {
    static constexpr std::string_view kName = "import";
    std::filesystem::path file;
    std::optional<std::string> title;
    std::vector<std::filesystem::path> context;
    std::vector<std::string> participants;
    bool no_process = false;
    bool no_analyze = false;
    std::optional<std::string> provider;
    std::optional<std::string> project;
    bool operator==(const Import&) const = default;
};
struct Attach {
    static constexpr std::string_view kName = "attach";
    std::string meeting;
    std::vector<std::filesystem::path> files;
    bool operator==(const Attach&) const = default;
};
// `participants` absent keeps the meeting's list; present replaces it.
struct Edit {
    static constexpr std::string_view kName = "edit";
    std::string meeting;
    std::optional<std::string> title;
    std::optional<std::vector<std::string>> participants;
    std::optional<std::string> notes;
    bool operator==(const Edit&) const = default;
};
struct Transcribe {
    static constexpr std::string_view kName = "transcribe";
    std::string meeting;
    bool force = false;
    bool operator==(const Transcribe&) const = default;
};
struct Analyze {
    static constexpr std::string_view kName = "analyze";
    std::string meeting;
    std::optional<std::string> provider;
    std::vector<std::string> documents;  // every --document, in order
    bool operator==(const Analyze&) const = default;
};
struct Process {
    static constexpr std::string_view kName = "process";
    std::string meeting;
    bool force = false;
    std::optional<std::string> provider;
    bool operator==(const Process&) const = default;
};
struct List {
    static constexpr std::string_view kName = "list";
    bool json = false;
    bool operator==(const List&) const = default;
};
struct Show {
    static constexpr std::string_view kName = "show";
    std::string meeting;
    bool transcript = false;
    bool path = false;
    bool operator==(const Show&) const = default;
};
struct Speaker {
    static constexpr std::string_view kName = "speaker";
    std::string meeting;
    std::string label;
    std::string name;
    bool operator==(const Speaker&) const = default;
};
struct Export {
    static constexpr std::string_view kName = "export";
    std::string meeting;
    std::string format;
    std::string what;
    std::optional<std::filesystem::path> output;
    bool operator==(const Export&) const = default;
};
struct Delete {
    static constexpr std::string_view kName = "delete";
    std::string meeting;
    bool yes = false;
    bool operator==(const Delete&) const = default;
};
struct Devices {
    static constexpr std::string_view kName = "devices";
    bool operator==(const Devices&) const = default;
};
struct Doctor {
    static constexpr std::string_view kName = "doctor";
    bool test_audio = false;
    bool operator==(const Doctor&) const = default;
};
// Absent (`models` alone) is run like `models list`.
struct Models {
    static constexpr std::string_view kName = "models";
    std::optional<ModelsCommand> command;
    bool operator==(const Models&) const = default;
};
struct Update {
    static constexpr std::string_view kName = "update";
    bool operator==(const Update&) const = default;
};
struct Llm {
    static constexpr std::string_view kName = "llm";
    std::optional<std::string> test;
    bool operator==(const Llm&) const = default;
};
// Absent (`config` alone) is run like `config show`.
struct Config {
    static constexpr std::string_view kName = "config";
    std::optional<ConfigCommand> command;
    bool operator==(const Config&) const = default;
};
struct Project {
    static constexpr std::string_view kName = "project";
    ProjectCommand command;
    bool operator==(const Project&) const = default;
};
struct RenderIcon {
    static constexpr std::string_view kName = "__render-icon";
    std::filesystem::path path;
    std::uint32_t size = 0;
    bool operator==(const RenderIcon&) const = default;
};
struct Watch {
    static constexpr std::string_view kName = "__watch";
    std::uint32_t pid = 0;
    bool restart = false;
    bool operator==(const Watch&) const = default;
};
struct Autostart {
    static constexpr std::string_view kName = "autostart";
    AutostartCommand command = AutostartCommand::Status;
    bool operator==(const Autostart&) const = default;
};
// The PDF reader's helper: this program started again by the analysis to read one PDF.
struct PdfText {
    static constexpr std::string_view kName = "__pdf-text";
    std::filesystem::path path;
    bool operator==(const PdfText&) const = default;
};

}  // namespace cmd

using CliCommand =
    std::variant<cmd::App, cmd::Daemon, cmd::Autorecord, cmd::Ui, cmd::Status, cmd::Start, cmd::Stop, cmd::Pause,
                 cmd::Resume, cmd::Record, cmd::Import, cmd::Attach, cmd::Edit, cmd::Transcribe, cmd::Analyze,
                 cmd::Process, cmd::List, cmd::Show, cmd::Speaker, cmd::Export, cmd::Delete, cmd::Devices,
                 cmd::Doctor, cmd::Models, cmd::Update, cmd::Llm, cmd::Config, cmd::Project, cmd::RenderIcon,
                 cmd::Watch, cmd::Autostart, cmd::PdfText>;

// The parsed command line.
struct Cli {
    std::uint8_t verbose = 0;           // number of -v flags anywhere on the line, at most 255
    std::optional<CliCommand> command;  // absent when no subcommand was given (the window)
    bool operator==(const Cli&) const = default;
};

// ---- Parsing ------------------------------------------------------------------------------------

// Parsing ended the run: help or version (code 0, text in `out`) or a command line that was not
// accepted (code 2, message and usage in `err`).
struct ParseExit {
    int code = 0;
    std::string out;
    std::string err;
};

// Parses the arguments that follow the program name. Never prints and never exits.
std::variant<Cli, ParseExit> parse(const std::vector<std::string>& args);

// Parses the process arguments. A command line that does not parse prints the error and usage to
// standard error and ends the process with 2; help and version print to standard output and end
// it with 0.
Cli parse_or_exit(int argc, char** argv);

// The subcommand's name as typed ("app", "daemon", "list", "__watch"…), or "" when none was given.
std::string_view subcommand_name(const Cli& cli);

// ---- Running ------------------------------------------------------------------------------------

// Runs the parsed command line. Prints results; never prints an error (the entry does).
Status run(const Cli& cli);

// The commands that need only the settings and the records (status, list, show, edit, delete,
// config, project, autostart). The program runs them without loading the rest of itself; run()
// runs them too.
bool is_quick(const Cli& cli);
// Runs a quick command like run(); any other command line fails.
Status run_quick(const Cli& cli);

}  // namespace sorvik::cli
