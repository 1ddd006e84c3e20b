/*
 * Checks the life of a job: its steps and their progress, pauses, its end, the registry that finds
 * it by key, and the thread binding through which deep code reaches its flags. The apply_*
 * functions and checkpoint_with take their time from the test, so durations compare exactly; the
 * registry functions run on the real clock and are checked by flags and by order. The registry
 * outlives a single test, so registered jobs use keys of their own. Worker tests start real
 * threads and wait until the job's counters show that the threads are where the test needs them.
 */
#include "activity/activity.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>

#include "support/testing.hpp"
#include "util/panic.hpp"

namespace sorvik::activity {
namespace {

using namespace std::chrono_literals;
using sorvik::testing::eventually;

// The registry is process-wide: every test uses keys of its own.
std::string unique_key() {
    // The counter keeps keys apart even when one test asks twice or runs again in the same
    // process; the first call of a run gives a key such as "Registry.PauseBookkeeping#0". It is
    // atomic, so two threads cannot draw the same number.
    static std::atomic<int> counter{0};
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return fmt::format("{}.{}#{}", info->test_suite_name(), info->name(), counter++);
}

// Uses EXPECT and a fallback value because gtest's ASSERT macros need a function that returns
// void. An unreadable entry is recorded as a failure, and the caller goes on with an empty
// snapshot.
ActivitySnapshot read(const Job& job) {
    auto snap = snapshot(job);
    EXPECT_TRUE(snap.has_value());
    return snap.value_or(ActivitySnapshot{});
}

// A job bound to the calling thread for the test's lifetime.
struct BoundJob {
    // Must stay declared before `scope`, whose initializer reads it. Members are destroyed in
    // reverse, so the thread is unbound before the job's handles go.
    Job job = new_job();
    // The empty third field means the thread belongs to the job but to no row of an AI request.
    BindingScope scope{JobBinding{job.entry, job.control, std::nullopt}};
};

TEST(Cancelled, IsFoundThroughAddedContexts) {
    ErrorChain c = cancelled();
    EXPECT_EQ(c.full(), "cancelled");
    EXPECT_TRUE(is_cancelled(c));

    // Each context goes in front of what is there, so the last one added is read first. The cancel
    // is still recognised below both.
    ErrorChain wrapped = cancelled().context("writing notes").context("processing meeting");
    EXPECT_EQ(wrapped.full(), "processing meeting: writing notes: cancelled");
    EXPECT_TRUE(is_cancelled(wrapped));

    EXPECT_FALSE(is_cancelled(ErrorChain::msg("cancelled")));  // the same words are not a cancel
    EXPECT_FALSE(is_cancelled(ErrorChain::msg("disk full").context("saving")));
}

// Pins the rules that turn a progress text into a step key. Case does not matter ("Writing NOTES"
// gives "notes"), and a text that fits no rule, the empty one included, falls to "transcribe".
TEST(StageOf, SelectsStepKeyFromMessage) {
    struct Case {
        std::string_view message;
        std::string_view key;
    };
    // The order of the rules is part of the contract: "Reading attached documents" mentions
    // documents, yet gives "context", while "Writing documents" gives "documents".
    const Case cases[] = {
        {"Decoding audio", "decode"},
        {"Saving audio", "decode"},
        {"Reading attached files", "context"},
        {"Loading context", "context"},
        {"Identifying speakers", "speakers"},
        {"Cleaning up transcript", "refine"},
        {"Refining", "refine"},
        {"Analyzing the meeting", "notes"},
        {"Merging parts", "notes"},
        {"Writing NOTES", "notes"},
        {"Writing documents", "documents"},
        {"Detecting speech", "transcribe"},
        {"done", "transcribe"},
        {"", "transcribe"},
        // The first rule that matches wins.
        {"Decoding speaker context", "decode"},
        {"Reading attached documents", "context"},
    };
    for (const auto& c : cases) EXPECT_EQ(stage_key(c.message), c.key) << c.message;
}

TEST(StageOf, RecordsMessageAsReportedAndSkipsDone) {
    Job job = new_job();
    stage_of(job.entry, "Identifying Speakers", 0.4F);
    stage_of(job.entry, "Done", 1.0F);
    // In lower case this is an ordinary report. No rule fits it, so it lands in "transcribe" with
    // its text as given.
    stage_of(job.entry, "done", 0.5F);
    auto s = read(job);
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.steps[0].name, "speakers");
    // The key is found without regard to case, but the message keeps the capitals it was reported
    // with.
    EXPECT_EQ(s.steps[0].message, "Identifying Speakers");
    EXPECT_FLOAT_EQ(s.steps[0].fraction, 0.4F);
    EXPECT_EQ(s.steps[1].name, "transcribe");
    EXPECT_EQ(s.steps[1].message, "done");
}

// A report for a new step completes the running steps placed before it, since the job has moved
// past them. Steps named "doc:" are the exception and stay running until something ends them by
// name.
TEST(Progress, NewStepCompletesEarlierNonDocumentSteps) {
    Job job = new_job();
    set_progress(job.entry, "decode", "Decoding", 0.1F);
    // A step that is known but never ran: reported, then completed by a later one, then a new one
    // is placed after it without running.
    set_progress(job.entry, "doc:summary", "Writing document", 0.1F);
    set_progress(job.entry, "doc:minutes", "Writing document", 0.1F);
    set_progress(job.entry, "notes", "Analyzing", 0.5F);

    auto s = read(job);
    ASSERT_EQ(s.steps.size(), 4u);
    // Completed by a report for another step; nobody ended "decode" itself.
    EXPECT_EQ(s.steps[0].state, StepState::Done);
    EXPECT_TRUE(s.steps[0].ended.has_value());
    EXPECT_EQ(s.steps[1].state, StepState::Running);  // document steps run side by side
    EXPECT_EQ(s.steps[2].state, StepState::Running);
    EXPECT_EQ(s.steps[3].state, StepState::Running);
    EXPECT_FALSE(s.steps[1].ended.has_value());
}

TEST(Progress, EarlierStepsCompleteAndRerunKeepsFirstStart) {
    // apply_progress works on a plain entry at the instant it is given, so starts and ends can be
    // compared exactly instead of by range.
    const Instant t0 = Clock::now();
    ActivityEntry e;
    e.steps.push_back(ActivityStep{.name = "context"});  // never ran
    apply_progress(e, "decode", "Decoding", 0.1F, t0 + 1s);
    apply_progress(e, "transcribe", "Transcribing", 0.2F, t0 + 2s);

    EXPECT_EQ(e.steps[0].state, StepState::Done);
    EXPECT_FALSE(e.steps[0].ended.has_value());  // a pending step gets no end instant
    EXPECT_EQ(e.steps[1].state, StepState::Done);
    // A step ends at the moment the next one reports: "transcribe" came in at t0 + 2s, so "decode"
    // ran from t0 + 1s to t0 + 2s.
    EXPECT_EQ(e.steps[1].ended, t0 + 2s);
    EXPECT_EQ(e.steps[2].started, t0 + 2s);

    // A report for an earlier step sets it running again but leaves both instants from its first
    // run. An end instant alone therefore does not say that a step is over; the state does.
    apply_progress(e, "decode", "Decoding again", 0.3F, t0 + 3s);
    EXPECT_EQ(e.steps[1].state, StepState::Running);
    EXPECT_EQ(e.steps[1].started, t0 + 1s);
    EXPECT_EQ(e.steps[1].ended, t0 + 2s);
    EXPECT_EQ(e.steps[1].message, "Decoding again");
    EXPECT_EQ(e.steps[2].state, StepState::Running);  // a later step is not completed
    EXPECT_EQ(e.steps[2].ended, std::nullopt);
}

TEST(Progress, FractionIsClampedAndOnlyRises) {
    struct Case {
        float reported;
        float expected;
    };
    const Case cases[] = {
        {0.3F, 0.3F},
        {0.2F, 0.3F},  // lower than stored: kept
        {std::numeric_limits<float>::quiet_NaN(), 0.3F},
        {-1.0F, 0.3F},
        {1.5F, 1.0F},
    };
    // One job serves all rows, so each row starts from the fraction the rows before it left, and
    // their order matters. 0.3 is stored; 0.2, NaN and -1.0 leave it there; 1.5 is cut to 1.0.
    Job job = new_job();
    for (const auto& c : cases) {
        set_progress(job.entry, "transcribe", "x", c.reported);
        EXPECT_FLOAT_EQ(read(job).steps[0].fraction, c.expected) << c.reported;
    }
}

TEST(Progress, NoteIsClearedByNextReport) {
    Job job = new_job();
    // A note belongs to the job, not to a step, so it can be set before the first step exists.
    set_note(job.entry, "Waiting for another transcription to finish");
    EXPECT_EQ(read(job).note, "Waiting for another transcription to finish");
    // A progress report shows that the job is moving again, so the text about waiting goes without
    // a call of its own.
    set_progress(job.entry, "transcribe", "Transcribing", 0.1F);
    EXPECT_FALSE(read(job).note.has_value());
}

// Other steps do not complete a document step, so each one is ended by name, with its own outcome.
TEST(Progress, DocumentJobEndsItsOwnStep) {
    Job job = new_job();
    set_progress(job.entry, "doc:a", "Writing document", 0.1F);
    set_progress(job.entry, "doc:b", "Writing document", 0.1F);
    end_step(job.entry, "doc:a", StepState::Done);
    end_step(job.entry, "doc:b", StepState::Failed);
    // Ending an unknown name adds no step and fails nothing: the count below stays at two.
    end_step(job.entry, "doc:missing", StepState::Done);
    auto s = read(job);
    ASSERT_EQ(s.steps.size(), 2u);
    EXPECT_EQ(s.steps[0].state, StepState::Done);
    EXPECT_EQ(s.steps[1].state, StepState::Failed);
    EXPECT_TRUE(s.steps[0].ended && s.steps[1].ended);
}

// Success turns running and pending steps into done ones. A failure or a cancel fails the running
// step and leaves pending ones pending, which shows how far the job came.
TEST(Finish, SettlesStepsByOutcome) {
    struct Case {
        const char* what;
        Status outcome;
        StepState running_becomes;
        StepState pending_becomes;
        bool cancelled;
        // Stays empty for a cancel even when context was added to it: a cancel is reported by the
        // `cancelled` flag and not as an error text.
        std::optional<std::string> error;
    };
    Case cases[] = {
        {"success", Status{}, StepState::Done, StepState::Done, false, std::nullopt},
        {"failure", fail(ErrorChain::msg("disk full").context("writing notes")), StepState::Failed, StepState::Pending,
         false, "writing notes: disk full"},
        {"cancel", fail(cancelled().context("transcribing")), StepState::Failed, StepState::Pending, true,
         std::nullopt},
    };
    const Instant t0 = Clock::now();
    for (auto& c : cases) {
        ActivityEntry e;
        e.started = t0;
        apply_progress(e, "decode", "Decoding", 0.1F, t0 + 1s);
        apply_progress(e, "transcribe", "Transcribing", 0.2F, t0 + 2s);
        e.steps.push_back(ActivityStep{.name = "notes"});
        // Already failed before the end. Its state must survive a successful job too, or a
        // document that failed would be shown as written.
        e.steps.push_back(ActivityStep{.name = "doc:a", .state = StepState::Failed});
        e.note = "waiting";
        e.paused = true;
        // An open pause is closed by the end of the job: 1s from before plus the time from t0 + 3s
        // to t0 + 5s makes the 3s expected below.
        e.paused_since = t0 + 3s;
        e.paused_total = 1s;
        e.cancel_requested = true;
        apply_finish(e, c.outcome, t0 + 5s);

        EXPECT_EQ(e.finished, t0 + 5s) << c.what;
        EXPECT_FALSE(e.note.has_value()) << c.what;
        EXPECT_FALSE(e.paused || e.cancel_requested || e.paused_since) << c.what;
        EXPECT_EQ(e.paused_total, 3s) << c.what;
        EXPECT_EQ(e.steps[0].state, StepState::Done) << c.what;
        EXPECT_EQ(e.steps[1].state, c.running_becomes) << c.what;
        EXPECT_EQ(e.steps[1].ended, t0 + 5s) << c.what;
        EXPECT_EQ(e.steps[2].state, c.pending_becomes) << c.what;
        // A pending step gets no end instant even where success marks it done, because it never
        // started.
        EXPECT_FALSE(e.steps[2].ended.has_value()) << c.what;
        EXPECT_EQ(e.steps[3].state, StepState::Failed) << c.what;
        EXPECT_EQ(e.cancelled, c.cancelled) << c.what;
        EXPECT_EQ(e.error, c.error) << c.what;

        // Tried with success, which would move the end and clear the error if it were taken.
        apply_finish(e, Status{}, t0 + 9s);  // a job ends once
        EXPECT_EQ(e.finished, t0 + 5s) << c.what;
        EXPECT_EQ(e.error, c.error) << c.what;
    }
}

// The same end through the registry and the shared entry, on the real clock. The job ends with an
// ordinary error after a cancel was requested.
TEST(Finish, EndsPausedAndCancelledRegisteredJob) {
    const std::string key = unique_key();
    Job job = new_job();
    insert(key, job);
    ASSERT_TRUE(set_paused(key, true));
    ASSERT_TRUE(cancel(key));
    finish(job.entry, fail(ErrorChain::msg("boom")));

    auto s = read(job);
    EXPECT_FALSE(s.paused);
    EXPECT_FALSE(s.cancel_requested);
    EXPECT_FALSE(s.paused_since.has_value());
    // The outcome decides, not the request: a job that was asked to stop but failed for another
    // reason keeps that reason.
    EXPECT_EQ(s.error, "boom");

    finish(job.entry, Status{});  // a second end changes nothing
    auto again = read(job);
    EXPECT_EQ(again.finished, s.finished);
    EXPECT_EQ(again.error, "boom");
}

// The time bookkeeping of pausing, resuming and ending, at chosen instants.
TEST(Pause, TimeSpentPausedIsSummed) {
    const Instant t0 = Clock::now();
    ActivityEntry e;
    e.started = t0;
    apply_pause(e, false, t0 + 1s);  // resuming a job that is not paused adds nothing
    EXPECT_EQ(e.paused_total, Clock::duration::zero());

    apply_pause(e, true, t0 + 2s);
    apply_pause(e, true, t0 + 3s);  // pausing twice keeps the first start
    EXPECT_TRUE(e.paused);
    EXPECT_EQ(e.paused_since, t0 + 2s);
    // Paused from t0 + 2s to t0 + 7s, which adds 5s. Had the second pause call moved the start,
    // only 4s would be counted.
    apply_pause(e, false, t0 + 7s);
    EXPECT_FALSE(e.paused);
    EXPECT_FALSE(e.paused_since.has_value());
    EXPECT_EQ(e.paused_total, 5s);

    // A job that ends while paused counts the pause up to its end.
    apply_pause(e, true, t0 + 10s);
    // The open pause from t0 + 10s to t0 + 12s adds 2s to the 5s already summed.
    apply_finish(e, Status{}, t0 + 12s);
    EXPECT_FALSE(e.paused);
    EXPECT_FALSE(e.paused_since.has_value());
    EXPECT_EQ(e.paused_total, 7s);
}

// Pause and cancel apply to running jobs and return false for an unknown or finished key. A
// finished entry leaves list() and find_running() but can still be read with get(), so its result
// stays visible.
TEST(Registry, RunningAndFinishedEntries) {
    const std::string key = unique_key();
    EXPECT_FALSE(get(key).has_value());
    EXPECT_FALSE(set_paused(key, true));
    EXPECT_FALSE(cancel(key));

    Job job = new_job();
    insert(key, job);
    auto listed = list();
    EXPECT_NE(std::find(listed.begin(), listed.end(), key), listed.end());
    auto running = find_running(key);
    ASSERT_TRUE(running.has_value());
    // The same control object, not a copy: a flag set through the registry is the one the job's
    // threads look at.
    EXPECT_EQ(running->control, job.control);

    finish(job.entry, Status{});
    listed = list();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), key), listed.end());
    EXPECT_FALSE(find_running(key).has_value());
    auto s = get(key);
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(s->finished.has_value());
    EXPECT_FALSE(set_paused(key, true));
    EXPECT_FALSE(cancel(key));
    // The two refused calls above must not touch the flags either.
    EXPECT_FALSE(job.control->pause.load());
    EXPECT_FALSE(job.control->cancel.load());
}

