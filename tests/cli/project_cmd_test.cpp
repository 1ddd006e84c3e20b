// `project …` and `attach` through the real program: lines, streams, exit codes and what is stored.
#include <gtest/gtest.h>

#include "meeting/meeting.hpp"
#include "project/project.hpp"
#include "support/testing.hpp"

namespace sorvik {
namespace {

namespace fs = std::filesystem;

// Commands run in a child process, while the tests prepare and inspect projects and meetings by
// calling the library in this one. Both are pointed at the same data directory, so each side sees
// what the other has stored.
class ProjectCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::EnvGuard tz{"TZ", "UTC"};
    // This must stay below `dir`: members are initialized in order of declaration, and the path is
    // built from `dir`. On destruction the environment is restored before the directory object
    // goes.
    testing::EnvGuard home{"SORVIK_HOME", (dir / "data").string()};

    // Stores a meeting directly, bypassing the program. The project id is written as given, with
    // no check that such a project exists. The title takes the last character of the id, so
    // `2025-01-01_100000_a` becomes "Sync a"; an empty id would make `substr` throw.
    meeting::MeetingEntry put(const std::string& id, const std::string& created, double duration,
                              std::optional<std::string> project) {
        meeting::MeetingEntry m{.dir = dir / "data" / "meetings" / id, .meta = {}};
        m.meta.id = id;
        m.meta.title = "Sync " + id.substr(id.size() - 1);
        m.meta.created_at = model::parse_datetime(created).value();
        m.meta.duration_secs = duration;
        m.meta.project = std::move(project);
        fs::create_directories(m.dir);
        EXPECT_TRUE(meeting::save(m).has_value());
        return m;
    }
    testing::ProgramRun sorvik(std::vector<std::string> args) const {
        args.insert(args.begin(), testing::sorvik_exe());
        return testing::run_program(args, {{"SORVIK_HOME", (dir / "data").string()},
                                           {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()},
                                           {"TALDRIM_HOME", std::nullopt},
                                           {"TZ", "UTC"}});
    }
    // Compares standard output as a whole, so a missing line feed or an extra line fails the test.
    void ok(std::vector<std::string> args, const std::string& out) const {
        auto run = sorvik(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out, out) << args[0];
    }
    // Expects nothing on standard output and exactly one error line; the "error: " prefix and the
    // line feed are added here. A command that prints some results before failing has to be
    // checked through `sorvik` instead.
    void fails(std::vector<std::string> args, const std::string& err) const {
        auto run = sorvik(args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "error: " + err + "\n");
    }
};

TEST_F(ProjectCommand, CreateListActiveAndArchivedMarks) {
    ok({"project", "list"}, "No projects yet. Create one: sorvik project create \"Atlas launch\" --description \"...\"\n");
    fails({"project", "create", "  "}, "project name is empty");
    // Spaces around the name are dropped. The comma in "Ana, PM" does not split it: each
    // `--participants` adds one entry, as the check at the end of the test confirms.
    ok({"project", "create", " Atlas launch ", "--participants", "Ana, PM", "--participants", "Bo"},
       "created project Atlas launch (atlas-launch)\n");
    // A name with no Latin letters or digits gets the id `project`, which the steps below use.
    ok({"project", "create", "Беседа"}, "created project Беседа (project)\n");
    auto old = *project::load("project");
    old.archived = true;
    ASSERT_TRUE(project::save(old).has_value());
    put("2025-01-01_100000_a", "2025-01-01T10:00:00Z", 60, "atlas-launch");

    ok({"project", "active"}, "(none)\n");
    // The settings are read before the refused command and compared after it, so that a wrong id
    // cannot alter the file even slightly.
    const std::string settings = testing::read_file(dir / "data" / "config.toml");
    fails({"project", "active", "nope"}, "no project 'nope' (try `sorvik project list`)");
    EXPECT_EQ(testing::read_file(dir / "data" / "config.toml"), settings);
    // An archived project can still be made the active one; the list below shows both marks on the
    // same line.
    ok({"project", "active", "project"}, "new recordings go to: project\n");
    // Names are padded by characters and not by bytes: "Беседа" has 6 letters but takes 12 bytes
    // in UTF-8, and the meeting counts still line up.
    ok({"project", "list"},
       "atlas-launch             Atlas launch                   1 meeting(s)\n"
       "project                  Беседа                         0 meeting(s) (archived)  \xE2\x86\x90 active\n");
    ok({"project", "active", "none"}, "new recordings go to: (no project)\n");
    ok({"project", "active"}, "(none)\n");
    EXPECT_EQ(project::load("atlas-launch")->participants, (std::vector<std::string>{"Ana, PM", "Bo"}));
}

TEST_F(ProjectCommand, ShowEditAttachAndAssign) {
    ok({"project", "create", "Atlas"}, "created project Atlas (atlas)\n");
    // Parts with no content are left out, so a new project shows just its heading and an empty
    // list of meetings.
    ok({"project", "show", "atlas"}, "Atlas (atlas)\n\n\nMeetings:\n");

    // The project is found although its id is typed in capitals, and the reply uses the stored
    // form.
    ok({"project", "edit", "ATLAS", "--description", "Launch", "--participants", "Ana (PM)", "--participants",
        "Bo (dev)", "--vocabulary", "Sorvik", "--vocabulary", "STT", "--instructions", "Be brief"},
       "updated atlas\n");
    testing::write_file(dir / "brief.pdf", "pdf");
    // Attaching the same file twice keeps both copies: the second gets a number before its
    // extension.
    ok({"project", "attach", "atlas", (dir / "brief.pdf").string(), (dir / "brief.pdf").string()},
       "attached " + (dir / "data/projects/atlas/context/brief.pdf").string() + "\nattached " +
           (dir / "data/projects/atlas/context/brief-2.pdf").string() + "\n");
    // Files are copied in turn, so the first one is stored and reported before the missing one
    // ends the command with an error.
    auto run = sorvik({"project", "attach", "atlas", (dir / "brief.pdf").string(), (dir / "gone.pdf").string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "attached " + (dir / "data/projects/atlas/context/brief-3.pdf").string() + "\n");

    put("2025-01-01_100000_a", "2025-01-01T10:00:00Z", 3725, std::nullopt);
    ok({"project", "assign", "latest", "Atlas"}, "2025-01-01_100000_a \xE2\x86\x92 atlas\n");
    const std::string ctx = (dir / "data/projects/atlas/context/").string();
    // The files are in byte order of their names: `-` sorts before `.`, which puts `brief.pdf`
    // last. The 3725 seconds are 1 h 2 min 5 s, shown as `1h 02m` with the seconds dropped.
    ok({"project", "show", "Atlas"},
       "Atlas (atlas)\n\nLaunch\n\nPeople: Ana (PM); Bo (dev)\nTerms: Sorvik, STT\nInstructions: Be brief\n"
       "File: " + ctx + "brief-2.pdf\nFile: " + ctx + "brief-3.pdf\nFile: " + ctx + "brief.pdf\n\nMeetings:\n"
       "  2025-01-01_100000_a                    1h 02m  Sync a\n");

    // An empty value clears the description, while options that are not given leave their fields
    // alone, as the vocabulary shows.
    ok({"project", "edit", "atlas", "--description", ""}, "updated atlas\n");
    EXPECT_EQ(project::load("atlas")->description, "");
    EXPECT_EQ(project::load("atlas")->vocabulary, (std::vector<std::string>{"Sorvik", "STT"}));

    // The word `none` counts only in lower case, although project ids match in either case. `NONE`
    // is therefore looked up as a project and refused.
    fails({"project", "assign", "latest", "NONE"}, "no project 'NONE' (try `sorvik project list`)");
    ok({"project", "assign", "latest", "none"}, "2025-01-01_100000_a \xE2\x86\x92 (no project)\n");
    EXPECT_FALSE(meeting::load(dir / "data/meetings/2025-01-01_100000_a")->meta.project.has_value());
}

TEST_F(ProjectCommand, DeleteNeedsYesAndKeepsMeetings) {
    ok({"project", "create", "Atlas"}, "created project Atlas (atlas)\n");
    auto m = put("2025-01-01_100000_a", "2025-01-01T10:00:00Z", 60, "atlas");
    fails({"project", "delete", "atlas"},
          "this deletes project 'Atlas' and its shared files (meetings are kept). Re-run with --yes.");
    EXPECT_TRUE(fs::exists(project::project_dir("atlas")));
    // A directory outside the data directory is made to look like a project. Joining an absolute
    // path to another with `/` discards the left side, so an id used directly as a path would
    // reach this directory; the command must refuse it and leave the file there.
    fs::create_directories(dir / "victim");
    testing::write_file(dir / "victim" / "project.json", "{}");
    fails({"project", "delete", (dir / "victim").string(), "--yes"},
          "no project '" + (dir / "victim").string() + "' (try `sorvik project list`)");
    EXPECT_TRUE(fs::exists(dir / "victim" / "project.json"));

    ok({"project", "delete", "atlas", "--yes"}, "deleted project atlas\n");
    EXPECT_FALSE(fs::exists(project::project_dir("atlas")));
    // `m` still holds the values from before the deletion, so the meeting is read back from disk.
    // It must survive with its link to the project removed.
    auto again = meeting::load(m.dir);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->meta.project.has_value());
}

TEST_F(ProjectCommand, AttachToAMeetingPrintsEachCopyThenTheHint) {
    put("2025-01-01_100000_a", "2025-01-01T10:00:00Z", 60, std::nullopt);
    testing::write_file(dir / "a.txt", "a");
    const std::string ctx = (dir / "data/meetings/2025-01-01_100000_a/context/").string();
    // The hint comes once, after the last copy, and spells out the full id even though the command
    // was given `latest`.
    ok({"attach", "latest", (dir / "a.txt").string(), (dir / "a.txt").string()},
       "attached " + ctx + "a.txt\nattached " + ctx + "a-2.txt\n"
       "Run `sorvik analyze 2025-01-01_100000_a` to update the notes with the new context.\n");
    auto run = sorvik({"attach", "latest", (dir / "a.txt").string(), (dir / "missing.txt").string()});
    EXPECT_EQ(run.exit_code, 1);
    // After a partial failure the finished copy is still reported, but the hint to run `analyze`
    // is not printed.
    EXPECT_EQ(run.out, "attached " + ctx + "a-3.txt\n");
    EXPECT_TRUE(run.err.starts_with("error: copying " + (dir / "missing.txt").string())) << run.err;
    EXPECT_FALSE(fs::exists(ctx + "missing.txt"));
}

}  // namespace
}  // namespace sorvik
