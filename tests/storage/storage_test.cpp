// Sizes, audio removal, the clean-up rules on a prepared meetings folder, the clean-up loop on an
// injected clock, and the storage report.
#include <gtest/gtest.h>

#include <unistd.h>

#include "meeting/fixture.hpp"
#include "storage/storage.hpp"
#include "util/json.hpp"

namespace sorvik::storage {
namespace {

namespace fs = std::filesystem;
using meeting::MeetingEntry;
using meeting::test::at;
using meeting::test::put_file;
using model::MeetingStatus;

// The tests fill the base's temporary store with real files, because the code under test works
// from what is on the disk.
class Storage : public meeting::test::Store {
protected:
    // A meeting folder with files of the given sizes (paths relative to the folder).
    MeetingEntry meeting(const std::string& id, const std::string& created,
                         const std::vector<std::pair<std::string, std::size_t>>& files,
                         MeetingStatus status = MeetingStatus::Analyzed) {
        MeetingEntry m = put(id, created);
        m.meta.status = status;
        // Cleaning up takes meetings from the folder and not from this object, so the status has
        // to be on disk before a run.
        EXPECT_TRUE(meeting::save(m).has_value());
        // A name may hold a slash, and the part before it becomes a folder; RemoveAudio uses that
        // to make system.wav a folder.
        for (const auto& [name, size] : files) put_file(m.dir / name, std::string(size, 'x'));
        return m;
    }
};

TEST_F(Storage, FolderSizeNeverFollowsLinks) {
    put_file(tmp / "big" / "blob", std::string(100000, 'x'));
    auto m = meeting("m", "2025-03-05T14:03:07Z",
                     {{"mic.wav", 800}, {"context/a.pdf", 100}, {"work/chunk", 50}, {"notes.md", 20}});
    // The link counts with its own size, which on POSIX is the length of the target's path, and
    // not with the 100000 bytes behind it.
    fs::create_directory_symlink(tmp / "big", m.dir / "work" / "junction");
    const std::uint64_t link_size = fs::read_symlink(m.dir / "work" / "junction").native().size();
    const std::uint64_t record = fs::file_size(meeting::meta_path(m));

    const MeetingUsage u = meeting_usage(m);
    EXPECT_EQ(u.audio_bytes, 800u);
    EXPECT_EQ(u.context_bytes, 100u);
    EXPECT_EQ(u.work_bytes, 50u + link_size);
    EXPECT_EQ(u.other_bytes, 20u + record);
    EXPECT_EQ(folder_size(tmp / "missing"), 0u);
    EXPECT_EQ(folder_size(m.dir / "mic.wav"), 800u);
}

TEST_F(Storage, FormatSize) {
    // Units are decimal. The unit is chosen before rounding, so 999999 bytes stay in KB and print
    // as 1000 KB. KB and MB are rounded to whole numbers, 1499 to 1 and 1500000 to 2, while GB
    // keep one decimal.
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0 B"},          {999, "999 B"},          {1000, "1 KB"},          {1499, "1 KB"},
        {999999, "1000 KB"}, {1000000, "1 MB"},       {1500000, "2 MB"},       {999999999, "1000 MB"},
        {1000000000, "1.0 GB"}, {1234567890, "1.2 GB"}, {1500000000, "1.5 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST_F(Storage, RemoveAudio) {
    auto none = meeting("none", "2025-03-05T14:03:07Z", {{"mic.wav", 10}});
    auto kept = remove_audio(none, false);
    ASSERT_FALSE(kept.has_value());
    EXPECT_EQ(kept.error().full(), "this meeting has no transcript yet, so its audio is kept");
    EXPECT_TRUE(fs::exists(none.dir / "mic.wav"));

    auto m = meeting("m", "2025-03-05T14:03:07Z",
                     {{"transcript.raw.json", 2}, {"mic.wav", 10}, {"audio.wav", 5}, {"context/a", 3}});
    // A raw transcript is enough to let the audio go. With attachments on, the sum is 10 + 5 + 3 =
    // 18; the transcript's 2 bytes stay.
    auto freed = remove_audio(m, true);
    ASSERT_TRUE(freed.has_value());
    EXPECT_EQ(*freed, 18u);
    EXPECT_TRUE(meeting::audio_tracks(m).empty());
    EXPECT_FALSE(fs::exists(meeting::context_dir(m)));
    EXPECT_TRUE(testing::read_file(m.dir / "log.txt").ends_with(" audio and attached files removed to save space\n"));

    // A track that cannot be deleted ends it: the one before is gone, nothing is logged.
    auto stuck = meeting("stuck", "2025-03-05T14:03:07Z",
                         {{"transcript.json", 2}, {"mic.wav", 10}, {"system.wav/inside", 1}});
    // system.wav is a folder with a file in it here, which a plain file removal refuses.
    EXPECT_FALSE(remove_audio(stuck, false).has_value());
    EXPECT_FALSE(fs::exists(stuck.dir / "mic.wav"));
    EXPECT_FALSE(fs::exists(stuck.dir / "log.txt"));
}

TEST_F(Storage, AgeCountsFromTheEndAndNeverBeforeTheFolderWasMade) {
    const auto now = at("2025-06-01T12:00:00Z");
    MeetingEntry m;
    m.meta.id = "2025-01-01_120000";
    m.meta.created_at = at("2025-01-01T12:00:00Z");
    EXPECT_EQ(age_days(m, now), 151);
    m.meta.ended_at = at("2025-01-02T13:00:00Z");  // 6 days 23 hours count as 6: truncation
    EXPECT_EQ(age_days(m, at("2025-01-09T12:00:00Z")), 6);
    m.meta.id = "2025-05-31_120000_import";  // imported yesterday, recorded in 2020
    m.meta.created_at = at("2020-01-01T00:00:00Z");
    m.meta.ended_at.reset();
    // The later of the two dates counts, the one in the folder's name, so an old recording does
    // not reach the limits right after its import.
    EXPECT_EQ(age_days(m, now), 1);
    m.meta.id = "2025-07-01_120000";
    m.meta.created_at = at("2025-07-01T12:00:00Z");
    // A start in the future gives a negative age, which stays below every limit.
    EXPECT_EQ(age_days(m, now), -30);
}

// The ages on 1 June decide, with limits of 30 and 90 days: old is 151 days and goes whole, audio
// is 31 and loses its tracks, untranscribed is as old but keeps its track for want of a
// transcript, and fresh is 2 and keeps its work folder. Locked and analyzing are past 90 days but
// in use, imported counts from its import, and future has a negative age.
TEST_F(Storage, CleanupRunOnAPreparedFolder) {
    put_file(tmp / "outside" / "precious", std::string(5000, 'p'));
    auto old = meeting("2025-01-01_090000_old", "2025-01-01T09:00:00Z",
                       {{"transcript.json", 2}, {"mic.wav", 100}, {"work/w", 10}, {"context/c", 10}});
    fs::create_directory_symlink(tmp / "outside", old.dir / "context" / "link");
    auto audio = meeting("2025-05-01_090000_audio", "2025-05-01T09:00:00Z",
                         {{"transcript.raw.json", 2}, {"mic.wav", 100}, {"system.wav", 50}, {"work/w", 7}});
    fs::create_directory_symlink(tmp / "outside", audio.dir / "work" / "junction");
    auto untranscribed = meeting("2025-05-01_100000_untranscribed", "2025-05-01T10:00:00Z", {{"mic.wav", 100}});
    auto fresh = meeting("2025-05-30_090000_fresh", "2025-05-30T09:00:00Z", {{"transcript.json", 2}, {"work/w", 7}});
    auto locked = meeting("2025-01-02_090000_locked", "2025-01-02T09:00:00Z", {{"mic.wav", 100}, {"work/w", 7}});
    // The parent process is alive and is not this one, so its number makes the lock count as held
    // by somebody else.
    put_file(meeting::lock_path(locked), std::to_string(::getppid()));
    auto analyzing = meeting("2025-01-03_090000_analyzing", "2025-01-03T09:00:00Z", {{"work/w", 7}},
                             MeetingStatus::Analyzing);
    auto imported = meeting("2025-05-31_090000_imported", "2019-05-31T09:00:00Z",
                            {{"transcript.json", 2}, {"audio.wav", 100}});
    auto future = meeting("2025-08-01_090000_future", "2025-08-01T09:00:00Z", {{"mic.wav", 1}});

    config.cleanup = {.audio_after_days = 30, .attachments = false, .delete_after_days = 90};
    // Measured while held: the lock file counts too.
    const std::uint64_t old_size = folder_size(old.dir) + std::to_string(::getpid()).size();
    const std::uint64_t audio_work = folder_size(meeting::work_dir(audio));
    const CleanupSummary sum = run_cleanup(config, at("2025-06-01T12:00:00Z"));

    EXPECT_EQ(sum.deleted, 1u);
    EXPECT_EQ(sum.audio_removed, 1u);
    // 150 is mic.wav and system.wav of the audio meeting, 100 + 50. Its work folder is added, with
    // the link in it counted by its own size.
    EXPECT_EQ(sum.freed_bytes, old_size + 150 + audio_work);
    EXPECT_FALSE(fs::exists(old.dir));
    EXPECT_EQ(testing::read_file(tmp / "outside" / "precious").size(), 5000u);  // behind links: untouched

    EXPECT_TRUE(meeting::audio_tracks(audio).empty());
    EXPECT_FALSE(fs::exists(meeting::work_dir(audio)));
    EXPECT_TRUE(testing::read_file(audio.dir / "log.txt").ends_with(" audio removed to save space\n"));
    EXPECT_TRUE(fs::exists(untranscribed.dir / "mic.wav"));
    EXPECT_TRUE(fs::exists(meeting::work_dir(fresh)));
    EXPECT_TRUE(fs::exists(locked.dir / "mic.wav"));
    EXPECT_TRUE(fs::exists(meeting::work_dir(locked)));
    EXPECT_TRUE(fs::exists(meeting::work_dir(analyzing)));
    EXPECT_TRUE(fs::exists(imported.dir / "audio.wav"));
    EXPECT_TRUE(fs::exists(future.dir / "mic.wav"));
    // A lock taken for the check has to be given back, also when nothing was removed from the
    // meeting.
    for (const auto& m : {audio, untranscribed, fresh, imported}) EXPECT_FALSE(fs::exists(meeting::lock_path(m)));

    // The audio is gone: a second run does not count the meeting again.
    EXPECT_EQ(run_cleanup(config, at("2025-06-01T12:00:00Z")), CleanupSummary{});
    // With attachments on, a remaining "context" goes and counts once more.
    put_file(meeting::context_dir(audio) / "slides.pdf", std::string(30, 's'));
    config.cleanup.attachments = true;
    EXPECT_EQ(run_cleanup(config, at("2025-06-01T12:00:00Z")),
              (CleanupSummary{.audio_removed = 1, .deleted = 0, .freed_bytes = 30}));
    EXPECT_TRUE(testing::read_file(audio.dir / "log.txt").ends_with(" audio and attached files removed to save space\n"));
}

TEST_F(Storage, BothLimitsOffStillClearOldScratch) {
    // Exactly seven days old at noon, the age at which the work folder goes; the next one is a
    // second younger, counts as 6 days and keeps it. The freed bytes are reported, but neither
    // counter moves.
    auto week = meeting("2025-05-25_120000_week", "2025-05-25T12:00:00Z", {{"mic.wav", 1}, {"transcript.json", 1}, {"work/w", 9}});
    auto six = meeting("2025-05-25_120001_six", "2025-05-25T12:00:01Z", {{"work/w", 9}});
    const CleanupSummary sum = run_cleanup(config, at("2025-06-01T12:00:00Z"));
    EXPECT_EQ(sum, (CleanupSummary{.audio_removed = 0, .deleted = 0, .freed_bytes = 9}));
    EXPECT_FALSE(fs::exists(meeting::work_dir(week)));
    EXPECT_TRUE(fs::exists(week.dir / "mic.wav"));
    EXPECT_TRUE(fs::exists(meeting::work_dir(six)));
}

TEST_F(Storage, ADamagedSettingsFileMeansTheDefaults) {
    put_file(tmp / "data" / "config.toml", "[cleanup\naudio_after_days = 1");
    // The missing bracket makes the file invalid TOML. The 1 in it must not leak through: both
    // limits come back as 0, which is off.
    const config::Config c = default_loop_hooks().load_settings();
    EXPECT_EQ(c.cleanup.audio_after_days, 0u);
    EXPECT_EQ(c.cleanup.delete_after_days, 0u);
}

// The loop on a clock the test moves: sleeping moves it, a run takes ten minutes. The wall clock
// follows it, plus the jumps the test adds.
struct FakeWorld {
    std::chrono::steady_clock::time_point t{};
    std::chrono::seconds wall_jump{0};
    std::vector<std::chrono::seconds> runs;  // start of each run, from the loop's start
    std::vector<bool> held;                  // whether each run held its deletions for the clock
    std::function<void()> on_sleep;
    LoopHooks hooks() {
        // The hooks keep a pointer to this object, so it must outlive the loop and stay in place.
        return {.monotonic_now = [this] { return t; },
                .sleep = [this](std::chrono::seconds s) {
                    // Time moves first, so on_sleep sees the moment after the sleep and can stop
                    // the loop or shift the wall clock there.
                    t += s;
                    if (on_sleep) on_sleep();
                },
                .load_settings = [] { return config::Config{}; },
                .wall_now = [this] {
                    return model::DateTime::local(at("2025-06-01T12:00:00Z").instant + t.time_since_epoch() + wall_jump);
                },
                .run = [this](const config::Config&, const model::DateTime&, const DeletionHold& hold) {
                    runs.push_back(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()));
                    held.push_back(hold.clock_moved);
                    t += std::chrono::minutes(10);
                }};
    }
};

// The wall clock jumps 60 days forward between two runs: the deletions wait a day of running
// time (four runs), then the rule applies again on the new clock.
TEST(CleanupLoop, AClockThatJumpedHoldsTheDeletionsForADay) {
    FakeWorld world;
    auto stop = std::make_shared<util::StopSignal>();
    world.on_sleep = [&] {
        // Set, not added: on_sleep can run many times between two runs, and the jump must stay one
        // of 60 days.
        if (world.runs.size() == 2) world.wall_jump = std::chrono::hours(24 * 60);
        if (world.runs.size() == 7) stop->store(true);
    };
    cleanup_loop(stop, world.hooks());
    // Runs start 6 h 10 min apart. The third is the first to see the jump; the sixth comes 18 h 30
    // min later and is still held, the seventh 24 h 40 min later and is free again.
    EXPECT_EQ(world.held, (std::vector<bool>{false, false, true, true, true, true, false}));
}

TEST(CleanupClock, MovedAgainstTheSteadyClock) {
    const auto s0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
    const model::DateTime w0 = at("2025-06-01T12:00:00Z");
    struct Case {
        std::chrono::seconds wall, steady;
        bool moved;
    };
    using std::chrono::hours;
    // What counts is how far the two clocks drift apart, in either direction: 30 - 6 = 24 hours is
    // accepted, 31 - 6 = 25 is not, and neither is -20 - 6 = -26. A long wait alone is fine when
    // both clocks agree on it.
    const Case cases[] = {
        {hours(6), hours(6), false},     {hours(30), hours(6), false},  // within a day of drift
        {hours(31), hours(6), true},     {hours(24 * 60), hours(6), true},
        {-hours(20), hours(6), true},    {hours(6), hours(6) + hours(25), true},  // back, or stood still
        {hours(24 * 7), hours(24 * 7), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wall.count());
        EXPECT_EQ(clock_moved(w0, s0, model::DateTime::local(w0.instant + c.wall), s0 + c.steady), c.moved);
    }
}

// Five meetings recorded minutes ago, by a clock now 60 days ahead: nothing whose age can't be
// trusted is deleted, and the same run deletes them once the hold is gone.
TEST_F(Storage, HeldDeletionsKeepMeetingsWhoseAgeCannotBeTrusted) {
    std::vector<MeetingEntry> recent;
    for (int i = 0; i < 5; ++i)
        recent.push_back(meeting(fmt::format("2025-06-01_11{}000_call", i), fmt::format("2025-06-01T11:{}0:00Z", i),
                                 {{"mic.wav", 10}, {"transcript.json", 2}}));
    config.cleanup = {.audio_after_days = 0, .attachments = false, .delete_after_days = 30};
    const auto later = model::DateTime::local(at("2025-06-01T12:00:00Z").instant + std::chrono::hours(24 * 60));
    EXPECT_EQ(run_cleanup(config, later, {.clock_moved = true}).deleted, 0u);

    const auto steady = std::chrono::steady_clock::time_point{} + std::chrono::hours(100);
    note_recorded(recent[0].dir, steady - std::chrono::hours(23));
    note_recorded(recent[1].dir, steady - std::chrono::hours(25));
    // This hold works for one meeting at a time. A note from 23 h ago on the steady clock keeps
    // the first; 25 h is too long for the second, and the other three have no note at all, so four
    // are deleted.
    const DeletionHold recently{.recorded_recently = [&](const MeetingEntry& m) { return recorded_since(m.dir, steady); }};
    EXPECT_EQ(run_cleanup(config, later, recently).deleted, 4u);
    EXPECT_TRUE(fs::exists(recent[0].dir)) << "recorded here less than a day of running time ago";
    for (std::size_t i = 1; i < recent.size(); ++i) EXPECT_FALSE(fs::exists(recent[i].dir));
    // Without a hold the same settings and date delete the one left.
    EXPECT_EQ(run_cleanup(config, later).deleted, 1u);
}

TEST(CleanupLoop, StopBeforeTheFirstRun) {
    FakeWorld world;
    auto stop = std::make_shared<util::StopSignal>();
    world.on_sleep = [&] {
        // The stop comes at 30 s, well before the first run at 120 s. Ending by 35 s means the
        // loop sleeps in short steps and looks at the signal in between, not once for the whole
        // wait.
        if (world.t.time_since_epoch() >= std::chrono::seconds(30)) stop->store(true);
    };
    cleanup_loop(stop, world.hooks());
    EXPECT_TRUE(world.runs.empty());
    EXPECT_LE(world.t.time_since_epoch(), std::chrono::seconds(35));
}

TEST(CleanupLoop, NextRunCountsFromTheEndOfTheLast) {
    FakeWorld world;
    auto stop = std::make_shared<util::StopSignal>();
    world.on_sleep = [&] {
        // The signal is set during the sleep after the third run, so no fourth starts.
        if (world.runs.size() == 3) stop->store(true);
    };
    cleanup_loop(stop, world.hooks());
    using std::chrono::seconds;
    // First at 120 s; each next one 6 h after the previous run's end (a 10-minute run).
    EXPECT_EQ(world.runs, (std::vector<seconds>{seconds(120), seconds(120 + 600 + 21600),
                                                seconds(120 + 2 * (600 + 21600))}));
}

TEST_F(Storage, ReportSortsBySizeAndSums) {
    put_file(tmp / "data" / "models" / "ggml-base.bin", std::string(42, 'm'));
    meeting("2025-03-01_090000_a", "2025-03-01T09:00:00Z", {{"mic.wav", 100}});
    meeting("2025-03-02_090000_b", "2025-03-02T09:00:00Z", {{"mic.wav", 100}});
    meeting("2025-03-03_090000_big", "2025-03-03T09:00:00Z", {{"mic.wav", 5000}, {"work/w", 3}});
    const StorageReport r = storage_report(config);
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0].dir.filename(), "2025-03-03_090000_big");
    EXPECT_EQ(r.rows[1].dir.filename(), "2025-03-02_090000_b");  // equal totals: newest first
    EXPECT_EQ(r.rows[2].dir.filename(), "2025-03-01_090000_a");
    EXPECT_EQ(r.rows[0].title, "Meeting \u2014 Mar 3, 09:00");
    EXPECT_FALSE(r.rows[0].has_transcript);
    // 100 + 100 + 5000; the 3 bytes of scratch are summed apart.
    EXPECT_EQ(r.totals.audio_bytes, 5200u);
    EXPECT_EQ(r.totals.work_bytes, 3u);
    EXPECT_EQ(r.models_bytes, 42u);
}

}  // namespace
}  // namespace sorvik::storage