// Inserting under a used key puts a fresh entry there, so steps and errors of the earlier run do
// not show up in the new one.
TEST(Registry, NewRunReplacesEarlierEntry) {
    const std::string key = unique_key();
    Job first = new_job();
    insert(key, first);
    set_progress(first.entry, "decode", "old run", 0.5F);
    finish(first.entry, fail(ErrorChain::msg("failed before")));

    Job second = new_job();
    insert(key, second);
    ASSERT_TRUE(cancel(key));
    EXPECT_TRUE(second.control->cancel.load());
    // The key now leads to the second run, so a cancel cannot reach the first run's flags.
    EXPECT_FALSE(first.control->cancel.load());

    auto s = get(key);
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(s->steps.empty());
    EXPECT_FALSE(s->error.has_value());
    // A cancel is kept in two places: the flag in the control, which stops the threads, and this
    // field in the entry, which lets a reader see the request.
    EXPECT_TRUE(s->cancel_requested);
    // The earlier run's handles stay usable by whoever still holds them.
    EXPECT_EQ(read(first).error, "failed before");
}

TEST(Registry, PauseBookkeeping) {
    const std::string key = unique_key();
    Job job = new_job();
    insert(key, job);

    // Returns true although nothing changes: the result says that a running job was found, not
    // that its state was different.
    EXPECT_TRUE(set_paused(key, false));  // resuming a job that is not paused adds nothing
    EXPECT_EQ(read(job).paused_total, Clock::duration::zero());

    ASSERT_TRUE(set_paused(key, true));
    // Checkpoints look at this flag; `paused` in the entry serves readers and the time count.
    EXPECT_TRUE(job.control->pause.load());
    const auto first_start = read(job).paused_since;
    ASSERT_TRUE(first_start.has_value());
    ASSERT_TRUE(set_paused(key, true));  // pausing twice keeps the first start
    EXPECT_EQ(read(job).paused_since, first_start);
    EXPECT_TRUE(read(job).paused);
    // `paused` tells what was asked for, `pause_effective` whether the job's threads are really
    // held. Between the two, a unit of work may still be going on.
    EXPECT_FALSE(get(key)->pause_effective);  // no thread is held yet

    ASSERT_TRUE(set_paused(key, false));
    auto s = read(job);
    EXPECT_FALSE(s.paused);
    EXPECT_FALSE(s.paused_since.has_value());
    EXPECT_FALSE(job.control->pause.load());
}

