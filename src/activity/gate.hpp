// Counting gates: how many AI requests (and, later, transcriptions) run at once in the process.
// A gate has a limit of at least 1; a caller waits for a slot, holds it while it works and gives
// it back by dropping it. Waiting callers see their job's cancel flag about every 200 ms.
//
// Thread-safety: every function may be called from any thread. A gate is one mutex with a
// condition variable; a slot belongs to the thread that took it but may be dropped anywhere.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "activity/activity.hpp"

namespace sorvik::activity {

class JobGate;

// A held slot of a gate; dropping it gives the slot back.
class GateSlot {
public:
    GateSlot(GateSlot&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
    GateSlot& operator=(GateSlot&& other) noexcept;
    GateSlot(const GateSlot&) = delete;
    GateSlot& operator=(const GateSlot&) = delete;
    ~GateSlot();

private:
    friend class JobGate;
    explicit GateSlot(JobGate* gate) : gate_(gate) {}
    void release();
    JobGate* gate_;
};

class JobGate {
public:
    explicit JobGate(std::size_t limit = 1);
    JobGate(const JobGate&) = delete;
    JobGate& operator=(const JobGate&) = delete;

    // Values below 1 count as 1. A lower limit lets running holders finish; a higher one wakes
    // waiters at once.
    void set_limit(std::size_t limit);
    std::size_t limit() const;
    std::size_t in_use() const;

    // Waits until fewer than `limit` slots are held and takes one. `cancelled` is asked before
    // the first wait and then every `poll`; when it answers true, nothing is taken. `on_wait` runs
    // once, before the first wait, only when the caller actually has to wait.
    std::optional<GateSlot> acquire(const std::function<bool()>& cancelled,
                                    const std::function<void()>& on_wait = {},
                                    std::chrono::milliseconds poll = std::chrono::milliseconds(200));

private:
    friend class GateSlot;
    void give_back();

    mutable std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t limit_;
    std::size_t held_ = 0;
};

// The process-wide AI-request gate. Its limit is max(`max_parallel`, 1), set by the analysis
// before it sends requests; 3 until then.
JobGate& ai_gate();

inline constexpr std::string_view kWaitingForAiSlot = "waiting for other AI requests to finish";

// A slot of the AI-request gate, or nothing when the job bound to the calling thread was
// cancelled during the wait. While it waits, the calling thread's AI-request row shows
// kWaitingForAiSlot as waiting.
std::optional<GateSlot> wait_ai_slot();

// The process-wide transcription gate, limit 1 until the pipeline sets it before a transcription.
JobGate& transcription_gate();

inline constexpr std::string_view kWaitingForTranscription = "Waiting for another transcription to finish";

// A slot of the transcription gate, or nothing when `control` is cancelled before or during the
// wait. When the gate is full at the first look, `entry`'s note becomes kWaitingForTranscription;
// the job's next progress report clears it.
std::optional<GateSlot> wait_transcription_slot(const EntryHandle& entry, JobControl& control);

}  // namespace sorvik::activity
