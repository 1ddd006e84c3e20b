/*
 * Checks how the data folder is chosen from environment variables, how a former Taldrim folder is
 * renamed to Sorvik beside it, and how paths in its config.toml are then rewritten. The fixture
 * points the environment at a temporary tree, a test arranges folders there, and resolve_storage()
 * returns the moves it made together with the outcome of the settings update. Tests then compare
 * that result with what is on disk. The rewriting rules are also tested on plain text through
 * rewrite_moved_paths(), with no folders involved. Environment variables belong to the whole
 * process, so these tests can't share a process with others running in parallel threads.
 */
#include "paths/paths.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "support/testing.hpp"

namespace sorvik::paths {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::EnvGuard;
using sorvik::testing::read_file;
using sorvik::testing::TempDir;
using sorvik::testing::write_file;

// A process id that certainly ran and has ended: a child that exited and was reaped.
std::uint32_t ended_pid() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stream flushing inherited from the test process, so the
    // child can't print buffered test output a second time.
    if (child == 0) ::_exit(0);
    // The status is discarded. The wait matters because an unreaped child stays a zombie whose id
    // still counts as existing.
    int status = 0;
    ::waitpid(child, &status, 0);
    return static_cast<std::uint32_t>(child);
}

// The test process itself is the one process sure to be alive for as long as the check runs.
std::string live_pid_text() { return std::to_string(::getpid()); }

// A machine with separate data and configuration folders and no override.
class StorageTest : public ::testing::Test {
protected:
    // Declared first because the paths and guards below are initialised from it in declaration
    // order. Destruction runs in reverse, so the guards go before the folder does.
    TempDir tmp;
    fs::path data = tmp / "data";
    fs::path config = tmp / "config";
    EnvGuard sorvik_home{"SORVIK_HOME", std::nullopt};
    EnvGuard taldrim_home{"TALDRIM_HOME", std::nullopt};
    EnvGuard xdg_data{"XDG_DATA_HOME", data.string()};
    EnvGuard xdg_config{"XDG_CONFIG_HOME", config.string()};
    // Keeps the HOME fallback inside the temporary tree too, away from the real home folder of
    // whoever runs the tests.
    EnvGuard home{"HOME", (tmp / "home").string()};

    // Only the two roots are created. Neither holds a Taldrim or Sorvik folder, so a test that
    // arranges just the data root expects one move at most.
    void SetUp() override {
        fs::create_directories(data);
        fs::create_directories(config);
    }
};