// The time is the end of the job, or now while it runs, minus the start, the summed pauses and a
// pause still open, and it does not go below zero.
TEST(Elapsed, ExcludesPauses) {
    const Instant t0 = Clock::now();
    ActivitySnapshot base;
    base.started = t0;

    struct Case {
        const char* what;
        Clock::duration paused_total;
        // Offsets keep the table readable; the loop turns them into instants from t0.
        std::optional<Clock::duration> paused_since;  // from t0
        std::optional<Clock::duration> finished;      // from t0
        Clock::duration now;                          // from t0
        Clock::duration expected;
    };
    // Paused since 40s with 10s summed: at 60s that is 60 - 10 - 20 = 30s, and at 90s it is 90 -
    // 10 - 50 = 30s, so the display stands still. In the last row the pause starts after the end
    // at 30s and takes nothing away.
    const Case cases[] = {
        {"running, never paused", 0s, {}, {}, 60s, 60s},
        {"paused 10 s and resumed", 10s, {}, {}, 60s, 50s},
        {"paused now since 40 s", 10s, 40s, {}, 60s, 30s},
        {"still paused later: stands still", 10s, 40s, {}, 90s, 30s},
        {"finished: measured to the end", 10s, {}, 30s, 90s, 20s},
        {"more paused than run", 100s, {}, {}, 60s, 0s},
        {"clock before start", 0s, {}, {}, -5s, 0s},
        {"pause start after the end", 0s, 50s, 30s, 90s, 30s},
    };
    for (const auto& c : cases) {
        ActivitySnapshot s = base;
        s.paused_total = c.paused_total;
        if (c.paused_since) s.paused_since = t0 + *c.paused_since;
        if (c.finished) s.finished = t0 + *c.finished;
        EXPECT_EQ(elapsed_excluding_pauses(s, t0 + c.now), c.expected) << c.what;
    }
}

