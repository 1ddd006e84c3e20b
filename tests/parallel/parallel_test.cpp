#include "parallel/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace sorvik::parallel {
namespace {

// The load regions see, set per test.
std::atomic<unsigned> g_processors{8};
std::atomic<unsigned> g_others{0};
MachineLoad test_load() { return {g_processors.load(), g_others.load()}; }

struct ProbeGuard {
    ProbeGuard(unsigned processors, unsigned others) {
        g_processors = processors;
        g_others = others;
        set_load_probe(test_load);
    }
    ~ProbeGuard() { set_load_probe(nullptr); }
};

// Runs `body` as a region asking for `threads`.
template <class F>
void region(unsigned threads, F& body) {
    GOMP_parallel([](void* data) { (*static_cast<F*>(data))(); }, &body, threads, 0);
}

TEST(Parallel, TeamsFollowTheMachine) {
    struct Case {
        unsigned wanted, processors, others, ours;
        TeamPlan plan;
    };
    const std::vector<Case> cases = {
        {15, 15, 0, 0, {15, true}},   // quiet: every processor, and spinning pays
        {15, 15, 1, 0, {14, true}},   // one busy program leaves one processor out
        {4, 15, 0, 0, {4, true}},     // never more than asked
        {15, 15, 15, 0, {3, false}},  // every processor taken: a quarter of them, asleep when waiting
        {15, 15, 40, 0, {3, false}},
        {3, 15, 0, 12, {3, true}},    // other regions of ours hold twelve processors
        {8, 15, 0, 12, {3, true}},
        {8, 4, 4, 0, {1, false}},     // a small machine keeps one thread
        {8, 0, 0, 0, {1, true}},      // no processor count: one
    };
    for (const auto& c : cases) {
        const TeamPlan got = plan_team(c.wanted, {c.processors, c.others}, c.ours);
        EXPECT_EQ(got.size, c.plan.size) << c.wanted << " " << c.processors << " " << c.others << " " << c.ours;
        EXPECT_EQ(got.spin, c.plan.spin) << c.wanted << " " << c.processors << " " << c.others << " " << c.ours;
    }
}

// Every member's writes before a barrier are seen by every member after it, thousands of times
// over, whether the waiting members spin or sleep; each single construct runs exactly once; and
// the members are numbered 0..size-1 with the caller as 0.
TEST(Parallel, BarriersSinglesAndMembers) {
    for (const unsigned others : {0u, 100u}) {
        ProbeGuard probe(8, others);
        const unsigned want = 6;
        const unsigned expect = others == 0 ? 6 : 2;
        constexpr int kPhases = 3000;
        std::vector<std::atomic<int>> slots(want);
        std::atomic<int> singles{0}, mistakes{0};
        std::mutex seen_lock;
        std::set<int> members;
        std::atomic<int> size_seen{0};
        const auto caller = std::this_thread::get_id();
        auto body = [&] {
            const int me = omp_get_thread_num();
            const int n = omp_get_num_threads();
            size_seen = n;
            {
                std::lock_guard lock(seen_lock);
                members.insert(me);
            }
            if ((me == 0) != (std::this_thread::get_id() == caller)) ++mistakes;
            for (int phase = 1; phase <= kPhases; ++phase) {
                slots[me].store(phase, std::memory_order_relaxed);
                if (GOMP_single_start()) singles.fetch_add(1, std::memory_order_relaxed);
                GOMP_barrier();
                for (int j = 0; j < n; ++j)
                    if (slots[j].load(std::memory_order_relaxed) != phase) ++mistakes;
                GOMP_barrier();
            }
        };
        region(want, body);
        EXPECT_EQ(size_seen.load(), static_cast<int>(expect)) << others;
        EXPECT_EQ(members.size(), expect) << others;
        EXPECT_EQ(mistakes.load(), 0) << others;
        EXPECT_EQ(singles.load(), kPhases) << others;
        // Outside a region: one thread, number 0, and a barrier returns at once.
        EXPECT_EQ(omp_get_num_threads(), 1);
        EXPECT_EQ(omp_get_thread_num(), 0);
        GOMP_barrier();
    }
}

// Several callers run regions at once, each with its own team; a region inside a region runs on
// its caller alone, and the outer team's numbers come back after it.
TEST(Parallel, ConcurrentAndNestedRegions) {
    ProbeGuard probe(16, 0);
    std::atomic<int> mistakes{0}, inner_runs{0}, short_teams{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c) {
        callers.emplace_back([&] {
            for (int r = 0; r < 200; ++r) {
                std::atomic<int> ran{0};
                auto body = [&] {
                    const int me = omp_get_thread_num();
                    auto inner = [&] {
                        if (omp_get_num_threads() != 1 || omp_get_thread_num() != 0) ++mistakes;
                        ++inner_runs;
                    };
                    if (me == 1) region(4, inner);
                    if (omp_get_thread_num() != me) ++mistakes;
                    ran.fetch_add(1);
                    GOMP_barrier();
                };
                region(3, body);
                if (ran.load() != 3) ++short_teams;
            }
        });
    }
    for (auto& t : callers) t.join();
    EXPECT_EQ(mistakes.load(), 0);
    EXPECT_EQ(short_teams.load(), 0);
    EXPECT_EQ(inner_runs.load(), 4 * 200);
    const Stats s = stats();
    EXPECT_GE(s.regions, 800u);
    EXPECT_LE(s.threads_given, s.threads_wanted);
}

}  // namespace
}  // namespace sorvik::parallel
