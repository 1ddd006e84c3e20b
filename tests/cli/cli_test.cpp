/*
 * Tests the command line from its words to the action taken. parse() turns a list of words into
 * either a Cli with a command value or a ParseExit with an exit code and the texts for the two
 * output streams; parsed() and exited() unwrap one outcome each and report the other as a test
 * failure. Tables of lines cover what is accepted, rejected and answered with help, while some
 * tests walk grammar() to hold the tables, the help and the value types together. The last tests
 * pass parsed lines to run() with the home folder redirected to a temporary one.
 */
#include "cli/cli.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/grammar.hpp"
#include "daemon/daemon.hpp"
#include "daemon_files/files.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"

namespace sorvik::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

// Used in failure messages only. Words are joined by blanks without quotes, so "Ann Lee" as one
// word looks the same as two.
std::string joined(const Args& args) { return fmt::format("sorvik {}", fmt::join(args, " ")); }

// The parsed command line, or a test failure naming the line.
Cli parsed(const Args& args) {
    // ADD_FAILURE() records the failure but does not leave the function, so a default Cli goes
    // back to the caller. Callers therefore check that a command is present before they read it.
    auto result = parse(args);
    if (auto* exit = std::get_if<ParseExit>(&result)) {
        ADD_FAILURE() << joined(args) << " did not parse: code " << exit->code << "\n" << exit->err << exit->out;
        return {};
    }
    return std::get<Cli>(result);
}

// The counterpart of parsed(), for lines that should end the run, be it with an error, help or
// version text. If the line parses after all, the failure is recorded and a default value
// returned, so the caller's own checks may fail in addition.
ParseExit exited(const Args& args) {
    auto result = parse(args);
    if (auto* exit = std::get_if<ParseExit>(&result)) return *exit;
    ADD_FAILURE() << joined(args) << " parsed, but should have ended the run";
    return {};
}

// ---- Accepted command lines -------------------------------------------------------------------

