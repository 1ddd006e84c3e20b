#include <gtest/gtest.h>

#include <unistd.h>

#include <set>

#include "daemon/daemon.hpp"
#include "daemon_files/files.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"
#include "util/json.hpp"

namespace sorvik::daemon {

// The state and control files the service writes and reads.
using namespace sorvik::daemon_files;

namespace {

namespace fs = std::filesystem;

// A WAV file as a crash leaves it: the 44-byte header with both sizes 0, then the samples.
void crashed_wav(const fs::path& path, std::uint32_t rate, std::uint16_t channels, std::uint64_t samples) {
    std::string b;
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    const auto u16 = [&](std::uint16_t v) {
        b.push_back(static_cast<char>(v & 0xff));
        b.push_back(static_cast<char>(v >> 8));
    };
    b += "RIFF";
    u32(0);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(channels);
    u32(rate);
    u32(rate * channels * 2);
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    b += "data";
    u32(0);
    b.append(samples * 2, '\x01');
    sorvik::testing::write_file(path, b);
}

class Recovery : public ::testing::Test {
protected:
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    sorvik::testing::EnvGuard tz{"TZ", "UTC"};
    config::Config config = [this] {
        config::Config c;
        c.storage_dir = (tmp / "meetings").string();
        return c;
    }();

