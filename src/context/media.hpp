// Attached audio and video as prompt material: the spoken words become the file's text through
// the transcriber the pipeline hands in, and a video also yields a few still frames, taken evenly
// across its length with ffmpeg and written as JPEG files into the analysis run's work folder.
//
// Nothing here fails: every problem becomes a remark (a short lower-case sentence) and the file
// still gives what could be obtained. ffmpeg and ffprobe run through the child-process runner
// with time limits; the file is handed to them as "file:" and its absolute path with only the
// file protocol allowed, so a name like "-i", "pipe:0" or "concat:a|b" is just a file name.
//
// Thread-safety: every function may be called from any thread; calls share nothing. They block
// while the transcriber and each child process run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "context/types.hpp"
#include "winsys/process.hpp"

namespace sorvik::context::media {

// Where the outside programs are found and how long they may run. The defaults are the
// program's; tests put stand-in programs or a missing ffmpeg here.
struct MediaTools {
    // The full path of a program by name; by default winsys::locate_program.
    std::function<std::optional<std::filesystem::path>(std::string_view name)> locate;
    winsys::Seconds probe_limit{30.0};    // each duration probe
    winsys::Seconds frame_limit{90.0};    // each extracted frame
    winsys::Seconds convert_limit{60.0};  // converting an image the built-in decoders cannot read
};

struct VideoExtract {
    std::string text;                         // the transcript, or empty
    std::vector<std::filesystem::path> images;  // frame files, in the order of their time
    std::vector<std::string> notes;           // remarks in the order they arose
};

// The largest width and height of a frame; frames are scaled down to fit, never enlarged.
inline constexpr int kMaxFrameSide = 1568;

// The transcript of an audio or video file, exactly as the transcriber gave it, or the empty text
// with one remark appended to `remarks`: transcription switched off (`enabled` false), no
// transcriber (an empty function), its failure with its causes, or a blank transcript. Calls the
// transcriber at most once.
std::string transcribe_media(const std::filesystem::path& path, bool enabled, const MediaTranscriber& transcriber,
                             std::vector<std::string>& remarks);

// The transcript of a video and `settings.video_keyframes` frames at the middles of as many equal
// parts of its length, as "{stem}-frame{NN}.jpg" in `work_folder` (created when missing).
VideoExtract extract_video(const std::filesystem::path& path, const std::filesystem::path& work_folder,
                           const config::ContextConfig& settings, const MediaTranscriber& transcriber,
                           const MediaTools& tools = {});

// The base name of files derived from `path`: the slug of its file stem ("file" when that is
// empty), "-" and eight lower-case hex digits of a hash of the whole path, so that equally named
// files from different folders get different names.
std::string output_stem(const std::filesystem::path& path);

// ---- The parts of the programs' output that are read (pure, for tests) ---------------------

// ffprobe's "format=duration" answer: the trimmed text as a finite decimal number above 0.
std::optional<double> parse_probe_duration(std::string_view probe_stdout);

// The first "Duration: HH:MM:SS.ss," of ffmpeg's banner, in seconds, when every part is a number
// and the total is above 0.
std::optional<double> parse_banner_duration(std::string_view ffmpeg_stderr);

// The time of frame `k` (from 1) of `n` over `duration` seconds, (k - 0.5) * duration / n, with
// exactly three digits after the point.
std::string frame_time(std::uint64_t k, std::uint64_t n, double duration);

namespace detail {
// The input argument for ffmpeg and ffprobe: "file:" and the absolute path.
std::string ffmpeg_file_argument(const std::filesystem::path& path);
// A run of ffmpeg or ffprobe with these arguments and the extended search path.
winsys::Command ffmpeg_command(const std::filesystem::path& program, std::vector<std::string> args);
// The full path of a program through `tools.locate`, or winsys::locate_program by default.
std::optional<std::filesystem::path> locate(const MediaTools& tools, std::string_view name);
}  // namespace detail

}  // namespace sorvik::context::media
