/*
 * Decodes small files made on the spot and checks the samples, durations and exact error texts.
 * `decode_to_mono` tries the built-in decoder first and then an ffmpeg program, which it finds
 * through `locate_ffmpeg`. The tests replace that lookup: no program leaves the built-in decoder
 * on its own, and a shell script plays a program that fails, stays silent or hangs. Compressed
 * fixtures come from the installed ffmpeg, and a test that needs one is skipped when it cannot be
 * made.
 */
#include "decode/decode.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "audio/writer.hpp"
#include "support/testing.hpp"
#include "winsys/process.hpp"
#include "support/wav_bytes.hpp"

namespace sorvik::decode {
namespace {

namespace fs = std::filesystem;

// A 16-bit PCM file whose every frame is `frame` (one value per channel).
fs::path pcm_file(const fs::path& p, std::uint32_t rate, const std::vector<std::int16_t>& frame, std::size_t frames) {
    std::vector<std::int16_t> samples;
    // Appending whole frames keeps the channels interleaved, as WAV stores them. The length of
    // `frame` then doubles as the channel count in the header.
    for (std::size_t f = 0; f < frames; ++f) samples.insert(samples.end(), frame.begin(), frame.end());
    return testing::write_bytes(p, testing::pcm16_wav_bytes(rate, static_cast<std::uint16_t>(frame.size()), samples));
}

// The temporary stream closes at the end of its statement, so the text is on file before the
// script can run. Linux refuses to execute a file that is still open for writing.
fs::path script(const fs::path& p, const std::string& body) {
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), 0755);
    return p;
}

// An empty `program` means that no ffmpeg is installed. The path is captured by value, so the
// options can outlive the argument.
DecodeOptions with_ffmpeg(std::optional<fs::path> program) {
    DecodeOptions o;
    o.locate_ffmpeg = [program] { return program; };
    return o;
}

