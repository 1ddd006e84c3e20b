#include "winsys/process.hpp"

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
