// The processing marker: ".processing" in a meeting folder while a process works on the meeting,
// naming that process. It is removed when the run ends, however it ends as a value; a process
// that dies on the way (a crash, an abort, being killed) leaves it behind, naming a process that
// is gone. The service reads it at start, so a meeting whose processing keeps ending the process
// is not started again and again.
//
// Text: "pid {}\nstart {}\ncrashes {}\n" (the process id, its start in clock ticks after boot,
// and how many runs of this meeting already ended that way and were retried by the service).
//
// Thread-safety: plain functions over files; any thread may call them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "meeting/meeting.hpp"

namespace sorvik::meeting {

struct ProcessingMarker {
    std::uint32_t pid = 0;          // 0: left by the service when it retried the meeting
    std::uint64_t start_ticks = 0;  // 0 when unknown
    std::uint32_t crashes = 0;
    bool operator==(const ProcessingMarker&) const = default;
};

std::filesystem::path processing_marker_path(const MeetingEntry& m);

// The marker's text and its reading; lines of other keys are passed over, a marker without a
// "pid" line reads as nothing.
std::string processing_marker_text(const ProcessingMarker& marker);
std::optional<ProcessingMarker> parse_processing_marker(std::string_view text);

// The meeting's marker, or nothing when there is none or it cannot be read.
std::optional<ProcessingMarker> read_processing_marker(const MeetingEntry& m);
// Writes the marker atomically into the meeting folder (never creating the folder).
Status write_processing_marker(const MeetingEntry& m, const ProcessingMarker& marker);
// Deletes it; failures are ignored.
void remove_processing_marker(const MeetingEntry& m);

// Whether the process the marker names still runs: the same id and, when both are known, the
// same start time (an id the system gave again to another process does not count).
bool marker_process_alive(const ProcessingMarker& marker);

// The marker a run of this process writes when it starts: this process, with the count of
// crashes the service noted when it retried the meeting (a marker of pid 0); any other marker
// counts as none.
ProcessingMarker marker_for_this_run(const std::optional<ProcessingMarker>& found);

}  // namespace sorvik::meeting