// Makes fixtures with the ffmpeg on the PATH, independently of `locate_ffmpeg`. The arguments pass
// through a shell unquoted, so paths in them must hold no spaces or shell characters. Output is
// discarded and only exit code 0 counts as success.
bool run_ffmpeg(const std::string& args) {
    return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + args + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(Decode, LeadingChannelMeanAndResampling) {
    testing::TempDir dir;
    // 6 channels: only the first three count. 8192 = 0.25, 16384 = 0.5, -8192 = -0.25.
    const auto six = pcm_file(dir / "six.wav", 48000, {8192, 16384, 16384, 32767, 32767, 32767}, 48000);
    auto got = decode_to_mono(six, 16000);
    ASSERT_TRUE(got) << got.error().full();
    // 48000 frames at 48 kHz last one second, which is 16000 samples at the target rate.
    ASSERT_EQ(got->size(), 16000u);
    // Taken from the middle, away from the resampler's edges. Three channels give 1.25 / 3, about
    // 0.417, while a mean over all six would give about 0.708.
    EXPECT_NEAR((*got)[8000], (0.25f + 0.5f + 0.5f) / 3, 1e-4);

    // Stereo at the requested rate: the mean of the two, no resampling.
    const auto stereo = pcm_file(dir / "stereo.wav", 16000, {16384, -8192}, 100);
    got = decode_to_mono(stereo, 16000);
    ASSERT_TRUE(got) << got.error().full();
    // (0.5 - 0.25) / 2 is 0.125, which a float holds exactly, so the comparison needs no
    // tolerance.
    EXPECT_EQ(*got, std::vector<float>(100, 0.125f));

    // No extension: probed by content alone.
    fs::copy_file(stereo, dir / "noext");
    got = decode_to_mono(dir / "noext", 16000);
    ASSERT_TRUE(got) << got.error().full();
    EXPECT_EQ(got->size(), 100u);
    // An absent duration becomes 0 here and fails the comparison, instead of being dereferenced.
    EXPECT_NEAR(probe_duration(six).value_or(0), 1.0, 1e-6);
    EXPECT_EQ(probe_duration(dir / "missing.wav"), std::nullopt);
}

TEST(Decode, CompressedAudioAndNamesThatLookLikeUrlsOrOptions) {
    testing::TempDir dir;
    const auto aac = dir / "tone.m4a";
    if (!run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 -c:a aac " + aac.string())) {
        GTEST_SKIP() << "ffmpeg cannot make the fixture";
    }
    auto got = decode_to_mono(aac, 16000, with_ffmpeg(std::nullopt));
    ASSERT_TRUE(got) << got.error().full();
    // Two seconds make 32000 samples. The margin of 800 is 50 ms, because AAC works in fixed
    // blocks and can pad the ends.
    EXPECT_NEAR(static_cast<double>(got->size()), 32000.0, 800.0);
    EXPECT_NEAR(probe_duration(aac).value_or(0), 2.0, 0.05);
    // The names are file names, nothing else.
    for (const std::string name : {"concat:tone.m4a|other.m4a", "-i", "pipe:0"}) {
        // FFmpeg knows `concat:` and `pipe:` as protocols and `-i` as an option. Each copy holds
        // the same two-second tone, so the same length shows that the file itself was opened.
        fs::copy_file(aac, dir / name);
        got = decode_to_mono(dir / name, 16000, with_ffmpeg(std::nullopt));
        ASSERT_TRUE(got) << name << ": " << got.error().full();
        EXPECT_NEAR(static_cast<double>(got->size()), 32000.0, 800.0) << name;
    }
}

// A playlist or concatenation list dressed as a recording names another of the user's files;
// neither decoder may read it, and the real ffmpeg program is tried too when it is installed.
TEST(Decode, APlaylistInARecordingReadsNoOtherFile) {
    testing::TempDir dir;
    (void)pcm_file(dir / "secret.wav", 16000, {1000}, 16000);
    // A real, playable segment: had a decoder followed the playlist, it would have returned audio.
    // With an unplayable target the failures below would prove nothing. `secret.wav` does the same
    // for the concatenation list.
    const fs::path secret = dir / "secret.ts";
    if (!run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=16000:duration=1 -c:a aac -f mpegts " + secret.string())) {
        GTEST_SKIP() << "ffmpeg cannot make the fixture";
    }
    const auto real_ffmpeg = winsys::locate_program("ffmpeg");
    struct Case {
        const char* name;
        std::string text;
    };
    // The playlist is tried with an absolute and with a relative entry, since a relative one
    // resolves against the folder of the list itself.
    const std::vector<Case> cases = {
        {"meeting-audio.m4a", "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" + secret.string() +
                                  "\n#EXT-X-ENDLIST\n"},
        {"relative.m4a", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\nsecret.ts\n#EXT-X-ENDLIST\n"},
        {"notes.mp3", "ffconcat version 1.0\nfile 'secret.wav'\n"},
    };
    for (const auto& c : cases) {
        const fs::path file = testing::write_bytes(dir / c.name, c.text);
        // Each file goes once through the built-in decoder alone and once with the installed
        // program as fallback. If none is found, the second pass repeats the first.
        for (const auto& program : {std::optional<fs::path>{}, real_ffmpeg}) {
            auto got = decode_to_mono(file, 16000, with_ffmpeg(program));
            // The message is evaluated only when the expectation fails, that is when `got` holds
            // samples, so `got->size()` is valid there.
            EXPECT_FALSE(got) << c.name << (program ? " with ffmpeg" : "") << ": " << got->size() << " samples";
        }
        EXPECT_FALSE(probe_duration(file)) << c.name;
    }
}

TEST(Decode, ARateChangeMidStreamKeepsBothParts) {
    testing::TempDir dir;
    // Two MP3 streams of one second each, at 44.1 kHz and 22.05 kHz, one after the other.
    if (!run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -c:a libmp3lame " + (dir / "a.mp3").string()) ||
        !run_ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=22050:duration=1 -c:a libmp3lame " + (dir / "b.mp3").string())) {
        GTEST_SKIP() << "ffmpeg cannot make the fixture";
    }
    // MP3 is a run of frames that each state their own rate, so joining the bytes of two files
    // gives one playable stream whose rate changes halfway.
    std::ofstream(dir / "ab.mp3", std::ios::binary) << std::ifstream(dir / "a.mp3", std::ios::binary).rdbuf()
                                                   << std::ifstream(dir / "b.mp3", std::ios::binary).rdbuf();
    // The right length is 32000 samples. With the second second halved it would be 24000, and with
    // the first one doubled 48000, both far outside the margin of 1500.
    auto got = decode_to_mono(dir / "ab.mp3", 16000, with_ffmpeg(std::nullopt));
    ASSERT_TRUE(got) << got.error().full();
    // Read as one rate throughout, the second part would last half or twice as long.
    EXPECT_NEAR(static_cast<double>(got->size()), 32000.0, 1500.0);
}

TEST(Decode, ErrorLadder) {
    testing::TempDir dir;
    const auto broken = dir / "broken.m4a";
    // One byte repeated matches no container, so the built-in decoder gives up and the cases below
    // reach the ffmpeg step.
    std::ofstream(broken, std::ios::binary) << std::string(4096, '\x5a');
    const std::string b = broken.string();
    const auto args_log = dir / "args.txt";
    // The spaces around the message are there to be trimmed: the expected error ends in "bad
    // input" without them.
    const auto failing = script(dir / "ffmpeg-fails", "echo '  bad input  ' >&2\nexit 1\n");
    // Writes two samples (1.0 and -0.5) to the output it is given, then fails anyway.
    const auto partial = script(dir / "ffmpeg-partial",
                                "for a; do last=$a; done\nprintf '\\000\\000\\200\\077\\000\\000\\000\\277' > \"${last#file:}\"\n"
                                "printf '%s\\n' \"$@\" > " + args_log.string() + "\nexit 3\n");
    // Leaves the output empty yet exits with 0: success without samples has to be reported as an
    // error, with the program's own message attached.
    const auto silent = script(dir / "ffmpeg-silent", "echo 'no streams' >&2\nexit 0\n");
    // `exec` replaces the shell with `sleep`, so stopping the process stops the sleep too and no
    // child lingers for 30 seconds.
    const auto hangs = script(dir / "ffmpeg-hangs", "exec sleep 30\n");

    struct Case {
        const char* name;
        fs::path path;
        std::uint32_t rate;
        std::optional<fs::path> ffmpeg;
        std::string error;
    };
    // When ffmpeg fails as well, the built-in decoder's reason is kept in brackets, so that the
    // user sees both.
    const std::string builtin = "(built-in decoder: unsupported container: Invalid data found when processing input)";
    // The first case pairs a zero rate with a missing file, which shows that the rate is checked
    // before the file. A folder counts as a file not found.
    const std::vector<Case> cases = {
        {"rate 0 before anything", dir / "missing.wav", 0, std::nullopt, "target sample rate must be > 0"},
        {"missing", dir / "missing.wav", 16000, std::nullopt, "file not found: " + (dir / "missing.wav").string()},
        {"folder", dir.path(), 16000, std::nullopt, "file not found: " + dir.path().string()},
        {"no ffmpeg", broken, 16000, std::nullopt,
         "can't decode " + b + ": unsupported container: Invalid data found when processing input. Install ffmpeg to import this format."},
        {"ffmpeg fails", broken, 16000, failing, "decoding " + b + " " + builtin + ": ffmpeg failed: bad input"},
        {"ffmpeg finds nothing", broken, 16000, silent, "decoding " + b + " " + builtin + ": ffmpeg produced no audio (no audio stream?) no streams"},
    };
    for (const auto& c : cases) {
        auto got = decode_to_mono(c.path, c.rate, with_ffmpeg(c.ffmpeg));
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().full(), c.error) << c.name;
    }

    // Samples that arrived count, whatever the exit code; the name went as a plain file.
    auto got = decode_to_mono(broken, 16000, with_ffmpeg(partial));
    ASSERT_TRUE(got) << got.error().full();
    // The script exits with 3, so an exit code other than 0 must not throw away samples already
    // written.
    EXPECT_EQ(*got, (std::vector<float>{1.0f, -0.5f}));
    std::ifstream log(args_log);
    std::vector<std::string> args;
    for (std::string line; std::getline(log, line);) args.push_back(line);
    // Pins the arguments up to the output format. The whitelists keep ffmpeg to local files and
    // the listed formats, and the `file:` prefix stops the name from being read as an option or
    // another protocol. What follows, such as the output path, is left open.
    const std::vector<std::string> head = {"-nostdin", "-hide_banner", "-loglevel", "error", "-protocol_whitelist", "file",
                                           "-format_whitelist", std::string(kMediaFormats), "-i", "file:" + b,
                                           "-vn", "-ac", "1", "-ar", "16000", "-f", "f32le"};
    // Has to be fatal: with fewer arguments the range built on the next line would run past the
    // end.
    ASSERT_GE(args.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(head.size())), head);

    // A program that never ends is stopped at the time limit.
    auto opts = with_ffmpeg(hangs);
    // Far below the script's 30 seconds, so only the limit can end the run this soon.
    opts.ffmpeg_limit = winsys::Seconds(0.5);
    got = decode_to_mono(broken, 16000, opts);
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().has(ErrorKind::Timeout)) << got.error().full();
}

