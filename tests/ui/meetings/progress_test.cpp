/*
 * Checks the progress display from its text helpers up to the panel a user clicks. The helpers and
 * the summary are called directly on snapshots built with step() and task(), while the panel is
 * drawn in a headless frame runner. There the snapshot and the flags live outside the frame
 * callback and are captured by reference, so a change to either shows in the next frame that runs.
 * The panel writes its open and confirm states to the flags, but hands stop and pause back as
 * actions for the caller to carry out.
 */
#include "ui/meetings/progress.hpp"

#include <gtest/gtest.h>

#include "ui/headless/frame_runner.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::meetings {
namespace {

using activity::ActivitySnapshot;
using activity::ActivityStep;
using activity::AiTask;
using activity::AiTaskState;
using activity::StepState;
using namespace std::chrono_literals;

ActivityStep step(std::string name, StepState state, float fraction = 0, std::string message = {}) {
    ActivityStep s;
    s.name = std::move(name);
    s.state = state;
    s.fraction = fraction;
    s.message = std::move(message);
    return s;
}

AiTask task(std::string step_name, AiTaskState state, std::uint64_t answer = 0, std::uint64_t reasoning = 0,
            std::string status = {}) {
    AiTask t;
    t.step = std::move(step_name);
    // Each request gets this same label; the row texts below show just the "Notes" before the
    // colon.
    t.label = "Notes: part 1";
    t.state = state;
    t.answer_chars = answer;
    t.reasoning_chars = reasoning;
    t.status = std::move(status);
    return t;
}

TEST(ProgressTexts, StepNamesAndRequestStatus) {
    EXPECT_EQ(step_display_name(step("notes", StepState::Running)), "Writing the notes");
    EXPECT_EQ(step_display_name(step("transcribe", StepState::Running)), "Transcribing (on this computer)");
    // A document step takes its name from the message, and a step with an unknown name and no
    // message shows the name itself.
    EXPECT_EQ(step_display_name(step("doc:minutes", StepState::Running, 0, "Writing “Minutes”")), "Writing “Minutes”");
    EXPECT_EQ(step_display_name(step("other", StepState::Running)), "other");

    struct Case {
        AiTask task;
        StatusText shown;
    };
    // A queued request reads "queued" when it carries the status about other requests, and as
    // waiting for the AI when it has none. Thinking counts only the reasoning characters (1234,
    // not 5) and writing only the answer's (321, not 9). Retrying and failed requests add their
    // status to the text.
    const Case cases[] = {
        {task("notes", AiTaskState::Queued, 0, 0, "waiting for other requests"), {"queued", Role::Faint}},
        {task("notes", AiTaskState::Queued), {"waiting for the AI to respond", Role::Weak}},
        {task("notes", AiTaskState::Retrying, 0, 0, "429"), {"the AI service is busy — retrying (429)", Role::Warning}},
        {task("notes", AiTaskState::Thinking, 5, 1234), {"thinking… 1234 characters of reasoning", Role::Weak}},
        {task("notes", AiTaskState::Writing, 321, 9), {"writing… 321 characters", Role::Weak}},
        {task("notes", AiTaskState::Done), {"done", Role::Success}},
        {task("notes", AiTaskState::Failed, 0, 0, "timed out"), {"failed — timed out", Role::Danger}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.text);
        EXPECT_EQ(request_status_text(c.task), c.shown);
    }
}

TEST(ProgressTexts, BarValueDurationsAndRowLabel) {
    // No steps at all gives 0 instead of a division by zero.
    EXPECT_EQ(progress_value({}), 0);
    // A running step at 1.0 counts 0.95: the bar never reaches the end before the step is done.
    EXPECT_FLOAT_EQ(progress_value({step("notes", StepState::Running, 1.0F)}), 0.95F);
    // Done and failed steps both count 1, the running one its fraction and the pending one 0: 1 +
    // 1 + 0.5 + 0 over 4 steps is 0.625.
    EXPECT_FLOAT_EQ(progress_value({step("a", StepState::Done), step("b", StepState::Failed),
                                    step("c", StepState::Running, 0.5F), step("d", StepState::Pending)}),
                    2.5F / 4);
    EXPECT_EQ(duration_text(42s), "42s");
    // From a minute on the form is minutes and two-digit seconds: 247 = 4 * 60 + 7. A negative
    // duration is shown as zero.
    EXPECT_EQ(duration_text(247s), "4:07");
    EXPECT_EQ(duration_text(-3s), "0s");

    AiTask t = task("notes", AiTaskState::Writing, 10);
    t.started = activity::Instant{} + 100s;
    // Still unfinished, so the time runs up to now: 165 - 100 = 65 s, shown as 1:05.
    EXPECT_EQ(request_row_text(t, activity::Instant{} + 165s), "Notes · writing… 10 characters · 1:05");
    // Once finished, the time stops at 110 - 100 = 10 s, whatever now is.
    t.finished = activity::Instant{} + 110s;
    EXPECT_EQ(request_row_text(t, activity::Instant{} + 165s), "Notes · writing… 10 characters · 10s");
    t.part = "2/3";
    EXPECT_EQ(request_row_text(t, activity::Instant{} + 165s), "part 2/3 · Notes · writing… 10 characters · 10s");
    // An empty label goes together with its separator, so no stray dot is left in the row.
    t.label.clear();
    EXPECT_EQ(request_row_text(t, activity::Instant{} + 165s), "part 2/3 · writing… 10 characters · 10s");

    // The text has 1302 characters but 1304 bytes, as each é takes two in UTF-8. The tail keeps
    // the last 1200 characters: 898 + 300 + 2. Counting bytes would leave only 896 of the first
    // letter.
    const std::string long_text = std::string(1000, 'a') + std::string(300, 'b') + "\u00e9\u00e9";
    const std::string tail = live_tail(long_text);
    EXPECT_EQ(tail, std::string(898, 'a') + std::string(300, 'b') + "\u00e9\u00e9");
    EXPECT_EQ(live_tail("short"), "short");
}

TEST(ProgressSummary, TitleMarkHintAndBarColour) {
    struct Case {
        const char* name;
        ActivitySnapshot entry;
        Mark mark;
        Role mark_role;
        std::string title;
        std::optional<std::string> hint;
        Role bar_role;
    };
    ActivitySnapshot empty;
    ActivitySnapshot running;
    running.steps = {step("decode", StepState::Done), step("notes", StepState::Running, 0.3F)};
    // Both requests have streamed 50 characters, one as 50 of answer and the other as 10 of answer
    // plus 40 of reasoning, which makes the tie the running case needs.
    running.tasks = {task("notes", AiTaskState::Writing, 50), task("notes", AiTaskState::Thinking, 10, 40)};
    ActivitySnapshot pausing = running;
    pausing.paused = true;
    ActivitySnapshot paused = pausing;
    // A pause has two stages: paused alone means asked for, with work still going on, and
    // pause_effective means it has taken hold. Only the second changes the mark and the title.
    paused.pause_effective = true;
    ActivitySnapshot pausing_idle = pausing;
    // With no request left to wait for, the hint shortens to a plain "Pausing…".
    pausing_idle.tasks.clear();
    ActivitySnapshot waiting;
    waiting.note = "waiting";
    ActivitySnapshot stopping = running;
    // A requested stop takes over the title and drops the hint, although the steps and requests
    // are still those of the running job.
    stopping.cancel_requested = true;
    ActivitySnapshot stopped = running;
    stopped.cancelled = true;
    // The notes step is still marked as running here, so the title must come from the cancellation
    // and not from the steps.
    stopped.finished = activity::Instant{};
    ActivitySnapshot done;
    done.steps = {step("notes", StepState::Done)};
    done.finished = activity::Instant{};
    const Case cases[] = {
        {"no steps", empty, Mark::Spinner, Role::Accent, "Working on this meeting", std::nullopt, Role::Accent},
        // On equal streamed counts the later request's status is shown.
        {"running", running, Mark::Spinner, Role::Accent, "Writing the notes", "thinking… 40 characters of reasoning",
         Role::Accent},
        {"pause asked", pausing, Mark::Spinner, Role::Warning, "Writing the notes",
         "Pausing when the current AI request is done…", Role::Warning},
        {"pause asked, no request", pausing_idle, Mark::Spinner, Role::Warning, "Writing the notes", "Pausing…",
         Role::Warning},
        {"paused", paused, Mark::Paused, Role::Warning, "Paused: Writing the notes", std::nullopt, Role::Warning},
        {"waiting note", waiting, Mark::Spinner, Role::Accent, "Working on this meeting",
         "Waiting for another transcription to finish", Role::Accent},
        {"stopping", stopping, Mark::Spinner, Role::Warning, "Stopping…", std::nullopt, Role::Warning},
        {"stopped", stopped, Mark::Stopped, Role::Weak, "Stopped", std::nullopt, Role::Warning},
        {"done", done, Mark::Done, Role::Success, "Done", std::nullopt, Role::Accent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgressSummary s = progress_summary(c.entry);
        EXPECT_EQ(s.mark, c.mark);
        EXPECT_EQ(s.mark_role, c.mark_role);
        EXPECT_EQ(s.title, c.title);
        // Only the hint's text is compared, with an absent hint kept distinct from an empty one.
        EXPECT_EQ(s.hint ? std::optional<std::string>(s.hint->text) : std::nullopt, c.hint);
        EXPECT_EQ(s.bar_role, c.bar_role);
    }
}

TEST(ProgressPanel, ShownWhileRunningAndEightSecondsAfterASuccess) {
    const activity::Instant end = activity::Instant{} + 100s;
    ActivitySnapshot entry;
    // Without a snapshot there is nothing to show; an unfinished one is shown even before it has
    // steps.
    EXPECT_FALSE(progress_panel_shown(std::nullopt, end));
    EXPECT_TRUE(progress_panel_shown(entry, end));
    entry.finished = end;
    EXPECT_TRUE(progress_panel_shown(entry, end + 7s));
    // The limit is exclusive: 7 s after the finish the panel is still there, at exactly 8 s it is
    // gone.
    EXPECT_FALSE(progress_panel_shown(entry, end + 8s));
    EXPECT_TRUE(progress_panel_shown(entry, end - 1s));  // a finish after now cannot be compared
    entry.error = "no AI";
    // An error hides the panel at once, well within the time a success would stay.
    EXPECT_FALSE(progress_panel_shown(entry, end + 1s));
}

TEST(ProgressPanel, DetailsListStepsWithTheirRequestsAndStopAsksFirst) {
    headless::FrameRunner runner;
    ActivitySnapshot entry;
    entry.steps = {step("transcribe", StepState::Running, 0.42F), step("notes", StepState::Pending)};
    entry.tasks = {task("notes", AiTaskState::Writing, 7)};
    // Must outlive the frames: the panel keeps its open details and its stop question here from
    // one frame to the next.
    ProgressFlags flags;
    bool cancelled = false;
    std::optional<bool> pause;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] {
            const ProgressActions asked = progress_panel(g, entry, flags, theme::palette(false));
            // The panel returns its actions anew in each frame, so both are collected; a plain
            // assignment would let a later frame without a click erase the answer.
            cancelled = cancelled || asked.cancel;
            if (asked.set_paused) pause = asked.set_paused;
        });
    });
    runner.run(2);
    EXPECT_FALSE(runner.log().find("Reading the recording"));
    runner.click_id("progress-details");
    EXPECT_TRUE(flags.details_open);
    EXPECT_TRUE(runner.log().find("42%"));
    EXPECT_TRUE(runner.log().find("Writing the notes"));
    // The request of a pending step that has ended is not listed; a running one is.
    EXPECT_NE(runner.log().dump().find("Notes · writing… 7 characters · "), std::string::npos) << runner.log().dump();

    // The first click only opens the question, worded for the step that is running. Keeping on
    // closes it without a cancel, and only the confirm button returns one.
    runner.click_id("job-stop");
    EXPECT_TRUE(flags.confirm_stop);
    EXPECT_TRUE(runner.log().find("Stop transcribing? It starts over the next time."));
    runner.click_id("stop-keep");
    EXPECT_FALSE(flags.confirm_stop);
    EXPECT_FALSE(cancelled);
    runner.click_id("job-stop");
    runner.click_id("stop-confirm");
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(flags.confirm_stop);
    runner.click_id("job-pause");
    EXPECT_EQ(pause, true);

    // The bar takes the accent colour, and the warning colour while a pause is asked for.
    const auto bar_colour = [&] { return runner.log().all(widgets::Kind::ProgressBar).at(0)->color; };
    // The pause click only returned an action and left the snapshot alone, so the bar keeps its
    // normal colour until paused is set below.
    EXPECT_EQ(bar_colour(), theme::palette(false).primary);
    entry.paused = true;
    runner.run(1);
    EXPECT_EQ(bar_colour(), theme::palette(false).warning);
}

