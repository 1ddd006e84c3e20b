// Processing one meeting from end to end under its lock and activity entry: transcription behind
// the transcription gate, the analysis run, the outcome in its status and "log.txt", and removal
// of the audio when asked. Also the import of a recording made elsewhere as a new meeting.
//
// Thread-safety: process_meeting runs on its caller's thread and starts no thread of its own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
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

// A new meeting from an audio or video file, with its decoded "audio.wav", its recording date and
// the attached files; not processed.
Result<meeting::MeetingEntry> import_recording(const config::Config& config, const std::filesystem::path& source,
                                               const std::optional<std::string>& title,
                                               const std::vector<std::filesystem::path>& attachments,
                                               const activity::ProgressSink& progress);

}  // namespace sorvik::pipeline
