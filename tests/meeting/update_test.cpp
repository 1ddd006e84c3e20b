// Updates of "meeting.json": reload, change, save.
#include <thread>

#include "fixture.hpp"
#include "meeting/update.hpp"
#include "util/file_lock.hpp"

namespace sorvik::meeting::test {
namespace {

namespace fs = std::filesystem;
using model::MeetingStatus;

// Each test gets its own freshly stored meeting, since GoogleTest builds the fixture anew per
// test. A test edits m through the update functions, then looks at the file through stored(), so a
// change that reached only the caller's copy shows up as a failure.
class Update : public Store {
protected:
    MeetingEntry m = put("2025-03-05_140307", "2025-03-05T14:03:07Z");
    // Reads the record from the folder and leaves m.meta alone. The method returns a value, so it
    // cannot use a fatal ASSERT: a failed load is noted as a failure and a blank record goes back,
    // which lets the calling test run on.
    model::MeetingMeta stored() {
        auto fresh = load(m.dir);
        EXPECT_TRUE(fresh.has_value());
        return fresh ? fresh->meta : model::MeetingMeta{};
    }
};

TEST_F(Update, ReloadKeepsAChangeMadeElsewhere) {
    MeetingEntry other = m;
    ASSERT_TRUE(update_title(other, "Renamed").has_value());
    // m still holds the old title here. If the update wrote that copy out as it stands, "Renamed"
    // would be lost; it has to take in the file's state first and then set the status and the
    // error.
    ASSERT_TRUE(update_status(m, MeetingStatus::Failed, "no audio").has_value());
    EXPECT_EQ(m.meta.title, "Renamed");
    EXPECT_EQ(stored().title, "Renamed");
    EXPECT_EQ(stored().error, "no audio");
    // An empty error is a value to store, not a request to leave the field alone: "no audio" from
    // the step before must be gone afterwards.
    ASSERT_TRUE(update_pipeline_status(m, {.status = MeetingStatus::Recorded, .error = std::nullopt}).has_value());
    EXPECT_EQ(stored().status, MeetingStatus::Recorded);
    EXPECT_FALSE(stored().error.has_value());

    // A damaged file does not stop an update: it is rewritten from the caller's copy.
    put_file(meta_path(m), "{ damaged");
    ASSERT_TRUE(update_title(m, "  ").has_value());
    // Two blanks come back as two blanks, so this update does not trim the title.
    EXPECT_EQ(stored().title, "  ");
    // The damaged text holds no readable record, so the missing error comes from m, whose own
    // error the pipeline update above had cleared.
    EXPECT_EQ(stored().error, std::nullopt);
}

// An update may follow a deletion made elsewhere, as when a long analysis ends late. Saving must
// then fail and must not create the folder again.
TEST_F(Update, ADeletedMeetingIsNotBroughtBack) {
    fs::remove_all(m.dir);
    auto r = update_status(m, MeetingStatus::Analyzed, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full(), "the meeting folder " + m.dir.string() + " no longer exists; the meeting was deleted");
    EXPECT_FALSE(fs::exists(m.dir));
    EXPECT_EQ(m.meta.status, MeetingStatus::Analyzed);  // the caller's copy holds the change
}

// Four threads add 25 different keys each, "0-0" to "3-24", so 100 must be stored. Two overlapping
// reload and save rounds without mutual exclusion would drop a key and leave fewer.
TEST_F(Update, ThreadsOfOneProcessKeepEachOthersChanges) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            MeetingEntry copy = m;  // each thread with its own, soon stale, copy
            for (int i = 0; i < 25; ++i)
                EXPECT_TRUE(update_done_item(copy, fmt::format("{}-{}", t, i), true).has_value());
        });
    // All threads must end before the count is read, and before the fixture they reach through
    // this goes away.
    for (auto& t : threads) t.join();
    EXPECT_EQ(stored().done_items.size(), 100u);
}

