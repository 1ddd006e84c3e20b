// Meetings whose recorder died before finishing them.
#include "daemon/daemon.hpp"

#include <unistd.h>

#include "daemon_files/files.hpp"
#include "meeting/update.hpp"
#include "storage/storage.hpp"
#include "util/log.hpp"

namespace sorvik::daemon {

std::vector<std::filesystem::path> recover_interrupted(const config::Config& config) {
    const auto log = util::log::get("sorvik::recorder");
    std::vector<std::filesystem::path> repaired;
    if (const auto running = daemon_files::read_state(); running && running->pid != static_cast<std::uint32_t>(::getpid())) {
        return repaired;
    }
    for (auto& m : meeting::list_all(config)) {
        if (m.meta.status != model::MeetingStatus::Recording) continue;
        if (!std::holds_alternative<model::Recorded>(m.meta.source)) continue;
        recorder::release_reserved_room(m.dir);
        auto measured = recorder::measure_tracks(m);
        // Tracks that hold no sample at all are left out; any audio keeps the meeting, however
        // short: what the recorder had decided to keep may have been cut off before its record
        // was written, and samples are never deleted on a guess.
        std::erase_if(measured.tracks, [](const model::TrackInfo& t) { return !(t.duration_secs > 0); });
        if (!measured.tracks.empty() || measured.unreadable_audio) {
            auto saved = meeting::update_with(m, [&](model::MeetingMeta& meta) {
                meta.tracks = std::move(measured.tracks);
                meta.duration_secs = measured.longest_secs;
                meta.status = model::MeetingStatus::Recorded;
                meta.events.push_back({measured.longest_secs, "recovered after the recorder was interrupted"});
            });
            if (!saved) {
                log->error("recovering interrupted meeting {}: {}", m.meta.id, saved.error().full());
                continue;
            }
            log->info("recovered interrupted meeting {}", m.meta.id);
            repaired.push_back(m.dir);
        } else {
            log->info("removing empty interrupted meeting {}", m.meta.id);
            (void)storage::remove_meeting_folder(m.dir);
        }
    }
    return repaired;
}

Resume resume_decision(bool crash_note, const std::optional<meeting::ProcessingMarker>& marker, bool marker_alive) {
    if (crash_note) return Resume::Fail;
    if (!marker) return Resume::Requeue;
    if (marker_alive) return Resume::Skip;
    // A marker of pid 0 is the service's own note of a retry that has not started yet: the
    // process it names is not gone, no run has begun.
    if (marker->pid == 0) return Resume::Requeue;
    return marker->crashes >= 1 ? Resume::Fail : Resume::RequeueAfterCrash;
}

}  // namespace sorvik::daemon
