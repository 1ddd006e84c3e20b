// Audio exports of small prepared meetings: copies, the mixed WAV, M4A read back with ffprobe,
// the ffmpeg fall-back and its failures, and the refusal to overwrite a track.
#include "export/audio_export.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "audio/wav.hpp"
#include "audio/writer.hpp"
#include "support/testing.hpp"
#include "winsys/process.hpp"

namespace sorvik {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Makes a mono sine wave whose peak is level, with 1 as full scale. The sample count is rate times
// seconds, cut to a whole number: 16000 Hz for 0.5 s gives 8000 samples.
std::vector<float> tone(std::uint32_t rate, double seconds, double hz, float level) {
    std::vector<float> s(std::size_t(rate * seconds));
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = level * float(std::sin(2 * M_PI * hz * double(i) / rate));
    return s;
}

// A meeting that exists as an entry in memory and a folder of tracks; its metadata is never saved
// here. A test adds the tracks it needs, and their file names decide how they are labelled.
// Exports go to a separate "out" folder, so its contents can be counted without the tracks.
struct AudioMeeting {
    testing::TempDir dir;
    meeting::MeetingEntry m;
    AudioMeeting() {
        m.dir = dir / "meeting";
        m.meta.title = "Weekly sync";
        // 23:30 at +02:00 is 21:30 UTC, so the date that starts the export names is May 1 in
        // either zone.
        m.meta.created_at = model::parse_datetime("2024-05-01T23:30:00+02:00").value();
        fs::create_directories(m.dir);
        fs::create_directories(dir / "out");
    }
    // The ASSERT returns from this helper only, so a test whose track could not be written goes on
    // and fails later as well.
    void track(const std::string& name, std::uint32_t rate, double seconds) {
        ASSERT_TRUE(audio::write_wav_i16(m.dir / name, tone(rate, seconds, 440, 0.5f), rate));
    }
};

// The defaults stand for "not reported": when the probe cannot run, checks on the result fail on
// an empty codec or a zero instead of reading garbage.
struct Probe {
    std::string codec;
    int rate = 0;
    int channels = 0;
    double duration = 0;
    long bit_rate = 0;
};

Probe ffprobe(const fs::path& file) {
    auto program = winsys::locate_program("ffprobe");
    if (!program) return {};
    // Asks for the first audio stream only. Without noprint_wrappers, ffprobe would put section
    // markers around the values; with it, the output is plain key=value lines.
    auto out = winsys::run_with_timeout(
        {*program,
         {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=codec_name,sample_rate,channels,bit_rate:format=duration",
          "-of", "default=noprint_wrappers=1", file.string()}},
        std::nullopt, winsys::Seconds(60));
    Probe p;
    if (!out || !out->success) return p;
    std::istringstream lines(out->stdout);
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first equals sign: "sample_rate=48000" has it at index 11, giving the key
        // "sample_rate" and the value "48000".
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_name") p.codec = value;
        if (key == "sample_rate") p.rate = std::stoi(value);
        if (key == "channels") p.channels = std::stoi(value);
        if (key == "duration") p.duration = std::stod(value);
        // ffprobe writes N/A for a bit rate it does not know, and std::stol would throw on that.
        if (key == "bit_rate" && value != "N/A") p.bit_rate = std::stol(value);
    }
    return p;
}

