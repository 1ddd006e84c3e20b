#include "parallel/parallel.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "util/thread.hpp"
#include "winsys/process.hpp"
#include "winsys/sync.hpp"

namespace sorvik::parallel {

namespace {

using Clock = std::chrono::steady_clock;

// How long a waiting member may spin (while the machine has room) before it sleeps: longer than
// the gap between two operations or two decoder steps, shorter than a time slice. A sleeper costs
// its waker a system call and itself the time to be scheduled again, which on a virtual machine's
// idle processor is tens of microseconds. A decoder step has a hundred barriers and a region's
// threads wait between steps too: a spin shorter than those gaps puts members to sleep mid-step.
constexpr auto kSpin = std::chrono::milliseconds(2);
constexpr unsigned kMaxTeam = 512;

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Threads of this process inside region work or spinning (not asleep in a wait of ours), and
// the members of the regions running now.
std::atomic<unsigned> g_awake{0};
// Team threads started, and callers inside a region: every thread of ours a region may have.
std::atomic<unsigned> g_started{0}, g_callers{0};
std::atomic<unsigned> g_in_regions{0};

std::atomic<std::uint64_t> g_regions{0}, g_wanted{0}, g_given{0}, g_sleeps{0};

// ---- The machine's load -------------------------------------------------------------------
//
// Other programs' demand is the larger of two readings, neither of which can take a thread of
// ours for another program's:
// - the processor time our processors spent busy, less the time this process used, over the
//   last quarter of a second or more (what the others got; see OthersMeter);
// - the system's runnable threads less every thread of this runtime that could be among them:
//   all the team threads it started and the callers inside regions (what the others want, when
//   they queue for processors that our threads share with them).
// Taking the runnable threads less those of ours that were awake went wrong: a thread of ours
// that has just been woken is runnable before it counts itself awake, and one going to sleep
// still runs after it no longer does, so every barrier of a team that sleeps made up "other
// programs"; the team shrank, slept more, and saw more of them, and a quiet machine ran teams of
// nine or, for minutes, of two.

// How often the machine's load is looked at, at most: a program that starts or ends is seen
// within a few decoder steps, and a look costs the waiter that takes it a few reads.
constexpr auto kLookEvery = std::chrono::milliseconds(25);
// How often the processor count (affinity and quota) is read again.
constexpr auto kProcessorsEvery = std::chrono::seconds(2);

std::atomic<MachineLoad (*)()> g_probe{nullptr};

struct Seen {
    std::mutex mutex;  // held by the thread taking a look
    std::atomic<std::int64_t> at_ns{0};
    std::atomic<unsigned> processors{1};
    std::atomic<unsigned> others_x16{0};  // sixteen times the smoothed count
    // Guarded by `mutex`.
    std::int64_t processors_ns = 0;
    OthersMeter meter;
    double queued = 0;  // at the last look
};
Seen g_seen;

std::int64_t now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Takes a look (or the probe's, which tests set, taken as it is).
void look(std::int64_t now) {
    std::unique_lock lock(g_seen.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;  // another thread is looking
    if (auto* probe = g_probe.load(std::memory_order_relaxed)) {
        const MachineLoad fresh = probe();
        g_seen.processors.store(std::max(1u, fresh.processors), std::memory_order_relaxed);
        g_seen.others_x16.store(16 * fresh.others, std::memory_order_relaxed);
        return;
    }
    if (g_seen.processors_ns == 0 || now - g_seen.processors_ns >= std::chrono::nanoseconds(kProcessorsEvery).count()) {
        g_seen.processors.store(winsys::usable_processor_count(), std::memory_order_relaxed);
        g_seen.processors_ns = now;
    }
    const auto busy = winsys::busy_processor_seconds();
    const double own = winsys::own_processor_seconds();
    if (!busy) return;  // no way to tell: as if the others were gone
    const unsigned runnable = winsys::runnable_thread_count().value_or(0);
    const unsigned ours = g_started.load(std::memory_order_relaxed) + g_callers.load(std::memory_order_relaxed);
    // Counted at one instant, where a kernel thread's moment of work counts as much as a program
    // that runs on: only threads that queued at two looks in a row count.
    const double queued_now = runnable > ours ? double(runnable - ours) : 0.0;
    const double queued = std::min(queued_now, g_seen.queued);
    g_seen.queued = queued_now;
    if (const std::optional<double> got = g_seen.meter.add(now, *busy, own)) {
        const double others = std::max(*got, queued);
        const double capped = std::min(others, double(kMaxTeam));
        // Smoothed over a few looks: a count of runnable threads is one instant's.
        const unsigned old_x16 = g_seen.others_x16.load(std::memory_order_relaxed);
        g_seen.others_x16.store(unsigned((3.0 * old_x16 + 16.0 * capped) / 4.0 + 0.5), std::memory_order_relaxed);
    } else {
        g_seen.others_x16.store(unsigned(16.0 * std::min(queued_now, double(kMaxTeam))), std::memory_order_relaxed);
    }
}

}  // namespace

std::optional<double> OthersMeter::add(std::int64_t at_ns, double busy_seconds, double own_seconds) {
    std::optional<double> got;
    if (count_ > 0) {
        if (at_ns <= readings_[(next_ + kKept - 1) % kKept].at_ns) return std::nullopt;
        // Newest first: the first reading a span older, or the oldest there is.
        const Reading* base = nullptr;
        for (std::size_t i = 1; i <= count_; ++i) {
            const Reading& r = readings_[(next_ + kKept - i) % kKept];
            base = &r;
            if (at_ns - r.at_ns >= kSpanNs) break;
        }
        const double seconds = double(at_ns - base->at_ns) * 1e-9;
        got = std::max(0.0, (busy_seconds - base->busy) - (own_seconds - base->own)) / seconds;
    }
    readings_[next_] = {at_ns, busy_seconds, own_seconds};
    next_ = (next_ + 1) % kKept;
    count_ = std::min(count_ + 1, kKept);
    return got;
}

namespace {

MachineLoad current_load() {
    static std::once_flag first;
    std::call_once(first, [] {
        const std::int64_t now = now_ns();
        look(now);
        g_seen.at_ns.store(now, std::memory_order_relaxed);
    });
    const std::int64_t now = now_ns();
    std::int64_t last = g_seen.at_ns.load(std::memory_order_relaxed);
    if (now - last >= std::chrono::nanoseconds(kLookEvery).count() &&
        g_seen.at_ns.compare_exchange_strong(last, now, std::memory_order_relaxed)) {
        look(now);
    }
    // Half a processor of other work leaves the processor to us.
    return {g_seen.processors.load(std::memory_order_relaxed), (g_seen.others_x16.load(std::memory_order_relaxed) + 8) / 16};
}

// Whether a waiting thread may spin now: a processor for every thread that wants one.
bool room_to_spin() {
    const MachineLoad load = current_load();
    return load.others + g_awake.load(std::memory_order_relaxed) <= load.processors;
}

// ---- Waiting --------------------------------------------------------------------------------

// Waits while `word` holds `value`: spins for a moment when `spin` and the machine has room, then
// sleeps. `sleepers` counts the sleeping waiters, so that the waker calls the kernel only for them.
void wait_while(const std::atomic<std::uint32_t>& word, std::uint32_t value, std::atomic<std::uint32_t>& sleepers,
                bool spin) {
    if (spin && room_to_spin()) {
        const auto until = Clock::now() + kSpin;
        for (unsigned i = 1;; ++i) {
            if (word.load(std::memory_order_acquire) != value) return;
            cpu_relax();
            if (i % 64 == 0 && Clock::now() >= until) break;
            // Another program may have started meanwhile: a spinning member would take its processor.
            if (i % 4096 == 0 && !room_to_spin()) break;
        }
    }
    if (word.load(std::memory_order_acquire) != value) return;
    g_sleeps.fetch_add(1, std::memory_order_relaxed);
    g_awake.fetch_sub(1, std::memory_order_relaxed);
    // Counted before the last look at the word, so a waker that changed it sees a sleeper.
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (word.load(std::memory_order_seq_cst) == value) winsys::wait_on_address(word, value);
    sleepers.fetch_sub(1, std::memory_order_relaxed);
    g_awake.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
}

// Changes `word` and wakes its sleepers, if there are any.
void advance(std::atomic<std::uint32_t>& word, const std::atomic<std::uint32_t>& sleepers) {
    word.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) > 0) winsys::wake_all_on_address(word);
}

// ---- Teams and their threads ----------------------------------------------------------------

struct Team {
    void (*fn)(void*) = nullptr;
    void* data = nullptr;
    unsigned size = 1;
    bool spin = false;
    alignas(64) std::atomic<std::uint32_t> arrived{0};
    alignas(64) std::atomic<std::uint32_t> generation{0};
    std::atomic<std::uint32_t> sleepers{0};
    alignas(64) std::atomic<std::uint32_t> single{0};
    alignas(64) std::atomic<std::uint32_t> finished{0};
    std::atomic<std::uint32_t> finish_sleepers{0};
};

struct Member {
    Team* team = nullptr;
    unsigned index = 0;
    std::uint32_t singles = 0;  // single constructs this member has reached in the region
};
thread_local Member t_member;

struct Worker {
    std::atomic<std::uint32_t> signal{0};  // changes when the worker is given a team
    std::atomic<std::uint32_t> sleepers{0};
    Team* team = nullptr;  // written before `signal` changes
    unsigned index = 0;
};

void run_member(Team& team, unsigned index) {
    t_member = {&team, index, 0};
    team.fn(team.data);
    t_member = {};
}

// Idle workers and spare team records. Neither is ever freed: a worker may still wake a team's
// master after the region ended, and the threads live as long as the process.
class Pool {
public:
    static Pool& get() {
        static Pool* pool = new Pool;
        return *pool;
    }

