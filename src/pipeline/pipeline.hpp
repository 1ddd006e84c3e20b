// Processing one meeting from end to end under its lock and activity entry: transcription behind
// the transcription gate, the analysis run, the outcome in its status and "log.txt", and removal
// of the audio when asked. Also the import of a recording made elsewhere as a new meeting.
//
// Thread-safety: process_meeting runs on its caller's thread and starts no thread of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/activity.hpp"
#include "base/error.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"

namespace sorvik::pipeline {

struct ProcessOptions {
    bool transcribe = true;
    bool analyze = true;
    bool force_transcribe = false;
    std::vector<std::string> documents;   // format ids; empty: the automatic ones
    std::optional<std::string> provider;  // replaces llm.provider for this run
};

// Success, or the error; a cancelled run returns an error holding the cancellation.
Status process_meeting(const config::Config& config, meeting::MeetingEntry& meeting, const ProcessOptions& options,
                       const activity::ProgressSink& progress);

// A new meeting from an audio or video file, with its decoded "audio.wav" (mono, 16 kHz, 16-bit),
// its recording date and the attached files; not processed. The decoded audio is written as it
// is decoded, never held whole. Failures: "{} not found", "decoding {}" around the decoder's
// error, "{} contains less than a second of audio"; none of these creates anything. A failure
// after the meeting folder was made (writing the audio, saving, attaching) is returned as it
// is and leaves the folder with what was written. Reports "Decoding audio" (0) and
// "Saving audio" (0.5) through `progress`; runs on the calling thread, with no lock and no
// cancellation point.
Result<meeting::MeetingEntry> import_recording(const config::Config& config, const std::filesystem::path& source,
                                               const std::optional<std::string>& title,
                                               const std::vector<std::filesystem::path>& attachments,
                                               const activity::ProgressSink& progress);

// The text of a fixed-width byte field: UTF-8 with ill-formed sequences replaced, trimmed of
// white space at both ends.
std::string fixed_field_text(std::string_view bytes);

}  // namespace sorvik::pipeline
