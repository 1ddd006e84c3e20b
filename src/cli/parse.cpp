// Parsing the process arguments: CLI11 splits the words along the grammar and writes them into
// the subcommand value, then the checks it cannot make our way run over the same tables; only a
// line that passes them all hands its value on.
#include "cli/cli.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "cli/detail/grammar_detail.hpp"
#include "cli/grammar.hpp"
#include "cli/terminal.hpp"

namespace sorvik::cli {

namespace {

// One command on the way from the top to the chosen subcommand.
struct Level {
    CLI::App* app;
    const CommandDef* def;
};

std::vector<Level> selected_levels(CLI::App& top) {
    std::vector<Level> levels{{&top, &grammar()}};
    while (true) {
        const Level& last = levels.back();
        auto subs = last.app->get_subcommands();
        if (subs.empty()) break;
        CLI::App* sub = subs.front();
        const CommandDef* def = nullptr;
        if (sub->get_name() == "help") {
            def = &detail::help_command_def();
        } else {
            for (const CommandDef& s : last.def->subcommands)
                if (s.name == sub->get_name()) def = &s;
        }
        if (!def) break;  // cannot happen: the CLI11 command is built from the same tables
        levels.push_back({sub, def});
    }
    return levels;
}

std::vector<std::string> path_of(const std::vector<Level>& levels, std::size_t count) {
    std::vector<std::string> path;
    for (std::size_t i = 0; i < count && i < levels.size(); ++i) path.push_back(levels[i].def->name);
    return path;
}

ParseExit error_exit(const std::string& message, const CommandDef& def, const std::vector<std::string>& path) {
    return ParseExit{2, "",
                     fmt::format("error: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message,
                                 usage_text(def, path))};
}

ParseExit error_at(const std::vector<Level>& levels, std::size_t index, const std::string& message) {
    return error_exit(message, *levels[index].def, path_of(levels, index + 1));
}

// The message for a word that no argument took.
std::string leftover_message(const std::string& word, const CommandDef& def) {
    // CLI11 hands back what follows a flag letter in "-v=1" as "-=1".
    if (word.starts_with("-=")) return fmt::format("unexpected value '{}' found; a flag takes no value", word.substr(2));
    if (word.size() > 1 && word.front() == '-') return fmt::format("unexpected argument '{}' found", word);
    bool takes_positional =
        std::any_of(def.args.begin(), def.args.end(), [](const ArgDef& a) { return a.kind == ArgKind::Positional; });
    if (!def.subcommands.empty() && !takes_positional) return fmt::format("unrecognized subcommand '{}'", word);
    return fmt::format("unexpected argument '{}' found", word);
}

// The deepest command holding words that nothing took, if any.
std::optional<ParseExit> leftover_exit(const std::vector<Level>& levels) {
    const std::size_t last = levels.size() - 1;
    for (std::size_t i = levels.size(); i-- > 0;) {
        auto rest = levels[i].app->remaining(false);
        if (rest.empty()) continue;
        // A word left with a parent of the chosen subcommand came after it, past a "--" the
        // subcommand had no use for: it is the subcommand's surplus, not a subcommand name.
        // "-v=1" before the subcommand leaves its "-=1" with the level that took the -v.
        if (rest.front().starts_with("-=")) return error_at(levels, i, leftover_message(rest.front(), *levels[i].def));
        if (i < last) return error_at(levels, last, fmt::format("unexpected argument '{}' found", rest.front()));
        return error_at(levels, i, leftover_message(rest.front(), *levels[i].def));
    }
    return std::nullopt;
}

std::size_t options_given(const CLI::App& app) {
    std::size_t n = 0;
    for (const CLI::Option* opt : app.get_options()) n += opt->count();
    return n;
}

std::string flag_value_message(std::string_view long_name) {
    return fmt::format("unexpected value for '--{}' found; the flag takes no value", long_name);
}

// CLI11 lets "--json=true", "--json=" and "--verbose=true" through as if the flag stood alone, but
// a flag takes no value. Such a word can only have been taken by a flag of the chosen commands
// (deepest first, as CLI11 looks them up); words after "--" are values. `builtins` also checks
// the help and version flags, which end parsing before any other check.
std::optional<ParseExit> flag_value_exit(const std::vector<Level>& levels, const std::vector<std::string>& args,
                                         bool builtins) {
    const std::size_t last = levels.size() - 1;
    for (const std::string& word : args) {
        if (word == "--") break;
        if (!word.starts_with("--")) continue;
        const auto eq = word.find('=');
        if (eq == std::string::npos) continue;
        const std::string_view name = std::string_view(word).substr(2, eq - 2);
        for (std::size_t i = levels.size(); i-- > 0;)
            for (const ArgDef& arg : levels[i].def->args)
                if (arg.kind == ArgKind::Flag && arg.long_name == name)
                    return error_at(levels, i, flag_value_message(name));
        if (name == "verbose" || (builtins && name == "help")) return error_at(levels, last, flag_value_message(name));
        if (builtins && name == "version") return error_at(levels, 0, flag_value_message(name));
    }
    return std::nullopt;
}

// A list of values ends at the next word that begins with a hyphen. CLI11 goes on past such a
// word when it cannot be an option name of its ("-5", "---x", "-!"), so a list value that stood
// as a word of its own before any "--" and begins with a hyphen is refused here. A lone "-" is
// a value, and so is a value joined to its option by "=" or given after "--".
std::optional<ParseExit> hyphen_list_value_exit(const std::vector<Level>& levels,
                                                const std::vector<std::string>& args) {
    const auto end = std::find(args.begin(), args.end(), "--");
    for (std::size_t i = 0; i < levels.size(); ++i) {
        for (const ArgDef& arg : levels[i].def->args) {
            if (arg.occurs != Occurs::OneOrMore) continue;
            const CLI::Option* opt = levels[i].app->get_option_no_throw(detail::cli11_key(arg));
            if (!opt) continue;
            for (const std::string& value : opt->results()) {
                if (value.size() < 2 || value[0] != '-') continue;
                if (std::find(args.begin(), end, value) != end)
                    return error_at(levels, i, fmt::format("unexpected argument '{}' found", value));
            }
        }
    }
    return std::nullopt;
}

// Whether `word` is the built-in flag -<letter> / --<name>, alone or among clustered short flags.
bool names_builtin(std::string_view word, char letter, std::string_view name) {
    if (word.starts_with("--")) return word.substr(2) == name;
    return word.size() > 1 && word.front() == '-' && word.find(letter) != std::string_view::npos;
}

// Whether a word before any "--" asks for the built-in flag.
bool asks_for_builtin(const std::vector<std::string>& args, char letter, std::string_view name) {
    const auto separator = std::find(args.begin(), args.end(), "--");
    return std::any_of(args.begin(), separator, [&](const std::string& w) { return names_builtin(w, letter, name); });
}

// Words after "--" are values, yet CLI11 hands one that no positional takes back to the parent
// command, which then takes "-h" or "--version" there for its own flag. Such a word is surplus,
// not a request for help or the version.
std::optional<ParseExit> builtin_after_separator_exit(const std::vector<Level>& levels,
                                                      const std::vector<std::string>& args, char letter,
                                                      std::string_view name) {
    if (auto exit = leftover_exit(levels)) return *exit;
    const auto separator = std::find(args.begin(), args.end(), "--");
    auto word = std::find_if(separator, args.end(), [&](const std::string& w) { return names_builtin(w, letter, name); });
    if (word == args.end()) return std::nullopt;
    return error_at(levels, levels.size() - 1, fmt::format("unexpected argument '{}' found", *word));
}

// The parser stops at the first problem: a word that nothing took (an unknown subcommand or
// option, a surplus positional) before the help or version flag is reported, not passed over.
std::optional<ParseExit> leftover_before_builtin_exit(const std::vector<Level>& levels,
                                                      const std::vector<std::string>& args, char letter,
                                                      std::string_view name) {
    const auto separator = std::find(args.begin(), args.end(), "--");
    const auto builtin =
        std::find_if(args.begin(), separator, [&](const std::string& w) { return names_builtin(w, letter, name); });
    for (const Level& level : levels)
        for (const std::string& word : level.app->remaining(false))
            if (std::find(args.begin(), builtin, word) != builtin) return leftover_exit(levels);
    return std::nullopt;
}

ParseExit help_of(const std::vector<Level>& levels) {
    return ParseExit{0, help_text(*levels.back().def, path_of(levels, levels.size())), ""};
}

ParseExit from_cli11_error(CLI::App& top, const CLI::ParseError& e) {
    auto levels = selected_levels(top);
    const std::size_t last = levels.size() - 1;
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        // Only the families that need a subcommand make CLI11 require one.
        if (auto exit = leftover_exit(levels)) return *exit;
        if (options_given(*levels[last].app) == 0)
            return ParseExit{2, "", help_text(*levels[last].def, path_of(levels, levels.size()))};
        return error_at(levels, last, "a subcommand is required but one was not provided");
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        if (auto exit = leftover_exit(levels)) return *exit;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        std::string what = e.what();
        auto at = what.find(" was given a disallowed flag override");
        if (at != std::string::npos)
            return error_at(levels, last, flag_value_message(what.substr(0, at)));
    }
    return error_at(levels, last, e.what());
}

// The checks CLI11 leaves to us, in definition order: repeats, options without a value, UTF-8
// text, unsigned values, and the required positionals (all missing ones named together).
std::optional<ParseExit> check_level(const std::vector<Level>& levels, std::size_t index) {
    const Level& level = levels[index];
    std::vector<std::string> missing;
    for (const ArgDef& arg : level.def->args) {
        const CLI::Option* opt = level.app->get_option_no_throw(detail::cli11_key(arg));
        if (!opt) continue;  // cannot happen: the CLI11 command is built from the same tables
        const auto& results = opt->results();
        if (arg.kind != ArgKind::Positional && arg.occurs == Occurs::Once && results.size() > 1)
            return error_at(levels, index, fmt::format("the argument '{}' cannot be used multiple times", arg_usage(arg)));
        if (arg.kind == ArgKind::Flag) continue;
        for (const std::string& value : results) {
            if (value == detail::no_value_marker())
                return error_at(levels, index,
                                fmt::format("a value is required for '{}' but none was supplied", arg_usage(arg)));
            switch (arg.type) {
                case ValueType::Text:
                    if (!base::is_valid_utf8(value))
                        return error_at(levels, index, "invalid UTF-8 was detected in one or more arguments");
                    break;
                case ValueType::Path:
                    break;  // any operating-system string
                case ValueType::U64:
                case ValueType::U32: {
                    if (!base::is_valid_utf8(value))
                        return error_at(levels, index, "invalid UTF-8 was detected in one or more arguments");
                    const std::uint64_t max = arg.type == ValueType::U32 ? std::numeric_limits<std::uint32_t>::max()
                                                                         : std::numeric_limits<std::uint64_t>::max();
                    auto parsed = detail::parse_unsigned(value, max);
                    if (!parsed.value)
                        return error_at(levels, index,
                                        fmt::format("invalid value '{}' for '{}': {}", value, arg_usage(arg), parsed.reason));
                    break;
                }
            }
        }
        if (arg.kind == ArgKind::Positional && arg.required && results.empty()) missing.push_back(arg_usage(arg));
    }
    if (!missing.empty()) {
        std::string list;
        for (const std::string& m : missing) list += "\n  " + m;
        return error_at(levels, index, "the following required arguments were not provided:" + list);
    }
    return std::nullopt;
}

// `help [COMMAND]...` under the command at `index - 1`.
ParseExit help_exit(const std::vector<Level>& levels, std::size_t help_index) {
    const CommandDef* target = levels[help_index - 1].def;
    std::vector<std::string> path = path_of(levels, help_index);
    const CLI::Option* names = levels[help_index].app->get_option_no_throw("command");
    for (const std::string& name : names ? names->results() : std::vector<std::string>{}) {
        const CommandDef* next = nullptr;
        if (name == "help" && !target->subcommands.empty()) {
            next = &detail::help_command_def();
        } else {
            for (const CommandDef& s : target->subcommands)
                if (s.name == name) next = &s;
        }
        if (!next) return error_exit(fmt::format("unrecognized subcommand '{}'", name), *target, path);
        target = next;
        path.push_back(name);
    }
    return ParseExit{0, help_text(*target, path), ""};
}

std::uint8_t verbosity(const std::vector<Level>& levels) {
    std::size_t count = 0;
    for (const Level& level : levels)
        if (const CLI::Option* v = level.app->get_option_no_throw("--verbose")) count += v->count();
    return static_cast<std::uint8_t>(std::min<std::size_t>(count, 255));
}

}  // namespace

