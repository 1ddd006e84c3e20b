/*
 * Exercises the background jobs behind the interface and the texts they hand back. The first two
 * tests spawn a job through a slot and poll it with `eventually`, since the job reports progress
 * and its result in its own time. The rest call the job functions directly on temporary folders
 * and compare what they return. `running_jobs()` takes no slot, so its count is shared by the jobs
 * of different slots.
 */
#include "ui/jobs/jobs.hpp"

#include <gtest/gtest.h>

#include <future>

#include "audio/writer.hpp"
#include "support/testing.hpp"

namespace sorvik::ui::jobs {
namespace {

TEST(JobsTest, AResultIsTakenOnceAndEveryStoreAsksForAFrame) {
    auto repaint = std::make_shared<widgets::RecordingRepaint>();
    // Holds the job between its progress step and its result, so the checks before `set_value` see
    // it still running. If an assertion returns early, destroying the promise also releases the
    // wait.
    std::promise<void> go;
    auto gate = go.get_future().share();
    auto slot = JobSlot<int>::spawn(repaint, [gate](const ProgressFn& progress) {
        progress("Downloading", 0.5f);
        gate.wait();
        return 42;
    });
    ASSERT_TRUE(sorvik::testing::eventually([&] { return slot.progress() == Progress{"Downloading", 0.5f}; }));
    EXPECT_FALSE(slot.take_result()) << "still running";
    EXPECT_EQ(running_jobs(), 1u);
    go.set_value();
    ASSERT_TRUE(sorvik::testing::eventually([&] { return slot.has_result(); }));
    EXPECT_EQ(slot.take_result(), 42);
    EXPECT_FALSE(slot.take_result());
    EXPECT_EQ(repaint->requests().size(), 2u);  // the progress step and the result
    // Polled, because the result can be visible shortly before the job is counted as finished.
    EXPECT_TRUE(sorvik::testing::eventually([] { return running_jobs() == 0; }));
}

TEST(JobsTest, ADroppedSlotDoesNotStopItsJob) {
    auto repaint = std::make_shared<widgets::RecordingRepaint>();
    // Shared with the job by value: the flag must outlive the inner scope, where the slot is
    // destroyed while the job still sleeps.
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
        auto slot = JobSlot<int>::spawn(repaint, [done](const ProgressFn&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            done->store(true);
            return 1;
        });
    }
    EXPECT_TRUE(sorvik::testing::eventually([&] { return done->load(); }));
}

TEST(JobsTest, MeetingSizes) {
    sorvik::testing::TempDir tmp;
    std::filesystem::create_directories(tmp / "a" / "context");
    sorvik::testing::write_file(tmp / "a" / "mic.wav", std::string(1000, 'x'));
    sorvik::testing::write_file(tmp / "a" / "context" / "slides.pdf", std::string(500, 'y'));
    // Files in subfolders count too: 1000 + 500 = 1500. A missing folder still gets an entry, with
    // size 0; without one, `at` would throw.
    const auto sizes = meeting_sizes_job({{"a", tmp / "a"}, {"gone", tmp / "gone"}});
    EXPECT_EQ(sizes.at("a"), 1500u);
    EXPECT_EQ(sizes.at("gone"), 0u);
}

// What a finished job leaves for its owner to show.
TEST(JobsTest, TheTextsOfExportsAndTheCleanUp) {
    sorvik::testing::TempDir tmp;
    meeting::MeetingEntry m;
    m.dir = tmp / "meeting";
    m.meta.title = "Weekly sync";
    std::filesystem::create_directories(m.dir);
    std::filesystem::create_directories(tmp / "out");
    ASSERT_TRUE(audio::write_wav_i16(m.dir / "mic.wav", std::vector<float>(8000, 0.25f), 16000));

    // One track written separately: the count has no singular form.
    EXPECT_EQ(export_tracks_job(m, tmp / "out", false), "Saved 1 audio files to out");
    // The filesystem library gives an empty filename for a path ending in a separator, yet the
    // text must still name the folder.
    EXPECT_EQ(export_tracks_job(m, tmp / "out/", false), "Saved 1 audio files to out") << "a trailing separator";
    EXPECT_EQ(export_audio_job(m, tmp / "out" / "call.wav", false), "Saved call.wav");
    const auto none = export_document_job(m, export_::ExportTarget::transcript(), export_::ExportFormat::Markdown,
                                          tmp / "out" / "t.md");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().full(), "this meeting has no transcript yet");
    const auto refused = export_audio_job(m, m.dir / "mic.wav", false);
    EXPECT_FALSE(refused) << "the meeting's own track is never written over";

    struct Case {
        storage::CleanupSummary summary;
        const char* text;
    };
    // The freed bytes choose the text: with 0, the counts 2 and 1 are ignored. Megabytes are
    // decimal, so 5'000'000 reads as 5 MB.
    const Case cases[] = {
        {{.audio_removed = 2, .deleted = 1, .freed_bytes = 0}, "Nothing to clean up with these settings."},
        {{.audio_removed = 2, .deleted = 1, .freed_bytes = 5'000'000},
         "Freed 5 MB: removed the audio of 2 meetings, deleted 1 meetings."},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanup_text(c.summary), c.text);
}

}  // namespace
}  // namespace sorvik::ui::jobs
