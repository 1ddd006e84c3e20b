// One meeting through the processing pipeline: the real local transcription on the tiny
// random-weight model, and an analysis run given by the test, so each outcome (success, failure,
// cancellation) can be made at will and what the meeting, its files, its log and its activity
// entry hold afterwards checked.
#include "pipeline/pipeline.hpp"

#include <csignal>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "activity/gate.hpp"
#include "audio/writer.hpp"
#include "meeting/update.hpp"
#include "paths/paths.hpp"
#include "pipeline/detail/process.hpp"
#include "support/testing.hpp"
#include "transcribe/models.hpp"
#include "transcribe/test_audio.hpp"
#include "util/atomic.hpp"

namespace sorvik::pipeline {
namespace {

namespace fs = std::filesystem;
using activity::StepState;
using model::MeetingStatus;
using model::TrackKind;
using testing::EnvGuard;
using testing::TempDir;

// The build supplies this folder through a macro; the fixture takes both of its model files from
// it.
const fs::path kModels = SORVIK_TEST_MODELS;

using transcribe::testing_audio::noise;

// Collects progress reports in the order they arrive. The sink keeps a pointer to this object, so
// the object must outlive the run. The mutex covers reports from another thread; the tests read
// the list without it, once the run has returned.
struct Reports {
    std::mutex mutex;
    std::vector<std::pair<std::string, float>> calls;
    activity::ProgressSink sink() {
        return [this](std::string_view message, float fraction) {
            std::lock_guard lock(mutex);
            calls.emplace_back(std::string(message), fraction);
        };
    }
};

// What the stand-in analysis saw and what it does.
struct FakeAnalysis {
    // A default Status is a success, so a test sets this only to make the analysis fail or look
    // cancelled.
    Status outcome;  // success writes "analysis.json"
    std::vector<float> fractions = {0.0F, 0.5F, 1.0F};
    int calls = 0;
    std::optional<analysis::AnalysisRequest> request;
    bool had_media = false;

    // The returned function points back at this object, which must therefore stay alive during the
    // run. Each call overwrites the stored request, while the count shows whether the analysis was
    // reached at all.
    detail::Analyzer analyzer() {
        return [this](const config::Config&, meeting::MeetingEntry& m, const analysis::AnalysisRequest& r,
                      const context::MediaTranscriber& media,
                      const activity::ProgressSink& progress) -> Result<std::optional<model::Analysis>> {
            ++calls;
            request = r;
            had_media = bool(media);
            // The fractions are reported before the outcome is looked at, so a failing analysis
            // also reports up to 1.0.
            for (float f : fractions) progress("Writing the notes", f);
            if (!outcome) return std::unexpected(outcome.error());
            EXPECT_TRUE(util::write_atomic(meeting::analysis_path(m), "{}"));
            // Success with an empty optional: the run succeeds without any analysis content being
            // handed back.
            return std::optional<model::Analysis>{};
        };
    }
};

// Gives each test its own home folder, with the models in place and one recorded meeting holding
// 1.5 seconds of microphone audio. Tests go through run(), then compare the return value with the
// meeting on disk, the log and the activity entry.
class ProcessTest : public ::testing::Test {
protected:
    ProcessTest() {
        fs::create_directories(paths::models_dir());
        // The speech detection model is looked up in the models folder under a fixed name, so it
        // is copied there; the Whisper model is given by its full path instead.
        fs::copy_file(kModels / "vad-speech.bin", paths::models_dir() / std::string(transcribe::models::kVadFile));
        settings.transcription.whisper_model = (kModels / "tiny-random.bin").string();
        settings.transcription.threads = 2;
        settings.transcription.diarize_remote = false;
        settings.transcription.language = "en";
        // "minutes" is the only document format these settings know, so any other id asked for in
        // a test is unknown.
        settings.notes.templates = {config::NoteTemplate{.id = "minutes", .name = "Minutes"}};
        // Named after the test: the activity registry outlives each test in one process.
        const std::string hint = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        auto made = meeting::create(settings, "Weekly", model::Source{}, hint);
        // EXPECT is used because ASSERT contains a return statement that does not compile in a
        // constructor.
        EXPECT_TRUE(made) << made.error().full();
        entry = std::move(*made);
        EXPECT_TRUE(audio::write_wav_i16(meeting::track_path(entry, TrackKind::Mic), noise(1.5, 7), 16000));
        EXPECT_TRUE(meeting::update_status(entry, MeetingStatus::Recorded, std::nullopt));
    }