TEST(Checkpoint, PassesCancelsAndWaitsWhilePaused) {
    JobControl free;
    EXPECT_TRUE(checkpoint(free).has_value());

    JobControl stopped;
    // With both flags set the cancel has to win: nobody lifts this pause, so a checkpoint that
    // waited first would not come back.
    stopped.cancel = true;
    stopped.pause = true;  // cancel is tested first
    auto r = checkpoint(stopped);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(is_cancelled(r.error()));
    EXPECT_EQ(stopped.waiters.load(), 0u);

    // A paused checkpoint waits, counted as a waiter, until the pause ends (after two looks here)
    // or a cancel comes (after three); the time it waited is added to paused_ms.
    struct Case {
        const char* what;
        bool cancel;
        bool ok;
        // What the checkpoint should add to paused_ms: the looks it takes times the length of one
        // poll.
        std::uint64_t waited_ms;
    };
    const Case cases[] = {
        {"resumed", false, true, 2 * static_cast<std::uint64_t>(kPausePoll.count())},
        {"cancelled while paused", true, false, 3 * static_cast<std::uint64_t>(kPausePoll.count())},
    };
    for (const auto& c : cases) {
        JobControl control;
        control.pause = true;
        // Not zero, to show that the wait is added to earlier pauses and does not replace them.
        control.paused_ms = 7;
        // A clock that moves only when the sleep function below is called. The waited time is then
        // exactly two or three polls, and the test does not really sleep.
        Instant now = Clock::now();
        int looks = 0;
        // Takes the clock and the sleep as arguments. The sleep also plays the other thread: it
        // changes the flags while the checkpoint is inside its wait.
        auto r = detail::checkpoint_with(control, [&] { return now; }, [&](std::chrono::milliseconds pause) {
            // The waiter must be counted before the first sleep, since this count tells others
            // that the thread is held.
            EXPECT_EQ(control.waiters.load(), 1u) << c.what;
            now += pause;
            ++looks;
            if (!c.cancel && looks == 2) control.pause = false;
            if (c.cancel && looks == 3) control.cancel = true;
        });
        EXPECT_EQ(r.has_value(), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_TRUE(is_cancelled(r.error())) << c.what;
        }
        // Taken back on both ways out. A count left behind would make a later pause look effective
        // while work goes on.
        EXPECT_EQ(control.waiters.load(), 0u) << c.what;
        EXPECT_EQ(control.paused_ms.load(), 7 + c.waited_ms) << c.what;
    }
}