TEST(CliParse, SubcommandValuesWithTheirDefaults) {
    struct Case {
        Args args;
        // The whole value is compared, so a row checks the kind of command, the fields it names
        // and also that the fields it leaves out keep their defaults.
        CliCommand expected;
    };
    // Some rows show a rule by their numbers. "+90" reads as 90, and 18446744073709551615 is 2^64
    // - 1, the largest value of an unsigned 64-bit integer. Repeated lists add up: "-c a.pdf
    // b.pptx -c c.xlsx" gives three files in order. For edit, a field that was not given stays
    // unset, which differs from an empty text given with --notes. Words such as the provider
    // "whatever" pass, so the parser does not judge them.
    const std::vector<Case> cases = {
        {{"app"}, cmd::App{.hidden = false}},
        {{"app", "--hidden"}, cmd::App{.hidden = true}},
        {{"daemon", "--headless"}, cmd::Daemon{.headless = true}},
        {{"daemon"}, cmd::Daemon{.headless = false}},
        // Any word parses; the dispatcher judges it.
        {{"autorecord", "ON"}, cmd::Autorecord{.state = "ON"}},
        {{"ui"}, cmd::Ui{}},
        {{"ui", "--meeting", "abc", "--tab=transcript", "--find", "budget"},
         cmd::Ui{.meeting = "abc", .tab = "transcript", .find = "budget"}},
        {{"status"}, cmd::Status{}},
        {{"start"}, cmd::Start{}},
        {{"stop"}, cmd::Stop{}},
        {{"pause"}, cmd::Pause{}},
        {{"resume"}, cmd::Resume{}},
        {{"record"}, cmd::Record{}},
        {{"record", "--seconds", "90"}, cmd::Record{.seconds = 90}},
        {{"record", "--seconds=+90", "--process"}, cmd::Record{.seconds = 90, .process = true}},
        {{"record", "--seconds", "0"}, cmd::Record{.seconds = 0}},
        {{"record", "--seconds", "18446744073709551615"}, cmd::Record{.seconds = 18446744073709551615ull}},
        {{"import", "rec.wav"}, cmd::Import{.file = "rec.wav"}},
        {{"import", "rec.wav", "-c", "a.pdf", "b.pptx", "-c", "c.xlsx"},
         cmd::Import{.file = "rec.wav", .context = {"a.pdf", "b.pptx", "c.xlsx"}}},
        {{"import", "rec.wav", "-ca.pdf", "--context=b.pdf"}, cmd::Import{.file = "rec.wav", .context = {"a.pdf", "b.pdf"}}},
        {{"import", "rec.wav", "--participants", "Ann Lee", "Bo", "--no-process", "--no-analyze", "--provider",
          "whatever", "--project", "Alpha", "--title", "Kick-off"},
         cmd::Import{.file = "rec.wav",
                     .title = "Kick-off",
                     .participants = {"Ann Lee", "Bo"},
                     .no_process = true,
                     .no_analyze = true,
                     .provider = "whatever",
                     .project = "Alpha"}},
        // "--" ends a list of values; after it, words that look like options are values.
        {{"import", "-c", "a.pdf", "--", "rec.wav"}, cmd::Import{.file = "rec.wav", .context = {"a.pdf"}}},
        {{"speaker", "latest", "--", "-R2", "Ann"}, cmd::Speaker{.meeting = "latest", .label = "-R2", .name = "Ann"}},
        // A lone hyphen is a value; after "--" and after "=" so is anything.
        {{"attach", "latest", "-"}, cmd::Attach{.meeting = "latest", .files = {"-"}}},
        {{"edit", "latest", "--participants=-5", "B"}, cmd::Edit{.meeting = "latest", .participants = std::vector<std::string>{"-5", "B"}}},
        {{"attach", "latest", "--", "-5"}, cmd::Attach{.meeting = "latest", .files = {"-5"}}},
        {{"speaker", "latest", "--", "--verbose=2", "Ann"}, cmd::Speaker{.meeting = "latest", .label = "--verbose=2", .name = "Ann"}},
        {{"attach", "latest", "a.pdf", "b.docx"}, cmd::Attach{.meeting = "latest", .files = {"a.pdf", "b.docx"}}},
        {{"attach", "latest", "a.pdf", "-v", "b.docx"}, cmd::Attach{.meeting = "latest", .files = {"a.pdf", "b.docx"}}},
        {{"edit", "latest"}, cmd::Edit{.meeting = "latest"}},
        {{"edit", "latest", "--title", "X"}, cmd::Edit{.meeting = "latest", .title = "X"}},
        {{"edit", "latest", "--participants", "A", "B", "--notes", "n", "--title", "T"},
         cmd::Edit{.meeting = "latest", .title = "T", .participants = std::vector<std::string>{"A", "B"}, .notes = "n"}},
        // An empty word is still a value.
        {{"edit", "latest", "--notes", ""}, cmd::Edit{.meeting = "latest", .notes = ""}},
        {{"transcribe", "m1", "--force"}, cmd::Transcribe{.meeting = "m1", .force = true}},
        {{"analyze", "m1"}, cmd::Analyze{.meeting = "m1"}},
        {{"analyze", "m1", "--document", "minutes", "--document=brief", "--provider", "openai"},
         cmd::Analyze{.meeting = "m1", .provider = "openai", .documents = {"minutes", "brief"}}},
        {{"process", "m1", "--force", "--provider", "codex-cli"},
         cmd::Process{.meeting = "m1", .force = true, .provider = "codex-cli"}},
        {{"list"}, cmd::List{}},
        {{"list", "--json"}, cmd::List{.json = true}},
        {{"show"}, cmd::Show{.meeting = "latest"}},
        {{"show", "m1", "--transcript", "--path"}, cmd::Show{.meeting = "m1", .transcript = true, .path = true}},
        {{"speaker", "latest", "R2", "Robin Hale"}, cmd::Speaker{.meeting = "latest", .label = "R2", .name = "Robin Hale"}},
        // A subcommand's name is an ordinary value where a value is expected.
        {{"speaker", "latest", "list", "app"}, cmd::Speaker{.meeting = "latest", .label = "list", .name = "app"}},
        {{"export", "latest"}, cmd::Export{.meeting = "latest", .format = "md", .what = "transcript"}},
        {{"export", "latest", "--format", "pdf", "--what", "notes", "-o", "out.pdf"},
         cmd::Export{.meeting = "latest", .format = "pdf", .what = "notes", .output = fs::path("out.pdf")}},
        {{"export", "latest", "--what=tracks", "-odir"},
         cmd::Export{.meeting = "latest", .format = "md", .what = "tracks", .output = fs::path("dir")}},
        {{"delete", "m1"}, cmd::Delete{.meeting = "m1"}},
        {{"delete", "m1", "--yes"}, cmd::Delete{.meeting = "m1", .yes = true}},
        {{"devices"}, cmd::Devices{}},
        {{"doctor", "--test-audio"}, cmd::Doctor{.test_audio = true}},
        {{"models"}, cmd::Models{}},
        {{"models", "list"}, cmd::Models{.command = ModelsList{}}},
        {{"models", "download", "tiny"}, cmd::Models{.command = ModelsDownload{.name = "tiny"}}},
        {{"update"}, cmd::Update{}},
        {{"llm"}, cmd::Llm{}},
        {{"llm", "--test", "claude-cli"}, cmd::Llm{.test = "claude-cli"}},
        {{"config"}, cmd::Config{}},
        {{"config", "path"}, cmd::Config{.command = ConfigPath{}}},
        {{"config", "show"}, cmd::Config{.command = ConfigShow{}}},
        {{"config", "edit"}, cmd::Config{.command = ConfigEdit{}}},
        {{"config", "set", "llm.provider", "codex-cli"},
         cmd::Config{.command = ConfigSet{.key = "llm.provider", .value = "codex-cli"}}},
        {{"__render-icon", "icon.png", "256"}, cmd::RenderIcon{.path = "icon.png", .size = 256}},
        {{"__watch", "1234", "--restart"}, cmd::Watch{.pid = 1234, .restart = true}},
        {{"__watch", "4294967295"}, cmd::Watch{.pid = 4294967295u}},
        {{"__pdf-text", "/tmp/-v.pdf"}, cmd::PdfText{.path = "/tmp/-v.pdf"}},
        {{"autostart", "enable"}, cmd::Autostart{.command = AutostartCommand::Enable}},
        {{"autostart", "disable"}, cmd::Autostart{.command = AutostartCommand::Disable}},
        {{"autostart", "status"}, cmd::Autostart{.command = AutostartCommand::Status}},
    };
    for (const Case& c : cases) {
        Cli cli = parsed(c.args);
        // Stops the test here, because reading an empty optional on the next line would be
        // undefined behavior.
        ASSERT_TRUE(cli.command.has_value()) << joined(c.args);
        EXPECT_TRUE(*cli.command == c.expected) << joined(c.args);
    }
}

