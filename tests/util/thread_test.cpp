/*
 * Checks named threads from start to end: the name a thread carries, the stacks it gets, and how a
 * failure in its body comes back to whoever holds the handle. A thread is started with
 * spawn_named, its body returns nothing or a Status, and join hands that Status or a panic to the
 * owner with the thread's name in front. The later tests cover the handle itself: dropping it,
 * assigning over it, detaching it, joining with a time limit and joining twice. Two tests change
 * state of the whole process, the panic hook and the log sinks, and each sets it again before it
 * ends.
 */
#include "util/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "support/testing.hpp"
#include "util/log.hpp"
#include "util/panic.hpp"

namespace sorvik::util {
namespace {

// Linux thread names hold 15 bytes and a terminating NUL. The cut counts bytes but never splits a
// character: fourteen letters and a two-byte é would need 16, so the é is dropped and 14 remain,
// while twelve letters and a three-byte sign make exactly 15 and stay.
TEST(ThreadName, KernelNameKeepsFifteenBytesAndWholeCharacters) {
    struct Case {
        std::string full;
        std::string kernel;
    };
    const std::vector<Case> cases = {
        {"recorder", "recorder"},
        {"", ""},
        {"exactly-15-byte", "exactly-15-byte"},
        {"transcription-worker-7", "transcription-w"},
        // "é" is two bytes and would straddle the cut at 15: it goes whole.
        {"aaaaaaaaaaaaaa\xC3\xA9-x", "aaaaaaaaaaaaaa"},
        // A three-byte character ending exactly at byte 15 stays.
        {"aaaaaaaaaaaa\xE2\x82\xAC-tail", "aaaaaaaaaaaa\xE2\x82\xAC"},
    };
    for (const auto& c : cases) EXPECT_EQ(kernel_thread_name(c.full), c.kernel) << c.full;
}

// Filled in by the new thread and compared by the test after the join. The join orders the writes
// before the reads, so the fields need no lock.
struct SeenInside {
    std::string name;
    std::string signal_name;
    std::string kernel_name;
    std::size_t stack_bytes = 0;
    bool has_alt_stack = false;
};

TEST(NamedThread, RunsWithItsNameStackAndSignalStack) {
    SeenInside seen;
    auto t = spawn_named("transcription-worker-7", [&seen] {
        seen.name = current_thread_name();
        seen.signal_name = current_thread_name_for_signal();
        char buf[32] = {};
        // The call fails if the buffer is shorter than the 16 bytes a kernel name can take, so 32
        // leaves room. The buffer starts zeroed and would read as an empty name after a failure.
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        seen.kernel_name = buf;
        pthread_attr_t attr;
        // Reads the attributes of the running thread, so the size is what it really got and not
        // what was asked for. The attribute object must be destroyed after a successful read, as
        // it may own memory.
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            pthread_attr_getstacksize(&attr, &seen.stack_bytes);
            pthread_attr_destroy(&attr);
        }
        stack_t ss{};
        // With no new stack given, sigaltstack just reports the current one; SS_DISABLE means
        // there is none. A handler for stack overflow needs such a stack, as the normal one has no
        // room left by then.
        seen.has_alt_stack = sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE);
    });
    ASSERT_TRUE(t) << t.error().full();
    EXPECT_EQ(t->name(), "transcription-worker-7");
    ASSERT_TRUE(t->join());
    // The full name is kept beside the cut kernel name: 22 characters here against the first 15.
    EXPECT_EQ(seen.name, "transcription-worker-7");
    EXPECT_EQ(seen.signal_name, "transcription-worker-7");
    EXPECT_EQ(seen.kernel_name, "transcription-w");
    EXPECT_GE(seen.stack_bytes, kThreadStackBytes);
    // glibc may hand a new thread the cached stack of an ended one up to four times the size
    // asked for (an 8 MiB default thread's), so only a clearly larger stack is wrong.
    EXPECT_LE(seen.stack_bytes, 4 * kThreadStackBytes + 256 * 1024);
    EXPECT_TRUE(seen.has_alt_stack);
}