// Two processes editing one meeting at once, each with its own stale copy: every edit either of
// them was told had been made is in the record afterwards, of every kind.
TEST_F(Update, EditsOfTwoProcessesAreAllKept) {
    // The title serves as a counter in this test, so it has to start as a number that both sides
    // can read and raise.
    m.meta.title = "0";
    ASSERT_TRUE(save(m).has_value());
    // The call that runs the child blocks until the child ends, so it gets a thread of its own;
    // the parent's edits below can then overlap with the child's. The tag keeps the keys of the
    // two sides apart.
    std::thread child([&] {
        auto run = run_child("edits", {{"SORVIK_TEST_DIR", m.dir.string()}, {"SORVIK_TEST_OUT", (tmp / "o").string()},
                                       {"SORVIK_TEST_TAG", "child"}});
        EXPECT_EQ(run.exit_code, 0) << run.out;
    });
    MeetingEntry copy = m;
    // The child is joined whatever happens here: a failed edit says why and ends the test.
    bool edited = true;
    for (int i = 0; i < kEditRounds && edited; ++i) {
        const Status done = edit_every_kind(copy, "parent", i);
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // touched on a successful edit.
        EXPECT_TRUE(done.has_value()) << done.error().full();
        edited = done.has_value();
    }
    child.join();
    // This fatal check has to come after the join. Returning from the test with a joinable
    // std::thread would call std::terminate and take the whole test program down.
    ASSERT_TRUE(edited);

    const auto meta = stored();
    // Each side adds one per round. With 10 rounds each the title would have to be "20"; a round
    // that read an old title and wrote over a newer one would leave it lower.
    EXPECT_EQ(meta.title, std::to_string(2 * kEditRounds)) << "counted up by both, read-modify-write";
    for (const std::string tag : {"parent", "child"}) {
        for (int i = 0; i < kEditRounds; ++i) {
            const std::string key = fmt::format("{}-{}", tag, i);
            EXPECT_TRUE(std::ranges::find(meta.done_items, key) != meta.done_items.end()) << key;
            // Looking with contains first keeps at() from throwing on a lost key. The empty string
            // used in its place cannot equal "name parent-0", so the loss is still reported.
            EXPECT_EQ(meta.speaker_names.contains(key) ? meta.speaker_names.at(key) : "", "name " + key);
            EXPECT_TRUE(std::ranges::find(meta.participants, key) != meta.participants.end()) << key;
        }
    }
    EXPECT_FALSE(fs::exists(update_lock_path(m))) << "the lock file goes with its last holder";
}

// A record held by another program past the wait: a clear error, and nothing changes, neither
// the file nor the caller's copy.
TEST_F(Update, ALockHeldTooLongFailsClearly) {
    auto held = util::FileLock::take(update_lock_path(m), std::nullopt);
    // Two things are checked: the call did not fail, and it did hand over a lock. Without the lock
    // the update below would simply succeed.
    ASSERT_TRUE(held && *held);
    MeetingEntry copy = m;
    // The inner function takes the wait as an argument, so the test gives up after 150 ms.
    auto r = detail::update_with_wait(copy, [](model::MeetingMeta& meta) { meta.title = "Late"; },
                                      std::chrono::milliseconds(150));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full(), meta_path(m).string() +
                                    " is being changed by another program; nothing was changed, try again in a moment");
    // Unlike an update of a deleted meeting, which leaves its change in the caller's copy, a
    // timed-out wait leaves the copy as it was.
    EXPECT_EQ(copy.meta.title, "");
    EXPECT_EQ(stored().title, "");
    // Once the lock is released the same copy can be used again, which shows that the failure left
    // nothing behind that blocks later updates.
    held->reset();
    ASSERT_TRUE(update_title(copy, "Late").has_value());
    EXPECT_EQ(stored().title, "Late");
}

