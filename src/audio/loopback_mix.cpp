/*
 * Sums the sample queues of several loopback targets into one block, consuming what it mixed and
 * leaving the rest for the next pass. The shortest queue sets the block's length, so silent
 * targets are padded with zeros once another has enough waiting.
 */
#include "audio/loopback_mix.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace sorvik::audio {

namespace {
constexpr std::chrono::milliseconds kIdleAfter{60};
constexpr float kHeardAbove = 1e-5f;
}  // namespace

std::optional<MixedBlock> mix_queues(std::vector<TargetQueue>& queues, std::uint32_t sample_rate,
                                     std::uint16_t channels, Instant pass_time, bool& heard) {
    if (queues.empty() || channels == 0 || sample_rate == 0) return std::nullopt;
    std::size_t frames = 0;
    if (queues.size() == 1) {
        frames = queues.front().samples.size() / channels;
    } else {
        // For 48000 Hz stereo this is 9600 samples, or 100 ms; the forced limit is 192000, or 2 s,
        // after which even a recently active queue is padded.
        const std::size_t fill_minimum = static_cast<std::size_t>(sample_rate / 10) * channels;
        const std::size_t forced_fill = static_cast<std::size_t>(sample_rate) * channels * 2;
        std::size_t longest = 0;
        for (auto& q : queues) longest = std::max(longest, q.samples.size());
        if (longest >= fill_minimum) {
            for (auto& q : queues) {
                const bool idle = pass_time - q.last_packet > kIdleAfter || longest >= forced_fill;
                if (!idle || q.samples.size() >= longest) continue;
                // An empty queue gets only zeros, so an old start must not date the block.
                if (q.samples.empty()) q.start.reset();
                q.samples.resize(longest, 0.0f);
            }
        }
        frames = SIZE_MAX;
        for (auto& q : queues) frames = std::min(frames, q.samples.size() / channels);
    }
    if (frames == 0) return std::nullopt;

    MixedBlock out;
    // The earliest known start dates the block; it stays absent when no queue has one.
    for (auto& q : queues)
        if (q.start && (!out.time || *q.start < *out.time)) out.time = q.start;
    const std::size_t n = frames * channels;
    out.samples.assign(n, 0.0f);
    const auto advance = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(frames) / sample_rate));
    for (auto& q : queues) {
        for (std::size_t i = 0; i < n; ++i) out.samples[i] += q.samples[i];
        q.samples.erase(q.samples.begin(), q.samples.begin() + static_cast<std::ptrdiff_t>(n));
        // Leftover samples begin later by the length just removed, so their start moves along with
        // them.
        if (q.samples.empty()) q.start.reset();
        else if (q.start) *q.start += advance;
    }
    if (queues.size() > 1)
        for (float& s : out.samples) s = std::clamp(s, -1.0f, 1.0f);
    // Once true, the flag is never cleared here and the scan is skipped.
    if (!heard)
        heard = std::any_of(out.samples.begin(), out.samples.end(), [](float s) { return std::fabs(s) > kHeardAbove; });
    return out;
}

}  // namespace sorvik::audio
