// Side-by-side runs taken in turn: every side of a case runs once per round (ours, peer, ours,
// peer, ...), each in a child process of its own, so a busy machine's drift falls on both sides
// alike. The table printed at the end holds each side's medians and its ratio to the case's
// reference side (the peer), with the load average before and after; each side's counts include
// threads_avg, the threads running on average (CPU time over wall time). A closing note follows
// for every case given a goal by set_count_goal.
//
// Use: register_in_turn(...) for every case (and set_count_goal), then run_in_turn(argc, argv)
// from main.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "measure.hpp"

namespace sorvik::bench {

struct Side {
    std::string name;
    std::function<ChildRun()> run;
};

inline std::map<std::string, std::string>& reference_sides() {
    static std::map<std::string, std::string> refs;
    return refs;
}

// The number of rounds: SORVIK_BENCH_ROUNDS, else `fallback`.
inline int rounds_or(int fallback) {
    const char* text = std::getenv("SORVIK_BENCH_ROUNDS");
    const int n = text ? std::atoi(text) : 0;
    return n > 0 ? n : fallback;
}

// Registers `rounds` runs of every side as benchmarks "<case>/<side>/round:<n>", in turn. The
// ratio column divides by the side named `reference` (none when it is empty).
inline void register_in_turn(const std::string& case_name, const std::vector<Side>& sides, int rounds,
                             const std::string& reference) {
    reference_sides()[case_name] = reference;
    for (int r = 1; r <= rounds; ++r) {
        for (const auto& side : sides) {
            const std::string name = case_name + "/" + side.name + "/round:" + std::to_string(r);
            benchmark::RegisterBenchmark(name.c_str(), [run = side.run](benchmark::State& state) {
                ChildRun result;
                for (auto _ : state) {
                    result = run();
                    if (!result.ok) state.SkipWithError(result.error.empty() ? "the run failed" : result.error.c_str());
                    state.SetIterationTime(result.wall_secs);
                }
                state.counters["peak_MiB"] = result.peak_mib;
                state.counters["cpu_s"] = result.cpu_secs;
                // The threads running on average: CPU time over wall time.
                if (result.wall_secs > 0) state.counters["threads_avg"] = result.cpu_secs / result.wall_secs;
                for (const auto& [key, value] : result.counts) state.counters[key] = value;
            })->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);
        }
    }
}

// A goal on a case whose sides do different amounts of work: `side` may take at most `factor`
// times the reference side's time multiplied by the ratio of their `count` (ours over the
// reference's), such as encoder passes.
struct CountGoal {
    std::string side;
    std::string count;
    double factor = 1.0;
};

inline std::map<std::string, CountGoal>& count_goals() {
    static std::map<std::string, CountGoal> goals;
    return goals;
}

inline void set_count_goal(const std::string& case_name, CountGoal goal) { count_goals()[case_name] = std::move(goal); }

inline std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The console output as usual, then the medians of each case and side.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            std::string name = run.benchmark_name();
            const auto at = name.rfind("/round:");
            if (at == std::string::npos) continue;  // not a run in turn
            name.resize(at);
            const auto slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            Samples& s = samples_[{name.substr(0, slash), name.substr(slash + 1)}];
            s.wall.push_back(run.real_accumulated_time / double(std::max<benchmark::IterationCount>(run.iterations, 1)));
            for (const auto& [key, counter] : run.counters) s.counters[key].push_back(counter.value);
            if (std::find(order_.begin(), order_.end(), name) == order_.end()) order_.push_back(name);
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (order_.empty()) return;
        std::printf("\nMedians of the runs in turn (load average before: %s, after: %s)\n", load_before_.c_str(),
                    load_average().c_str());
        std::printf("%-40s %-22s %5s %9s %8s %9s  %s\n", "case", "side", "runs", "wall s", "ratio", "peak MiB", "counts");
        for (const auto& full : order_) {
            const auto slash = full.rfind('/');
            const std::string case_name = full.substr(0, slash), side = full.substr(slash + 1);
            const Samples& s = samples_.at({case_name, side});
            const double wall = median(s.wall);
            std::string ratio = "";
            const std::string& ref = reference_sides()[case_name];
            if (auto it = samples_.find({case_name, ref}); !ref.empty() && ref != side && it != samples_.end()) {
                char text[32];
                std::snprintf(text, sizeof text, "%.2fx", wall / median(it->second.wall));
                ratio = text;
            }
            std::string counts;
            double peak = 0;
            for (const auto& [key, values] : s.counters) {
                if (key == "peak_MiB") {
                    peak = median(values);
                    continue;
                }
                char text[64];
                std::snprintf(text, sizeof text, "%s%s=%.6g", counts.empty() ? "" : " ", key.c_str(), median(values));
                counts += text;
            }
            std::printf("%-40s %-22s %5zu %9.3f %8s %9.1f  %s\n", case_name.c_str(), side.c_str(), s.wall.size(), wall,
                        ratio.c_str(), peak, counts.c_str());
        }
        for (const auto& [case_name, goal] : count_goals()) print_goal(case_name, goal);
        std::fflush(stdout);
    }

private:
    struct Samples {
        std::vector<double> wall;
        std::map<std::string, std::vector<double>> counters;
    };

    // "case: side 1.93x the time of ref for 2.05x its passes (41/20); goal at most 1.05 x 2.05 = 2.15x: met".
    void print_goal(const std::string& case_name, const CountGoal& goal) const {
        const std::string& ref = reference_sides()[case_name];
        const auto ours = samples_.find({case_name, goal.side}), theirs = samples_.find({case_name, ref});
        if (ours == samples_.end() && theirs == samples_.end()) return;  // the case did not run
        if (ours == samples_.end() || theirs == samples_.end()) {
            std::printf("%s: no finished run of %s; goal not judged\n", case_name.c_str(),
                        (ours == samples_.end() ? goal.side : ref).c_str());
            return;
        }
        const auto count_of = [&](const Samples& s) {
            const auto it = s.counters.find(goal.count);
            return it == s.counters.end() ? 0.0 : median(it->second);
        };
        const double time_ratio = median(ours->second.wall) / median(theirs->second.wall);
        const double a = count_of(ours->second), b = count_of(theirs->second);
        if (b <= 0) {
            std::printf("%s: %s %.2fx the time of %s; no %s counted for %s\n", case_name.c_str(), goal.side.c_str(),
                        time_ratio, ref.c_str(), goal.count.c_str(), ref.c_str());
            return;
        }
        const double count_ratio = a / b, bound = goal.factor * count_ratio;
        std::printf("%s: %s %.2fx the time of %s for %.2fx its %s (%.6g/%.6g); goal at most %.2f x %.2f = %.2fx: %s\n",
                    case_name.c_str(), goal.side.c_str(), time_ratio, ref.c_str(), count_ratio, goal.count.c_str(), a,
                    b, goal.factor, count_ratio, bound, time_ratio <= bound ? "met" : "missed");
    }
    static double median(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    std::string load_before_ = load_average();
    std::map<std::pair<std::string, std::string>, Samples> samples_;
    std::vector<std::string> order_;
};

inline int run_in_turn(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace sorvik::bench
