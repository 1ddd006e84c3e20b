#include "audio/windows/system.hpp"

#include <utility>

#include <fmt/format.h>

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

}  // namespace sorvik::audio::windows::loopback