// Code that may run inside or outside a job can call these helpers without asking first: without a
// binding there is nothing to cancel, pause or update.
TEST(Binding, UnboundThreadRunsFreely) {
    EXPECT_FALSE(current_binding().has_value());
    EXPECT_EQ(current_job(), nullptr);
    EXPECT_TRUE(checkpoint_current().has_value());
    EXPECT_FALSE(is_cancelled_current());
    // The check is a callable even without a job, and it answers false.
    EXPECT_FALSE(current_cancel_check()());
    // Task updates without a row do nothing and do not fail.
    set_task_status("x", true);
    mark_task_running();
    add_task_progress(3);
    append_task_stream("abc");
}

// Code deep inside a job sees the window's cancel through the thread's binding.
Status deep_unit_of_work(int depth) {
    // The job is not passed down; at the bottom the checkpoint finds it through the thread's
    // binding.
    if (depth == 0) return checkpoint_current();
    auto r = deep_unit_of_work(depth - 1);
    // Each level adds its name on the way out, so a depth of 3 reads "level 3: level 2: level 1:
    // cancelled". The error is moved up with its cause, so it still counts as a cancel.
    if (!r) return fail(std::move(r.error()).context(fmt::format("level {}", depth)));
    return r;
}

TEST(Binding, NestedCallSeesCancelAndScopeRestores) {
    const std::string key = unique_key();
    Job outer = new_job();
    // Bound first so that the end of the inner scope can be told apart from simply clearing the
    // binding: this job has to be back afterwards.
    BindingScope outer_scope(JobBinding{outer.entry, outer.control, std::nullopt});
    {
        Job job = new_job();
        insert(key, job);
        BindingScope scope(JobBinding{job.entry, job.control, std::nullopt});
        EXPECT_EQ(current_job(), job.control);
        // Made before the cancel and asked before and after it: the check reads the job's flag at
        // each call and does not keep an earlier answer.
        auto check = current_cancel_check();
        EXPECT_TRUE(deep_unit_of_work(3).has_value());
        EXPECT_FALSE(check());

        ASSERT_TRUE(cancel(key));
        EXPECT_TRUE(is_cancelled_current());
        EXPECT_TRUE(check());
        auto r = deep_unit_of_work(3);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().full(), "level 3: level 2: level 1: cancelled");
        EXPECT_TRUE(is_cancelled(r.error()));
    }
    EXPECT_EQ(current_job(), outer.control);
    // The cancel belonged to the inner job, so the outer one runs on.
    EXPECT_FALSE(is_cancelled_current());
}