std::variant<Cli, ParseExit> parse(const std::vector<std::string>& args) {
    BoundCli bound;
    try {
        bound = build_cli();
    } catch (const CLI::Error& e) {
        // A grammar CLI11 refuses is a bug of ours; say so rather than crash.
        return ParseExit{2, "", fmt::format("error: the command-line definition is invalid: {}\n", e.what())};
    }
    CLI::App* top = bound.app.get();
    try {
        top->parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::CallForVersion&) {
        auto levels = selected_levels(*top);
        if (auto exit = flag_value_exit(levels, args, true)) return *exit;
        if (!asks_for_builtin(args, 'V', "version")) {
            if (asks_for_builtin(args, 'h', "help")) {
                if (auto exit = leftover_before_builtin_exit(levels, args, 'h', "help")) return *exit;
                return help_of(levels);
            }
            if (auto exit = builtin_after_separator_exit(levels, args, 'V', "version")) return *exit;
        }
        if (auto exit = leftover_before_builtin_exit(levels, args, 'V', "version")) return *exit;
        return ParseExit{0, version_text() + "\n", ""};
    } catch (const CLI::CallForHelp&) {
        auto levels = selected_levels(*top);
        if (auto exit = flag_value_exit(levels, args, true)) return *exit;
        if (!asks_for_builtin(args, 'h', "help"))
            if (auto exit = builtin_after_separator_exit(levels, args, 'h', "help")) return *exit;
        if (auto exit = leftover_before_builtin_exit(levels, args, 'h', "help")) return *exit;
        return help_of(levels);
    } catch (const CLI::ConversionError& e) {
        // "--version=x" is one CLI11 cannot convert; report it like any flag with a value.
        if (auto exit = flag_value_exit(selected_levels(*top), args, true)) return *exit;
        return from_cli11_error(*top, e);
    } catch (const CLI::ParseError& e) {
        return from_cli11_error(*top, e);
    }

    auto levels = selected_levels(*top);
    if (auto exit = flag_value_exit(levels, args, false)) return *exit;
    if (auto exit = hyphen_list_value_exit(levels, args)) return *exit;
    for (std::size_t i = 0; i < levels.size(); ++i)
        if (auto exit = check_level(levels, i)) return *exit;
    if (levels.size() > 1 && levels.back().def == &detail::help_command_def())
        return help_exit(levels, levels.size() - 1);

    Cli cli;
    cli.verbose = verbosity(levels);
    if (levels.size() > 1) cli.command = std::move(*bound.value);
    return cli;
}

Cli parse_or_exit(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    auto result = parse(args);
    if (auto* cli = std::get_if<Cli>(&result)) return std::move(*cli);
    const auto& exit = std::get<ParseExit>(result);
    write_out(exit.out);
    write_err(exit.err);
    if (const int failed = stdout_failure(); failed != 0 && exit.code == 0) {
        write_err(fmt::format("error: {}\n", ErrorChain::os_errno(failed).context("writing to standard output").full()));
        std::exit(1);
    }
    std::exit(exit.code);
}

std::string_view subcommand_name(const Cli& cli) {
    if (!cli.command) return "";
    return std::visit([](const auto& c) -> std::string_view { return std::decay_t<decltype(c)>::kName; },
                      *cli.command);
}

}  // namespace sorvik::cli
