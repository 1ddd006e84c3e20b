// Meeting jobs from the window: the busy rule (jobs, the activity registry, a recording), the
// start of a processing job and its toast, and the import with its two dialogs.
#include "ui/app/meeting_jobs.hpp"

#include <gtest/gtest.h>

#include "activity/activity.hpp"
#include "app_fixture.hpp"
#include "paths/paths.hpp"
#include "project/project.hpp"
#include "support/wav_bytes.hpp"

namespace sorvik::ui::app {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;

// Model downloads fail at once: nothing listens on this port.
struct NoModelDownloads {
    sorvik::testing::EnvGuard base{"SORVIK_MODELS_BASE_URL", "http://127.0.0.1:1"};
};

// True for an empty list as well, so a test that needs a job checks the list's size before it
// waits here. It only polls the slots: the jobs themselves stay in the list until a frame takes
// their results.
bool all_finished(const App& app) {
    return std::all_of(app.meeting_jobs.begin(), app.meeting_jobs.end(),
                       [](const MeetingJob& j) { return j.slot.has_result(); });
}

// Four meetings, each busy for a different reason: a job in the window's list, an entry in the
// activity registry, a stored status of Recording, and a live service state that names the
// meeting. Each must refuse a new job with the toast that fits its reason.
TEST(MeetingJobsTest, TheBusyRuleKeepsASecondJobOffAMeeting) {
    AppFixture f;
    App& app = f.start();
    const auto busy_job = f.add_meeting("Busy rule job", "2025-04-01T10:00:00Z");
    const auto registered = f.add_meeting("Busy rule registry", "2025-04-01T11:00:00Z");
    const auto recorded = f.add_meeting("Busy rule recording", "2025-04-01T12:00:00Z");
    const auto published = f.add_meeting("Busy rule published", "2025-04-01T13:00:00Z");

    // No frame runs in this test after this, so the entry stays in the list whether or not its
    // task has returned. The size check in the loop counts on exactly this one entry.
    app.meeting_jobs.push_back(MeetingJob{busy_job.meta.id, "Writing notes",
                                          jobs::JobSlot<Result<std::string>>::spawn(app.repaint, [](const jobs::ProgressFn&) {
                                              return Result<std::string>(fail_msg("held"));
                                          })});
    const activity::Job running = activity::new_job();
    activity::insert(registered.meta.id, running);
    // The changed copy goes to disk while `recorded` keeps its old status in memory. The start
    // below gets only the folder, whereas meeting_busy is handed the status by its caller.
    auto meta = recorded;
    meta.meta.status = model::MeetingStatus::Recording;
    ASSERT_TRUE(meeting::save(meta));
    daemon_files::DaemonState live;
    // The state is "cooldown" and not a plain recording: a meeting the service still names in that
    // state counts as being recorded too.
    live.state = "cooldown";
    live.meeting_id = published.meta.id;
    app.service.state = live;

    struct Case {
        // A reference to one of the entries above; they are locals of the test and outlive the
        // table.
        const meeting::MeetingEntry& m;
        const char* toast;
    };
    const Case cases[] = {
        {busy_job, "This meeting is already being processed."},
        {registered, "This meeting is already being processed."},
        {recorded, "This meeting is still being recorded."},
        {published, "This meeting is still being recorded."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m.meta.id);
        // Only the meeting stored as Recording passes a status. The other three pass nullopt, so
        // their answer has to come from the job list, the registry or the service state.
        EXPECT_TRUE(meeting_busy(app, c.m.meta.id, c.m.meta.id == recorded.meta.id
                                                       ? std::optional(model::MeetingStatus::Recording)
                                                       : std::nullopt));
        // Each refusal adds its own toast, so the last one belongs to this case.
        start_meeting_job(app, c.m.dir, "Writing notes", {});
        EXPECT_EQ(app.meeting_jobs.size(), 1u) << "nothing started";
        ASSERT_FALSE(app.toasts.empty());
        EXPECT_EQ(app.toasts.back().text, c.toast);
        EXPECT_TRUE(app.toasts.back().error);
    }
    // A finished registry entry no longer counts.
    activity::finish(running.entry, {});
    EXPECT_FALSE(meeting_busy(app, registered.meta.id));
}

// The whole path of a job: the start puts it in the list, a second start for the same meeting is
// refused, and after the slot has its result one frame removes the job and shows the toast.
TEST(MeetingJobsTest, AProcessingJobEndsInAToastWithItsLabel) {
    // Declared before the fixture, so it is built first and destroyed last: the address is in
    // place for as long as the app lives.
    NoModelDownloads offline;
    AppFixture f;
    App& app = f.start();
    const auto m = f.add_meeting("Nothing recorded", "2025-04-02T10:00:00Z");
    start_meeting_job(app, m.dir, "Transcription", {.transcribe = true, .analyze = false, .force = true});
    ASSERT_EQ(app.meeting_jobs.size(), 1u);
    EXPECT_EQ(app.meeting_jobs[0].meeting_id, m.meta.id);
    EXPECT_TRUE(meeting_busy(app, m.meta.id)) << "busy while its job runs";
    // Other options than the first start, and still refused: the rule goes by the meeting, not by
    // what is asked of it.
    start_meeting_job(app, m.dir, "Transcription", {});
    EXPECT_EQ(app.meeting_jobs.size(), 1u);
    // Waits without drawing, so the job is still in the list when its result arrives; the single
    // frame after it is the one that takes the result.
    ASSERT_TRUE(sorvik::testing::eventually([&] { return all_finished(app); }, 60s));
    f.runner.run(1);
    EXPECT_TRUE(app.meeting_jobs.empty());
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_TRUE(app.toasts.back().text.starts_with("Transcription: ")) << app.toasts.back().text;
    EXPECT_TRUE(app.toasts.back().error);
}

TEST(MeetingJobsTest, AProcessingJobOfAMissingFolderFailsWithTheReadError) {
    // Called directly, with no window and no slot, so the error is the job's own and not the text
    // of a toast. It has to name the file that could not be read.
    const auto result = jobs::process_meeting_job("/nonexistent/meeting", config::default_config(), {},
                                                  [](std::string_view, float) {});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().full().find("meeting.json"), std::string::npos) << result.error().full();
}