TEST(AudioExport, SingleTrackAndTracksAreByteIdenticalCopiesUnderLabelledNames) {
    AudioMeeting p;
    p.track("mic.wav", 16000, 0.5);
    // The second argument chooses M4A; with false and a single track nothing is mixed or encoded,
    // so the output has to match the track byte for byte.
    ASSERT_TRUE(export_::export_meeting_audio(p.m, false, p.dir / "out" / "one.wav"));
    EXPECT_EQ(testing::read_file(p.dir / "out" / "one.wav"), testing::read_file(p.m.dir / "mic.wav"));

    p.track("system.wav", 16000, 0.25);
    auto written = export_::export_tracks(p.m, false, p.dir / "out");
    ASSERT_TRUE(written) << written.error().full();
    // The order matters as well as the names, because the returned list is compared whole:
    // microphone first, then computer audio.
    const std::vector<fs::path> expected = {p.dir / "out" / "2024-05-01 Weekly sync \u2013 microphone.wav",
                                            p.dir / "out" / "2024-05-01 Weekly sync \u2013 computer audio.wav"};
    EXPECT_EQ(*written, expected);
    EXPECT_EQ(testing::read_file(expected[0]), testing::read_file(p.m.dir / "mic.wav"));
    EXPECT_EQ(testing::read_file(expected[1]), testing::read_file(p.m.dir / "system.wav"));

    AudioMeeting imported;
    imported.track("audio.wav", 16000, 0.1);
    // With no track given the label is plain "audio", and the flag alone sets the extension,
    // although the track on disk is a WAV.
    EXPECT_EQ(export_::audio_file_name(imported.m, std::nullopt, true), "2024-05-01 Weekly sync \u2013 audio.m4a");
    written = export_::export_tracks(imported.m, false, imported.dir / "out");
    ASSERT_TRUE(written);
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(written->size(), 1u);
    EXPECT_EQ(written->front().filename(), "2024-05-01 Weekly sync \u2013 audio.wav");
}

TEST(AudioExport, TwoTracksMixToMono16BitAtTheHighestRate) {
    AudioMeeting p;
    p.track("mic.wav", 16000, 1.0);
    // The shorter track has the higher rate, so the output must take its rate from one track and
    // its length from the other: 1.0 s at 48000 Hz is 48000 samples. The tolerance of 100 is about
    // 2 ms.
    p.track("system.wav", 48000, 0.5);
    const fs::path out = p.dir / "out" / "mixed.wav";
    ASSERT_TRUE(export_::export_meeting_audio(p.m, false, out));
    auto reader = audio::WavReader::open(out);
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->format().channels, 1);
    EXPECT_EQ(reader->format().bits_per_sample, 16);
    EXPECT_FALSE(reader->format().is_float);
    EXPECT_EQ(reader->format().sample_rate, 48000u);
    EXPECT_NEAR(double(reader->total_samples()), 48000.0, 100.0);  // as long as the longest track
    // Only the output is left in the folder: no temporary file stays behind, and the one an export
    // of that name left when it was killed goes too.
    EXPECT_EQ(std::distance(fs::directory_iterator(p.dir / "out"), fs::directory_iterator{}), 1);
    // The leftover carries the output's name, which ties it to this export. The folder holds two
    // files now and must be back to one after the next export.
    testing::write_file(p.dir / "out" / ".mixed.wav.tmp2147483646-0", "killed mid-export");
    ASSERT_TRUE(export_::export_meeting_audio(p.m, false, out));
    EXPECT_EQ(std::distance(fs::directory_iterator(p.dir / "out"), fs::directory_iterator{}), 1);
}

TEST(AudioExport, NoAudioAndOwnFilesAreRefused) {
    AudioMeeting p;
    const std::string no_audio = "this meeting has no audio (it may have been deleted after the notes were written)";
    // Both exports give the same message, whichever format is asked for.
    EXPECT_EQ(export_::export_meeting_audio(p.m, false, p.dir / "out" / "x.wav").error().full(), no_audio);
    EXPECT_EQ(export_::export_tracks(p.m, true, p.dir / "out").error().full(), no_audio);

    p.track("mic.wav", 16000, 0.2);
    p.track("system.wav", 16000, 0.2);
    const std::string mic = testing::read_file(p.m.dir / "mic.wav");
    // The output path here is one of the meeting's own tracks. Both formats are tried, since
    // copying or encoding onto it would destroy the recording; the comparison after the loop shows
    // that it was not touched.
    for (bool m4a : {false, true}) {
        auto r = export_::export_meeting_audio(p.m, m4a, p.m.dir / "mic.wav");
        ASSERT_FALSE(r);
        EXPECT_THAT(r.error().full(), HasSubstr("refusing to write"));
    }
    EXPECT_EQ(testing::read_file(p.m.dir / "mic.wav"), mic);
}