    // Runs the pipeline on the fixture's meeting with the fake analysis. Without a Reports object
    // the pipeline is given an empty sink, so it must cope with having nobody to report to.
    Status run(const ProcessOptions& options, FakeAnalysis& analysis, Reports* reports = nullptr) {
        return detail::process_meeting_with(settings, entry, options, reports ? reports->sink() : activity::ProgressSink{},
                                            analysis.analyzer());
    }
    // Loads the meeting from disk at each call, so the checks see what was written and not the
    // copy in memory.
    model::MeetingMeta stored() { return meeting::load(entry.dir)->meta; }
    std::string log() {
        auto text = util::read_file(entry.dir / "log.txt");
        return text ? *text : "";
    }
    // Needs a run that got as far as registering its activity entry. A refused run has none, so
    // the test for a busy meeting calls activity::get itself.
    activity::ActivitySnapshot job() { return *activity::get(entry.meta.id); }
    // A missing step is recorded as a failure before Pending is returned; otherwise a test that
    // expects Pending would pass on a step that is not there.
    StepState step(std::string_view name) {
        for (const auto& s : job().steps)
            if (s.name == name) return s.state;
        ADD_FAILURE() << "no step " << name;
        return StepState::Pending;
    }

    TempDir home;
    // Must be declared after the temporary folder, whose path it reads. Both are set before the
    // constructor body runs, which already asks for the models folder under this home.
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    config::Config settings;
    meeting::MeetingEntry entry;
};

TEST_F(ProcessTest, TranscribesAndAnalysesWithProgressInTwoHalves) {
    FakeAnalysis analysis;
    Reports reports;
    ASSERT_TRUE(run(ProcessOptions{.documents = std::vector<std::string>{"minutes", "nope"}}, analysis, &reports));

    EXPECT_TRUE(fs::exists(meeting::raw_transcript_path(entry)));
    EXPECT_TRUE(fs::exists(meeting::transcript_md_path(entry)));
    EXPECT_EQ(stored().status, MeetingStatus::Transcribed);  // the stand-in analysis sets no status
    ASSERT_EQ(analysis.calls, 1);
    // The unknown id "nope" still reaches the analysis unchanged; only the list of planned steps
    // leaves it out.
    EXPECT_EQ(analysis.request->documents, (std::vector<std::string>{"minutes", "nope"}));
    EXPECT_TRUE(analysis.request->write_notes);
    EXPECT_TRUE(analysis.had_media);

    // The transcription's reports come first and stay in the first half; the analysis's three
    // fill the second.
    ASSERT_GE(reports.calls.size(), 4u);
    // The check for at least four reports comes first because the count is unsigned: with fewer
    // than three, n - 3 would wrap round to a huge index.
    const std::size_t n = reports.calls.size();
    for (std::size_t i = 0; i + 3 < n; ++i) EXPECT_LE(reports.calls[i].second, 0.5F) << reports.calls[i].first;
    // Each analysis fraction is halved and moved up by one half: 0, 0.5 and 1 become 0.5, 0.75 and
    // 1.
    EXPECT_FLOAT_EQ(reports.calls[n - 3].second, 0.5F);
    EXPECT_FLOAT_EQ(reports.calls[n - 2].second, 0.75F);
    EXPECT_FLOAT_EQ(reports.calls[n - 1].second, 1.0F);

    // Planned steps in order, an unknown document id without one, every step done; the lock is gone.
    const auto snap = job();
    std::vector<std::string> names;
    for (const auto& s : snap.steps) names.push_back(s.name);
    // There is no "speakers" step, as the meeting has only a microphone track, and no "context"
    // step, as nothing is attached. The fake analysis reports on the notes alone, yet all the
    // steps end as done.
    EXPECT_EQ(names, (std::vector<std::string>{"transcribe", "refine", "notes", "doc:minutes"}));
    for (const auto& s : snap.steps) EXPECT_EQ(s.state, StepState::Done) << s.name;
    EXPECT_EQ(snap.steps.back().label, "Minutes");
    EXPECT_TRUE(snap.finished);
    EXPECT_FALSE(snap.error);
    EXPECT_FALSE(fs::exists(meeting::lock_path(entry)));
    EXPECT_FALSE(meeting::is_busy(entry));
}

TEST_F(ProcessTest, FailedAnalysisKeepsTheTranscriptAndTheNextRunResumes) {
    FakeAnalysis failing{.outcome = fail_msg("the model server answered 500")};
    const Status first = run(ProcessOptions{}, failing);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().full(), "the model server answered 500");

