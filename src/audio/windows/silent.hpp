// Detection of per-process loopback that delivers only silence on this computer: while nothing
// audible has been captured, the peak meters of the captured processes' sessions are watched;
// once a target has been clearly audible on an output for two seconds in all, the verdict is
// stored in a process-wide record naming that output, and later system-audio starts use endpoint
// loopback on it.
//
// Thread-safety: the record may be read and set from any thread; a detector belongs to one thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "audio/backend.hpp"
#include "audio/chunk.hpp"
#include "audio/process_tree.hpp"
#include "audio/windows/activity.hpp"
#include "audio/windows/engine.hpp"

namespace sorvik::audio::windows::loopback {

// Set once process loopback delivered only silence while a target was audible on an output;
// names that output. Never cleared while the process runs.
class SilentLoopbackRecord {
public:
    std::optional<EndpointRef> get() const;
    void set(EndpointRef endpoint);

private:
    mutable std::mutex mutex_;
    std::optional<EndpointRef> endpoint_;
};

SilentLoopbackRecord& silent_loopback_record();

inline constexpr float kLoudPeak = 0.02f;
inline constexpr std::chrono::milliseconds kCheckEvery{250};
inline constexpr std::chrono::seconds kLoudForVerdict{2};

struct SilentDetector {
    Instant next_check;
    Clock::duration loud{0};
    std::optional<std::vector<std::uint32_t>> targets;  // absent: every process but this program
    std::shared_ptr<DeviceEnumerator> enumerator;       // absent: no endpoints to look at
};

using audio::in_target_tree;

// Runs one check when `pass_time` has reached the next check time; true when the verdict was given
// (then `record` names the output on which the target was heard).
bool silent_loopback_check(Engine& engine, SilentDetector& detector, Instant pass_time, SilentLoopbackRecord& record);

}  // namespace sorvik::audio::windows::loopback
