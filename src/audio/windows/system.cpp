/*
 * Chooses how the computer's audio is captured and from which processes. choose_targets turns
 * requested pids into process-tree roots and a label; start_system_capture then tries per-process
 * loopback unless something rules it out, and otherwise hands the endpoint starter a reason text.
 * The starters arrive as callables, so the choice stays apart from the calls that open a stream,
 * and engine_starters binds them to an Engine. The tree helpers work on one table of parents and
 * executable names, so a result is as current as that table.
 */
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
    // A recorded silent endpoint rules out per-process loopback before the build is looked at. The
    // caller's hint wins; the recorded endpoint serves only when there is none.
    if (std::optional<EndpointRef> silent = record.get()) {
        return starters.endpoint(request.hint ? request.hint : silent,
                                 "process loopback gave only silence on this computer; captures everything played "
                                 "on this device",
                                 std::move(sender));
    }
    // An unknown build is not refused: the attempt below decides. Build 19040 stops here, 19041
    // goes on.
    if (request.build && *request.build < kFirstProcessLoopbackBuild) {
        return starters.endpoint(
            request.hint,
            fmt::format("Windows build {} has no process loopback; captures everything played on this device",
                        *request.build),
            std::move(sender));
    }
    // The sender is copied, not moved, because the endpoint fallback below still needs it if this
    // start fails.
    auto process = starters.process(request.targets, request.label, sender);
    if (process) return process;
    util::log::get("sorvik::audio::windows")
        ->warn("process loopback unavailable, falling back to endpoint loopback: {}", process.error().full());
    return starters.endpoint(request.hint, "process loopback unavailable; captures everything played on this device",
                             std::move(sender));
}

// Each callable holds its own shared_ptr, so the engine lives as long as either starter does.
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

namespace {

bool same_exe(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds only ASCII A to Z, independent of the locale: "App.EXE" equals "app.exe", while
        // other bytes must match exactly.
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Tests strict ancestry: the walk compares parents, beginning with that of `pid`. The step limit
// ends it even if parent links in the table form a loop.
bool descends_from(std::uint32_t pid, std::uint32_t root, const activity::ProcessTable& table) {
    std::uint32_t current = pid;
    for (int step = 0; step < 64; ++step) {
        auto it = table.find(current);
        if (it == table.end()) return false;
        const std::uint32_t parent = it->second.parent;
        if (parent == 0 || parent == current) return false;
        if (parent == root) return true;
        current = parent;
    }
    return false;
}

}  // namespace

// For example, with 300 (a.exe) under 200 (a.exe) under 100 (b.exe), pids 300 and 200 both climb
// to 200 and stop there, because 100 runs another executable; the result is just 200.
std::vector<std::uint32_t> target_roots(const std::vector<std::uint32_t>& pids, const activity::ProcessTable& table) {
    std::vector<std::uint32_t> roots;
    for (std::uint32_t pid : pids) {
        if (pid == 0) continue;
        std::uint32_t current = pid;
        for (int step = 0; step < 32; ++step) {
            auto it = table.find(current);
            // A pid missing from the table stops climbing but is still kept as its own root.
            if (it == table.end()) break;
            const std::uint32_t parent = it->second.parent;
            if (parent == 0 || parent == current) break;
            auto up = table.find(parent);
            if (up == table.end() || !same_exe(up->second.exe_file, it->second.exe_file)) break;
            current = parent;
        }
        if (std::find(roots.begin(), roots.end(), current) == roots.end()) roots.push_back(current);
    }
    std::vector<std::uint32_t> kept;
    // Second pass, across different executables: if 100 and 200 are both roots and 200 runs below
    // 100, the tree of 100 already contains it, so 200 is dropped.
    for (std::uint32_t root : roots) {
        const bool below = std::any_of(roots.begin(), roots.end(), [&](std::uint32_t other) {
            return other != root && descends_from(root, other, table);
        });
        if (!below) kept.push_back(root);
    }
    return kept;
}

SystemTargets choose_targets(Engine& engine, const std::optional<std::vector<std::uint32_t>>& pids) {
    if (!pids) return {std::nullopt, kAllAppsLabel};
    std::vector<std::uint32_t> roots = target_roots(*pids, activity::process_tree(engine));
    auto log = util::log::get("sorvik::audio::windows");
    // Reached for an empty list or one holding only zeros, since any other pid yields a root.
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
    // The label is built from `names`, so moving `roots` out first does not disturb it.
    return {std::move(roots), fmt::format("{}", fmt::join(names, ", "))};
}

// Three ranges: below 19041 too old, 19041 to 20347 expected to work, 20348 and up supported.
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
