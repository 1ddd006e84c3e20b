// Starting the crash test child (child/crash_child.cpp) in the background with its own data folder.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/testing.hpp"


namespace sorvik::crash::test {

namespace fs = std::filesystem;

inline std::string crash_child_exe() { return CRASH_CHILD_EXE; }

// Starts `program args...` with SORVIK_HOME set to `home`; its standard error goes to
// home/"child-stderr.txt" for failure messages. Returns the process id (0 on failure).
inline pid_t spawn_with_home(const std::string& program, const std::vector<std::string>& args, const fs::path& home) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    const pid_t pid = sorvik::testing::Child(argv, {{"SORVIK_HOME", home.string()}}, {.err = home / "child-stderr.txt"}).release();
    return pid > 0 ? pid : 0;
}

inline pid_t spawn_child(const std::vector<std::string>& args, const fs::path& home) {
    return spawn_with_home(crash_child_exe(), args, home);
}

// The raw wait status of a child.
inline int reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// File names in `dir` matching `pattern` (a regular expression over the whole name).
inline std::vector<std::string> files_matching(const fs::path& dir, const std::string& pattern) {
    std::vector<std::string> out;
    std::error_code ec;
    std::regex re(pattern);
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (std::regex_match(e.path().filename().string(), re)) out.push_back(e.path().filename().string());
    return out;
}

using sorvik::testing::eventually;

}  // namespace sorvik::crash::test
