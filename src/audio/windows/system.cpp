#include "audio/windows/system.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "audio/windows/loopback.hpp"
#include "audio/windows/process.hpp"
#include "util/log.hpp"

namespace sorvik::audio::windows::loopback {

Result<std::unique_ptr<CaptureStream>> start_system_capture(const SystemCaptureStart& request, ChunkTx sender,
                                                            const SilentLoopbackRecord& record,
                                                            const SystemStarters& starters) {
    if (std::optional<EndpointRef> silent = record.get()) {
        return starters.endpoint(request.hint ? request.hint : silent,
                                 "process loopback gave only silence on this computer; captures everything played "
                                 "on this device",
                                 std::move(sender));
    }
    if (request.build && *request.build < kFirstProcessLoopbackBuild) {
        return starters.endpoint(
            request.hint,
            fmt::format("Windows build {} has no process loopback; captures everything played on this device",
                        *request.build),
            std::move(sender));
    }
    auto process = starters.process(request.targets, request.label, sender);
    if (process) return process;
    util::log::get("sorvik::audio::windows")
        ->warn("process loopback unavailable, falling back to endpoint loopback: {}", process.error().full());
    return starters.endpoint(request.hint, "process loopback unavailable; captures everything played on this device",
                             std::move(sender));
}

SystemStarters engine_starters(std::shared_ptr<Engine> engine) {
    return {
        [engine](std::optional<std::vector<std::uint32_t>> targets, std::string label, ChunkTx tx) {
            return start_process_loopback(engine, std::move(targets), std::move(label), std::move(tx),
                                          {silent_loopback_requested(), nullptr});
        },
        [engine](std::optional<EndpointRef> hint, std::string reason, ChunkTx tx) {
            return start_endpoint_loopback(engine, std::move(hint), std::move(reason), std::move(tx));
        },
    };
}

std::string build_diagnosis(std::optional<std::uint32_t> build) {
    if (!build) return "Could not determine the Windows build number.";
    if (*build < kFirstProcessLoopbackBuild)
        return fmt::format("Windows build {} is too old for per-app audio capture (needs Windows 10 2004 / build "
                           "19041+). sorvik will capture everything played on the default output device instead.",
                           *build);
    if (*build < 20348)
        return fmt::format("Windows build {}: per-app audio capture (process loopback) should work; if it fails, "
                           "sorvik falls back to capturing everything played on the output device.",
                           *build);
    return fmt::format("Windows build {}: per-app audio capture (process loopback) supported.", *build);
}

}  // namespace sorvik::audio::windows::loopback
