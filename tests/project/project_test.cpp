/*
 * Tests the project store against real files: creating, loading, listing, resolving and removing
 * projects, attaching files to them, and the colour and ordering helpers. The fixture points
 * SORVIK_HOME into a temporary folder, so paths from projects_dir, project_dir and context_dir all
 * land there. Tests either go through create_at and save or write project.json by hand to get
 * states those calls would not produce. Removal also touches meetings, which the tests keep in a
 * separate folder set through the config.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include <filesystem>

#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "project/project.hpp"
#include "support/testing.hpp"
#include "util/log.hpp"

namespace fs = std::filesystem;

namespace sorvik::project {
namespace {

// Built afresh for each test, so no project carries over from one to another. tmp has to stay
// declared before home, whose initialiser uses its path.
class Projects : public ::testing::Test {
protected:
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard tz{"TZ", "UTC"};
    sorvik::testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    // One fixed creation time, so that a loaded project can be compared with it exactly.
    model::DateTime t0 = *model::parse_datetime("2024-05-01T10:00:00Z");

    Project make(const std::string& name) {
        auto p = create_at(name, t0);
        // ASSERT_TRUE cannot be used in a function that returns a value. On failure the test goes
        // on with an empty Project after reporting the error.
        EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().full());
        return p.value_or(Project{});
    }
    void put(const fs::path& p, const std::string& bytes) {
        // Lets a test place a file in a project folder that has not been created.
        fs::create_directories(p.parent_path());
        sorvik::testing::write_file(p, bytes);
    }
};

TEST_F(Projects, CreateMakesIdsFromNamesAndNumbersCollisions) {
    struct Case {
        std::string name, id;
    };
    // The order matters, as each row meets the folders left by the earlier ones: "Atlas" takes
    // atlas, so "atlas" and "ATLAS!" get -2 and -3. A run of other characters becomes one dash, as
    // in caf-z-rich, and a name with no usable character falls back to "project".
    const Case cases[] = {
        {"  Atlas launch  ", "atlas-launch"}, {"Atlas", "atlas"},    {"atlas", "atlas-2"},
        {"ATLAS!", "atlas-3"},                {"Команда", "project"}, {"Проект", "project-2"},
        {"Café Zürich", "caf-z-rich"},
    };
    for (const auto& c : cases) EXPECT_EQ(make(c.name).id, c.id) << c.name;

    const Project first = *load("atlas-launch");
    EXPECT_EQ(first.name, "Atlas launch");
    EXPECT_EQ(first.created_at, t0);
    EXPECT_TRUE(fs::is_directory(project_dir("atlas-launch") / "context"));
    EXPECT_TRUE(fs::is_empty(project_dir("atlas-launch") / "context"));

    // A plain file occupies the id just as a folder does, so the new project has to move on to
    // beta-2.
    put(projects_dir() / "beta", "a plain file");
    EXPECT_EQ(make("Beta").id, "beta-2");
    // The name is trimmed before the check, so blanks alone count as empty.
    EXPECT_EQ(create_at(" \t ", t0).error().full(), "project name is empty");
}

TEST_F(Projects, ColoursGoRoundThePaletteByListedProjects) {
    // A new project's colour index is the number of projects already listed, so project i gets
    // entry i.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(make(fmt::format("p{}", i)).color, kPalette[i]);
    put(projects_dir() / "broken" / "project.json", "{");  // not counted
    // Eight projects are listed, which wraps round to the start of the palette; counting the
    // broken one would give the next colour.
    EXPECT_EQ(make("ninth").color, "#5b8def");
}

TEST_F(Projects, LoadTakesIdFromFolderAndDefaultsMissingKeys) {
    // The folder name wins over the id in the file, so a copied or renamed folder loads under its
    // own name.
    put(project_dir("atlas") / "project.json", R"({"id": "other", "name": "Atlas"})");
    const Project p = *load("atlas");
    EXPECT_EQ(p.id, "atlas");
    EXPECT_EQ(p.color, "#5b8def");
    EXPECT_FALSE(p.archived);
    EXPECT_FALSE(p.created_at.has_value());
    ASSERT_TRUE(save(p).has_value());
    // Compares the exact bytes: key order, two-space indent, missing keys written with their
    // defaults, an absent time as null, and no newline at the end.
    EXPECT_EQ(sorvik::testing::read_file(project_dir("atlas") / "project.json"),
              "{\n  \"id\": \"atlas\",\n  \"name\": \"Atlas\",\n  \"description\": \"\",\n  \"participants\": [],\n"
              "  \"vocabulary\": [],\n  \"instructions\": \"\",\n  \"color\": \"#5b8def\",\n  \"archived\": false,\n"
              "  \"created_at\": null,\n  \"templates\": []\n}");
    EXPECT_TRUE(load("missing").error().full().starts_with("reading "));
    // Valid JSON, but an array and not an object, which is reported as a parsing error too.
    put(project_dir("bad") / "project.json", "[1]");
    EXPECT_TRUE(load("bad").error().full().starts_with("parsing "));
}

TEST_F(Projects, IdsThatAreNotPlainNeverReachTheDisk) {
    put(tmp / "outside" / "project.json", R"({"name": "Outside"})");
    put(projects_dir() / "x" / "project.json", R"({"name": "X"})");
    // Joining an absolute path with / discards the folder on the left, so such an id would lead
    // straight out of the projects folder. "X" is refused although x exists, since a file system
    // that ignores case would open x for it.
    for (const std::string& bad : std::vector<std::string>{"../outside", (tmp / "outside").string(), "..", ".", "", "X", "a/b"}) {
        EXPECT_FALSE(load(bad).has_value()) << bad;
        EXPECT_FALSE(remove(bad, config::Config{}).has_value()) << bad;
        EXPECT_FALSE(attach_files(bad, tmp / "outside" / "project.json").has_value()) << bad;
        Project p;
        p.id = bad;
        EXPECT_FALSE(save(p).has_value()) << bad;
    }
    EXPECT_FALSE(resolve("../outside").has_value());
    // The refused remove and save calls above must have left this file in place.
    EXPECT_TRUE(fs::exists(tmp / "outside" / "project.json"));
    // resolve takes what a user typed and may turn it into a slug, while load, save and remove
    // accept only an exact id.
    EXPECT_EQ(resolve("../x")->id, "x");  // its slug is a plain id
}

TEST_F(Projects, ListPutsArchivedLastAndSortsByLowerCasedName) {
    // The archived "Alpha" would sort first by name, which shows that the archived flag is
    // compared before it.
    for (auto [id, name, archived] : {std::tuple{"a", "Alpha", true}, {"b", "beta", false}, {"c", "alpha", false},
                                      {"d", "Beta", false}, {"e", "Ärger", false}}) {
        Project p;
        p.id = id;
        p.name = name;
        p.archived = archived;
        ASSERT_TRUE(save(p).has_value());
    }
    // Neither a loose file nor a folder without project.json may appear in the list.
    put(projects_dir() / "stray.txt", "");
    fs::create_directories(projects_dir() / "empty");
    // "beta" and "Beta" compare equal, so they keep the order of the folder listing, which the file
    // system decides.
    std::vector<std::string> tied;
    for (const auto& entry : fs::directory_iterator(projects_dir())) {
        const auto id = entry.path().filename().string();
        if (id == "b") tied.push_back("beta");
        if (id == "d") tied.push_back("Beta");
    }
    // Both names must be there before tied[0] and tied[1] are read.
    ASSERT_EQ(tied.size(), 2u);
    std::vector<std::string> names;
    for (auto& p : list_all()) names.push_back(p.name);
    // "Ärger" follows "beta" because its first letter lies outside ASCII and sorts after the plain
    // letters.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", tied[0], tied[1], "Ärger", "Alpha"}));
}

TEST_F(Projects, ResolveByIdSlugThenName) {
    Project named;
    named.id = "x1";
    named.name = "atlas launch";
    ASSERT_TRUE(save(named).has_value());
    // The input is trimmed and no project has the id atlas-launch yet, so the match comes from the
    // name, ignoring case.
    EXPECT_EQ(resolve("  Atlas Launch ")->id, "x1");
    EXPECT_EQ(resolve("X1")->id, "x1");

    Project slugged;
    slugged.id = "atlas-launch";
    ASSERT_TRUE(save(slugged).has_value());
    // The same text now finds the project whose id equals its slug, ahead of the one that matches
    // by name.
    EXPECT_EQ(resolve("Atlas Launch")->id, "atlas-launch");
    EXPECT_EQ(resolve(" nope ").error().full(), "no project 'nope' (try `sorvik project list`)");
}

TEST_F(Projects, RemoveUnfilesMeetingsAndDeletesTheFolder) {
    config::Config cfg;
    cfg.storage_dir = (tmp / "meetings").string();
    const Project p = make("Atlas");
    // Any existing file would do as the source; it leaves something in the context folder, so the
    // removal has to delete a folder that is not empty.
    ASSERT_TRUE(attach_files(p.id, tmp / "data" / "projects" / "atlas" / "project.json").has_value());
    std::vector<meeting::MeetingEntry> ms;
    for (int i = 0; i < 3; ++i) {
        auto m = meeting::create_at(cfg, fmt::format("m{}", i), {}, "", t0);
        ASSERT_TRUE(m.has_value());
        ASSERT_TRUE(meeting::update_project(*m, std::string("atlas")).has_value());
        ms.push_back(*m);
    }
    ASSERT_TRUE(remove("atlas", cfg).has_value());
    EXPECT_FALSE(fs::exists(project_dir("atlas")));
    // A file attached after the deletion is refused, and the folder is not made again for it.
    sorvik::testing::write_file(tmp / "note.txt", "late");
    // Creating missing parent folders while copying would bring a deleted project back as a folder
    // without project.json.
    const auto late = attach_files("atlas", tmp / "note.txt");
    ASSERT_FALSE(late.has_value());
    EXPECT_NE(late.error().full().find("is gone"), std::string::npos) << late.error().full();
    EXPECT_FALSE(fs::exists(project_dir("atlas")));
    for (auto& m : ms) {
        auto again = meeting::load(m.dir);
        ASSERT_TRUE(again.has_value());
        EXPECT_FALSE(again->meta.project.has_value());
        // Only the link to the project is cleared; the meeting itself stays as it was.
        EXPECT_EQ(again->meta.title, m.meta.title);
    }
}

// A meeting that cannot be taken out of the deleted project is not dropped unseen: the log names it.
TEST_F(Projects, AMeetingLeftOnADeletedProjectIsLogged) {
    config::Config cfg;
    cfg.storage_dir = (tmp / "meetings").string();
    make("Atlas");
    auto m = meeting::create_at(cfg, "m", {}, "", t0);
    ASSERT_TRUE(m.has_value());
    ASSERT_TRUE(meeting::update_project(*m, std::string("atlas")).has_value());
    std::ostringstream logged;
    // The sink keeps a reference to the stream, so it has to be uninstalled again before logged
    // goes out of scope.
    util::log::install({{std::make_shared<spdlog::sinks::ostream_sink_mt>(logged), util::log::Level::Warning}}, false);
    {
        // Rewriting the meeting's record needs more than 16 bytes and fails, while deleting the
        // project folder writes nothing. The removal therefore still succeeds. The inner scope
        // limits this to the one call.
        testing::FileSizeLimit full(16);  // no record can be written
        ASSERT_TRUE(full.active());
        EXPECT_TRUE(remove("atlas", cfg).has_value());
    }
    util::log::install({}, false);
    EXPECT_NE(logged.str().find(fmt::format("taking {} out of the deleted project atlas: ", m->meta.id)), std::string::npos)
        << logged.str();
}

TEST_F(Projects, AttachUsesFreeNamesAndContextHidesDotFiles) {
    make("Atlas");
    for (auto name : {"notes.txt", "notes.txt", ".env", ".env", "a.tar.gz", "a.tar.gz", "Makefile", "Makefile",
                      "trail.", "trail."})
        put(tmp / "src" / name, "x");
    std::vector<std::string> stored;
    for (auto name : {"notes.txt", "notes.txt", ".env", ".env", "a.tar.gz", "a.tar.gz", "Makefile", "Makefile",
                      "trail.", "trail."})
        stored.push_back(attach_files("atlas", tmp / "src" / name)->filename().string());
    // A hidden source gets a visible name: the context hides dot files, and the copy would be
    // reported attached yet never reach the prompt.
    EXPECT_EQ(stored, (std::vector<std::string>{"notes.txt", "notes-2.txt", "env", "env-2", "a.tar.gz",
                                                "a.tar-2.gz", "Makefile", "Makefile-2", "trail.", "trail-2."}));
    // Placed directly, since attach_files would have given it a visible name.
    put(context_dir("atlas") / ".DS_Store", "x");
    std::vector<std::string> listed;
    for (auto& f : context_files("atlas")) listed.push_back(f.filename().string());
    // The order is by character code: the capital M comes before small letters, and a dash before
    // a dot, so notes-2.txt precedes notes.txt.
    EXPECT_EQ(listed, (std::vector<std::string>{"Makefile", "Makefile-2", "a.tar-2.gz", "a.tar.gz", "env", "env-2",
                                                "notes-2.txt", "notes.txt", "trail-2.", "trail."}));

    // The root path has no last component to use as a file name.
    EXPECT_TRUE(attach_files("atlas", "/").error().full().starts_with("bad file name: "));
    auto missing = attach_files("atlas", tmp / "src" / "gone.pdf");
    EXPECT_TRUE(missing.error().full().starts_with("copying "));
    EXPECT_FALSE(fs::exists(context_dir("atlas") / "gone.pdf"));
    // Checked after the failed copy too, so neither a success nor a failure may leave a temporary
    // file behind.
    for (auto& e : fs::directory_iterator(context_dir("atlas")))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(Projects, ParseColorReadsPairsAndFallsBackPerChannel) {
    struct Case {
        std::string color;
        Rgb rgb;
    };
    // Leading # signs are dropped and each channel is read from its own pair; a bad or missing
    // pair gives 128 without affecting the others. "#5b8" yields 0x5b = 91 and then two fallbacks.
    // "+f" parses as 15 because a plus sign is accepted. "é" is two bytes in UTF-8, so it fills
    // the red pair alone, and the final 0 is ignored.
    const Case cases[] = {
        {"#5b8def", {91, 141, 239}}, {"5b8def", {91, 141, 239}}, {"##5B8DEF", {91, 141, 239}},
        {"#5b8", {91, 128, 128}},    {"#zz8def", {128, 141, 239}}, {"+f+f+f", {15, 15, 15}},
        {"é8def0", {128, 141, 239}}, {"", {128, 128, 128}},
    };
    for (const auto& c : cases) {
        Project p;
        p.color = c.color;
        EXPECT_EQ(parse_color(p), c.rgb) << c.color;
    }
}

TEST_F(Projects, SortByOrderListedFirstThenCreationTime) {
    // Passing nullopt leaves created_at empty, like a project.json without that key.
    auto with = [&](std::string id, std::optional<std::string> created) {
        Project p;
        p.id = std::move(id);
        if (created) p.created_at = *model::parse_datetime(*created);
        return p;
    };
    std::vector<Project> ps = {with("a", "2024-01-01T00:00:00Z"), with("b", "2024-02-01T00:00:00Z"),
                               with("c", "2024-03-01T00:00:00Z"), with("d", std::nullopt)};
    // The repeated "b" has no further effect. The unlisted projects follow by creation time, and
    // d, which has none, comes before c.
    sort_by_order(ps, {"b", "a", "b"});
    std::vector<std::string> ids;
    for (auto& p : ps) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "d", "c"}));
}

}  // namespace
}  // namespace sorvik::project
