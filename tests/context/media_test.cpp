/*
 * Checks how a media file turns into a transcript, still images and remarks, from the small
 * helpers (output names, duration parsing, frame times) up to the whole extraction. Trouble with
 * one part is expected as a remark beside whatever else was gained, not as an error that loses the
 * rest. The tests steer this through two seams: the transcriber is passed in as a function, and
 * programs are found through a lookup that a test can replace with shell scripts. The tests that
 * need a real ffmpeg make their own fixtures first and skip when that fails.
 */
#include "context/media.hpp"

#include <sys/stat.h>

#include <regex>

#include <gtest/gtest.h>

#include "support/testing.hpp"

namespace sorvik::context::media {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

std::optional<fs::path> real(std::string_view name) { return winsys::locate_program(name); }

// Runs ffmpeg to make a fixture; false when ffmpeg is missing or fails.
bool make_media(const std::vector<std::string>& args) {
    const auto ffmpeg = real("ffmpeg");
    if (!ffmpeg) return false;
    std::vector<std::string> argv = {ffmpeg->string(), "-nostdin", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing::run_program(argv).exit_code == 0;
}

// Writes the body as a shell script and returns its path, so that it can stand where a real
// program is expected. The mode must include execute permission, since the script is started
// directly through its first line.
fs::path script(const fs::path& path, const std::string& body) {
    testing::write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

// Gives a transcriber that succeeds with the same text whatever file it is handed. The text is
// captured by value, so the function stays usable after the argument is gone.
MediaTranscriber says(std::string text) {
    return [text](const fs::path&) -> Result<std::string> { return text; };
}

TEST(TranscribeMedia, EachOutcomeGivesItsTextAndRemark) {
    struct Case {
        const char* name;
        bool enabled;
        MediaTranscriber transcriber;
        std::string text;
        std::vector<std::string> remarks;
    };
    // Blank output and real speech differ in treatment: whitespace alone becomes an empty text
    // plus a remark, while text with words comes back untrimmed, with its leading spaces and final
    // newline. The failure case shows that the context stands before the cause.
    const std::vector<Case> cases = {
        {"disabled", false, says("hi"), "", {"audio not transcribed (disabled in settings)"}},
        {"no transcriber", true, {}, "", {"audio not transcribed (no transcriber available)"}},
        {"failure", true,
         [](const fs::path&) -> Result<std::string> {
             return fail(ErrorChain::msg("model missing").context("loading the speech model"));
         },
         "", {"transcription failed: loading the speech model: model missing"}},
        {"blank", true, says(" \n\t \n"), "", {"no speech found in the audio"}},
        {"speech", true, says("  Hello there.\n"), "  Hello there.\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with an entry of its own to prove that remarks are appended: an
        // implementation that cleared or replaced the list would lose "earlier".
        std::vector<std::string> remarks = {"earlier"};
        EXPECT_EQ(transcribe_media("/m/a.wav", c.enabled, c.transcriber, remarks), c.text);
        std::vector<std::string> expected = {"earlier"};
        expected.insert(expected.end(), c.remarks.begin(), c.remarks.end());
        EXPECT_EQ(remarks, expected);
    }
}

TEST(TranscribeMedia, CallsTheTranscriberOnceWithThePath) {
    std::vector<fs::path> calls;
    std::vector<std::string> remarks;
    transcribe_media("/m/talk.mp3", true, [&](const fs::path& p) -> Result<std::string> {
        calls.push_back(p);
        return std::string("words");
    }, remarks);
    EXPECT_EQ(calls, std::vector<fs::path>{"/m/talk.mp3"});
}

TEST(OutputStem, SlugAndPathHash) {
    // The greedy group takes the slug with its inner hyphens, and the last hyphen and eight hex
    // digits are left for the hash. Only the last extension goes: "Meeting Notes.final.mp4" keeps
    // ".final", whose dot becomes a hyphen, giving "meeting-notes-final".
    const std::regex shape("([a-z0-9-]+)-[0-9a-f]{8}");
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {"/m/Meeting Notes.final.mp4", "meeting-notes-final"},
        {"/m/\xe4\xbc\x9a\xe8\xad\xb0.mp4", "file"},  // no ASCII letters or digits
        {"/m/.hidden", "hidden"},
        {"/m/..", "file"},
        {"/m/a\xff" "b.png", "a-b"},  // invalid bytes are replaced, not dropped silently
    };
    for (const auto& [path, slug] : cases) {
        const std::string stem = output_stem(path);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(stem, m, shape)) << stem;
        EXPECT_EQ(m[1].str(), slug) << path;
        EXPECT_EQ(output_stem(path), stem) << "stable";
    }
    // Files with one name in two folders must not overwrite each other's output, so the hash
    // depends on the folder too. The first six characters, "notes-", are still equal because the
    // slug comes from the name alone.
    EXPECT_NE(output_stem("/a/notes.pdf"), output_stem("/b/notes.pdf"));
    EXPECT_EQ(output_stem("/a/notes.pdf").substr(0, 6), output_stem("/b/notes.pdf").substr(0, 6));
}

TEST(MediaDurations, ProbeAndBannerTexts) {
    // Only a finite number above zero counts as a duration. Surrounding whitespace is accepted,
    // but a trailing unit as in "7s" makes the whole text unusable instead of being read as 7.
    const std::vector<std::pair<std::string, std::optional<double>>> probe = {
        {"12.5\n", 12.5}, {"  3  ", 3.0}, {"N/A\n", std::nullopt}, {"0", std::nullopt},
        {"-4", std::nullopt}, {"inf", std::nullopt}, {"", std::nullopt}, {"7s", std::nullopt},
    };
    for (const auto& [text, expected] : probe) EXPECT_EQ(parse_probe_duration(text), expected) << text;

    // Hours, minutes and seconds are added up: 00:01:23.45 is 60 + 23.45 = 83.45 seconds. A zero
    // duration counts as unknown, as it does for the probe.
    const std::vector<std::pair<std::string, std::optional<double>>> banner = {
        {"Input #0\n  Duration: 00:01:23.45, start: 0.000000, bitrate: 1 kb/s\n", 83.45},
        {"  Duration: 01:00:00.00", 3600.0},
        {"  Duration: N/A, bitrate: N/A", std::nullopt},
        {"  Duration: 00:00:00.00, start", std::nullopt},
        {"  Duration: 00:xx:01.00,", std::nullopt},
        {"no banner at all", std::nullopt},
    };
    for (const auto& [text, expected] : banner) {
        const auto d = parse_banner_duration(text);
        ASSERT_EQ(d.has_value(), expected.has_value()) << text;
        if (d) {
            EXPECT_NEAR(*d, *expected, 1e-9) << text;
        }
    }
    // The arguments are the frame's number from 1, the frame count and the duration. Each frame
    // sits in the middle of its equal share: (1 - 0.5) * 10 / 4 = 1.25 and (4 - 0.5) * 10 / 4 =
    // 8.75, so neither the very start nor the very end is asked for. The text has three decimals,
    // so 0.1666... becomes "0.167".
    EXPECT_EQ(frame_time(1, 4, 10), "1.250");
    EXPECT_EQ(frame_time(4, 4, 10), "8.750");
    EXPECT_EQ(frame_time(1, 3, 1), "0.167");
}

config::ContextConfig keyframes(std::uint64_t n) {
    config::ContextConfig c;
    c.video_keyframes = n;
    return c;
}

TEST(ExtractVideo, NoKeyframesAskedNeedsNoFfmpeg) {
    TempDir dir;
    int lookups = 0;
    MediaTools tools;
    // Counts lookups and finds nothing. Zero keyframes must end the video part before any lookup
    // and before the work folder is made, while the transcript is still delivered.
    tools.locate = [&](std::string_view) { ++lookups; return std::optional<fs::path>(); };
    const auto r = extract_video(dir / "v.mp4", dir / "work", keyframes(0), says("the words"), tools);
    EXPECT_EQ(r.text, "the words");
    EXPECT_TRUE(r.images.empty());
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(lookups, 0);
    EXPECT_FALSE(fs::exists(dir / "work"));
}

TEST(ExtractVideo, MissingFfmpegAndUnusableWorkFolderAreRemarks) {
    TempDir dir;
    MediaTools none;
    none.locate = [](std::string_view) { return std::optional<fs::path>(); };
    auto r = extract_video(dir / "v.mp4", dir / "work", keyframes(3), {}, none);
    EXPECT_EQ(r.notes, (std::vector<std::string>{
                           "audio not transcribed (no transcriber available)",
                           "ffmpeg not found: no keyframes extracted (install ffmpeg to include video frames)"}));

    // A regular file in the place of a parent folder makes creating "file/work" fail with "Not a
    // directory", whatever rights the user running the test has.
    testing::write_file(dir / "file", "x");
    MediaTools fake;
    const fs::path ffmpeg = script(dir / "ffmpeg", "exit 1");
    // Answers for ffmpeg alone, so a lookup of ffprobe comes back empty even on a machine that has
    // it.
    fake.locate = [&](std::string_view name) { return name == "ffmpeg" ? std::optional(ffmpeg) : std::nullopt; };
    r = extract_video(dir / "v.mp4", dir / "file" / "work", keyframes(3), says("hi"), fake);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], fmt::format("keyframes: creating {}: Not a directory (os error 20)", (dir / "file" / "work").string()));

