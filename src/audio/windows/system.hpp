// The start of every capture of the computer's audio: per-process loopback when this Windows
// build has it and it has not proved silent here, else endpoint loopback with a reason that ends
// up in the stream's description. A failed per-process start falls back to endpoint loopback.
//
// Thread-safety: the silent-loopback record may be read and set from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/backend.hpp"
#include "audio/windows/activity.hpp"
#include "audio/windows/engine.hpp"
#include "audio/windows/silent.hpp"

namespace sorvik::audio::windows::loopback {

inline constexpr std::uint32_t kFirstProcessLoopbackBuild = 19041;


using ProcessLoopbackStart = std::function<Result<std::unique_ptr<CaptureStream>>(
    std::optional<std::vector<std::uint32_t>> targets, std::string label, ChunkTx sender)>;
using EndpointLoopbackStart = std::function<Result<std::unique_ptr<CaptureStream>>(
    std::optional<EndpointRef> hint, std::string reason, ChunkTx sender)>;

struct SystemStarters {
    ProcessLoopbackStart process;
    EndpointLoopbackStart endpoint;
};

struct SystemCaptureStart {
    std::optional<std::uint32_t> build;  // absent when it could not be read
    std::optional<std::vector<std::uint32_t>> targets;  // absent: everything but this program
    std::string label;
    std::optional<EndpointRef> hint;
};

Result<std::unique_ptr<CaptureStream>> start_system_capture(const SystemCaptureStart& request, ChunkTx sender,
                                                            const SilentLoopbackRecord& record,
                                                            const SystemStarters& starters);

// The real starters over `engine`.
SystemStarters engine_starters(std::shared_ptr<Engine> engine);

// The process trees to capture for the requested pids: each pid climbs to the top of the chain of
// parents running the same executable (letter case folded), roots below another root are dropped.
// First-seen order.
std::vector<std::uint32_t> target_roots(const std::vector<std::uint32_t>& pids, const activity::ProcessTable& table);

inline constexpr const char* kAllAppsLabel = "all apps except sorvik";

struct SystemTargets {
    std::optional<std::vector<std::uint32_t>> targets;  // absent: everything but this program
    std::string label;  // "{name} [{pid}]" per root, joined by ", "
};

// The process trees to capture for requested pids (absent: everything but this program), with
// their label; requested pids that leave no tree root mean everything but this program, with a
// warning.
SystemTargets choose_targets(Engine& engine, const std::optional<std::vector<std::uint32_t>>& pids);

// The line on the Windows build for the back-end's diagnosis.
std::string build_diagnosis(std::optional<std::uint32_t> build);

}  // namespace sorvik::audio::windows::loopback
