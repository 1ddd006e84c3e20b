/*
 * Averages each WAV file to mono block by block, brings it to the requested rate and adds the
 * results sample by sample. Each track owns a reader, a resampler when the rates differ, and a
 * queue of samples at the mix rate. A pass tops up the queues of the unfinished tracks, then takes
 * from them what those tracks hold in common. The surplus waits in its queue, which keeps tracks
 * of different rates aligned. The player path runs the same mix and turns each chunk into 16-bit
 * samples as it arrives.
 */
#include "audio/mix.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "audio/pcm.hpp"
#include "audio/resample.hpp"
#include "audio/wav.hpp"
#include "util/log.hpp"

namespace sorvik::audio {

namespace {

// Counted in frames of the file, so a stereo track reads up to 32768 values for one block.
constexpr std::size_t kBlockFrames = 16384;

struct TrackSource {
    std::filesystem::path path;
    WavReader reader;
    std::uint16_t channels = 1;
    std::uint32_t file_rate = 0;
    // Unset when the file already has the mix rate, and cleared once the track has ended and its
    // tail is out.
    std::optional<SincResampler> resampler;
    std::vector<float> block;
    // Mono samples at the mix rate that wait for the other tracks; the front is the track's next
    // output sample.
    std::vector<float> ready;
    bool finished = false;
    std::vector<float> raw = {};  // the interleaved samples of one block as read
};

Result<WavReader> open_reader(const std::filesystem::path& path) {
    auto r = WavReader::open(path);
    if (!r) return fail(ErrorChain::caused_by(ErrorChain::msg(fmt::format("Opening {}", base::display(path))), std::move(r.error())));
    return r;
}

Result<TrackSource> open_track_source(const std::filesystem::path& path, std::uint32_t rate) {
    auto reader = SORVIK_TRY(open_reader(path));
    const WavFormat f = reader.format();
    if (f.channels == 0 || !sample_rate_ok(f.sample_rate)) return fail_fmt("{}: invalid WAV header", base::display(path));
    TrackSource t{path, std::move(reader), f.channels, f.sample_rate, std::nullopt, {}, {}, false};
    if (f.sample_rate != rate) t.resampler = sinc_resampler_new(f.sample_rate, rate);
    t.block.reserve(kBlockFrames);
    return t;
}

// Reads up to one block of mono frames; false when the track has ended (or failed) in this pass.
bool read_block(TrackSource& t) {
    const std::size_t channels = t.channels;
    t.raw.resize(kBlockFrames * channels);
    std::size_t have = 0;
    bool more = true;
    while (have < t.raw.size()) {
        // A read may return less than asked, so the loop goes on until the block is full. After an
        // error, what was already read stays in the block and is still mixed.
        auto n = t.reader.read(std::span(t.raw).subspan(have));
        if (!n) {
            util::log::get("sorvik::audio::mix")
                ->warn("mix: {}: {}; using audio up to here", base::display(t.path), n.error().full());
            more = false;
            break;
        }
        if (*n == 0) {
            more = false;
            break;
        }
        have += *n;
    }
    // Each complete frame is the mean of its channels; an incomplete last frame is dropped.
    const std::size_t frames = have / channels;
    t.block.resize(frames);
    const float* raw = t.raw.data();
    for (std::size_t f = 0; f < frames; ++f) {
        float sum = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) sum += raw[f * channels + c];
        t.block[f] = sum / static_cast<float>(channels);
    }
    return more;
}

// The length in frames at `rate`, rounded down. It multiplies before dividing, in 128 bits so the
// product cannot overflow: 22050 frames at 44100 Hz give 24000 at 48000 Hz.
std::uint64_t expected_len(const WavReader& r, std::uint32_t rate) {
    const WavFormat& f = r.format();
    if (f.channels == 0 || f.sample_rate == 0) return 0;
    const unsigned __int128 frames = r.total_samples() / f.channels;
    return static_cast<std::uint64_t>(frames * rate / f.sample_rate);
}

}  // namespace

// Both parts meet at 0.75 with slope 1 (0.25 times 4), so the curve has no step or kink there. An
// input of 1.0 gives 0.75 + 0.25 * tanh(1), about 0.94.
float soft_limit(float y) {
    const float m = std::abs(y);
    if (m <= 0.75f) return y;
    return std::copysign(0.75f + 0.25f * std::tanh((m - 0.75f) * 4.0f), y);
}

