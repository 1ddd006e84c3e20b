// A child program for the crash tests: installs the crash handling like the entry does, then
// crashes, panics or exits as asked.
//
//   crash_child ACTION [GPU_FLAGS [DELAY_MS]]
//     ACTION: segv (a bad write inside the C library, as a driver would fault) own-segv (one in
//             this program's code) bus ill fpe abrt overflow panic throw throw-int exit-N two-threads
//             thread-ACTION (the action on a named thread, joined by main)
//             watched-ACTION (start the watchdog for this process first)
//             logged-ACTION (errors logged to standard error, as a console command does)
//             noted-ACTION (crash notes "note-main" by the main thread and "note-worker" by the
//             thread of a thread- action, in $SORVIK_HOME)
//     GPU_FLAGS: bit 0 window, bit 1 Whisper, set on the thread that runs the action
//   crash_child __watch PID [--restart]   the watchdog, as the program runs it
//   crash_child app --hidden              a restart: notes its arguments in $SORVIK_HOME/restarted
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crash/crash.hpp"
#include "util/log.hpp"
#include "util/panic.hpp"
#include "util/thread.hpp"

using namespace sorvik;

namespace {

volatile int g_keep_going = 1;
// Called through a volatile pointer so that the faulting write happens inside the library.
void* (*volatile g_memset)(void*, int, std::size_t) = &std::memset;
bool g_noted = false;

std::string home_file(const char* name) {
    const char* home = std::getenv("SORVIK_HOME");
    return std::string(home ? home : ".") + "/" + name;
}

[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[2048];
    frame[0] = static_cast<char>(depth);
    if (!g_keep_going) return frame[0];
    return recurse(depth + 1) + frame[0];
}

int act(const std::string& action, unsigned gpu_flags);

int on_named_thread(const std::string& action, unsigned gpu_flags) {
    auto t = util::spawn_named("crash-test-worker-thread", [action, gpu_flags] {
        std::optional<crash::CrashNote> note;
        if (g_noted) note.emplace(home_file("note-worker"));
        act(action, gpu_flags);
    });
    if (!t) {
        std::printf("spawn failed: %s\n", t.error().full().c_str());
        return 70;
    }
    auto r = t->join();
    std::printf("joined: %s\n", r ? "ok" : r.error().full().c_str());
    std::fflush(stdout);
    return 0;
}

int act(const std::string& action, unsigned gpu_flags) {
    std::optional<crash::GpuUseGuard> window, whisper;
    if (gpu_flags & 1) window.emplace(crash::GpuUse::Window);
    if (gpu_flags & 2) whisper.emplace(crash::GpuUse::Whisper);

    if (action.rfind("thread-", 0) == 0) return on_named_thread(action.substr(7), gpu_flags);
    if (action.rfind("exit-", 0) == 0) std::exit(std::atoi(action.c_str() + 5));
    if (action == "segv") g_memset(reinterpret_cast<void*>(16), 1, 64);
    if (action == "own-segv") *reinterpret_cast<volatile int*>(16) = 1;
    if (action == "bus") ::raise(SIGBUS);
    if (action == "ill") __builtin_trap();
    if (action == "fpe") ::raise(SIGFPE);
    if (action == "abrt") std::abort();
    if (action == "overflow") return recurse(0);
    if (action == "panic") util::panic("the test asked for a panic");
    if (action == "throw") throw std::runtime_error("an exception nobody caught");
    if (action == "throw-int") throw 42;
    if (action == "two-threads") {
        std::atomic<int> ready{0};
        auto crasher = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            *reinterpret_cast<volatile int*>(16) = 1;
        };
        auto a = util::spawn_named("crasher-a", crasher);
        auto b = util::spawn_named("crasher-b", crasher);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        return 71;
    }
    std::printf("unknown action %s\n", action.c_str());
    return 64;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return 64;

    crash::install_panic_hook();
    if (args[0] == "__watch" && args.size() >= 2) {
        bool restart = args.size() >= 3 && args[2] == "--restart";
        auto r = crash::watchdog(static_cast<std::uint32_t>(std::stoul(args[1])), restart);
        if (!r) {
            std::fprintf(stderr, "error: %s\n", r.error().full().c_str());
            return 1;
        }
        return 0;
    }
    if (args[0] == "app") {
        const char* home = std::getenv("SORVIK_HOME");
        std::ofstream out(std::string(home ? home : ".") + "/restarted");
        for (const auto& a : args) out << a << '\n';
        return 0;
    }

    std::string action = args[0];
    unsigned gpu_flags = args.size() > 1 ? static_cast<unsigned>(std::stoul(args[1])) : 0;
    int delay_ms = args.size() > 2 ? std::stoi(args[2]) : 0;
    if (action.rfind("logged-", 0) == 0) {
        util::log::install({{util::log::console_writer(), util::log::Level::Warning}}, true);
        action = action.substr(7);
    }
    std::optional<crash::CrashNote> note;
    if (action.rfind("noted-", 0) == 0) {
        g_noted = true;
        note.emplace(home_file("note-main"));
        action = action.substr(6);
    }
    if (action.rfind("watched-", 0) == 0) {
        crash::start_watchdog();
        action = action.substr(8);
    } else {
        crash::enable_exit_record();
    }
    if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    return act(action, gpu_flags);
}
