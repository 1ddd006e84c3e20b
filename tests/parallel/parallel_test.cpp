#include "parallel/parallel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <cstdint>
#include <mutex>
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
        {15, 15, 13, 0, {2, true}},   // two processors left
        {15, 15, 15, 0, {1, false}},  // every processor taken: the caller alone
        {15, 15, 40, 0, {1, false}},
        {3, 15, 0, 12, {3, true}},    // other regions of ours hold twelve processors
        {8, 15, 0, 12, {3, true}},
        {8, 15, 0, 15, {1, false}},   // ... or all of them
        {8, 4, 4, 0, {1, false}},     // a small machine keeps one thread
        {8, 0, 0, 0, {1, true}},      // no processor count: one
    };
    for (const auto& c : cases) {
        const TeamPlan got = plan_team(c.wanted, {c.processors, c.others}, c.ours);
        EXPECT_EQ(got.size, c.plan.size) << c.wanted << " " << c.processors << " " << c.others << " " << c.ours;
        EXPECT_EQ(got.spin, c.plan.spin) << c.wanted << " " << c.processors << " " << c.others << " " << c.ours;
    }
}

// Other programs' use, read from busy time that the kernel hands out in whole 10-ms ticks per
// processor beside this process's exact time, looked at every 25 ms or so. A quiet machine whose
// fifteen processors all run this process reads as quiet at every look: over one look the ticks
// alone made up to two processors of other work. Other programs taking four processors are seen
// within a span; a look after a long pause measures over the pause.
TEST(Parallel, OthersAreMeasuredThroughTheBusyTicks) {
    constexpr int kProcessors = 15;
    constexpr std::int64_t kMs = 1'000'000;
    struct Phase {
        std::int64_t until_ms;
        int ours;  // processors this process keeps busy; the others run other programs
        int others;
    };
    const std::vector<Phase> phases = {{3000, kProcessors, 0}, {4000, kProcessors - 4, 4}, {9000, 0, 0}};
    OthersMeter meter;
    std::uint64_t state = 7;
    const auto next = [&state] { return (state = state * 6364136223846793005ull + 1442695040888963407ull) >> 33; };
    // Each processor's exact busy time; the kernel's figure is its floor in ticks.
    std::vector<double> exact(kProcessors);
    for (double& e : exact) e = double(next() % 10) * 1e-3;  // ticks out of step
    double own = 0;
    const auto ticked = [&] {
        double sum = 0;
        for (double e : exact) sum += std::floor(e * 100.0) / 100.0;
        return sum;
    };
    std::int64_t now = 0;
    double quiet_max = 0;
    std::optional<std::int64_t> seen_at;
    int looks = 0;
    for (const Phase& phase : phases) {
        while (now < phase.until_ms * kMs) {
            // The next look comes 20 to 30 ms later; the machine's last phase is a pause of 5 s.
            const std::int64_t step = phase.ours + phase.others == 0 ? 5000 * kMs : std::int64_t(20 + next() % 11) * kMs;
            const double seconds = double(step) * 1e-9;
            for (int p = 0; p < phase.ours + phase.others; ++p) exact[std::size_t(p)] += seconds;
            own += phase.ours * seconds;
            now += step;
            const std::optional<double> got = meter.add(now, ticked(), own);
            if (!got) continue;
            ++looks;
            if (phase.others == 0 && phase.ours == kProcessors && now >= 300 * kMs) quiet_max = std::max(quiet_max, *got);
            if (phase.others == 4 && !seen_at && *got >= 3.5) seen_at = now - 3000 * kMs;
            if (phase.others == 4 && now >= 3000 * kMs + OthersMeter::kSpanNs + 30 * kMs) {
                EXPECT_NEAR(*got, 4.0, 0.3) << now / kMs;
            }
            if (phase.ours + phase.others == 0) {
                EXPECT_NEAR(*got, 0.0, 0.01) << "after a pause, over the pause";
            }
        }
    }
    EXPECT_GT(looks, 100);
    EXPECT_LT(quiet_max, 0.25) << "the ticks made up other programs";
    ASSERT_TRUE(seen_at.has_value());
    EXPECT_LE(*seen_at, OthersMeter::kSpanNs + 30 * kMs);
    EXPECT_EQ(meter.add(now, ticked(), own), std::nullopt) << "a look no later than the last";
}

// Every member's writes before a barrier are seen by every member after it, thousands of times
// over, whether the waiting members spin or sleep; each single construct runs exactly once; and
// the members are numbered 0..size-1 with the caller as 0. A team that finds the machine quiet and
// sees it fill up while it runs goes on with sleeping waits; one that starts on a full machine is
// the caller alone.
TEST(Parallel, BarriersSinglesAndMembers) {
    enum class Load { Quiet, FillsUp, Full };
    for (const Load load : {Load::Quiet, Load::FillsUp, Load::Full}) {
        const int label = static_cast<int>(load);
        ProbeGuard probe(8, load == Load::Full ? 100 : 0);
        const unsigned want = 6;
        const unsigned expect = load == Load::Full ? 1 : 6;
        constexpr int kPhases = 3000;
        std::vector<std::atomic<int>> slots(want);
        std::atomic<int> singles{0}, mistakes{0}, phases{0};
        std::atomic<bool> stop{false};
        std::mutex seen_lock;
        std::set<int> members;
        std::atomic<int> size_seen{0};
        const auto caller = std::this_thread::get_id();
        const std::uint64_t sleeps_before = stats().sleeps;
        auto body = [&] {
            const int me = omp_get_thread_num();
            const int n = omp_get_num_threads();
            size_seen = n;
            {
                std::lock_guard lock(seen_lock);
                members.insert(me);
            }
            if ((me == 0) != (std::this_thread::get_id() == caller)) ++mistakes;
            for (int phase = 1;; ++phase) {
                slots[me].store(phase, std::memory_order_relaxed);
                if (me == 0) {
                    if (load == Load::FillsUp) g_others = 100;
                    // The waits sleep once a later look at the machine sees it full.
                    const bool slept = load != Load::FillsUp || stats().sleeps - sleeps_before >= 200;
                    stop = phase >= kPhases && (slept || phase >= 2'000'000);
                    phases = phase;
                }
                if (GOMP_single_start()) singles.fetch_add(1, std::memory_order_relaxed);
                GOMP_barrier();
                for (int j = 0; j < n; ++j)
                    if (slots[j].load(std::memory_order_relaxed) != phase) ++mistakes;
                const bool last = stop;
                GOMP_barrier();
                if (last) break;
            }
        };
        region(want, body);
        EXPECT_EQ(size_seen.load(), static_cast<int>(expect)) << label;
        EXPECT_EQ(members.size(), expect) << label;
        EXPECT_EQ(mistakes.load(), 0) << label;
        EXPECT_EQ(singles.load(), phases.load()) << label;
        if (load == Load::FillsUp) {
            EXPECT_GE(stats().sleeps - sleeps_before, 200u);
        }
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
