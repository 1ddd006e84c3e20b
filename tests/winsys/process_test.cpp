#include "winsys/process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/testing.hpp"

extern char** environ;
namespace winsys = sorvik::winsys;
using namespace std::chrono_literals;

namespace {

// Starts `argv` in a process group of its own.
pid_t start_in_group(std::vector<std::string> argv) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int err = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    return err == 0 ? pid : -1;
}

// Waits until `pid` has `count` descendants besides itself.
std::vector<std::uint32_t> wait_for_tree(pid_t pid, std::size_t count) {
    std::vector<std::uint32_t> tree;
    for (int i = 0; i < 300; ++i) {
        tree = winsys::process_tree(static_cast<std::uint32_t>(pid));
        if (tree.size() >= count + 1) break;
        std::this_thread::sleep_for(10ms);
    }
    return tree;
}

}  // namespace

TEST(WinsysProcess, InfoOfOddNamesAndSelf) {
    auto self = winsys::process_info(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(self);
    EXPECT_EQ(self->parent_pid, static_cast<std::uint32_t>(::getppid()));
    EXPECT_TRUE(winsys::process_running(static_cast<std::uint32_t>(::getpid())));

    // A command name holding ") (" must not shift the fields read after it.
    sorvik::testing::TempDir dir;
    auto odd = dir / "we) ird (x";
    std::filesystem::create_symlink("/bin/sleep", odd);
    pid_t pid = start_in_group({odd.string(), "30"});
    ASSERT_GT(pid, 0);
    std::optional<winsys::ProcessInfo> info;
    for (int i = 0; i < 200; ++i) {
        info = winsys::process_info(static_cast<std::uint32_t>(pid));
        if (info && info->name == "we) ird (x") break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, "we) ird (x");
    EXPECT_EQ(info->parent_pid, static_cast<std::uint32_t>(::getpid()));
    EXPECT_EQ(info->group_id, static_cast<std::uint32_t>(pid));
    EXPECT_NE(info->state, 'Z');
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    EXPECT_FALSE(winsys::process_info(static_cast<std::uint32_t>(pid)));
}

TEST(WinsysProcess, TreeAndKillIncludingAnEscapedDescendant) {
    // One grandchild stays in the group, one moves to a session of its own.
    pid_t pid = start_in_group({"/bin/sh", "-c", "sleep 30 & setsid sleep 30 & wait"});
    ASSERT_GT(pid, 0);
    auto tree = wait_for_tree(pid, 2);
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree.front(), static_cast<std::uint32_t>(pid));
    auto children = winsys::child_processes(static_cast<std::uint32_t>(pid));
    EXPECT_EQ(children.size(), 2u);
    EXPECT_TRUE(winsys::process_group_alive(static_cast<std::uint32_t>(pid)));

    // setsid may still be the forked shell for a moment; wait until it has left the group.
    for (int i = 0; i < 300; ++i) {
        auto groups = std::count_if(tree.begin(), tree.end(), [&](std::uint32_t p) {
            auto info = winsys::process_info(p);
            return info && info->group_id == static_cast<std::uint32_t>(pid);
        });
        if (groups == 2) break;
        std::this_thread::sleep_for(10ms);
        tree = winsys::process_tree(static_cast<std::uint32_t>(pid));
    }

    EXPECT_EQ(winsys::kill_process_tree(static_cast<std::uint32_t>(pid), static_cast<std::uint32_t>(pid)), 0);
    for (auto p : tree) EXPECT_FALSE(winsys::process_running(p)) << p;
    EXPECT_FALSE(winsys::process_group_alive(static_cast<std::uint32_t>(pid)));
    ::waitpid(pid, nullptr, 0);
}

TEST(WinsysProcess, KillEscalatesWhenTermIsIgnored) {
    pid_t pid = start_in_group({"/bin/sh", "-c", "trap '' TERM; while :; do sleep 0.05; done"});
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(100ms);  // let the shell set its trap
    EXPECT_EQ(winsys::kill_process_tree(static_cast<std::uint32_t>(pid), static_cast<std::uint32_t>(pid), 100ms, 2000ms), 0);
    EXPECT_FALSE(winsys::process_running(static_cast<std::uint32_t>(pid)));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST(WinsysProcess, NeverSignalsItself) {
    // Our own group and id are left alone even when asked for.
    EXPECT_EQ(winsys::kill_process_tree(static_cast<std::uint32_t>(::getpgrp()), 0, 10ms, 10ms), 0);
    EXPECT_TRUE(winsys::process_running(static_cast<std::uint32_t>(::getpid())));
}

TEST(WinsysProcess, UnknownIds) {
    EXPECT_FALSE(winsys::process_running(0));
    EXPECT_TRUE(winsys::process_tree(0).empty());
    EXPECT_FALSE(winsys::process_group_alive(0));
    EXPECT_FALSE(winsys::list_processes().empty());
}
