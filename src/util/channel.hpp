// An unbounded multi-producer, single-consumer channel. A send never waits and is never refused
// for lack of room, so a real-time producer (a capture thread) is never held up by a slow
// consumer: the cost of a slow consumer is memory, not lost items.
//
// Senders are cloned by copying; the channel is disconnected for the receiver once the last
// sender is gone and every queued item has been taken. A send fails (and gives the item back
// to nobody: it is dropped) once the receiver is gone.
//
// Thread-safety: a Sender may be copied, moved and used from any thread; each copy belongs to
// one owner at a time. The Receiver belongs to one thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sorvik::util {

namespace detail {

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> items;
    std::size_t senders = 0;
    bool receiver_alive = true;
    bool interrupted = false;  // waits end with nothing (see Receiver::interrupt)
};

}  // namespace detail

// What a receive with a time limit found.
enum class RecvStatus { Item, Timeout, Disconnected };

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            detach();
            state_ = other.state_;
            attach();
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            detach();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { detach(); }

    // Queues `item`; false (the item dropped) when the receiver is gone.
    bool send(T item) {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->items.push_back(std::move(item));
        }
        state_->ready.notify_one();
        return true;
    }

    // Whether the receiving end still exists.
    bool receiver_alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { attach(); }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        bool last = false;
        {
            std::lock_guard lock(state_->mutex);
            last = --state_->senders == 0;
        }
        if (last) state_->ready.notify_all();
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits at most `limit` for an item. Queued items are handed out before the channel reads as
    // disconnected.
    template <class Rep, class Period>
    RecvStatus recv_timeout(T& out, std::chrono::duration<Rep, Period> limit) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, limit, [&] { return !state_->items.empty() || state_->senders == 0; });
        return take(out);
    }

    // Waits as long as it takes: an item, or nothing once the channel is disconnected or
    // interrupted.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0 || state_->interrupted; });
        if (state_->items.empty() || state_->interrupted) return std::nullopt;
        T item = std::move(state_->items.front());
        state_->items.pop_front();
        return item;
    }

    // Ends the wait of recv, now and from then on, with nothing (what is queued stays for
    // try_recv): how another thread tells the receiving one to give up waiting. The one call that
    // may come from a thread other than the owner's.
    void interrupt() {
        {
            std::lock_guard lock(state_->mutex);
            state_->interrupted = true;
        }
        state_->ready.notify_all();
    }

    // Takes an item when one is queued, without waiting.
    RecvStatus try_recv(T& out) {
        std::unique_lock lock(state_->mutex);
        return take(out);
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel();
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    RecvStatus take(T& out) {
        if (!state_->items.empty()) {
            out = std::move(state_->items.front());
            state_->items.pop_front();
            return RecvStatus::Item;
        }
        if (state_->senders == 0) return RecvStatus::Disconnected;
        return RecvStatus::Timeout;
    }

    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->items);
        }
        state_.reset();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A new channel: its first sender and its receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace sorvik::util