// A track whose header says 1 Hz once mixed and encoded for over a minute; it is refused at once.
TEST(AudioExport, ATrackWithADamagedRateIsRefusedAtOnce) {
    AudioMeeting p;
    p.track("mic.wav", 16000, 2.0);
    std::string bytes = testing::read_file(p.m.dir / "mic.wav");
    // Bytes 24 to 27 of a plain WAV header hold the sample rate, lowest byte first, so 01 00 00 00
    // reads as 1 Hz. The explicit length of 4 is needed because the string would otherwise end at
    // the first zero byte.
    bytes.replace(24, 4, std::string("\x01\0\0\0", 4));
    testing::write_file(p.m.dir / "mic.wav", bytes);
    p.track("system.wav", 16000, 2.0);
    for (bool m4a : {false, true}) {
        auto r = export_::export_meeting_audio(p.m, m4a, p.dir / "out" / (m4a ? "x.m4a" : "x.wav"));
        ASSERT_FALSE(r) << m4a;
        EXPECT_THAT(r.error().full(), HasSubstr("a sample rate of 1 Hz")) << m4a;
    }
    // With one track left there is nothing to mix, so the rate has to be caught on the way to the
    // encoder too. Only M4A is tried, as a lone track exported to WAV is just copied.
    fs::remove(p.m.dir / "system.wav");
    auto single = export_::export_meeting_audio(p.m, true, p.dir / "out" / "single.m4a");
    ASSERT_FALSE(single);
    EXPECT_THAT(single.error().full(), HasSubstr("a sample rate of 1 Hz"));
}

TEST(M4a, EncodedAsAac48kMonoWithTheWavsDuration) {
    // Without ffprobe every probe would come back empty and the checks would fail for a reason
    // that has nothing to do with the encoder.
    if (!winsys::locate_program("ffprobe")) SORVIK_SKIP_WITHOUT_TOOL("ffprobe is not installed");
    AudioMeeting p;
    struct Case {
        std::uint32_t rate;
        double seconds;
    };
    // The last case is only 441 samples, or 480 at the output's 48000 Hz, which is less than one
    // AAC frame of 1024. It checks that a very short recording still gives a readable file of
    // nearly the right length.
    for (const Case c : {Case{16000, 2.0}, Case{48000, 1.5}, Case{44100, 0.01}}) {
        const fs::path wav = p.dir / fmt::format("in-{}.wav", c.rate);
        ASSERT_TRUE(audio::write_wav_i16(wav, tone(c.rate, c.seconds, 440, 1.0f), c.rate));
        const fs::path out = p.dir / "out" / fmt::format("{}.m4a", c.rate);
        auto r = export_::write_m4a(wav, out);
        ASSERT_TRUE(r) << r.error().full();
        const Probe probe = ffprobe(out);
        EXPECT_EQ(probe.codec, "aac") << c.rate;
        EXPECT_EQ(probe.rate, 48000) << c.rate;
        EXPECT_EQ(probe.channels, 1) << c.rate;
        EXPECT_NEAR(probe.duration, c.seconds, 0.05) << c.rate;
    }

    // The mixed export goes through the same encoder.
    p.track("mic.wav", 16000, 1.0);
    // A second track is what forces the mix; one alone would go to the encoder as it is.
    p.track("system.wav", 16000, 1.0);
    ASSERT_TRUE(export_::export_meeting_audio(p.m, true, p.dir / "out" / "mixed.m4a"));
    const Probe mixed = ffprobe(p.dir / "out" / "mixed.m4a");
    EXPECT_EQ(mixed.codec, "aac");
    EXPECT_NEAR(mixed.duration, 1.0, 0.05);
}

