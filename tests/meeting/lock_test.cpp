// The meeting lock between threads of one process and between processes.
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "fixture.hpp"

namespace sorvik::meeting::test {
namespace {

namespace fs = std::filesystem;
using testing::read_file;

// Checks that one meeting has at most one lock holder, among threads and among processes. A holder
// is recorded in two places: a lock file with its process id, which other processes read, and an
// entry inside the process, which is_busy reports. try_lock gives an error, an empty value when
// the meeting is taken, or the lock itself. The tests plant lock files or run children from
// child_role_test.cpp to reach each outcome.
class Lock : public Store {
protected:
    MeetingEntry m = put("2025-03-05_140307", "2025-03-05T14:03:07Z");
    std::string own = std::to_string(::getpid());

    // The id of a process that has ended.
    static std::string dead_pid() {
        const pid_t child = ::fork();
        // _exit ends the forked copy at once, without running the test program's exit handlers a
        // second time.
        if (child == 0) ::_exit(0);
        ::waitpid(child, nullptr, 0);
        // The child has been waited for by now; until then it would linger as a zombie, whose id
        // still counts as existing.
        return std::to_string(child);
    }
};

TEST_F(Lock, ThreadsOfOneProcess) {
    auto first = try_lock(m);
    ASSERT_TRUE(first.has_value() && first->has_value());
    EXPECT_EQ(read_file(lock_path(m)), own);
    EXPECT_TRUE(is_busy(m));

    std::optional<bool> second_busy;
    std::thread([&] {
        auto second = try_lock(m);
        second_busy = second.has_value() && !second->has_value();
    }).join();
    EXPECT_EQ(second_busy, true);

    // The same folder by a relative path with a detour is the same entry.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(root());
    // From the root, "./../meetings/<id>" leads back to the same folder, so a comparison of the
    // path texts alone would miss the holder.
    auto relative = try_lock(MeetingEntry{.dir = fs::path(".") / ".." / "meetings" / m.meta.id, .meta = {}});
    EXPECT_TRUE(is_busy(MeetingEntry{.dir = m.meta.id, .meta = {}}));
    fs::current_path(old_cwd);
    ASSERT_TRUE(relative.has_value());
    EXPECT_FALSE(relative->has_value());

    // Releasing removes both the file and the entry in the process, so the next try_lock can
    // succeed.
    release_lock(std::move(**first));
    EXPECT_FALSE(fs::exists(lock_path(m)));
    EXPECT_FALSE(is_busy(m));
    auto again = try_lock(m);
    ASSERT_TRUE(again.has_value() && again->has_value());
}

TEST_F(Lock, WhatALockFileHolds) {
    const std::string parent = std::to_string(::getppid());  // a running process that is not us
    struct Case {
        std::string text;
        bool busy;
    };
    // Blanks, a plus sign and leading zeros still give a valid id. Text that yields no id, or the
    // id of an ended process, makes the file stale. So does our own id, because this process holds
    // no lock at that moment.
    const std::vector<Case> cases = {
        {"  " + parent + " \n", true}, {"+" + parent, true},    {"000" + parent, true},
        {dead_pid(), false},           {"-5", false},           {"abc", false},
        {"", false},                   {"99999999999", false},  {own, false},
        {"1 2", false},
    };
    for (const auto& c : cases) {
        put_file(lock_path(m), c.text);
        auto lock = try_lock(m);
        ASSERT_TRUE(lock.has_value()) << lock.error().full();
        EXPECT_EQ(!lock->has_value(), c.busy) << "'" << c.text << "'";
        if (c.busy) {
            EXPECT_EQ(read_file(lock_path(m)), c.text);
            // The refused attempt must not leave an entry behind in this process.
            EXPECT_FALSE(is_busy(m));
        } else {
            EXPECT_EQ(read_file(lock_path(m)), own) << "'" << c.text << "'";
        }
    }
    EXPECT_EQ(parse_lock_pid(" +0001234\r\n"), 1234u);
    // The largest 32-bit value is accepted; one more gives no id instead of wrapping round to 0.
    EXPECT_EQ(parse_lock_pid("4294967295"), 4294967295u);
    EXPECT_EQ(parse_lock_pid("4294967296"), std::nullopt);
}

TEST_F(Lock, LiveHolder) {
    put_file(lock_path(m), own);
    // Our own id counts as live here, although try_lock above takes over such a file when no lock
    // is held.
    EXPECT_TRUE(locked_by_live_process(m));
    put_file(lock_path(m), dead_pid());
    EXPECT_FALSE(locked_by_live_process(m));
    put_file(lock_path(m), "junk");
    EXPECT_FALSE(locked_by_live_process(m));
    fs::remove(lock_path(m));
    EXPECT_FALSE(locked_by_live_process(m));
}

TEST_F(Lock, DeletedFolderIsAnErrorAndLeavesNoEntry) {
    fs::remove_all(m.dir);
    auto lock = try_lock(m);
    ASSERT_FALSE(lock.has_value());
    // A failed attempt that kept its entry would leave the meeting busy for the rest of the
    // process.
    EXPECT_FALSE(is_busy(m));
    EXPECT_FALSE(fs::exists(m.dir));
}

TEST_F(Lock, AcrossProcesses) {
    const std::map<std::string, std::optional<std::string>> env = {{"SORVIK_TEST_DIR", m.dir.string()},
                                                                   {"SORVIK_TEST_OUT", (tmp / "out").string()}};
    {
        auto held = try_lock(m);
        ASSERT_TRUE(held.has_value() && held->has_value());
        EXPECT_EQ(run_child("lock-and-crash", env).exit_code, 0);
        // The child exits with 0 even when refused, so the outcome has to be read from the file.
        EXPECT_EQ(read_file(tmp / "out"), "busy\n");
    }
    // A holder that died leaves its file; the next taker here takes it over.
    EXPECT_EQ(run_child("lock-and-crash", env).exit_code, 0);
    EXPECT_EQ(read_file(tmp / "out"), "busy\nlocked\n");
    ASSERT_TRUE(fs::exists(lock_path(m)));
    EXPECT_FALSE(locked_by_live_process(m));
    // The file still names the dead child, and that must not stop a new holder.
    auto taken = try_lock(m);
    ASSERT_TRUE(taken.has_value() && taken->has_value());
}

// Several processes find the same stale file at once: exactly one of them gets the meeting.
TEST_F(Lock, StaleFileTakenOverByExactlyOne) {
    for (int round = 0; round < 3; ++round) {
        put_file(lock_path(m), dead_pid());
        // A "release" left from the previous round would let the winner go at once, and a second
        // child could then get the lock too.
        fs::remove(m.dir / "release");
        const fs::path out = tmp / ("race-" + std::to_string(round));
        const std::map<std::string, std::optional<std::string>> env = {{"SORVIK_TEST_DIR", m.dir.string()},
                                                                       {"SORVIK_TEST_OUT", out.string()}};
        std::vector<std::thread> children;
        for (int i = 0; i < 4; ++i)
            children.emplace_back([&] { EXPECT_EQ(run_child("lock-and-hold", env).exit_code, 0); });
        // All four must report while the winner still holds the lock; only then does a single
        // "locked" prove exclusion.
        ASSERT_TRUE(testing::eventually([&] { return std::ranges::count(read_file(out), '\n') == 4; }));
        const std::string results = read_file(out);
        EXPECT_EQ(std::ranges::count(results, 'l'), 1) << results;  // "locked" once, "busy" three times
        put_file(m.dir / "release", "");
        for (auto& t : children) t.join();
        // The winner left its branch normally this time, so its lock file is gone, unlike after a
        // crash.
        EXPECT_FALSE(fs::exists(lock_path(m)));
    }
}

}  // namespace
}  // namespace sorvik::meeting::test