// The subcommands of project are compared by their inner value, since the outer one is
// cmd::Project in each row.
TEST(CliParse, ProjectSubcommands) {
    struct Case {
        Args args;
        ProjectCommand expected;
    };
    // The rows leave out the word "project", which the loop puts in front. In edit, an unset list
    // differs from a given one, so only the options that were typed carry a value. "none" arrives
    // as an ordinary word, for active as for assign, while active without a word leaves the
    // project unset.
    const std::vector<Case> cases = {
        {{"list"}, ProjectList{}},
        {{"create", "Alpha"}, ProjectCreate{.name = "Alpha"}},
        // One value per use: a comma and a space stay inside the one entry.
        {{"create", "Alpha", "--participants", "Ann", "--participants", "Bo, Cy", "--vocabulary", "ACL",
          "--description", "Phase 2"},
         ProjectCreate{.name = "Alpha", .participants = {"Ann", "Bo, Cy"}, .vocabulary = {"ACL"}, .description = "Phase 2"}},
        {{"show", "Alpha"}, ProjectShow{.project = "Alpha"}},
        {{"edit", "Alpha"}, ProjectEdit{.project = "Alpha"}},
        {{"edit", "Alpha", "--participants", "Ann"},
         ProjectEdit{.project = "Alpha", .participants = std::vector<std::string>{"Ann"}}},
        {{"edit", "Alpha", "--name", "Beta", "--description", "d", "--vocabulary", "x", "--vocabulary", "y",
          "--instructions", "i"},
         ProjectEdit{.project = "Alpha",
                     .name = "Beta",
                     .description = "d",
                     .vocabulary = std::vector<std::string>{"x", "y"},
                     .instructions = "i"}},
        {{"attach", "Alpha", "a.pdf", "b.docx"}, ProjectAttach{.project = "Alpha", .files = {"a.pdf", "b.docx"}}},
        {{"assign", "latest", "none"}, ProjectAssign{.meeting = "latest", .project = "none"}},
        {{"active"}, ProjectActive{}},
        {{"active", "none"}, ProjectActive{.project = "none"}},
        {{"delete", "Alpha"}, ProjectDelete{.project = "Alpha"}},
        {{"delete", "Alpha", "--yes"}, ProjectDelete{.project = "Alpha", .yes = true}},
    };
    for (const Case& c : cases) {
        // A copy, because the row is const and needs the family's name in front.
        Args args = c.args;
        args.insert(args.begin(), "project");
        Cli cli = parsed(args);
        ASSERT_TRUE(cli.command.has_value()) << joined(args);
        // Gives a null pointer when another command was parsed, so the check that follows has to
        // stop the test before the pointer is used.
        const auto* project = std::get_if<cmd::Project>(&*cli.command);
        ASSERT_NE(project, nullptr) << joined(args);
        EXPECT_TRUE(project->command == c.expected) << joined(args);
    }
}

// A single value per use: a second word after --participants is a surplus positional.
TEST(CliParse, ProjectListsTakeOneValuePerUse) {
    // Alpha fills the name and Ann the option, so Bo has no place left. The --participants of
    // import and edit differ: there one use takes several words.
    auto exit = exited({"project", "create", "Alpha", "--participants", "Ann", "Bo"});
    EXPECT_EQ(exit.code, 2);
    EXPECT_THAT(exit.err, HasSubstr("unexpected argument 'Bo' found"));
}

// The count adds up over all levels of the line, before, between and after the subcommands, and a
// cluster such as -vv counts once per letter.
TEST(CliParse, VerbosityCountsEveryWhereAndSaturates) {
    struct Case {
        Args args;
        int verbose;
        std::string_view subcommand;
    };
    // More uses than the limit of 255. The count has to stop there; wrapping at 256 would give 44
    // instead.
    Args many(300, "-v");
    // In the project row, one -v and one -vv make 3, although an option with its value stands
    // between them. The name expected is the outermost subcommand, "project" and not "create", and
    // it is empty when the line has none.
    const std::vector<Case> cases = {
        {{}, 0, ""},
        {{"-vv"}, 2, ""},
        {{"-v", "-v"}, 2, ""},
        {{"--verbose", "--verbose"}, 2, ""},
        {{"-vvv", "list"}, 3, "list"},
        {{"list", "--json", "-v"}, 1, "list"},
        {{"-v", "list", "-v"}, 2, "list"},
        {{"project", "create", "A", "-v", "--participants", "x", "-vv"}, 3, "project"},
        {{"models", "-v", "download", "-v", "tiny"}, 2, "models"},
        {many, 255, ""},
    };
    for (const Case& c : cases) {
        Cli cli = parsed(c.args);
        EXPECT_EQ(cli.verbose, c.verbose) << joined(c.args);
        EXPECT_EQ(subcommand_name(cli), c.subcommand) << joined(c.args);
    }
}

// Every subcommand of the grammar parses, with its required arguments filled, into the value
// of the same name: the tables and the value types agree.
TEST(CliParse, EveryGrammarSubcommandReachesItsValue) {
    // Walks the grammar itself, so a subcommand added to it is tested here without a new row. It
    // fails if the parser does not turn the new name into a value with that same name.
    for (const CommandDef& def : grammar().subcommands) {
        Args args{def.name};
        // A family that requires a subcommand would otherwise end the run. Its first child is
        // taken and that child's own arguments are not filled in, so the first one listed has to
        // need none.
        if (def.subcommand_required) args.push_back(def.subcommands.front().name);
        // "7" serves for every kind of required argument: it is valid as text, as a path and as
        // the number that __watch and __render-icon expect. Optional arguments are left out, which
        // tests that they really can be.
        for (const ArgDef& arg : def.args)
            if (arg.kind == ArgKind::Positional && arg.required) args.push_back("7");
        Cli cli = parsed(args);
        EXPECT_EQ(subcommand_name(cli), def.name) << joined(args);
    }
}