    // Up to `n` idle workers onto `crew`, under one lock.
    void take_idle(std::vector<Worker*>& crew, std::size_t n) {
        std::lock_guard lock(mutex_);
        while (n-- > 0 && !idle_.empty()) {
            crew.push_back(idle_.back());
            idle_.pop_back();
        }
    }

    // A worker for a team, started when none is idle; nullptr when no thread can be started.
    Worker* take() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                Worker* w = idle_.back();
                idle_.pop_back();
                return w;
            }
        }
        auto* w = new Worker;
        unsigned number = 0;
        {
            std::lock_guard lock(mutex_);
            number = ++started_;
        }
        try {
            g_awake.fetch_add(1, std::memory_order_relaxed);
            g_started.fetch_add(1, std::memory_order_relaxed);
            std::thread([this, w, number] { work(w, number); }).detach();
        } catch (const std::system_error&) {
            g_started.fetch_sub(1, std::memory_order_relaxed);
            g_awake.fetch_sub(1, std::memory_order_relaxed);
            delete w;
            return nullptr;
        }
        return w;
    }

    void put(const std::vector<Worker*>& crew) {
        if (crew.empty()) return;
        std::lock_guard lock(mutex_);
        // In reverse, so the next crew taken from the back is this one again, in its order.
        idle_.insert(idle_.end(), crew.rbegin(), crew.rend());
    }

    Team* team() {
        std::lock_guard lock(mutex_);
        if (teams_.empty()) return new Team;
        Team* t = teams_.back();
        teams_.pop_back();
        return t;
    }

    void give_back(Team* t) {
        std::lock_guard lock(mutex_);
        teams_.push_back(t);
    }