    const std::string raw = testing::read_file(meeting::raw_transcript_path(entry));
    EXPECT_FALSE(raw.empty());
    // The transcript is there to read: "transcribed", with the error beside it.
    EXPECT_EQ(stored().status, MeetingStatus::Transcribed);
    EXPECT_EQ(stored().error, "the model server answered 500");
    // The same message has to turn up in four places: the returned error, the stored meeting, the
    // log and the activity entry.
    EXPECT_NE(log().find("failed: the model server answered 500"), std::string::npos);
    EXPECT_EQ(job().error, "the model server answered 500");
    EXPECT_FALSE(fs::exists(meeting::lock_path(entry)));

    // Again: the raw transcript is there, so only the analysis runs, now over the whole range.
    FakeAnalysis working;
    Reports reports;
    ASSERT_TRUE(run(ProcessOptions{}, working, &reports));
    // An unchanged transcript file shows that the second run used the first one's work.
    EXPECT_EQ(testing::read_file(meeting::raw_transcript_path(entry)), raw);
    EXPECT_EQ(working.calls, 1);
    // Exactly the three reports of the fake analysis, so none came from a transcription, and they
    // now run from 0 to 1 unscaled.
    ASSERT_EQ(reports.calls.size(), 3u);
    EXPECT_FLOAT_EQ(reports.calls[0].second, 0.0F);
    EXPECT_FLOAT_EQ(reports.calls[2].second, 1.0F);
    // The entry now describes the second run, which planned no transcription.
    for (const auto& s : job().steps) EXPECT_NE(s.name, "transcribe");
}

// With transcription switched off and no raw transcript on disk, the run stops before it calls the
// analysis. The status becomes Failed here, while a failed analysis with a transcript leaves
// Transcribed.
TEST_F(ProcessTest, AnalysisWithoutRawTranscriptFails) {
    FakeAnalysis analysis;
    const Status outcome = run(ProcessOptions{.transcribe = false}, analysis);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().full(), kTranscribeFirst);
    EXPECT_EQ(analysis.calls, 0);
    EXPECT_EQ(stored().status, MeetingStatus::Failed);
    EXPECT_NE(log().find(fmt::format("failed: {}", kTranscribeFirst)), std::string::npos);
}

TEST_F(ProcessTest, TranscribeOnlyWithRawTranscriptDoesNothing) {
    // The file only has to exist for transcription to be skipped. Its text is no valid transcript,
    // so unchanged content also shows that nothing rewrote it.
    testing::write_file(meeting::raw_transcript_path(entry), "kept");
    FakeAnalysis analysis;
    ASSERT_TRUE(run(ProcessOptions{.analyze = false}, analysis));
    EXPECT_EQ(testing::read_file(meeting::raw_transcript_path(entry)), "kept");
    EXPECT_EQ(stored().status, MeetingStatus::Recorded);
    // A run with nothing to do still registers an entry, which is finished and has no steps.
    EXPECT_TRUE(job().steps.empty());
    EXPECT_TRUE(job().finished);
    EXPECT_EQ(log(), "");
}

