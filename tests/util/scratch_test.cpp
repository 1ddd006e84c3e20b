// Scratch folders in the temporary folder: named with their owner's pid, and those of owners that
// are gone are removed by the next run of the same job.
#include "util/scratch.hpp"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testing.hpp"

namespace sorvik::util {
namespace {

namespace fs = std::filesystem;

TEST(ScratchFolder, TheNextRunOfAJobRemovesTheFoldersOfKilledRuns) {
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard temp_folder{"TMPDIR", tmp.path().string()};
    const std::string own = std::to_string(::getpid());
    for (const std::string& name : std::vector<std::string>{"sorvik-job-2147483646-abcdef", "sorvik-job-" + own + "-ghijkl",
                                   "sorvik-other-2147483646-abcdef", "sorvik-job-2147483646-short",
                                   "sorvik-job-x-abcdef"})
        fs::create_directories(tmp / name / "inside");
    auto made = ScratchFolder::unique("sorvik-job-");
    ASSERT_TRUE(made.has_value()) << made.error().full();
    const std::string name = made->path().filename().string();
    EXPECT_TRUE(name.starts_with("sorvik-job-" + own + "-")) << name;
    EXPECT_EQ(name.size(), std::string("sorvik-job-").size() + own.size() + 1 + 6);
    EXPECT_FALSE(fs::exists(tmp / "sorvik-job-2147483646-abcdef")) << "its owner is gone";
    for (const std::string& kept : std::vector<std::string>{"sorvik-job-" + own + "-ghijkl", "sorvik-other-2147483646-abcdef",
                                   "sorvik-job-2147483646-short", "sorvik-job-x-abcdef"})
        EXPECT_TRUE(fs::exists(tmp / kept)) << kept;
}

}  // namespace
}  // namespace sorvik::util
