// Starting the crash test child (child/crash_child.cpp) in the background with its own data folder.
#pragma once

#include <fcntl.h>
#include <spawn.h>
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

extern char** environ;

namespace sorvik::crash::test {

namespace fs = std::filesystem;

inline std::string crash_child_exe() { return CRASH_CHILD_EXE; }

// Starts `program args...` with SORVIK_HOME set to `home`; its standard error goes to
// home/"child-stderr.txt" for failure messages. Returns the process id (0 on failure).
inline pid_t spawn_with_home(const std::string& program, const std::vector<std::string>& args, const fs::path& home) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "SORVIK_HOME=", 12) != 0) env_strings.emplace_back(*e);
    env_strings.push_back("SORVIK_HOME=" + home.string());
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string err_path = (home / "child-stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : 0;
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
