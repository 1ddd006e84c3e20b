// Wall time and peak memory of one run, measured in a child process so that the figures belong
// to that run alone: a forked copy of this process running a function, or another program.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sorvik::bench {

struct ChildRun {
    double wall_secs = 0;
    double peak_mib = 0;  // the child's largest resident set
    bool ok = false;
};

inline ChildRun wait_child(pid_t pid, std::chrono::steady_clock::time_point started) {
    int status = 0;
    rusage usage{};
    ChildRun run;
    if (::wait4(pid, &status, 0, &usage) != pid) return run;
    run.wall_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// Runs `body` in a forked child; its exit code is 0 when body returns true.
inline ChildRun in_child(const std::function<bool()>& body) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 1);
    return wait_child(pid, started);
}

// Runs a program with its output on the null device.
inline ChildRun run_program(const std::vector<std::string>& argv) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return wait_child(pid, started);
}

// The folder for large generated inputs, kept between runs: SORVIK_BENCH_DATA or a fixed folder
// under the temporary folder.
inline std::filesystem::path data_dir() {
    const char* env = std::getenv("SORVIK_BENCH_DATA");
    std::filesystem::path dir = env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path() / "sorvik-bench-data";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace sorvik::bench
