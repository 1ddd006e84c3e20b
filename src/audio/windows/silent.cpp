/*
 * Judges process loopback against the peak meters of the sessions it should be capturing. The
 * capture loop calls silent_loopback_check while it has heard nothing; loud time adds up in the
 * detector, and the verdict goes into a mutex-guarded record, by default the one instance shared
 * by the process.
 */
#include "audio/windows/silent.hpp"

#include <utility>

#include "audio/windows/capture.hpp"
#include "util/log.hpp"

namespace sorvik::audio::windows::loopback {

std::optional<EndpointRef> SilentLoopbackRecord::get() const {
    std::lock_guard lock(mutex_);
    return endpoint_;
}

void SilentLoopbackRecord::set(EndpointRef endpoint) {
    std::lock_guard lock(mutex_);
    endpoint_ = std::move(endpoint);
}

SilentLoopbackRecord& silent_loopback_record() {
    static SilentLoopbackRecord record;
    return record;
}

namespace {

struct Candidate {
    float peak = 0;
    std::uint32_t pid = 0;
    EndpointRef endpoint;
};

}  // namespace

bool silent_loopback_check(Engine& engine, SilentDetector& detector, Instant pass_time, SilentLoopbackRecord& record) {
    if (pass_time < detector.next_check) return false;
    // Counted from this pass, not from the old due time, so a late pass is not followed by a burst
    // of catch-up checks.
    detector.next_check = pass_time + kCheckEvery;
    std::optional<activity::ProcessTable> table;
    if (detector.targets) table = activity::process_tree(engine);
    const std::uint32_t own = engine.current_pid();

    std::optional<Candidate> best;
    std::vector<std::shared_ptr<Endpoint>> endpoints;
    if (detector.enumerator) {
        if (auto listed = activity::active_endpoints(*detector.enumerator, Direction::Render)) endpoints = std::move(*listed);
    }
    for (auto& endpoint : endpoints) {
        auto manager = endpoint->activate_session_manager();
        if (!manager) continue;
        auto sessions = (*manager)->sessions();
        if (!sessions) continue;
        for (const auto& session : *sessions) {
            if (!session || session->state != SessionState::Active || !session->has_control2 ||
                session->system_sounds || !session->pid || !session->peak)
                continue;
            const std::uint32_t pid = *session->pid;
            if (pid == 0 || pid == own || !in_target_tree(detector.targets, table, pid)) continue;
            // Only a strictly louder session replaces the best, and only if its endpoint can be
            // identified; otherwise the earlier best stays.
            if (best && !(*session->peak > best->peak)) continue;
            auto ref = capture::device_id(*endpoint);
            if (!ref) continue;
            best = Candidate{*session->peak, pid, std::move(*ref)};
        }
    }
    // Each loud check counts as 250 ms, whatever time really passed, and quiet checks do not reset
    // the sum: the eighth loud check reaches 2 s and gives the verdict.
    if (best && best->peak > kLoudPeak) detector.loud += kCheckEvery;
    if (!best || detector.loud < kLoudForVerdict) return false;
    util::log::get("sorvik::audio::windows::loopback")
        ->warn("process loopback delivers only silence while pid {} plays on {} (peak {:.2f}); switching to endpoint "
               "loopback",
               best->pid, best->endpoint.name, best->peak);
    record.set(best->endpoint);
    return true;
}

}  // namespace sorvik::audio::windows::loopback