TEST(Binding, PausedThenCancelledNestedCheckpointEndsWithCancelled) {
    const std::string key = unique_key();
    Job job = new_job();
    insert(key, job);
    ASSERT_TRUE(set_paused(key, true));

    // Written by the worker and read after join(), which orders the two. An empty value would mean
    // that the worker ended without a result.
    std::optional<Status> result;
    std::thread worker([&] {
        // A binding belongs to one thread, and a plain std::thread starts without it, so the
        // worker sets its own.
        BindingScope scope(JobBinding{job.entry, job.control, std::nullopt});
        result = deep_unit_of_work(2);
    });
    // Waits until the worker is held. A cancel sent earlier would end it at its first look and
    // leave the paused path untested.
    ASSERT_TRUE(eventually([&] { return job.control->waiters.load() == 1; }));
    EXPECT_TRUE(get(key)->pause_effective);
    // The pause is not lifted first: a cancel alone must free a held thread, or a paused job could
    // not be stopped.
    ASSERT_TRUE(cancel(key));
    worker.join();
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_TRUE(is_cancelled(result->error()));
    EXPECT_EQ(job.control->waiters.load(), 0u);
    EXPECT_FALSE(get(key)->pause_effective);
}

TEST(ScopedWorkers, InheritBindingWithoutTaskRow) {
    BoundJob bound;
    // Pretend an AI request runs on this thread: its row must not travel to the workers.
    BindingScope with_row(JobBinding{bound.job.entry, bound.job.control, 0});
    Scope scope;
    // The binding is taken from the spawning thread and set on the worker. Entry and control are
    // passed on, while the row stays with the request that owns it, so workers do not write into
    // it.
    auto handle = spawn_scoped_with_context(scope, [&]() -> Result<bool> {
        auto b = current_binding();
        if (!b) return fail_msg("no binding");
        return b->control == bound.job.control && b->entry == bound.job.entry && !b->task.has_value();
    });
    ASSERT_TRUE(handle.has_value());
    auto r = handle->join();
    ASSERT_TRUE(r.has_value()) << r.error().full();
    EXPECT_TRUE(*r);
}