    // ffmpeg's banner without a duration, no ffprobe, a file the decoder cannot read.
    r = extract_video(dir / "file", dir / "work", keyframes(3), says("hi"), fake);
    EXPECT_EQ(r.notes, std::vector<std::string>{"keyframes: couldn't determine video duration"});
}

// Stand-in ffmpeg and ffprobe: the probe answers "N/A", so the banner's duration is used; each
// frame run logs its seek time and writes its output file, except the second, which fails: a
// frame that fails while others succeed is left out without a remark.
TEST(ExtractVideo, DurationFallsBackToTheBannerAndFramesSitAtTheMiddles) {
    TempDir dir;
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    script(bin / "ffprobe", "echo N/A");
    const fs::path log = dir / "log";
    // The last argument is the output file, written with its "file:" prefix removed. After "shift
    // 5" the sixth argument is $1, so the seek time must stay sixth on the command line; adding or
    // removing options before it breaks the log. The time is compared as text, which ties the
    // failing frame to the exact form "3.750". Calls without -ss print the banner and fail, as
    // ffmpeg does when given no output. Doubled braces are fmt's escape for single ones.
    const fs::path ffmpeg = script(bin / "ffmpeg", fmt::format(R"(
for a in "$@"; do last="$a"; done
case " $* " in
  *" -ss "*) shift 5; echo "$1" >> '{}'; [ "$1" = 3.750 ] && {{ echo boom >&2; exit 1; }}
             printf 'jpeg' > "${{last#file:}}" ;;
  *) echo '  Duration: 00:00:10.00, start: 0.0' >&2; exit 1 ;;
esac)", log.string()));
    MediaTools tools;
    tools.locate = [&](std::string_view name) { return name == "ffmpeg" ? std::optional(ffmpeg) : std::nullopt; };
    const fs::path source = dir / "Team Demo.mp4";
    testing::write_file(source, "not media");
    const auto r = extract_video(source, dir / "work", keyframes(4), says("hi"), tools);
    EXPECT_TRUE(r.notes.empty()) << r.notes[0];
    EXPECT_EQ(testing::read_file(log), "1.250\n3.750\n6.250\n8.750\n");
    const std::string stem = output_stem(source);
    std::vector<fs::path> expected;
    // Frames keep the number of their position: with the second one failed, the files are 01, 03
    // and 04, not renumbered to 01 to 03.
    for (int k : {1, 3, 4}) expected.push_back(dir / "work" / fmt::format("{}-frame0{}.jpg", stem, k));
    EXPECT_EQ(r.images, expected);
}

