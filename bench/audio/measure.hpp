// Wall time and peak memory of one run, measured in a child process so that the figures belong
// to that run alone: a forked copy of this process running a function, or another program.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sched.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace sorvik::bench {

struct ChildRun {
    double wall_secs = 0;
    double peak_mib = 0;  // the child's largest resident set
    double cpu_secs = 0;  // user and system time of the child (spinning threads show here)
    bool ok = false;
    std::string output;   // standard output and error, when captured
    std::string error;    // why the run failed, when a caller can tell
    std::map<std::string, double> counts;  // figures a caller read from the output
};

// Waits for the child; past `limit` seconds (0: none) it is killed and the run failed.
inline ChildRun wait_child(pid_t pid, std::chrono::steady_clock::time_point started, double limit = 0) {
    int status = 0;
    rusage usage{};
    ChildRun run;
    bool killed = false;
    for (;;) {
        const pid_t got = ::wait4(pid, &status, limit > 0 ? WNOHANG : 0, &usage);
        if (got == pid) break;
        if (got < 0) return run;
        if (!killed && std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > limit) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        ::usleep(20000);
    }
    if (killed) run.error = "stopped after the time limit";
    run.wall_secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.cpu_secs = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// How a program is started: extra environment, the processors it may use ("0-7", "0,2"; all
// when empty, or SORVIK_BENCH_CPUS when that is set), and whether its output is kept.
struct ProgramOptions {
    std::vector<std::pair<std::string, std::string>> env;
    std::string cpus;
    bool capture = false;
    double limit_secs = 0;  // killed after this long (0: no limit)
};

// Restricts the calling process to a processor list such as "0-7" or "0,2,4".
inline void pin_to(const std::string& list) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream in(list);
    std::string part;
    while (std::getline(in, part, ',')) {
        const auto dash = part.find('-');
        const int lo = std::atoi(part.substr(0, dash).c_str());
        const int hi = dash == std::string::npos ? lo : std::atoi(part.substr(dash + 1).c_str());
        for (int c = lo; c <= hi; ++c) CPU_SET(c, &set);
    }
    ::sched_setaffinity(0, sizeof set, &set);
}

// Runs `body` in a forked child; its exit code is 0 when body returns true.
inline ChildRun in_child(const std::function<bool()>& body) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body() ? 0 : 1);
    return wait_child(pid, started);
}

// Runs a program with its output on the null device, or kept in the result.
inline ChildRun run_program(const std::vector<std::string>& argv, const ProgramOptions& options = {}) {
    const std::filesystem::path log =
        std::filesystem::temp_directory_path() / ("sorvik-bench-output-" + std::to_string(::getpid()) + ".txt");
    std::string cpus = options.cpus;
    if (const char* all = std::getenv("SORVIK_BENCH_CPUS"); cpus.empty() && all) cpus = all;
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const auto& [key, value] : options.env) ::setenv(key.c_str(), value.c_str(), 1);
        if (!cpus.empty()) pin_to(cpus);
        const char* out = options.capture ? log.c_str() : "/dev/null";
        if (!std::freopen(out, "w", stdout) || ::dup2(::fileno(stdout), 2) < 0) ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ChildRun run = wait_child(pid, started, options.limit_secs);
    if (options.capture) {
        std::ifstream in(log);
        run.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::filesystem::remove(log);
    }
    return run;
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
