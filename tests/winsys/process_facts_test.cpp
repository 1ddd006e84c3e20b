#include "winsys/process.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace winsys = sorvik::winsys;

TEST(ProcessExists, LiveZombieAndGone) {
    EXPECT_TRUE(winsys::process_running(static_cast<std::uint32_t>(::getpid())));
    EXPECT_FALSE(winsys::process_running(0));

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(0);
    // Until it is reaped the ended child is a zombie, which does not count as running.
    for (int i = 0; i < 200 && winsys::process_running(static_cast<std::uint32_t>(child)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(winsys::process_running(static_cast<std::uint32_t>(child)));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(winsys::process_running(static_cast<std::uint32_t>(child)));
}

TEST(PhysicalCoreCount, WithinTheHardwareThreads) {
    auto cores = winsys::physical_core_count();
    ASSERT_TRUE(cores);
    EXPECT_GE(*cores, 1u);
    EXPECT_LE(*cores, std::max(1u, std::thread::hardware_concurrency()));
}

// A taskset or a container's cpuset limits the processors: what the caller may use counts, not
// what the machine has (a quota may lower it further). The busy time of those processors
// includes what this process spends, and the runnable count the caller.
TEST(UsableProcessors, FollowTheAffinityAndTheBusyTimeIncludesOurs) {
    const unsigned affinity = static_cast<unsigned>([] {
        cpu_set_t set;
        CPU_ZERO(&set);
        return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    }());
    EXPECT_GE(winsys::usable_processor_count(), 1u);
    EXPECT_LE(winsys::usable_processor_count(), affinity);
    std::thread pinned([] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(winsys::usable_processor_count(), 1u);
    });
    pinned.join();

    const auto busy_before = winsys::busy_processor_seconds();
    const double own_before = winsys::own_processor_seconds();
    ASSERT_TRUE(busy_before);
    // A quarter of a second of work; the busy time comes in ticks, so it may lag by a few.
    volatile std::uint64_t sink = 0;
    while (winsys::own_processor_seconds() - own_before < 0.25) sink = sink + 1;
    const auto busy_after = winsys::busy_processor_seconds();
    ASSERT_TRUE(busy_after);
    EXPECT_GE(*busy_after - *busy_before, 0.15);
    const auto runnable = winsys::runnable_thread_count();
    ASSERT_TRUE(runnable);
    EXPECT_GE(*runnable, 1u);  // the caller, at least
}

TEST(CpuQuota, CpuMaxTexts) {
    struct Case {
        const char* text;
        std::optional<double> processors;
    };
    const std::vector<Case> cases = {
        {"max 100000\n", std::nullopt},  // no quota
        {"max", std::nullopt},
        {"150000 100000\n", 1.5},
        {"200000 100000", 2.0},
        {"50000 100000\n", 0.5},
        {"400000", 4.0},  // the period left at the kernel's default
        {"100000 50000\n", 2.0},
        {"", std::nullopt},
        {"0 100000", std::nullopt},
        {"100000 0", std::nullopt},
        {"-5 100000", std::nullopt},
        {"12x 100000", std::nullopt},
        {"100000 100000 7", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(winsys::cpu_max_processors(c.text), c.processors) << c.text;

    struct Plan {
        unsigned affinity;
        std::optional<double> quota;
        unsigned processors;
    };
    const std::vector<Plan> plans = {
        {15, std::nullopt, 15}, {15, 4.0, 4}, {15, 1.5, 2}, {15, 0.5, 1},
        {4, 8.0, 4},  // the affinity is the smaller
        {0, std::nullopt, 1}, {15, 2.0000000001, 2},
    };
    for (const auto& p : plans)
        EXPECT_EQ(winsys::processors_within(p.affinity, p.quota), p.processors) << p.affinity;
}

// Busy is everything but idle, iowait and a virtual machine's stolen time, summed over the
// processors this process may use; the total line and the counts after the processors' lines are
// not read.
TEST(BusyProcessorTime, SumsTheUsableProcessorsFromTheStatText) {
    const char* stat =
        "cpu  900 900 900 900 900 900 900 900 0 0\n"
        "cpu0 10 1 5 1000 7 2 3 4 0 0\n"
        "cpu1 100 0 50 2000 70 20 30 40 0 0\n"
        "cpu3 1 1 1 1 1 1 1 1 0 0\n"
        "intr 123456 1 2 3\n"
        "cpu7 5000 0 0 0 0 0 0 0\n";
    const double tick = double(::sysconf(_SC_CLK_TCK));
    auto all = [](unsigned) { return true; };
    auto only_one = [](unsigned cpu) { return cpu == 1; };
    auto none = [](unsigned) { return false; };
    EXPECT_DOUBLE_EQ(*winsys::busy_seconds_in_stat(stat, all), (21 + 200 + 5) / tick);
    EXPECT_DOUBLE_EQ(*winsys::busy_seconds_in_stat(stat, only_one), 200 / tick);
    EXPECT_DOUBLE_EQ(*winsys::busy_seconds_in_stat(stat, none), 0.0);
    EXPECT_FALSE(winsys::busy_seconds_in_stat("cpu  1 2 3\nintr 5\n", all));
    EXPECT_FALSE(winsys::busy_seconds_in_stat("cpu0 1 2 x 4 5 6 7 8\n", all));
    EXPECT_FALSE(winsys::busy_seconds_in_stat("", all));
}

TEST(LowerProcessPriority, ReachesThreadsStartedBefore) {
    std::atomic<pid_t> other_tid{0};
    std::atomic<bool> done{false};
    std::thread other([&] {
        other_tid = static_cast<pid_t>(::syscall(SYS_gettid));
        while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (other_tid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(winsys::lower_process_priority());
    EXPECT_GE(::getpriority(PRIO_PROCESS, 0), 10);
    EXPECT_GE(::getpriority(PRIO_PROCESS, static_cast<id_t>(other_tid.load())), 10);
    done = true;
    other.join();
}

// A thread lifts itself back where the system lets it (root here), and is never lowered by it.
TEST(RaiseCurrentThread, LiftsOnlyTheCallingThreadAndNeverLowersIt) {
    const int before = ::getpriority(PRIO_PROCESS, 0);
    std::thread thread([] {
        const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
        ASSERT_EQ(::setpriority(PRIO_PROCESS, tid, 10), 0);
        winsys::raise_current_thread(3);
        EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), ::geteuid() == 0 ? 3 : 10);
        winsys::raise_current_thread(5);
        EXPECT_EQ(::getpriority(PRIO_PROCESS, tid), ::geteuid() == 0 ? 3 : 10) << "never lowered";
    });
    thread.join();
    EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), before) << "the other threads stand where they were";
}
