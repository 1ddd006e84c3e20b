// `list`, `show`, `edit` and `delete` through the real program: lines, streams and exit codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/meeting_cmd.hpp"
#include "meeting/meeting.hpp"
#include "util/json.hpp"
#include "support/testing.hpp"

namespace sorvik {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Tests write meeting records with the library in this process and then run the real program on
// the same store. This process works in UTC and the child in Asia/Tokyo, so a time printed without
// conversion to the local zone would be nine hours off and fail the comparison. Most tests compare
// whole lines, since layout and choice of stream are part of what they check.
class MeetingCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::EnvGuard tz{"TZ", "UTC"};
    fs::path root() const { return dir / "data" / "meetings"; }

    // Stores a meeting and returns the entry, so that a test can change it and save it again. The
    // check is an EXPECT because the fatal ASSERT macros work only in functions that return void.
    meeting::MeetingEntry put(const std::string& id, const std::string& created, std::string title = {},
                              double duration = 0, model::MeetingStatus status = model::MeetingStatus::Analyzed) {
        meeting::MeetingEntry m{.dir = root() / id, .meta = {}};
        m.meta.id = id;
        m.meta.title = std::move(title);
        m.meta.created_at = model::parse_datetime(created).value();
        m.meta.duration_secs = duration;
        m.meta.status = status;
        fs::create_directories(m.dir);
        EXPECT_TRUE(meeting::save(m).has_value());
        return m;
    }
    // Makes the folders above the file first, so a test can also place files in folders that hold
    // no meeting yet.
    void file(const fs::path& p, const std::string& text) const {
        fs::create_directories(p.parent_path());
        testing::write_file(p, text);
    }
    testing::ProgramRun sorvik(std::vector<std::string> args, const std::optional<fs::path>& cwd = std::nullopt) const {
        args.insert(args.begin(), testing::sorvik_exe());
        return testing::run_program(args,
                                    {{"SORVIK_HOME", (dir / "data").string()},
                                     {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()},
                                     {"TALDRIM_HOME", std::nullopt},
                                     {"TZ", "Asia/Tokyo"}},
                                    std::nullopt, cwd);
    }
};