// Spawning needs no job: the worker then has no binding, like the thread that started it. Its
// plain bool comes back wrapped in a result.
TEST(ScopedWorkers, FromUnboundThreadRunUnbound) {
    Scope scope;
    auto handle = spawn_scoped_with_context(scope, [] { return current_binding().has_value(); });
    ASSERT_TRUE(handle.has_value());
    auto r = handle->join();
    ASSERT_TRUE(r.has_value());
    EXPECT_FALSE(*r);
}

// A scoped worker is a named thread like any other, so a stack overflow on it still reaches the
// crash handler through its alternate signal stack.
TEST(ScopedWorkers, RunAsNamedThreadsWithASignalStack) {
    Scope scope;
    auto worker = spawn_scoped_with_context(scope, [] {
        stack_t ss{};
        // With a null new stack, sigaltstack changes nothing and reports the calling thread's
        // current one, so this has to run on the worker. SS_DISABLE means that none is set.
        const bool alt_stack = ::sigaltstack(nullptr, &ss) == 0 && !(ss.ss_flags & SS_DISABLE);
        return std::pair(util::current_thread_name(), alt_stack);
    }, "chunk-reader");
    ASSERT_TRUE(worker);
    auto seen = worker->join();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->first, "chunk-reader");
    EXPECT_TRUE(seen->second);
}

// Every way a worker can fail here ends as an error at join(). A returned error comes through
// unchanged, without a second result around it.
TEST(ScopedWorkers, FailuresReachTheJoiner) {
    Scope scope;
    auto failing = spawn_scoped_with_context(scope, []() -> Status { return fail_msg("chunk 3 failed"); });
    // The exception is caught on the worker, where leaving the thread would end the process. It
    // carries no source position, hence the "unknown location", and a worker started without a
    // name is called "worker".
    auto throwing = spawn_scoped_with_context(scope, []() -> int { throw std::runtime_error("bad chunk"); });
    auto plain = spawn_scoped_with_context(scope, [] {});
    ASSERT_TRUE(failing && throwing && plain);

    auto f = failing->join();
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().full(), "chunk 3 failed");
    auto t = throwing->join();
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().full(), "thread 'worker' panicked at unknown location: bad chunk");
    EXPECT_TRUE(plain->join().has_value());
    // A result can be taken once. Joining again is a mistake in the calling code, so it panics
    // instead of returning an error.
    EXPECT_THROW((void)plain->join(), util::Panic);
}

// The hook runs on the panicking thread while the test reads from its own, so both take this lock.
std::mutex g_hook_mu;
std::vector<util::PanicInfo> g_hooked;
void capture_panic(const util::PanicInfo& info) {
    std::lock_guard lock(g_hook_mu);
    g_hooked.push_back(info);
}