// The values follow the grammar one for one and in its order, so no value lacks a command.
TEST(CliParse, ValuesAndGrammarSubcommandsAgreeInOrder) {
    // Expands to one kName for each alternative of the variant, in the order of declaration. The
    // index sequence is needed because an alternative can be picked only by a compile-time number.
    const auto names = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::vector<std::string_view>{std::variant_alternative_t<I, CliCommand>::kName...};
    }(std::make_index_sequence<std::variant_size_v<CliCommand>>{});
    std::vector<std::string_view> grammar_names;
    for (const CommandDef& def : grammar().subcommands) grammar_names.push_back(def.name);
    // Comparing the whole lists catches a missing name, a surplus one and a changed order. A new
    // command therefore goes to the same position in CliCommand and in the grammar.
    EXPECT_EQ(names, grammar_names);
}

// ---- Rejected command lines --------------------------------------------------------------------

TEST(CliParse, RejectedCommandLines) {
    // Both texts are searched for as parts of the output, so a row may give just the beginning of
    // a long usage line, such as "sorvik speaker".
    struct Case {
        Args args;
        std::string message;  // part of the "error: " line
        std::string usage;    // the usage line shown with it
    };
    // The usage line belongs to the innermost command reached: "config set a b c" shows that of
    // config set, while "models LIST" stays at models because LIST was not recognized. Names are
    // matched with their case. The numeric limits are tested one past the end:
    // 18446744073709551616 is 2^64 and 4294967296 is 2^32, while the largest values that fit are
    // among the accepted lines above.
    const std::vector<Case> cases = {
        {{"bogus"}, "unrecognized subcommand 'bogus'", "sorvik [OPTIONS] [COMMAND]"},
        {{"--bogus"}, "unexpected argument '--bogus' found", "sorvik [OPTIONS] [COMMAND]"},
        {{"list", "--bogus"}, "unexpected argument '--bogus' found", "sorvik list [OPTIONS]"},
        {{"status", "start"}, "unexpected argument 'start' found", "sorvik status [OPTIONS]"},
        {{"resume", "x"}, "unexpected argument 'x' found", "sorvik resume [OPTIONS]"},
        {{"ui", "latest"}, "unexpected argument 'latest' found", "sorvik ui [OPTIONS]"},
        {{"list", "--", "foo"}, "unexpected argument 'foo' found", "sorvik list [OPTIONS]"},
        {{"list", "--version"}, "unexpected argument '--version' found", "sorvik list [OPTIONS]"},
        {{"project", "list", "--json"}, "unexpected argument '--json' found", "sorvik project list [OPTIONS]"},
        {{"models", "LIST"}, "unrecognized subcommand 'LIST'", "sorvik models [OPTIONS] [COMMAND]"},
        {{"config", "Show"}, "unrecognized subcommand 'Show'", "sorvik config [OPTIONS] [COMMAND]"},
        {{"autostart", "Enable"}, "unrecognized subcommand 'Enable'", "sorvik autostart [OPTIONS] <COMMAND>"},
        {{"project", "--yes"}, "unexpected argument '--yes' found", "sorvik project [OPTIONS] <COMMAND>"},
        {{"project", "-v"}, "a subcommand is required but one was not provided", "sorvik project [OPTIONS] <COMMAND>"},
        {{"speaker", "latest", "R2", "Robin", "extra"}, "unexpected argument 'extra' found",
         "sorvik speaker [OPTIONS] <MEETING> <LABEL> <NAME>"},
        {{"config", "set", "a", "b", "c"}, "unexpected argument 'c' found", "sorvik config set [OPTIONS] <KEY> <VALUE>"},
        // Missing required positionals, all named together.
        {{"autorecord"}, "the following required arguments were not provided:\n  <STATE>",
         "sorvik autorecord [OPTIONS] <STATE>"},
        {{"attach", "latest"}, "the following required arguments were not provided:\n  <FILES>...",
         "sorvik attach [OPTIONS] <MEETING> <FILES>..."},
        {{"attach"}, "the following required arguments were not provided:\n  <MEETING>\n  <FILES>...",
         "sorvik attach [OPTIONS] <MEETING> <FILES>..."},
        {{"speaker", "latest"}, "not provided:\n  <LABEL>\n  <NAME>", "sorvik speaker"},
        {{"models", "download"}, "not provided:\n  <NAME>", "sorvik models download [OPTIONS] <NAME>"},
        {{"config", "set", "llm.provider"}, "not provided:\n  <VALUE>", "sorvik config set"},
        {{"project", "attach", "Alpha"}, "not provided:\n  <FILES>...", "sorvik project attach"},
        {{"__render-icon", "icon.png"}, "not provided:\n  <SIZE>", "sorvik __render-icon [OPTIONS] <PATH> <SIZE>"},
        // -c takes every word up to the next option, the recording included.
        {{"import", "-c", "a.pdf", "rec.wav"}, "not provided:\n  <FILE>", "sorvik import [OPTIONS] <FILE>"},
        {{"edit", "--participants", "A", "latest"}, "not provided:\n  <MEETING>", "sorvik edit"},
        // Options without their value.
        {{"import", "rec.wav", "--participants"},
         "a value is required for '--participants <PARTICIPANTS>...' but none was supplied", "sorvik import"},
        {{"ui", "--meeting", "--tab", "notes"}, "a value is required for '--meeting <MEETING>' but none was supplied",
         "sorvik ui [OPTIONS]"},
        // A word that begins with a hyphen ends a list of values.
        {{"import", "f", "--participants", "A", "-5"}, "unexpected argument '-5' found", "sorvik import"},
        {{"edit", "m", "--participants", "A", "---x"}, "unexpected argument '---x' found", "sorvik edit"},
        {{"attach", "m", "a.pdf", "-1"}, "unexpected argument '-1' found", "sorvik attach"},
        {{"export", "m", "-o"}, "a value is required for '--output <OUTPUT>' but none was supplied", "sorvik export"},
        {{"project", "create", "A", "--participants"}, "a value is required for '--participants <PARTICIPANTS>'",
         "sorvik project create"},
        // Values that do not convert.
        {{"record", "--seconds", "abc"}, "invalid value 'abc' for '--seconds <SECONDS>': invalid digit found in string",
         "sorvik record"},
        {{"record", "--seconds=-5"}, "invalid value '-5' for '--seconds <SECONDS>': invalid digit found in string",
         "sorvik record"},
        {{"record", "--seconds", "18446744073709551616"}, "number too large to fit in target type", "sorvik record"},
        {{"record", "--seconds="}, "a value is required for '--seconds <SECONDS>'", "sorvik record"},
        {{"__watch", "12a"}, "invalid value '12a' for '<PID>': invalid digit found in string", "sorvik __watch"},
        {{"__watch", "-1"}, "invalid value '-1' for '<PID>': invalid digit found in string", "sorvik __watch"},
        {{"__watch", "4294967296"}, "invalid value '4294967296' for '<PID>': number too large to fit in target type",
         "sorvik __watch"},
        {{"__render-icon", "i.png", ""}, "cannot parse integer from empty string", "sorvik __render-icon"},
        // Single-use arguments given twice.
        {{"app", "--hidden", "--hidden"}, "the argument '--hidden' cannot be used multiple times", "sorvik app"},
        {{"transcribe", "m", "--force", "--force"}, "the argument '--force' cannot be used multiple times",
         "sorvik transcribe"},
        {{"ui", "--tab", "a", "--tab=b"}, "the argument '--tab <TAB>' cannot be used multiple times", "sorvik ui"},
        {{"project", "edit", "A", "--name", "x", "--name", "y"}, "the argument '--name <NAME>' cannot be used multiple times",
         "sorvik project edit"},
        // Flags take no value.
        {{"-v=1"}, "unexpected value '1' found; a flag takes no value", "sorvik [OPTIONS]"},
        {{"--verbose=2"}, "unexpected value for '--verbose' found; the flag takes no value", "sorvik [OPTIONS]"},
        {{"delete", "m", "--yes=no"}, "unexpected value for '--yes' found", "sorvik delete"},
        // Values the flag's own parser would let through as "no value".
        {{"list", "--json=true"}, "unexpected value for '--json' found", "sorvik list [OPTIONS]"},
        {{"app", "--hidden="}, "unexpected value for '--hidden' found", "sorvik app [OPTIONS]"},
        {{"--verbose=true", "list"}, "unexpected value for '--verbose' found", "sorvik"},
        {{"-v=1", "list"}, "unexpected value '1' found; a flag takes no value", "sorvik [OPTIONS] [COMMAND]"},
        {{"list", "--help=1"}, "unexpected value for '--help' found", "sorvik list [OPTIONS]"},
        {{"--version=x"}, "unexpected value for '--version' found", "sorvik [OPTIONS] [COMMAND]"},
        {{"--version=true"}, "unexpected value for '--version' found", "sorvik [OPTIONS] [COMMAND]"},
        // Text must be UTF-8; paths need not be.
        {{"speaker", "latest", "R2", "Bad\xff"}, "invalid UTF-8 was detected in one or more arguments", "sorvik speaker"},
        {{"ui", "--find", "\xc0\xaf"}, "invalid UTF-8 was detected in one or more arguments", "sorvik ui"},
        {{"record", "--seconds", "9\xff"}, "invalid UTF-8 was detected in one or more arguments", "sorvik record"},
        {{"help", "bogus"}, "unrecognized subcommand 'bogus'", "sorvik [OPTIONS] [COMMAND]"},
    };
    for (const Case& c : cases) {
        auto exit = exited(c.args);
        // A rejected line gives code 2 and leaves standard output empty, so a script that reads
        // the output does not take an error for data.
        EXPECT_EQ(exit.code, 2) << joined(c.args);
        EXPECT_EQ(exit.out, "") << joined(c.args);
        EXPECT_THAT(exit.err, HasSubstr(c.message)) << joined(c.args);
        EXPECT_THAT(exit.err, HasSubstr("Usage: " + c.usage)) << joined(c.args);
        // The message has to come first, before the usage line.
        EXPECT_TRUE(exit.err.starts_with("error: ")) << exit.err;
    }
}

