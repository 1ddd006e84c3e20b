/*
 * Runs the audio callback's rendering without a device. A test writes a command into the shared
 * state, renders buffers at a fixed time, then checks the samples and the position the renderer
 * publishes back. render_buffer does the whole job; the stop test calls sync_shared, render and
 * publish_position one by one so that it can slip a command in between. The remaining tests cover
 * the soft limit, sample conversion, stream errors and the rule that the callback allocates
 * nothing, for which global operator new is replaced in the whole program.
 */
#include "player/renderer.hpp"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "player/output.hpp"

// Counts every allocation made while `g_counting` is set, to prove the callback allocates nothing.
namespace {
// Atomic because operator new may run on any thread. Both are constant-initialised, so allocations
// made before main can read them too.
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
}  // namespace

// The replacements pair malloc with free; GCC cannot see that through operator new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (g_counting) ++g_allocations;
    // malloc(0) may return null, which would be mistaken for running out of memory, so at least
    // one byte is requested.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace sorvik::player {
namespace {

using namespace std::chrono_literals;

// Samples are scaled by 32768, so 16384 comes out as 0.5 and 8192 as 0.25.
Recording constant_recording(std::size_t n, std::int16_t v) {
    return std::make_shared<const std::vector<std::int16_t>>(n, v);
}

struct Rig {
    std::shared_ptr<PlaybackShared> shared = std::make_shared<PlaybackShared>();
    Instant now = Instant{} + 1000s;

