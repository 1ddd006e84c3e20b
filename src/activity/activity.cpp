/*
 * Keeps the state of long jobs in memory, shared between working threads and the window. Updates
 * run as lambdas under a Guarded value's lock and readers get copies; the plain apply_ functions
 * hold the rules and take the instant as an argument. Pause and cancel travel the other way, as
 * atomic flags that a job's threads look at in checkpoint. A thread-local binding links a thread
 * to its job and one request row. begin_task sets that binding and end_task restores the old one,
 * so the two must be paired on one thread.
 */
#include "activity/activity.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include "base/ascii.hpp"
#include "util/panic.hpp"
#include "util/text.hpp"

namespace sorvik::activity {

namespace {

// A value behind a mutex that breaks for good when code fails while holding it, since the
// value may then be half-updated.
template <class T>
class Guarded {
public:
    template <class... Args>
    explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}

    // Runs `f` on the value under the lock; false (without running it) when the lock is broken.
    template <class F>
    bool with(F&& f) {
        // The lock outlives the try block below, so broken_ is set before another thread can get
        // in and see the half-updated value.
        std::lock_guard lock(mutex_);
        if (broken_) return false;
        try {
            std::forward<F>(f)(value_);
        } catch (...) {
            broken_ = true;
            // The caller still sees the failure; later callers just get false.
            throw;
        }
        return true;
    }

private:
    std::mutex mutex_;
    bool broken_ = false;
    T value_;
};

// Characters are Unicode scalar values counted in UTF-8: every byte that is not a
// continuation byte starts one.
bool starts_char(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

std::uint64_t char_count(std::string_view text) {
    return static_cast<std::uint64_t>(std::count_if(text.begin(), text.end(), starts_char));
}

// The first `limit` characters.
std::string_view first_chars(std::string_view text, std::size_t limit) {
    // Cuts in front of the start byte of the character after the limit, so no character is split.
    // With limit 1 and "éa" (bytes C3 A9 61) the scan passes C3 and A9 and stops at 61, returning
    // the two bytes of "é".
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_char(text[i]) && seen++ == limit) return text.substr(0, i);
    }
    return text;
}

// The last `limit` characters.
std::string_view last_chars(std::string_view text, std::size_t limit) {
    // Scans backwards and cuts at a start byte: for "aé" and limit 1 it skips the continuation
    // byte A9, counts C3 and returns "é". The limit must be at least 1, since with 0 the count
    // never matches and the whole text comes back.
    std::size_t seen = 0;
    for (std::size_t i = text.size(); i > 0; --i) {
        if (starts_char(text[i - 1]) && ++seen == limit) return text.substr(i - 1);
    }
    return text;
}

// The error on one line, cut at its first line feed (and a carriage return before it).
std::string first_line_status(const ErrorChain& error) {
    const std::string full = error.full();
    return std::string(first_chars(util::first_line(full), kTaskStatusChars));
}

// The apply_ functions accept whatever instant they are given, so a difference can come out
// negative; it then counts as zero rather than shrinking a total.
Clock::duration non_negative(Clock::duration d) { return d < Clock::duration::zero() ? Clock::duration::zero() : d; }

}  // namespace

// Defined here and only declared in the header, so code elsewhere can hold and pass an EntryHandle
// but cannot run anything under the entry's lock.
class SharedEntry {
public:
    explicit SharedEntry(Instant started) : state_(ActivityEntry{.started = started}) {}
    template <class F>
    bool with(F&& f) {
        return state_.with(std::forward<F>(f));
    }

private:
    Guarded<ActivityEntry> state_;
};

