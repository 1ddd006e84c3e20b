/*
 * Checks the gate that limits how many holders may work at once, and the transcription gate built
 * on it. A slot is an object: while it lives it takes a place, and dropping it gives the place
 * back and lets a waiter in. A wait can also end through its cancel check, and then no slot is
 * returned. The waiters are real threads, and most tests use the waiting callback or the job's
 * note to learn that a thread has begun to wait.
 */
#include "activity/gate.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace sorvik::activity {
namespace {

using namespace std::chrono_literals;

TEST(Gate, BoundsHoldersAndWakesAWaiterWhenASlotIsDropped) {
    JobGate gate(2);
    // An empty cancel check is allowed and means that this wait cannot be cancelled.
    auto a = gate.acquire({});
    auto b = gate.acquire({});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(gate.in_use(), 2u);

    std::atomic<int> waits{0};
    std::atomic<bool> got{false};
    std::thread t([&] {
        auto c = gate.acquire([] { return false; }, [&] { ++waits; }, 5ms);
        got = c.has_value();
    });
    while (waits.load() == 0) std::this_thread::yield();
    EXPECT_FALSE(got.load());
    a.reset();  // gives the slot back
    t.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(waits.load(), 1);  // told once, however often it polled
    // Only `b` is left: the thread's slot was a local of its lambda and went back when the lambda
    // ended.
    EXPECT_EQ(gate.in_use(), 1u);
}

TEST(Gate, ACancelDuringTheWaitTakesNothing) {
    JobGate gate(1);
    auto held = gate.acquire({});
    std::atomic<bool> cancel{false};
    std::optional<GateSlot> result;
    // The cancel may come before or during the wait. The gate stays full throughout, so the result
    // is empty in both orders.
    std::thread t([&] { result = gate.acquire([&] { return cancel.load(); }, {}, 5ms); });
    cancel = true;
    t.join();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(gate.in_use(), 1u);
    // A caller cancelled before it starts gets nothing even from a free gate.
    held.reset();
    EXPECT_FALSE(gate.acquire([] { return true; }).has_value());
    EXPECT_EQ(gate.in_use(), 0u);
}

TEST(Gate, LimitBelowOneCountsAsOneAndRaisingItWakesWaiters) {
    JobGate gate(0);
    EXPECT_EQ(gate.limit(), 1u);
    auto a = gate.acquire({});
    std::atomic<bool> got{false};
    // The slot is a temporary and goes back at once; only the fact that it was given is kept.
    std::thread t([&] { got = gate.acquire([] { return false; }, {}, 10s).has_value(); });
    std::this_thread::sleep_for(20ms);  // lets the thread reach its wait; the wake must not need a poll
    gate.set_limit(2);
    t.join();
    EXPECT_TRUE(got.load());
}

TEST(Gate, TranscriptionWaitNotesTheJobOnlyWhenItHasToWaitAndHonoursItsCancelFlag) {
    // This gate is shared, so the test sets the limit it relies on instead of trusting an earlier
    // value.
    JobGate& gate = transcription_gate();
    gate.set_limit(1);
    Job first = new_job();
    auto held = wait_transcription_slot(first.entry, *first.control);
    ASSERT_TRUE(held.has_value());
    EXPECT_FALSE(snapshot(first)->note.has_value());  // free at the first look: no note

    Job second = new_job();
    std::optional<GateSlot> result;
    std::thread t([&] { result = wait_transcription_slot(second.entry, *second.control); });
    while (!snapshot(second)->note.has_value()) std::this_thread::yield();
    EXPECT_EQ(*snapshot(second)->note, kWaitingForTranscription);
    // Nothing calls the gate here: the waiting side has to look at the job's flag by itself.
    second.control->cancel = true;
    t.join();
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(gate.in_use(), 1u);

    // Already cancelled: nothing even from a free gate, and the count stays.
    held.reset();
    EXPECT_FALSE(wait_transcription_slot(second.entry, *second.control).has_value());
    EXPECT_EQ(gate.in_use(), 0u);
}

TEST(Gate, OneReleaseAdmitsExactlyOneOfTwoWaitersAndLoweringKeepsHolders) {
    JobGate gate(3);
    auto a = gate.acquire({});
    auto b = gate.acquire({});
    auto c = gate.acquire({});
    // A lower limit takes no slot away; it only holds back new ones until enough are returned.
    gate.set_limit(1);  // the three holders keep their slots
    std::atomic<int> waiting{0};
    std::atomic<int> admitted{0};
    std::atomic<bool> stop{false};
    auto waiter = [&] {
        auto slot = gate.acquire([&] { return stop.load(); }, [&] { ++waiting; }, 5ms);
        if (slot) ++admitted;
        while (slot && !stop.load()) std::this_thread::yield();
    };
    std::thread w1(waiter), w2(waiter);
    while (waiting.load() < 2) std::this_thread::yield();
    a.reset();
    b.reset();  // two held, limit 1: still full
    // Three holders minus two leaves one, which already fills the limit of 1.
    EXPECT_EQ(gate.in_use(), 1u);
    EXPECT_EQ(admitted.load(), 0);
    c.reset();
    while (admitted.load() == 0) std::this_thread::yield();
    EXPECT_EQ(gate.in_use(), 1u);
    EXPECT_EQ(admitted.load(), 1);
    // Frees both threads: the admitted one drops its slot, and the other stops waiting through its
    // cancel check.
    stop = true;
    w1.join();
    w2.join();
    EXPECT_EQ(gate.in_use(), 0u);
}

}  // namespace
}  // namespace sorvik::activity
