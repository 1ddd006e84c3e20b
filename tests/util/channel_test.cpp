#include "util/channel.hpp"
#include "util/stop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sorvik::util {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversInOrderAndDisconnectsOnlyAfterTheLastSenderAndTheLastItem) {
    auto [tx, rx] = make_channel<int>();
    {
        Sender<int> clone = tx;
        EXPECT_TRUE(tx.send(1));
        EXPECT_TRUE(clone.send(2));
    }
    int v = 0;
    EXPECT_EQ(rx.recv_timeout(v, 10ms), RecvStatus::Item);
    EXPECT_EQ(v, 1);
    // One sender is left: an empty channel times out rather than disconnecting.
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Item);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(rx.recv_timeout(v, 1ms), RecvStatus::Timeout);

    EXPECT_TRUE(tx.send(3));
    { Sender<int> gone = std::move(tx); }
    EXPECT_EQ(rx.recv_timeout(v, 10ms), RecvStatus::Item);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(rx.recv_timeout(v, 10ms), RecvStatus::Disconnected);
    EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
    auto [tx, rx] = make_channel<std::string>();
    EXPECT_TRUE(tx.receiver_alive());
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(tx.send("late"));
    Sender<std::string> clone = tx;
    EXPECT_FALSE(clone.send("later"));
}

TEST(Channel, ManyProducersNeverBlockAndEveryItemArrives) {
    auto [tx, rx] = make_channel<int>();
    constexpr int kThreads = 4;
    constexpr int kEach = 10000;
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([s = tx, t]() mutable {
            for (int i = 0; i < kEach; ++i) ASSERT_TRUE(s.send(t * kEach + i));
        });
    }
    { auto drop = std::move(tx); }
    // The receiver wakes when the last producer's sender goes, without a time-out passing.
    std::vector<int> seen(kThreads, -1);
    long count = 0;
    while (auto v = rx.recv()) {
        const int t = *v / kEach;
        EXPECT_GT(*v % kEach, seen[t]);  // each producer's items keep their order
        seen[t] = *v % kEach;
        ++count;
    }
    for (auto& p : producers) p.join();
    EXPECT_EQ(count, kThreads * kEach);
}

// Waits that would outlast the test end as soon as another thread asks: an interrupted receive
// hands out nothing (what is queued stays for try_recv), a stop request ends a long wait.
TEST(Channel, AnInterruptEndsAWaitingReceiveAndAStopEndsAWaitingThread) {
    auto [tx, rx] = make_channel<int>();
    std::optional<int> got = 1;
    std::thread waiter([&] { got = rx.recv(); });
    StopSignal stop;
    bool stopped = false;
    std::thread sleeper([&] { stopped = stop.wait_for(std::chrono::hours(1)); });
    rx.interrupt();
    stop.store(true);
    waiter.join();
    sleeper.join();
    EXPECT_EQ(got, std::nullopt);
    EXPECT_TRUE(stopped);
    tx.send(7);
    EXPECT_EQ(rx.recv(), std::nullopt);
    int left = 0;
    EXPECT_EQ(rx.try_recv(left), RecvStatus::Item);
    EXPECT_EQ(left, 7);
    EXPECT_FALSE(StopSignal().wait_for(1ms));
}

}  // namespace
}  // namespace sorvik::util