private:
    void work(Worker* w, unsigned number) {
        util::set_current_thread_name(fmt::format("engine-{}", number));
        util::AltSignalStack alt_stack;
        std::uint32_t seen = 0;
        for (;;) {
            wait_while(w->signal, seen, w->sleepers, true);
            seen = w->signal.load(std::memory_order_acquire);
            Team& team = *w->team;
            run_member(team, w->index);
            // The caller gives its crew back to the pool, all at once, when every member is
            // done: fourteen members queueing for the pool's lock at the end of each decoder
            // step cost more than the step's barriers. The team record outlives the region (see
            // above).
            advance(team.finished, team.finish_sleepers);
        }
    }

    std::mutex mutex_;
    std::vector<Worker*> idle_;
    std::vector<Team*> teams_;
    unsigned started_ = 0;
};

void barrier(Team& team) {
    const std::uint32_t generation = team.generation.load(std::memory_order_acquire);
    if (team.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == team.size) {
        team.arrived.store(0, std::memory_order_relaxed);
        advance(team.generation, team.sleepers);
        return;
    }
    wait_while(team.generation, generation, team.sleepers, team.spin);
}

void run_region(void (*fn)(void*), void* data, unsigned wanted) {
    if (t_member.team) {
        // A region inside a region: its caller alone, as OpenMP does without nested parallelism.
        const Member outer = t_member;
        Team solo;
        solo.fn = fn;
        solo.data = data;
        run_member(solo, 0);
        t_member = outer;
        return;
    }
    g_awake.fetch_add(1, std::memory_order_relaxed);
    g_callers.fetch_add(1, std::memory_order_relaxed);
    const MachineLoad load = current_load();
    if (wanted == 0) wanted = load.processors;
    const TeamPlan plan = plan_team(wanted, load, g_in_regions.load(std::memory_order_relaxed));

    Pool& pool = Pool::get();
    thread_local std::vector<Worker*> crew;
    crew.clear();
    pool.take_idle(crew, plan.size - 1);
    while (crew.size() + 1 < plan.size) {
        Worker* w = pool.take();
        if (!w) break;  // fewer threads: the engine reads the team's size
        crew.push_back(w);
    }
    Team& team = *pool.team();
    team.fn = fn;
    team.data = data;
    team.size = static_cast<unsigned>(crew.size()) + 1;
    team.spin = plan.spin;
    team.arrived.store(0, std::memory_order_relaxed);
    team.single.store(0, std::memory_order_relaxed);
    team.finished.store(0, std::memory_order_relaxed);
    g_in_regions.fetch_add(team.size, std::memory_order_relaxed);
    g_regions.fetch_add(1, std::memory_order_relaxed);
    g_wanted.fetch_add(wanted, std::memory_order_relaxed);
    g_given.fetch_add(team.size, std::memory_order_relaxed);

    for (std::size_t i = 0; i < crew.size(); ++i) {
        crew[i]->team = &team;
        crew[i]->index = static_cast<unsigned>(i) + 1;
        advance(crew[i]->signal, crew[i]->sleepers);
    }
    run_member(team, 0);
    for (;;) {
        const std::uint32_t done = team.finished.load(std::memory_order_acquire);
        if (done + 1 >= team.size) break;
        wait_while(team.finished, done, team.finish_sleepers, team.spin);
    }
    g_in_regions.fetch_sub(team.size, std::memory_order_relaxed);
    pool.put(crew);
    pool.give_back(&team);
    g_callers.fetch_sub(1, std::memory_order_relaxed);
    g_awake.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace

TeamPlan plan_team(unsigned wanted, const MachineLoad& load, unsigned ours) {
    const unsigned processors = std::max(1u, load.processors);
    const unsigned busy = load.others + ours;
    const unsigned free = busy >= processors ? 0 : processors - busy;
    const unsigned size = std::clamp(std::min(wanted, free), 1u, kMaxTeam);
    return {size, busy + size <= processors};
}

Stats stats() {
    return {g_regions.load(), g_wanted.load(), g_given.load(), g_sleeps.load()};
}

void set_load_probe(MachineLoad (*probe)()) {
    (void)current_load();  // the first look, if it has not been taken
    g_probe.store(probe);
    const std::int64_t now = now_ns();
    {
        std::lock_guard lock(g_seen.mutex);
        g_seen.meter = {};  // the system's load starts afresh
        g_seen.queued = 0;
        g_seen.others_x16.store(0, std::memory_order_relaxed);
    }
    look(now);
    g_seen.at_ns.store(now, std::memory_order_relaxed);
}

}  // namespace sorvik::parallel

extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned) {
    sorvik::parallel::run_region(fn, data, num_threads);
}

extern "C" void GOMP_barrier(void) {
    if (auto* team = sorvik::parallel::t_member.team; team && team->size > 1) sorvik::parallel::barrier(*team);
}

extern "C" bool GOMP_single_start(void) {
    auto& member = sorvik::parallel::t_member;
    if (!member.team) return true;
    const std::uint32_t mine = ++member.singles;
    std::uint32_t before = mine - 1;
    return member.team->single.compare_exchange_strong(before, mine, std::memory_order_acq_rel);
}

extern "C" int omp_get_num_threads(void) {
    const auto* team = sorvik::parallel::t_member.team;
    return team ? static_cast<int>(team->size) : 1;
}

extern "C" int omp_get_thread_num(void) { return static_cast<int>(sorvik::parallel::t_member.index); }
