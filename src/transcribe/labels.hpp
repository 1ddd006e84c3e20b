// Speaker labels of a meeting's lines: "ME" for the user at the microphone, "L1"… for other
// people at the same microphone, "R1"… for remote participants, "S1"… for the voices of an
// imported recording, and the prefix alone where the speaker could not be told. Also the
// recognition of voices the user has named before, the meeting's voice profiles and learning the
// user's own voice from meetings in which the microphone clearly carried only the user.
//
// Thread-safety: everything runs on the calling thread; the records are the caller's.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "meeting/meeting.hpp"
#include "transcribe/diarize.hpp"
#include "transcribe/track.hpp"
#include "transcribe/types.hpp"
#include "transcribe/voices.hpp"

namespace sorvik::transcribe {

using diarize::DiarizedSpeaker;

inline constexpr float kMeSimilarity = 0.5f;         // a microphone voice is the user's
inline constexpr float kKnownSimilarity = 0.55f;     // a voice is a known person
inline constexpr float kLearnSimilarity = 0.45f;     // a profile may be blended into the user's voice
inline constexpr double kLearnSecs = 30.0;           // "ME" speech needed to learn from a meeting

// Dot product in element order; 0 for different lengths or an empty pair.
float voice_similarity(std::span<const float> a, std::span<const float> b);

// The first known voice marked as the user's, or null.
const Voice* own_voice(std::span<const Voice> known);

// The labels of the rows other than `chosen` with fewer seconds than `threshold`, in row order.
std::vector<std::string> minor_mic_speakers(const std::vector<DiarizedSpeaker>& rows, std::string_view chosen,
                                            double threshold);

// Lines already labelled by the remote service: each label gets the prefix and a number from 1 in
// order of first appearance, unlabelled lines the prefix alone. False (nothing changed) when no
// line carries a label.
bool number_service_labels(std::vector<EngineSegment>& lines, std::string_view prefix);

// The decision over the microphone voices that speaker separation found (`rows`, labels "L…"),
// with the user's stored voice or null. Several voices remain: the lines are relabelled ("ME"
// for the user when one is found, "L1"… for the others) and the remaining rows, most seconds
// first, are returned. Otherwise nothing is returned and the lines are left to the single-voice
// step.
std::optional<std::vector<DiarizedSpeaker>> settle_mic_voices(std::vector<EngineSegment>& lines,
                                                              std::vector<DiarizedSpeaker> rows, const Voice* me,
                                                              std::string_view shared_mic);

struct MicLabels {
    std::vector<DiarizedSpeaker> rows;
    bool learn = false;  // the microphone clearly carried one voice
};

std::vector<DiarizedSpeaker> label_remote_lines(std::string_view prefix, Transcriber& transcriber,
                                                std::vector<EngineSegment>& lines, std::span<const float> samples,
                                                const TrackProgress& progress);

MicLabels label_mic_lines(std::string_view shared_mic, Transcriber& transcriber, std::vector<EngineSegment>& lines,
                          std::span<const float> samples, std::span<const Voice> known,
                          const TrackProgress& progress, const meeting::MeetingEntry& meeting);

// The names of known people whose voices the rows resemble (label → name, one label per name,
// the label that sorts first keeping it), and the meeting's profiles built from the rows.
struct Recognition {
    std::map<std::string, std::string> names;
    MeetingVoices voices;
};
Recognition recognise(const std::vector<DiarizedSpeaker>& rows, std::span<const Voice> known);

// `recognise`, then the meeting's "voices.json" written (a write error is ignored); the names.
std::map<std::string, std::string> recognise_voices(const std::vector<DiarizedSpeaker>& rows,
                                                    std::span<const Voice> known,
                                                    const meeting::MeetingEntry& meeting);

// Blends the first "ME" row of at least 30 s into the user's voice when `learn` is set, it has a
// profile and it resembles the stored user voice (or none is stored). True when `known` changed.
bool learn_into(const std::vector<DiarizedSpeaker>& rows, bool learn, std::vector<Voice>& known,
                const model::MeetingMeta& meta);

// `learn_into`, then the known voices saved (a save error is ignored).
void learn_own_voice(const std::vector<DiarizedSpeaker>& rows, bool learn, std::vector<Voice>& known,
                     const meeting::MeetingEntry& meeting);

}  // namespace sorvik::transcribe