TEST_F(ProcessTest, BusyMeetingIsRefusedAndAStaleLockTakenOver) {
    {
        // Two levels are checked: the outer one for an error in the attempt, the inner one for
        // whether the lock was obtained. The lock is held until the end of this block, so the part
        // after it starts with the meeting free.
        auto held = meeting::try_lock(entry);
        ASSERT_TRUE(held && *held);
        FakeAnalysis analysis;
        const Status outcome = run(ProcessOptions{}, analysis);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().full(), kAlreadyProcessing);
        EXPECT_EQ(analysis.calls, 0);
        // The refusal comes before anything is recorded: no activity entry, no change of status
        // and no log line.
        EXPECT_FALSE(activity::get(entry.meta.id));
        EXPECT_EQ(stored().status, MeetingStatus::Recorded);
        EXPECT_EQ(log(), "");
    }
    // Another process's lock: refused while that process lives.
    const pid_t child = ::fork();
    // The child does nothing but wait for a signal, so its process id belongs to a living process
    // until the test kills it.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    // The lock file holds the owner's process id as decimal text, so the test can write one in the
    // name of another process.
    testing::write_file(meeting::lock_path(entry), std::to_string(child));
    FakeAnalysis analysis;
    // Both stages are off, so taking and releasing the lock is all that this run has to show.
    const Status live = run(ProcessOptions{.transcribe = false, .analyze = false}, analysis);
    ASSERT_FALSE(live);
    // After this the child is killed and also waited for: a killed process keeps its id until its
    // parent has collected it.
    EXPECT_EQ(live.error().full(), kAlreadyProcessing);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Now it names a dead process: taken over, and released at the end.
    ASSERT_TRUE(run(ProcessOptions{.transcribe = false, .analyze = false}, analysis));
    EXPECT_FALSE(fs::exists(meeting::lock_path(entry)));
}

TEST_F(ProcessTest, CancelWhileWaitingForTheTranscriptionGate) {
    auto& gate = activity::transcription_gate();
    // While the test holds this slot, the worker has to wait at the gate. The callback answers
    // that this acquisition itself is not cancelled.
    auto held = gate.acquire([] { return false; });
    ASSERT_TRUE(held);
    // An error left from an earlier run, so the check further down shows that cancelling clears
    // it.
    ASSERT_TRUE(meeting::update_status(entry, MeetingStatus::Recorded, std::string("an old error")));

    FakeAnalysis analysis;
    Status outcome;
    std::thread worker([&] { outcome = run(ProcessOptions{}, analysis); });
    // Cancelling has to wait until the worker reports that it is queued; sooner, the run could
    // stop at an earlier point than the gate.
    ASSERT_TRUE(testing::eventually([&] {
        auto snap = activity::get(entry.meta.id);
        return snap && snap->note == activity::kWaitingForTranscription;
    }));
    EXPECT_TRUE(activity::cancel(entry.meta.id));
    // The outcome is written by the worker thread, so it may be read only after the join. The slot
    // is given back after that as well, so the worker cannot have got through the gate instead of
    // being cancelled.
    worker.join();
    held.reset();

    ASSERT_FALSE(outcome);
    EXPECT_TRUE(activity::is_cancelled(outcome.error()));
    EXPECT_EQ(analysis.calls, 0);
    // No transcript file exists, so the meeting goes back to Recorded.
    EXPECT_EQ(stored().status, MeetingStatus::Recorded);
    EXPECT_FALSE(stored().error);
    EXPECT_NE(log().find("cancelled"), std::string::npos);
    EXPECT_TRUE(job().cancelled);
    EXPECT_FALSE(job().error);
    // Waiting at the gate does not start the step.
    EXPECT_EQ(step("transcribe"), StepState::Pending);
    EXPECT_FALSE(fs::exists(meeting::lock_path(entry)));
    // The test has released its own slot, so a count of zero shows that the cancelled worker holds
    // none either.
    EXPECT_EQ(gate.in_use(), 0u);
}