TEST(ExtractVideo, RealVideoGivesFramesAndAudioOnlyFileSaysWhy) {
    TempDir dir;
    const fs::path video = dir / "clip.mkv";
    const fs::path sound = dir / "sound.mp4";
    if (!make_media({"-f", "lavfi", "-i", "testsrc=duration=2:size=64x48:rate=10", "-c:v", "mpeg4", video.string()}) ||
        !make_media({"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac", sound.string()})) {
        GTEST_SKIP() << "ffmpeg cannot make the fixtures here";
    }
    auto r = extract_video(video, dir / "work", keyframes(3), says("hi"));
    EXPECT_EQ(r.text, "hi");
    EXPECT_TRUE(r.notes.empty());
    ASSERT_EQ(r.images.size(), 3u);
    // These are the bytes a JPEG file starts with, so the images are checked by content and not
    // just by name.
    for (const auto& image : r.images) EXPECT_EQ(testing::read_file(image).substr(0, 3), "\xff\xd8\xff");

    // The empty transcript and the missing frames each leave a remark, the one on the audio first.
    // The quoted ffmpeg error may add at most 300 bytes, which keeps a long log out of the remark.
    r = extract_video(sound, dir / "work", keyframes(2), says(""));
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0], "no speech found in the audio");
    const std::string prefix = "keyframes: ffmpeg extracted no frames (audio-only file?) ";
    EXPECT_TRUE(r.notes[1].starts_with(prefix)) << r.notes[1];
    EXPECT_GT(r.notes[1].size(), prefix.size()) << "ffmpeg's error is quoted";
    EXPECT_LE(r.notes[1].size(), prefix.size() + 300);
    EXPECT_TRUE(r.images.empty());
}

TEST(ExtractVideo, FileNamesReadLikeOptionsOrProtocolsStayFileNames) {
    TempDir dir;
    const fs::path odd = dir / "-i concat:a|b.mkv";
    if (!make_media({"-f", "lavfi", "-i", "testsrc=duration=1:size=32x32:rate=5", "-c:v", "mpeg4",
                     "file:" + odd.string()})) {
        GTEST_SKIP() << "ffmpeg cannot make the fixture here";
    }
    const fs::path old = fs::current_path();
    // The bare file name is passed from inside its folder, so that it really begins with "-i"; a
    // full path would start with a slash and hide the problem. The working directory belongs to
    // the whole process and is put back before the checks.
    fs::current_path(dir.path());
    const auto r = extract_video(odd.filename(), dir / "work", keyframes(1), says("hi"));
    fs::current_path(old);
    EXPECT_TRUE(r.notes.empty()) << r.notes.back();
    EXPECT_EQ(r.images.size(), 1u);
}

}  // namespace
}  // namespace sorvik::context::media