TEST(ProgressPanel, LiveOutputIsOfferedWithTheDetailsOnceTextHasStreamed) {
    headless::FrameRunner runner;
    ActivitySnapshot entry;
    entry.steps = {step("notes", StepState::Running)};
    // The request is already thinking but its preview is empty, and it is the preview that decides
    // whether the live output is offered.
    entry.tasks = {task("notes", AiTaskState::Thinking)};
    ProgressFlags flags;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {.fill = theme::palette(false).background},
                               [&] { (void)progress_panel(g, entry, flags, theme::palette(false)); });
    });
    runner.run(2);
    EXPECT_FALSE(runner.log().find_id("job-live-output")) << "details hidden";
    runner.click_id("progress-details");
    runner.run(1);
    EXPECT_FALSE(runner.log().find_id("job-live-output")) << "nothing streamed yet";
    // The details are open by now, so the preview is the one thing that changes between the button
    // missing and the button shown.
    entry.tasks[0].preview = "The budget";
    runner.run(1);
    ASSERT_TRUE(runner.log().find_id("job-live-output"));
    EXPECT_EQ(runner.log().find_id("job-live-output")->text, "\uEAE8 Live output");
    runner.click_id("job-live-output");
    EXPECT_TRUE(flags.show_live_output);
    // The click sets the flag; one more frame is run so that the text is laid out before it is
    // looked up.
    runner.run(1);
    EXPECT_TRUE(runner.log().find_id("live-output")) << "the streamed text is shown";
    // The same button closes the output again, so it has to stay in place while the text is open.
    runner.click_id("job-live-output");
    EXPECT_FALSE(flags.show_live_output);
}

}  // namespace
}  // namespace sorvik::ui::meetings
