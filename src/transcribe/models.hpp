// Model files of local transcription: where they live (the "models" folder of the data folder),
// where they come from, downloading them safely, and listing the folder.
//
// A download goes to a partial file of its own beside the destination (its name ends in ".part")
// and takes the final name by a rename only when complete and checked, under an exclusive lock
// on the destination, so two downloads of one model (threads or processes) never mix their bytes
// and the second finds the first one's file. A file under a final name that is too small or not
// of the model's kind is not "present": it is removed and downloaded again.
//
// The download addresses are fixed https addresses. SORVIK_MODELS_BASE_URL replaces their scheme
// and host (each file keeps its path) and is honoured only for a loopback host, for tests.
//
// Thread-safety: every function may be called from any thread; downloads block the caller and
// report progress on it. Cancellation: the job bound to the calling thread is polled during a
// download and while waiting for another download of the same file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transcribe/types.hpp"
#include "base/error.hpp"

namespace sorvik::transcribe::models {

inline constexpr std::string_view kVadFile = "ggml-silero-v5.1.2.bin";
inline constexpr std::string_view kSpeakerFile = "wespeaker_en_voxceleb_CAM++.onnx";

// The Whisper model names offered to the user, in order; any other name may be downloaded too.
extern const std::vector<std::string_view> kWhisperModelNames;

// A model name or a path to a model file. A path (absolute, or at least four characters ending
// in ".bin") is returned when something exists there, else "whisper model file not found: {}";
// it is never downloaded. A name ("ggml-" prefixes and surrounding spaces dropped) must consist
// of letters, digits, ".", "_" and "-" ("invalid whisper model name '{}'"); its file
// "ggml-{name}.bin" in the models folder is downloaded when not present.
Result<std::filesystem::path> ensure_whisper_model(std::string_view name_or_path, const TranscribeProgress& progress);
Result<std::filesystem::path> ensure_vad_model(const TranscribeProgress& progress);
Result<std::filesystem::path> ensure_speaker_model(const TranscribeProgress& progress);
// The speaker model's path when it is already present (never downloads), else nothing.
std::optional<std::filesystem::path> present_speaker_model();

// A Whisper model the program offers by name, with what to know before choosing it: the
// command line lists them and the settings window shows them as choices. Any other valid name
// downloads too.
struct OfferedModel {
    std::string_view name;
    std::string_view note;
};
std::span<const OfferedModel> offered_models();

// (file name, size in bytes) of every entry of the models folder except partial files, sorted by
// name then size. A missing or unreadable folder gives an empty list.
std::vector<std::pair<std::string, std::uint64_t>> list_models();
// One entry as listed, or nothing for a partial file or an entry that cannot be read.
std::optional<std::pair<std::string, std::uint64_t>> model_entry(const std::filesystem::directory_entry& entry);

// The default ceiling of one download: more than any model file may be.
inline constexpr std::uint64_t kMaxDownloadBytes = 4'000'000'000;

// What makes a downloaded file acceptable beyond its length; an error names what is wrong.
using FileCheck = std::function<Status(const std::filesystem::path& file)>;

// GETs `address` into `destination` through a partial file, with `label` as the progress text;
// redirects are followed to https addresses only.
// Errors: "downloading {}" (address) with the HTTP client's error; "creating {}" (partial file);
// "reading download stream"; "download of {} incomplete ({} of {} bytes)"; "download of {}
// returned an unexpectedly small file" (under 1024 bytes); "download of {} is larger than such a
// file can be (over {} bytes)" (more than `max_bytes`, said or sent: the transfer stops there);
// a failed `check`; the system's error
// for the folder, a write or the rename; "cancelled". On every failure the partial file is
// removed and the destination is untouched.
Status download_file(const std::string& address, const std::filesystem::path& destination, std::string_view label,
                     const TranscribeProgress& progress, const FileCheck& check = {},
                     std::uint64_t max_bytes = kMaxDownloadBytes);

// The most bytes a download of the models folder's file `file_name` may bring: a tenth more than
// the published size of a known file, else as much as the largest model may be.
std::uint64_t largest_download(std::string_view file_name);

// Moves a model of the models folder that the engine could not load to "{name}.damaged" (over
// an earlier one), so the next use fetches it again. A file outside the models folder (a path
// the user gave) is left where it is: nothing. Returns where it went.
std::optional<std::filesystem::path> set_aside(const std::filesystem::path& model);

// The partial-file name beside `destination`: its extension replaced by the extension, `tag`
// (when not empty, after a "."), and ".part"; "bin" stands in for a missing or unusable extension.
std::filesystem::path partial_path(const std::filesystem::path& destination, std::string_view tag = {});

// The address a fixed download address is fetched from: itself, or under the loopback override.
std::string model_address(const std::string& fixed_address);

// Whether a file starts with the ggml container's magic number.
Status check_ggml_file(const std::filesystem::path& file);

// Our reading of a whole model container before the engine may open it: the header's numbers
// against what the model kind allows, then every tensor record (name, dimensions, type, size)
// against the tensors the engine expects and the file's length. The error says what is wrong:
// "{file} is not a usable Whisper model: {reason}" (or "voice-activity model").
Status check_whisper_model_file(const std::filesystem::path& file);
Status check_vad_model_file(const std::filesystem::path& file);

}  // namespace sorvik::transcribe::models
