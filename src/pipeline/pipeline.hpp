// Processing one meeting from end to end under its lock and activity entry: transcription behind
// the transcription gate, the analysis run, the outcome in its status and "log.txt", and removal
// of the audio when asked. Also the import of a recording made elsewhere as a new meeting.
//
// Thread-safety: process_meeting runs on its caller's thread and starts no thread of its own (the
// transcription and the analysis start theirs). The progress sink may be called from the
// threads of the transcription as well as the caller's.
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
#include "transcribe/track.hpp"

namespace sorvik::pipeline {

struct ProcessOptions {
    std::optional<std::string> provider;                // replaces llm.provider for this run
    std::optional<std::vector<std::string>> documents;  // format ids; none: the automatic choice
    bool transcribe = true;                             // when there is no raw transcript yet
    bool analyze = true;
    bool force = false;           // with transcribe: again although "transcript.raw.json" exists
    bool documents_only = false;  // with analyze: the documents only, not the notes
};

inline constexpr std::string_view kAlreadyProcessing = "this meeting is already being processed";
inline constexpr std::string_view kTranscribeFirst = "transcribe the meeting before analyzing it";

// Success, or the error; a cancelled run returns an error holding the cancellation. The lock is
// taken first: a busy meeting fails with kAlreadyProcessing and nothing else happens. A failed
// run leaves every file of the earlier steps in place, logs "failed: {chain}" and marks the
// meeting failed with that chain as its error, so running it again goes on from what is there.
// A cancelled run logs "cancelled" and sets the status from the files present, error cleared.
Status process_meeting(const config::Config& config, meeting::MeetingEntry& meeting, const ProcessOptions& options,
                       const activity::ProgressSink& progress);

// The callback given to the transcription: the fraction halved when the run also analyses,
// recorded on the job's entry (except "Done") and passed on to `progress`.
activity::ProgressSink transcription_progress(const activity::EntryHandle& entry, const ProcessOptions& options,
                                              const activity::ProgressSink& progress);
// The callback given to the analysis: offset + fraction × scale (0.5 and 0.5 after a
// transcription in the same run, else 0 and 1), recorded and passed on the same way.
activity::ProgressSink analysis_progress(const activity::EntryHandle& entry, float offset, float scale,
                                         const activity::ProgressSink& progress);

// The speech of one attached audio or video file through the run's transcriber, as timestamped
// lines; empty for under a second of audio. Reports no progress. One call at a time.
Result<std::string> transcribe_attached_media(const config::Config& config, transcribe::Transcriber& transcriber,
                                              const std::filesystem::path& path);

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

}  // namespace sorvik::pipeline