TEST(M4a, AWavWithoutSamplesOrUnreadableFails) {
    AudioMeeting p;
    // The file is a valid WAV with a header and no samples, so it is refused for being empty, not
    // for being unreadable.
    ASSERT_TRUE(audio::write_wav_i16(p.dir / "empty.wav", {}, 16000));
    EXPECT_EQ(export_::write_m4a(p.dir / "empty.wav", p.dir / "out" / "e.m4a").error().full(), "the recording is empty");
    // Only the start of the message is checked, because the rest depends on the path and the
    // system's error.
    EXPECT_THAT(export_::write_m4a(p.dir / "missing.wav", p.dir / "out" / "m.m4a").error().full(),
                ::testing::StartsWith("reading "));
}

TEST(M4a, FallsBackToTheFfmpegProgramAndReportsItsFailures) {
    AudioMeeting p;
    const fs::path wav = p.dir / "in.wav";
    ASSERT_TRUE(audio::write_wav_i16(wav, tone(16000, 1.0, 440, 0.5f), 16000));
    const fs::path out = p.dir / "out" / "a.m4a";
    // Stands in for the built-in encoder and fails after writing part of its output, so the checks
    // also show that a half-written file never stays at the export's path.
    auto broken = [](const fs::path&, const fs::path& o) -> Status {
        testing::write_file(o, "half");
        return fail_msg("encoder exploded");
    };

    // The pair holds the encoder and a function that looks for ffmpeg. When no program is found,
    // the encoder's own error is reported, with the hint that WAV works.
    auto r = export_::export_audio_with(wav, out, {broken, [] { return std::optional<fs::path>(); }});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "Windows could not encode M4A (WAV works): encoder exploded");
    EXPECT_FALSE(fs::exists(out));

    // A program that fails keeps an older file at the output as it was.
    testing::write_file(out, "old");
    const fs::path fake = p.dir / "ffmpeg";
    // The script writes two lines to its error output. The message must use the last one, without
    // the spaces and the carriage return around it.
    testing::write_file(fake, "#!/bin/sh\necho 'first' >&2\necho '  Invalid data found\r  ' >&2\nexit 1\n");
    fs::permissions(fake, fs::perms::owner_all);
    r = export_::export_audio_with(wav, out, {broken, [&] { return std::optional<fs::path>(fake); }});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "encoding M4A failed: Invalid data found");
    EXPECT_EQ(testing::read_file(out), "old");

    // With nothing on the error output there is no line to quote, so the message falls back to
    // "unknown error".
    testing::write_file(fake, "#!/bin/sh\nexit 1\n");
    r = export_::export_audio_with(wav, out, {broken, [&] { return std::optional<fs::path>(fake); }});
    EXPECT_EQ(r.error().full(), "encoding M4A failed: unknown error");

    // Everything above runs without the real tools; only the rest needs them, so the skip comes
    // this late.
    auto ffmpeg = winsys::locate_program("ffmpeg");
    if (!ffmpeg || !winsys::locate_program("ffprobe")) SORVIK_SKIP_WITHOUT_TOOL("ffmpeg is not installed");
    // The path still holds "old", so a success also shows that an existing file is replaced.
    r = export_::export_audio_with(wav, out, {broken, [&] { return ffmpeg; }});
    ASSERT_TRUE(r) << r.error().full();
    const Probe probe = ffprobe(out);
    EXPECT_EQ(probe.codec, "aac");
    EXPECT_EQ(probe.channels, 1);
    EXPECT_NEAR(probe.duration, 1.0, 0.05);
    // The margin allows 48000 to 80000 bits per second, since the average over a one-second tone
    // can be well off the rate asked for.
    EXPECT_NEAR(double(probe.bit_rate), 64000.0, 16000.0);
}

}  // namespace
}  // namespace sorvik
