// Crash capture: the fatal-signal handlers, the dump file and the exit record.
//
// Everything the handler needs is prepared at installation in fixed, process-wide buffers; the
// handler itself builds no path, allocates nothing and makes only the calls crash.hpp lists.
// The backtrace is written as raw return addresses: turning them into names would go through
// the dynamic loader under its lock, which the crashed thread may hold. The memory map written
// after them is all a reader needs to resolve them.
#include "crash/crash.hpp"

#include <execinfo.h>
#include <link.h>
#include <ucontext.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

#include "crash/detail/files.hpp"
#include "paths/paths.hpp"
#include "util/atomic.hpp"
#include "util/thread.hpp"
#include "winsys/process.hpp"

namespace sorvik::crash {

namespace fs = std::filesystem;

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kPathBytes = 4096;
// A fault this close below a thread's stack is taken as running off its end.
constexpr std::uintptr_t kStackGuardWindow = 256 * 1024;

// Write-once cells, filled before the handlers are installed (or the exit record enabled) and
// only read afterwards.
struct Prepared {
    char dump[kPathBytes];
    char markers[2][kPathBytes];
    char exit_record[kPathBytes];
    char exit_temp[kPathBytes];
    char start_line[64];  // "start {ticks}\n"
};
Prepared g_prepared{};
std::atomic<pid_t> g_pid{0};
std::once_flag g_prepare_once;
std::once_flag g_install_once;
std::once_flag g_exit_once;
std::atomic<bool> g_exit_record_enabled{false};
std::atomic<bool> g_dump_claimed{false};
std::atomic<bool> g_dump_done{false};

// The executable segments of the object this code is linked into (the program, or the module
// that holds the full program), so the handler can tell a fault in our own code from one in a
// library such as a graphics driver.
struct CodeRange {
    std::uintptr_t low = 0, high = 0;
};
CodeRange g_own_code{};

int find_own_code(dl_phdr_info* info, std::size_t, void* data) {
    auto* range = static_cast<CodeRange*>(data);
    const auto self = reinterpret_cast<std::uintptr_t>(&find_own_code);
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        low = std::min(low, start);
        high = std::max(high, start + ph.p_memsz);
    }
    if (self < low || self >= high) return 0;
    *range = {low, high};
    return 1;
}

