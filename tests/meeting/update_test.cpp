// Updates of "meeting.json": reload, change, save.
#include <thread>

#include "fixture.hpp"
#include "meeting/update.hpp"

namespace sorvik::meeting::test {
namespace {

namespace fs = std::filesystem;
using model::MeetingStatus;

class Update : public Store {
protected:
    MeetingEntry m = put("2025-03-05_140307", "2025-03-05T14:03:07Z");
    model::MeetingMeta stored() {
        auto fresh = load(m.dir);
        EXPECT_TRUE(fresh.has_value());
        return fresh ? fresh->meta : model::MeetingMeta{};
    }
};

TEST_F(Update, ReloadKeepsAChangeMadeElsewhere) {
    MeetingEntry other = m;
    ASSERT_TRUE(update_title(other, "Renamed").has_value());
    ASSERT_TRUE(update_status(m, MeetingStatus::Failed, "no audio").has_value());
    EXPECT_EQ(m.meta.title, "Renamed");
    EXPECT_EQ(stored().title, "Renamed");
    EXPECT_EQ(stored().error, "no audio");
    ASSERT_TRUE(update_pipeline_status(m, {.status = MeetingStatus::Recorded, .error = std::nullopt}).has_value());
    EXPECT_EQ(stored().status, MeetingStatus::Recorded);
    EXPECT_FALSE(stored().error.has_value());

    // A damaged file does not stop an update: it is rewritten from the caller's copy.
    put_file(meta_path(m), "{ damaged");
    ASSERT_TRUE(update_title(m, "  ").has_value());
    EXPECT_EQ(stored().title, "  ");
    EXPECT_EQ(stored().error, std::nullopt);
}

TEST_F(Update, ADeletedMeetingIsNotBroughtBack) {
    fs::remove_all(m.dir);
    auto r = update_status(m, MeetingStatus::Analyzed, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full(), "the meeting folder " + m.dir.string() + " no longer exists; the meeting was deleted");
    EXPECT_FALSE(fs::exists(m.dir));
    EXPECT_EQ(m.meta.status, MeetingStatus::Analyzed);  // the caller's copy holds the change
}

TEST_F(Update, ThreadsOfOneProcessKeepEachOthersChanges) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            MeetingEntry copy = m;  // each thread with its own, soon stale, copy
            for (int i = 0; i < 25; ++i)
                EXPECT_TRUE(update_done_item(copy, fmt::format("{}-{}", t, i), true).has_value());
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(stored().done_items.size(), 100u);
}

// Between processes the last save wins, but every save is a whole record and nothing is lost
// in this process's own sequence.
TEST_F(Update, TwoProcessesUpdatingOneMeeting) {
    std::thread child([&] {
        auto run = run_child("update", {{"SORVIK_TEST_DIR", m.dir.string()}, {"SORVIK_TEST_OUT", (tmp / "o").string()}});
        EXPECT_EQ(run.exit_code, 0) << run.out;
    });
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(update_done_item(m, "parent-" + std::to_string(i), true).has_value());
    child.join();
    const auto items = stored().done_items;
    EXPECT_GE(items.size(), 40u);
    EXPECT_TRUE(std::ranges::find(items, "parent-39") != items.end() || std::ranges::find(items, "child-39") != items.end());
}

TEST_F(Update, DoneItems) {
    m.meta.done_items = {"a", "b", "a"};  // a copy that got into the file by hand
    ASSERT_TRUE(save(m).has_value());
    ASSERT_TRUE(mark_item_done(m, "c").has_value());
    ASSERT_TRUE(update_done_item(m, "c", true).has_value());
    EXPECT_EQ(stored().done_items, (std::vector<std::string>{"a", "b", "a", "c"}));
    ASSERT_TRUE(update_done_item(m, "a", false).has_value());
    EXPECT_EQ(stored().done_items, (std::vector<std::string>{"b", "c"}));
}

TEST_F(Update, AnalyzedTitleOnlyFillsABlankOne) {
    struct Case {
        std::string title, notes_title, kept;
    };
    for (const Case& c : std::vector<Case>{{"  ", "Budget review", "Budget review"},
                                           {"Standup", "Budget review", "Standup"},
                                           {"", "  ", ""}}) {
        ASSERT_TRUE(update_title(m, c.title).has_value());
        ASSERT_TRUE(update_status(m, MeetingStatus::Failed, "boom").has_value());
        ASSERT_TRUE(update_analyzed(m, c.notes_title, "claude (opus)").has_value());
        EXPECT_EQ(stored().title, c.kept);
        EXPECT_EQ(stored().llm_backend, "claude (opus)");
        EXPECT_EQ(stored().status, MeetingStatus::Analyzed);
        EXPECT_FALSE(stored().error.has_value());
    }
}

TEST_F(Update, RecordingFinishedAndTranscribed) {
    std::vector<model::TrackInfo> tracks = {{.kind = model::TrackKind::Mic, .file = "mic.wav", .sample_rate = 16000,
                                             .duration_secs = 61.5}};
    ASSERT_TRUE(update_recording_finished(m, tracks, 61.5, {"Zoom", "Teams", "Zoom"}).has_value());
    auto meta = stored();
    EXPECT_EQ(meta.apps, (std::vector<std::string>{"Teams", "Zoom"}));
    EXPECT_EQ(meta.tracks, tracks);
    EXPECT_EQ(meta.status, MeetingStatus::Recorded);
    EXPECT_TRUE(meta.ended_at.has_value());

    ASSERT_TRUE(update_transcribed(m, "whisper.cpp (base)", "en", {{"R1", "Dana"}}).has_value());
    meta = stored();
    EXPECT_EQ(meta.status, MeetingStatus::Transcribed);
    EXPECT_EQ(meta.language, "en");
    EXPECT_EQ(meta.voice_names.at("R1"), "Dana");
}

TEST_F(Update, StartTimeMovesTheEnd) {
    m.meta.duration_secs = 3600.4;
    ASSERT_TRUE(save(m).has_value());
    ASSERT_TRUE(update_start_time(m, at("2025-03-07T09:00:00Z"), false).has_value());
    auto meta = stored();
    EXPECT_EQ(model::format_datetime(meta.created_at), "2025-03-07T09:00:00Z");
    ASSERT_TRUE(meta.ended_at.has_value());
    EXPECT_EQ(model::format_datetime(*meta.ended_at), "2025-03-07T10:00:00.400Z");
    EXPECT_EQ(meta.date_source, model::DateSource::UserDay);

    m.meta.duration_secs = 1e300;  // a damaged length
    ASSERT_TRUE(save(m).has_value());
    auto refused = update_start_time(m, at("2025-03-08T09:00:00Z"), true);
    EXPECT_FALSE(refused.has_value());
    EXPECT_EQ(model::format_datetime(stored().created_at), "2025-03-07T09:00:00Z");
}

TEST_F(Update, SpeakerNames) {
    m.meta.user_name = "Ana";
    m.meta.speaker_names = {{"ME", "Old"}, {"S1", "Sam"}};
    ASSERT_TRUE(save(m).has_value());
    model::Transcript t;
    t.speakers = {{"S3", "Lee"}};
    ASSERT_TRUE(update_speaker_names(m,
                                     {{"ME", "Ana"},            // the user's own name: removed
                                      {"S1", "  "},             // blank: removed
                                      {"S2", "Speaker 2"},      // the built-in name: nothing stored
                                      {"S3", "Lee"},            // the transcript's name: nothing stored
                                      {"R2", " Dana "}},        // stored trimmed
                                     t)
                    .has_value());
    EXPECT_EQ(stored().speaker_names, (std::map<std::string, std::string>{{"R2", "Dana"}}));
}

}  // namespace
}  // namespace sorvik::meeting::test
