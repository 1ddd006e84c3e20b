// CPU time of this process and of its named threads, for the capture benchmarks' per-thread costs.
#pragma once

#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

namespace sorvik::audio::bench {

// Nanoseconds on the CPU of the threads of this process whose names are in `names`.
inline double thread_cpu_ns(std::initializer_list<std::string_view> names) {
    double total = 0;
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        bool wanted = false;
        for (auto n : names) wanted = wanted || name == n;
        if (!wanted) continue;
        std::ifstream stat(task.path() / "schedstat");
        double on_cpu = 0;
        stat >> on_cpu;
        total += on_cpu;
    }
    return total;
}

inline double process_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

}  // namespace sorvik::audio::bench
