// Long jobs and the window meet here. A process-wide registry maps a meeting id to the activity
// entry of the job that processes (or last processed) that meeting, together with the job's
// control flags. Worker code polls the flags at checkpoints; code deep inside a job (AI
// requests, transcription, child processes) finds its job through a per-thread binding instead
// of taking it as a parameter everywhere. Everything lives in memory.
//
// Thread-safety: every function may be called from any thread. The registry and each entry have
// one mutex of their own, held only to look up, insert, update or copy; no lock is held while
// caller code runs (request bodies, worker bodies). Lock order: registry, then entry. The
// binding is per thread and touched only by its own thread. JobControl is lock-free.
//
// Broken locks: when code fails (throws) while it holds the registry's or an entry's lock, that
// lock is broken for good. A broken registry reads as empty; a broken entry skips every update
// silently, reads as absent and is not listed. The control flags keep working.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "util/panic.hpp"
#include "util/thread.hpp"

namespace sorvik::activity {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// ---------------------------------------------------------------------------------------------
// Cancellation

// The error of a cancelled job: "cancelled", of kind ErrorKind::Cancelled. It may gain context
// on its way up like any other error.
ErrorChain cancelled();
// Whether a cancellation is anywhere in the chain, not only at its top.
bool is_cancelled(const ErrorChain& error);
// The name of the cancellation in debug output.
inline constexpr std::string_view kCancelledDebugName = "Cancelled";

// ---------------------------------------------------------------------------------------------
// Entry records (plain data; the window reads copies of them)

enum class StepState : std::uint8_t { Pending = 0, Running = 1, Done = 2, Failed = 3 };

struct ActivityStep {
    // A key chosen by stage_of, or one the pipeline names itself ("refine", "notes", and
    // "doc:" + a document's name for each document being written).
    std::string name;
    std::string message;
    std::optional<Instant> started;
    std::optional<Instant> ended;  // set when it was marked done or failed while running
    float fraction = 0.0F;         // the highest job fraction reported while it was current
    StepState state = StepState::Pending;
    std::string label;             // shown instead of the name when set (a document's format name)
};

// Steps named "doc:..." run side by side; a later step never completes them.
bool is_document_step(std::string_view name);

enum class AiTaskState : std::uint8_t { Queued = 0, Retrying = 1, Thinking = 2, Writing = 3, Done = 4, Failed = 5 };

// One AI request of a job.
struct AiTask {
    std::string step;
    std::string part;   // which part of a split job the request serves ("2/3"); empty otherwise
    std::string label;
    std::string backend;
    std::string status;   // at most kTaskStatusChars characters
    std::string preview;  // the tail of the streamed answer
    Instant started{};
    std::optional<Instant> finished;
    std::uint64_t answer_chars = 0;     // Unicode scalar values received
    std::uint64_t reasoning_chars = 0;  // of reasoning ("thinking") text
    AiTaskState state = AiTaskState::Queued;
};

inline constexpr std::size_t kTaskStatusChars = 300;
// Once the preview grows past kPreviewMaxChars characters it is cut back to its last
// kPreviewKeepChars, so it always holds between the two once the answer is long.
inline constexpr std::size_t kPreviewMaxChars = 2400;
inline constexpr std::size_t kPreviewKeepChars = 1200;

struct ActivityEntry {
    std::vector<ActivityStep> steps;  // in the order first reported
    std::vector<AiTask> tasks;        // in the order the requests started; indexes never change
    std::optional<std::string> error; // a failure other than a cancellation, on one line
    std::optional<std::string> note;  // a waiting note, cleared by the next progress report
    Instant started{};
    Clock::duration paused_total{};   // completed pauses
    std::optional<Instant> finished;  // absent exactly while the job runs
    std::optional<Instant> paused_since;
    bool paused = false;
    bool cancel_requested = false;
    bool cancelled = false;
};

struct ActivitySnapshot : ActivityEntry {
    // Paused, and at least one thread of the job is actually held in a checkpoint.
    bool pause_effective = false;
};

// The lock-free flags and counters that a job's threads poll.
struct JobControl {
    std::atomic<std::uint64_t> waiters{0};    // threads held in a paused checkpoint right now
    std::atomic<std::uint64_t> paused_ms{0};  // time threads spent held there, summed
    std::atomic<bool> cancel{false};          // set once, never cleared
    std::atomic<bool> pause{false};
};

// An entry behind its own lock; opaque so that nobody holds that lock from outside.
class SharedEntry;
using EntryHandle = std::shared_ptr<SharedEntry>;
using ControlHandle = std::shared_ptr<JobControl>;

struct Job {
    EntryHandle entry;
    ControlHandle control;
};

// ---------------------------------------------------------------------------------------------
// Creating and ending jobs (the processing pipeline)

// A fresh entry (started now, nothing else set) and a fresh control.
Job new_job();
// Registers the job under `key`, replacing whatever pair was there. Entries are never removed.
void insert(const std::string& key, Job job);
// Ends the job once (later calls change nothing): the end time, the pause in progress folded
// into the total, the note and the pause and cancel requests cleared, `cancelled` or `error`
// set from the outcome, and the steps settled: after success every pending and running step is
// done; otherwise running steps fail and pending ones stay.
void finish(const EntryHandle& entry, const Status& outcome);
// A copy of the entry, or nothing when its lock is broken.
std::optional<ActivitySnapshot> snapshot(const Job& job);

// ---------------------------------------------------------------------------------------------
// The registry (the window)

std::optional<ActivitySnapshot> get(const std::string& key);  // running or finished
std::vector<std::string> list();                               // keys of running entries
std::optional<Job> find_running(const std::string& key);
// Both return whether a running entry was found; nothing changes otherwise.
bool set_paused(const std::string& key, bool paused);
bool cancel(const std::string& key);
// Run time without the time spent paused, up to the end (or `now` while it runs).
Clock::duration elapsed_excluding_pauses(const ActivitySnapshot& snapshot);
Clock::duration elapsed_excluding_pauses(const ActivitySnapshot& snapshot, Instant now);

// ---------------------------------------------------------------------------------------------
// Progress

// Records a report under the step `step_key`: earlier non-document steps are completed, the
// step runs, its message is replaced and its fraction rises to the report's (clamped to 0..1;
// NaN is ignored). Clears the note.
void set_progress(const EntryHandle& entry, std::string_view step_key, std::string_view message, float fraction);
// Picks the step key from the message's words and records the report; "Done" records nothing.
void stage_of(const EntryHandle& entry, std::string_view message, float fraction);
// What set_progress and finish do to the entry under its lock, as plain functions of the entry
// and the current instant.
void apply_progress(ActivityEntry& entry, std::string_view step_key, std::string_view message, float fraction,
                    Instant now);
void apply_finish(ActivityEntry& entry, const Status& outcome, Instant now);
// What set_paused does to the entry under its lock: a pause starts at `now` (a second pause keeps
// the first start); a resume adds the time since then to the total.
void apply_pause(ActivityEntry& entry, bool paused, Instant now);
// The step key stage_of picks for a message (for every message but "Done").
std::string_view stage_key(std::string_view message);
void set_note(const EntryHandle& entry, std::string note);
// Appends the planned steps, in order, skipping a name the entry already holds.
void add_steps(const EntryHandle& entry, const std::vector<ActivityStep>& steps);
// A document job ends its own step: `outcome` is Done or Failed (anything else is ignored); the
// end time is set when the step was running. Nothing happens when the step is unknown.
void end_step(const EntryHandle& entry, std::string_view step_key, StepState outcome);

// The background service's table of processing meetings: the latest (message, fraction) per
// meeting id.
struct Progress {
    std::string message;
    float fraction = 0.0F;
};
class ProgressTable {
public:
    void set(const std::string& meeting_id, Progress progress);
    std::optional<Progress> get(const std::string& meeting_id) const;
    void erase(const std::string& meeting_id);
    std::unordered_map<std::string, Progress> copy() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Progress> rows_;
};
using ProgressSink = std::function<void(std::string_view message, float fraction)>;
// A sink that stores each report under the meeting id, replacing the earlier one. It shares
// ownership of the table, so it stays valid however long the pipeline keeps it.
ProgressSink progress_sink(std::shared_ptr<ProgressTable> table, std::string meeting_id);

// ---------------------------------------------------------------------------------------------
// Job control

// How long a paused checkpoint sleeps between looks at the flags.
inline constexpr std::chrono::milliseconds kPausePoll{150};

// Success, or Cancelled. While the job is paused, waits (counted in `waiters` and `paused_ms`);
// a cancel ends the wait with Cancelled.
Status checkpoint(JobControl& control);

namespace detail {
// checkpoint with the time read from `now` and each wait taken by `sleep`.
Status checkpoint_with(JobControl& control, const std::function<Instant()>& now,
                       const std::function<void(std::chrono::milliseconds)>& sleep);
}  // namespace detail

// ---------------------------------------------------------------------------------------------
// The calling thread's job

struct JobBinding {
    EntryHandle entry;
    ControlHandle control;
    std::optional<std::size_t> task;  // the AI request running on this thread, if any
};

std::optional<JobBinding> current_binding();
// Replaces the thread's binding (releasing the previous one).
void bind_current(std::optional<JobBinding> binding);
// The bound control, or null.
ControlHandle current_job();
// checkpoint on the bound control; success when nothing is bound.
Status checkpoint_current();
// The bound control's cancel flag; false when nothing is bound.
bool is_cancelled_current();
// A check that answers the cancel flag of the job bound now, from any thread it is called on
// later (for the child-process runner's reader loop); always false when nothing is bound.
std::function<bool()> current_cancel_check();

// Binds for the lifetime of the object and then restores the binding found at construction,
// also when an exception leaves the scope.
class BindingScope {
public:
    explicit BindingScope(std::optional<JobBinding> binding);
    ~BindingScope();
    BindingScope(const BindingScope&) = delete;
    BindingScope& operator=(const BindingScope&) = delete;

private:
    std::optional<JobBinding> saved_;
};

// ---------------------------------------------------------------------------------------------
// AI request rows. The four updates act on the row bound to the calling thread; without one
// (no binding, no row, an index out of range) they do nothing. They never fail.

void set_task_status(std::string_view text, bool retrying);
void mark_task_running();
void add_task_progress(std::uint64_t count);
void append_task_stream(std::string_view text);

namespace detail {
struct TaskStart {
    Status cancelled;                      // failure: the job was cancelled; no row was made
    std::optional<JobBinding> saved;       // the binding to restore after the request
    EntryHandle entry;                     // null: no row
    std::size_t index = 0;
};
TaskStart begin_task(std::string step, std::string part, std::string label, std::string backend);
void end_task(const TaskStart& start, const ErrorChain* error);

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<Result<T>> : std::true_type {};
}  // namespace detail

// Runs one AI request (`request`, which returns a Result) as a row of the job bound to the
// calling thread and returns its result unchanged. Cancelled when the job is cancelled before
// the request starts (the request is then not run). Without a bound job it simply runs the
// request. While it runs, the thread's binding names the row; the earlier binding comes back
// afterwards, also when the request throws (the row then ends failed).
// `part` names the part of a split job the request serves (empty when the job is not split).
template <class F>
auto enter_activity(std::string step, std::string part, std::string label, std::string backend, F&& request)
    -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    static_assert(detail::is_result<R>::value, "an AI request returns a Result");
    detail::TaskStart start =
        detail::begin_task(std::move(step), std::move(part), std::move(label), std::move(backend));
    if (!start.cancelled) return std::unexpected(std::move(start.cancelled).error());
    if (!start.entry) return request();
    std::optional<R> result;
    try {
        result.emplace(request());
    } catch (const std::exception& e) {
        ErrorChain failure = ErrorChain::msg(fmt::format("AI request failed: {}", e.what()));
        detail::end_task(start, &failure);
        throw;
    } catch (...) {
        ErrorChain failure = ErrorChain::msg("AI request failed");
        detail::end_task(start, &failure);
        throw;
    }
    detail::end_task(start, *result ? nullptr : &result->error());
    return std::move(*result);
}