// Imports through faked dialogs. SetUp only writes the files to choose from; each test starts the
// app itself, because some must first create projects and write the config that the app reads at
// start. Answers are queued in the order the dialogs open: the recording first, then the related
// files.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two seconds of mono sound at 16000 samples a second.
        std::vector<std::int16_t> tone(16000 * 2);
        // A square wave: samples 0 to 19 are 8000, 20 to 39 are -8000, and so on. A period of 40
        // samples at 16000 a second gives 400 Hz.
        for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::int16_t>(i % 40 < 20 ? 8000 : -8000);
        sorvik::testing::write_file(f.home() / "call.wav", sorvik::testing::pcm16_wav_bytes(16000, 1, tone));
        sorvik::testing::write_file(f.home() / "slides.txt", "Agenda");
    }

    // Starts the import, waits for the dialogs' job and the import job, and draws the frame that
    // takes them.
    void import() {
        // A failed ASSERT in here leaves only this helper, not the test that called it, so the
        // callers check the outcome again.
        import_recording_dialog(f.app());
        ASSERT_TRUE(f.app().import_dialog);
        // Polled without frames: a frame that takes the answer also empties `import_dialog`, and
        // the next poll would then dereference nothing.
        ASSERT_TRUE(sorvik::testing::eventually([&] { return f.app().import_dialog->has_result(); }));
        f.runner.run(1);
        ASSERT_TRUE(sorvik::testing::eventually([&] { return all_finished(f.app()); }, 60s));
        f.runner.run(1);
    }

    // Must stay above the fixture: members are built in this order, so the address is set before
    // the app exists.
    NoModelDownloads offline;
    AppFixture f;
};

TEST_F(ImportTest, CancellingTheFirstDialogDoesNothing) {
    App& app = f.start();
    f.fakes.dialogs->answer({});
    f.runner.press(widgets::Key::O, {.ctrl = true});
    ASSERT_TRUE(sorvik::testing::eventually([&] { return !f.fakes.dialogs->requests().empty(); }))
        << "Ctrl+O asks for a recording";
    // Frames run inside this wait, unlike in import(), because it waits for the dialog's job to be
    // taken and not just for its result.
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        f.runner.run(1);
        return !app.import_dialog;
    }));
    f.runner.run(1);
    EXPECT_FALSE(app.import_dialog);
    EXPECT_TRUE(app.meeting_jobs.empty());
    EXPECT_TRUE(app.toasts.empty());
    // Exactly one request: after a cancelled first dialog the one for related files is not opened.
    EXPECT_EQ(f.fakes.dialogs->requests(), (std::vector<std::string>{"open: Choose a recording"}));
}

