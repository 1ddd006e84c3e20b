/*
 * Tests the path of a recorded track from audio chunks to a WAV file and back. spawn_writer opens
 * or continues a file and starts a writer fed through a channel; join_writer gives up the sender,
 * waits for the rest and returns the summary. Chunks carry their start time, from which the writer
 * works out gaps to fill with silence. Most checks compare the file byte by byte with one built by
 * the test helpers, so header sizes are covered too. The later tests deal with header repair,
 * sample conversion and the reader on their own.
 */
#include "audio/writer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <iterator>
#include <regex>

#include "support/testing.hpp"
#include "support/wav_bytes.hpp"

namespace sorvik::audio {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A fixed instant instead of the current time, so chunk positions and gap lengths come out the
// same in each run.
const Instant kStart = Instant{} + 5000s;

std::string read_file(const fs::path& p) {
    // Binary mode matters on Windows, where text mode would change line-end bytes inside the
    // samples.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void write_file(const fs::path& p, const std::string& bytes) { testing::write_bytes(p, bytes); }

// The data_size argument overrides the size written in the header, which is how the tests make
// headers that disagree with the samples behind them.
std::string wav_bytes(std::uint32_t rate, const std::vector<std::int16_t>& samples, std::uint16_t channels = 1,
                      std::optional<std::uint32_t> data_size = std::nullopt) {
    return testing::pcm16_wav_bytes(rate, channels, samples, data_size);
}

// A chunk at 8 kHz mono placed `frames_at` frames (plus half a frame, so floors are exact) after
// the meeting's start.
AudioChunk mono8k(double frames_at, std::vector<float> samples) {
    // The half frame keeps the cast to clock ticks from landing just below a frame boundary, where
    // rounding down would give the frame before.
    const auto at = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>((frames_at + 0.5) / 8000.0));
    return AudioChunk{std::move(samples), kStart + at, 8000, 1};
}

// Sends the chunks in order and joins. A failure while writing comes back from the join, a failure
// to open the file from the spawn.
Result<TrackSummary> write_track(const fs::path& p, std::uint32_t rate, std::vector<AudioChunk> chunks, Instant start = kStart) {
    auto w = spawn_writer(p, rate, start);
    if (!w) return fail(std::move(w.error()));
    for (auto& c : chunks) EXPECT_TRUE(w->sender.send(std::move(c)));
    return join_writer(std::move(*w));
}

std::vector<std::int16_t> zeros(std::size_t n) { return std::vector<std::int16_t>(n, 0); }
std::vector<std::int16_t> cat(std::initializer_list<std::vector<std::int16_t>> parts) {
    std::vector<std::int16_t> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

TEST(TrackWriter, GoldenFileWithGapsAboveAndBelowTheThreshold) {
    testing::TempDir dir;
    const auto path = dir / "mic.wav";
    // Two seconds late: filled. Then 0.2 s late: not filled. Then 0.5 s late: filled in full.
    // Out-of-range and NaN samples are limited and zeroed; an empty chunk and chunks at rates of 0
    // or 4 GHz are dropped.
    auto summary = write_track(path, 8000,
                               {mono8k(16000, {0.5f, -0.5f, 1.0f, -1.0f}), mono8k(16004 + 1600, {0.25f}),
                                AudioChunk{{}, kStart, 8000, 1}, AudioChunk{{0.5f}, kStart, 0, 1}, AudioChunk{{0.5f}, kStart, 4'000'000'000u, 1},
                                mono8k(16005 + 4000, {NAN, 2.0f, -3.0f})});
    ASSERT_TRUE(summary) << summary.error().full();
    // The first chunk is 16,000 frames late and filled. The second would belong 1,600 frames
    // further on but follows directly, so its sample is frame 16,004. The last one is 4,000 frames
    // behind the written end at 16,005 and gets all of them as zeros. Full scale is 32,767 in both
    // directions.
    const auto expected = cat({zeros(16000), {16384, -16384, 32767, -32767, 8192}, zeros(4000), {0, 32767, -32767}});
    EXPECT_EQ(read_file(path), wav_bytes(8000, expected));
    EXPECT_EQ(summary->frames, expected.size());
    // Only the filled gaps count: 16,000 + 4,000 frames at 8 kHz are 2.5 s.
    EXPECT_DOUBLE_EQ(summary->gap_filled_secs, 2.5);
    // Five samples of the first two chunks and the two limited ones are audible; the NaN became
    // zero and does not count.
    EXPECT_DOUBLE_EQ(summary->audible_secs, 7.0 / 8000);
    EXPECT_EQ(summary->sample_rate, 8000u);
}

TEST(TrackWriter, AppendsAfterARestartCountingTheFramesAlreadyThere) {
    testing::TempDir dir;
    const auto path = dir / "system.wav";
    ASSERT_TRUE(write_track(path, 8000, {mono8k(0, std::vector<float>(100, 0.5f))}));
    // A crash left the sizes stale: the restart repairs them before appending.
    std::string bytes = read_file(path);
    // The first 44 bytes are exchanged for a header that claims no data, while the 100 samples
    // stay behind it.
    write_file(path, wav_bytes(8000, {}, 1, 0) + bytes.substr(44));
    const Instant restart = kStart + 3600s;
    auto w = spawn_writer(path, 8000, restart);
    ASSERT_TRUE(w);
    // The old frames are counted as soon as the writer is spawned, before any chunk arrives.
    EXPECT_EQ(w->levels->frames.load(), 100u);
    // One second into the new meeting is 8,000 frames; 100 are there already.
    AudioChunk c = mono8k(8000, {-0.5f});
    // mono8k places chunks relative to kStart, so the hour up to the restart has to be added.
    c.start += 3600s;
    w->sender.send(std::move(c));
    auto s = join_writer(std::move(*w));
    ASSERT_TRUE(s) << s.error().full();
    // The new sample belongs at frame 8,000 of the second meeting. With 100 frames already in the
    // file, 7,900 zeros are missing before it.
    EXPECT_EQ(read_file(path), wav_bytes(8000, cat({std::vector<std::int16_t>(100, 16384), zeros(7900), {-16384}})));
    EXPECT_EQ(s->frames, 8001u);
}

TEST(TrackWriter, ResamplesDownmixesAndFlushesOnAFormatChange) {
    testing::TempDir dir;
    const auto path = dir / "mic.wav";
    std::vector<float> stereo(48000);
    // Samples are interleaved: even places are the left channel at 0.5, odd ones the silent right
    // channel.
    for (std::size_t i = 0; i < stereo.size(); ++i) stereo[i] = (i % 2 == 0) ? 0.5f : 0.0f;
    auto w = spawn_writer(path, 16000, kStart);
    ASSERT_TRUE(w);
    // 0.5 s in two chunks: the silent right channel is the first reference, so the first chunk
    // comes out at half level and the second at full level.
    w->sender.send(AudioChunk{std::vector<float>(stereo.begin(), stereo.begin() + 24000), kStart, 48000, 2});
    w->sender.send(AudioChunk{std::vector<float>(stereo.begin() + 24000, stereo.end()), kStart + 250ms, 48000, 2});
    // The 44.1 kHz part starts right where the first ends: the old tail comes first, no gap.
    w->sender.send(AudioChunk{std::vector<float>(4410, 0.25f), kStart + 500ms, 44100, 1});
    // The shared levels are taken before the writer is moved into the join, so that they can be
    // read afterwards.
    auto levels = w->levels;
    auto s = join_writer(std::move(*w));
    ASSERT_TRUE(s) << s.error().full();
    // 24,000 frames at 48 kHz become 8,000 at 16 kHz, and 4,410 at 44.1 kHz become 1,600. A tail
    // lost at the format change would make the sum smaller.
    EXPECT_EQ(s->frames, 8000u + 1600u);
    EXPECT_EQ(s->gap_filled_secs, 0.0);
    EXPECT_EQ(levels->frames.load(), s->frames);
    // The peak is back at zero once the writer has ended, although the input was not silent.
    EXPECT_EQ(levels->peak.load(), 0.0f);
    // The signal count is in frames as captured, before resampling: 24,000 at 48 kHz and 4,410 at
    // 44.1 kHz.
    EXPECT_EQ(levels->signal.load(), 24000u + 4410u);
    auto mono = read_wav_mono(path);
    ASSERT_TRUE(mono);
    ASSERT_EQ(mono->samples.size(), 9600u);
    // The three places lie well inside the first chunk (0 to 4,000), the second (to 8,000) and the
    // 44.1 kHz part, away from the joints where the resampler blends neighbouring values.
    EXPECT_NEAR(mono->samples[2000], 0.25f, 1e-3);
    EXPECT_NEAR(mono->samples[7000], 0.5f, 1e-3);
    EXPECT_NEAR(mono->samples[9000], 0.25f, 1e-3);
}

TEST(TrackWriter, JoinWaitsForEverySender) {
    testing::TempDir dir;
    auto w = spawn_writer(dir / "mic.wav", 8000, kStart);
    ASSERT_TRUE(w);
    // A second sender, like the one a capture stream would hold; the writer ends only when this
    // one is gone as well.
    ChunkTx capture = w->sender;
    // The join blocks until the last sender is gone, so it has to run on another thread while this
    // one still sends.
    auto joined = std::async(std::launch::async, [w = std::move(*w)]() mutable { return join_writer(std::move(w)); });
    capture.send(mono8k(0, std::vector<float>(10, 0.1f)));
    { auto gone = std::move(capture); }
    // The chunk sent while the join may already have been waiting is part of the track.
    auto s = joined.get();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->frames, 10u);
}

TEST(TrackWriter, ExistingFilesOfAnotherFormatAreRenamedAsideNeverOverwritten) {
    testing::TempDir dir;
    const auto path = dir / "mic.wav";
    const std::string stereo = wav_bytes(8000, {1, 2, 3, 4}, 2);
    const std::string other_rate = wav_bytes(16000, {5, 6, 7});
    // Each round finds a file the writer cannot continue, once because of the channels and once
    // because of the rate. The first round's result is overwritten by the test itself, so two
    // files are left aside in the end.
    for (const auto& old : {stereo, other_rate}) {
        write_file(path, old);
        ASSERT_TRUE(write_track(path, 8000, {mono8k(0, {0.5f})}));
        EXPECT_EQ(read_file(path), wav_bytes(8000, {16384}));
    }
    std::vector<std::string> aside;
    // Six digits, then a number if needed, so that two files set aside under the same digits do
    // not overwrite each other.
    const std::regex name(R"(mic\.\d{6}(-\d+)?\.wav)");
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const auto n = e.path().filename().string();
        if (n != "mic.wav") {
            EXPECT_TRUE(std::regex_match(n, name)) << n;
            aside.push_back(read_file(e.path()));
        }
    }
    // A directory is listed in no fixed order, so both lists are sorted before they are compared.
    std::sort(aside.begin(), aside.end());
    std::vector<std::string> want = {stereo, other_rate};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(aside, want);

    // A bare header (44 bytes) is simply replaced.
    testing::TempDir dir2;
    write_file(dir2 / "mic.wav", wav_bytes(16000, {}));
    ASSERT_TRUE(write_track(dir2 / "mic.wav", 8000, {mono8k(0, {0.5f})}));
    // One entry means that no file was set aside for a header without samples.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir2.path()), fs::directory_iterator()), 1);
}

TEST(TrackWriter, DiskFullKeepsEverySampleThatReachedTheDisk) {
    testing::TempDir dir;
    const auto path = dir / "mic.wav";
    auto w = spawn_writer(path, 8000, kStart);
    ASSERT_TRUE(w);
    // Declared outside the block so that the result outlives the size limit, which must be gone
    // before the checks run.
    Result<TrackSummary> s = fail_msg("not joined");
    {
        // Room for the header and 20,000 bytes, while the chunk needs 32,000, so the disk fills up
        // in the middle of it.
        testing::FileSizeLimit limit(44 + 20000);
        if (!limit.active()) GTEST_SKIP() << "file size limits not available";
        w->sender.send(mono8k(0, std::vector<float>(16000, 0.5f)));
        s = join_writer(std::move(*w));
    }
    ASSERT_FALSE(s);
    EXPECT_TRUE(fs::exists(path));
    auto mono = read_wav_mono(path);
    ASSERT_TRUE(mono) << mono.error().full();
    // The expected header is built from the real file length, so sizes that promise more or fewer
    // bytes than are there would fail.
    const std::string bytes = read_file(path);
    // The header already says what the file holds: nothing to repair.
    EXPECT_EQ(wav_bytes(8000, {}, 1, static_cast<std::uint32_t>(bytes.size() - 44)).substr(0, 44), bytes.substr(0, 44));
    // The exact cut depends on how writes are grouped, so only a lower bound is set: 8,192 bytes,
    // or 4,096 samples.
    EXPECT_GE(mono->samples.size(), 8192u / 2);
    for (float x : mono->samples) ASSERT_NEAR(x, 0.5f, 1e-4);
}

TEST(WavWriter, StopsCleanlyAtTheSizeLimit) {
    testing::TempDir dir;
    // The third argument lowers the size limit to 100 bytes of samples, 50 at two bytes each, so
    // the limit can be reached without a huge file.
    auto w = WavWriter::create(dir / "t.wav", 8000, 100);
    ASSERT_TRUE(w);
    Status st;
    int written = 0;
    while ((st = w->write_sample(7))) ++written;
    EXPECT_EQ(written, 50);
    EXPECT_NE(st.error().full().find("4 GiB size limit"), std::string::npos) << st.error().full();
    // The writer is still open and was not finalized, so the refused write must leave the samples
    // and matching header sizes in the file.
    EXPECT_EQ(read_file(dir / "t.wav"), wav_bytes(8000, std::vector<std::int16_t>(50, 7)));
}

TEST(WavHeader, RepairBringsSizesToTheRealLength) {
    testing::TempDir dir;
    struct Case {
        const char* name;
        std::string before;
        std::string after;
        bool logs_change;
    };
    // 32,000 bytes of samples behind a header that claims none, as a writer leaves them when it
    // dies before updating the sizes.
    const std::string samples(32000, '\x01');
    const auto stale = wav_bytes(16000, {}, 1, 0) + samples;
    auto fixed = stale;
    fixed.replace(4, 4, std::string("\x24\x7d\x00\x00", 4));   // 32,036
    fixed.replace(40, 4, std::string("\x00\x7d\x00\x00", 4));  // 32,000
    auto odd = stale + "x";
    // The odd byte is half a sample. The size at offset 4 covers it, but the data size at offset
    // 40 stays at 32,000.
    auto odd_fixed = fixed + "x";
    odd_fixed.replace(4, 4, std::string("\x25\x7d\x00\x00", 4));  // file length - 8
    // A LIST chunk before the data is walked over.
    std::string list = wav_bytes(16000, {}).substr(0, 36) + "LIST" + std::string("\x03\x00\x00\x00", 4) + "abc" + '\0' + "data" +
                       std::string(4, '\0') + "\x01\x02\x03\x04";
    std::string list_fixed = list;
    // The file is 60 bytes long, which leaves 52 after the first eight; the data chunk holds the
    // last four.
    list_fixed.replace(4, 4, std::string("\x34\x00\x00\x00", 4));
    list_fixed.replace(52, 4, std::string("\x04\x00\x00\x00", 4));
    const std::vector<Case> cases = {
        {"stale", stale, fixed, true},
        {"odd trailing byte", odd, odd_fixed, true},
        {"current", fixed, fixed, false},
        {"list chunk", list, list_fixed, true},
        {"not riff", std::string(100, 'x'), std::string(100, 'x'), false},
        {"no data chunk", wav_bytes(8000, {}).substr(0, 36) + std::string(20, '\0'), wav_bytes(8000, {}).substr(0, 36) + std::string(20, '\0'), false},
        {"short", "RIFF", "RIFF", false},
    };
    // Files that are not WAV, have no data chunk or are too short stay as they are, and the repair
    // still reports success; only a file that cannot be opened is an error.
    for (const auto& c : cases) {
        write_file(dir / "t.wav", c.before);
        ASSERT_TRUE(repair_wav_header(dir / "t.wav")) << c.name;
        EXPECT_EQ(read_file(dir / "t.wav"), c.after) << c.name;
    }
    EXPECT_FALSE(repair_wav_header(dir / "missing.wav"));
}

TEST(WavSamples, Conversions) {
    struct Case {
        float x;
        // The expected results of three conversions: track_sample, write_wav_i16 and
        // write_f32_as_pcm16.
        std::int16_t track, whole, block;
    };
    // They differ in two places. 0.5 x 32,767 is 16,383.5, which the first and third round to
    // 16,384 while the second cuts it to 16,383. Below -1 the third limits only to the range of
    // the type and reaches -32,768, where the others stop at -32,767. Keep these differences in
    // mind before replacing one by another.
    const std::vector<Case> cases = {
        {1.0f, 32767, 32767, 32767},   {-1.0f, -32767, -32767, -32767}, {0.5f, 16384, 16383, 16384},
        {-1.5f, -32767, -32767, -32768}, {NAN, 0, 0, 0},                  {INFINITY, 32767, 32767, 32767},
    };
    testing::TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(track_sample(c.x), c.track) << c.x;
        ASSERT_TRUE(write_wav_i16(dir / "whole.wav", std::vector<float>{c.x}, 16000));
        EXPECT_EQ(read_file(dir / "whole.wav"), wav_bytes(16000, {c.whole})) << c.x;
        auto w = WavWriter::create(dir / "block.wav", 16000);
        ASSERT_TRUE(w);
        ASSERT_TRUE(write_f32_as_pcm16(*w, std::vector<float>{c.x}));
        // Finalizing before the file is read makes sure that samples and header sizes are on disk.
        ASSERT_TRUE(w->finalize());
        EXPECT_EQ(read_file(dir / "block.wav"), wav_bytes(16000, {c.block})) << c.x;
    }
}

