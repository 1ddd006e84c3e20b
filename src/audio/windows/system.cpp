#include "audio/windows/system.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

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

SystemTargets choose_targets(Engine& engine, const std::optional<std::vector<std::uint32_t>>& pids) {
    if (!pids) return {std::nullopt, kAllAppsLabel};
    std::vector<std::uint32_t> roots = target_roots(*pids, activity::process_tree(engine));
    auto log = util::log::get("sorvik::audio::windows");
    if (roots.empty()) {
        log->warn("system capture: no valid target pids [{}]; capturing all apps instead", fmt::join(*pids, ", "));
        return {std::nullopt, kAllAppsLabel};
    }
    if (roots.size() >= 2)
        log->info("system capture: {} separate process trees [{}]; mixing them", roots.size(), fmt::join(roots, ", "));
    // The table the roots came from is gone; naming takes a fresh one only when it needs one.
    std::optional<activity::ProcessTable> table;
    std::vector<std::string> names;
    for (std::uint32_t root : roots)
        names.push_back(fmt::format("{} [{}]", activity::process_image_name(engine, root, table).name, root));
    return {std::move(roots), fmt::format("{}", fmt::join(names, ", "))};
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
