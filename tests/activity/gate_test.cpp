#include "activity/gate.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace sorvik::activity {
namespace {

using namespace std::chrono_literals;

TEST(Gate, BoundsHoldersAndWakesAWaiterWhenASlotIsDropped) {
    JobGate gate(2);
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
    EXPECT_EQ(gate.in_use(), 1u);
}

TEST(Gate, ACancelDuringTheWaitTakesNothing) {
    JobGate gate(1);
    auto held = gate.acquire({});
    std::atomic<bool> cancel{false};
    std::optional<GateSlot> result;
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
    std::thread t([&] { got = gate.acquire([] { return false; }, {}, 10s).has_value(); });
    std::this_thread::sleep_for(20ms);  // lets the thread reach its wait; the wake must not need a poll
    gate.set_limit(2);
    t.join();
    EXPECT_TRUE(got.load());
}

}  // namespace
}  // namespace sorvik::activity
