#include "cli/grammar.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "cli/detail/grammar_detail.hpp"

#ifndef SORVIK_VERSION
#error "SORVIK_VERSION must be defined by the build"
#endif

namespace sorvik::cli {

namespace {

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// A small builder so the tables below read like the grammar they describe.
struct Arg {
    ArgDef def;

    Arg&& shorthand(char c) && {
        def.short_name = c;
        return std::move(*this);
    }
    Arg&& type(ValueType t) && {
        def.type = t;
        return std::move(*this);
    }
    Arg&& one_or_more() && {
        def.occurs = Occurs::OneOrMore;
        return std::move(*this);
    }
    Arg&& repeatable() && {
        def.occurs = Occurs::Repeatable;
        return std::move(*this);
    }
    Arg&& optional() && {
        def.required = false;
        return std::move(*this);
    }
    Arg&& default_value(std::string value) && {
        def.default_value = std::move(value);
        return std::move(*this);
    }
    Arg&& help(std::string text) && {
        def.help = std::move(text);
        return std::move(*this);
    }
    Arg&& hidden() && {
        def.hidden = true;
        return std::move(*this);
    }
    // An option's value name follows its id: `--document` fills `documents` and shows
    // <DOCUMENTS>.
    Arg&& id(std::string value) && {
        def.id = std::move(value);
        if (def.kind == ArgKind::Option) def.value_name = upper(def.id);
        return std::move(*this);
    }
    operator ArgDef() && { return std::move(def); }
};

std::string id_from_long(std::string_view long_name) {
    std::string id(long_name);
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
}

Arg flag(std::string long_name) {
    Arg a;
    a.def.id = id_from_long(long_name);
    a.def.kind = ArgKind::Flag;
    a.def.long_name = std::move(long_name);
    return a;
}

Arg option(std::string long_name) {
    Arg a;
    a.def.id = id_from_long(long_name);
    a.def.kind = ArgKind::Option;
    a.def.value_name = upper(a.def.id);
    a.def.long_name = std::move(long_name);
    return a;
}

// Positionals are required unless marked optional.
Arg positional(std::string value_name) {
    Arg a;
    a.def.kind = ArgKind::Positional;
    a.def.id = value_name;
    for (char& c : a.def.id)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    a.def.value_name = std::move(value_name);
    a.def.required = true;
    return a;
}

CommandDef command(std::string name, std::string about, std::vector<ArgDef> args = {}) {
    CommandDef c;
    c.name = std::move(name);
    c.about = std::move(about);
    c.args = std::move(args);
    return c;
}

CommandDef with_subcommands(CommandDef c, std::vector<CommandDef> subs, bool required) {
    c.subcommands = std::move(subs);
    c.subcommand_required = required;
    return c;
}

CommandDef hidden(CommandDef c) {
    c.hidden = true;
    return c;
}

std::vector<CommandDef> project_commands() {
    return {
        command("list", "List projects"),
        command("create", "Create a project",
                {positional("NAME"),
                 option("description").help("What the project is about: goals, phase, who's who"),
                 option("participants").repeatable(), option("vocabulary").repeatable()}),
        command("show", "Show a project and its meetings", {positional("PROJECT")}),
        command("edit", "Change a project's context",
                {positional("PROJECT"), option("name"), option("description"), option("participants").repeatable(),
                 option("vocabulary").repeatable(), option("instructions")}),
        command("attach", "Attach shared context files to a project",
                {positional("PROJECT"), positional("FILES").type(ValueType::Path).one_or_more()}),
        command("assign", "Move a meeting into a project (\"none\" to unfile it)",
                {positional("MEETING"), positional("PROJECT")}),
        command("active", "File new recordings into this project (\"none\" to stop). Without argument: show it",
                {positional("PROJECT").optional()}),
        command("delete", "Delete a project (its meetings are kept, unfiled)", {positional("PROJECT"), flag("yes")}),
    };
}

CommandDef build_grammar() {
    const std::string provider_help =
        "LLM provider for this run (claude-cli, codex-cli, copilot-cli, gemini-cli, anthropic, openai, gemini, "
        "openai-compatible)";
    std::vector<CommandDef> subs = {
        command("app", "Run Sorvik: background recorder + menu-bar/tray icon + window (the default command)",
                {flag("hidden").help("Start in the background without showing the window (used at login)")}),
        command("daemon", "Run only the background recorder, without any window or tray icon (servers, debugging)",
                {flag("headless").help("Accepted for compatibility; the daemon is always headless").hidden()}),
        command("autorecord", "Turn automatic recording on/off (also records your consent to it)",
                {positional("STATE").help("on | off")}),
        command("ui", "Open the Sorvik window (on a meeting, optionally)",
                {option("meeting").help("Open this meeting (id, id prefix or \"latest\")"),
                 option("tab").help("notes | transcript | speakers | context | details \u2014 or a page: settings, "
                                    "formats, ai, setup, projects, project=<id>"),
                 option("find").help("Open the meeting at this text, highlighted (like \u2318F)")}),
        command("status", "Show the background service status"),
        command("start", "Start a recording now (e.g. in-person meeting). Needs the background service"),
        command("stop", "Stop the current recording"),
        command("pause", "Pause automatic recording"),
        command("resume", "Resume automatic recording"),
        command("record", "Record in the foreground without the daemon (Ctrl-C to stop)",
                {option("seconds").type(ValueType::U64).help("Stop automatically after this many seconds"),
                 flag("process").help("Transcribe and analyze afterwards")}),
        command("import", "Import an audio/video recording made elsewhere and process it",
                {positional("FILE").type(ValueType::Path), option("title"),
                 option("context")
                     .shorthand('c')
                     .type(ValueType::Path)
                     .one_or_more()
                     .help("Related files: slides, docs, spreadsheets, PDFs, images, videos..."),
                 option("participants").one_or_more().help("Known participant names (helps naming speakers)"),
                 flag("no-process").help("Only import; don't transcribe/analyze yet"),
                 flag("no-analyze").help("Transcribe but don't run the LLM analysis"),
                 option("provider").help(provider_help),
                 option("project").help("File the meeting into this project")}),
        command("attach", "Attach context files to a meeting",
                {positional("MEETING"), positional("FILES").type(ValueType::Path).one_or_more()}),
        command("edit", "Set title / participants / notes for a meeting (used by the analysis)",
                {positional("MEETING"), option("title"), option("participants").one_or_more(), option("notes")}),
        command("transcribe", "Transcribe a meeting (speech-to-text + speaker separation)",
                {positional("MEETING"), flag("force")}),
        command("analyze", "Run the LLM analysis (cleanup, speaker names, summary, action items, clarifications)",
                {positional("MEETING"), option("provider"),
                 option("document")
                     .id("documents")
                     .repeatable()
                     .help("Write this document format (template id, see `sorvik config` [notes]); repeatable. "
                           "With --document, only the documents are written (the notes are kept)")}),
        command("process", "Transcribe (if needed) and analyze",
                {positional("MEETING"), flag("force"), option("provider")}),
        command("list", "List meetings", {flag("json")}),
        command("show", "Print a meeting's notes (default), transcript or folder",
                {positional("MEETING").optional().default_value("latest"), flag("transcript"), flag("path")}),
        command("speaker", "Name a speaker label, e.g. `sorvik speaker latest R2 \"Robin Hale\"`",
                {positional("MEETING"), positional("LABEL"), positional("NAME")}),
        command("export", "Export notes, the transcript or a document: md, txt, docx, pdf, html, srt, vtt, json",
                {positional("MEETING"), option("format").default_value("md"),
                 option("what")
                     .default_value("transcript")
                     .help("notes, transcript, a document format id (e.g. minutes), audio (the meeting as one "
                           "audio file) or tracks (your microphone and the computer's audio separately; --output "
                           "is a folder). Audio formats: m4a, wav"),
                 option("output").shorthand('o').type(ValueType::Path)}),
        command("delete", "Delete a meeting and all its files", {positional("MEETING"), flag("yes")}),
        command("devices", "Show audio devices and which apps are using the microphone/speakers right now"),
        command("doctor", "Check permissions, models, LLM providers and audio support",
                {flag("test-audio").help("Play a short quiet tone and check that system audio can be recorded")}),
        with_subcommands(command("models", "Manage Whisper models"),
                         {command("list", ""), command("download", "", {positional("NAME")})}, false),
        command("update",
                "Check for a newer version of Sorvik and show its release notes (install it from the app: "
                "Settings \u2192 Updates)"),
        command("llm", "Show which LLM providers are available",
                {option("test").help(
                    "Send a tiny test prompt to this provider (e.g. claude-cli) to check it is logged in")}),
        with_subcommands(command("config", "Show or change configuration"),
                         {command("path", "Print the config file path"),
                          command("show", "Print the current configuration"),
                          command("edit", "Open the config file in your editor"),
                          command("set", "Set a value, e.g. `sorvik config set llm.provider codex-cli`",
                                  {positional("KEY"), positional("VALUE")})},
                         false),
        with_subcommands(command("project", "Organize meetings into projects that share context"),
                         project_commands(), true),
        hidden(command("__render-icon", "Write the app icon as a PNG (used by the packaging scripts)",
                       {positional("PATH").type(ValueType::Path), positional("SIZE").type(ValueType::U32)})),
        hidden(command("__watch",
                       "Crash watchdog: wait for the app to exit and write a crash report if it crashed (Windows)",
                       {positional("PID").type(ValueType::U32),
                        flag("restart").help("Start the app again after a crash in a graphics driver")})),
        with_subcommands(command("autostart", "Start Sorvik automatically at login"),
                         {command("enable", ""), command("disable", ""), command("status", "")}, true),
    };
    return with_subcommands(command("sorvik",
                                    "Records your meetings automatically, transcribes them locally and writes "
                                    "speaker-attributed notes with your own LLM."),
                            std::move(subs), false);
}

// Big enough for any command line; CLI11 wants a finite maximum.
constexpr int kManyValues = 1 << 20;

void add_args(CLI::App& app, const CommandDef& def) {
    for (const ArgDef& arg : def.args) {
        CLI::Option* opt = nullptr;
        if (arg.kind == ArgKind::Positional) {
            opt = app.add_option(arg.id);
            if (arg.occurs == Occurs::OneOrMore)
                opt->expected(1, kManyValues)->allow_extra_args(true);
            else
                opt->expected(1);
        } else {
            std::string names = arg.short_name ? fmt::format("-{},--{}", arg.short_name, arg.long_name)
                                               : "--" + arg.long_name;
            if (arg.kind == ArgKind::Flag) {
                opt = app.add_flag(names)->disable_flag_override();
            } else {
                // A minimum of 0 values lets a value-less use reach our checks as the marker, so
                // "--title --notes x" is "a value is required" rather than a title of "--notes".
                opt = app.add_option(names)->default_str(detail::no_value_marker());
                if (arg.occurs == Occurs::OneOrMore)
                    opt->expected(0, kManyValues)->allow_extra_args(true);
                else
                    opt->expected(0, 1);
            }
        }
        // Every value is kept as given; repeats and missing values are judged after parsing.
        opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        opt->description(arg.help);
        if (arg.hidden) opt->group("");
    }
}

void add_verbose(CLI::App& app) {
    app.add_flag(std::string(detail::kVerboseNames))
        ->description(std::string(detail::kVerboseHelp))
        ->disable_flag_override()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

void add_command(CLI::App& parent, const CommandDef& def);

void add_nested(CLI::App& app, const CommandDef& def) {
    for (const CommandDef& sub : def.subcommands) add_command(app, sub);
    CLI::App* help = app.add_subcommand("help", std::string(kHelpAbout));
    add_verbose(*help);
    add_args(*help, detail::help_command_def());
    app.require_subcommand(def.subcommand_required ? 1 : 0, 1);
}

void add_command(CLI::App& parent, const CommandDef& def) {
    CLI::App* app = parent.add_subcommand(def.name, def.about);
    // One subcommand per level: a second subcommand name is an unexpected word, not a second command.
    app->require_subcommand(0, 1);
    if (def.hidden) app->group("");
    add_verbose(*app);
    add_args(*app, def);
    if (def.name == "project")
        project_subcommands(*app);
    else if (!def.subcommands.empty())
        add_nested(*app, def);
}

const CommandDef* find_sub(const CommandDef& def, std::string_view name) {
    for (const CommandDef& sub : def.subcommands)
        if (sub.name == name) return &sub;
    return nullptr;
}

std::string join_path(const std::vector<std::string>& path) {
    std::string out;
    for (const std::string& p : path) {
        if (!out.empty()) out += ' ';
        out += p;
    }
    return out;
}

struct Row {
    std::string left;
    std::string help;
};

void append_rows(std::string& out, std::string_view heading, const std::vector<Row>& rows) {
    if (rows.empty()) return;
    std::size_t width = 0;
    for (const Row& r : rows) width = std::max(width, r.left.size());
    out += fmt::format("\n{}:\n", heading);
    for (const Row& r : rows) {
        if (r.help.empty())
            out += fmt::format("  {}\n", r.left);
        else
            out += fmt::format("  {:<{}}  {}\n", r.left, width, r.help);
    }
}

std::string help_with_default(const ArgDef& arg) {
    if (!arg.default_value) return arg.help;
    std::string d = fmt::format("[default: {}]", *arg.default_value);
    return arg.help.empty() ? d : arg.help + " " + d;
}

std::string positional_usage(const ArgDef& arg) {
    std::string many = arg.occurs == Occurs::OneOrMore ? "..." : "";
    return arg.required ? fmt::format("<{}>{}", arg.value_name, many) : fmt::format("[{}]{}", arg.value_name, many);
}

}  // namespace

namespace detail {

const CommandDef& help_command_def() {
    static const CommandDef def = command("help", std::string(kHelpAbout),
                                            {positional("COMMAND").optional().one_or_more()});
    return def;
}

}  // namespace detail

const CommandDef& grammar() {
    static const CommandDef def = build_grammar();
    return def;
}

std::string version_text() { return "sorvik " SORVIK_VERSION; }

std::unique_ptr<CLI::App> build_cli() {
    const CommandDef& def = grammar();
    auto app = std::make_unique<CLI::App>(def.about, def.name);
    // Subcommands copy the help flag when they are added, so it is set first.
    app->set_help_flag("-h,--help", "Print help");
    app->set_version_flag("-V,--version", version_text(), "Print version");
    app->require_subcommand(0, 1);
    define_subcommands(*app);
    add_verbose(*app);
    return app;
}

CLI::App& define_subcommands(CLI::App& top) {
    for (const CommandDef& sub : grammar().subcommands) add_command(top, sub);
    CLI::App* help = top.add_subcommand("help", std::string(kHelpAbout));
    add_verbose(*help);
    add_args(*help, detail::help_command_def());
    return top;
}

CLI::App& project_subcommands(CLI::App& project) {
    const CommandDef* def = find_sub(grammar(), "project");
    if (def) add_nested(project, *def);
    return project;
}

std::string arg_usage(const ArgDef& arg) {
    switch (arg.kind) {
        case ArgKind::Flag:
            return "--" + arg.long_name;
        case ArgKind::Option:
            return fmt::format("--{} <{}>{}", arg.long_name, arg.value_name,
                               arg.occurs == Occurs::OneOrMore ? "..." : "");
        case ArgKind::Positional:
            return fmt::format("<{}>{}", arg.value_name, arg.occurs == Occurs::OneOrMore ? "..." : "");
    }
    return arg.id;
}

std::string usage_text(const CommandDef& def, const std::vector<std::string>& path) {
    std::string out = join_path(path) + " [OPTIONS]";
    for (const ArgDef& arg : def.args)
        if (arg.kind == ArgKind::Positional && !arg.hidden) out += " " + positional_usage(arg);
    if (!def.subcommands.empty()) out += def.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return out;
}

std::string help_text(const CommandDef& def, const std::vector<std::string>& path) {
    std::string out;
    if (!def.about.empty()) out += def.about + "\n\n";
    out += "Usage: " + usage_text(def, path) + "\n";

    std::vector<Row> commands;
    for (const CommandDef& sub : def.subcommands)
        if (!sub.hidden) commands.push_back({sub.name, sub.about});
    if (!def.subcommands.empty()) commands.push_back({"help", std::string(kHelpAbout)});
    append_rows(out, "Commands", commands);

    std::vector<Row> positionals;
    std::vector<Row> options;
    for (const ArgDef& arg : def.args) {
        if (arg.hidden) continue;
        if (arg.kind == ArgKind::Positional) {
            positionals.push_back({positional_usage(arg), help_with_default(arg)});
            continue;
        }
        std::string left = arg.short_name ? fmt::format("-{}, ", arg.short_name) : std::string(4, ' ');
        left += arg_usage(arg);
        options.push_back({std::move(left), help_with_default(arg)});
    }
    options.push_back({"-v, --verbose...", std::string(detail::kVerboseHelp)});
    options.push_back({"-h, --help", "Print help"});
    if (path.size() == 1) options.push_back({"-V, --version", "Print version"});
    append_rows(out, "Arguments", positionals);
    append_rows(out, "Options", options);
    return out;
}

}  // namespace sorvik::cli