// After "--" a word is a value even when it reads like -h or --version: a positional takes it, or
// it is surplus; it never asks for help.
TEST(CliParse, HelpAndVersionWordsAfterTheSeparatorAreValues) {
    struct Case {
        Args args;
        std::string message;  // empty: the line parses
        std::string usage;
    };
    // The fifth row has two words that nothing takes, and the first one, --bogus, is the one
    // reported. In "-- -vh" the word stays whole and is not split into a verbosity flag and a call
    // for help. The last row parses, since the files of attach take any number of words.
    const std::vector<Case> cases = {
        {{"list", "--", "-h"}, "unexpected argument '-h' found", "sorvik list [OPTIONS]"},
        {{"list", "--", "--help"}, "unexpected argument '--help' found", "sorvik list [OPTIONS]"},
        {{"project", "list", "--", "-vh"}, "unexpected argument '-vh' found", "sorvik project list [OPTIONS]"},
        {{"config", "set", "k", "v", "--", "--help"}, "unexpected argument '--help' found", "sorvik config set"},
        {{"list", "--bogus", "--", "-h"}, "unexpected argument '--bogus' found", "sorvik list [OPTIONS]"},
        {{"attach", "m", "--", "--help", "-V"}, "", ""},
    };
    for (const Case& c : cases) {
        // Calls parse() directly, because exited() would record a failure for the row that is
        // meant to parse.
        auto result = parse(c.args);
        if (c.message.empty()) {
            EXPECT_TRUE(std::holds_alternative<Cli>(result)) << joined(c.args);
            continue;
        }
        auto exit = exited(c.args);
        EXPECT_EQ(exit.code, 2) << joined(c.args);
        EXPECT_EQ(exit.out, "") << joined(c.args);
        EXPECT_THAT(exit.err, HasSubstr("error: " + c.message)) << joined(c.args);
        EXPECT_THAT(exit.err, HasSubstr("Usage: " + c.usage)) << joined(c.args);
    }
    // The table shows only that this line parses. Here both words have to arrive in the list of
    // files, in order and with their hyphens.
    Cli cli = parsed({"attach", "m", "--", "--help", "-V"});
    ASSERT_TRUE(cli.command);
    EXPECT_TRUE(*cli.command == CliCommand(cmd::Attach{.meeting = "m", .files = {"--help", "-V"}}));
}