TEST(Decode, VideoWithoutAudio) {
    testing::TempDir dir;
    const auto video = dir / "silent.mp4";
    if (!run_ffmpeg("-f lavfi -i testsrc=duration=1:size=32x32:rate=5 -c:v mpeg4 " + video.string())) {
        GTEST_SKIP() << "ffmpeg cannot make the fixture";
    }
    auto got = decode_to_mono(video, 16000, with_ffmpeg(std::nullopt));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().full(), "can't decode " + video.string() + ": no audio track. Install ffmpeg to import this format.");
    // Default options, so the usual lookup applies. The error must then show that ffmpeg was tried
    // after the built-in decoder found no audio track.
    got = decode_to_mono(video, 16000);  // the real program, when installed
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().full().find("(built-in decoder: no audio track): ffmpeg"), std::string::npos) << got.error().full();
    EXPECT_EQ(probe_duration(video), std::nullopt);
}

TEST(Decode, StreamingHandsOnTheSameSamplesInPieces) {
    testing::TempDir dir;
    // Five seconds of a stereo 44.1 kHz ramp: resampled, and several pieces long.
    std::vector<std::int16_t> samples;
    // The channels climb by different steps over different ranges, so swapped channels or a piece
    // lost or repeated would change the mean. The largest product, about 8.2 million, fits an int.
    for (int i = 0; i < 44100 * 5; ++i) {
        samples.push_back(static_cast<std::int16_t>((i * 37) % 20000 - 10000));
        samples.push_back(static_cast<std::int16_t>((i * 11) % 16000 - 8000));
    }
    const auto wav = testing::write_bytes(dir / "ramp.wav", testing::pcm16_wav_bytes(44100, 2, samples));
    const auto whole = decode_to_mono(wav, 16000, with_ffmpeg(std::nullopt));
    ASSERT_TRUE(whole) << whole.error().full();

    std::vector<float> streamed;
    int pieces = 0;
    // An empty status from the sink means go on. The result is the number of samples handed over.
    auto count = decode_to_mono_stream(wav, 16000, [&](std::span<const float> piece) -> Status {
        ++pieces;
        streamed.insert(streamed.end(), piece.begin(), piece.end());
        return {};
    }, with_ffmpeg(std::nullopt));
    ASSERT_TRUE(count) << count.error().full();
    EXPECT_EQ(*count, whole->size());
    // Equal to the last bit, so the resampler has to carry its state across pieces and not start
    // afresh at each.
    EXPECT_EQ(streamed, *whole);
    EXPECT_GT(pieces, 1);

    // A sink that fails ends the decoding with its own error; no other decoder starts over.
    bool looked_for_ffmpeg = false;
    // Notes whether the fallback was ever looked for. Starting over with another decoder would
    // hand the sink the opening samples twice.
    DecodeOptions opts;
    opts.locate_ffmpeg = [&]() -> std::optional<fs::path> {
        looked_for_ffmpeg = true;
        return std::nullopt;
    };
    count = decode_to_mono_stream(wav, 16000, [](std::span<const float>) -> Status { return fail_msg("disk full"); }, opts);
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().full(), "disk full");
    EXPECT_FALSE(looked_for_ffmpeg);

    // The program's output is streamed too.
    const auto broken = testing::write_bytes(dir / "broken.m4a", std::string(4096, '\x5a'));
    const auto program = script(dir / "ffmpeg-two", "for a; do last=$a; done\n"
                                                    "printf '\\000\\000\\200\\077\\000\\000\\000\\277' > \"${last#file:}\"\n");
    // The vector still holds the ramp, which would otherwise stand in front of the program's two
    // samples.
    streamed.clear();
    count = decode_to_mono_stream(broken, 16000, [&](std::span<const float> piece) -> Status {
        streamed.insert(streamed.end(), piece.begin(), piece.end());
        return {};
    }, with_ffmpeg(program));
    ASSERT_TRUE(count) << count.error().full();
    EXPECT_EQ(streamed, (std::vector<float>{1.0f, -0.5f}));
}

// Surrounding blanks go, and a text over the limit keeps its end, one character beyond the limit.
// With a limit of 600 the last 601 of 1000 letters stay, hence the single "a". With a limit of 1,
// two accented letters stay, four bytes in all and neither cut in half.
TEST(Decode, TrimStderr) {
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::string thousand = std::string(400, 'a') + std::string(600, 'b');
    const std::vector<Case> cases = {
        {thousand, 600, "a" + std::string(600, 'b')},
        {"  short \n", 600, "short"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 1, "\xC3\xA9\xC3\xA9"},  // whole characters
        {"", 10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_stderr(c.text, c.limit), c.expected) << c.text;
}

}  // namespace
}  // namespace sorvik::decode
