// Per-process loopback: only what the target process trees play (or everything but this
// program), one stream per tree, read on the thread "sorvik-sys-proc", aligned and mixed into one
// track. The thread watches for loopback that delivers only silence and ends with that verdict.
//
// Thread-safety: the thread owns its engine objects and shares only the CaptureShared.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/backend.hpp"
#include "audio/windows/engine.hpp"
#include "audio/windows/mic.hpp"
#include "audio/windows/silent.hpp"

namespace sorvik::audio::windows::loopback {

// More streams than this cannot be waited on together with the stop event.
inline constexpr std::size_t kMaxProcessStreams = 63;

struct ProcessLoopbackOptions {
    bool test_silence = false;  // every captured sample replaced by 0
    SilentLoopbackRecord* record = nullptr;  // the process-wide record when null
};

// Whether the environment asks for silent process loopback (the test hook).
bool silent_loopback_requested();

void process_loopback_thread(std::shared_ptr<Engine> engine, std::shared_ptr<capture::CaptureShared> shared,
                             std::string label, std::optional<std::vector<std::uint32_t>> targets,
                             ProcessLoopbackOptions options, std::shared_ptr<capture::SenderSlot> sender,
                             util::Sender<capture::StartReport> report);

Result<std::unique_ptr<CaptureStream>> start_process_loopback(
    std::shared_ptr<Engine> engine, std::optional<std::vector<std::uint32_t>> targets, std::string label,
    ChunkTx sender, ProcessLoopbackOptions options = {},
    std::chrono::milliseconds start_timeout = capture::kStartTimeout);

}  // namespace sorvik::audio::windows::loopback