TEST(WavRead, MonoFromAnyLayoutAndClearErrors) {
    testing::TempDir dir;
    write_file(dir / "stereo.wav", wav_bytes(16000, {16384, 0, -16384, -16384, 7}, 2));  // last frame incomplete
    auto m = read_wav_mono(dir / "stereo.wav");
    ASSERT_TRUE(m) << m.error().full();
    // Each frame is the mean of its channels divided by 32,768: (16,384 + 0) / 2 gives 0.25 and
    // twice -16,384 gives -0.5. The single 7 has no partner and is left out.
    EXPECT_EQ(m->samples, (std::vector<float>{0.25f, -0.5f}));
    EXPECT_EQ(m->channels, 2);
    EXPECT_EQ(m->bits_per_sample, 16);

    // A sample cut in half at the end is skipped.
    write_file(dir / "cut.wav", wav_bytes(8000, {16384, 16384}).substr(0, 47));
    m = read_wav_mono(dir / "cut.wav");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->samples, std::vector<float>{0.5f});

    auto zero_rate = wav_bytes(8000, {1});
    // The sample rate is stored in the four bytes from offset 24.
    zero_rate.replace(24, 4, std::string(4, '\0'));
    write_file(dir / "zero.wav", zero_rate);
    m = read_wav_mono(dir / "zero.wav");
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().full().find("invalid WAV header"), std::string::npos);

    m = read_wav_mono(dir / "missing.wav");
    ASSERT_FALSE(m);
    // The short form holds the outermost context only, without the reason given by the system.
    EXPECT_EQ(m.error().short_form(), "opening " + (dir / "missing.wav").string());
}