TEST_F(MeetingCommand, ListOnAnEmptyStore) {
    // The sentence for people names the folder of the store. With --json the answer is still a
    // valid, empty array, so a script need not treat an empty store apart.
    auto run = sorvik({"list"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "No meetings yet. Meetings are stored in " + root().string() + "\n");
    run = sorvik({"list", "--json"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "[]\n");
}

TEST_F(MeetingCommand, ListLayout) {
    // Rows are sorted by instant, newest first. 09:00 at +02:00 is 07:00 UTC and so comes below
    // the meeting of 08:00 UTC, though its clock time is later. Its missing title is made from the
    // start in Tokyo time, 07:00 + 9 hours = 16:00. Durations are cut, not rounded: 59.9 becomes
    // 59s, and 3725 seconds, which is 1h 2m 5s, becomes "1h 02m". An id too long for its column is
    // printed whole and pushes the rest to the right.
    put("2025-03-05_140307_standup", "2025-03-05T14:03:07Z", "Standup", 59.9, model::MeetingStatus::Transcribed);
    put("2025-03-06_090000_a-very-long-meeting-name-indeed", "2025-03-06T09:00:00+02:00", "", 3725,
        model::MeetingStatus::Recording);
    put("2025-03-06_080000_later-by-instant", "2025-03-06T08:00:00Z", "Later", 61);
    file(root() / "damaged" / "meeting.json", "{");
    auto run = sorvik({"list"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "2025-03-06_080000_later-by-instant     1m 01s  analyzed     Later\n"
              "2025-03-06_090000_a-very-long-meeting-name-indeed   1h 02m  recording    Meeting \u2014 Mar 6, 16:00\n"
              "2025-03-05_140307_standup                 59s  transcribed  Standup\n");
    // The skipped folder is logged and counted, on standard error only.
    EXPECT_EQ(std::ranges::count(run.err, '\n'), 2) << run.err;
    EXPECT_NE(run.err.find("skipping " + (root() / "damaged").string() + ": parsing "), std::string::npos);
    EXPECT_NE(run.err.find("Note: 1 meeting could not be read (see the log)\n"), std::string::npos) << run.err;
}

// A year the clock cannot hold once overflowed (an abort under UBSan, 1816 otherwise) in every
// command that lists meetings, and `edit` wrote the wrong year back. Only that meeting is refused.
TEST_F(MeetingCommand, DatesTheClockCannotHoldAreRefusedForThatMeetingOnly) {
    put("2025-03-05_140307_standup", "2025-03-05T14:03:07Z", "Standup", 59.9, model::MeetingStatus::Transcribed);
    const auto far = put("far", "2025-01-01T00:00:00Z", "Far");
    // The date is exchanged in the stored text, since the program's own date type cannot hold it.
    // Both dates are 20 characters long. Were the first one not found, replace would throw, so the
    // test cannot pass without the exchange.
    std::string json = read_file(meeting::meta_path(far));
    json.replace(json.find("2025-01-01T00:00:00Z"), 20, "9999-12-31T23:59:59Z");
    testing::write_file(meeting::meta_path(far), json);
    auto run = sorvik({"list"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "2025-03-05_140307_standup                 59s  transcribed  Standup\n");
    EXPECT_NE(run.err.find("skipping " + far.dir.string() + ": parsing "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("input is out of range"), std::string::npos) << run.err;
    // Naming the folder leads straight to the damaged record, without the listing that would skip
    // it. The edit has to fail before anything is written, and the last check compares the file's
    // full text.
    run = sorvik({"edit", far.dir.string(), "--title", "x"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("input is out of range"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(meeting::meta_path(far)), json);
}

// A title is outside text: on a terminal its control characters are shown, not obeyed (they
// could retitle the window or clear the screen); a pipe gets the title as it is.
TEST_F(MeetingCommand, ControlCharactersInTitlesAreShownEscapedOnATerminal) {
    if (!sorvik::testing::pseudo_terminals_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    // The first sequence, from escape to bell, sets a window title. U+009B is the single-character
    // form of escape and "[", so with "2J" after it the terminal would clear the screen; a filter
    // that looked only for the escape character would miss it.
    put("2025-03-05_140307_standup", "2025-03-05T14:03:07Z", "Stand\x1b]0;owned\x07up\u009b2J", 59.9);
    const std::map<std::string, std::optional<std::string>> env{{"SORVIK_HOME", (dir / "data").string()},
                                                                {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()},
                                                                {"TALDRIM_HOME", std::nullopt}};
    auto run = testing::run_program_on_terminal({testing::sorvik_exe(), "list"}, env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "2025-03-05_140307_standup                 59s  analyzed     Stand\\x1b]0;owned\\x07up\\u009b2J\n");
    run = sorvik({"list"});
    EXPECT_NE(run.out.find("Stand\x1b]0;owned\x07up"), std::string::npos);
}

// Notes hold what an AI answered and what others said: on a terminal, `show` writes out the
// control characters that would set the clipboard (OSC 52), hide text or move back over a line,
// keeping the line feeds and tabs of the Markdown; the stored error too. A pipe gets the bytes.
TEST_F(MeetingCommand, ShowWritesOutControlCharactersOnATerminal) {
    if (!sorvik::testing::pseudo_terminals_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    // The line feeds, the tab and the carriage return right before a line feed are ordinary text
    // and must survive. The lone carriage return must not: it would move the cursor back and let
    // "fake" cover the line before it, so it is written out as \x0d.
    const std::string notes = "# Notes\n\n\t- ok\x1b]52;c;ZWNobyBvd25lZA==\x07\r\n- \x1b[8mhidden\x1b[0m\rfake\n";
    auto m = put("2025-03-05_140307_standup", "2025-03-05T14:03:07Z", "Standup", 59.9);
    file(meeting::notes_path(m), notes);
    auto t = put("2025-03-06_140307_review", "2025-03-06T14:03:07Z", "Review", 59.9);
    file(meeting::transcript_md_path(t), "Hi\x1b[2J\n");
    // This meeting has a transcript but no notes, so `show` also prints the stored error, which
    // came from outside as well.
    t.meta.error = "HTTP 500: \x1b]0;owned\x07";
    ASSERT_TRUE(meeting::save(t));
    const std::map<std::string, std::optional<std::string>> env{{"SORVIK_HOME", (dir / "data").string()},
                                                                {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()},
                                                                {"TALDRIM_HOME", std::nullopt}};
    auto run = testing::run_program_on_terminal({testing::sorvik_exe(), "show", m.meta.id}, env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "# Notes\n\n\t- ok\\x1b]52;c;ZWNobyBvd25lZA==\\x07\r\n- \\x1b[8mhidden\\x1b[0m\\x0dfake\n\n");
    // Here only standard error is a terminal. Each stream is judged by itself: the transcript goes
    // out unchanged on standard output, while the error note beside it is written with escapes.
    run = testing::run_program_on_terminal({testing::sorvik_exe(), "show", t.meta.id}, env, testing::OnTerminal::Error);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Hi\x1b[2J\n\n");
    EXPECT_NE(run.err.find("Note: analysis did not complete: HTTP 500: \\x1b]0;owned\\x07\n"), std::string::npos) << run.err;
    run = sorvik({"show", m.meta.id});
    // `show` adds one line feed of its own, even after a text that already ends with one.
    EXPECT_EQ(run.out, notes + "\n");
}

// Log lines are coloured only on a terminal, and not at all when NO_COLOR asks for none.
TEST_F(MeetingCommand, LogLinesAreColouredOnlyOnATerminalWithoutNoColor) {
    if (!sorvik::testing::pseudo_terminals_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    // A damaged record makes `list` write a log line, which is the text whose colour is examined.
    file(root() / "broken" / "meeting.json", "{");
    // TERM names a terminal with colours, so a lack of colour can be put down to NO_COLOR or to
    // the stream. Passing nullopt leaves NO_COLOR unset.
    const auto run = [&](std::optional<std::string> no_color, testing::OnTerminal on) {
        return testing::run_program_on_terminal({testing::sorvik_exe(), "list"},
                                                {{"SORVIK_HOME", (dir / "data").string()},
                                                 {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()},
                                                 {"TALDRIM_HOME", std::nullopt},
                                                 {"TERM", "xterm-256color"},
                                                 {"NO_COLOR", no_color}},
                                                on);
    };
    const auto coloured = run(std::nullopt, testing::OnTerminal::Error);
    EXPECT_NE(coloured.err.find("skipping "), std::string::npos) << coloured.err;
    // Escape and "[" begin the sequences that set a colour.
    EXPECT_NE(coloured.err.find("\x1b["), std::string::npos) << coloured.err;
    // The first run has a terminal for the log but NO_COLOR set. The second has a terminal on
    // standard output only, which must not count, because log lines go to standard error.
    for (const auto& plain : {run("1", testing::OnTerminal::Error), run(std::nullopt, testing::OnTerminal::Output)}) {
        EXPECT_NE(plain.err.find("skipping "), std::string::npos) << plain.err;
        EXPECT_EQ(plain.err.find('\x1b'), std::string::npos) << plain.err;
    }
}

// Output that never arrives is a failed command: the listing, the help and the other quick
// commands report a write error of standard output and end with status 1.
TEST_F(MeetingCommand, AFailedWriteToStandardOutputFailsTheCommand) {
    put("2025-03-05_140307_standup", "2025-03-05T14:03:07Z", "Standup", 59.9);
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"list", "--json"}, {"status"}, {"config", "path"}, {"--help"}, {"--version"}};
    for (const auto& args : commands) {
        std::string line = testing::sorvik_exe();
        for (const auto& a : args) line += " '" + a + "'";
        // Opening /dev/full succeeds, but each write to it fails with "No space left on device".
        // The shell is there for the redirection, and exec puts the program in its place, so the
        // exit code is the program's own. With buffered output such a failure may not show before
        // the final flush, so a command that ignored the flush would end with 0.
        const auto run = testing::run_program({"/bin/sh", "-c", "exec " + line + " >/dev/full"},
                                              {{"SORVIK_HOME", (dir / "data").string()},
                                               {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()},
                                               {"TALDRIM_HOME", std::nullopt}});
        EXPECT_EQ(run.exit_code, 1) << args.at(0) << ": " << run.err;
        EXPECT_TRUE(run.err.starts_with("error: writing to standard output: No space left on device"))
            << args.at(0) << ": " << run.err;
    }
}

// A FIFO or a link to a device where a record belongs once hung `list`, `status` and the service:
// only regular files are read.
TEST_F(MeetingCommand, RecordsThatAreNotFilesAreSkippedWithoutWaiting) {
    put("2025-03-05_140307_standup", "2025-03-05T14:03:07Z", "Standup", 59.9);
    fs::create_directories(root() / "fifo");
    // Opening a FIFO for reading waits until someone opens it for writing, which nobody does here,
    // so a plain open would hang.
    ASSERT_EQ(::mkfifo((root() / "fifo" / "meeting.json").c_str(), 0600), 0);
    fs::create_directories(root() / "zero");
    // /dev/zero never comes to an end, so reading it whole would not finish. The link also shows
    // that the target of a link is what counts.
    fs::create_symlink("/dev/zero", root() / "zero" / "meeting.json");
    // `status` looks at this file to learn about the service; an unusable one has to read as a
    // service that is not running.
    fs::create_symlink("/dev/zero", dir / "data" / "daemon-state.json");
    auto run = sorvik({"list"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "2025-03-05_140307_standup                 59s  analyzed     Standup\n");
    EXPECT_NE(run.err.find("skipping " + (root() / "fifo").string()), std::string::npos) << run.err;
    run = sorvik({"status"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("not running"), std::string::npos) << run.out;
}

TEST_F(MeetingCommand, ListJsonRows) {
    auto m = put("2025-03-05_140307_caf\u00e9", "2025-03-05T14:03:07Z", "Caf\u00e9", 1.5);
    m.meta.ended_at = model::parse_datetime("2025-03-05T14:04:07Z").value();
    m.meta.date_source = model::DateSource::User;
    m.meta.tracks = {{.kind = model::TrackKind::Mic, .file = "mic.wav", .sample_rate = 16000, .duration_secs = 1.5}};
    ASSERT_TRUE(meeting::save(m).has_value());
    auto run = sorvik({"list", "--json"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string& out = run.out;
    // Keys are in order of name on each level: "dir", "id", "meta", then "apps" before
    // "created_at". The start, 14:03:07 UTC, is given in the child's zone as 23:03:07+09:00.
    ASSERT_TRUE(out.starts_with("[\n  {\n    \"dir\": \"" + m.dir.string() + "\",\n    \"id\": \"" + m.meta.id +
                                "\",\n    \"meta\": {\n      \"apps\": [],\n      \"created_at\": \"2025-03-05T23:03:07+09:00\","))
        << out;
    EXPECT_TRUE(out.ends_with("  }\n]\n"));
    // Gives the first place where the text occurs as a key; the quotes and the colon keep a value
    // with the same text from matching.
    auto pos = [&](const std::string& key) { return out.find("\"" + key + "\":"); };
    EXPECT_LT(pos("created_at"), pos("date_source"));
    EXPECT_LT(pos("duration_secs"), pos("ended_at"));
    EXPECT_LT(pos("title"), pos("tracks"));
    EXPECT_LT(pos("duration_secs"), pos("file"));  // inside a track: by name too
    EXPECT_LT(pos("file"), pos("kind"));
}

// `list --json` writes its text straight from the records; it must be the text of the rows'
// trees, for full records and for the failure of a record that cannot be written.
TEST(ListJson, SameTextAsTheRowTrees) {
    // The first record fills in most fields, among them text that needs escaping and numbers with
    // fractions. The second keeps its defaults, so empty and absent values are compared too.
    std::vector<meeting::MeetingEntry> list(2);
    list[0].dir = "/store/2025-03-05_140307_caf\u00e9";
    list[0].meta.id = "2025-03-05_140307_caf\u00e9";
    list[0].meta.title = "Caf\u00e9 \"weekly\"\n";
    list[0].meta.created_at = model::parse_datetime("2025-03-05T14:03:07+01:00").value();
    list[0].meta.ended_at = model::parse_datetime("2025-03-05T15:03:07+01:00").value();
    list[0].meta.duration_secs = 3600.25;
    list[0].meta.source = model::Imported{.original = "/home/ana/call.m4a"};
    list[0].meta.apps = {"Zoom", "Teams"};
    list[0].meta.tracks = {{model::TrackKind::Mic, "mic.wav", 48000, 1800.5}, {model::TrackKind::System, "system.wav", 44100, 0.1}};
    list[0].meta.events = {{0.0, "recording started"}, {12.5, "paused"}};
    list[0].meta.status = model::MeetingStatus::Failed;
    list[0].meta.error = "model missing";
    list[0].meta.speaker_names = {{"ME", "Ana"}, {"R1", "Bo"}};
    list[0].meta.voice_names = {{"v1", "Bo"}};
    list[0].meta.tags = {"b", "a"};
    list[0].meta.project = "Apollo";
    list[0].meta.date_source = model::DateSource::FileName;
    list[1].dir = "/store/plain";
    list[1].meta.id = "plain";

    auto rows = cli::meeting_json_row(list);
    ASSERT_TRUE(rows) << rows.error().full();
    auto text = cli::list_json(list);
    ASSERT_TRUE(text) << text.error().full();
    // The one function builds the JSON values and the other writes text directly, so a field added
    // to only one of them makes this comparison fail. The listing also ends with a line feed,
    // which the plain JSON text lacks.
    EXPECT_EQ(*text, *util::to_pretty_json(nlohmann::json(*rows)) + "\n");
    EXPECT_EQ(*cli::list_json({}), "[]\n");

    // The first record's failure is the error, not the second row's bad folder.
    list[0].meta.title = "\xff";
    list[1].dir = std::string("/store/\xfe");
    EXPECT_EQ(cli::list_json(list).error().full(), cli::meeting_json_row(list).error().full());
    EXPECT_EQ(cli::list_json(list).error().full(), "string is not valid UTF-8");
    list[0].meta.title = "ok";
    // With the title mended, the bad byte is in a path, and paths have a message of their own.
    list[0].meta.source = model::Imported{.original = std::string("/home/\xff.m4a")};
    EXPECT_EQ(cli::list_json(list).error().full(), "path contains invalid UTF-8 characters");
}

TEST_F(MeetingCommand, ShowNotesTranscriptOrPath) {
    // The start times fall from 14:00 to 12:00, so "a_notes" is the latest. Its error is left over
    // from an earlier attempt, and since the meeting has notes, `show` must not mention it.
    auto notes = put("a_notes", "2025-03-05T14:00:00Z");
    notes.meta.error = "stale error";
    ASSERT_TRUE(meeting::save(notes).has_value());
    file(notes.dir / "notes.md", "# Notes");
    file(notes.dir / "transcript.md", "transcript");
    auto failed = put("b_failed", "2025-03-05T13:00:00Z");
    failed.meta.error = "the AI did not answer";
    ASSERT_TRUE(meeting::save(failed).has_value());
    file(failed.dir / "transcript.md", "**Me:** hello");
    put("c_bare", "2025-03-05T12:00:00Z");

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out, err;
    };
    // Without a reference `show` takes the latest meeting, and the beginning of an id is enough to
    // name one. Notes come before the transcript; a meeting with neither is no error and prints
    // only where its files are. The "Files" line goes to standard error, so a pipe gets nothing
    // but the text. --path wins over --transcript and prints the folder alone. Asking for a
    // transcript that does not exist is the case that fails.
    const std::vector<Case> cases = {
        {{"show"}, 0, "# Notes\n", "\nFiles: " + notes.dir.string() + "\n"},
        {{"show", "b_"}, 0, "**Me:** hello\n",
         "\nNote: analysis did not complete: the AI did not answer\n\nFiles: " + failed.dir.string() + "\n"},
        {{"show", "c_"}, 0, "", "\nFiles: " + (root() / "c_bare").string() + "\n"},
        {{"show", "--path", "--transcript", "latest"}, 0, notes.dir.string() + "\n", ""},
        {{"show", "--transcript", "b_failed"}, 0, "**Me:** hello\n", ""},
        {{"show", "--transcript", "c_"}, 1, "", "error: no transcript yet: No such file or directory (os error 2)\n"},
        {{"show", "nope"}, 1, "", "error: no meeting matching 'nope' (try `sorvik list`)\n"},
    };
    for (const auto& c : cases) {
        auto run = sorvik(c.args);
        EXPECT_EQ(run.exit_code, c.code) << c.args.back();
        EXPECT_EQ(run.out, c.out) << c.args.back();
        EXPECT_EQ(run.err, c.err) << c.args.back();
    }
}

TEST_F(MeetingCommand, Edit) {
    auto m = put("2025-03-05_140307", "2025-03-05T14:03:07Z", "Old", 12);
    // An edit without options succeeds and reports an update, but the record must read back equal
    // to the one stored.
    auto run = sorvik({"edit", "latest"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "updated 2025-03-05_140307\n");
    EXPECT_EQ(meeting::load(m.dir)->meta, m.meta);

    // "2025" names the meeting by the beginning of its id. --participants takes words until the
    // next option, so "A" and "B" make two entries.
    run = sorvik({"edit", "2025", "--title", "New", "--participants", "A", "B", "--notes", "agenda"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    auto meta = meeting::load(m.dir)->meta;
    EXPECT_EQ(meta.title, "New");
    EXPECT_EQ(meta.participants, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(meta.notes, "agenda");
    // A field the command was not asked to change keeps its value.
    EXPECT_EQ(meta.duration_secs, 12);
}

// A folder path given by hand can name any folder that holds a "meeting.json"; `delete` refused
// one outside the store, while `edit` and `attach` changed it.
TEST_F(MeetingCommand, EditAndAttachStayInsideTheStore) {
    auto m = put("2025-03-05_140307", "2025-03-05T14:03:07Z", "Old");
    // The copy has the same id and record as the stored meeting; only its folder differs. A check
    // of the id alone would let it through.
    meeting::MeetingEntry outside = m;
    outside.dir = dir / "elsewhere";
    fs::create_directories(outside.dir);
    ASSERT_TRUE(meeting::save(outside).has_value());
    const std::string before = read_file(meeting::meta_path(outside));
    file(dir / "notes.txt", "notes");
    // The two commands differ only in how the message starts, so its common end is built once.
    const std::string refusal = outside.dir.string() + ": it is not a meeting folder in " + root().string() + "\n";
    auto run = sorvik({"edit", outside.dir.string(), "--title", "Changed"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "error: refusing to edit " + refusal);
    run = sorvik({"attach", outside.dir.string(), (dir / "notes.txt").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "error: refusing to attach to " + refusal);
    // Refusing is not enough: the record must be unchanged to the byte, and no attachment may have
    // been copied.
    EXPECT_EQ(read_file(meeting::meta_path(outside)), before);
    EXPECT_FALSE(fs::exists(meeting::context_dir(outside) / "notes.txt"));
    // The same meeting reached by its folder inside the store is changed.
    run = sorvik({"edit", m.dir.string(), "--title", "Changed"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(meeting::load(m.dir)->meta.title, "Changed");
}

TEST_F(MeetingCommand, DeleteAsksFirstAndStaysInsideTheStore) {
    auto m = put("2025-03-05_140307", "2025-03-05T14:03:07Z");
    file(m.dir / "mic.wav", "audio");

    // Without --yes nothing is removed. The message gives both the id and the folder, so the user
    // can see what "latest" stands for before confirming.
    auto run = sorvik({"delete", "latest"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "error: this permanently deletes 2025-03-05_140307 (" + m.dir.string() +
                           "). Re-run with --yes to confirm.\n");
    // A blank reference names nothing, even in a meeting folder and with a single meeting.
    run = sorvik({"delete", "", "--yes"}, m.dir);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "error: no meeting matching '' (try `sorvik list`)\n");
    EXPECT_TRUE(fs::exists(m.dir / "mic.wav"));

    // A folder elsewhere that looks like a meeting is not removed.
    meeting::MeetingEntry outside = m;
    outside.dir = dir / "elsewhere";
    fs::create_directories(outside.dir);
    ASSERT_TRUE(meeting::save(outside).has_value());
    run = sorvik({"delete", outside.dir.string(), "--yes"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "error: refusing to delete " + outside.dir.string() + ": it is not a meeting folder in " +
                           root().string() + "\n");
    EXPECT_TRUE(fs::exists(outside.dir / "meeting.json"));

    // Held by a running process: refused.
    file(meeting::lock_path(m), std::to_string(::getpid()));
    run = sorvik({"delete", "latest", "--yes"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "error: 2025-03-05_140307 is being processed; delete it when the processing is done\n");
    fs::remove(meeting::lock_path(m));

    // Inside the store by any spelling of its path.
    run = sorvik({"delete", (root() / ".." / "meetings" / m.meta.id).string(), "--yes"});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "deleted 2025-03-05_140307\n");
    EXPECT_FALSE(fs::exists(m.dir));
}

}  // namespace
}  // namespace sorvik
