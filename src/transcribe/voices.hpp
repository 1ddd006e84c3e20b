// Known voices and a meeting's voice profiles. The known voices are "voices.json" in the data
// folder: an ordered list of named profiles (the user's own voice among them) that new meetings
// are compared against; a meeting's profiles are "voices.json" in its folder, one per label.
//
// Reading never fails (a missing or malformed file reads as empty; a malformed known-voices file
// is first moved aside to "voices.json.damaged-{local time}" with one warning, and a save never
// writes over one that does not read). No lock guards the files:
// each writer saves the whole list, the last save wins, and the atomic writer keeps a reader from
// seeing half a file. Thread-safety: the records are plain values of whoever loaded them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "model/model.hpp"
#include "util/json.hpp"

namespace sorvik::transcribe {

struct Voice {
    std::string name;                          // trimmed
    std::vector<float> embedding;              // unit length after any blend
    std::uint32_t meetings = 0;                // embeddings learned into the profile
    bool me = false;                           // the user's own voice
    std::optional<model::DateTime> updated;    // absent in old files

    bool operator==(const Voice&) const = default;
};

using model::MeetingVoices;
using model::SpeakerProfile;

namespace voices {

// The closest voice: (index, similarity); dot product for equal lengths, 0 otherwise. On equal
// scores the later voice wins. None only for an empty list.
std::optional<std::pair<std::size_t, float>> best_match(std::span<const Voice> known, std::span<const float> embedding);

// Blends `embedding` into the voice of that name (or the user's own voice when `me` is set), or
// appends a new voice. An empty trimmed name or an empty embedding changes nothing.
void learn_voice(std::vector<Voice>& known, std::string_view name, std::span<const float> embedding, bool me);

std::filesystem::path known_voices_path();
std::vector<Voice> load_known_voices();
Status save_known_voices(const std::vector<Voice>& known);

std::filesystem::path meeting_voices_path(const std::filesystem::path& meeting_dir);
MeetingVoices load_meeting_voices(const std::filesystem::path& meeting_dir);

// The file forms. Readers: "reading {}" / "parsing {}" with the path.
Result<std::vector<Voice>> read_json_voices(const std::filesystem::path& path);
Status write_json_voices(const std::filesystem::path& path, const std::vector<Voice>& known);
Result<MeetingVoices> read_json_meeting_voices(const std::filesystem::path& path);
Status write_json_meeting_voices(const std::filesystem::path& path, const MeetingVoices& voices);
// The text of a known-voices file: a JSON array of voices, keys optional, unknown keys ignored.
Result<std::vector<Voice>> parse_voices(std::string_view text);

}  // namespace voices
}  // namespace sorvik::transcribe

template <>
struct sorvik::util::JsonCodec<sorvik::transcribe::Voice> {
    static void write(JsonWriter& w, const sorvik::transcribe::Voice& v);
};