template <class F>
auto enter_activity(std::string step, std::string label, std::string backend, F&& request)
    -> std::invoke_result_t<F&> {
    return enter_activity(std::move(step), std::string(), std::move(label), std::move(backend),
                          std::forward<F>(request));
}

// ---------------------------------------------------------------------------------------------
// Scoped workers

namespace detail {
struct ScopedWorker {
    std::mutex join_mutex;
    std::optional<util::JoinHandle> thread;
    Status ended;  // the thread's own failure (a panic in the work), once joined
    void join() {
        std::lock_guard lock(join_mutex);
        if (thread && thread->joinable()) ended = thread->join();
    }
};
template <class R>
struct ScopedState : ScopedWorker {
    std::optional<R> result;
    bool taken = false;
};
std::optional<JobBinding> inherited_binding();

template <class F>
using worker_result_t = std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, Status,
                                           std::conditional_t<is_result<std::invoke_result_t<F&>>::value,
                                                              std::invoke_result_t<F&>,
                                                              Result<std::invoke_result_t<F&>>>>;
}  // namespace detail

// Owns the worker threads started in it and waits for every one of them before it is
// destroyed, so workers may use anything that outlives the scope.
class Scope {
public:
    Scope() = default;
    ~Scope() { join_all(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    // Waits for every thread started in the scope so far (also those started meanwhile).
    void join_all();
    // Takes a started worker into the scope (spawn_scoped_with_context does this).
    void adopt(std::shared_ptr<detail::ScopedWorker> worker);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<detail::ScopedWorker>> workers_;
};

template <class R>
class [[nodiscard]] ScopedJoinHandle {
public:
    explicit ScopedJoinHandle(std::shared_ptr<detail::ScopedState<R>> state) : state_(std::move(state)) {}
    // Waits for the worker and hands over its result: what the work returned, or its failure
    // ("thread '{name}' panicked at ...: ..." when an exception ended it). Joining twice is a bug
    // and panics, as for every named thread.
    R join() {
        state_->join();
        SORVIK_ASSERT(!state_->taken, "worker thread joined twice");
        state_->taken = true;
        if (!state_->ended) return std::unexpected(std::move(state_->ended).error());
        SORVIK_ASSERT(state_->result.has_value(), "worker thread ended without a result");
        return std::move(*state_->result);
    }

private:
    std::shared_ptr<detail::ScopedState<R>> state_;
};

// Starts a worker thread named `name` in `scope` (a named thread of util/thread.hpp: its stack,
// its alternate signal stack, its panic handling); the work runs under a copy of the caller's job
// binding (without its AI request row), and the worker's binding is empty again afterwards.
// Fails when the system refuses another thread.
template <class F>
auto spawn_scoped_with_context(Scope& scope, F&& work, std::string name = "worker")
    -> Result<ScopedJoinHandle<detail::worker_result_t<F>>> {
    using R = detail::worker_result_t<F>;
    auto state = std::make_shared<detail::ScopedState<R>>();
    auto body = [state, binding = detail::inherited_binding(), work = std::forward<F>(work)]() mutable {
        BindingScope bound(std::move(binding));
        if constexpr (std::is_void_v<std::invoke_result_t<decltype(work)&>>) {
            work();
            state->result.emplace();
        } else {
            state->result.emplace(work());
        }
    };
    state->thread.emplace(SORVIK_TRY(util::spawn_named(std::move(name), std::move(body))));
    scope.adopt(state);
    return ScopedJoinHandle<R>(std::move(state));
}

// ---------------------------------------------------------------------------------------------

namespace detail {
// For tests: leaves the entry's lock in the state a thread that failed while updating the entry
// leaves behind.
void break_entry_lock(const EntryHandle& entry);
}  // namespace detail

}  // namespace sorvik::activity
