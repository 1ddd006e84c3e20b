/*
 * Collects a transcript and still frames from a media file, and provides the helpers that run
 * ffmpeg and name output files. extract_video transcribes first, then needs ffmpeg, a work folder
 * and the duration, in that order; when one is missing it returns what it has so far with a note.
 * The duration comes from ffprobe, the built-in decoder or ffmpeg's banner, whichever answers
 * first, and frame_time spreads the frames over it, with one ffmpeg run for each. Problems end up
 * as notes in the result, not as errors.
 */
#include "context/media.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "decode/decode.hpp"
#include "util/text.hpp"
#include "util/atomic.hpp"

namespace sorvik::context::media {
namespace fs = std::filesystem;

namespace {

// Limits how much of ffmpeg's error output goes into a note, counted in characters, not bytes.
constexpr std::size_t kQuotedErrorChars = 300;

// A whole decimal number, nothing before or after it.
std::optional<double> read_number(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // Text left over after the number is a failure, so "12.5s" and "N/A" both give nothing.
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

// At most the first `limit` characters of `text`.
std::string first_chars(std::string_view text, std::size_t limit) {
    std::size_t i = 0;
    // Advances by whole decoded characters, so the cut never falls inside a multi-byte one.
    for (std::size_t n = 0; i < text.size() && n < limit; ++n) i += base::decode_utf8(text, i).length;
    return std::string(text.substr(0, i));
}

// 32-bit FNV-1a. The multiplication is meant to wrap, and the bytes are taken as unsigned so that
// the result does not depend on the sign of char.
std::uint32_t fnv1a(std::string_view bytes) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

// `before`, the arguments that read exactly `path` as an audio or video file, then `after`.
std::vector<std::string> media_input(std::vector<std::string> before, const fs::path& path, std::vector<std::string> after) {
    for (auto& a : decode::program_input(path)) before.push_back(std::move(a));
    for (auto& a : after) before.push_back(std::move(a));
    return before;
}

std::optional<double> probe_with_ffprobe(const fs::path& ffmpeg, const fs::path& path, const MediaTools& tools) {
    std::error_code ec;
    std::optional<fs::path> ffprobe = ffmpeg.parent_path() / "ffprobe";
    // Prefers the ffprobe beside the chosen ffmpeg, so both normally come from one installation;
    // the general lookup is only the fallback.
    if (!fs::is_regular_file(*ffprobe, ec)) ffprobe = detail::locate(tools, "ffprobe");
    if (!ffprobe) return std::nullopt;
    const auto cmd = detail::ffmpeg_command(
        *ffprobe, media_input({"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1"},
                              path, {}));
    auto run = winsys::run_with_timeout(cmd, std::nullopt, tools.probe_limit);
    if (!run || !run->success) return std::nullopt;
    return parse_probe_duration(run->stdout);
}

std::optional<double> probe_with_ffmpeg(const fs::path& ffmpeg, const fs::path& path, const MediaTools& tools) {
    const auto cmd = detail::ffmpeg_command(ffmpeg, media_input({"-nostdin", "-hide_banner"}, path, {}));
    // Without an output file ffmpeg always reports failure; the banner is read regardless.
    auto run = winsys::run_with_timeout(cmd, std::nullopt, tools.probe_limit);
    if (!run) return std::nullopt;
    return parse_banner_duration(run->stderr);
}

// Gives nothing only when all three ways fail.
std::optional<double> video_duration(const fs::path& ffmpeg, const fs::path& path, const MediaTools& tools) {
    if (auto d = probe_with_ffprobe(ffmpeg, path, tools)) return d;
    if (auto d = decode::probe_duration(path)) return d;
    return probe_with_ffmpeg(ffmpeg, path, tools);
}

}  // namespace

namespace detail {

// The prefix and the absolute path keep a name with a colon from being taken for a protocol and
// one with a leading dash from being taken for an option. If the path cannot be made absolute, it
// is used as given.
std::string ffmpeg_file_argument(const fs::path& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    return "file:" + (ec ? path : absolute).string();
}

winsys::Command ffmpeg_command(const fs::path& program, std::vector<std::string> args) {
    winsys::Command cmd;
    cmd.program = program;
    cmd.args = std::move(args);
    cmd.env["PATH"] = winsys::extended_path();
    return cmd;
}

// A lookup supplied in `tools` replaces the system one entirely: when it finds nothing, that
// answer is final.
std::optional<fs::path> locate(const MediaTools& tools, std::string_view name) {
    return tools.locate ? tools.locate(name) : winsys::locate_program(name);
}

}  // namespace detail

std::optional<double> parse_probe_duration(std::string_view probe_stdout) {
    const auto value = read_number(base::trim_unicode_space(probe_stdout));
    // from_chars also accepts "inf" and "nan", so a successful read still has to be tested for a
    // usable length.
    if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
    return value;
}

// Reads the text between the marker and the next comma, one colon-separated part at a time,
// multiplying by 60 at each step: "00:01:30.50" goes 0, 1, 90.5 seconds. "N/A" is no number and
// gives nothing.
std::optional<double> parse_banner_duration(std::string_view ffmpeg_stderr) {
    constexpr std::string_view kMarker = "Duration: ";
    const std::size_t at = ffmpeg_stderr.find(kMarker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view rest = ffmpeg_stderr.substr(at + kMarker.size());
    rest = base::trim_unicode_space(rest.substr(0, rest.find(',')));
    double total = 0;
    while (true) {
        const std::size_t colon = rest.find(':');
        const auto part = read_number(rest.substr(0, colon));
        if (!part) return std::nullopt;
        total = total * 60 + *part;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    // Written as a negation so that a NaN total is turned away too.
    if (!(total > 0)) return std::nullopt;
    return total;
}

// The middle of the k-th of n equal slices, with k counted from 1: for 4 frames in 60 seconds,
// 7.500, 22.500, 37.500 and 52.500. This stays clear of the very start and end. `n` must not be 0;
// extract_video returns before that.
std::string frame_time(std::uint64_t k, std::uint64_t n, double duration) {
    return fmt::format("{:.3f}", (static_cast<double>(k) - 0.5) * duration / static_cast<double>(n));
}

// The hash covers the path with its folder and extension, so a.mp4 and a.mov, or equal names in
// two folders, get different stems as a rule. The same path gives the same stem, so a repeated run
// overwrites its own files.
std::string output_stem(const fs::path& path) {
    std::string stem = util::slug(base::display(path.stem()));
    if (stem.empty()) stem = "file";
    return fmt::format("{}-{:08x}", stem, fnv1a(path.native()));
}

// Each empty return comes with one remark that says why, so the caller need not guess at a missing
// transcript.
std::string transcribe_media(const fs::path& path, bool enabled, const MediaTranscriber& transcriber,
                             std::vector<std::string>& remarks) {
    if (!enabled) {
        remarks.emplace_back("audio not transcribed (disabled in settings)");
        return {};
    }
    if (!transcriber) {
        remarks.emplace_back("audio not transcribed (no transcriber available)");
        return {};
    }
    auto text = transcriber(path);
    if (!text) {
        remarks.push_back(fmt::format("transcription failed: {}", text.error().full()));
        return {};
    }
    // Trimming is only for this test; text that has content is returned as the transcriber gave
    // it.
    if (base::trim_unicode_space(*text).empty()) {
        remarks.emplace_back("no speech found in the audio");
        return {};
    }
    return std::move(*text);
}

VideoExtract extract_video(const fs::path& path, const fs::path& work_folder, const config::ContextConfig& settings,
                           const MediaTranscriber& transcriber, const MediaTools& tools) {
    VideoExtract out;
    // Done before any keyframe check, so the transcript survives every early return below.
    out.text = transcribe_media(path, settings.transcribe_media, transcriber, out.notes);
    const std::uint64_t n = settings.video_keyframes;
    if (n == 0) return out;

    const auto ffmpeg = detail::locate(tools, "ffmpeg");
    if (!ffmpeg) {
        out.notes.emplace_back("ffmpeg not found: no keyframes extracted (install ffmpeg to include video frames)");
        return out;
    }
    std::error_code ec;
    if (auto made = util::create_private_folders(work_folder); !made) {
        out.notes.push_back(fmt::format(
            "keyframes: {}", std::move(made.error()).context(fmt::format("creating {}", base::display(work_folder))).full()));
        return out;
    }
    const auto duration = video_duration(*ffmpeg, path, tools);
    if (!duration) {
        out.notes.emplace_back("keyframes: couldn't determine video duration");
        return out;
    }

    const std::string stem = output_stem(path);
    // min with the input size keeps small frames from being enlarged, and "decrease" keeps the
    // proportions within that box. The inner quotes stop ffmpeg from reading the commas as
    // separators between filters.
    const std::string scale = fmt::format(
        "scale=w='min({0},iw)':h='min({0},ih)':force_original_aspect_ratio=decrease", kMaxFrameSide);
    std::string last_error;
    for (std::uint64_t k = 1; k <= n; ++k) {
        const fs::path target = work_folder / fmt::format("{}-frame{:02}.jpg", stem, k);
        // The seek time stands before the input, so ffmpeg jumps there instead of decoding
        // everything up to it.
        const auto cmd = detail::ffmpeg_command(
            *ffmpeg, media_input({"-nostdin", "-loglevel", "error", "-y", "-ss", frame_time(k, n, *duration)}, path,
                                 {"-frames:v", "1", "-vf", scale, "-q:v", "3", detail::ffmpeg_file_argument(target)}));
        auto run = winsys::run_with_timeout(cmd, std::nullopt, tools.frame_limit);
        if (!run) {
            last_error = run.error().short_form();
        } else if (run->success && fs::is_regular_file(target, ec)) {
            out.images.push_back(target);
        } else {
            // Also reached when ffmpeg reports success but wrote no file. The loop goes on with
            // the next frame either way, and only the latest error is kept.
            last_error = std::string(base::trim_unicode_space(run->stderr));
        }
    }
    // Errors are reported only when no frame at all came out; a partial set is returned without a
    // note.
    if (out.images.empty()) {
        out.notes.push_back(fmt::format("keyframes: ffmpeg extracted no frames (audio-only file?) {}",
                                        first_chars(last_error, kQuotedErrorChars)));
    }
    return out;
}

}  // namespace sorvik::context::media
