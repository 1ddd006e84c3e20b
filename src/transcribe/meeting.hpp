// A meeting's audio tracks to its raw transcript, in one pass: each track read, brought to 16 kHz,
// checked for length and silence, transcribed and labelled; echoes of the loudspeakers removed;
// sentences repeated back to back dropped; the lines of all tracks put in time order and
// numbered; then "transcript.raw.json", the meeting's "voices.json" and "transcript.md" written,
// a stale "transcript.json" deleted and the result recorded in "meeting.json".
//
// Runs on the thread the processing pipeline bound to the job, so the cancellation checks reach
// that job. The files are replaced atomically: a cancelled or failed call leaves no half file.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "transcribe/echo.hpp"
#include "transcribe/track.hpp"
#include "transcribe/types.hpp"

namespace sorvik::transcribe {

// The name of a track in progress texts: "your microphone", "remote participants", "the recording".
std::string_view track_display_name(model::TrackKind kind);

// The text with every sentence that repeats the one kept before it (trimmed, lower-cased) dropped,
// trimmed. Sentences end after ".", "!", "?", "。", "！" or "？".
std::string drop_repeated_sentences(std::string_view text);

// Value × 100 rounded half away from zero, ÷ 100.
double round_centi(double value);

// The lines (already in their final order) as numbered transcript segments.
std::vector<model::Segment> assemble_segments(const std::vector<TrackLine>& lines);

// The language with the most seconds, or none.
std::optional<std::string> dominant_language(const std::map<std::string, double>& seconds);

// "whisper.cpp (<model>)" for the local engine, "openai (<model>)" for the remote service.
std::string engine_name(const config::TranscriptionConfig& settings);

Result<model::Transcript> transcribe_meeting(const config::Config& settings, Transcriber& transcriber,
                                             meeting::MeetingEntry& meeting, const TranscribeProgress& progress);

}  // namespace sorvik::transcribe
