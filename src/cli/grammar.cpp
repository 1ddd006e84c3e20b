/*
 * Holds the command line as one tree of CommandDef values and derives both the CLI11 parser and
 * the help texts from it. The typed builders at the top tie each argument to a member of its
 * command's value, and command() then hides that type behind two functions, enter and store. While
 * CLI11 parses, enter puts a fresh value in place as each subcommand name is reached, and store
 * later writes the words into its fields. Both work on the one CliCommand that build_cli
 * allocates, so it must live as long as the parser. Conversion failures are not reported here but
 * left to checks after parsing.
 */
#include "cli/grammar.hpp"

#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "cli/detail/grammar_detail.hpp"

#ifndef SORVIK_VERSION
#error "SORVIK_VERSION must be defined by the build"
#endif

namespace sorvik::cli {

namespace {

// Only ASCII letters change, whatever the locale, which suffices for value names derived from
// option names.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

namespace fs = std::filesystem;

// ---- Fields and their words -----------------------------------------------------------------------

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {
    using Inner = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
    using Inner = T;
};

// A field's type without its optional and list wrappers: what one word becomes.
template <class M>
struct Element {
    using Type = M;
};
// Peels one wrapper and asks again, so an optional list of strings ends at std::string.
template <class T>
struct Element<std::optional<T>> {
    using Type = typename Element<T>::Type;
};
template <class T>
struct Element<std::vector<T>> {
    using Type = T;
};

// Looks through one optional, so a list and an optional list are treated alike when the number of
// words is decided.
template <class M>
struct IsList : IsVector<M> {};
template <class T>
struct IsList<std::optional<T>> : IsVector<T> {};
template <class M>
constexpr bool kIsList = IsList<M>::value;

// Derives the advertised value type from the field itself, so the two cannot drift apart. An
// optional 32-bit number and a plain one both give U32.
template <class M>
constexpr ValueType value_type_of() {
    using E = typename Element<M>::Type;
    if constexpr (std::is_same_v<E, std::string>) return ValueType::Text;
    else if constexpr (std::is_same_v<E, fs::path>) return ValueType::Path;
    else if constexpr (std::is_same_v<E, std::uint64_t>) return ValueType::U64;
    else {
        // The condition depends on M, so it fails only when a field of an unsupported type is
        // bound, and then at compile time.
        static_assert(std::is_same_v<E, std::uint32_t>, "a field of a type the command line cannot fill");
        return ValueType::U32;
    }
}

// One word into one element. False for a word the checks after parsing reject.
bool convert(const std::string& word, std::string& out) {
    out = word;
    return true;
}
bool convert(const std::string& word, fs::path& out) {
    out = word;
    return true;
}
// The limit follows the field's width: 4294967295 fits a 32-bit field, while 4294967296 returns
// false and leaves the field untouched.
template <class U>
    requires std::is_unsigned_v<U>
bool convert(const std::string& word, U& out) {
    auto parsed = detail::parse_unsigned(word, std::numeric_limits<U>::max());
    if (!parsed.value) return false;
    out = static_cast<U>(*parsed.value);
    return true;
}

// An argument's words into the field it fills: a plain or optional field takes the first word,
// a list every word, and an optional list is present once the argument was given at all.
template <class M>
void write(M& field, const std::vector<std::string>& words) {
    if constexpr (IsOptional<M>::value) {
        // The value is built aside and moved in only on success, so a word that does not convert
        // never leaves an optional holding a made-up zero.
        typename IsOptional<M>::Inner inner{};
        if constexpr (kIsList<M>) {
            // No test for words here: an optional list that was given without any becomes present
            // and empty, which differs from absent.
            write(inner, words);
            field = std::move(inner);
        } else if (!words.empty() && convert(words.front(), inner)) {
            field = std::move(inner);
        }
    } else if constexpr (IsVector<M>::value) {
        // Clearing makes a write replace the list instead of adding to it, so words from the
        // command line take the place of a default written earlier.
        field.clear();
        for (const std::string& word : words) {
            typename IsVector<M>::Inner element{};
            if (convert(word, element)) field.push_back(std::move(element));
        }
    } else {
        // The result is ignored on purpose of the design above: on a bad word the field keeps its
        // value, and the checks after parsing judge the word.
        if (!words.empty()) convert(words.front(), field);
    }
}

// ---- Where each command's value lives -------------------------------------------------------------

template <class V, class Variant>
struct IsAlternative;
// Only the variant form is defined, so asking about another type does not compile. The fold is
// true when V equals one of the alternatives.
template <class V, class... Ts>
struct IsAlternative<V, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<V, Ts> || ...)> {};

// Creates the nested value on demand. A bare `sorvik models` never gets here and leaves its slot
// empty, which dispatch reads as the list command.
template <class T>
T& present(std::optional<T>& slot) {
    if (!slot) slot.emplace();
    return *slot;
}

// The field of a parent's value that holds the family of the nested value `V`.
template <class V>
auto& family_of(CliCommand& value) {
    // Each branch returns a different type; `if constexpr` drops the others, so the deduced return
    // type fits V. The std::get calls throw if the parent command is not the one held, hence the
    // parent has to be entered first. Project's field is used directly, while those of models and
    // config are optional and go through present().
    if constexpr (IsAlternative<V, ProjectCommand>::value) {
        return std::get<cmd::Project>(value).command;
    } else if constexpr (IsAlternative<V, ModelsCommand>::value) {
        return present(std::get<cmd::Models>(value).command);
    } else {
        static_assert(IsAlternative<V, ConfigCommand>::value, "a value that no command holds");
        return present(std::get<cmd::Config>(value).command);
    }
}

// The value `V` of a chosen command inside the whole subcommand value; its parents were entered first.
template <class V>
V& value_of(CliCommand& value) {
    // A top-level command's value is the alternative itself; a nested one is looked up inside its
    // parent's field. Either way V must already have been put in place.
    if constexpr (IsAlternative<V, CliCommand>::value) return std::get<V>(value);
    else return std::get<V>(family_of<V>(value));
}

// A top-level V replaces the whole subcommand value, but a nested V replaces only the family
// field, so the parent's other fields survive.
template <class V>
void put_fresh(CliCommand& value) {
    if constexpr (IsAlternative<V, CliCommand>::value) value = V{};
    else family_of<V>(value) = V{};
}

// ---- A small builder so the tables below read like the grammar they describe ---------------------

// An argument of the command whose value is `V`.
template <class V>
struct Arg {
    // Keeps the type V alive between the helper that binds the field and command(), which erases
    // it. The methods below work on temporaries and return a reference to the same object, so a
    // chain must be consumed within the expression that starts it, as the tables do.
    ArgDef def;
    std::function<void(V&, const std::vector<std::string>&)> write;

