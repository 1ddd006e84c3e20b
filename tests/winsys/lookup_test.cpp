/*
 * Tests finding a program by name and the handling of search paths. The locate tests put small
 * scripts into temporary folders, point PATH and HOME at them and check which copy is found, or
 * that none is. The other two compare results built from text alone: the extended PATH made from
 * the environment, and the absolute folders in a value passed as an argument.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "winsys/process.hpp"

namespace fs = std::filesystem;
using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;
namespace winsys = sorvik::winsys;

namespace {

void make_tool(const fs::path& file, bool executable = true) {
    fs::create_directories(file.parent_path());
    sorvik::testing::write_file(file, "#!/bin/sh\nexit 0\n");
    // Setting the mode in both cases keeps the result independent of the umask.
    fs::permissions(file, executable ? fs::perms(0755) : fs::perms(0644));
}

// Runs `body` with the working folder changed, restoring it afterwards.
template <class F>
void in_folder(const fs::path& folder, F&& body) {
    // The working folder belongs to the whole process, so later tests would run in the wrong place
    // if it were not put back.
    auto old = fs::current_path();
    fs::current_path(folder);
    body();
    fs::current_path(old);
}

}  // namespace

TEST(LocateProgram, SearchOrder) {
    TempDir t;
    fs::path a = t / "a", b = t / "b", home = t / "home";
    fs::create_directories(a);
    EnvGuard path("PATH", a.string() + ":" + b.string());
    EnvGuard profile("HOME", home.string());

    make_tool(b / "both");
    make_tool(home / ".local/bin/both");
    // Both copies lie under the home folder and outside PATH, so this pair fixes the order there:
    // .cargo/bin comes before bin.
    make_tool(home / ".cargo/bin/cargo-only");
    make_tool(home / "bin/cargo-only");
    make_tool(home / "AppData/Roaming/npm/npm-only");
    // Folders normally carry execute permission too, so a check of the mode alone would stop at
    // this one in a and never reach the file in b.
    make_tool(a / "dir-tool/placeholder");  // a folder named like the tool
    make_tool(b / "dir-tool");
    // This copy comes first in PATH but can't be executed, so the search has to go on past PATH to
    // the one in .local/bin.
    make_tool(a / "not-exec", false);
    make_tool(home / ".local/bin/not-exec");
    make_tool(home / ".nvm/versions/node/v18.0.0/bin/node-tool");
    make_tool(home / ".nvm/versions/node/v20.1.0/bin/node-tool");

    // Listing order is up to the file system, so the expected version is read from the same folder
    // and not assumed to be the oldest or newest.
    fs::path first_node;
    for (const auto& e : fs::directory_iterator(home / ".nvm/versions/node")) {
        first_node = e.path() / "bin/node-tool";
        break;
    }

    struct Case {
        const char* name;
        std::optional<fs::path> found;
    } cases[] = {
        {"both", b / "both"},                      // the search path comes first
        {"cargo-only", home / ".cargo/bin/cargo-only"},
        {"npm-only", home / "AppData/Roaming/npm/npm-only"},
        {"dir-tool", b / "dir-tool"},              // folders are passed over
        {"not-exec", home / ".local/bin/not-exec"},
        {"node-tool", first_node},                 // version folders in listing order
        {"sh", fs::path("/usr/bin/sh")},           // the fixed system folders last
        {"no-such-tool-anywhere", std::nullopt},
        {"", std::nullopt},
        {"bin/cargo-only", std::nullopt},          // not a program name
        {"..", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(winsys::locate_program(c.name), c.found) << c.name;
}

TEST(LocateProgram, NeverFromTheWorkingFolder) {
    TempDir t;
    make_tool(t / "planted");
    make_tool(t / "rel/planted");
    // Without HOME there are no home folders to search, which leaves the PATH values below as the
    // way to a planted copy.
    EnvGuard profile("HOME", std::nullopt);
    // By shell convention an empty entry means the working folder, as "." does, and "rel" is
    // resolved against it, so each value could lead to one of the two planted files.
    for (const char* value : {"", ":", "rel", ".", "rel::/nonexistent"}) {
        EnvGuard path("PATH", std::string(value));
        in_folder(t.path(), [&] { EXPECT_FALSE(winsys::locate_program("planted")) << "PATH=" << value; });
    }
    // A relative HOME would make .local/bin depend on the working folder in the same way.
    EnvGuard relative_home("HOME", "rel-home");
    make_tool(t / "rel-home/.local/bin/planted");
    in_folder(t.path(), [&] { EXPECT_FALSE(winsys::locate_program("planted")); });
}

TEST(ExtendedPath, Table) {
    const std::string tail = "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin";
    // The trailing colon joins this part to the fixed folders; without HOME the fixed part stands
    // alone.
    const std::string home_part =
        "/h/.local/bin:/h/.claude/local:/h/.npm-global/bin:/h/.bun/bin:/h/.cargo/bin:/h/.volta/bin:";
    struct Case {
        std::optional<std::string> path, home;
        std::string out;
    } cases[] = {
        {"/a:/b", "/h", "/a:/b:" + home_part + tail},
        {"/a::rel:./x:/a", "/h", "/a:/a:" + home_part + tail},  // duplicates stay, relative go
        {std::nullopt, "/h", home_part + tail},
        {std::nullopt, std::nullopt, tail},
        {"/a", "/h:x", ""},  // a folder holding the separator can't be written
    };
    // In the last row "/h:x/.local/bin" would be read back as the two entries "/h" and
    // "x/.local/bin", so the whole result is empty and even /a is dropped.
    for (const auto& c : cases) {
        EnvGuard path("PATH", c.path);
        EnvGuard home("HOME", c.home);
        EXPECT_EQ(winsys::extended_path(), c.out) << c.path.value_or("<unset>");
    }
}

TEST(SearchPath, OnlyAbsoluteFoldersInOrder) {
    using Folders = std::vector<fs::path>;
    struct Case {
        std::string value;
        Folders folders;
    } cases[] = {
        {"", {}},
        {":", {}},
        {"/usr/bin", {"/usr/bin"}},
        {"/a::b:./c:/d/:", {"/a", "/d/"}},
        {".:bin:~/bin", {}},
        {"/x:/x", {"/x", "/x"}},
    };
    // "/a::b:./c:/d/:" splits into /a, an empty entry, b, ./c, /d/ and another empty entry, of
    // which the two starting with a slash remain. The slash at the end of /d/ is kept, and ~ is
    // not expanded, so ~/bin counts as relative.
    for (const auto& c : cases) EXPECT_EQ(winsys::absolute_search_folders(c.value), c.folders) << c.value;
}
