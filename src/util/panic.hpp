// Panics: unrecoverable internal errors, a broken invariant the code itself controls (never bad
// input, which is an ErrorChain). A panic throws util::Panic. Panic deliberately does not derive
// from std::exception, so the `catch (const std::exception&)` at module edges, which turns library
// exceptions into error values, never swallows one.
//
// Where a panic ends up:
//   - on a named thread (util/thread.hpp) the wrapper catches it, runs the panic hook and ends
//     only that thread; the owner sees the failure when joining;
//   - on the main thread it escapes main, reaches the terminate handler (install_terminate_handler)
//     which runs the hook and ends the process with kPanicExitCode. Any other exception that
//     escapes, and std::terminate itself, take the same road.
//
// The hook is a plain function pointer so that util stays below the crash module, which installs
// the real one (panic report, log record, error box).
//
// Thread-safety: every function may be called from any thread. The hook and the exit recorder are
// set once at start-up, before other threads run.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace sorvik::util {

// The exit status of a process that a panic ended.
inline constexpr int kPanicExitCode = 101;

// Return addresses of the calling thread's stack, innermost first, skipping `skip` frames above
// the caller.
std::vector<void*> capture_backtrace(int skip = 0);
// One line per frame: number, symbol (demangled) and offset, then the module and the address
// relative to it (enough to find the source line with addr2line).
std::string format_backtrace(const std::vector<void*>& frames);

class Panic {
public:
    Panic(std::string message, std::source_location where, std::vector<void*> frames);
    const std::string& message() const { return message_; }
    const std::source_location& where() const { return where_; }
    // The call stack where the panic was raised.
    const std::vector<void*>& frames() const { return frames_; }

private:
    std::string message_;
    std::source_location where_;
    std::vector<void*> frames_;
};

[[noreturn]] void panic(std::string message, std::source_location where = std::source_location::current());

// What a panic hook is told.
struct PanicInfo {
    std::optional<std::string> message;  // nullopt when the payload was not text
    std::string file;                    // empty when the place is not known
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    std::string thread;                  // current_thread_name() of the panicking thread
    std::vector<void*> frames;           // where it was raised, else where it was caught
};

// "{file}:{line}:{column}", or "unknown location".
std::string panic_location(const PanicInfo& info);
// The message, or "(no message)".
std::string panic_message(const PanicInfo& info);

// The information for an exception: a Panic gives its message, place and stack; another
// exception gives its what() text, with the stack at this call; anything else gives no message.
// A null pointer (std::terminate called with no exception) gives the message
// "terminate called without an active exception".
PanicInfo panic_info_from(std::exception_ptr error);

using PanicHook = void (*)(const PanicInfo&);
// Installs `hook` (nullptr restores the default) and returns the previous one.
PanicHook set_panic_hook(PanicHook hook);
PanicHook current_panic_hook();
// The runtime's usual message on standard error: "thread '{}' panicked at {}:\n{}\n".
void default_panic_hook(const PanicInfo& info);
// Runs the installed hook. Never throws; a panic inside the hook itself is not reported again.
void run_panic_hook(const PanicInfo& info);

// Called with the exit status just before exit_process ends the process (the crash module notes
// the status for the crash watchdog there).
using ExitRecorder = void (*)(int status);
void set_exit_recorder(ExitRecorder recorder);
// Ends the process at once with `status`, after the exit recorder. Static destructors do not run:
// other threads may still be using what they would destroy.
[[noreturn]] void exit_process(int status);

// Makes std::terminate (and so every exception that escapes main) run the panic hook and end the
// process with kPanicExitCode.
void install_terminate_handler();

}  // namespace sorvik::util

// A formatted panic: SORVIK_PANIC("queue {} lost its writer", name).
#define SORVIK_PANIC(...) ::sorvik::util::panic(::fmt::format(__VA_ARGS__))

// Guards an invariant the code itself controls; the message says what broke.
#define SORVIK_ASSERT(cond, ...)                                                                    \
    do {                                                                                            \
        if (!(cond)) [[unlikely]]                                                                   \
            ::sorvik::util::panic(::fmt::format("assertion failed: {}: {}", #cond, ::fmt::format(__VA_ARGS__))); \
    } while (0)
