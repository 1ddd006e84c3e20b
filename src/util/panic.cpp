/*
 * Turns a broken invariant or an uncaught exception into a report and a process exit. panic throws
 * with the stack captured at the throw; on_terminate builds a PanicInfo from the current exception
 * through panic_info_from and passes it to run_panic_hook, which calls the installed hook or the
 * default one. It then leaves through exit_process, so the exit recorder runs before the process
 * ends. The hook and the recorder are atomics, read without a lock.
 */
#include "util/panic.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "util/thread.hpp"

namespace sorvik::util {

namespace {

constexpr int kMaxFrames = 128;

std::atomic<PanicHook> g_hook{nullptr};
std::atomic<ExitRecorder> g_exit_recorder{nullptr};
// Per thread, so a panic raised inside the hook is dropped while another thread's panic still gets
// its report.
thread_local bool t_in_hook = false;

std::string demangle(const char* name) {
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter. It fails for a
    // plain C name such as main, which is then returned unchanged.
    std::unique_ptr<char, decltype(&std::free)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

}  // namespace

std::vector<void*> capture_backtrace(int skip) {
    void* frames[kMaxFrames];
    int n = ::backtrace(frames, kMaxFrames);
    // panic passes skip 1, so first is 2 and the frames of capture_backtrace and panic both go.
    // The min leaves an empty range when the stack is shorter than that.
    int first = std::min(n, skip + 1);  // this function's own frame goes too
    return std::vector<void*>(frames + first, frames + n);
}

std::string format_backtrace(const std::vector<void*>& frames) {
    std::string out;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        auto addr = reinterpret_cast<std::uintptr_t>(frames[i]);
        // A return address points after the call; look up the call itself.
        auto lookup = i == 0 ? addr : addr - 1;
        Dl_info dl{};
        bool found = ::dladdr(reinterpret_cast<void*>(lookup), &dl) != 0;
        std::string symbol = found && dl.dli_sname ? demangle(dl.dli_sname) : std::string("<unknown>");
        // Offsets count from addr, not lookup: a symbol at 0x1000 with return address 0x1010
        // prints +0x10.
        auto sym_off = found && dl.dli_saddr ? addr - reinterpret_cast<std::uintptr_t>(dl.dli_saddr) : 0;
        out += fmt::format("{:>4}: {}", i, symbol);
        if (found && dl.dli_saddr) out += fmt::format("+0x{:x}", sym_off);
        out += '\n';
        if (found && dl.dli_fname) {
            auto rel = addr - reinterpret_cast<std::uintptr_t>(dl.dli_fbase);
            out += fmt::format("        at {}+0x{:x}\n", dl.dli_fname, rel);
        } else {
            out += fmt::format("        at 0x{:x}\n", addr);
        }
    }
    return out;
}

Panic::Panic(std::string message, std::source_location where, std::vector<void*> frames)
    : message_(std::move(message)), where_(where), frames_(std::move(frames)) {}

void panic(std::string message, std::source_location where) {
    throw Panic(std::move(message), where, capture_backtrace(1));
}

std::string panic_location(const PanicInfo& info) {
    if (info.file.empty()) return "unknown location";
    return fmt::format("{}:{}:{}", info.file, info.line, info.column);
}

std::string panic_message(const PanicInfo& info) { return info.message.value_or("(no message)"); }

PanicInfo panic_info_from(std::exception_ptr error) {
    PanicInfo info;
    info.thread = current_thread_name();
    if (!error) {
        info.message = "terminate called without an active exception";
        info.frames = capture_backtrace(1);
        return info;
    }
    try {
        // Rethrowing reveals the type behind the pointer. Panic needs its own handler: the
        // std::exception one does not match it, and the last one would lose its message and
        // original stack.
        std::rethrow_exception(error);
    } catch (const Panic& p) {
        info.message = p.message();
        info.file = p.where().file_name();
        info.line = p.where().line();
        info.column = p.where().column();
        info.frames = p.frames();
    } catch (const std::exception& e) {
        info.message = e.what();
        info.frames = capture_backtrace(1);
    } catch (...) {
        info.frames = capture_backtrace(1);
    }
    return info;
}

PanicHook set_panic_hook(PanicHook hook) { return g_hook.exchange(hook); }
PanicHook current_panic_hook() { return g_hook.load(); }

void default_panic_hook(const PanicInfo& info) {
    auto text = fmt::format("thread '{}' panicked at {}:\n{}\n", info.thread, panic_location(info), panic_message(info));
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void run_panic_hook(const PanicInfo& info) {
    if (t_in_hook) return;
    t_in_hook = true;
    try {
        // Loaded once, so the null test and the call see the same pointer.
        PanicHook hook = g_hook.load();
        (hook ? hook : &default_panic_hook)(info);
    } catch (...) {
        // The hook reports panics; one that fails itself has nobody left to tell.
    }
    t_in_hook = false;
}

void set_exit_recorder(ExitRecorder recorder) { g_exit_recorder.store(recorder); }

void exit_process(int status) {
    if (ExitRecorder r = g_exit_recorder.load()) r(status);
    // _Exit need not flush stdio, so buffered output could be lost without this.
    std::fflush(nullptr);
    std::_Exit(status);
}

namespace {

std::atomic<pid_t> g_terminating_thread{0};

[[noreturn]] void on_terminate() {
    pid_t self = ::gettid();
    pid_t expected = 0;
    // The first thread swaps 0 for its id and goes on to report; the slot is never reset. A failed
    // exchange writes the holder's id into expected, which tells a repeat on the same thread from
    // a second thread.
    if (!g_terminating_thread.compare_exchange_strong(expected, self)) {
        // Terminate again on the same thread means the hook itself failed: stop now. On another
        // thread, give the first one time to finish its report before ending the process.
        if (expected != self) std::this_thread::sleep_for(std::chrono::seconds(5));
        exit_process(kPanicExitCode);
    }
    run_panic_hook(panic_info_from(std::current_exception()));
    exit_process(kPanicExitCode);
}

}  // namespace

void install_terminate_handler() { std::set_terminate(&on_terminate); }

}  // namespace sorvik::util