std::uintptr_t fault_pc(const void* context) {
    if (!context) return 0;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

bool in_own_code(std::uintptr_t pc) { return pc != 0 && pc >= g_own_code.low && pc < g_own_code.high; }

void set_cell(char* cell, const fs::path& path) {
    const std::string& s = path.native();
    // A path that does not fit is left empty: no file rather than a wrong one.
    if (s.size() < kPathBytes) std::memcpy(cell, s.c_str(), s.size() + 1);
}

void prepare() {
    std::call_once(g_prepare_once, [] {
        auto pid = static_cast<std::uint32_t>(::getpid());
        set_cell(g_prepared.dump, dump_path(pid));
        (void)util::create_private_folders(paths::logs_dir());
        set_cell(g_prepared.markers[0], marker_path(pid, GpuUse::Window));
        set_cell(g_prepared.markers[1], marker_path(pid, GpuUse::Whisper));
        set_cell(g_prepared.exit_record, exit_record_path(pid));
        // Named ahead like every temporary file, so the handler only opens and renames.
        set_cell(g_prepared.exit_temp, util::next_temp_path(paths::logs_dir(), exit_record_path(pid)));
        // The first backtrace() loads the unwinder (dlopen, malloc); after that it finds frames
        // through _dl_find_object, which takes no lock, so the handler may call it.
        void* warm[4];
        (void)::backtrace(warm, 4);
        (void)::dl_iterate_phdr(&find_own_code, &g_own_code);
        g_pid.store(static_cast<pid_t>(pid));
    });
}

// ---- crash notes ----

// A slot is free (0), being filled or emptied (1) or live (2); the handler reads live ones only.
struct NoteSlot {
    std::atomic<int> state{0};
    std::atomic<pid_t> tid{0};
    char path[kPathBytes];
};
NoteSlot g_notes[kMaxCrashNotes];

void create_empty(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

void write_crash_notes() {
    const pid_t self = ::gettid();
    bool own = false;
    for (auto& slot : g_notes) {
        if (slot.state.load() == 2 && slot.tid.load() == self) own = true;
    }
    for (auto& slot : g_notes) {
        if (slot.state.load() != 2 || (own && slot.tid.load() != self)) continue;
        create_empty(slot.path);
    }
}

// ---- async-signal-safe output ----

class SignalOut {
public:
    explicit SignalOut(int fd) : fd_(fd) {}
    SignalOut& text(const char* s) {
        put(s, std::strlen(s));
        return *this;
    }
    SignalOut& dec(std::uint64_t v) {
        char buf[24];
        int i = sizeof buf;
        do {
            buf[--i] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        put(buf + i, sizeof buf - static_cast<std::size_t>(i));
        return *this;
    }
    SignalOut& sdec(std::int64_t v) {
        if (v < 0) {
            text("-");
            return dec(static_cast<std::uint64_t>(-(v + 1)) + 1);
        }
        return dec(static_cast<std::uint64_t>(v));
    }
    SignalOut& hex(std::uint64_t v, int width) {
        static const char digits[] = "0123456789ABCDEF";
        char buf[16];
        int n = 0;
        do {
            buf[15 - n++] = digits[v & 0xF];
            v >>= 4;
        } while (v != 0 && n < 16);
        while (n < width && n < 16) buf[15 - n++] = '0';
        put(buf + 16 - n, static_cast<std::size_t>(n));
        return *this;
    }
    void put(const char* p, std::size_t n) {
        while (n > 0) {
            ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }

private:
    int fd_;
};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

int open_for_write(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

void write_exit_record_raw(std::uint32_t code, int sig) {
    if (!g_exit_record_enabled.load() || !g_prepared.exit_record[0] || !g_prepared.exit_temp[0]) return;
    int fd = open_for_write(g_prepared.exit_temp);
    if (fd < 0) return;
    SignalOut out(fd);
    out.text("code 0x").hex(code, 8).text("\nsignal ").dec(static_cast<std::uint64_t>(sig)).text("\n").text(g_prepared.start_line);
    ::close(fd);
    ::rename(g_prepared.exit_temp, g_prepared.exit_record);
}

void copy_file_into(SignalOut& out, const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.put(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
}

void write_dump(int sig, const siginfo_t* info, std::uint32_t code, std::uint8_t flags) {
    if (!g_prepared.dump[0]) return;
    int fd = ::open(g_prepared.dump, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    SignalOut out(fd);
    const char* name = util::current_thread_name_for_signal();
    out.text("Sorvik crash dump\n");
    out.text("version: ").text(kProgramVersion.data()).text("\n");
    out.text("process: ").dec(static_cast<std::uint64_t>(::getpid())).text("\n");
    out.text("thread: ").dec(static_cast<std::uint64_t>(::gettid()));
    if (::gettid() == ::getpid()) out.text(" 'main'");
    else if (name[0]) out.text(" '").text(name).text("'");
    out.text("\n");
    out.text("signal: ").dec(static_cast<std::uint64_t>(sig)).text(" (").text(signal_name(sig)).text(")\n");
    if (info) {
        out.text("signal code: ").sdec(info->si_code).text("\n");
        out.text("fault address: 0x").hex(reinterpret_cast<std::uintptr_t>(info->si_addr), 16).text("\n");
    }
    out.text("exit code: 0x").hex(code, 8).text("\n");
    out.text("gpu use: 0x").hex(flags, 2).text("\n");
    out.text("\nbacktrace:\n");
    void* frames[64];
    int n = ::backtrace(frames, 64);
    for (int i = 0; i < n; ++i)
        out.text("#").dec(static_cast<std::uint64_t>(i)).text(" 0x").hex(reinterpret_cast<std::uintptr_t>(frames[i]), 16).text("\n");
    out.text("\nmemory map:\n");
    copy_file_into(out, "/proc/self/maps");
    ::close(fd);
}

bool is_stack_overflow(int sig, const siginfo_t* info) {
    if (sig != SIGSEGV || !info || info->si_code <= 0) return false;
    util::StackBounds stack = util::noted_thread_stack();
    auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
    return stack.low != 0 && addr < stack.low && stack.low - addr <= kStackGuardWindow;
}

void on_fatal_signal(int sig, siginfo_t* info, void* context) {
    int saved_errno = errno;
    if (g_pid.load() == ::getpid()) {
        std::uint8_t flags = gpu_use_flags();
        const bool overflow = is_stack_overflow(sig, info);
        if (flags != 0 && is_gpu_fault(sig, overflow, in_own_code(fault_pc(context)))) {
            for (int k = 0; k < 2; ++k) {
                if (!(flags & (1u << k)) || !g_prepared.markers[k][0]) continue;
                int fd = open_for_write(g_prepared.markers[k]);
                if (fd >= 0) ::close(fd);
            }
        }
        std::uint32_t code = exit_code_for_signal(sig, overflow);
        write_crash_notes();
        if (!g_dump_claimed.exchange(true)) {
            write_dump(sig, info, code, flags);
            write_exit_record_raw(code, sig);
            g_dump_done.store(true);
        } else {
            // Another thread crashed first and is writing the dump: give it time to finish
            // before this thread's signal ends the process.
            for (int i = 0; i < 200 && !g_dump_done.load(); ++i) {
                timespec ts{0, 10 * 1000 * 1000};
                ::nanosleep(&ts, nullptr);
            }
        }
    }
    struct sigaction dfl{};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    errno = saved_errno;
    // Pending until the handler returns; a hardware fault would also simply recur.
    ::raise(sig);
}

void on_process_exit(int status, void*) {
    if (g_pid.load() != ::getpid()) return;  // a forked child calling exit()
    write_exit_record_raw(static_cast<std::uint32_t>(status) & 0xFF, 0);
}

void record_exit_status(int status) {
    if (g_pid.load() != ::getpid()) return;
    write_exit_record_raw(static_cast<std::uint32_t>(status) & 0xFF, 0);
}

}  // namespace

CrashNote::CrashNote(const fs::path& file) {
    const std::string& text = file.native();
    if (text.size() >= kPathBytes) return;
    for (std::size_t i = 0; i < kMaxCrashNotes; ++i) {
        int expected = 0;
        if (!g_notes[i].state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(g_notes[i].path, text.c_str(), text.size() + 1);
        g_notes[i].tid.store(::gettid());
        g_notes[i].state.store(2);
        slot_ = static_cast<int>(i);
        return;
    }
}

CrashNote::~CrashNote() {
    if (slot_ >= 0) g_notes[slot_].state.store(0);
}

fs::path dump_path(std::uint32_t pid) { return paths::logs_dir() / fmt::format("sorvik-{}.dmp", pid); }
fs::path exit_record_path(std::uint32_t pid) { return paths::logs_dir() / fmt::format("exit-{}.txt", pid); }

std::uint32_t exit_code_for_signal(int signal_number, bool stack_overflow) {
    switch (signal_number) {
        case SIGSEGV: return stack_overflow ? 0xC00000FDu : 0xC0000005u;
        case SIGBUS: return 0xC0000006u;
        case SIGILL: return 0xC000001Du;
        case SIGFPE: return 0xC0000094u;
        case SIGABRT: return 0xC0000409u;
        default: return 0;
    }
}

bool is_gpu_fault(int signal_number, bool stack_overflow, bool in_own_code) {
    switch (signal_number) {
        case SIGSEGV:
        case SIGBUS: return !stack_overflow && !in_own_code;
        case SIGABRT: return true;  // a driver's failed assertion or heap check ends this way
        default: return false;
    }
}

void install_exception_handler() {
    prepare();
    std::call_once(g_install_once, [] {
        util::note_current_thread_stack();
        // The caller's thread (the main thread at start-up) keeps this stack for the process.
        static util::AltSignalStack main_stack;
        struct sigaction sa{};
        sa.sa_sigaction = &on_fatal_signal;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&sa.sa_mask);
        for (int sig : kFatalSignals) ::sigaction(sig, &sa, nullptr);
    });
}

void enable_exit_record() {
    prepare();
    std::call_once(g_exit_once, [] {
        auto pid = static_cast<std::uint32_t>(::getpid());
        std::uint64_t ticks = 0;
        if (auto self = winsys::process_info(pid)) ticks = self->start_ticks;
        auto line = fmt::format("start {}\n", ticks);
        std::memcpy(g_prepared.start_line, line.c_str(), std::min(line.size() + 1, sizeof g_prepared.start_line));
        g_prepared.start_line[sizeof g_prepared.start_line - 1] = '\0';
        // A record left by an earlier process that had the same id must not be read as ours.
        std::error_code ec;
        fs::remove(exit_record_path(pid), ec);
        util::set_exit_recorder(&record_exit_status);
        ::on_exit(&on_process_exit, nullptr);
        g_exit_record_enabled.store(true);
    });
}

Result<ExitRecord> read_exit_record(std::uint32_t pid) {
    fs::path path = exit_record_path(pid);
    auto text = SORVIK_TRY(detail::read_bytes(path));
    ExitRecord record;
    bool have_code = false;
    std::string_view rest = text;
    while (!rest.empty()) {
        auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        auto space = line.find(' ');
        if (space == std::string_view::npos) continue;
        std::string_view key = line.substr(0, space);
        std::string value(line.substr(space + 1));
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(value.c_str(), &end, key == "code" ? 16 : 10);
        if (errno != 0 || end == value.c_str() || *end != '\0') continue;
        if (key == "code" && v <= 0xFFFFFFFFull) {
            record.code = static_cast<std::uint32_t>(v);
            have_code = true;
        } else if (key == "signal") {
            record.signal = static_cast<int>(v);
        } else if (key == "start") {
            record.start_ticks = v;
        }
    }
    if (!have_code) return fail_fmt("{} holds no exit code", base::display(path));
    return record;
}

}  // namespace sorvik::crash