    Arg&& shorthand(char c) && {
        def.short_name = c;
        return std::move(*this);
    }
    // One or more words per use instead of one (options whose field is a list).
    Arg&& one_or_more() && {
        // Replaces the Repeatable that bound_to gives to list options: `-c a b` is then one use
        // with two words.
        def.occurs = Occurs::OneOrMore;
        return std::move(*this);
    }
    Arg&& optional() && {
        def.required = false;
        return std::move(*this);
    }
    // The default is kept as a word, not a value: help shows it, and command() passes it through
    // the same conversion as typed input.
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
    // An option's id and value name follow the field it fills when that is not its long name:
    // `--document` fills `documents` and shows <DOCUMENTS>.
    Arg&& id(std::string value) && {
        // Call this after the option is created, since it overwrites the id and value name taken
        // from the long name. A positional keeps its value name.
        def.id = std::move(value);
        if (def.kind == ArgKind::Option) def.value_name = upper(def.id);
        return std::move(*this);
    }
};

// "no-process" becomes "no_process", which upper() can then turn into a value name without dashes.
std::string id_from_long(std::string_view long_name) {
    std::string id(long_name);
    std::replace(id.begin(), id.end(), '-', '_');
    return id;
}

// Fills in what follows from the field's type and creates the writer. The pointer to member is
// captured by value, so the writer works for whichever V it is handed.
template <class V, class M>
Arg<V> bound_to(ArgDef def, M V::*field) {
    if constexpr (!std::is_same_v<M, bool>) def.type = value_type_of<M>();
    // A positional list takes its words in one run, as in `attach latest a.pdf b.pdf`, whereas an
    // option with a list is repeated, one word per use, unless one_or_more() says otherwise.
    if constexpr (kIsList<M>) def.occurs = def.kind == ArgKind::Positional ? Occurs::OneOrMore : Occurs::Repeatable;
    return Arg<V>{std::move(def), [field](V& value, const std::vector<std::string>& words) {
                      // A flag carries no words; being called at all is what sets the field.
                      if constexpr (std::is_same_v<M, bool>) value.*field = true;
                      else write(value.*field, words);
                  }};
}

template <class V>
Arg<V> flag(std::string long_name, bool V::*field) {
    ArgDef def;
    // The id has to be derived before long_name is moved away below.
    def.id = id_from_long(long_name);
    def.kind = ArgKind::Flag;
    def.long_name = std::move(long_name);
    return bound_to(std::move(def), field);
}

template <class V, class M>
Arg<V> option(std::string long_name, M V::*field) {
    static_assert(!std::is_same_v<M, bool>, "a bool field is filled by a flag");
    ArgDef def;
    def.id = id_from_long(long_name);
    def.kind = ArgKind::Option;
    def.value_name = upper(def.id);
    def.long_name = std::move(long_name);
    return bound_to(std::move(def), field);
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Positionals are required unless marked optional.
template <class V, class M>
Arg<V> positional(std::string value_name, M V::*field) {
    // Only the value name is given; the id is its lower-case form, so "MEETING" is stored under
    // "meeting".
    ArgDef def;
    def.kind = ArgKind::Positional;
    def.id = lower(value_name);
    def.value_name = std::move(value_name);
    def.required = true;
    return bound_to(std::move(def), field);
}

// The command whose value is `V`: entering it puts a fresh `V` in place with the defaults of its
// arguments, and each argument writes its own field.
template <class V>
CommandDef command(std::string name, std::string about, std::vector<Arg<V>> args = {}) {
    // Erases V: what comes out can sit in one list with commands of other types, because enter and
    // store take the whole CliCommand and find V in it themselves.
    CommandDef c;
    c.name = std::move(name);
    c.about = std::move(about);
    std::vector<std::pair<std::function<void(V&, const std::vector<std::string>&)>, std::string>> defaults;
    for (Arg<V>& arg : args) {
        // The writer is copied here before the next statement moves it away, and the default word
        // is read before the definition itself is moved into the command.
        if (arg.def.default_value) defaults.emplace_back(arg.write, *arg.def.default_value);
        arg.def.store = [write = std::move(arg.write)](CliCommand& value, const std::vector<std::string>& words) {
            write(value_of<V>(value), words);
        };
        c.args.push_back(std::move(arg.def));
    }
    // Entering resets the value and then writes the defaults. Words from the command line come
    // later and overwrite them, so `show` without a meeting keeps "latest".
    c.enter = [defaults = std::move(defaults)](CliCommand& value) {
        put_fresh<V>(value);
        for (const auto& [write, word] : defaults) write(value_of<V>(value), {word});
    };
    return c;
}

// A nested command of `autostart`: it has no arguments and stands for one value.
CommandDef autostart_choice(std::string name, AutostartCommand choice) {
    // The choices are values of an enumeration rather than types, so command() does not fit.
    // Entering one requires that `autostart` was entered before, or std::get throws.
    CommandDef c;
    c.name = std::move(name);
    c.enter = [choice](CliCommand& value) { std::get<cmd::Autostart>(value).command = choice; };
    return c;
}

// With required set, the command alone is an error, as for `project`; otherwise it stands by
// itself, as for `config`.
CommandDef with_subcommands(CommandDef c, std::vector<CommandDef> subs, bool required) {
    c.subcommands = std::move(subs);
    c.subcommand_required = required;
    return c;
}

// Hidden commands still parse; they are only left out of the help lists.
CommandDef hidden(CommandDef c) {
    c.hidden = true;
    return c;
}

// Kept apart from the main table, whose `project` entry takes this list as its subcommands. The
// order is the one help shows.
std::vector<CommandDef> project_commands() {
    return {
        command<ProjectList>("list", "List projects"),
        command<ProjectCreate>("create", "Create a project",
                               {positional("NAME", &ProjectCreate::name),
                                option("description", &ProjectCreate::description)
                                    .help("What the project is about: goals, phase, who's who"),
                                option("participants", &ProjectCreate::participants),
                                option("vocabulary", &ProjectCreate::vocabulary)}),
        command<ProjectShow>("show", "Show a project and its meetings", {positional("PROJECT", &ProjectShow::project)}),
        command<ProjectEdit>("edit", "Change a project's context",
                             {positional("PROJECT", &ProjectEdit::project), option("name", &ProjectEdit::name),
                              option("description", &ProjectEdit::description),
                              option("participants", &ProjectEdit::participants),
                              option("vocabulary", &ProjectEdit::vocabulary),
                              option("instructions", &ProjectEdit::instructions)}),
        command<ProjectAttach>("attach", "Attach shared context files to a project",
                               {positional("PROJECT", &ProjectAttach::project),
                                positional("FILES", &ProjectAttach::files)}),
        command<ProjectAssign>("assign", "Move a meeting into a project (\"none\" to unfile it)",
                               {positional("MEETING", &ProjectAssign::meeting),
                                positional("PROJECT", &ProjectAssign::project)}),
        command<ProjectActive>("active",
                               "File new recordings into this project (\"none\" to stop). Without argument: show it",
                               {positional("PROJECT", &ProjectActive::project).optional()}),
        command<ProjectDelete>("delete", "Delete a project (its meetings are kept, unfiled)",
                               {positional("PROJECT", &ProjectDelete::project), flag("yes", &ProjectDelete::yes)}),
    };
}

// Builds the whole tree once for grammar(). Adding a command here gives it parsing and help
// together, but its value type must also be an alternative of CliCommand, or of a family that
// family_of knows, and dispatch needs an arm for it.
CommandDef build_grammar() {
    using namespace cmd;
    const std::string provider_help =
        "LLM provider for this run (claude-cli, codex-cli, copilot-cli, gemini-cli, anthropic, openai, gemini, "
        "openai-compatible)";
    std::vector<CommandDef> subs = {
        command<App>("app", "Run Sorvik: background recorder + tray icon + window (the default command)",
                     {flag("hidden", &App::hidden)
                          .help("Start in the background without showing the window (used at login)")}),
        command<Daemon>(
            "daemon", "Run only the background recorder, without any window or tray icon (servers, debugging)",
            {flag("headless", &Daemon::headless).help("Accepted for compatibility; the daemon is always headless").hidden()}),
        command<Autorecord>("autorecord", "Turn automatic recording on/off (also records your consent to it)",
                            {positional("STATE", &Autorecord::state).help("on | off")}),
        command<Ui>("ui", "Open the Sorvik window (on a meeting, optionally)",
                    {option("meeting", &Ui::meeting).help("Open this meeting (id, id prefix or \"latest\")"),
                     option("tab", &Ui::tab)
                         .help("notes | transcript | speakers | context | details \u2014 or a page: settings, "
                               "formats, ai, setup, projects, project=<id>"),
                     option("find", &Ui::find).help("Open the meeting at this text, highlighted (like \u2318F)")}),
        command<cmd::Status>("status", "Show the background service status"),
        command<Start>("start", "Start a recording now (e.g. in-person meeting). Needs the background service"),
        command<Stop>("stop", "Stop the current recording"),
        command<Pause>("pause", "Pause automatic recording"),
        command<Resume>("resume", "Resume automatic recording"),
        command<Record>("record", "Record in the foreground without the daemon (Ctrl-C to stop)",
                        {option("seconds", &Record::seconds).help("Stop automatically after this many seconds"),
                         flag("process", &Record::process).help("Transcribe and analyze afterwards")}),
        command<Import>("import", "Import an audio/video recording made elsewhere and process it",
                        {positional("FILE", &Import::file), option("title", &Import::title),
                         option("context", &Import::context)
                             .shorthand('c')
                             .one_or_more()
                             .help("Related files: slides, docs, spreadsheets, PDFs, images, videos..."),
                         option("participants", &Import::participants)
                             .one_or_more()
                             .help("Known participant names (helps naming speakers)"),
                         flag("no-process", &Import::no_process).help("Only import; don't transcribe/analyze yet"),
                         flag("no-analyze", &Import::no_analyze).help("Transcribe but don't run the LLM analysis"),
                         option("provider", &Import::provider).help(provider_help),
                         option("project", &Import::project).help("File the meeting into this project")}),
        command<Attach>("attach", "Attach context files to a meeting",
                        {positional("MEETING", &Attach::meeting), positional("FILES", &Attach::files)}),
        command<Edit>("edit", "Set title / participants / notes for a meeting (used by the analysis)",
                      {positional("MEETING", &Edit::meeting), option("title", &Edit::title),
                       option("participants", &Edit::participants).one_or_more(), option("notes", &Edit::notes)}),
        command<Transcribe>("transcribe", "Transcribe a meeting (speech-to-text + speaker separation)",
                            {positional("MEETING", &Transcribe::meeting), flag("force", &Transcribe::force)}),
        command<Analyze>(
            "analyze", "Run the LLM analysis (cleanup, speaker names, summary, action items, clarifications)",
            {positional("MEETING", &Analyze::meeting), option("provider", &Analyze::provider),
             option("document", &Analyze::documents)
                 .id("documents")
                 .help("Write this document format (template id, see `sorvik config` [notes]); repeatable. "
                       "With --document, only the documents are written (the notes are kept)")}),
        command<Process>("process", "Transcribe (if needed) and analyze",
                         {positional("MEETING", &Process::meeting), flag("force", &Process::force),
                          option("provider", &Process::provider)}),
        command<List>("list", "List meetings", {flag("json", &List::json)}),
        command<Show>("show", "Print a meeting's notes (default), transcript or folder",
                      {positional("MEETING", &Show::meeting).optional().default_value("latest"),
                       flag("transcript", &Show::transcript), flag("path", &Show::path)}),
        command<Speaker>("speaker", "Name a speaker label, e.g. `sorvik speaker latest R2 \"Robin Hale\"`",
                         {positional("MEETING", &Speaker::meeting), positional("LABEL", &Speaker::label),
                          positional("NAME", &Speaker::name)}),
        command<Export>("export", "Export notes, the transcript or a document: md, txt, docx, pdf, html, srt, vtt, json",
                        {positional("MEETING", &Export::meeting), option("format", &Export::format).default_value("md"),
                         option("what", &Export::what)
                             .default_value("transcript")
                             .help("notes, transcript, a document format id (e.g. minutes), audio (the meeting as one "
                                   "audio file) or tracks (your microphone and the computer's audio separately; "
                                   "--output is a folder). Audio formats: m4a, wav"),
                         option("output", &Export::output).shorthand('o')}),
        command<Delete>("delete", "Delete a meeting and all its files",
                        {positional("MEETING", &Delete::meeting), flag("yes", &Delete::yes)}),
        command<Devices>("devices", "Show audio devices and which apps are using the microphone/speakers right now"),
        command<Doctor>("doctor", "Check permissions, models, LLM providers and audio support",
                        {flag("test-audio", &Doctor::test_audio)
                             .help("Play a short quiet tone and check that system audio can be recorded")}),
        with_subcommands(command<Models>("models", "Manage Whisper models"),
                         {command<ModelsList>("list", ""),
                          command<ModelsDownload>("download", "", {positional("NAME", &ModelsDownload::name)})},
                         false),
        command<Update>("update",
                        "Check for a newer version of Sorvik and show its release notes (install it from the app: "
                        "Settings \u2192 Updates)"),
        command<Llm>("llm", "Show which LLM providers are available",
                     {option("test", &Llm::test)
                          .help("Send a tiny test prompt to this provider (e.g. claude-cli) to check it is logged in")}),
        with_subcommands(command<Config>("config", "Show or change configuration"),
                         {command<ConfigPath>("path", "Print the config file path"),
                          command<ConfigShow>("show", "Print the current configuration"),
                          command<ConfigEdit>("edit", "Open the config file in your editor"),
                          command<ConfigSet>("set", "Set a value, e.g. `sorvik config set llm.provider codex-cli`",
                                             {positional("KEY", &ConfigSet::key), positional("VALUE", &ConfigSet::value)})},
                         false),
        with_subcommands(command<Project>("project", "Organize meetings into projects that share context"),
                         project_commands(), true),
        hidden(command<RenderIcon>("__render-icon", "Write the app icon as a PNG (used by the packaging scripts)",
                                   {positional("PATH", &RenderIcon::path), positional("SIZE", &RenderIcon::size)})),
        hidden(command<Watch>("__watch",
                              "Crash watchdog: wait for the app to exit and write a crash report if it crashed (Windows)",
                              {positional("PID", &Watch::pid),
                               flag("restart", &Watch::restart)
                                   .help("Start the app again after a crash in a graphics driver")})),
        with_subcommands(command<Autostart>("autostart", "Start Sorvik automatically at login"),
                         {autostart_choice("enable", AutostartCommand::Enable),
                          autostart_choice("disable", AutostartCommand::Disable),
                          autostart_choice("status", AutostartCommand::Status)},
                         true),
        hidden(command<PdfText>("__pdf-text", "Read the text of one PDF file for the analysis (its helper process)",
                                {positional("PATH", &PdfText::path)})),
    };
    // The root has no enter function because it stands for no value. Its subcommand is optional,
    // so the bare program name parses, and dispatch then opens the window.
    CommandDef top;
    top.name = "sorvik";
    top.about = "Records your meetings automatically, transcribes them locally and writes speaker-attributed notes "
                "with your own LLM.";
    return with_subcommands(std::move(top), std::move(subs), false);
}

// Big enough for any command line; CLI11 wants a finite maximum.
constexpr int kManyValues = 1 << 20;

// An option's words go straight into the value; all of them, since repeats and missing values
// are judged after parsing.
CLI::callback_t store_words(const ArgDef& arg, CliCommand* value) {
    // The help command's argument has no store, so its words are kept by CLI11 alone; this is also
    // what makes a null value pointer acceptable there.
    if (!arg.store) return {};
    // The store is copied but the value is held by address, so the value must outlive the parser.
    // Returning true tells CLI11 that the words were accepted, even if one of them did not
    // convert.
    return [store = arg.store, value](const CLI::results_t& words) {
        store(*value, words);
        return true;
    };
}

// Translates each ArgDef into a CLI11 option of the same kind. The value may be null only when no
// argument has a store and none is a flag, as with the help command.
void add_args(CLI::App& app, const CommandDef& def, CliCommand* value) {
    for (const ArgDef& arg : def.args) {
        CLI::Option* opt = nullptr;
        if (arg.kind == ArgKind::Positional) {
            opt = app.add_option(arg.id, store_words(arg, value));
            // A list positional may run on to the end of the line; a single one takes exactly one
            // word, so the next word falls to the next positional.
            if (arg.occurs == Occurs::OneOrMore)
                opt->expected(1, kManyValues)->allow_extra_args(true);
            else
                opt->expected(1);
        } else {
            // With a short name this gives "-o,--output", otherwise "--format"; CLI11 splits the
            // names at the comma.
            std::string names = arg.short_name ? fmt::format("-{},--{}", arg.short_name, arg.long_name)
                                               : "--" + arg.long_name;
            if (arg.kind == ArgKind::Flag) {
                // Turning off the override makes CLI11 refuse `--yes=false`, which the callback
                // below could not tell from a plain `--yes`.
                opt = app.add_flag(names)->disable_flag_override();
                // Runs once per use, and only when the flag was given.
                opt->each([store = arg.store, value](const std::string&) { store(*value, {}); });
            } else {
                // A minimum of 0 values lets a value-less use reach our checks as the marker, so
                // "--title --notes x" is "a value is required" rather than a title of "--notes".
                opt = app.add_option(names, store_words(arg, value))->default_str(detail::no_value_marker());
                if (arg.occurs == Occurs::OneOrMore)
                    opt->expected(0, kManyValues)->allow_extra_args(true);
                else
                    opt->expected(0, 1);
            }
        }
        // Every value is kept as given; repeats and missing values are judged after parsing.
        opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        opt->description(arg.help);
        // An empty group name is CLI11's way of hiding an option from its own help while still
        // accepting it.
        if (arg.hidden) opt->group("");
    }
}

// Called for the root and for each subcommand, so that `sorvik -v list` and `sorvik list -v` both
// parse. The flag is bound to no variable and may be repeated.
void add_verbose(CLI::App& app) {
    app.add_flag(std::string(detail::kVerboseNames))
        ->description(std::string(detail::kVerboseHelp))
        ->disable_flag_override()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

// Declared early because add_nested and add_command call each other to walk down the tree.
void add_command(CLI::App& parent, const CommandDef& def, CliCommand* value);

void add_help_command(CLI::App& parent) {
    CLI::App* help = parent.add_subcommand("help", std::string(kHelpAbout));
    add_verbose(*help);
    // Null is acceptable since the help definition holds one positional without a store; giving it
    // a flag or a store would need a real value.
    add_args(*help, detail::help_command_def(), nullptr);
}

void add_nested(CLI::App& app, const CommandDef& def, CliCommand* value) {
    for (const CommandDef& sub : def.subcommands) add_command(app, sub, value);
    add_help_command(app);
    // Replaces the range that add_command set: the minimum rises to one where a subcommand is
    // required, and the maximum stays one.
    app.require_subcommand(def.subcommand_required ? 1 : 0, 1);
}

void add_command(CLI::App& parent, const CommandDef& def, CliCommand* value) {
    // The callbacks below outlive this call, so enter is copied into its lambda and only the
    // value's address is shared. Each definition passed here needs an enter function, because it
    // is called without a test.
    CLI::App* app = parent.add_subcommand(def.name, def.about);
    // CLI11 calls this when it reaches the subcommand's name, before any of its arguments, and
    // the arguments' callbacks run after the whole line is parsed: so the parents' values are
    // in place before a nested one, and every value before its fields are written.
    app->preparse_callback([enter = def.enter, value](std::size_t) { enter(*value); });
    // One subcommand per level: a second subcommand name is an unexpected word, not a second command.
    app->require_subcommand(0, 1);
    if (def.hidden) app->group("");
    add_verbose(*app);
    add_args(*app, def, value);
    // The project family goes through its public function, which looks the definition up in the
    // grammar again and ends in the same add_nested call.
    if (def.name == "project")
        project_subcommands(*app, *value);
    else if (!def.subcommands.empty())
        add_nested(*app, def, value);
}

// Points into the definition's own list, so the result is valid as long as that definition is
// unchanged. A name that does not match gives null.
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
    // Without rows there is no heading either, so callers can pass sections that may be empty.
    if (rows.empty()) return;
    // The column is as wide as the longest left side, and two spaces follow it. With "list" and
    // "transcribe" the width is 10, so "list" is padded by six. The width is measured in bytes.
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

// For the meeting of `show`, which has no help text of its own, the result is just "[default:
// latest]".
std::string help_with_default(const ArgDef& arg) {
    if (!arg.default_value) return arg.help;
    std::string d = fmt::format("[default: {}]", *arg.default_value);
    return arg.help.empty() ? d : arg.help + " " + d;
}

std::string positional_usage(const ArgDef& arg) {
    std::string many = arg.occurs == Occurs::OneOrMore ? "..." : "";
    // Brackets mark what may be left out: `attach` shows "<MEETING> <FILES>...", and `project
    // active` shows "[PROJECT]".
    return arg.required ? fmt::format("<{}>{}", arg.value_name, many) : fmt::format("[{}]{}", arg.value_name, many);
}

}  // namespace

namespace detail {

// Built by hand on first use instead of by command(), because help has no value type and nothing
// to store. Its argument takes several words, so a nested command can be named, as in `help
// project create`.
const CommandDef& help_command_def() {
    static const CommandDef def = [] {
        ArgDef names;
        names.id = "command";
        names.kind = ArgKind::Positional;
        names.value_name = "COMMAND";
        names.occurs = Occurs::OneOrMore;
        CommandDef help;
        help.name = "help";
        help.about = std::string(kHelpAbout);
        help.args.push_back(std::move(names));
        return help;
    }();
    return def;
}

}  // namespace detail

// One tree is built on first use and shared until the program ends, which keeps references and
// find_sub's pointers into it valid.
const CommandDef& grammar() {
    static const CommandDef def = build_grammar();
    return def;
}

std::string version_text() { return "sorvik " SORVIK_VERSION; }

BoundCli build_cli() {
    const CommandDef& def = grammar();
    // The value lives on the heap because the callbacks keep its address: moving the BoundCli
    // moves only the pointers, not the value. Whoever takes the two apart must keep the value
    // until parsing is over.
    BoundCli bound{std::make_unique<CLI::App>(def.about, def.name), std::make_unique<CliCommand>()};
    CLI::App* app = bound.app.get();
    // Subcommands copy the help flag when they are added, so it is set first.
    app->set_help_flag("-h,--help", "Print help");
    // Only the root gets the version flag, which matches help_text listing it only for a path of
    // one word.
    app->set_version_flag("-V,--version", version_text(), "Print version");
    app->require_subcommand(0, 1);
    define_subcommands(*app, *bound.value);
    add_verbose(*app);
    return bound;
}

// Adds the full set of subcommands to a parser the caller owns. The callbacks keep the address of
// value, so it has to outlive every parse with top.
CLI::App& define_subcommands(CLI::App& top, CliCommand& value) {
    for (const CommandDef& sub : grammar().subcommands) add_command(top, sub, &value);
    add_help_command(top);
    return top;
}

// Adds the nested commands to an existing `project` parser. Their enter functions expect value to
// hold the project command already, which the parent's own callback sees to during a normal parse.
CLI::App& project_subcommands(CLI::App& project, CliCommand& value) {
    const CommandDef* def = find_sub(grammar(), "project");
    if (def) add_nested(project, *def, &value);
    return project;
}

// Gives the form with angle brackets whether or not a positional is required, unlike
// positional_usage. `--context` gives "--context <CONTEXT>...", while the repeatable `--document`
// shows no dots, since each use takes one word.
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

// The path holds the words from the program's name down to this command. For `speaker` the result
// is "sorvik speaker [OPTIONS] <MEETING> <LABEL> <NAME>"; for `project` it ends in "<COMMAND>"
// because a subcommand is required there.
std::string usage_text(const CommandDef& def, const std::vector<std::string>& path) {
    std::string out = join_path(path) + " [OPTIONS]";
    for (const ArgDef& arg : def.args)
        if (arg.kind == ArgKind::Positional && !arg.hidden) out += " " + positional_usage(arg);
    if (!def.subcommands.empty()) out += def.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return out;
}

// Assembles the page from the same definitions the parser uses, in a fixed order: description,
// usage, commands, arguments, options. Hidden entries are left out, and sections without rows
// disappear in append_rows.
std::string help_text(const CommandDef& def, const std::vector<std::string>& path) {
    std::string out;
    if (!def.about.empty()) out += def.about + "\n\n";
    out += "Usage: " + usage_text(def, path) + "\n";

    std::vector<Row> commands;
    for (const CommandDef& sub : def.subcommands)
        if (!sub.hidden) commands.push_back({sub.name, sub.about});
    // The help subcommand is not part of the tree but added to the parser for each level with
    // subcommands, so its row is added here by the same condition.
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
        // Four spaces take the place of "-o, ", so the long names line up whether or not an option
        // has a short one.
        std::string left = arg.short_name ? fmt::format("-{}, ", arg.short_name) : std::string(4, ' ');
        left += arg_usage(arg);
        options.push_back({std::move(left), help_with_default(arg)});
    }
    // These flags are registered with CLI11 directly and have no ArgDef, so their rows are written
    // by hand and must be kept in step with the parser.
    options.push_back({"-v, --verbose...", std::string(detail::kVerboseHelp)});
    options.push_back({"-h, --help", "Print help"});
    if (path.size() == 1) options.push_back({"-V, --version", "Print version"});
    append_rows(out, "Arguments", positionals);
    append_rows(out, "Options", options);
    return out;
}

}  // namespace sorvik::cli