// The project shown in the list wins over the active project of the config. The two differ here,
// so the meeting's project tells which one was used.
TEST_F(ImportTest, TheRecordingIsImportedIntoTheShownProjectAndOpened) {
    auto shown = project::create("Shown");
    auto other = project::create("Other");
    ASSERT_TRUE(shown && other);
    f.write_config(std::string(testing::kSettledConfig) + "active_project = \"" + other->id + "\"\n");
    App& app = f.start();
    app.meeting_list.project_filter = shown->id;
    // The related files' dialog is cancelled: the file comes without attachments.
    f.fakes.dialogs->answer({f.home() / "call.wav"});
    import_recording_dialog(app);
    import_recording_dialog(app);  // its dialogs are open: nothing more
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.import_dialog->has_result(); }));
    f.runner.run(1);
    ASSERT_EQ(app.meeting_jobs.size(), 1u);
    EXPECT_EQ(app.meeting_jobs[0].meeting_id, "");
    EXPECT_EQ(app.meeting_jobs[0].label, "Import");
    EXPECT_EQ(app.toasts.back().text, "Importing… the notes appear when ready.");
    // The speech model cannot be downloaded here, so the processing that follows the import fails;
    // the import itself must still count as finished.
    ASSERT_TRUE(sorvik::testing::eventually([&] { return all_finished(app); }, 60s));
    f.runner.run(1);
    EXPECT_EQ(app.toasts.back().text, "Import finished.") << "a failed processing still imports";
    ASSERT_TRUE(app.meeting_page.meeting);
    EXPECT_EQ(app.meeting_page.meeting->entry.meta.project, shown->id);
    EXPECT_TRUE(meeting::context_files(app.meeting_page.meeting->entry).empty());
    const auto requests = f.fakes.dialogs->requests();
    // Two requests in all, one for each dialog, although the import was asked for twice: the
    // second call opened nothing.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], "open: Optional: related files (slides, documents…) — cancel to skip");
}

// The list has no project filter here, so the meeting goes to the config's active project.
TEST_F(ImportTest, RelatedFilesAreAttachedAndTheFilingProjectIsUsed) {
    auto filing = project::create("Filing");
    ASSERT_TRUE(filing);
    f.write_config(std::string(testing::kSettledConfig) + "active_project = \"" + filing->id + "\"\n");
    App& app = f.start();
    f.fakes.dialogs->answer({f.home() / "call.wav"});
    f.fakes.dialogs->answer({f.home() / "slides.txt"});
    import();
    // The last toast explains a failed import; the check for an empty list comes first because
    // back() on an empty one is undefined.
    ASSERT_TRUE(app.meeting_page.meeting) << (app.toasts.empty() ? "" : app.toasts.back().text);
    EXPECT_EQ(app.meeting_page.meeting->entry.meta.project, filing->id);
    EXPECT_EQ(meeting::context_files(app.meeting_page.meeting->entry).size(), 1u);
}

// The text file is chosen as the recording. import() still runs through, since a failed job has a
// result as well, and the frame that takes it shows the error and opens no meeting.
TEST_F(ImportTest, AFileThatIsNoRecordingEndsInAnErrorToast) {
    App& app = f.start();
    f.fakes.dialogs->answer({f.home() / "slides.txt"});
    import();
    EXPECT_FALSE(app.meeting_page.meeting);
    ASSERT_FALSE(app.toasts.empty());
    EXPECT_TRUE(app.toasts.back().error);
    EXPECT_TRUE(app.toasts.back().text.starts_with("Import: ")) << app.toasts.back().text;
}

// The requests are built without a window. The first takes one file and has a second filter that
// lets any file through; the second takes several files and does not filter at all.
TEST(ImportDialogsTest, FiltersAndTitles) {
    const auto first = recording_dialog_request();
    EXPECT_EQ(first.title, "Choose a recording");
    ASSERT_EQ(first.filters.size(), 2u);
    EXPECT_EQ(first.filters[0].name, "Audio/Video");
    EXPECT_EQ(first.filters[0].patterns.front(), "*.mp3");
    EXPECT_EQ(first.filters[0].patterns.back(), "*.aif");
    EXPECT_EQ(first.filters[0].patterns.size(), 18u);
    EXPECT_EQ(first.filters[1].patterns, std::vector<std::string>{"*"});
    EXPECT_FALSE(first.multiple);
    const auto second = related_files_dialog_request();
    EXPECT_TRUE(second.multiple);
    EXPECT_TRUE(second.filters.empty());
}

}  // namespace
}  // namespace sorvik::ui::app
