// From the parser's result to the typed subcommand values.
#include "cli/cli.hpp"

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "cli/detail/grammar_detail.hpp"

namespace sorvik::cli {

namespace {

namespace fs = std::filesystem;

// A std::unexpected converts to a failed Conversion of whatever value type, so this one helper
// serves functions that return text, numbers or whole commands.
std::unexpected<ConversionError> conversion_error(ConversionErrorKind kind, std::string message) {
    return std::unexpected(ConversionError{kind, std::move(message)});
}

std::unexpected<ConversionError> missing_argument(std::string_view id) {
    return conversion_error(ConversionErrorKind::MissingArgument,
                            fmt::format("the following required argument was not provided: {}", id));
}

std::unexpected<ConversionError> missing_subcommand() {
    return conversion_error(ConversionErrorKind::MissingSubcommand,
                            "a subcommand is required but one was not provided");
}

std::unexpected<ConversionError> unrecognized_subcommand(std::string_view name) {
    return conversion_error(ConversionErrorKind::UnrecognizedSubcommand,
                            fmt::format("the subcommand '{}' wasn't recognized", name));
}

// Null means the id is not in the map, which differs from an id recorded with an empty list;
// optional_list depends on that difference. The pointer leads into m, so it is good only while m
// lives and its values stay unchanged.
const std::vector<std::string>* values_of(const Matches& m, std::string_view id) {
    auto it = m.values.find(id);
    return it == m.values.end() ? nullptr : &it->second;
}

// Takes the first value and ignores later ones. An id with no values is an error, but a value that
// is an empty string counts as given.
Conversion<std::string> text(const Matches& m, std::string_view id) {
    const auto* v = values_of(m, id);
    if (!v || v->empty()) return missing_argument(id);
    return v->front();
}

// Only wraps the text in a path; whether such a file exists is not checked at this stage.
Conversion<fs::path> path(const Matches& m, std::string_view id) {
    auto t = text(m, id);
    if (!t) return std::unexpected(std::move(t.error()));
    return fs::path(*t);
}

// A flag needs a recorded value even when it is off: an id without values is a MissingArgument
// error here, not false. Only the exact text "true" gives true; "1" or "TRUE" gives false.
Conversion<bool> flag(const Matches& m, std::string_view id) {
    const auto* v = values_of(m, id);
    if (!v || v->empty()) return missing_argument(id);
    return v->front() == "true";
}

// Same lookup as text(), but an absent id is an ordinary result here, so callers have no error to
// pass on.
std::optional<std::string> optional_text(const Matches& m, std::string_view id) {
    const auto* v = values_of(m, id);
    if (!v || v->empty()) return std::nullopt;
    return v->front();
}

// An absent id and an empty list both come back as an empty vector; use optional_list where the
// caller must tell them apart.
std::vector<std::string> text_list(const Matches& m, std::string_view id) {
    const auto* v = values_of(m, id);
    return v ? *v : std::vector<std::string>{};
}

std::vector<fs::path> path_list(const Matches& m, std::string_view id) {
    std::vector<fs::path> out;
    if (const auto* v = values_of(m, id))
        for (const std::string& s : *v) out.emplace_back(s);
    return out;
}

// Absent when the option was not given at all; a given list replaces.
std::optional<std::vector<std::string>> optional_list(const Matches& m, std::string_view id) {
    const auto* v = values_of(m, id);
    // Tests for null only, so an id recorded with an empty list gives an engaged optional that
    // holds an empty vector.
    if (!v) return std::nullopt;
    return *v;
}

// The bound is inclusive and applied while parsing, so a caller may narrow the result to the type
// whose maximum it passed. The message carries the raw value, the id and the parser's reason.
Conversion<std::uint64_t> to_unsigned(std::string_view id, const std::string& value, std::uint64_t max) {
    auto parsed = detail::parse_unsigned(value, max);
    if (!parsed.value)
        return conversion_error(ConversionErrorKind::InvalidValue,
                                fmt::format("invalid value '{}' for '{}': {}", value, id, parsed.reason));
    return *parsed.value;
}

Conversion<std::uint32_t> u32(const Matches& m, std::string_view id) {
    auto t = text(m, id);
    if (!t) return std::unexpected(std::move(t.error()));
    auto v = to_unsigned(id, *t, std::numeric_limits<std::uint32_t>::max());
    if (!v) return std::unexpected(std::move(v.error()));
    // The cast loses nothing because the bound was applied above: 4294967295 gets here, while
    // 4294967296 has already become an InvalidValue error instead of wrapping to 0.
    return static_cast<std::uint32_t>(*v);
}

// The result has two layers: the outer one fails on a malformed number, the inner one is empty
// when the id is absent. "90" gives 90, "abc" gives an InvalidValue error, and no value at all
// gives a successful empty optional.
Conversion<std::optional<std::uint64_t>> optional_u64(const Matches& m, std::string_view id) {
    auto t = optional_text(m, id);
    if (!t) return std::optional<std::uint64_t>{};
    auto v = to_unsigned(id, *t, std::numeric_limits<std::uint64_t>::max());
    if (!v) return std::unexpected(std::move(v.error()));
    return std::optional<std::uint64_t>(*v);
}

// The nested subcommand of a family, or the missing-subcommand error.
Conversion<const Matches*> chosen(const Matches& family) {
    // A nested subcommand with an empty name counts as none. The pointer returned below still
    // belongs to family, which must outlive its use.
    if (!family.subcommand || family.subcommand->name.empty()) return missing_subcommand();
    return family.subcommand.get();
}

using Reader = Conversion<CliCommand> (*)(const Matches&);

// Gives commands that take no arguments the Reader signature, so they can stand in kReaders beside
// the others.
template <class T>
Conversion<CliCommand> plain(const Matches&) {
    return T{};
}

// The readers below share this pattern: start from a default value, fill it field by field, and
// let SORVIK_TRY hand the first failed lookup back to the caller, so a half-filled command is
// never returned. The ids are plain strings that the compiler cannot check against the grammar.
Conversion<CliCommand> read_app(const Matches& m) {
    cmd::App r;
    r.hidden = SORVIK_TRY(flag(m, "hidden"));
    return r;
}

Conversion<CliCommand> read_daemon(const Matches& m) {
    cmd::Daemon r;
    r.headless = SORVIK_TRY(flag(m, "headless"));
    return r;
}

Conversion<CliCommand> read_autorecord(const Matches& m) {
    cmd::Autorecord r;
    r.state = SORVIK_TRY(text(m, "state"));
    return r;
}

// No lookup here can fail, so this reader has no error path; an option that is absent stays
// nullopt.
Conversion<CliCommand> read_ui(const Matches& m) {
    return cmd::Ui{.meeting = optional_text(m, "meeting"), .tab = optional_text(m, "tab"), .find = optional_text(m, "find")};
}

Conversion<CliCommand> read_record(const Matches& m) {
    cmd::Record r;
    // An omitted value stays empty instead of becoming 0, so the command can tell the two apart.
    r.seconds = SORVIK_TRY(optional_u64(m, "seconds"));
    r.process = SORVIK_TRY(flag(m, "process"));
    return r;
}

// Only the file and the two flags can make this reader fail; absent lists become empty and absent
// texts become nullopt.
Conversion<CliCommand> read_import(const Matches& m) {
    cmd::Import r;
    r.file = SORVIK_TRY(path(m, "file"));
    r.title = optional_text(m, "title");
    r.context = path_list(m, "context");
    r.participants = text_list(m, "participants");
    r.no_process = SORVIK_TRY(flag(m, "no_process"));
    r.no_analyze = SORVIK_TRY(flag(m, "no_analyze"));
    r.provider = optional_text(m, "provider");
    r.project = optional_text(m, "project");
    return r;
}

Conversion<CliCommand> read_attach(const Matches& m) {
    cmd::Attach r;
    r.meeting = SORVIK_TRY(text(m, "meeting"));
    r.files = path_list(m, "files");
    return r;
}

Conversion<CliCommand> read_edit(const Matches& m) {
    cmd::Edit r;
    r.meeting = SORVIK_TRY(text(m, "meeting"));
    r.title = optional_text(m, "title");
    // Keeps "not mentioned" apart from a given list, which text_list, as used for an import, would
    // merge into one empty vector.
    r.participants = optional_list(m, "participants");
    r.notes = optional_text(m, "notes");
    return r;
}

Conversion<CliCommand> read_transcribe(const Matches& m) {
    cmd::Transcribe r;
    r.meeting = SORVIK_TRY(text(m, "meeting"));
    r.force = SORVIK_TRY(flag(m, "force"));
    return r;
}

Conversion<CliCommand> read_analyze(const Matches& m) {
    cmd::Analyze r;
    r.meeting = SORVIK_TRY(text(m, "meeting"));
    r.provider = optional_text(m, "provider");
    r.documents = text_list(m, "documents");
    return r;
}

Conversion<CliCommand> read_process(const Matches& m) {
    cmd::Process r;
    r.meeting = SORVIK_TRY(text(m, "meeting"));
    r.force = SORVIK_TRY(flag(m, "force"));
    r.provider = optional_text(m, "provider");
    return r;
}

Conversion<CliCommand> read_list(const Matches& m) {
    cmd::List r;
    r.json = SORVIK_TRY(flag(m, "json"));
    return r;
}

Conversion<CliCommand> read_show(const Matches& m) {
    cmd::Show r;
    r.meeting = SORVIK_TRY(text(m, "meeting"));
    r.transcript = SORVIK_TRY(flag(m, "transcript"));
    r.path = SORVIK_TRY(flag(m, "path"));
    return r;
}

Conversion<CliCommand> read_speaker(const Matches& m) {
    cmd::Speaker r;
    r.meeting = SORVIK_TRY(text(m, "meeting"));
    r.label = SORVIK_TRY(text(m, "label"));
    r.name = SORVIK_TRY(text(m, "name"));
    return r;
}

Conversion<CliCommand> read_export(const Matches& m) {
    cmd::Export r;
    r.meeting = SORVIK_TRY(text(m, "meeting"));
    r.format = SORVIK_TRY(text(m, "format"));
    r.what = SORVIK_TRY(text(m, "what"));
    // Without the option the field keeps the default that cmd::Export gives it.
    if (auto out = optional_text(m, "output")) r.output = fs::path(*out);
    return r;
}

Conversion<CliCommand> read_delete(const Matches& m) {
    cmd::Delete r;
    r.meeting = SORVIK_TRY(text(m, "meeting"));
    r.yes = SORVIK_TRY(flag(m, "yes"));
    return r;
}

Conversion<CliCommand> read_doctor(const Matches& m) {
    cmd::Doctor r;
    r.test_audio = SORVIK_TRY(flag(m, "test_audio"));
    return r;
}

Conversion<CliCommand> read_models(const Matches& m) {
    cmd::Models r;
    // The name is checked first because parse_models_command fails on a missing or unknown one.
    // Skipping the call leaves r.command at its default, so a bare `models` still converts. The
    // parser gets m itself, since it picks out the nested subcommand on its own.
    if (m.subcommand && is_models_subcommand(m.subcommand->name)) r.command = SORVIK_TRY(parse_models_command(m));
    return r;
}

Conversion<CliCommand> read_llm(const Matches& m) { return cmd::Llm{.test = optional_text(m, "test")}; }

Conversion<CliCommand> read_config(const Matches& m) {
    cmd::Config r;
    // Same default rule as in read_models: only a name known to is_config_subcommand reaches the
    // parser.
    if (m.subcommand && is_config_subcommand(m.subcommand->name)) r.command = SORVIK_TRY(parse_config_command(m));
    return r;
}

Conversion<CliCommand> read_project(const Matches& m) {
    cmd::Project r;
    // There is no default to fall back on as with models and config: a bare `project` ends in the
    // MissingSubcommand error.
    r.command = SORVIK_TRY(parse_project_command(m));
    return r;
}

Conversion<CliCommand> read_render_icon(const Matches& m) {
    cmd::RenderIcon r;
    r.path = SORVIK_TRY(path(m, "path"));
    r.size = SORVIK_TRY(u32(m, "size"));
    return r;
}

Conversion<CliCommand> read_watch(const Matches& m) {
    cmd::Watch r;
    r.pid = SORVIK_TRY(u32(m, "pid"));
    r.restart = SORVIK_TRY(flag(m, "restart"));
    return r;
}

Conversion<CliCommand> read_autostart(const Matches& m) {
    cmd::Autostart r;
    // As with `project`, a missing nested subcommand is an error here.
    r.command = SORVIK_TRY(parse_autostart_command(m));
    return r;
}

// Pairs a subcommand name with the function that builds its typed value.
struct Entry {
    std::string_view name;
    Reader read;
};

// Searched from front to back for an equal name, so the order does not matter as long as the names
// are distinct.
constexpr std::array kReaders{
    Entry{cmd::App::kName, read_app},
    Entry{cmd::Daemon::kName, read_daemon},
    Entry{cmd::Autorecord::kName, read_autorecord},
    Entry{cmd::Ui::kName, read_ui},
    Entry{cmd::Status::kName, plain<cmd::Status>},
    Entry{cmd::Start::kName, plain<cmd::Start>},
    Entry{cmd::Stop::kName, plain<cmd::Stop>},
    Entry{cmd::Pause::kName, plain<cmd::Pause>},
    Entry{cmd::Resume::kName, plain<cmd::Resume>},
    Entry{cmd::Record::kName, read_record},
    Entry{cmd::Import::kName, read_import},
    Entry{cmd::Attach::kName, read_attach},
    Entry{cmd::Edit::kName, read_edit},
    Entry{cmd::Transcribe::kName, read_transcribe},
    Entry{cmd::Analyze::kName, read_analyze},
    Entry{cmd::Process::kName, read_process},
    Entry{cmd::List::kName, read_list},
    Entry{cmd::Show::kName, read_show},
    Entry{cmd::Speaker::kName, read_speaker},
    Entry{cmd::Export::kName, read_export},
    Entry{cmd::Delete::kName, read_delete},
    Entry{cmd::Devices::kName, plain<cmd::Devices>},
    Entry{cmd::Doctor::kName, read_doctor},
    Entry{cmd::Models::kName, read_models},
    Entry{cmd::Update::kName, plain<cmd::Update>},
    Entry{cmd::Llm::kName, read_llm},
    Entry{cmd::Config::kName, read_config},
    Entry{cmd::Project::kName, read_project},
    Entry{cmd::RenderIcon::kName, read_render_icon},
    Entry{cmd::Watch::kName, read_watch},
    Entry{cmd::Autostart::kName, read_autostart},
};

// Compares the two counts, so a new alternative in CliCommand stops the build until a row is added
// above.
static_assert(kReaders.size() == std::variant_size_v<CliCommand>, "one reader per subcommand value");

}  // namespace

// Picks the reader by the top-level name and returns its result, error or value, unchanged. For
// "show", read_show looks up the meeting and its two flags and returns a cmd::Show. The readers
// copy what they take out, so the command does not depend on matches after the return.
Conversion<CliCommand> command_from_matches(Matches matches) {
    if (matches.name.empty()) return missing_subcommand();
    for (const Entry& e : kReaders)
        if (e.name == matches.name) return e.read(matches);
    return unrecognized_subcommand(matches.name);
}

// Keep these names in step with parse_models_command: a name handled there but absent here would
// make read_models silently use its default.
bool is_models_subcommand(std::string_view name) { return name == "list" || name == "download"; }

// Bound to parse_config_command in the same way: a new nested subcommand has to be added in both
// places.
bool is_config_subcommand(std::string_view name) {
    return name == "path" || name == "show" || name == "edit" || name == "set";
}

Conversion<ModelsCommand> parse_models_command(const Matches& models) {
    // chosen() returns a pointer into models, so this reference stays valid after the statement
    // ends.
    const Matches& sub = *SORVIK_TRY(chosen(models));
    if (sub.name == "list") return ModelsList{};
    if (sub.name == "download") {
        ModelsDownload d;
        // Looked up in sub, not in models, because the argument belongs to the nested subcommand.
        d.name = SORVIK_TRY(text(sub, "name"));
        return d;
    }
    return unrecognized_subcommand(sub.name);
}

Conversion<ConfigCommand> parse_config_command(const Matches& config) {
    const Matches& sub = *SORVIK_TRY(chosen(config));
    if (sub.name == "path") return ConfigPath{};
    if (sub.name == "show") return ConfigShow{};
    if (sub.name == "edit") return ConfigEdit{};
    if (sub.name == "set") {
        ConfigSet set;
        set.key = SORVIK_TRY(text(sub, "key"));
        // Both texts are required, but neither is interpreted here; they go on as written.
        set.value = SORVIK_TRY(text(sub, "value"));
        return set;
    }
    return unrecognized_subcommand(sub.name);
}

// The nested subcommands carry no arguments, so an enum value is enough where the other families
// return a struct for each.
Conversion<AutostartCommand> parse_autostart_command(const Matches& autostart) {
    const Matches& sub = *SORVIK_TRY(chosen(autostart));
    if (sub.name == "enable") return AutostartCommand::Enable;
    if (sub.name == "disable") return AutostartCommand::Disable;
    if (sub.name == "status") return AutostartCommand::Status;
    return unrecognized_subcommand(sub.name);
}

// Each branch builds its own struct from the nested matches, and the first failed lookup ends the
// conversion. Names are compared exactly, and one that no branch takes falls through to the error
// at the end.
Conversion<ProjectCommand> parse_project_command(const Matches& project) {
    const Matches& sub = *SORVIK_TRY(chosen(project));
    const std::string& name = sub.name;
    if (name == "list") return ProjectList{};
    if (name == "create") {
        ProjectCreate c;
        c.name = SORVIK_TRY(text(sub, "name"));
        // For a new project an absent list and an empty one mean the same, so text_list is enough.
        c.participants = text_list(sub, "participants");
        c.vocabulary = text_list(sub, "vocabulary");
        c.description = optional_text(sub, "description");
        return c;
    }
    if (name == "show") {
        ProjectShow s;
        s.project = SORVIK_TRY(text(sub, "project"));
        return s;
    }
    if (name == "edit") {
        ProjectEdit e;
        e.project = SORVIK_TRY(text(sub, "project"));
        e.name = optional_text(sub, "name");
        e.description = optional_text(sub, "description");
        // Unlike in `create`, an absent list must stay distinct from a given one, so that an edit
        // can leave the field alone.
        e.participants = optional_list(sub, "participants");
        e.vocabulary = optional_list(sub, "vocabulary");
        e.instructions = optional_text(sub, "instructions");
        return e;
    }
    if (name == "attach") {
        ProjectAttach a;
        a.project = SORVIK_TRY(text(sub, "project"));
        a.files = path_list(sub, "files");
        // path_list reports no error for an absent id, so the need for at least one file is
        // enforced here, with the same error kind that text() uses.
        if (a.files.empty()) return missing_argument("files");
        return a;
    }
    if (name == "assign") {
        ProjectAssign a;
        a.meeting = SORVIK_TRY(text(sub, "meeting"));
        a.project = SORVIK_TRY(text(sub, "project"));
        return a;
    }
    // The project may be absent; that is passed on as nullopt and not treated as an error.
    if (name == "active") return ProjectActive{.project = optional_text(sub, "project")};
    if (name == "delete") {
        ProjectDelete d;
        d.project = SORVIK_TRY(text(sub, "project"));
        d.yes = SORVIK_TRY(flag(sub, "yes"));
        return d;
    }
    return unrecognized_subcommand(name);
}

}  // namespace sorvik::cli