// Help and version do not pass over a word that nothing took before them; a missing argument,
// which only the end of the line reveals, does not stop them.
TEST(CliParse, WordsNothingTookBeforeHelpOrVersionAreErrors) {
    struct Case {
        Args args;
        std::string message;  // empty: the help or version is printed
        std::string usage;
    };
    // Order on the line decides. In "list --bogus -h" the unknown option comes first and is the
    // error; in "list --help --bogus" help comes first and the rest is not judged. "speaker m
    // --help" lacks two required arguments and still prints help.
    const std::vector<Case> cases = {
        {{"bogus", "--help"}, "unrecognized subcommand 'bogus'", "sorvik [OPTIONS] [COMMAND]"},
        {{"bogus", "-V"}, "unrecognized subcommand 'bogus'", "sorvik [OPTIONS] [COMMAND]"},
        {{"list", "--bogus", "-h"}, "unexpected argument '--bogus' found", "sorvik list [OPTIONS]"},
        {{"speaker", "m", "R1", "Ann", "extra", "--help"}, "unexpected argument 'extra' found", "sorvik speaker"},
        {{"models", "LIST", "--help"}, "unrecognized subcommand 'LIST'", "sorvik models [OPTIONS] [COMMAND]"},
        {{"list", "--help", "--bogus"}, "", ""},
        {{"speaker", "m", "--help"}, "", ""},
        {{"-V", "bogus"}, "", ""},
    };
    for (const Case& c : cases) {
        auto exit = exited(c.args);
        // Help and version count as success: code 0 and nothing on the error stream. Their text is
        // checked in the CliHelp tests.
        if (c.message.empty()) {
            EXPECT_EQ(exit.code, 0) << joined(c.args);
            EXPECT_EQ(exit.err, "") << joined(c.args);
            continue;
        }
        EXPECT_EQ(exit.code, 2) << joined(c.args);
        EXPECT_EQ(exit.out, "") << joined(c.args);
        EXPECT_THAT(exit.err, HasSubstr("error: " + c.message)) << joined(c.args);
        EXPECT_THAT(exit.err, HasSubstr("Usage: " + c.usage)) << joined(c.args);
    }
}

// A file name on a POSIX system may hold bytes that are not UTF-8, so path arguments take them as
// they are, while text arguments with such bytes are rejected in the table above.
TEST(CliParse, PathsAcceptAnyBytes) {
    Cli cli = parsed({"import", "rec\xff.wav", "-c", "ctx\xfe.pdf"});
    ASSERT_TRUE(cli.command);
    const auto& import = std::get<cmd::Import>(*cli.command);
    // native() gives the stored bytes without conversion, so the comparison shows that 0xFF was
    // neither replaced nor dropped.
    EXPECT_EQ(import.file.native(), "rec\xff.wav");
    ASSERT_EQ(import.context.size(), 1u);
    EXPECT_EQ(import.context[0].native(), "ctx\xfe.pdf");
}

// ---- Help and version --------------------------------------------------------------------------

TEST(CliHelp, VersionPrintsNameAndVersion) {
    // The third line shows that a verbosity flag before -V does not get in its way.
    for (const Args& args : {Args{"--version"}, Args{"-V"}, Args{"-v", "-V"}}) {
        auto exit = exited(args);
        EXPECT_EQ(exit.code, 0) << joined(args);
        // The version is a string literal from the build, joined to its neighbors at compile time;
        // the whole output has to match, the line break included.
        EXPECT_EQ(exit.out, "sorvik " SORVIK_VERSION "\n") << joined(args);
        EXPECT_EQ(exit.err, "");
    }
}