TEST_F(ProcessTest, CancelDuringAnalysisRebuildsTheStatusFromTheFiles) {
    // A raw transcript without segments is enough for the run to skip transcription and go
    // straight to the analysis.
    testing::write_file(meeting::raw_transcript_path(entry), R"({"segments":[]})");
    ASSERT_TRUE(meeting::update_status(entry, MeetingStatus::Analyzing, std::string("an old error")));
    // The cancellation is wrapped in further context and must still be recognised as one and not
    // be stored as an error.
    FakeAnalysis analysis{.outcome = fail(activity::cancelled().context("asking the model"))};
    const Status outcome = run(ProcessOptions{}, analysis);
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(activity::is_cancelled(outcome.error()));
    // The meeting was Analyzing before the run; the transcript on disk is what makes it
    // Transcribed now.
    EXPECT_EQ(stored().status, MeetingStatus::Transcribed);
    EXPECT_FALSE(stored().error);
    EXPECT_TRUE(job().cancelled);
    EXPECT_EQ(step("notes"), StepState::Failed);  // it was running
}

TEST_F(ProcessTest, AudioRemovalAndTheMediaCallbackFollowTheSettings) {
    testing::write_file(meeting::raw_transcript_path(entry), R"({"segments":[]})");
    struct Case {
        const char* name;
        bool delete_audio;
        bool documents_only;
        bool transcribe_media;
        bool audio_left;
    };
    // The rows share one meeting and a removed track does not come back, so the row that removes
    // the audio has to be last. The second row has removal switched on as well, but a run for
    // documents only keeps the audio.
    const Case cases[] = {
        {"kept by default", false, false, true, true},
        {"documents only never removes", true, true, false, true},
        {"removed after a full analysis", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.pipeline.delete_audio_after_analysis = c.delete_audio;
        settings.context.transcribe_media = c.transcribe_media;
        FakeAnalysis analysis;
        ASSERT_TRUE(run(ProcessOptions{.documents = std::vector<std::string>{}, .documents_only = c.documents_only},
                        analysis));
        // When media transcription is switched off, the analysis is handed an empty function,
        // which tests as false.
        EXPECT_EQ(analysis.had_media, c.transcribe_media);
        EXPECT_EQ(analysis.request->write_notes, !c.documents_only);
        EXPECT_EQ(fs::exists(meeting::track_path(entry, TrackKind::Mic)), c.audio_left);
    }
}

TEST_F(ProcessTest, RefusedAudioRemovalIsLoggedAndTheRunSucceeds) {
    settings.pipeline.delete_audio_after_analysis = true;
    testing::write_file(meeting::raw_transcript_path(entry), R"({"segments":[]})");
    FakeAnalysis analysis;
    // The stand-in removes the transcript again, so the removal finds none and keeps the audio.
    auto remove_transcript = analysis.analyzer();
    // Wraps the fake analysis: all arguments are passed on, and the transcript is deleted only
    // after the fake has finished, between the analysis and the removal of the audio.
    detail::Analyzer analyzer = [&](auto&... args) {
        auto result = remove_transcript(args...);
        fs::remove(meeting::raw_transcript_path(entry));
        return result;
    };
    ASSERT_TRUE(detail::process_meeting_with(settings, entry, ProcessOptions{}, {}, analyzer));
    EXPECT_TRUE(fs::exists(meeting::track_path(entry, TrackKind::Mic)));
    EXPECT_NE(log().find("audio kept: this meeting has no transcript yet"), std::string::npos);
}

TEST(PlannedSteps, FollowTheOptionsAndTheFolder) {
    const std::vector<config::NoteTemplate> formats = {{.id = "minutes", .name = "Minutes"},
                                                       {.id = "brief", .name = "Brief"}};
    // Document steps follow this order and not that of the formats, so "brief" comes before
    // "minutes". The unknown id gets no step, and the repeated "brief" gets only one.
    const std::vector<std::string> documents = {"brief", "nope", "minutes", "brief"};
    struct Case {
        const char* name;
        ProcessOptions options;
        detail::PlanFacts facts;
        std::vector<std::string> steps;
    };
    // The rows show what each step depends on. "speakers" needs both a transcription and a remote
    // track, "context" needs an analysis and attached or project files, and "refine" is left out
    // of a documents-only run when a clean transcript exists.
    const Case cases[] = {
        {"mic only, nothing attached", {}, {.transcribes = true},
         {"transcribe", "refine", "notes", "doc:brief", "doc:minutes"}},
        {"remote track and project files", {}, {.transcribes = true, .has_remote_track = true, .has_project_files = true},
         {"transcribe", "speakers", "context", "refine", "notes", "doc:brief", "doc:minutes"}},
        {"remote track but no transcription", {}, {.has_remote_track = true, .has_context_files = true},
         {"context", "refine", "notes", "doc:brief", "doc:minutes"}},
        {"transcription only", {.analyze = false}, {.transcribes = true, .has_context_files = true}, {"transcribe"}},
        {"documents only with a clean transcript", {.documents_only = true}, {.has_clean_transcript = true},
         {"doc:brief", "doc:minutes"}},
        {"documents only without one", {.documents_only = true}, {}, {"refine", "doc:brief", "doc:minutes"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const auto& s : detail::planned_steps(c.options, c.facts, documents, formats)) names.push_back(s.name);
        EXPECT_EQ(names, c.steps) << c.name;
    }
}

TEST(ProgressMapping, ScalesAndRecordsOnTheEntry) {
    struct Case {
        const char* name;
        // A plain function pointer, which only lambdas without captures convert to.
        activity::ProgressSink (*make)(const activity::EntryHandle&, const activity::ProgressSink&);
        float in;
        float out;
    };
    // Static, so that the lambdas below can use both objects without capturing them.
    static const ProcessOptions both{}, alone{.analyze = false};
    // Before an analysis, transcription is scaled to the first half: 0.8 becomes 0.4. Analysis
    // after it starts at 0.5 and covers the other half: 0.5 + 0.2 * 0.5 is 0.6. A stage that runs
    // alone keeps its fraction.
    const Case cases[] = {
        {"transcription before analysis", [](auto& e, auto& p) { return transcription_progress(e, both, p); }, 0.8F, 0.4F},
        {"transcription alone", [](auto& e, auto& p) { return transcription_progress(e, alone, p); }, 0.8F, 0.8F},
        {"analysis after transcription", [](auto& e, auto& p) { return analysis_progress(e, 0.5F, 0.5F, p); }, 0.2F, 0.6F},
        {"analysis alone", [](auto& e, auto& p) { return analysis_progress(e, 0.0F, 1.0F, p); }, 0.2F, 0.2F},
    };
    for (const Case& c : cases) {
        // Each row gets a new job, so the count of one step below cannot include a step from the
        // row before.
        const activity::Job job = activity::new_job();
        // A value outside the range of fractions, so a sink that passes nothing on fails the
        // check.
        float seen = -1.0F;
        auto sink = c.make(job.entry, [&](std::string_view, float f) { seen = f; });
        // The message text decides which step is recorded: this one stands for "refine", while
        // "Done" below matches no step and adds none.
        sink("Cleaning up the transcript", c.in);
        EXPECT_FLOAT_EQ(seen, c.out) << c.name;
        const auto snap = activity::snapshot(job);
        ASSERT_EQ(snap->steps.size(), 1u) << c.name;
        EXPECT_EQ(snap->steps[0].name, "refine");
        EXPECT_FLOAT_EQ(snap->steps[0].fraction, c.out);
        sink("Done", 1.0F);  // passed on, not recorded
        EXPECT_EQ(activity::snapshot(job)->steps.size(), 1u);
    }
}

}  // namespace
}  // namespace sorvik::pipeline