TEST_F(Update, DoneItems) {
    m.meta.done_items = {"a", "b", "a"};  // a copy that got into the file by hand
    ASSERT_TRUE(save(m).has_value());
    ASSERT_TRUE(mark_item_done(m, "c").has_value());
    // "c" is already there from the line before, so marking it again adds nothing. The repeated
    // "a" stays too: adding an item does not tidy up the rest of the list.
    ASSERT_TRUE(update_done_item(m, "c", true).has_value());
    EXPECT_EQ(stored().done_items, (std::vector<std::string>{"a", "b", "a", "c"}));
    // Unmarking takes out every copy of the key. From a, b, a, c both "a" entries go, leaving b,
    // c; removing only the first would leave the item done.
    ASSERT_TRUE(update_done_item(m, "a", false).has_value());
    EXPECT_EQ(stored().done_items, (std::vector<std::string>{"b", "c"}));
}

TEST_F(Update, AnalyzedTitleOnlyFillsABlankOne) {
    struct Case {
        std::string title, notes_title, kept;
    };
    // Blank means empty or only spaces. The first case fills such a title, the second keeps one
    // that is set, and in the third the notes' title is blank too, so the stored one stays empty
    // and does not become two spaces.
    for (const Case& c : std::vector<Case>{{"  ", "Budget review", "Budget review"},
                                           {"Standup", "Budget review", "Standup"},
                                           {"", "  ", ""}}) {
        ASSERT_TRUE(update_title(m, c.title).has_value());
        // The error is planted so that the analyzed update has something to clear; otherwise the
        // check at the end of the loop would pass without proving anything.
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
    // The app names are stored sorted and without repeats: Zoom, Teams, Zoom becomes Teams, Zoom.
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

// A clock set back while recording: the stored end is the start plus the measured length, never
// before the start; an end after the start is kept as it is.
TEST_F(Update, TheEndIsNeverBeforeTheStart) {
    const auto start = at("2025-03-05T14:00:00Z");
    struct Case {
        std::string end;
        double duration;
        std::string stored;
    };
    // The first two ends are not before the start and stay. In the third, 13:10 lies before 14:00,
    // so 14:00 plus 1800.5 seconds gives 14:30:00.500. A length that is not a number or is
    // negative counts as zero, which puts the end on the start.
    const Case cases[] = {
        {"2025-03-05T15:00:00Z", 3600, "2025-03-05T15:00:00Z"},
        {"2025-03-05T14:00:00Z", 0, "2025-03-05T14:00:00Z"},
        {"2025-03-05T13:10:00Z", 1800.5, "2025-03-05T14:30:00.500Z"},
        {"2025-03-05T13:10:00Z", std::nan(""), "2025-03-05T14:00:00Z"},
        {"2025-03-05T13:10:00Z", -5, "2025-03-05T14:00:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        EXPECT_EQ(model::format_datetime(end_after_start(start, at(c.end), c.duration)), c.stored);
    }
}

TEST_F(Update, StartTimeMovesTheEnd) {
    // The new end is worked out from this length: 09:00:00 plus 3600.4 seconds is 10:00:00.400,
    // with the fraction kept.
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
    // Adding 1e300 seconds goes far beyond what the clock can hold. The update has to refuse, and
    // the start stored by the earlier update, 7 March, must still be in the file.
    auto refused = update_start_time(m, at("2025-03-08T09:00:00Z"), true);
    EXPECT_FALSE(refused.has_value());
    EXPECT_EQ(model::format_datetime(stored().created_at), "2025-03-07T09:00:00Z");
}

TEST_F(Update, SpeakerNames) {
    // The user's name is needed because the entry for ME is compared with it: "Ana" says nothing
    // new, so the stored "Old" is dropped.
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
    // Only names that differ from what would be shown anyway are kept. The old entries for ME and
    // S1 are gone, S2 and S3 were not added, and R2 lost the spaces around it.
    EXPECT_EQ(stored().speaker_names, (std::map<std::string, std::string>{{"R2", "Dana"}}));
}

}  // namespace
}  // namespace sorvik::meeting::test