// The option in both spellings and the help subcommand have to give the same top-level text.
TEST(CliHelp, TopLevelListsVisibleSubcommandsInOrder) {
    for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"help"}}) {
        auto exit = exited(args);
        EXPECT_EQ(exit.code, 0) << joined(args);
        EXPECT_EQ(exit.err, "");
        const std::string& out = exit.out;
        EXPECT_TRUE(out.starts_with("Records your meetings automatically, transcribes them locally and writes "
                                    "speaker-attributed notes with your own LLM.\n"))
            << out;
        EXPECT_THAT(out, HasSubstr("Usage: sorvik [OPTIONS] [COMMAND]"));
        EXPECT_THAT(out, HasSubstr("-v, --verbose...  More logging (-v info, -vv debug)"));
        EXPECT_THAT(out, HasSubstr("Print help"));
        EXPECT_THAT(out, HasSubstr("-V, --version"));
        EXPECT_THAT(out, HasSubstr("Print this message or the help of the given subcommand(s)"));
        // Hidden commands parse like the others, as the accepted lines show, but are left out of
        // the list.
        EXPECT_THAT(out, Not(HasSubstr("__watch")));
        EXPECT_THAT(out, Not(HasSubstr("__render-icon")));
        // Each search begins at the previous hit, so a command listed before its predecessor is
        // not found and the test fails. The pattern of a line break, two blanks, the name and a
        // blank matches the row of a command and not a mention inside a description.
        std::size_t at = 0;
        for (const CommandDef& def : grammar().subcommands) {
            if (def.hidden) continue;
            auto found = out.find("\n  " + def.name + " ", at);
            ASSERT_NE(found, std::string::npos) << def.name << " missing or out of order";
            at = found;
        }
        // The help entry comes after the last visible command.
        EXPECT_NE(out.find("\n  help ", at), std::string::npos);
    }
}

TEST(CliHelp, SubcommandHelpShowsItsArgumentsAndTexts) {
    struct Case {
        Args args;
        std::vector<std::string> shown;
        std::vector<std::string> not_shown;
    };
    // What must be absent matters too. -V belongs to the top level only, so import does not list
    // it. --headless still parses for daemon but is not advertised. For project create,
    // --participants ends without "..." because it takes one value per use, whereas import shows
    // the dots. The help of "project edit" must not carry the description text that belongs to
    // create.
    const std::vector<Case> cases = {
        {{"import", "--help"},
         {"Import an audio/video recording made elsewhere and process it", "Usage: sorvik import [OPTIONS] <FILE>",
          "-c, --context <CONTEXT>...", "Related files: slides, docs, spreadsheets, PDFs, images, videos...",
          "--participants <PARTICIPANTS>...", "Only import; don't transcribe/analyze yet", "openai-compatible)",
          "-v, --verbose..."},
         {"-V, --version"}},
        {{"daemon", "-h"}, {"Run only the background recorder"}, {"--headless", "Accepted for compatibility"}},
        {{"show", "-h"}, {"[MEETING]", "[default: latest]"}, {}},
        {{"analyze", "-h"}, {"--document <DOCUMENTS>"}, {}},
        {{"export", "-h"}, {"-o, --output <OUTPUT>", "[default: md]", "Audio formats: m4a, wav [default: transcript]"}, {}},
        {{"ui", "-h"},
         {"notes | transcript | speakers | context | details \u2014 or a page: settings, formats, ai, setup, projects, "
          "project=<id>",
          "highlighted (like \u2318F)"},
         {}},
        {{"help", "import"}, {"Usage: sorvik import [OPTIONS] <FILE>"}, {}},
        {{"__watch", "--help"}, {"Crash watchdog", "Start the app again after a crash in a graphics driver"}, {}},
        {{"project", "--help"},
         {"Organize meetings into projects that share context", "Usage: sorvik project [OPTIONS] <COMMAND>",
          "List projects", "Move a meeting into a project (\"none\" to unfile it)", "\n  help "},
         {}},
        {{"project", "help", "create"},
         {"Usage: sorvik project create [OPTIONS] <NAME>", "What the project is about: goals, phase, who's who"},
         {}},
        {{"help", "project", "edit"}, {"Usage: sorvik project edit [OPTIONS] <PROJECT>"}, {"goals, phase"}},
        {{"project", "create", "-h"}, {"--participants <PARTICIPANTS>\n"}, {"<PARTICIPANTS>..."}},
        {{"config", "set", "--help"}, {"Set a value, e.g. `sorvik config set llm.provider codex-cli`", "<KEY> <VALUE>"}, {}},
        {{"models", "--help"}, {"Manage Whisper models", "Usage: sorvik models [OPTIONS] [COMMAND]", "\n  download"}, {}},
        // Help wins over arguments that would not parse.
        {{"attach", "--help"}, {"Usage: sorvik attach [OPTIONS] <MEETING> <FILES>..."}, {}},
    };
    for (const Case& c : cases) {
        auto exit = exited(c.args);
        EXPECT_EQ(exit.code, 0) << joined(c.args);
        EXPECT_EQ(exit.err, "") << joined(c.args);
        // The texts are looked for one by one and in no particular order, so the layout between
        // them may change without breaking a row.
        for (const std::string& s : c.shown) EXPECT_THAT(exit.out, HasSubstr(s)) << joined(c.args);
        for (const std::string& s : c.not_shown) EXPECT_THAT(exit.out, Not(HasSubstr(s))) << joined(c.args);
    }
}

