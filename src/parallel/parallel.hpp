// The parallel regions of the speech engine. ggml, compiled with OpenMP, calls five entry points
// of an OpenMP runtime (GOMP_parallel, GOMP_barrier, GOMP_single_start, omp_get_num_threads and
// omp_get_thread_num); this module implements them, in place of GCC's libgomp.
//
// Why not libgomp: the engine puts a barrier after each of the hundred or so operations of a
// decoder step, and libgomp's threads spin for milliseconds at each one. When other programs keep
// the processors busy, spinning threads spend their share of the processor waiting for a team-mate
// that has none: a minute of audio that takes seconds on a quiet machine took minutes. libgomp
// reads its wait policy once, when it is loaded, so it can either spin (fast when the machine is
// quiet, ruinous when it is busy) or always sleep (several times slower when quiet). Here each
// region looks at the machine: its threads spin briefly while there is a processor for every
// thread that wants one and sleep at once otherwise, and its team is no larger than the processors
// that other programs leave free. When none is free the caller runs the region alone: a team then
// waits at every barrier for a member the scheduler has put behind another program, and with every
// processor taken a team of three took nearly twice as long as the caller alone.
//
// Semantics are those the engine relies on: a region runs its function on a team (the caller is
// thread 0) and returns when every member has finished; a barrier waits for the whole team; a
// single construct runs on the first member that reaches it. A region started inside a region
// runs on its caller alone. Team threads ("engine-N") are kept for later regions and sleep while
// idle; they live as long as the process, as a runtime's pool does.
//
// Thread-safety: any thread may start a region; regions of different callers run at the same
// time, each with a team of its own. set_load_probe is for tests, before any region runs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace sorvik::parallel {

// What the machine is doing when a region starts.
struct MachineLoad {
    unsigned processors = 1;  // usable by this process
    unsigned others = 0;      // threads of other programs running or waiting for a processor
};

struct TeamPlan {
    unsigned size = 1;  // threads of the team, the caller included
    bool spin = false;  // whether waiting members may spin before they sleep
};

// The team for a region that asks for `wanted` threads while `ours` threads of other regions of
// this process are running.
TeamPlan plan_team(unsigned wanted, const MachineLoad& load, unsigned ours);

// Other programs' use of the processors, in processors, from readings of the time the
// processors spent busy and of the time this process used. The kernel counts busy time in whole
// ticks of 10 ms per processor, while this process's own time is exact: over one look of 25 ms a
// quiet machine running only this process then seems to hold up to a processor or two of other
// work, which is enough to stop a team spinning. So the use is measured over the readings of the
// last `kSpan` at least, where those ticks weigh a tenth as much.
class OthersMeter {
public:
    static constexpr std::int64_t kSpanNs = 250'000'000;

    // Adds a reading (times in seconds) and returns the use since the newest earlier reading at
    // least kSpan older (else the oldest kept); nothing for the first reading, or one no later.
    std::optional<double> add(std::int64_t at_ns, double busy_seconds, double own_seconds);

private:
    struct Reading {
        std::int64_t at_ns = 0;
        double busy = 0, own = 0;
    };
    static constexpr std::size_t kKept = 32;  // looks at most every 25 ms: more than a span
    std::array<Reading, kKept> readings_{};
    std::size_t count_ = 0, next_ = 0;
};

struct Stats {
    std::uint64_t regions = 0;
    std::uint64_t threads_wanted = 0;  // summed over the regions
    std::uint64_t threads_given = 0;
    std::uint64_t sleeps = 0;          // waits that ended asleep rather than spinning
};
Stats stats();

// Replaces the machine's load as regions see it (nullptr: the system's again).
void set_load_probe(MachineLoad (*probe)());

}  // namespace sorvik::parallel

// The entry points GCC's OpenMP code generation calls, with libgomp's signatures. Hidden: the
// engine inside this program binds to these, while a shared library that brings its own OpenMP
// runtime (libsoxr, under FFmpeg) keeps binding to that one.
extern "C" {
__attribute__((visibility("hidden"))) void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads,
                                                         unsigned flags);
__attribute__((visibility("hidden"))) void GOMP_barrier(void);
__attribute__((visibility("hidden"))) bool GOMP_single_start(void);
__attribute__((visibility("hidden"))) int omp_get_num_threads(void);
__attribute__((visibility("hidden"))) int omp_get_thread_num(void);
}