TEST(NamedThread, MainAndForeignThreadsHaveFixedNames) {
    EXPECT_TRUE(is_main_thread());
    EXPECT_EQ(current_thread_name(), "main");
    std::string other;
    bool other_is_main = true;
    // A thread started without spawn_named never gets a name, so it reports the fixed word. It is
    // joined in the same statement, which makes reading its two results afterwards well ordered.
    std::thread([&] {
        other = current_thread_name();
        other_is_main = is_main_thread();
    }).join();
    EXPECT_EQ(other, "unnamed");
    EXPECT_FALSE(other_is_main);
}

TEST(NamedThread, BodyErrorReachesTheJoinerWithTheThreadName) {
    auto t = spawn_named("writer", []() -> Status { return fail_msg("disk full"); });
    ASSERT_TRUE(t);
    auto r = t->join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "thread 'writer': disk full");
    // A join that returns a failure has still joined: the handle is spent whatever the body's
    // result was.
    EXPECT_FALSE(t->joinable());
}

// The hook has no access to a test object, so it stores into these globals. The mutex is there
// because a hook can be called from a thread other than the test's.
std::mutex g_seen_mu;
std::vector<PanicInfo> g_seen;
void recording_hook(const PanicInfo& info) {
    std::lock_guard lock(g_seen_mu);
    g_seen.push_back(info);
}

// Puts the recording hook in place for one test and the former one back afterwards. Google Test
// calls TearDown even after a failed ASSERT, so later tests don't inherit the hook.
class PanicHookFixture : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        previous_ = set_panic_hook(&recording_hook);
    }
    void TearDown() override { set_panic_hook(previous_); }
    PanicHook previous_ = nullptr;
};

TEST_F(PanicHookFixture, APanickingThreadFailsAtJoinWhileTheProcessLivesOn) {
    struct Case {
        std::string label;
        std::function<void()> body;
        std::string message;
        bool has_location;
    };
    // Set from __LINE__ on the same source line that calls panic, so the comparison below holds
    // wherever that line moves. The assignment and the call must stay on one line.
    int panic_line = 0;
    const std::vector<Case> cases = {
        {"panic", [&] { panic_line = __LINE__; panic("index 7 out of range for 3 items"); }, "index 7 out of range for 3 items", true},
        {"std exception", [] { throw std::runtime_error("unexpected reply"); }, "unexpected reply", false},
        {"not text", [] { throw 42; }, "(no message)", false},
    };
    for (const auto& c : cases) {
        // Emptied for each case, so a size of 1 below means that this case called the hook exactly
        // once. The thread of the case before has been joined by then.
        g_seen.clear();
        auto t = spawn_named("panicker", c.body);
        ASSERT_TRUE(t) << c.label;
        auto r = t->join();
        ASSERT_FALSE(r) << c.label;
        const std::string full = r.error().full();
        EXPECT_NE(full.find("thread 'panicker' panicked at "), std::string::npos) << full;
        EXPECT_NE(full.find(c.message), std::string::npos) << full;

        // Taken after the join and released at the end of the pass. Held across the next spawn and
        // join it would deadlock, as the hook needs the same mutex before that thread can end.
        std::lock_guard lock(g_seen_mu);
        ASSERT_EQ(g_seen.size(), 1u) << c.label;
        EXPECT_EQ(g_seen[0].thread, "panicker");
        EXPECT_EQ(panic_message(g_seen[0]), c.message);
        EXPECT_FALSE(g_seen[0].frames.empty());
        // Just a call to panic records where it came from. A thrown exception carries no place,
        // and a thrown value that is no std::exception has no message either, so fixed texts stand
        // in for both.
        if (c.has_location) {
            EXPECT_NE(g_seen[0].file.find("thread_test.cpp"), std::string::npos);
            EXPECT_EQ(g_seen[0].line, static_cast<std::uint32_t>(panic_line));
        } else {
            EXPECT_EQ(panic_location(g_seen[0]), "unknown location");
        }
    }
    // The process and its threads go on working.
    auto after = spawn_named("after", [] {});
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->join());
}

TEST(NamedThread, AnUnjoinedHandleWaitsForItsThread) {
    // Declared outside the block so that it outlives the thread. Since the body sleeps 50 ms, the
    // flag can be true right after the block only if the handle's destructor waited.
    std::atomic<bool> done{false};
    {
        auto t = spawn_named("slow", [&done] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            done = true;
        });
        ASSERT_TRUE(t);
    }
    EXPECT_TRUE(done.load());
}