// Nothing follows the family's name in these lines, and the help is shown in place of an error
// message, yet with code 2 and on the error stream. A flag before the name makes no difference,
// but one after it does: "project -v" is rejected above with an "error: " line.
TEST(CliHelp, FamilyThatNeedsASubcommandShowsItsHelpAsAnError) {
    struct Case {
        Args args;
        std::string usage;
    };
    for (const Case& c : {Case{{"project"}, "Usage: sorvik project [OPTIONS] <COMMAND>"},
                          Case{{"-v", "autostart"}, "Usage: sorvik autostart [OPTIONS] <COMMAND>"}}) {
        auto exit = exited(c.args);
        EXPECT_EQ(exit.code, 2) << joined(c.args);
        EXPECT_EQ(exit.out, "");
        EXPECT_THAT(exit.err, HasSubstr(c.usage));
        EXPECT_THAT(exit.err, HasSubstr("Commands:"));
        EXPECT_THAT(exit.err, Not(HasSubstr("error:")));
    }
}

// parse_or_exit() takes the arguments as main() gets them and returns only if the line parses;
// otherwise it prints and ends the process.
TEST(CliHelp, ParseOrExitPrintsAndEndsTheProcess) {
    // The words are taken by value because argv needs pointers to writable characters, and these
    // copies live until the call is over.
    auto run = [](std::vector<std::string> words) {
        std::vector<char*> argv;
        static std::string program = "sorvik";
        argv.push_back(program.data());
        for (std::string& w : words) argv.push_back(w.data());
        // As in main(), a null pointer closes the array and is not counted, hence the size less
        // one below.
        argv.push_back(nullptr);
        parse_or_exit(static_cast<int>(argv.size() - 1), argv.data());
    };
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. Its
    // last argument is a pattern for the error stream; the empty one matches anything, because the
    // version goes to standard output.
    EXPECT_EXIT(run({"--version"}), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(run({"list", "--bogus"}), ::testing::ExitedWithCode(2), "unexpected argument '--bogus' found");
    EXPECT_EXIT(run({"project"}), ::testing::ExitedWithCode(2), "Usage: sorvik project");

    // A line that parses returns to its caller, so this one can run in the test process itself.
    // The first word is the program's name and is skipped: the subcommand found is "list".
    std::vector<std::string> words{"sorvik", "-vv", "list", "--json"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    Cli cli = parse_or_exit(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(cli.verbose, 2);
    EXPECT_EQ(subcommand_name(cli), "list");
}

// ---- The dispatcher ----------------------------------------------------------------------------

// While a window runs (it holds the service's lock), a window launch hands its request over as
// "show:" with the meeting, tab and find texts as typed, and succeeds at once.
TEST(CliRun, WindowLaunchesHandTheirRequestToTheRunningWindow) {
    testing::TempDir home;
    // Has to come before the lock and the control file are used, so that the test works on the
    // temporary home and not on the user's own. The guard lives as long as the test.
    testing::EnvGuard env("SORVIK_HOME", home.path().string());
    testing::EnvGuard no_restart("SORVIK_GPU_RESTART", std::nullopt);
    // The test holds the lock in place of a running window. The variable has to stay in scope
    // through the loop, because with the lock free run() would find no window to hand the request
    // to.
    auto held = daemon::lock_file();
    // Checks both layers, that the call succeeded and that it really returned a lock.
    ASSERT_TRUE(held && *held);
    struct Case {
        Args args;
        std::string command;
    };
    // Three fields follow "show", divided by colons, and an empty one keeps its colon, so a launch
    // without a request gives "show:::". The find text may itself hold a colon, as in "budget:
    // Q3"; it is not escaped and stays readable because it is the last field. "app --hidden" asks
    // for the window like a plain launch does.
    const std::vector<Case> cases = {
        {{}, "show:::"},
        {{"app", "--hidden"}, "show:::"},
        {{"ui", "--meeting", "latest", "--tab", "transcript", "--find", "budget: Q3"}, "show:latest:transcript:budget: Q3"},
        {{"ui", "--find", "x"}, "show:::x"},
    };
    // The home folder is new, so the first request carries 1 and each later one adds 1. The first
    // two rows send the same command text, and only this number tells the second request from the
    // first.
    std::uint64_t nonce = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        // Returns once the request is written to the control file. No window has to answer, since
        // in this test there is none.
        auto status = run(parsed(c.args));
        ASSERT_TRUE(status) << status.error().full();
        // The file is read again for each row, because every request replaces the one before it.
        auto control = daemon_files::read_json_control(paths::daemon_control_file());
        ASSERT_TRUE(control);
        EXPECT_EQ(control->command, c.command);
        EXPECT_EQ(control->nonce, ++nonce);
    }
}

// `__watch` goes to the crash watchdog, never to a "not available" arm.
TEST(CliRun, WatchGoesToTheCrashWatchdog) {
    // A temporary home again, so that anything the watchdog reads or writes there stays away from
    // the user's files.
    testing::TempDir home;
    testing::EnvGuard env("SORVIK_HOME", home.path().string());
    // Above any kernel's pid_max yet a positive pid_t: no process has it, so nothing is waited for.
    Cli cli = parsed({"__watch", "2147483000"});
    auto status = run(cli);
    // Success and failure both pass, since the outcome for a process that does not exist is not
    // the point. The one thing ruled out is the message of a command that this build does not
    // offer.
    if (!status) {
        EXPECT_THAT(status.error().full(), Not(HasSubstr("is not available in this build yet")));
    }
}

}  // namespace
}  // namespace sorvik::cli
