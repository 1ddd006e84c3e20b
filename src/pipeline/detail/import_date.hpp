// When an imported recording was made: the container's own date, the tags ffprobe reports, a date
// in the file's name, and last the file's times. Split from the import so the order of the
// sources can be checked without decoding anything.
//
// Thread-safety: runs on the calling thread (plus the reader threads of the ffprobe child).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "model/model.hpp"

namespace sorvik::pipeline::detail {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

struct DateProbes {
    // Finds the ffprobe program; nothing skips the tag source.
    std::function<std::optional<std::filesystem::path>()> locate_ffprobe;
    // The current time: the bound of a plausible date and the end of a recording whose file
    // times cannot be read.
    std::function<Instant()> now;
};

// The real program lookup and clock.
DateProbes system_date_probes();

struct RecordingStart {
    Instant instant;
    model::DateSource source = model::DateSource::FileTime;
};

// Never fails: every source that gives nothing moves on to the next, and the file times always
// give a start. `duration` is the length of the decoded audio.
RecordingStart find_recording_start(const std::filesystem::path& source, std::chrono::nanoseconds duration,
                                    const DateProbes& probes);

// The date that ffprobe's JSON output gives, by the key order and rules of the tag source, or
// nothing (also when the first date found is not plausible).
std::optional<std::chrono::sys_seconds> date_from_probe_output(std::string_view json, Instant now);

}  // namespace sorvik::pipeline::detail
