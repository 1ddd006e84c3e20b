// Decoding imported audio and video files to mono 32-bit float samples at a requested rate.
//
// The file is decoded in-process with FFmpeg's libraries; when that fails for any reason the
// ffmpeg program is tried, and when it cannot be found the error says to install it. File names
// never reach FFmpeg as URLs: the built-in decoder reads through a descriptor of its own, and the
// program gets "file:" and the absolute path with only the file protocol allowed, so a name like
// "concat:a|b", "pipe:0" or "-i" is just a file name. Both accept only the containers an audio
// or video file can be (kMediaFormats), and the built-in decoder opens no file but the one given,
// so a playlist disguised as a recording cannot make either read another of the user's files. The
// program runs under a time limit and a cancel check.
//
// Multi-channel audio becomes mono by the mean of its leading channels (the first 2 of 2..5, the
// first 3 of 6 or more); the result is resampled with the polyphase resampler.
//
// Thread-safety: every function may be called from any thread; nothing is shared between calls.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "winsys/process.hpp"

namespace sorvik::decode {

struct DecodeOptions {
    // Finds the ffmpeg program; by default winsys::locate_program("ffmpeg").
    std::function<std::optional<std::filesystem::path>()> locate_ffmpeg;
    // How long the program may run.
    winsys::Seconds ffmpeg_limit{3600.0};
    // Ends the program early when it answers true (checked at least every 200 ms).
    winsys::CancelCheck cancelled;
};

// Samples at `target_rate`, or the error of the last attempt.
Result<std::vector<float>> decode_to_mono(const std::filesystem::path& path, std::uint32_t target_rate,
                                          const DecodeOptions& options = {});

// Receives decoded samples in order, in pieces of any size; an error ends the decoding with it.
using SampleSink = std::function<Status(std::span<const float> samples)>;

// The same samples as decode_to_mono, handed to `sink` as they are decoded instead of being kept,
// so a long file never sits in memory whole. Returns how many samples were delivered. A failure of
// the sink is returned as it is, and no other decoder is tried after it.
Result<std::uint64_t> decode_to_mono_stream(const std::filesystem::path& path, std::uint32_t target_rate,
                                            const SampleSink& sink, const DecodeOptions& options = {});

// The duration in seconds of the file's audio track; nothing on any failure.
std::optional<double> probe_duration(const std::filesystem::path& path);

// The tail of a program's error output for a message: trimmed of white space, then at most its
// last `limit` + 1 characters (whole UTF-8 characters).
std::string trim_stderr(std::string_view text, std::size_t limit);

// The containers an audio or video file we are given may be read as, by FFmpeg's demuxer
// names. No playlist (HLS, DASH), concatenation, image-sequence or other demuxer that opens
// further files is among them, so whatever a file holds, reading it reads only that file.
inline constexpr std::string_view kMediaFormats =
    "mp3,mov,mp4,m4a,3gp,3g2,mj2,wav,w64,ogg,aac,asf,aiff,caf,amr,amrnb,amrwb,flac,matroska,webm,avi,flv,mpeg,mpegts";

// The input arguments that make the ffmpeg and ffprobe programs read exactly the file `path`
// as one of kMediaFormats: only the file protocol, "file:" and the absolute path (so a name like
// "concat:a|b", "pipe:0" or "-i" is just a file name), then "-i" before it.
std::vector<std::string> program_input(const std::filesystem::path& path);

ErrorChain unsupported_container_error(std::string_view platform_error);
ErrorChain unsupported_codec_error(std::string_view platform_error);

}  // namespace sorvik::decode
