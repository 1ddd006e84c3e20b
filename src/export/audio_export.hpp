// Exports of a meeting's audio: one file with every track mixed together, or each track as a file
// of its own, as WAV or as M4A (AAC, 48 kHz mono). A single track exported as WAV is a copy of
// the track byte for byte; mixing gives a mono 16-bit WAV at the highest rate among the tracks.
// M4A is encoded in-process with FFmpeg's own AAC encoder; when that fails the ffmpeg program is
// tried instead.
//
// Every output is written under a temporary name beside it and renamed into place at the end, so
// a failed export never leaves a half-written file and never changes a file that was there. An
// output that is one of the meeting's own files is refused. The scratch WAV of a mixed M4A export
// lies in a private folder of its own and is always removed.
//
// Thread-safety: any thread may export at once; nothing is shared.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/mix.hpp"
#include "base/error.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"

namespace sorvik::export_ {

// "{date} {title} – {label}" (the label, else the translated "audio"), made safe, with "m4a" or
// "wav" as its extension. The date is the meeting's start in its stored offset, "%Y-%m-%d".
std::string audio_file_name(const meeting::MeetingEntry& m, const std::optional<std::string>& label, bool m4a);

// Each track's kind replaced by its translated label ("microphone", "computer audio", "audio").
std::vector<std::pair<std::string, std::filesystem::path>> track_labels(
    const std::vector<std::pair<model::TrackKind, std::filesystem::path>>& tracks);

// The tracks as the mixer takes them (kinds as their stored names), in the same order.
std::vector<audio::MixTrack> mix_list(const std::vector<std::pair<model::TrackKind, std::filesystem::path>>& tracks);

// One file at `output`: the only track (a copy for WAV), or all of them mixed.
// Failures: "this meeting has no audio (it may have been deleted after the notes were written)",
// the output refusal, "writing {}" (a copy), "creating {}" (the mixed WAV), the mixer's errors,
// and those of export_audio.
Status export_meeting_audio(const meeting::MeetingEntry& m, bool m4a, const std::filesystem::path& output);

// One file per track in `folder` (which must exist), named by audio_file_name with the track's
// label; the paths written, in track order. The first failure ends it; files already written stay.
Result<std::vector<std::filesystem::path>> export_tracks(const meeting::MeetingEntry& m, bool m4a,
                                                         const std::filesystem::path& folder);

// How a WAV becomes M4A; the defaults are what export_audio uses.
struct M4aEncoders {
    // The in-process encoder.
    std::function<Status(const std::filesystem::path& wav, const std::filesystem::path& output)> encode;
    // Finds the ffmpeg program.
    std::function<std::optional<std::filesystem::path>()> locate_ffmpeg;
};

// Encodes a WAV file as M4A at `output`, falling back to the ffmpeg program when the encoder
// fails. Failures: "Windows could not encode M4A (WAV works)" caused by the encoder's
// error when there is no ffmpeg; "M4A export needs ffmpeg on this computer; WAV works without
// it"; the runner's error; "encoding M4A failed: {}" with ffmpeg's last error line.
Status export_audio(const std::filesystem::path& wav, const std::filesystem::path& output);
Status export_audio_with(const std::filesystem::path& wav, const std::filesystem::path& output,
                         const M4aEncoders& encoders);

// The in-process encoder: the WAV's frames averaged to mono, resampled to 48 kHz when needed, and
// encoded as AAC at 96 kbit/s in an M4A file, streamed in chunks of at most 65,536 frames.
// Failures: "reading {}" (the WAV), "the AAC encoder is not available", "creating {}" (the
// output), "the recording is empty", "finishing the M4A file", the library's error otherwise.
Status write_m4a(const std::filesystem::path& wav, const std::filesystem::path& output);

}  // namespace sorvik::export_