// Damaged headers and samples stop at the reader: a rate no recording has is refused at once
// (1 Hz once resampled each sample into thousands until memory ran out), and a float that is
// not finite reads as silence.
TEST(WavRead, DamagedRatesAreRefusedAndNonFiniteSamplesReadAsZero) {
    testing::TempDir dir;
    // Besides 0 and 1 these are the nearest values outside the accepted range of 8,000 to 192,000
    // Hz.
    for (const std::uint32_t rate : {0u, 1u, 7999u, 192001u}) {
        auto bytes = wav_bytes(8000, std::vector<std::int16_t>(64, 100));
        // WAV numbers are little-endian, so the lowest byte goes first whatever the machine's own
        // order.
        for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<char>(rate >> (8 * i));
        write_file(dir / "odd.wav", bytes);
        auto m = read_wav_mono(dir / "odd.wav");
        ASSERT_FALSE(m) << rate;
        EXPECT_NE(m.error().full().find(fmt::format("invalid WAV header: a sample rate of {} Hz", rate)), std::string::npos)
            << m.error().full();
    }
    // Both ends of the range are themselves accepted.
    for (const std::uint32_t rate : {8000u, 192000u}) {
        auto bytes = wav_bytes(8000, {100});
        for (int i = 0; i < 4; ++i) bytes[24 + i] = static_cast<char>(rate >> (8 * i));
        write_file(dir / "edge.wav", bytes);
        EXPECT_TRUE(read_wav_mono(dir / "edge.wav")) << rate;
    }

    // The finite samples at both ends show that a bad value is replaced in its place: neither
    // dropped nor a reason to stop reading.
    const std::vector<float> samples{0.5f, NAN, INFINITY, -INFINITY, -0.25f};
    write_file(dir / "float.wav", testing::float32_wav_bytes(16000, 1, samples));
    auto m = read_wav_mono(dir / "float.wav");
    ASSERT_TRUE(m) << m.error().full();
    EXPECT_EQ(m->samples, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, -0.25f}));
}

}  // namespace
}  // namespace sorvik::audio