namespace {

struct Registry {
    Guarded<std::unordered_map<std::string, Job>> jobs;
};

// Never destroyed: job threads may still report while the process exits.
Registry& registry() {
    // Initialisation of a function-local static is thread-safe, so the first calls may come from
    // several threads at once.
    static Registry* const instance = new Registry();
    return *instance;
}

// Copies the two shared handles out, so the caller works on the job after the registry lock is
// released, and a replacement under the same key cannot free it meanwhile. An unknown key and a
// broken registry both give nothing.
std::optional<Job> lookup(const std::string& key) {
    std::optional<Job> found;
    registry().jobs.with([&](std::unordered_map<std::string, Job>& jobs) {
        if (auto it = jobs.find(key); it != jobs.end()) found = it->second;
    });
    return found;
}

// No lock is needed, as each thread sees its own slot. It starts empty on a new thread, so a
// worker must be given its binding explicitly.
thread_local std::optional<JobBinding> t_binding;

// Runs `f` on the row bound to this thread, if there is one.
template <class F>
void with_bound_task(F&& f) {
    if (!t_binding || !t_binding->task || !t_binding->entry) return;
    const std::size_t index = *t_binding->task;
    t_binding->entry->with([&](ActivityEntry& e) {
        // The index is checked under the entry's lock, because the task list can grow on other
        // threads.
        if (index < e.tasks.size()) f(e.tasks[index]);
    });
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ErrorChain cancelled() { return ErrorChain::msg("cancelled", ErrorKind::Cancelled); }

bool is_cancelled(const ErrorChain& error) { return error.has(ErrorKind::Cancelled); }

bool is_document_step(std::string_view name) { return name.starts_with("doc:"); }

Job new_job() {
    return Job{std::make_shared<SharedEntry>(Clock::now()), std::make_shared<JobControl>()};
}

// Pairs with a null handle are refused here, which is why list, find_running, set_paused and
// cancel can follow both pointers without checking them.
void insert(const std::string& key, Job job) {
    if (!job.entry || !job.control) return;
    registry().jobs.with([&](std::unordered_map<std::string, Job>& jobs) { jobs.insert_or_assign(key, std::move(job)); });
}

// The caller must hold the entry's lock or own the entry alone. The first outcome wins: a success
// reported after a failure changes nothing.
void apply_finish(ActivityEntry& e, const Status& outcome, Instant now) {
    if (e.finished) return;
    const bool was_cancelled = !outcome && is_cancelled(outcome.error());
    e.finished = now;
    e.note.reset();
    // A job can end while paused, for example by a cancel. The open pause is closed at the end
    // time; otherwise elapsed_excluding_pauses would subtract it only through paused_since.
    if (e.paused_since) {
        e.paused_total += non_negative(now - *e.paused_since);
        e.paused_since.reset();
    }
    e.paused = false;
    // Only the entry's request mark is cleared; the cancel flag in JobControl stays set, so
    // threads still running keep seeing it.
    e.cancel_requested = false;
    e.cancelled = was_cancelled;
    // A cancellation leaves error empty, so it can be told apart from a failure.
    if (!outcome && !was_cancelled) e.error = outcome.error().full();
    for (ActivityStep& step : e.steps) {
        if (outcome) {
            // Only a step that was running gets an end time. A pending step becomes Done without
            // one, since it never ran.
            if (step.state == StepState::Running) step.ended = now;
            if (step.state == StepState::Running || step.state == StepState::Pending) step.state = StepState::Done;
        } else if (step.state == StepState::Running) {
            step.state = StepState::Failed;
            step.ended = now;
        }
    }
}

void finish(const EntryHandle& entry, const Status& outcome) {
    if (!entry) return;
    entry->with([&](ActivityEntry& e) { apply_finish(e, outcome, Clock::now()); });
}

std::optional<ActivitySnapshot> snapshot(const Job& job) {
    if (!job.entry) return std::nullopt;
    std::optional<ActivitySnapshot> copy;
    job.entry->with([&](ActivityEntry& e) {
        // The copy is created inside the lambda, so it stays empty when a broken lock keeps the
        // lambda from running.
        copy.emplace();
        static_cast<ActivityEntry&>(*copy) = e;
    });
    // A pause takes effect only when a thread reaches a checkpoint, so until then the snapshot
    // says paused but not yet effective. The counter is atomic and is read after the entry's lock
    // is released.
    if (copy) copy->pause_effective = copy->paused && job.control && job.control->waiters.load() > 0;
    return copy;
}

std::optional<ActivitySnapshot> get(const std::string& key) {
    auto job = lookup(key);
    if (!job) return std::nullopt;
    return snapshot(*job);
}

std::vector<std::string> list() {
    std::vector<std::string> keys;
    // This takes entry locks while holding the registry lock. Code running under an entry's lock
    // must therefore not call into the registry, or two threads could wait for each other. The
    // keys come in no particular order.
    registry().jobs.with([&](std::unordered_map<std::string, Job>& jobs) {
        for (const auto& [key, job] : jobs) {
            bool running = false;
            const bool readable = job.entry->with([&](ActivityEntry& e) { running = !e.finished; });
            if (readable && running) keys.push_back(key);
        }
    });
    return keys;
}

std::optional<Job> find_running(const std::string& key) {
    auto job = lookup(key);
    if (!job) return std::nullopt;
    bool running = false;
    // The answer holds for the moment of the look only: the job may finish as soon as the entry's
    // lock is released.
    if (!job->entry->with([&](ActivityEntry& e) { running = !e.finished; }) || !running) return std::nullopt;
    return job;
}

bool set_paused(const std::string& key, bool paused) {
    auto job = find_running(key);
    if (!job) return false;
    // The flag first: threads must stop at their next checkpoint even if the bookkeeping below
    // is skipped.
    job->control->pause.store(paused);
    job->entry->with([&](ActivityEntry& e) { apply_pause(e, paused, Clock::now()); });
    return true;
}

void apply_pause(ActivityEntry& e, bool paused, Instant now) {
    if (paused) {
        if (!e.paused) e.paused_since = now;
    } else if (e.paused_since) {
        // With a pause at 10 s, a repeated pause at 12 s and a resume at 15 s, the start stays at
        // 10 s and 5 s are added. A resume without an open pause adds nothing.
        e.paused_total += non_negative(now - *e.paused_since);
        e.paused_since.reset();
    }
    e.paused = paused;
}

bool cancel(const std::string& key) {
    auto job = find_running(key);
    if (!job) return false;
    // This flag is what stops the job, at a thread's next checkpoint or cancel check; the mark in
    // the entry below only lets readers see that a cancel was requested.
    job->control->cancel.store(true);
    job->entry->with([](ActivityEntry& e) { e.cancel_requested = true; });
    return true;
}

Clock::duration elapsed_excluding_pauses(const ActivitySnapshot& snapshot) {
    return elapsed_excluding_pauses(snapshot, Clock::now());
}

// For a job started at 0 s with 20 s of completed pauses and paused again since 90 s, now = 100 s
// gives 100 - 20 - 10 = 70 s. Once finished is set, now no longer matters and the result stands
// still.
Clock::duration elapsed_excluding_pauses(const ActivitySnapshot& snapshot, Instant now) {
    const Instant end = snapshot.finished.value_or(now);
    Clock::duration paused = snapshot.paused_total;
    if (snapshot.paused_since) paused += non_negative(end - *snapshot.paused_since);
    const Clock::duration total = non_negative(end - snapshot.started);
    return paused > total ? Clock::duration::zero() : total - paused;
}

// ---------------------------------------------------------------------------------------------

void apply_progress(ActivityEntry& e, std::string_view step_key, std::string_view message, float fraction,
                    Instant now) {
    e.note.reset();
    auto it = std::find_if(e.steps.begin(), e.steps.end(), [&](const ActivityStep& s) { return s.name == step_key; });
    if (it == e.steps.end()) {
        e.steps.push_back(ActivityStep{.name = std::string(step_key)});
        // push_back may move the vector's storage, so the old iterator must not be used and the
        // new step is looked up again.
        it = std::prev(e.steps.end());
    }
    // A report for a step means that the ones listed before it are over, so the order of e.steps
    // matters. Steps already Failed stay so, and document steps are left to end_step.
    for (auto before = e.steps.begin(); before != it; ++before) {
        if (is_document_step(before->name)) continue;
        if (before->state == StepState::Running) {
            before->state = StepState::Done;
            before->ended = now;
        } else if (before->state == StepState::Pending) {
            before->state = StepState::Done;
        }
    }
    if (it->state != StepState::Running) {
        it->state = StepState::Running;
        // A step that runs again keeps its first start time.
        if (!it->started) it->started = now;
    }
    it->message = std::string(message);
    // The fraction never falls: after 0.6 a report of 0.4 leaves 0.6, and 1.3 counts as 1.
    if (!std::isnan(fraction)) it->fraction = std::max(it->fraction, std::clamp(fraction, 0.0F, 1.0F));
}

void set_progress(const EntryHandle& entry, std::string_view step_key, std::string_view message, float fraction) {
    if (!entry) return;
    entry->with([&](ActivityEntry& e) { apply_progress(e, step_key, message, fraction, Clock::now()); });
}

// Matching ignores ASCII case and uses word stems, so "decod" covers both "Decoding" and
// "decoded". A message with several hits takes the earliest rule: "Analyzing speaker notes" gives
// "speakers", not "notes".
std::string_view stage_key(std::string_view message) {
    const std::string lower = base::ascii_lower(message);
    struct Rule {
        std::string_view substring;
        std::string_view key;
    };
    // Order matters: the first hit wins ("reading attached" before "context", and so on).
    static constexpr Rule kRules[] = {
        {"decod", "decode"},        {"saving audio", "decode"}, {"reading attached", "context"},
        {"context", "context"},     {"speaker", "speakers"},    {"cleaning", "refine"},
        {"refin", "refine"},        {"analyz", "notes"},        {"merging", "notes"},
        {"notes", "notes"},         {"document", "documents"},
    };
    for (const Rule& rule : kRules) {
        if (lower.find(rule.substring) != std::string::npos) return rule.key;
    }
    // Also the answer for messages that match no rule, so an unfamiliar message is counted as
    // transcription.
    return "transcribe";
}

void stage_of(const EntryHandle& entry, std::string_view message, float fraction) {
    // Without this test "Done" would match no rule and be recorded as a running "transcribe" step.
    if (message == "Done") return;
    set_progress(entry, stage_key(message), message, fraction);
}

void set_note(const EntryHandle& entry, std::string note) {
    if (!entry) return;
    entry->with([&](ActivityEntry& e) { e.note = std::move(note); });
}

void add_steps(const EntryHandle& entry, const std::vector<ActivityStep>& steps) {
    if (!entry) return;
    entry->with([&](ActivityEntry& e) {
        for (const ActivityStep& step : steps) {
            // The check looks at the growing list, so a name that occurs twice in the input is
            // added once too. A known step keeps its state, times and message.
            const bool known =
                std::any_of(e.steps.begin(), e.steps.end(), [&](const ActivityStep& s) { return s.name == step.name; });
            if (!known) e.steps.push_back(step);
        }
    });
}

void end_step(const EntryHandle& entry, std::string_view step_key, StepState outcome) {
    if (!entry || (outcome != StepState::Done && outcome != StepState::Failed)) return;
    entry->with([&](ActivityEntry& e) {
        auto it = std::find_if(e.steps.begin(), e.steps.end(), [&](const ActivityStep& s) { return s.name == step_key; });
        if (it == e.steps.end()) return;
        // A step that ended earlier keeps its end time, though its state still changes to the new
        // outcome.
        if (it->state == StepState::Running) it->ended = Clock::now();
        it->state = outcome;
    });
}

void ProgressTable::set(const std::string& meeting_id, Progress progress) {
    std::lock_guard lock(mutex_);
    rows_.insert_or_assign(meeting_id, std::move(progress));
}

std::optional<Progress> ProgressTable::get(const std::string& meeting_id) const {
    std::lock_guard lock(mutex_);
    if (auto it = rows_.find(meeting_id); it != rows_.end()) return it->second;
    return std::nullopt;
}

void ProgressTable::erase(const std::string& meeting_id) {
    std::lock_guard lock(mutex_);
    rows_.erase(meeting_id);
}

// Returns a full copy, made under the lock, so the caller can walk it while sinks go on writing.
std::unordered_map<std::string, Progress> ProgressTable::copy() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

ProgressSink progress_sink(std::shared_ptr<ProgressTable> table, std::string meeting_id) {
    return [table = std::move(table), id = std::move(meeting_id)](std::string_view message, float fraction) {
        table->set(id, Progress{std::string(message), fraction});
    };
}

// ---------------------------------------------------------------------------------------------

Status checkpoint(JobControl& control) {
    return detail::checkpoint_with(control, [] { return Clock::now(); },
                                   [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
}

// Taking the clock and the sleep as parameters lets the wait be run without real time passing.
Status detail::checkpoint_with(JobControl& control, const std::function<Instant()>& now,
                               const std::function<void(std::chrono::milliseconds)>& sleep) {
    std::optional<Instant> wait_start;
    Status result;
    for (;;) {
        // Cancel is looked at before pause, so cancelling a paused job releases its threads
        // instead of leaving them to wait for a resume.
        if (control.cancel.load()) {
            result = fail(cancelled());
            break;
        }
        if (!control.pause.load()) break;
        // Only the first round of a wait counts the thread, however many polls follow. A resume or
        // cancel is noticed after the current sleep, so about 150 ms later at most.
        if (!wait_start) {
            wait_start = now();
            control.waiters.fetch_add(1);
        }
        sleep(kPausePoll);
    }
    // Both ways out of the loop pass here, so the waiter count is balanced after a cancel as well.
    // The time is summed over threads: two threads held for 3 s each add 6000 ms.
    if (wait_start) {
        control.waiters.fetch_sub(1);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(non_negative(now() - *wait_start));
        control.paused_ms.fetch_add(static_cast<std::uint64_t>(waited.count()));
    }
    return result;
}

std::optional<JobBinding> current_binding() { return t_binding; }

void bind_current(std::optional<JobBinding> binding) {
    // Swap first so the old handles are released after the slot already holds the new ones.
    std::optional<JobBinding> old = std::exchange(t_binding, std::move(binding));
}

ControlHandle current_job() { return t_binding ? t_binding->control : nullptr; }

Status checkpoint_current() {
    if (!t_binding || !t_binding->control) return {};
    return checkpoint(*t_binding->control);
}

bool is_cancelled_current() { return t_binding && t_binding->control && t_binding->control->cancel.load(); }

// The control handle is captured now, because a reader thread that calls the check later has a
// different binding or none. The check shares ownership, so the flag outlives the job's other
// handles.
std::function<bool()> current_cancel_check() {
    ControlHandle control = current_job();
    if (!control) return [] { return false; };
    return [control = std::move(control)] { return control->cancel.load(); };
}

// saved_ is initialised before the body replaces the binding. The object must be destroyed on the
// thread that made it, since the binding belongs to that thread; nested scopes unwind in reverse
// order.
BindingScope::BindingScope(std::optional<JobBinding> binding) : saved_(current_binding()) {
    bind_current(std::move(binding));
}

BindingScope::~BindingScope() { bind_current(std::move(saved_)); }

// ---------------------------------------------------------------------------------------------

void set_task_status(std::string_view text, bool retrying) {
    with_bound_task([&](AiTask& task) {
        task.status = std::string(first_chars(text, kTaskStatusChars));
        // With retrying false only the text changes and the state stays as it was.
        if (retrying) task.state = AiTaskState::Retrying;
    });
}

void mark_task_running() {
    with_bound_task([](AiTask& task) {
        // Rows that are already thinking, writing or ended are left alone. For the others the
        // status is emptied, so a retry message does not linger.
        if (task.state == AiTaskState::Queued || task.state == AiTaskState::Retrying) {
            task.state = AiTaskState::Thinking;
            task.status.clear();
        }
    });
}

void add_task_progress(std::uint64_t count) {
    with_bound_task([&](AiTask& task) {
        // Once answer text has arrived, late reasoning still counts but does not turn the row back
        // to Thinking.
        if (task.state != AiTaskState::Writing) task.state = AiTaskState::Thinking;
        task.reasoning_chars += count;
    });
}

void append_task_stream(std::string_view text) {
    with_bound_task([&](AiTask& task) {
        task.state = AiTaskState::Writing;
        // Only start bytes are counted, so a character split between two chunks counts once. The
        // total covers the whole answer, while the preview is trimmed below: 2390 characters plus
        // 20 make 2410, over 2400, and the last 1200 remain.
        task.answer_chars += char_count(text);
        task.preview.append(text);
        if (char_count(task.preview) > kPreviewMaxChars) task.preview = std::string(last_chars(task.preview, kPreviewKeepChars));
    });
}

namespace detail {

TaskStart begin_task(std::string step, std::string part, std::string label, std::string backend) {
    TaskStart start;
    // The default TaskStart means success without a row, on which enter_activity simply runs the
    // request.
    if (!t_binding || !t_binding->entry || !t_binding->control) return start;
    JobBinding job = *t_binding;
    // While the job is paused this waits, so a new request does not start during a pause. It runs
    // before the entry's lock is taken, so readers are not held up.
    if (auto ok = checkpoint(*job.control); !ok) {
        start.cancelled = std::move(ok);
        return start;
    }
    std::size_t index = 0;
    const bool added = job.entry->with([&](ActivityEntry& e) {
        // The size before the append is the new row's index. It stays valid because rows are only
        // ever appended.
        index = e.tasks.size();
        e.tasks.push_back(AiTask{.step = std::move(step),
                                 .part = std::move(part),
                                 .label = std::move(label),
                                 .backend = std::move(backend),
                                 .started = Clock::now()});
    });
    // A broken entry costs the row, not the request: it still runs, under the unchanged binding.
    if (!added) return start;
    // The old binding must be saved before bind_current replaces it, or end_task would have
    // nothing to restore.
    start.saved = t_binding;
    start.entry = job.entry;
    start.index = index;
    bind_current(JobBinding{job.entry, job.control, index});
    return start;
}

void end_task(const TaskStart& start, const ErrorChain* error) {
    // Needs a start whose entry is set, as begin_task returns when it made a row. The binding is
    // restored first, so it comes back even if the row can no longer be updated.
    bind_current(start.saved);
    std::optional<std::string> status;
    // Built before the lock is taken, so a failure while making the text cannot break the entry's
    // lock.
    if (error) status = first_line_status(*error);
    start.entry->with([&](ActivityEntry& e) {
        if (start.index >= e.tasks.size()) return;
        AiTask& task = e.tasks[start.index];
        task.finished = Clock::now();
        task.state = error ? AiTaskState::Failed : AiTaskState::Done;
        if (status) task.status = std::move(*status);
    });
}

std::optional<JobBinding> inherited_binding() {
    if (!t_binding || !t_binding->entry || !t_binding->control) return std::nullopt;
    // The row index is left out, so updates from a worker thread do not write into the row of the
    // request that started it.
    return JobBinding{t_binding->entry, t_binding->control, std::nullopt};
}

void break_entry_lock(const EntryHandle& entry) {
    struct Interrupted {};
    try {
        entry->with([](ActivityEntry&) { throw Interrupted{}; });
    } catch (const Interrupted&) {
    }
}

}  // namespace detail

// Workers are taken out under the lock but joined without it, since a running worker may call
// adopt on this scope and would otherwise block forever. The loop repeats until a round finds
// none, which catches workers added during the joins. A worker already joined through its handle
// is passed over.
void Scope::join_all() {
    for (;;) {
        std::vector<std::shared_ptr<detail::ScopedWorker>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(workers_);
        }
        if (batch.empty()) return;
        for (auto& worker : batch) worker->join();
    }
}

void Scope::adopt(std::shared_ptr<detail::ScopedWorker> worker) {
    std::lock_guard lock(mutex_);
    workers_.push_back(std::move(worker));
}

}  // namespace sorvik::activity
