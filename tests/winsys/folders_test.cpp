/*
 * Tests the choice of the user's data and configuration folders from the environment, and a folder
 * move that refuses an existing target. The choice is a table whose rows set or unset
 * XDG_DATA_HOME, XDG_CONFIG_HOME and HOME together. The move test works on real folders, and its
 * steps build on each other.
 */
#include "winsys/folders.hpp"

#include <gtest/gtest.h>

#include "support/testing.hpp"

namespace sorvik::winsys {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;

TEST(FoldersTest, DataAndConfigFolders) {
    struct Case {
        const char* name;
        std::optional<std::string> xdg_data, xdg_config, home;
        std::optional<fs::path> data, config;
    };
    const Case cases[] = {
        {"XDG set", "/x/data", "/x/config", "/home/u", fs::path("/x/data"), fs::path("/x/config")},
        {"home only", {}, {}, "/home/u", fs::path("/home/u/.local/share"), fs::path("/home/u/.config")},
        {"empty XDG falls back", "", "", "/home/u", fs::path("/home/u/.local/share"), fs::path("/home/u/.config")},
        {"relative XDG ignored", "rel/data", "./c", "/home/u", fs::path("/home/u/.local/share"),
         fs::path("/home/u/.config")},
        {"nothing usable", {}, {}, {}, {}, {}},
        {"relative home unusable", {}, {}, "home/u", {}, {}},
        {"XDG without home", "/x/data", {}, "", fs::path("/x/data"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two folders are resolved independently. In the last row /x/data serves as the data
        // folder although HOME is empty, while the configuration folder has neither source and
        // gets no value.
        EnvGuard a("XDG_DATA_HOME", c.xdg_data), b("XDG_CONFIG_HOME", c.xdg_config), h("HOME", c.home);
        EXPECT_EQ(roaming_app_data_dir(), c.data);
        EXPECT_EQ(user_config_dir(), c.config);
    }
}

TEST(FoldersTest, MoveFolderNeverReplaces) {
    TempDir tmp;
    fs::create_directories(tmp / "a" / "inner");
    sorvik::testing::write_file(tmp / "a" / "inner" / "f.txt", "x");
    EXPECT_TRUE(move_folder(tmp / "a", tmp / "b"));
    EXPECT_FALSE(fs::exists(tmp / "a"));
    EXPECT_EQ(sorvik::testing::read_file(tmp / "b" / "inner" / "f.txt"), "x");

    // An empty folder at the target stays; a plain rename would have replaced it.
    fs::create_directories(tmp / "c");
    // The source is the folder moved in the first step, so a refusal has to leave inner/f.txt in
    // it.
    EXPECT_FALSE(move_folder(tmp / "b", tmp / "c"));
    EXPECT_TRUE(fs::exists(tmp / "b" / "inner" / "f.txt"));
    EXPECT_TRUE(fs::is_empty(tmp / "c"));

    // A missing source fails too, and must not leave an empty target behind.
    EXPECT_FALSE(move_folder(tmp / "missing", tmp / "d"));
    EXPECT_FALSE(fs::exists(tmp / "d"));
}

}  // namespace
}  // namespace sorvik::winsys