Result<std::uint32_t> open_tracks(const std::vector<MixTrack>& tracks) {
    std::uint32_t best = 0;
    for (const auto& t : tracks) {
        auto r = SORVIK_TRY(open_reader(t.path));
        best = std::max(best, r.format().sample_rate);
    }
    if (best == 0) return fail_msg("No audio tracks");
    return best;
}

Result<std::uint64_t> mix_tracks(const std::vector<MixTrack>& tracks, std::uint32_t rate, const MixSink& sink) {
    if (tracks.empty()) return fail_msg("No audio tracks");
    if (!sample_rate_ok(rate)) return fail_fmt("unsupported mix rate: {} Hz", rate);
    std::vector<TrackSource> sources;
    sources.reserve(tracks.size());
    for (const auto& t : tracks) sources.push_back(SORVIK_TRY(open_track_source(t.path, rate)));
    // A single track keeps its level but still passes the limiter. With two tracks at 0.5 the sum
    // 1.0 becomes 0.8, which the limiter turns into about 0.799.
    const float gain = sources.size() >= 2 ? 0.8f : 1.0f;
    std::vector<float> chunk;
    std::uint64_t total = 0;
    for (bool last = false; !last;) {
        for (auto& t : sources) {
            if (t.finished) continue;
            const bool more = read_block(t);
            if (t.resampler) {
                sinc_resampler_process(*t.resampler, t.block, t.ready);
            } else {
                t.ready.insert(t.ready.end(), t.block.begin(), t.block.end());
            }
            if (!more) {
                // The resampler's remaining output must reach the queue before the resampler is
                // dropped, or the end of the track would be missing.
                if (t.resampler) sinc_resampler_finish(std::move(*t.resampler), t.ready);
                t.resampler.reset();
                t.finished = true;
            }
        }
        // Finished tracks do not hold the pass back; past their end they count as zeros.
        // Unfinished queues of 16384 and 17000 with a finished one of 500 give a pass of 16384.
        std::size_t g = SIZE_MAX;
        for (const auto& t : sources) {
            if (!t.finished) g = std::min(g, t.ready.size());
        }
        // No unfinished track is left, so what remains goes out up to the longest queue and the
        // loop ends.
        if (g == SIZE_MAX) {
            g = 0;
            for (const auto& t : sources) g = std::max(g, t.ready.size());
            last = true;
        }
        chunk.assign(g, 0.0f);
        for (const auto& t : sources) {
            const std::size_t n = std::min(g, t.ready.size());
            for (std::size_t i = 0; i < n; ++i) chunk[i] += t.ready[i];
        }
        for (float& y : chunk) y = soft_limit(y * gain);
        if (g > 0) SORVIK_TRY_VOID(sink(chunk));
        for (auto& t : sources) t.ready.erase(t.ready.begin(), t.ready.begin() + static_cast<std::ptrdiff_t>(std::min(g, t.ready.size())));
        total += g;
    }
    return total;
}

std::uint64_t longest_track_len(std::span<const MixTrack> tracks, std::uint32_t rate, std::uint64_t start) {
    std::uint64_t best = start;
    for (const auto& t : tracks) {
        if (auto r = WavReader::open(t.path)) best = std::max(best, expected_len(*r, rate));
    }
    return best;
}

Result<std::vector<std::int16_t>> mix_for_player(const std::vector<MixTrack>& tracks, std::uint32_t rate) {
    std::uint64_t capacity = 64;
    // This only sizes the reservation, so tracks that fail to open are passed over; mix_tracks
    // reports them as errors.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        if (auto r = WavReader::open(tracks[i].path)) {
            const std::span<const MixTrack> rest(tracks.begin() + static_cast<std::ptrdiff_t>(i) + 1, tracks.end());
            capacity = longest_track_len(rest, rate, expected_len(*r, rate)) + 64;
            break;
        }
    }
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(capacity));
    SORVIK_TRY(mix_tracks(tracks, rate, [&](std::span<const float> chunk) -> Status {
        push_i16_chunk(out, chunk);
        return {};
    }));
    out.shrink_to_fit();
    return out;
}

void push_i16_chunk(std::vector<std::int16_t>& out, std::span<const float> chunk) {
    const std::size_t at = out.size();
    out.resize(at + chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        out[at + i] = pcm16_rounded(chunk[i]);
    }
}

}  // namespace sorvik::audio
