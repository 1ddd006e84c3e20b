// Track files: the writer thread that turns captured chunks (any rate, any channel count) into
// one aligned mono 16-bit WAV track, and the operations other subsystems use on such files
// (reading a track as mono, repairing a header that a crash left stale, writing a whole signal).
//
// Alignment: every chunk is placed at its time stamp relative to the meeting's start; where the
// source delivered nothing for more than a quarter second, silence is written so all tracks of
// a meeting stay in step.
//
// Failure: the first write error ends the writer thread; join_writer returns it. The file is
// never removed: its header is brought up to date with what reached the disk, so every sample
// written before the failure stays readable. A track that reaches the WAV format's 4 GiB limit
// ends the same way, with a valid file and a clear error.
//
// Thread-safety: spawn_writer and join_writer are called by the track's owner; the sender may be
// cloned to any number of capture threads; TrackLevels may be read from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/chunk.hpp"
#include "audio/wav.hpp"
#include "base/error.hpp"
#include "util/thread.hpp"

namespace sorvik::audio {

// Live counters of a running writer; every field is atomic.
struct TrackLevels {
    std::atomic<std::uint64_t> frames{0};   // frames in the file, including those already there
    std::atomic<std::uint64_t> audible{0};  // written samples above 0.003 in magnitude
    std::atomic<std::uint64_t> signal{0};   // downmixed input samples above 1e-5
    std::atomic<float> peak{0.0f};          // largest input magnitude (0..1) since the last publication
    std::atomic<bool> failed{false};        // set once the thread has stopped on a write error
};

struct TrackSummary {
    std::filesystem::path path;
    std::uint64_t frames = 0;
    double gap_filled_secs = 0;
    double audible_secs = 0;
    std::uint32_t sample_rate = 0;
};

namespace detail {
struct WriterOutcome;
}

struct TrackWriter {
    ChunkTx sender;
    std::shared_ptr<TrackLevels> levels;
    util::JoinHandle thread;
    std::uint32_t sample_rate = 0;
    std::shared_ptr<detail::WriterOutcome> outcome;
};

// Starts the writer thread "writer-{stem}" for `path` at `sample_rate` (8000..48000 expected).
// An existing mono 16-bit file at that rate is repaired and appended to; any other existing file
// of 45 bytes or more is renamed aside ("mic.wav" to "mic.HHMMSS.wav", local time, never over an
// existing file) and a new one started.
Result<TrackWriter> spawn_writer(const std::filesystem::path& path, std::uint32_t sample_rate, Instant meeting_start);

// Drops the handle's sender and waits until every other sender is gone and the thread has ended.
Result<TrackSummary> join_writer(TrackWriter writer);

// The error the writer stopped on while its owner still holds it (a full disk, the size limit):
// nothing while it runs. The owner reads it to react at once, before joining.
std::optional<ErrorChain> writer_failure(const TrackWriter& writer);
ErrorChain writer_panicked_error();

// Brings the RIFF and data sizes of a file cut off by a crash up to its real length. Files that
// are not RIFF WAVE, have no data chunk or are shorter than 44 bytes are left as they are.
Status repair_wav_header(const std::filesystem::path& path);

// Writes the 44-byte header of a mono 16-bit track at `sample_rate` over the start of a file
// whose own header was lost (zeroed by a power cut, or a rate of 0), with the data size taken
// from the file's length. Only for files this program wrote, whose samples begin at byte 44.
Status rebuild_track_header(const std::filesystem::path& path, std::uint32_t sample_rate);

struct WavMono {
    std::vector<float> samples;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;
};

// Repairs the header (a failure is ignored), then reads the whole file as mono: the mean of the
// first 2 channels (2..5) or 3 (6 or more). Samples that cannot be read are skipped. A header
// with no channels or an unusable rate is an error.
Result<WavMono> read_wav_mono(const std::filesystem::path& path);

// Writes a new mono 16-bit file: each sample clamped to -1..1, times 32767, toward zero.
Status write_wav_i16(const std::filesystem::path& path, std::span<const float> samples, std::uint32_t sample_rate);

// Appends float samples to an open writer: x * 32767 rounded half away from zero, limited to the
// 16-bit range (NaN as 0); stops at the first write error.
Status write_f32_as_pcm16(WavWriter& writer, std::span<const float> samples);

// The writer thread's conversion: clamp to -1..1, times 32767, round half away from zero; NaN 0.
std::int16_t track_sample(float x);

}  // namespace sorvik::audio
