/*
 * Checks the rows that AI requests leave in a job. enter_activity adds a row, binds it to the
 * calling thread while the request runs, then marks it done or failed and restores the earlier
 * binding. The update functions take no row: they find it through the binding, so the tests call
 * them from inside the request and read the rows back through a snapshot. Without a job the
 * request still runs and the updates do nothing.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "activity/activity.hpp"

namespace sorvik::activity {
namespace {

// Binds the thread to a new job for the length of a test. `job` comes first because `scope` is
// built from it and must be gone before it.
struct BoundJob {
    Job job = new_job();
    BindingScope scope{JobBinding{job.entry, job.control, std::nullopt}};

    // Returns a copy, so rows read earlier do not change with later updates. An unreadable entry
    // gives an empty list, and the tests' at(0) then throws instead of reading past the end.
    std::vector<AiTask> tasks() const {
        auto s = snapshot(job);
        return s ? s->tasks : std::vector<AiTask>{};
    }
};

// Counts pieces, not bytes: 301 times "é" is 301 characters in 602 bytes.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out.append(piece);
    return out;
}

TEST(Tasks, RequestWithoutJobRunsAndLeavesNoRow) {
    int calls = 0;
    auto r = enter_activity("notes", "1/2", "backend", [&]() -> Result<std::string> {
        ++calls;
        append_task_stream("ignored");
        return "answer";
    });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.value_or(""), "answer");
    EXPECT_FALSE(current_binding().has_value());
}

TEST(Tasks, RowFollowsTheRequestAndBindingIsRestored) {
    BoundJob bound;
    std::optional<std::size_t> seen_task;
    std::vector<AiTaskState> states;
    // Notes the row's state at each stage, so the whole path can be compared with one list at the
    // end.
    auto state_now = [&] { states.push_back(bound.tasks().at(0).state); };

    auto r = enter_activity("notes", "merge", "provider / model", [&]() -> Result<std::string> {
        seen_task = current_binding()->task;
        state_now();  // Queued
        // With false the call changes the text alone; with true, as further down, it also moves
        // the row to Retrying.
        set_task_status("waiting for other AI requests to finish", false);
        EXPECT_EQ(bound.tasks().at(0).status, "waiting for other AI requests to finish");
        state_now();  // still Queued
        set_task_status("service busy, retrying", true);
        state_now();  // Retrying
        // Leaves the waiting states for Thinking and clears the status, since the reason for
        // waiting no longer holds.
        mark_task_running();
        EXPECT_EQ(bound.tasks().at(0).status, "");
        state_now();  // Thinking
        add_task_progress(7);
        // The first answer text moves the row on to Writing.
        append_task_stream("Hallo Wörld");
        state_now();  // Writing
        add_task_progress(5);  // reasoning after answer text stays Writing
        set_task_status("note while writing", false);
        mark_task_running();  // a Writing row is left alone, status kept
        state_now();  // Writing
        return "Hallo Wörld";
    });
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(seen_task, std::optional<std::size_t>(0));
    const std::vector<AiTaskState> expected = {AiTaskState::Queued, AiTaskState::Queued, AiTaskState::Retrying,
                                               AiTaskState::Thinking, AiTaskState::Writing, AiTaskState::Writing};
    EXPECT_EQ(states, expected);

    auto rows = bound.tasks();
    ASSERT_EQ(rows.size(), 1u);
    const AiTask& t = rows[0];
    EXPECT_EQ(t.step, "notes");
    EXPECT_EQ(t.label, "merge");
    EXPECT_EQ(t.backend, "provider / model");
    EXPECT_EQ(t.state, AiTaskState::Done);
    EXPECT_TRUE(t.finished.has_value());
    EXPECT_EQ(t.status, "note while writing");
    // 7 before the answer text and 5 after it: the count goes on although the state no longer
    // changes.
    EXPECT_EQ(t.reasoning_chars, 12u);
    EXPECT_EQ(t.answer_chars, 11u);  // "ö" is one character of two bytes
    EXPECT_EQ(t.preview, "Hallo Wörld");

    // Back to the job without a row: updates after the request reach nothing.
    auto b = current_binding();
    ASSERT_TRUE(b.has_value());
    EXPECT_FALSE(b->task.has_value());
    append_task_stream("late");
    EXPECT_EQ(bound.tasks().at(0).answer_chars, 11u);
}

// A thread's binding holds its row as an index, so finished rows stay in place. Removing one would
// send later updates to a neighbour.
TEST(Tasks, RowsAreAppendedInStartOrderWithStableIndexes) {
    BoundJob bound;
    for (int i = 0; i < 3; ++i) {
        auto r = enter_activity("refine", fmt::format("{}/3", i + 1), "b", [&]() -> Result<std::string> {
            EXPECT_EQ(current_binding()->task, std::optional<std::size_t>(i));
            return "ok";
        });
        ASSERT_TRUE(r.has_value());
    }
    auto rows = bound.tasks();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].label, "3/3");
}

TEST(Tasks, StatusIsCutToItsFirst300Characters) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {repeat("a", 500), repeat("a", 300)},
        {repeat("é", 301), repeat("é", 300)},       // two bytes each: cut at a character boundary
        {repeat("😀", 300), repeat("😀", 300)},     // exactly 300 four-byte characters
        {"short", "short"},
    };
    BoundJob bound;
    auto r = enter_activity("notes", "", "b", [&]() -> Result<std::string> {
        // The cases share one row, and each status replaces the one before.
        for (const auto& c : cases) {
            set_task_status(c.text, false);
            EXPECT_EQ(bound.tasks().at(0).status, c.expected);
        }
        return "ok";
    });
    ASSERT_TRUE(r.has_value());
}

TEST(Tasks, PreviewKeepsTheStreamTail) {
    BoundJob bound;
    auto r = enter_activity("notes", "", "b", [&]() -> Result<std::string> {
        // Up to 2400 characters the preview is kept whole. One more cuts it to its last 1200, here
        // 1199 "x" and the "y", which leaves room for another 1200 before the next cut.
        append_task_stream(repeat("x", 2400));
        EXPECT_EQ(bound.tasks().at(0).preview.size(), 2400u);  // at the limit: kept whole
        append_task_stream("y");
        auto t = bound.tasks().at(0);
        EXPECT_EQ(t.preview, repeat("x", 1199) + "y");
        // Counts the whole answer, not just the part still in the preview.
        EXPECT_EQ(t.answer_chars, 2401u);
        return "ok";
    });
    ASSERT_TRUE(r.has_value());

    // Binds the thread to a second job inside the first, so the next request puts its row here.
    BoundJob wide;
    auto w = enter_activity("notes", "", "b", [&]() -> Result<std::string> {
        // 4802 bytes in a single piece. Limit and cut go by characters, so the tail starts at a
        // whole "ä".
        append_task_stream(repeat("ä", 2401));  // one piece, two bytes per character
        auto t = wide.tasks().at(0);
        EXPECT_EQ(t.preview, repeat("ä", 1200));
        EXPECT_EQ(t.answer_chars, 2401u);
        return "ok";
    });
    ASSERT_TRUE(w.has_value());
}

TEST(Tasks, FailedRequestKeepsErrorAndShowsItsFirstLine) {
    BoundJob bound;
    auto r = enter_activity("doc:summary", "", "b", []() -> Result<std::string> {
        // The caller gets the full error, while the row shows it up to the end of the first line,
        // without the carriage return.
        return fail(ErrorChain::msg("HTTP 500\r\nbody text follows").context("sending request"));
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full(), "sending request: HTTP 500\r\nbody text follows");  // unchanged
    auto t = bound.tasks().at(0);
    EXPECT_EQ(t.state, AiTaskState::Failed);
    EXPECT_EQ(t.status, "sending request: HTTP 500");
    EXPECT_TRUE(t.finished.has_value());

    // A long single-line error is cut too.
    auto longer = enter_activity("notes", "", "b", [] () -> Result<std::string> { return fail_msg(repeat("e", 400)); });
    ASSERT_FALSE(longer.has_value());
    // Index 1, because the failed request before it keeps its row.
    EXPECT_EQ(bound.tasks().at(1).status, repeat("e", 300));
}

// The flag is looked at before a row is made, so a stopped job does not fill up with rows for
// requests that were not sent.
TEST(Tasks, CancelBeforeStartMakesNoRowAndSendsNothing) {
    BoundJob bound;
    bound.job.control->cancel = true;
    int calls = 0;
    auto r = enter_activity("notes", "", "b", [&]() -> Result<std::string> {
        ++calls;
        return "answer";
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(is_cancelled(r.error()));
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(bound.tasks().empty());
}

TEST(Tasks, CancelInsideTheRequestFailsTheRow) {
    BoundJob bound;
    auto r = enter_activity("notes", "", "b", [&]() -> Result<std::string> {
        bound.job.control->cancel = true;
        // Returns the cancel from the request. The row exists by now, so it is kept and marked
        // failed.
        SORVIK_TRY_VOID(checkpoint_current());
        return "unreachable";
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(is_cancelled(r.error()));
    auto t = bound.tasks().at(0);
    EXPECT_EQ(t.state, AiTaskState::Failed);
    EXPECT_EQ(t.status, "cancelled");
}

TEST(Tasks, ThrowingRequestRestoresBindingAndFailsRow) {
    BoundJob bound;
    // An exception passes through to the caller and is not turned into an error result. The row
    // and the binding must be settled on this way out too, or the thread would go on writing into
    // a dead row.
    EXPECT_THROW(
        (void)enter_activity("notes", "", "b", []() -> Result<std::string> { throw std::runtime_error("parser bug"); }),
        std::runtime_error);
    auto b = current_binding();
    ASSERT_TRUE(b.has_value());
    EXPECT_FALSE(b->task.has_value());
    auto t = bound.tasks().at(0);
    EXPECT_EQ(t.state, AiTaskState::Failed);
    EXPECT_EQ(t.status, "AI request failed: parser bug");
}

TEST(Tasks, ParallelRequestsFromScopedWorkersUpdateTheirOwnRows) {
    BoundJob bound;
    Scope scope;
    std::vector<ScopedJoinHandle<Result<std::string>>> workers;
    for (int i = 0; i < 4; ++i) {
        // `i` is captured by value: the loop changes it while the worker may still be starting.
        auto h = spawn_scoped_with_context(scope, [i] {
            return enter_activity("refine", fmt::format("{}/4", i + 1), "b", [i]() -> Result<std::string> {
                mark_task_running();
                // Worker i sends i + 1 pieces of two characters, so the row "3/4" ends with 6.
                for (int k = 0; k <= i; ++k) append_task_stream("ab");
                return "ok";
            });
        });
        ASSERT_TRUE(h.has_value());
        workers.push_back(std::move(*h));
    }
    for (auto& w : workers) EXPECT_TRUE(w.join().has_value());
    auto rows = bound.tasks();
    ASSERT_EQ(rows.size(), 4u);
    // Rows stand in the order the workers got to start, which can differ from run to run, so each
    // is checked by its label and not by its place.
    for (const auto& row : rows) {
        const int part = row.label[0] - '0';
        EXPECT_EQ(row.answer_chars, static_cast<std::uint64_t>(2 * part)) << row.label;
        EXPECT_EQ(row.state, AiTaskState::Done);
    }
}

}  // namespace
}  // namespace sorvik::activity