TEST(PathsTest, DataFolderAndFixedPaths) {
    TempDir tmp;
    struct Case {
        const char* name;
        std::optional<std::string> sorvik, taldrim, xdg_data, home;
        fs::path expected;
    };
    // The rows fix the precedence: SORVIK_HOME, then TALDRIM_HOME, then XDG_DATA_HOME, then
    // .local/share under HOME, then the current folder. "Sorvik" is appended to the last three but
    // not to an override, so "/s/home" stays "/s/home". An override that is empty or not valid
    // UTF-8 is passed over: \xFF can't occur in UTF-8, and \xC3 lacks its second byte. Spaces and
    // relative paths are kept as given.
    const Case cases[] = {
        {"known folder", {}, {}, "/x/data", "/home/u", "/x/data/Sorvik"},
        {"home fallback", {}, {}, {}, "/home/u", "/home/u/.local/share/Sorvik"},
        {"no known folder", {}, {}, {}, {}, "./Sorvik"},
        {"SORVIK_HOME first", "/s/home", "/t/home", "/x/data", "/home/u", "/s/home"},
        {"empty SORVIK_HOME gives way", "", "/t/home", "/x/data", "/home/u", "/t/home"},
        {"bad UTF-8 gives way", "/s/\xFF\xFE", "/t/home", "/x/data", "/home/u", "/t/home"},
        {"both unusable", "", "\xC3", "/x/data", "/home/u", "/x/data/Sorvik"},
        {"used unchanged", " rel/dir ", {}, "/x/data", "/home/u", " rel/dir "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Scoped to one iteration, so each row sets all four variables afresh.
        EnvGuard a("SORVIK_HOME", c.sorvik), b("TALDRIM_HOME", c.taldrim), d("XDG_DATA_HOME", c.xdg_data),
            h("HOME", c.home);
        EXPECT_EQ(app_dir(), c.expected);
        // The fixed names hang below whichever folder won, an override included.
        EXPECT_EQ(models_dir(), c.expected / "models");
        EXPECT_EQ(logs_dir(), c.expected / "logs");
        EXPECT_EQ(daemon_state_file(), c.expected / "daemon-state.json");
        EXPECT_EQ(daemon_control_file(), c.expected / "daemon-control.json");
    }
}

TEST_F(StorageTest, OverrideMovesNothing) {
    fs::create_directories(data / "Taldrim");
    // The empty SORVIK_HOME gives way, so TALDRIM_HOME is the override in force. Either variable
    // must suppress the move, not just the newer one.
    EnvGuard s("SORVIK_HOME", ""), t("TALDRIM_HOME", (tmp / "elsewhere").string());
    EXPECT_EQ(app_dir(), tmp / "elsewhere");
    EXPECT_TRUE(resolve_storage().moves.empty());
    EXPECT_TRUE(fs::is_directory(data / "Taldrim"));
    EXPECT_FALSE(fs::exists(data / "Sorvik"));
}

TEST_F(StorageTest, FormerServiceLockDecidesTheMove) {
    const std::string live = live_pid_text();
    const std::string dead = std::to_string(ended_pid());
    struct Case {
        const char* name;
        // nullopt means no lock file at all, while "" means a file with nothing in it.
        std::optional<std::string> lock;
        bool moves;
    };
    // Only a lock whose whole text is the id of a running process holds the move back. Surrounding
    // white space and a leading plus are accepted, but trailing text is not, so the live id
    // followed by "x" doesn't block. 4294967296 is 2^32, one more than 32 bits can hold, and must
    // be rejected rather than wrapped to 0.
    const Case cases[] = {
        {"no lock", {}, true},
        {"live process", " " + live + "\n", false},
        {"live process with plus", "+" + live, false},
        {"ended process", " " + dead + "\n", true},
        {"not a number", "owned by someone", true},
        {"number with text", live + "x", true},
        {"empty lock", "", true},
        {"too large for a process id", "4294967296", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row that moved leaves a Sorvik folder behind, which would block the move in the next
        // row.
        fs::remove_all(data / "Sorvik");
        fs::create_directories(data / "Taldrim" / "meetings");
        if (c.lock) write_file(data / "Taldrim" / "daemon.lock", *c.lock);
        const auto moves = resolve_storage().moves;
        if (c.moves) {
            // Must be an ASSERT: moves[0] below would be out of range on an empty list.
            ASSERT_EQ(moves.size(), 1u);
            EXPECT_EQ(moves[0], (MovedFolder{data / "Taldrim", data / "Sorvik"}));
            EXPECT_FALSE(fs::exists(data / "Taldrim"));
            EXPECT_TRUE(fs::is_directory(data / "Sorvik" / "meetings"));
        } else {
            EXPECT_TRUE(moves.empty());
            EXPECT_TRUE(fs::is_directory(data / "Taldrim" / "meetings"));
            EXPECT_FALSE(fs::exists(data / "Sorvik"));
            // Takes the lock file away with the folder, so it can't leak into a later row.
            fs::remove_all(data / "Taldrim");
        }
    }
}

TEST_F(StorageTest, WhatIsAtEitherNameDecidesTheMove) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas can't capture and get the data folder as an
        // argument.
        void (*arrange)(const fs::path& data);
        bool moves;
    };
    // Anything at the new name blocks the move, even a dangling link, which fs::exists() reports
    // as absent because it follows links. At the former name only a folder, or a link leading to
    // one, is moved.
    const Case cases[] = {
        {"new name is a dangling link",
         [](const fs::path& d) {
             fs::create_directories(d / "Taldrim");
             fs::create_symlink(d / "nowhere", d / "Sorvik");
         },
         false},
        {"new name is a file",
         [](const fs::path& d) {
             fs::create_directories(d / "Taldrim");
             write_file(d / "Sorvik", "");
         },
         false},
        {"former is a file", [](const fs::path& d) { write_file(d / "Taldrim", "x"); }, false},
        {"former is a link to a file",
         [](const fs::path& d) {
             write_file(d / "target.txt", "x");
             fs::create_symlink(d / "target.txt", d / "Taldrim");
         },
         false},
        {"former is a link to a folder",
         [](const fs::path& d) {
             fs::create_directories(d / "real");
             // The relative target is resolved from the folder holding the link, so it stays valid
             // when the link is renamed within that folder.
             fs::create_symlink("real", d / "Taldrim");
         },
         true},
        {"nothing there", [](const fs::path&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all deletes a link itself and not its target; the targets are entries of the same
        // folder and are cleared in their own turn.
        for (const auto& e : fs::directory_iterator(data)) fs::remove_all(e.path());
        c.arrange(data);
        // symlink_status doesn't follow links, so a link replaced by an ordinary file would show
        // up as a changed type.
        const auto before = fs::symlink_status(data / "Taldrim").type();
        const auto moves = resolve_storage().moves;
        EXPECT_EQ(moves.size(), c.moves ? 1u : 0u);
        if (!c.moves && before != fs::file_type::not_found) {
            EXPECT_EQ(fs::symlink_status(data / "Taldrim").type(), before);
        }
    }
}

TEST_F(StorageTest, BothFoldersExist) {
    fs::create_directories(data / "Taldrim");
    write_file(data / "Taldrim" / "keep.txt", "old");
    fs::create_directories(data / "Sorvik");
    EXPECT_TRUE(resolve_storage().moves.empty());
    EXPECT_EQ(read_file(data / "Taldrim" / "keep.txt"), "old");
    // The folders are not merged, even though the new one is empty and could take the old content.
    EXPECT_TRUE(fs::is_empty(data / "Sorvik"));
}

TEST_F(StorageTest, DataAndConfigRootsMoveInOrderAndEqualRootsOnce) {
    fs::create_directories(data / "Taldrim");
    fs::create_directories(config / "Taldrim");
    const auto moves = resolve_storage().moves;
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], (MovedFolder{data / "Taldrim", data / "Sorvik"}));
    EXPECT_EQ(moves[1], (MovedFolder{config / "Taldrim", config / "Sorvik"}));

    // Puts the data root back to its state before the move; the config root keeps its Sorvik
    // folder.
    fs::remove_all(data / "Sorvik");
    fs::create_directories(data / "Taldrim");
    // Both roots now name the same folder, which must be reported once and not twice.
    EnvGuard same("XDG_CONFIG_HOME", data.string());
    EXPECT_EQ(resolve_storage().moves.size(), 1u);
}

