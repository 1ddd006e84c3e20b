// Named threads. Every long-running activity runs on a thread made here: a 2 MiB stack, a kernel
// name (the first 15 bytes, as the kernel keeps no more) and the full name kept for reports, an
// alternate signal stack so crash handlers still run after a stack overflow, and a wrapper that
// turns a panic or any other escaping exception into the thread's failure. The owner sees that
// failure as an ErrorChain when it joins.
//
// Thread-safety: spawn_named may be called from any thread. A JoinHandle belongs to one owner;
// join() must not be called from two threads at once. The name functions read and write only the
// calling thread's own state.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/error.hpp"

namespace sorvik::util {

inline constexpr std::size_t kThreadStackBytes = 2 * 1024 * 1024;
// Linux keeps 16 bytes of a thread's name including the terminating NUL.
inline constexpr std::size_t kKernelThreadNameBytes = 15;

// The calling thread's name for reports: the full name given to a named thread, "main" for the
// process's main thread, "unnamed" for any other thread.
std::string current_thread_name();

// Whether the caller runs on the process's main thread (its thread id equals the process id).
bool is_main_thread();

// Names the calling thread: keeps the full name for reports and gives the kernel its first
// bytes (see kernel_thread_name). Threads made by spawn_named are named already; this is for
// threads another library starts.
void set_current_thread_name(std::string_view name);

// The name the kernel gets: at most kKernelThreadNameBytes bytes, cut back to a whole UTF-8
// character so tools that show thread names never see a broken one.
std::string kernel_thread_name(std::string_view name);

// For crash handlers (async-signal-safe): the calling thread's full name as a NUL-terminated
// text in the thread's own storage, cut at 63 bytes; the empty text when it has none.
const char* current_thread_name_for_signal();

// The stack range of the calling thread as noted by note_current_thread_stack (zero when not
// noted). Read by crash handlers (async-signal-safe) to tell a stack overflow from other faults.
struct StackBounds {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};
void note_current_thread_stack();
StackBounds noted_thread_stack();

// Gives the calling thread an alternate signal stack when it has none (a sanitizer runtime may
// have set one up already; that one is kept). Frees the stack it made when destroyed, on the
// same thread.
class AltSignalStack {
public:
    AltSignalStack();
    ~AltSignalStack();
    AltSignalStack(const AltSignalStack&) = delete;
    AltSignalStack& operator=(const AltSignalStack&) = delete;

private:
    void* memory_ = nullptr;
    std::size_t size_ = 0;
};

namespace detail {
struct ThreadState;
}

// The owner's side of a named thread. Destroying a handle that was not joined, or moving another
// handle over it, joins it (the owner's failure to join is a bug, but a silent detach would leave
// the thread running on freed data) and logs a failure nobody collected.
class JoinHandle {
public:
    JoinHandle(JoinHandle&& other) noexcept;
    JoinHandle& operator=(JoinHandle&& other) noexcept;
    JoinHandle(const JoinHandle&) = delete;
    JoinHandle& operator=(const JoinHandle&) = delete;
    ~JoinHandle();

    // Waits for the thread to end. Its failure: the error its body returned (with the context
    // "thread '{name}'"), or "thread '{name}' panicked at {location}: {message}" when a panic or
    // another exception ended it. Joining twice is a bug and panics.
    Status join();
    // Waits at most `limit` for the thread to end and joins it when it did: its join's result.
    // Nothing when it still runs; the handle then stays joinable. For an owner that must not wait
    // for ever on a thread stuck in a call it cannot interrupt.
    std::optional<Status> join_within(std::chrono::milliseconds limit);
    // Lets the thread run on alone (one that must not hold up its starter and uses nothing the
    // starter owns). A failure it ends with is logged, since nobody will join it. Only for a
    // joinable handle; the handle is then no longer joinable.
    void detach();
    bool joinable() const;
    const std::string& name() const;

private:
    friend Result<JoinHandle> spawn_thread(std::string name, std::move_only_function<Status()> body);
    explicit JoinHandle(std::shared_ptr<detail::ThreadState> state);
    void join_and_log_failure();
    std::shared_ptr<detail::ThreadState> state_;
};
using NamedThread = JoinHandle;

// Starts a named thread that runs `body`. Fails (with the operating system's reason) when the
// thread cannot be created.
Result<JoinHandle> spawn_thread(std::string name, std::move_only_function<Status()> body);

// `body` may return nothing or a Status.
template <class F>
Result<JoinHandle> spawn_named(std::string name, F&& body) {
    if constexpr (std::is_void_v<std::invoke_result_t<std::decay_t<F>&>>) {
        return spawn_thread(std::move(name), [b = std::forward<F>(body)]() mutable -> Status {
            b();
            return {};
        });
    } else {
        return spawn_thread(std::move(name), std::move_only_function<Status()>(std::forward<F>(body)));
    }
}

}  // namespace sorvik::util