TEST(ScopedWorkers, APanicRunsTheHookOnTheWorkerAndReachesTheJoiner) {
    util::PanicHook previous = util::set_panic_hook(&capture_panic);
    {
        // Cleared so that a repeated run still finds exactly one entry. The block gives the lock
        // back before the worker starts: the hook needs it, and holding it across join() would
        // leave both threads waiting.
        std::lock_guard lock(g_hook_mu);
        g_hooked.clear();
    }
    Scope scope;
    auto panicking =
        spawn_scoped_with_context(scope, []() -> Status { util::panic("chunk 7 lost its text"); }, "chunk-7");
    ASSERT_TRUE(panicking.has_value());
    auto r = panicking->join();
    // The worker is joined, so its hook call is over. The earlier hook goes back before the checks
    // below, since a failing ASSERT leaves the test at once.
    util::set_panic_hook(previous);

    ASSERT_FALSE(r.has_value());
    const std::string shown = r.error().full();
    EXPECT_TRUE(shown.starts_with("thread 'chunk-7' panicked at ")) << shown;
    // The line number is left out of the check, so that edits higher up in the test source do not
    // break it.
    EXPECT_NE(shown.find("activity_test.cpp:"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with(": chunk 7 lost its text")) << shown;
    std::lock_guard lock(g_hook_mu);
    ASSERT_EQ(g_hooked.size(), 1u);
    EXPECT_EQ(g_hooked[0].message, "chunk 7 lost its text");
    EXPECT_EQ(g_hooked[0].thread, "chunk-7");
    EXPECT_FALSE(g_hooked[0].frames.empty());
}

TEST(ScopedWorkers, ObservePauseAndCancelOfTheJob) {
    const std::string key = unique_key();
    Job job = new_job();
    insert(key, job);
    BindingScope bound(JobBinding{job.entry, job.control, std::nullopt});

    // Declared before `scope`: the workers use it by reference, and the scope waits for them when
    // it is destroyed, so whatever they use has to live longer than the scope.
    std::atomic<int> units{0};
    Scope scope;
    std::vector<ScopedJoinHandle<Status>> workers;
    for (int i = 0; i < 3; ++i) {
        auto h = spawn_scoped_with_context(scope, [&]() -> Status {
            for (;;) {
                // The only way out of the loop: the macro returns the checkpoint's error from the
                // lambda. Without a cancel the workers would run forever.
                SORVIK_TRY_VOID(checkpoint_current());
                units.fetch_add(1);
                std::this_thread::sleep_for(1ms);
            }
        });
        ASSERT_TRUE(h.has_value());
        workers.push_back(std::move(*h));
    }
    // Lets real work happen first, so the pause meets workers in the middle of their loops.
    ASSERT_TRUE(eventually([&] { return units.load() > 10; }));
    ASSERT_TRUE(set_paused(key, true));
    // All three held in their checkpoints: nobody works while paused.
    ASSERT_TRUE(eventually([&] { return job.control->waiters.load() == 3; }));
    EXPECT_TRUE(get(key)->pause_effective);

    // Has to come before the joins: the pause is still set, and held workers would not return by
    // themselves.
    ASSERT_TRUE(cancel(key));
    for (auto& w : workers) {
        auto r = w.join();
        ASSERT_FALSE(r.has_value());
        EXPECT_TRUE(is_cancelled(r.error()));
    }
    EXPECT_EQ(job.control->waiters.load(), 0u);
    // Measured on the real clock, so the amount is left open; it need only show that the waits
    // were counted.
    EXPECT_GT(job.control->paused_ms.load(), 0u);
}

// A handle may be dropped without a join. The scope's destructor still waits, which is what lets
// workers use variables of the enclosing function.
TEST(ScopedWorkers, ScopeWaitsForUnjoinedWorkers) {
    std::atomic<bool> ran{false};
    {
        Scope scope;
        auto h = spawn_scoped_with_context(scope, [&] {
            // Long enough that the block would normally end first if the scope did not wait.
            std::this_thread::sleep_for(20ms);
            ran = true;
        });
        ASSERT_TRUE(h.has_value());
    }
    EXPECT_TRUE(ran.load());
}

TEST(BrokenLock, EntryReadsAsAbsentAndUpdatesSkip) {
    const std::string key = unique_key();
    Job job = new_job();
    insert(key, job);
    set_progress(job.entry, "decode", "Decoding", 0.1F);
    // From here on the entry cannot be read or changed, while the control's flags live outside it.
    // The registry treats such a job as absent instead of failing its callers.
    detail::break_entry_lock(job.entry);

    EXPECT_FALSE(get(key).has_value());
    auto listed = list();
    EXPECT_EQ(std::find(listed.begin(), listed.end(), key), listed.end());
    EXPECT_FALSE(find_running(key).has_value());
    EXPECT_FALSE(cancel(key));
    // These three calls have no result to check; they must come back without throwing or blocking.
    set_progress(job.entry, "notes", "x", 0.5F);
    set_note(job.entry, "x");
    finish(job.entry, Status{});

    // The request of a job whose entry broke still runs, without a row.
    BindingScope bound(JobBinding{job.entry, job.control, std::nullopt});
    int calls = 0;
    auto r = enter_activity("notes", "", "backend", [&]() -> Result<std::string> {
        ++calls;
        return "answer";
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.value_or(""), "answer");
    // The flags keep working.
    job.control->cancel = true;
    EXPECT_TRUE(is_cancelled_current());
}

TEST(ProgressSinkTable, StoresLatestReportPerMeeting) {
    auto table = std::make_shared<ProgressTable>();
    // Each sink carries its key and shares the table, so code that reports progress needs to know
    // neither.
    auto sink_a = progress_sink(table, "a");
    auto sink_b = progress_sink(table, "b");
    sink_a("Decoding", 0.1F);
    sink_a("Transcribing", 0.4F);
    sink_b("Analyzing", 0.8F);
    auto a = table->get("a");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->message, "Transcribing");
    EXPECT_FLOAT_EQ(a->fraction, 0.4F);
    // One entry per key, not per report: the second report for "a" replaced its first.
    EXPECT_EQ(table->copy().size(), 2u);
    table->erase("a");
    EXPECT_FALSE(table->get("a").has_value());
}

}  // namespace
}  // namespace sorvik::activity