TEST_F(StorageTest, SettingsFollowTheMove) {
    const fs::path former = data / "Taldrim";
    fs::create_directories(former / "meetings");
    // Only the storage_dir line may change. The comment has a space after the path, "-old" makes a
    // sibling folder, and "other" has the path in the middle of a longer one. The \r\n checks that
    // line endings survive.
    const std::string original =
        "# moved from " + former.string() + " one day\n"
        "storage_dir = \"" + former.string() + "/meetings\"\n"
        "backup = \"" + former.string() + "-old/meetings\"\n"
        "other = \"" + (tmp / "mnt").string() + former.string() + "\"\n"
        "ui_language = \"ja\"\r\n"
        "[llm]\nmodel = 'x'\n";
    write_file(former / "config.toml", original);
    // Owner-only access is set explicitly because a rewrite through a newly created file could
    // otherwise widen it to the default mode.
    fs::permissions(former / "config.toml", fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);

    ASSERT_EQ(resolve_storage().moves.size(), 1u);
    const fs::path moved = data / "Sorvik" / "config.toml";
    const std::string expected =
        "# moved from " + former.string() + " one day\n"
        "storage_dir = \"" + (data / "Sorvik").string() + "/meetings\"\n"
        "backup = \"" + former.string() + "-old/meetings\"\n"
        "other = \"" + (tmp / "mnt").string() + former.string() + "\"\n"
        "ui_language = \"ja\"\r\n"
        "[llm]\nmodel = 'x'\n";
    EXPECT_EQ(read_file(moved), expected);
    EXPECT_EQ(fs::status(moved).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // No temporary file may be left beside the settings after the rewrite.
    for (const auto& e : fs::directory_iterator(data / "Sorvik"))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(StorageTest, SettingsLinkStaysALink) {
    fs::create_directories(data / "Taldrim");
    const fs::path real = tmp / "dotfiles" / "config.toml";
    fs::create_directories(real.parent_path());
    write_file(real, "storage_dir = \"" + (data / "Taldrim").string() + "\"\n");
    // The link target is absolute and lies outside the moved folder, so it still resolves after
    // the move. The rewrite has to reach the real file through the link, not put a new file in the
    // link's place.
    fs::create_symlink(real, data / "Taldrim" / "config.toml");
    ASSERT_EQ(resolve_storage().moves.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(data / "Sorvik" / "config.toml"));
    EXPECT_EQ(read_file(real), "storage_dir = \"" + (data / "Sorvik").string() + "\"\n");
}

// The folder has moved but its settings still name the former one: that is handed back to be
// reported, and the settings keep their old text rather than a cut-off one.
TEST_F(StorageTest, FailedSettingsRewriteIsHandedBack) {
    fs::create_directories(data / "Taldrim");
    const std::string original = "storage_dir = \"" + (data / "Taldrim").string() + "/meetings\"\n";
    write_file(data / "Taldrim" / "config.toml", original);
    StorageMoves storage;
    {
        // The limit covers only this block. Renaming the folder writes no file content and
        // succeeds, while writing the settings text fails.
        sorvik::testing::FileSizeLimit limit(8);
        storage = resolve_storage();
    }
    ASSERT_EQ(storage.moves.size(), 1u);
    ASSERT_FALSE(storage.settings);
    EXPECT_EQ(storage.settings.error().short_form(), "updating " + (data / "Sorvik" / "config.toml").string());
    EXPECT_EQ(read_file(data / "Sorvik" / "config.toml"), original);

    // No settings file at all is no failure.
    fs::rename(data / "Sorvik", data / "Taldrim");
    // With the folder back at its former name, the next call moves it again, this time with no
    // settings to update.
    fs::remove(data / "Taldrim" / "config.toml");
    storage = resolve_storage();
    EXPECT_EQ(storage.moves.size(), 1u);
    EXPECT_TRUE(storage.settings);
}

TEST_F(StorageTest, SettingsNotWrittenWhenNothingChanges) {
    // Thirty hours back, so any write would visibly bring the time forward to now.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(30);
    auto arrange = [&](const fs::path& file, const std::string& text) {
        fs::create_directories(file.parent_path());
        write_file(file, text);
        // Has to come after write_file, which itself updates the time.
        fs::last_write_time(file, old_time);
    };
    // No move at all: the file is read but left alone, even though it names the former folder.
    const std::string names_former = "storage_dir = \"" + (data / "Taldrim").string() + "/m\"\n";
    arrange(data / "Sorvik" / "config.toml", names_former);
    EXPECT_TRUE(resolve_storage().moves.empty());
    EXPECT_EQ(fs::last_write_time(data / "Sorvik" / "config.toml"), old_time);
    EXPECT_EQ(read_file(data / "Sorvik" / "config.toml"), names_former);

    // A move whose settings name no moved path: not written either.
    fs::remove_all(data / "Sorvik");
    arrange(data / "Taldrim" / "config.toml", "storage_dir = \"\"\n");
    ASSERT_EQ(resolve_storage().moves.size(), 1u);
    // Renaming a folder leaves the times of the files in it alone, so the old time still proves
    // that nothing was written.
    EXPECT_EQ(fs::last_write_time(data / "Sorvik" / "config.toml"), old_time);
}

TEST(RewriteTest, ReplacesWholePathsOnly) {
    const std::vector<MovedFolder> linux_move{{"/h/u/.local/share/Taldrim", "/h/u/.local/share/Sorvik"}};
    const std::vector<MovedFolder> windows_move{
        {"C:\\Users\\Ann\\AppData\\Roaming\\Taldrim", "C:\\Users\\Ann\\AppData\\Roaming\\Sorvik"}};
    struct Case {
        const char* name;
        // A reference, so both move lists above must outlive the table.
        const std::vector<MovedFolder>& moves;
        std::string text, expected;
    };
    // A match must start where the path starts and end at a separator, a quote or the end of the
    // text. "/mnt/h/u/..." therefore fails at the front, and "Taldrim2" and "Taldrim old" at the
    // back. TOML doubles backslashes in "..." strings but not in '...' strings, so a Windows path
    // is matched in both spellings and the replacement keeps the one it found.
    const Case cases[] = {
        {"below the folder", linux_move, R"(d = "/h/u/.local/share/Taldrim/meetings")",
         R"(d = "/h/u/.local/share/Sorvik/meetings")"},
        {"the folder itself", linux_move, R"(d = "/h/u/.local/share/Taldrim")", R"(d = "/h/u/.local/share/Sorvik")"},
        {"literal string", linux_move, R"(d = '/h/u/.local/share/Taldrim/x')", R"(d = '/h/u/.local/share/Sorvik/x')"},
        {"end of text", linux_move, "/h/u/.local/share/Taldrim", "/h/u/.local/share/Sorvik"},
        {"every occurrence", linux_move, "a=\"/h/u/.local/share/Taldrim\"\nb=\"/h/u/.local/share/Taldrim/y\"\n",
         "a=\"/h/u/.local/share/Sorvik\"\nb=\"/h/u/.local/share/Sorvik/y\"\n"},
        {"sibling with suffix", linux_move, R"(d = "/h/u/.local/share/Taldrim-old/m")",
         R"(d = "/h/u/.local/share/Taldrim-old/m")"},
        {"sibling with digit", linux_move, R"(d = "/h/u/.local/share/Taldrim2")", R"(d = "/h/u/.local/share/Taldrim2")"},
        {"sibling with space", linux_move, R"(d = "/h/u/.local/share/Taldrim old")",
         R"(d = "/h/u/.local/share/Taldrim old")"},
        {"tail of a longer path", linux_move, R"(d = "/mnt/h/u/.local/share/Taldrim")",
         R"(d = "/mnt/h/u/.local/share/Taldrim")"},
        {"other letter case", linux_move, R"(d = "/h/u/.local/share/taldrim")", R"(d = "/h/u/.local/share/taldrim")"},
        {"escaped backslashes", windows_move, R"(d = "C:\\Users\\Ann\\AppData\\Roaming\\Taldrim\\meetings")",
         R"(d = "C:\\Users\\Ann\\AppData\\Roaming\\Sorvik\\meetings")"},
        {"escaped, folder itself", windows_move, R"(d = "C:\\Users\\Ann\\AppData\\Roaming\\Taldrim")",
         R"(d = "C:\\Users\\Ann\\AppData\\Roaming\\Sorvik")"},
        {"single backslashes in a literal string", windows_move,
         R"(d = 'C:\Users\Ann\AppData\Roaming\Taldrim\meetings')",
         R"(d = 'C:\Users\Ann\AppData\Roaming\Sorvik\meetings')"},
        {"mixed separators", windows_move, R"(d = 'C:\Users\Ann\AppData\Roaming\Taldrim/meetings')",
         R"(d = 'C:\Users\Ann\AppData\Roaming\Sorvik/meetings')"},
        {"escaped sibling", windows_move, R"(d = "C:\\Users\\Ann\\AppData\\Roaming\\Taldrim-old\\m")",
         R"(d = "C:\\Users\\Ann\\AppData\\Roaming\\Taldrim-old\\m")"},
        {"nothing to replace", windows_move, "ui_language = \"auto\"\n", "ui_language = \"auto\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rewrite_moved_paths(c.text, c.moves), c.expected);
    }
}

TEST(RewriteTest, MovesApplyInOrder) {
    const std::vector<MovedFolder> moves{{"/d/Taldrim", "/d/Sorvik"}, {"/c/Taldrim", "/c/Sorvik"}};
    // "/e/Taldrim" stays because the whole former path has to match, not just the folder name.
    EXPECT_EQ(rewrite_moved_paths("a = \"/d/Taldrim/x\"\nb = \"/c/Taldrim\"\nc = \"/e/Taldrim\"\n", moves),
              "a = \"/d/Sorvik/x\"\nb = \"/c/Sorvik\"\nc = \"/e/Taldrim\"\n");
    EXPECT_EQ(rewrite_moved_paths("x", {}), "x");
}

}  // namespace
}  // namespace sorvik::paths
