// The switchboard between meeting transcription and the engines: the state one processing run
// carries through all its transcriptions (models loaded once per run), the per-track progress
// adapter, one track to the engine of the settings, the vocabulary prompt, and attached audio
// or video files to timestamped text.
//
// Thread-safety: a Transcriber is used by one call at a time; progress is reported on the
// calling thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "model/model.hpp"
#include "transcribe/diarize.hpp"
#include "transcribe/fbank.hpp"
#include "transcribe/types.hpp"
#include "transcribe/whisper.hpp"

namespace sorvik::transcribe {

struct Transcriber {
    config::Config config;                                // the settings when the run began
    std::optional<whisper::WhisperTranscriber> whisper;   // loaded by the first local transcription
    DiarizerSlot diarizer;                                // loaded once per run; a failed load is not retried

    explicit Transcriber(config::Config settings) : config(std::move(settings)) {}
};

// Maps a track's own progress into its share of the whole meeting: "{stage} — {track name}"
// and (clamp(fraction, 0, 1) + index) / count.
struct TrackProgress {
    TranscribeProgress caller;
    std::string track_name;
    std::size_t index = 0;
    std::size_t count = 1;

    void operator()(std::string_view stage, float fraction) const;
    // The adapter as a TranscribeProgress for the engines.
    TranscribeProgress callback() const;
};

void report_progress(const TrackProgress& track, std::string_view stage, float fraction);

// The `language` setting as a hint: trimmed and lower-cased; "auto" or empty means none.
std::optional<std::string> language_hint(const config::TranscriptionConfig& config);

// One 16 kHz mono track through the engine of the settings. The local model is loaded into the
// transcriber by the first call; a failed load leaves the slot empty so a later call tries again.
Result<std::vector<EngineSegment>> transcribe_track(Transcriber& transcriber, std::span<const float> samples,
                                                    std::string_view prompt, const TranscribeProgress& progress);

// Speaker separation of one track's lines with the label prefix "L", "R" or "S": nothing when
// the `diarize_remote` setting is off or the speaker model is unavailable (never an error). The
// lines carry the labels afterwards.
std::optional<std::vector<diarize::DiarizedSpeaker>> identify_speakers(Transcriber& transcriber,
                                                                       std::vector<EngineSegment>& lines,
                                                                       std::span<const float> samples,
                                                                       std::string_view prefix,
                                                                       const TrackProgress& progress);

// The spellings the engine should know: the meeting's participants and title, its project's
// participants (the name before "(", "," or "—") and vocabulary, then the `vocabulary` setting;
// empties and neighbouring repeats dropped, joined with ", ", cut to 600 characters, then ".".
std::string build_prompt(const std::vector<std::string>& vocabulary, const model::MeetingMeta* meeting = nullptr);

// "[mm:ss] text" (or "[hh:mm:ss] text" from an hour on), one line per segment.
std::vector<std::string> timestamped_lines(const std::vector<EngineSegment>& segments);

// The speech of an attached audio or video file as timestamped lines joined by "\n"; empty for
// under a second of audio. Errors: "decoding {path}: …" and the engine's own.
Result<std::string> transcribe_file(const config::Config& config, Transcriber& transcriber,
                                    const std::filesystem::path& path, const TranscribeProgress& progress);

}  // namespace sorvik::transcribe