// A failure its owner never joins for is logged once, however the handle lets go of the thread:
// destroyed, moved over, or detached (before or after the thread ends).
TEST(NamedThread, AFailureNobodyCollectsIsLogged) {
    std::ostringstream text;
    log::install({{std::make_shared<spdlog::sinks::ostream_sink_mt>(text), log::Level::Error}}, true);
    auto failing = [](const char* name) { return spawn_named(name, []() -> Status { return fail_msg("disk gone"); }); };
    // The thread's name is expected twice: once from the log line itself and once from the error,
    // which carries the same prefix that join would have returned.
    auto logged = [&text](const std::string& name) {
        return text.str().find("thread '" + name + "' ended with a failure its owner never collected: thread '" + name +
                               "': disk gone") != std::string::npos;
    };
    {
        auto dropped = failing("dropped");
        ASSERT_TRUE(dropped);
    }
    EXPECT_TRUE(logged("dropped")) << text.str();

    auto replaced = failing("replaced");
    ASSERT_TRUE(replaced);
    *replaced = *failing("replacement");
    // Checked without waiting: the assignment above must have seen the old thread end and logged
    // its failure before it took over the new one.
    EXPECT_TRUE(logged("replaced")) << text.str();
    // The handle now owns the second thread, so this join collects the failure of "replacement".
    EXPECT_FALSE(replaced->join());

    // Holds the body back until after the detach, so that the thread is certain to be still
    // running when the handle lets go.
    std::atomic<bool> release{false};
    auto running = spawn_named("detached-running", [&release]() -> Status {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return fail_msg("disk gone");
    });
    ASSERT_TRUE(running);
    running->detach();
    EXPECT_FALSE(running->joinable());
    release = true;
    // No join is left to wait on after a detach, so the log has to be polled.
    EXPECT_TRUE(testing::eventually([&] { return logged("detached-running"); })) << text.str();

    // The opposite order: the detach comes when the body is past its last step or about to return.
    // The flag is set just before the return, so the log line may appear on either side of the
    // detach, and the check polls again.
    std::atomic<bool> returned{false};
    auto ended = spawn_named("detached-ended", [&returned]() -> Status {
        returned = true;
        return fail_msg("disk gone");
    });
    ASSERT_TRUE(ended);
    ASSERT_TRUE(testing::eventually([&] { return returned.load(); }));
    ended->detach();
    EXPECT_TRUE(testing::eventually([&] { return logged("detached-ended"); })) << text.str();
    // The sink writes into the local stream, so an empty list of sinks is installed before the
    // stream goes out of scope.
    log::install({}, false);
}

TEST(NamedThread, AJoinWithinALimitWaitsNoLongerAndJoinsOnceTheThreadEnds) {
    std::atomic<bool> release{false};
    auto handle = spawn_named("held", [&] {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Status(fail_msg("done late"));
    }).value();
    // An empty result means the limit passed, and the handle keeps its thread: it can be asked
    // again. The body can't end before release is set, so this doesn't depend on timing.
    EXPECT_FALSE(handle.join_within(std::chrono::milliseconds(20)));
    EXPECT_TRUE(handle.joinable());
    release.store(true);
    // There are two layers to read: the outer one tells whether the thread ended in time, the
    // inner one is the Status that join would give. The 30 s are a ceiling; the call returns once
    // the thread ends.
    const auto ended = handle.join_within(std::chrono::seconds(30));
    ASSERT_TRUE(ended);
    ASSERT_FALSE(*ended);
    EXPECT_EQ(ended->error().full(), "thread 'held': done late");
    EXPECT_FALSE(handle.joinable());
}

TEST(NamedThread, JoiningTwiceIsABug) {
    auto t = spawn_named("once", [] {});
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->join());
    // A second join is a mistake in the calling code, so it panics instead of returning a Status
    // that could be taken for the body's.
    EXPECT_THROW((void)t->join(), Panic);
}

}  // namespace
}  // namespace sorvik::util
