/*
 * Limits how many callers run at once by counting held slots under one mutex. Acquiring raises the
 * count and returns a move-only slot; destroying or overwriting that slot lowers the count again
 * and wakes a waiter. The two process-wide gates are built on first use, and their wait helpers
 * supply the cancel test and the waiting notice.
 */
#include "activity/gate.hpp"

#include <algorithm>

#include "activity/activity.hpp"

namespace sorvik::activity {

GateSlot& GateSlot::operator=(GateSlot&& other) noexcept {
    if (this != &other) {
        // The slot held so far goes back first, or its count would stay taken for good.
        release();
        gate_ = other.gate_;
        other.gate_ = nullptr;
    }
    return *this;
}

GateSlot::~GateSlot() { release(); }

void GateSlot::release() {
    // A moved-from slot has a null gate, so one acquired slot is given back once.
    if (gate_) gate_->give_back();
    gate_ = nullptr;
}

JobGate::JobGate(std::size_t limit) : limit_(std::max<std::size_t>(limit, 1)) {}

void JobGate::set_limit(std::size_t limit) {
    {
        std::lock_guard lock(mutex_);
        limit_ = std::max<std::size_t>(limit, 1);
    }
    // A raise from 1 to 3 can admit two waiters, so one wake-up would not do.
    freed_.notify_all();
}

std::size_t JobGate::limit() const {
    std::lock_guard lock(mutex_);
    return limit_;
}

std::size_t JobGate::in_use() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::optional<GateSlot> JobGate::acquire(const std::function<bool()>& cancelled, const std::function<void()>& on_wait,
                                         std::chrono::milliseconds poll) {
    if (cancelled && cancelled()) return std::nullopt;
    std::unique_lock lock(mutex_);
    bool told = false;
    while (held_ >= limit_) {
        if (!told) {
            told = true;
            if (on_wait) {
                // The row update takes the entry's lock; never hold the gate's lock meanwhile.
                lock.unlock();
                on_wait();
                lock.lock();
                // The count may have changed while the lock was open, so it is tested again before
                // sleeping.
                continue;
            }
        }
        freed_.wait_for(lock, poll);
        // A free slot wins here: cancellation is not asked again.
        if (held_ < limit_) break;
        if (cancelled) {
            lock.unlock();
            const bool stop = cancelled();
            lock.lock();
            if (stop) return std::nullopt;
        }
    }
    ++held_;
    return GateSlot(this);
}

void JobGate::give_back() {
    {
        std::lock_guard lock(mutex_);
        if (held_ > 0) --held_;
    }
    freed_.notify_one();
}

JobGate& ai_gate() {
    static JobGate gate(3);
    return gate;
}

std::optional<GateSlot> wait_ai_slot() {
    return ai_gate().acquire([] { return is_cancelled_current(); },
                             [] { set_task_status(kWaitingForAiSlot, true); });
}

JobGate& transcription_gate() {
    static JobGate gate(1);
    return gate;
}

std::optional<GateSlot> wait_transcription_slot(const EntryHandle& entry, JobControl& control) {
    return transcription_gate().acquire([&control] { return control.cancel.load(); },
                                        [&entry] {
                                            if (entry) set_note(entry, std::string(kWaitingForTranscription));
                                        });
}

}  // namespace sorvik::activity