    // Writes a complete command under the mutex, as the renderer must see its fields together. The
    // two counters are how it notices a change: seek_count for a new target, generation for a
    // newer command.
    void command(double seek, bool play, std::optional<double> stop = std::nullopt) {
        std::lock_guard lock(shared->mutex);
        shared->pending_seek = seek;
        shared->playing = play;
        shared->stop_at = stop;
        ++shared->generation;
        ++shared->seek_count;
    }
};

std::vector<float> run(OutputRenderer& r, Rig& rig, std::size_t frames, std::uint16_t channels = 1) {
    std::vector<float> out(frames * channels);
    r.render_buffer(std::span<float>(out), 0, 0, rig.now);
    return out;
}

TEST(Renderer, StartRampsInOverFiveMillisecondsAndSilenceBeforePlay) {
    Rig rig;
    // Recording and device both run at 16 kHz, so no resampling is needed and output values can be
    // compared sample by sample.
    OutputRenderer r(rig.shared, constant_recording(16000, 16384), 16000, 1, 0);
    EXPECT_TRUE(r.passthrough());
    auto quiet = run(r, rig, 100);
    for (float v : quiet) ASSERT_EQ(v, 0.0f);
    rig.command(0.1, true);
    auto out = run(r, rig, 200);
    // 80 steps of 1/80 reach full level; the gain starts at the volume (1).
    EXPECT_NEAR(out[0], 0.5f / 80, 1e-4f);
    // Index 39 is the 40th step of the ramp, so the gain is 40/80 and the value 0.25.
    EXPECT_NEAR(out[39], 0.5f * 40 / 80, 1e-3f);
    EXPECT_NEAR(out[79], 0.5f, 1e-4f);
    EXPECT_NEAR(out[150], 0.5f, 1e-4f);
}

TEST(Renderer, SeekFadesOutJumpsAndHoldsThePublishedPosition) {
    Rig rig;
    std::vector<std::int16_t> samples(32000);
    // The sign tells the two places apart: +0.25 in the first second, -0.25 after it. The later
    // seek to 1.5 s lands on sample 24000, in the negative half.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = i < 16000 ? 8192 : -8192;
    OutputRenderer r(rig.shared, std::make_shared<const std::vector<std::int16_t>>(samples), 16000, 1, 0);
    rig.command(0, true);
    // 480 frames outlast the 80-frame ramp, so the seek arrives at full volume.
    run(r, rig, 480);
    // Jump into the negative half while sounding.
    {
        std::lock_guard lock(rig.shared->mutex);
        rig.shared->pending_seek = 1.5;
        ++rig.shared->seek_count;
    }
    auto out = run(r, rig, 400);
    // The published position is the target at once, not advancing.
    EXPECT_DOUBLE_EQ(rig.shared->base, 1.5);
    EXPECT_GT(out[0], 0.0f);   // fading out at the old place
    EXPECT_EQ(out[80], 0.0f);  // silent: the jump is applied here
    // The fade-out takes frames 0 to 79 and the fade-in about as long, so by frame 200 the new
    // place is back at full level, -0.25.
    EXPECT_LT(out[200], -0.2f);
    // The device is 50 ms behind: the shown position waits at the target until new audio is heard.
    std::vector<float> buf(160);
    // The delay is given in nanoseconds: 50,000,000 is 50 ms.
    r.render_buffer(std::span<float>(buf), 50'000'000, 0, rig.now);
    EXPECT_DOUBLE_EQ(rig.shared->base, 1.5);
    EXPECT_GT(rig.shared->stamp, rig.now);
    EXPECT_DOUBLE_EQ(rig.shared->rate, 1.0);
}

TEST(Renderer, StopPointEndsPlaybackUnlessANewerCommandCame) {
    for (bool newer : {false, true}) {
        Rig rig;
        OutputRenderer r(rig.shared, constant_recording(16000, 8192), 16000, 1, 0);
        rig.command(0.0, true, 0.02);  // 320 samples
        r.sync_shared(rig.now);
        std::vector<float> out(400);
        // 400 frames run past the stop at 320, so the renderer reaches it here, but the shared
        // state learns of it only from publish_position.
        r.render(std::span<float>(out));
        // Arrives after the renderer read the old command. Publishing the old stop must then leave
        // the new playing flag and stop point alone.
        if (newer) rig.command(0.5, true, 0.9);
        r.publish_position(400, 0, rig.now);
        std::lock_guard lock(rig.shared->mutex);
        EXPECT_EQ(rig.shared->playing, newer);
        EXPECT_EQ(rig.shared->stop_at.has_value(), newer);
        if (!newer) {
            // The position is the stop point itself, not the 0.025 s that 400 frames would give.
            EXPECT_DOUBLE_EQ(rig.shared->base, 0.02);
            EXPECT_EQ(rig.shared->rate, 0.0);
        }
    }
}

TEST(Renderer, SpeedModeSwitchFadesOnlyBetweenPlainAndStretched) {
    struct Case {
        float from, to;
        bool fades;
    };
    // Speed 1.0 reads samples directly and the other two go through the stretcher. Only a change
    // between the two ways needs a fade; 1.25 to 1.5 stays within the stretcher.
    for (const Case c : {Case{1.0f, 1.5f, true}, Case{1.25f, 1.5f, false}, Case{1.5f, 1.0f, true}}) {
        Rig rig;
        rig.shared->speed = c.from;
        OutputRenderer r(rig.shared, constant_recording(64000, 8192), 16000, 1, 0);
        rig.command(0, true);
        // Long enough for the start ramp to finish, so a low value in the next buffer can only
        // come from the switch.
        run(r, rig, 2000);
        {
            std::lock_guard lock(rig.shared->mutex);
            rig.shared->speed = c.to;
        }
        auto out = run(r, rig, 200);
        // The signal is a constant 0.25, so a value under 0.01 means the gain went down to almost
        // nothing.
        const bool dipped = std::any_of(out.begin(), out.end(), [](float v) { return v < 0.01f; });
        EXPECT_EQ(dipped, c.fades) << c.from << " -> " << c.to;
    }
}

TEST(Renderer, EveryChannelGetsTheValueAndLargeBuffersRenderInBlocks) {
    Rig rig;
    OutputRenderer r(rig.shared, constant_recording(64000, 16384), 48000, 3, 0);
    EXPECT_FALSE(r.passthrough());
    rig.command(0, true);
    auto out = run(r, rig, 10000, 3);  // 10000 frames: three blocks of at most 4096
    for (std::size_t f = 0; f < 10000; ++f) {
        ASSERT_EQ(out[3 * f], out[3 * f + 1]);
        ASSERT_EQ(out[3 * f], out[3 * f + 2]);
    }
    // The first 1000 frames are left out because they hold the start ramp, 240 frames at 48 kHz,
    // and the resampler's priming.
    for (std::size_t f = 1000; f < 10000; ++f) ASSERT_NEAR(out[3 * f], 0.5f, 2e-3f) << f;  // no gap at 4096 or 8192
}

TEST(Renderer, SoftLimitAndFormatTable) {
    EXPECT_FLOAT_EQ(soft_limit(0.9f), 0.9f);
    EXPECT_FLOAT_EQ(soft_limit(-0.5f), -0.5f);
    // Up to 0.9 values pass unchanged; above it tanh squeezes the excess into the remaining 0.1.
    // For 1.2 that is 0.9 + 0.1 * tanh(3), about 0.9995.
    EXPECT_NEAR(soft_limit(1.2f), 0.9f + 0.100000024f * std::tanh(0.3f / 0.100000024f), 1e-7f);
    EXPECT_NEAR(soft_limit(1.2f), 0.9995f, 1e-4f);
    EXPECT_NEAR(soft_limit(-1.2f), -0.9995f, 1e-4f);

    EXPECT_EQ(convert_sample<double>(0.25f), 0.25);
    // Full scale would be 128, which does not fit, so it saturates at 127; -1.0 does reach -128.
    // Unsigned formats are shifted by half their range, which puts silence at 128 for 8 bits.
    EXPECT_EQ(convert_sample<std::int8_t>(1.0f), 127);
    EXPECT_EQ(convert_sample<std::int8_t>(-1.0f), -128);
    EXPECT_EQ(convert_sample<std::int8_t>(0.5f), 64);
    EXPECT_EQ(convert_sample<std::uint8_t>(-1.0f), 0);
    EXPECT_EQ(convert_sample<std::uint8_t>(0.0f), 128);
    EXPECT_EQ(convert_sample<std::int16_t>(1.0f), 32767);
    // 0.99999 * 32768 is about 32767.67; rounding would give -32768.
    EXPECT_EQ(convert_sample<std::int16_t>(-0.99999f), -32767);  // truncated toward zero
    EXPECT_EQ(convert_sample<std::uint16_t>(0.0f), 32768);
    EXPECT_EQ(convert_sample<I24Sample>(0.5f).value, 4194304);
    EXPECT_EQ(convert_sample<I24Sample>(-1.0f).value, -8388608);
    EXPECT_EQ(convert_sample<std::int32_t>(1.0f), 2147483647);
    // Spelled as a subtraction because 2147483648 does not fit an int before the minus is applied.
    EXPECT_EQ(convert_sample<std::int32_t>(-1.0f), -2147483647 - 1);
    EXPECT_EQ(convert_sample<std::uint32_t>(-1.0f), 0u);
    EXPECT_EQ(convert_sample<std::uint32_t>(0.0f), 2147483648u);
    EXPECT_FALSE(format_supported(SampleFormat::I64));
    EXPECT_TRUE(format_supported(SampleFormat::I24));
}

TEST(Renderer, CallbackNeverAllocates) {
    Rig rig;
    rig.shared->speed = 1.5f;
    // Speed 1.5 and a 44.1 kHz device bring both the stretcher and the resampler into the counted
    // path.
    OutputRenderer r(rig.shared, constant_recording(160000, 8192), 44100, 2, 0);
    std::vector<std::int16_t> out(2 * 8192);
    // Each call renders 8192 frames, about 0.186 s, which uses 0.279 s of recording at this speed.
    // The 4 s up to the stop thus run out before the loop ends, and reaching the stop is counted
    // as well.
    rig.command(1.0, true, 5.0);
    g_allocations = 0;
    g_counting = true;
    for (int i = 0; i < 20; ++i) {
        r.render_buffer(std::span<std::int16_t>(out), 0, 0, rig.now);
        if (i == 5) {
            std::unique_lock lock(rig.shared->mutex);  // held by "the window": the callback only tries
            r.render_buffer(std::span<std::int16_t>(out), 0, 0, rig.now);
        }
    }
    // Counting ends before the check, since the test framework may allocate itself.
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

TEST(OutputErrors, ClassifiedByKind) {
    OutputFlags f;
    on_stream_error(f, StreamError::Underrun, "xrun");
    on_stream_error(f, StreamError::RealtimeRefused, "no rt");
    // Neither an underrun nor a refused real-time priority ends the stream, so both flags stay
    // clear.
    EXPECT_FALSE(f.failed);
    EXPECT_FALSE(f.rerouted);
    on_stream_error(f, StreamError::Rerouted, "");
    EXPECT_TRUE(f.rerouted);
    EXPECT_FALSE(f.failed);
    EXPECT_FALSE(f.error_text);
    on_stream_error(f, StreamError::Other, "unplugged");
    EXPECT_TRUE(f.failed);
    EXPECT_EQ(f.error_text, "Audio output stopped: unplugged");
}

}  // namespace
}  // namespace sorvik::player
