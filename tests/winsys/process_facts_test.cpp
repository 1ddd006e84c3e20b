#include "winsys/process.hpp"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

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
// what the machine has. The runnable count includes at least the caller.
TEST(UsableProcessors, FollowTheAffinityAndTheCallerRuns) {
    EXPECT_EQ(winsys::usable_processor_count(), static_cast<unsigned>([] {
                  cpu_set_t set;
                  CPU_ZERO(&set);
                  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
              }()));
    std::thread pinned([] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(0, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(winsys::usable_processor_count(), 1u);
    });
    pinned.join();
    const auto runnable = winsys::runnable_thread_count();
    ASSERT_TRUE(runnable);
    EXPECT_GE(*runnable, 1u);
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