    meeting::MeetingEntry left_recording(const std::string& id, model::Source source = model::Recorded{}) {
        meeting::MeetingEntry m{.dir = tmp / "meetings" / id, .meta = {}};
        m.meta.id = id;
        m.meta.created_at = model::DateTime::now();
        m.meta.source = std::move(source);
        m.meta.status = model::MeetingStatus::Recording;
        fs::create_directories(m.dir);
        EXPECT_TRUE(meeting::save(m));
        return m;
    }
};

TEST_F(Recovery, RepairsWhatHoldsAudioAndRemovesWhatDoesNot) {
    auto forty = left_recording("forty");
    crashed_wav(forty.dir / "mic.wav", 16000, 1, 40 * 16000);
    // Short recordings are kept too: the recorder may have kept one before it was cut off.
    auto short_one = left_recording("short");
    crashed_wav(short_one.dir / "mic.wav", 16000, 1, 4.9 * 16000);
    auto both = left_recording("both");
    crashed_wav(both.dir / "mic.wav", 16000, 1, 3 * 16000);
    crashed_wav(both.dir / "system.wav", 16000, 1, 12 * 16000);
    auto none = left_recording("none");
    auto header_only = left_recording("header-only");
    crashed_wav(header_only.dir / "mic.wav", 16000, 1, 0);
    auto stereo = left_recording("stereo");
    crashed_wav(stereo.dir / "mic.wav", 48000, 2, 960000);
    auto imported = left_recording("imported", model::Imported{"/x/call.m4a"});

    const auto repaired = recover_interrupted(config);
    std::set<fs::path> got(repaired.begin(), repaired.end());
    EXPECT_EQ(got, (std::set<fs::path>{forty.dir, short_one.dir, both.dir, stereo.dir}));
    EXPECT_FALSE(fs::exists(header_only.dir));
    EXPECT_FALSE(fs::exists(none.dir));
    EXPECT_EQ(meeting::load(imported.dir)->meta.status, model::MeetingStatus::Recording);

    const auto f = meeting::load(forty.dir).value().meta;
    EXPECT_EQ(f.status, model::MeetingStatus::Recorded);
    ASSERT_EQ(f.tracks.size(), 1u);
    EXPECT_EQ(f.tracks[0], (model::TrackInfo{model::TrackKind::Mic, "mic.wav", 16000, 40.0}));
    EXPECT_EQ(f.duration_secs, 40.0);
    ASSERT_FALSE(f.events.empty());
    EXPECT_EQ(f.events.back(), (model::RecEvent{40.0, "recovered after the recorder was interrupted"}));
    EXPECT_FALSE(f.ended_at);
    // The header now tells the real sizes: the file plays.
    EXPECT_EQ(audio::read_wav_mono(forty.dir / "mic.wav")->samples.size(), 40u * 16000);

    EXPECT_EQ(meeting::load(short_one.dir)->meta.duration_secs, 4.9);
    const auto b = meeting::load(both.dir).value().meta;
    EXPECT_EQ(b.tracks.size(), 2u);
    EXPECT_EQ(b.duration_secs, 12.0);
    EXPECT_EQ(meeting::load(stereo.dir)->meta.duration_secs, 10.0);
}

// What a power cut can leave: the headers zeroed, or a rate of 0. The record noted each track's
// format when the recording began, so the headers are rebuilt and nothing is lost.
TEST_F(Recovery, LostHeadersAreRebuiltFromTheRecord) {
    const auto zero_header = [](const fs::path& path) {
        std::string bytes = sorvik::testing::read_file(path);
        std::fill_n(bytes.begin(), 44, '\0');
        sorvik::testing::write_file(path, bytes);
    };
    const auto zero_rate = [](const fs::path& path) {
        std::string bytes = sorvik::testing::read_file(path);
        std::fill_n(bytes.begin() + 24, 4, '\0');
        sorvik::testing::write_file(path, bytes);
    };
    auto m = left_recording("zeroed");
    m.meta.tracks = {{model::TrackKind::Mic, "mic.wav", 16000, 0.0}, {model::TrackKind::System, "system.wav", 16000, 0.0}};
    ASSERT_TRUE(meeting::save(m));
    crashed_wav(m.dir / "mic.wav", 16000, 1, 12 * 16000);
    crashed_wav(m.dir / "system.wav", 16000, 1, 12 * 16000);
    zero_header(m.dir / "mic.wav");
    zero_rate(m.dir / "system.wav");
    // Without a noted format the samples cannot be measured, but they are not deleted either.
    auto unknown = left_recording("unknown-format");
    crashed_wav(unknown.dir / "mic.wav", 16000, 1, 12 * 16000);
    zero_header(unknown.dir / "mic.wav");

    const auto repaired = recover_interrupted(config);
    EXPECT_EQ(std::set<fs::path>(repaired.begin(), repaired.end()), (std::set<fs::path>{m.dir, unknown.dir}));
    const auto meta = meeting::load(m.dir).value().meta;
    EXPECT_EQ(meta.status, model::MeetingStatus::Recorded);
    EXPECT_EQ(meta.tracks, (std::vector<model::TrackInfo>{{model::TrackKind::Mic, "mic.wav", 16000, 12.0},
                                                          {model::TrackKind::System, "system.wav", 16000, 12.0}}));
    for (const char* track : {"mic.wav", "system.wav"}) {
        auto read = audio::read_wav_mono(m.dir / track);
        ASSERT_TRUE(read) << read.error().full();
        EXPECT_EQ(read->samples.size(), 12u * 16000) << track;
    }
    EXPECT_EQ(sorvik::testing::read_file(unknown.dir / "mic.wav").size(), 44u + 12 * 16000 * 2);
}

TEST_F(Recovery, LeavesEverythingAloneWhileAnotherRecorderRuns) {
    auto m = left_recording("busy");
    crashed_wav(m.dir / "mic.wav", 16000, 1, 40 * 16000);
    fs::create_directories(tmp / "data");
    DaemonState other;
    other.pid = static_cast<std::uint32_t>(::getppid());
    other.state = "recording";
    other.updated_at = model::DateTime::now();
    ASSERT_TRUE(write_json_daemon_state(paths::daemon_state_file(), other));
    EXPECT_TRUE(recover_interrupted(config).empty());
    EXPECT_EQ(meeting::load(m.dir)->meta.status, model::MeetingStatus::Recording);

    // The record a stopped service leaves is not a running recorder.
    ASSERT_TRUE(write_json_daemon_state(paths::daemon_state_file(),
                                        DaemonState{.state = "stopped", .updated_at = model::DateTime::now()}));
    EXPECT_EQ(recover_interrupted(config).size(), 1u);
}

// What the start does with an unfinished meeting, from its crash note and processing marker.
TEST(ResumeDecision, ARunThatEndedItsProcessIsRetriedOnce) {
    using meeting::ProcessingMarker;
    struct Case {
        const char* name;
        bool crash_note;
        std::optional<ProcessingMarker> marker;
        bool alive;
        Resume want;
    };
    const Case cases[] = {
        {"no marker: interrupted the old way", false, std::nullopt, false, Resume::Requeue},
        {"crash note", true, std::nullopt, false, Resume::Fail},
        {"crash note wins over a first marker", true, ProcessingMarker{42, 7, 0}, false, Resume::Fail},
        {"process gone, first time", false, ProcessingMarker{42, 7, 0}, false, Resume::RequeueAfterCrash},
        {"process gone after the retry", false, ProcessingMarker{42, 7, 1}, false, Resume::Fail},
        {"process still running", false, ProcessingMarker{42, 7, 1}, true, Resume::Skip},
        {"the service's retry note, not begun", false, ProcessingMarker{0, 0, 1}, false, Resume::Requeue},
    };
    for (const Case& c : cases) EXPECT_EQ(resume_decision(c.crash_note, c.marker, c.alive), c.want) << c.name;
}

TEST(ProcessingMarker, TextReadsBackAndOdditiesAreNone) {
    using meeting::ProcessingMarker;
    const ProcessingMarker m{4242, 99, 1};
    EXPECT_EQ(meeting::processing_marker_text(m), "pid 4242\nstart 99\ncrashes 1\n");
    EXPECT_EQ(meeting::parse_processing_marker(meeting::processing_marker_text(m)), m);
    EXPECT_EQ(meeting::parse_processing_marker("pid 5\n"), (ProcessingMarker{5, 0, 0}));
    EXPECT_FALSE(meeting::parse_processing_marker(""));
    EXPECT_FALSE(meeting::parse_processing_marker("pid x\ncrashes 1\n"));
    // This run takes over the count only from the service's retry note.
    EXPECT_EQ(meeting::marker_for_this_run(ProcessingMarker{0, 0, 1}).crashes, 1u);
    EXPECT_EQ(meeting::marker_for_this_run(ProcessingMarker{42, 7, 1}).crashes, 0u);
    EXPECT_EQ(meeting::marker_for_this_run(std::nullopt).pid, static_cast<std::uint32_t>(::getpid()));
}

}  // namespace
}  // namespace sorvik::daemon
