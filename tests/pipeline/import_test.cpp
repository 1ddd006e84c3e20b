/*
 * Runs import_recording on audio files made in a temporary folder, then tests on its own the
 * search for the recording date behind it. The import tests read the stored meeting back from
 * disk, or look at what a failed import left in the storage folder. The date tests call
 * detail::find_recording_start with a replaced clock and detail::date_from_probe_output with
 * literal JSON. Local times enter the expected values, so the tests that compare them set TZ
 * first.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "audio/wav.hpp"
#include "filedate/filedate.hpp"
#include "pipeline/detail/import_date.hpp"
#include "pipeline/pipeline.hpp"
#include "support/testing.hpp"
#include "support/wav_bytes.hpp"

namespace sorvik::pipeline {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::EnvGuard;
using testing::TempDir;

// A failed ASSERT returns from this helper only: the calling test is marked as failed but goes on
// to its next line.
void run_or_fail(const std::vector<std::string>& argv) {
    const auto run = testing::run_program(argv);
    ASSERT_EQ(run.exit_code, 0) << argv[0] << " (installed by scripts/setup.sh): " << run.err;
}

// Seconds of silence as a 16 kHz mono WAV.
fs::path silence_wav(const fs::path& p, double seconds) {
    // One channel at 16000 samples a second, so 0.9 seconds become 14400 zero samples and 1.5
    // seconds 24000.
    return testing::write_bytes(p, testing::pcm16_wav_bytes(16000, 1, std::vector<std::int16_t>(static_cast<std::size_t>(seconds * 16000), 0)));
}

// utimensat takes the access time first and the modification time second; both get the same whole
// second. The nanoseconds are zero, so expected instants can be compared exactly.
void set_mtime(const fs::path& p, sys_seconds t) {
    const timespec times[2] = {{t.time_since_epoch().count(), 0}, {t.time_since_epoch().count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Sets the storage folder and leaves the other settings at their defaults. The folder need not
// exist yet.
config::Config store_in(const fs::path& dir) {
    config::Config c;
    c.storage_dir = dir.string();
    return c;
}

// Counts direct children only. A folder that was never created counts as zero, so a failed import
// passes whether it made no storage folder or left an empty one.
std::size_t entries_in(const fs::path& dir) {
    std::error_code ec;
    if (!fs::exists(dir, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A RIFF WAVE file of one second whose "bext" chunk holds the given origination fields.
fs::path bext_wav(const fs::path& p, std::string_view date, std::string_view time) {
    // RIFF sizes are little-endian: 602, which is 0x25A, comes out as the bytes 5A 02 00 00.
    auto le32 = [](std::uint32_t v) {
        std::string s;
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
        return s;
    };
    // The date starts at byte 320 and, being ten characters long, ends where the time starts at
    // 330. Each replace swaps as many bytes as it writes, so the body stays at 602 bytes. That is
    // an even number, so the chunk needs no padding byte.
    std::string body(602, '\0');
    body.replace(320, date.size(), date);
    body.replace(330, time.size(), time);
    const std::string plain = testing::pcm16_wav_bytes(16000, 1, std::vector<std::int16_t>(16000, 0));
    // The canonical header is 12 bytes of RIFF head and 24 of "fmt "; the chunk goes after them.
    std::string bytes = plain.substr(0, 36) + "bext" + le32(static_cast<std::uint32_t>(body.size())) + body + plain.substr(36);
    // The size at offset 4 counts everything after the first eight bytes. The inserted chunk adds
    // 610 bytes, 8 of chunk head and 602 of body, so the size from the plain file would be too
    // small.
    const std::string riff_size = le32(static_cast<std::uint32_t>(bytes.size() - 8));
    bytes.replace(4, 4, riff_size);
    return testing::write_bytes(p, bytes);
}

// ---- the whole import ---------------------------------------------------------------------------

TEST(Import, TwoVoiceRecordingBecomesAMeeting) {
    // Berlin is at UTC+2 in May; the stored offset and the local time in the log line below both
    // depend on it.
    EnvGuard tz("TZ", "Europe/Berlin");
    TempDir tmp;
    // Two synthetic speakers one after the other, made into an M4A whose header dates it.
    run_or_fail({"/usr/bin/espeak-ng", "-v", "en", "-w", (tmp / "a.wav").string(), "Good morning, shall we look at the budget?"});
    run_or_fail({"/usr/bin/espeak-ng", "-v", "en+f3", "-w", (tmp / "b.wav").string(), "Yes, the numbers for March are in."});
    // sox joins its inputs in the order given and writes to the last path.
    run_or_fail({"/usr/bin/sox", (tmp / "a.wav").string(), (tmp / "b.wav").string(), (tmp / "both.wav").string()});
    // The space stays in the title but turns into a hyphen in the id, so the two can be told apart
    // below.
    const fs::path source = tmp / "two voices.m4a";
    run_or_fail({"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-i", (tmp / "both.wav").string(), "-c:a", "aac",
                 "-metadata", "creation_time=2024-05-12T14:30:15Z", source.string()});
    const fs::path slides = testing::write_bytes(tmp / "slides.txt", "Budget, March");
    const fs::path brief = testing::write_bytes(tmp / "brief.md", "# Brief");

    // The message arrives as a view, so each report is copied into a string of its own.
    std::vector<std::pair<std::string, float>> reports;
    const auto config = store_in(tmp / "meetings");
    auto m = import_recording(config, source, std::nullopt, {slides, brief},
                              [&](std::string_view message, float fraction) { reports.emplace_back(message, fraction); });
    ASSERT_TRUE(m) << m.error().full();

    // The comparison is exact: two reports in this order, and none at 1.0 when the import is done.
    EXPECT_EQ(reports, (std::vector<std::pair<std::string, float>>{{"Decoding audio", 0.0f}, {"Saving audio", 0.5f}}));
    EXPECT_EQ(m->dir.parent_path(), tmp / "meetings");
    EXPECT_TRUE(m->meta.id.ends_with("_two-voices")) << m->meta.id;

    // What was returned is what was stored.
    auto stored = meeting::load(m->dir);
    ASSERT_TRUE(stored) << stored.error().full();
    const model::MeetingMeta& meta = stored->meta;
    // With the stored record equal to the returned one, the checks on the stored one that follow
    // hold for both.
    EXPECT_EQ(meta, m->meta);
    EXPECT_EQ(meta.title, "two voices");
    EXPECT_EQ(meta.source, model::Source(model::Imported{source}));
    EXPECT_EQ(meta.apps, std::vector<std::string>{"Imported"});
    EXPECT_EQ(meta.status, model::MeetingStatus::Recorded);
    EXPECT_EQ(meta.date_source, model::DateSource::Metadata);
    // 1715524215 is 2024-05-12 14:30:15 UTC, the creation_time given to ffmpeg.
    EXPECT_EQ(meta.created_at.instant, sys_seconds{1715524215s});
    EXPECT_EQ(meta.created_at.offset, 2h);
    ASSERT_EQ(meta.tracks.size(), 1u);
    EXPECT_EQ(meta.tracks[0], (model::TrackInfo{model::TrackKind::Mixed, "audio.wav", 16000, meta.duration_secs}));

    // The audio is 16 kHz mono 16-bit PCM and as long as the record says.
    auto reader = audio::WavReader::open(m->dir / "audio.wav");
    ASSERT_TRUE(reader) << reader.error().full();
    EXPECT_EQ(reader->format().channels, 1);
    EXPECT_EQ(reader->format().sample_rate, 16000u);
    EXPECT_EQ(reader->format().bits_per_sample, 16);
    EXPECT_FALSE(reader->format().is_float);
    EXPECT_DOUBLE_EQ(static_cast<double>(reader->total_samples()) / 16000.0, meta.duration_secs);
    ASSERT_TRUE(meta.ended_at);
    // 16 samples make one millisecond at 16 kHz. The integer division drops a remainder, so the
    // end time is rounded down to a whole millisecond.
    EXPECT_EQ(meta.ended_at->instant - meta.created_at.instant, milliseconds(reader->total_samples() / 16));
    auto sox_len = testing::run_program({"/usr/bin/soxi", "-D", (tmp / "both.wav").string()});
    ASSERT_EQ(sox_len.exit_code, 0) << sox_len.err;
    // AAC codes audio in whole frames, so the decoded length can differ slightly from that of the
    // WAV it was made from.
    EXPECT_NEAR(meta.duration_secs, std::stod(sox_len.out), 0.1);
    // Speech made it through, not silence.
    float peak = 0;
    // The outer value is empty at the end of the audio and the inner one holds either a sample or
    // a read error, so both are tested before the sample is used.
    while (auto s = reader->next_sample()) {
        if (!*s) break;
        peak = std::max(peak, std::abs(**s));
    }
    EXPECT_GT(peak, 0.1f);

    // The attachments are copied, the source left alone, and the log says where the date came from.
    EXPECT_EQ(testing::read_file(m->dir / "context" / "slides.txt"), "Budget, March");
    EXPECT_EQ(testing::read_file(m->dir / "context" / "brief.md"), "# Brief");
    EXPECT_TRUE(fs::exists(source));
    // The log gives local time: 14:30 UTC plus two hours is 16:30.
    EXPECT_NE(testing::read_file(m->dir / "log.txt").find("imported from " + source.string() + " (date from Metadata: 2024-05-12 16:30)"),
              std::string::npos)
        << testing::read_file(m->dir / "log.txt");
    // Nothing but the finished meeting remains in the storage folder, so no working folder is left
    // beside it.
    EXPECT_EQ(entries_in(tmp / "meetings"), 1u);
}

// A title passed in wins over the file name, and without one the name less its extension is used.
// The id follows the file name even when a title is given: "standup.final.wav" titled "Weekly
// sync" yields "standup-final", with the inner dot turned into a hyphen.
TEST(Import, TitleComesFromTheArgumentOrTheFileName) {
    TempDir tmp;
    const auto config = store_in(tmp / "meetings");
    struct Case {
        std::string file;
        std::optional<std::string> title;
        std::string want_title;
        std::string want_in_id;
    };
    const std::vector<Case> cases = {
        {"standup.final.wav", "Weekly sync", "Weekly sync", "_standup-final"},
        {"standup.wav", "", "standup", "_standup"},
        {"standup.wav", std::nullopt, "standup", "_standup"},
    };
    for (const auto& c : cases) {
        const auto source = silence_wav(tmp / c.file, 1.0);
        auto m = import_recording(config, source, c.title, {}, {});
        ASSERT_TRUE(m) << c.file << ": " << m.error().full();
        EXPECT_EQ(m->meta.title, c.want_title) << c.file;
        // Imports within one second share a time stamp and get "-2" and so on after the name.
        EXPECT_NE(m->meta.id.find(c.want_in_id), std::string::npos) << m->meta.id;
        // Exactly one second is long enough to import; the next test has 0.9 seconds refused.
        EXPECT_DOUBLE_EQ(m->meta.duration_secs, 1.0);
    }
}

TEST(Import, FailuresBeforeTheMeetingLeaveNothing) {
    TempDir tmp;
    const auto config = store_in(tmp / "meetings");
    const auto short_one = silence_wav(tmp / "short.wav", 0.9);
    // The file exists but holds one byte value repeated, with no container to recognise, so the
    // failure comes from decoding and not from the check for a missing file.
    const auto garbage = testing::write_bytes(tmp / "garbage.m4a", std::string(4096, '\x5a'));
    // The bytes FF and FE never occur in valid UTF-8. The two seconds of audio would be long
    // enough, so the name alone causes the refusal.
    const auto not_text = silence_wav(tmp / "\xff\xfe.wav", 2.0);
    // A folder exists, so it passes the first check that turns "missing.wav" away and fails only
    // in the decoding step, whose own message says "file not found".
    const auto folder = tmp / "a folder";
    fs::create_directory(folder);
    struct Case {
        fs::path source;
        std::string error_start;
        std::string error_end;
    };
    const std::vector<Case> cases = {
        {tmp / "missing.wav", (tmp / "missing.wav").string() + " not found", ""},
        {short_one, short_one.string() + " contains less than a second of audio", ""},
        {garbage, "decoding " + garbage.string() + ": ", ""},
        {folder, "decoding " + folder.string() + ": ", "file not found: " + folder.string()},
        {not_text, base::display(not_text) + ": path contains invalid UTF-8 characters", ""},
    };
    for (const auto& c : cases) {
        auto m = import_recording(config, c.source, std::nullopt, {}, {});
        ASSERT_FALSE(m) << c.source;
        const std::string error = m.error().full();
        EXPECT_TRUE(error.starts_with(c.error_start)) << error;
        EXPECT_TRUE(error.ends_with(c.error_end)) << error;
        // Checked after each row, so that a leftover is reported with the source that caused it.
        EXPECT_EQ(entries_in(tmp / "meetings"), 0u) << c.source;
    }
}

// Attachments are copied in the order given, once the meeting is stored. The missing second one
// makes the call fail, yet the meeting and the first copy stay, and the third is not tried.
TEST(Import, AFailedAttachmentStopsTheRestAndKeepsTheMeeting) {
    TempDir tmp;
    const auto config = store_in(tmp / "meetings");
    const auto source = silence_wav(tmp / "call.wav", 1.5);
    const auto first = testing::write_bytes(tmp / "first.txt", "one");
    const auto third = testing::write_bytes(tmp / "third.txt", "three");
    auto m = import_recording(config, source, std::nullopt, {first, tmp / "second.txt", third}, {});
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().full().find("second.txt"), std::string::npos) << m.error().full();

    // The failed result carries no entry, so the meeting has to be found through the listing.
    const auto all = meeting::list_all(config);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].meta.status, model::MeetingStatus::Recorded);
    EXPECT_TRUE(fs::exists(all[0].dir / "audio.wav"));
    EXPECT_TRUE(fs::exists(all[0].dir / "context" / "first.txt"));
    EXPECT_FALSE(fs::exists(all[0].dir / "context" / "third.txt"));
}

// ---- the recording date -------------------------------------------------------------------------

TEST(ImportDate, SourcesInOrder) {
    EnvGuard tz("TZ", "Europe/Berlin");
    TempDir tmp;
    // A fixed clock at 2026-06-01 12:00 UTC, which keeps the row dated 2026-06-03 in the future
    // whenever the test runs.
    const sys_seconds now = sys_days{year{2026} / 6 / 1} + 12h;
    // Turns Berlin summer time into UTC by taking off two hours: 14:30 on 12 May 2024 becomes
    // 12:30 UTC. The row dated in March adds one hour back, since winter time is only one hour
    // ahead.
    auto local = [](int y, unsigned mo, unsigned d, int h, int mi, int s) {
        return sys_seconds{local_days{year{y} / mo / d}.time_since_epoch() + hours{h} + minutes{mi} + seconds{s} - 2h};
    };
    // Makes 0.2 seconds of silence, the same length as the 200ms passed to the search. The tags
    // stand between the input and the output path because ffmpeg applies options to the file that
    // follows them.
    auto ffmpeg = [&](const std::string& name, std::vector<std::string> tags) {
        std::vector<std::string> argv = {"/usr/bin/ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono",
                                         "-t", "0.2"};
        argv.insert(argv.end(), tags.begin(), tags.end());
        argv.push_back((tmp / name).string());
        run_or_fail(argv);
        return tmp / name;
    };
    // This is 08:31:30 UTC. The modification time is taken as the end of the recording, so the
    // rows that fall back to it expect a start 200 ms earlier, at 08:31:29.8.
    const sys_seconds old_mtime = local(2025, 9, 14, 10, 31, 30);

    struct Case {
        std::string what;
        fs::path file;
        bool with_ffprobe;
        sys_time<nanoseconds> want;
        model::DateSource source;
    };
    using model::DateSource;
    // Building the table also writes the files. The row without ffprobe has no file of its own and
    // reads the voice.ogg made by the Ogg row. In the row with the container date of 1999, the
    // dated file name is used although the "date" tag is plausible.
    const std::vector<Case> cases = {
        {"mvhd creation time", ffmpeg("memo.m4a", {"-metadata", "creation_time=2024-05-12T14:30:15Z", "-c:a", "aac"}), true,
         sys_seconds{1715524215s}, DateSource::Metadata},
        {"bext origination", bext_wav(tmp / "take.wav", "2024-03-05", "14:07:09"), true, local(2024, 3, 5, 14, 7, 9) + 1h,
         DateSource::Metadata},
        {"stream tag of an Ogg file", ffmpeg("voice.ogg", {"-c:a", "libvorbis", "-metadata:s:a:0", "creation_time=2023-11-02T09:15:00.000000Z"}),
         true, sys_days{year{2023} / 11 / 2} + 9h + 15min, DateSource::Metadata},
        {"the same without ffprobe", tmp / "voice.ogg", false, old_mtime - 200ms, DateSource::FileTime},
        {"container 1999, tags implausible, name dated",
         ffmpeg("call 2024-05-12 14.30.m4a", {"-metadata", "creation_time=1999-06-01T10:00:00Z", "-metadata", "date=2024-01-01T10:00:00Z",
                                               "-c:a", "aac"}),
         true, local(2024, 5, 12, 14, 30, 0), DateSource::FileName},
        {"mvhd zero, no tags, name with a day only", ffmpeg("notes_2024-05-13.m4a", {"-c:a", "aac"}), true, local(2024, 5, 13, 0, 0, 0),
         DateSource::FileNameDay},
        {"bext in the future", bext_wav(tmp / "later.wav", "2026-06-03", "12:00:00"), true, old_mtime - 200ms, DateSource::FileTime},
        {"bext in 1999", bext_wav(tmp / "early.wav", "1999-03-05", "14:07:09"), true, old_mtime - 200ms, DateSource::FileTime},
        {"missing file", tmp / "gone.wav", true, now - 200ms, DateSource::FileTime},
    };
    // The times are set once all files are written, because writing a file sets its modification
    // time anew. The missing file is skipped, as utimensat would fail on it.
    for (const auto& c : cases) {
        if (fs::exists(c.file)) set_mtime(c.file, old_mtime);
    }
    for (const auto& c : cases) {
        // The real probes are used except for the clock and, in one row, the lookup of ffprobe,
        // which then finds none.
        detail::DateProbes probes = detail::system_date_probes();
        if (!c.with_ffprobe) probes.locate_ffprobe = [] { return std::optional<fs::path>(); };
        probes.now = [&] { return sys_time<nanoseconds>(now); };
        const auto start = detail::find_recording_start(c.file, 200ms, probes);
        EXPECT_EQ(start.instant, c.want) << c.what;
        EXPECT_EQ(start.source, c.source) << c.what;
    }
}

// The file changed at 09:31:30 UTC and lasts 90 seconds, so the recording began at 09:30:00 UTC,
// which is 10:30 in Berlin in January.
TEST(ImportDate, NinetySecondsEndingAtTheModificationTime) {
    EnvGuard tz("TZ", "Europe/Berlin");
    TempDir tmp;
    // Neither the name nor this plain WAV holds a date, which leaves the modification time as the
    // source.
    const auto source = silence_wav(tmp / "untitled.wav", 90.0);
    const sys_seconds modified = sys_days{year{2025} / 1 / 20} + 9h + 31min + 30s;  // 10:31:30 local
    set_mtime(source, modified);
    auto m = import_recording(store_in(tmp / "meetings"), source, std::nullopt, {}, {});
    ASSERT_TRUE(m) << m.error().full();
    EXPECT_EQ(m->meta.date_source, model::DateSource::FileTime);
    EXPECT_EQ(m->meta.created_at.instant, sys_days{year{2025} / 1 / 20} + 9h + 30min);
    EXPECT_EQ(m->meta.created_at.offset, 1h);
    EXPECT_NE(testing::read_file(m->dir / "log.txt").find("(date from FileTime: 2025-01-20 10:30)"), std::string::npos);
}

TEST(ImportDate, TagsOfProbeOutput) {
    // Some rows give a time without a zone. Under UTC, local time and UTC are the same, so these
    // rows can share one expected instant with the rest.
    EnvGuard tz("TZ", "UTC");
    // Midnight on 1 June 2026, so 2026-06-02T00:00:01Z is one day and one second ahead, just past
    // the limit of a day.
    const auto now = sys_time<nanoseconds>(sys_days{year{2026} / 6 / 1});
    const sys_seconds nov2 = sys_days{year{2023} / 11 / 2} + 9h + 15min;
    struct Case {
        std::string what;
        std::string json;
        std::optional<sys_seconds> want;
    };
    // Two outcomes are kept apart: a value that is no full date and time, such as "14:07:09" alone
    // or a JSON number, is passed over for the next key, while a readable but implausible date
    // ends the search with no result. In the QuickTime row, 10:15 at +01:00 is 09:15 UTC.
    const std::vector<Case> cases = {
        {"stream tags when the format has no listed key",
         R"({"format":{"tags":{"encoder":"x"}},"streams":[{"tags":{}},{"tags":{"creation_time":"2023-11-02T09:15:00.000000Z"}}]})", nov2},
        {"the key order wins over the tag order",
         R"({"format":{"tags":{"date":"2020-01-01 10:00"}},"streams":[{"tags":{"creation_time":"2023-11-02T09:15:00Z"}}]})", nov2},
        {"keys ignore ASCII case", R"({"format":{"tags":{"Creation_Time":"2023-11-02 09:15:00"}}})", nov2},
        {"an implausible first date ends the search",
         R"({"format":{"tags":{"creation_time":"1999-01-01T00:00:00Z","date":"2023-11-02T09:15:00Z"}}})", std::nullopt},
        {"a date over a day ahead ends it too", R"({"format":{"tags":{"creation_time":"2026-06-02T00:00:01Z"}}})", std::nullopt},
        {"a value that does not read goes on",
         R"({"format":{"tags":{"creation_time":"14:07:09","date":"1999-03-05","tdrc":"2023-11-02T09:15"}}})", nov2},
        {"only string values count", R"({"format":{"tags":{"creation_time":20231102,"date":"2023-11-02T09:15:00Z"}}})", nov2},
        {"the QuickTime key first",
         R"({"format":{"tags":{"creation_time":"2020-01-01T00:00:00Z","com.apple.quicktime.creationdate":"2023-11-02T10:15:00+01:00"}}})",
         nov2},
        {"no tags", R"({"format":{},"streams":[{}]})", std::nullopt},
        {"not JSON", "ffprobe: error", std::nullopt},
        {"not an object", "[1,2]", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::date_from_probe_output(c.json, now), c.want) << c.what;
}

TEST(ImportDate, FixedFieldText) {
    struct Case {
        std::string bytes;
        std::string want;
    };
    // Space and tab are stripped at the ends. In the third row C3 opens a two-byte sequence that
    // "(" does not continue, and A0 is a continuation byte with nothing before it, so each becomes
    // U+FFFD and the "(" stays.
    const std::vector<Case> cases = {
        {"2024-03-05", "2024-03-05"},
        {" 14:07:09\t", "14:07:09"},
        {"\xc3(\xa0", "\xef\xbf\xbd(\xef\xbf\xbd"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(filedate::fixed_field_text(c.bytes), c.want) << c.bytes;
}

}  // namespace
}  // namespace sorvik::pipeline
