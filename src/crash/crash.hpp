// Crash capture, panic reports, GPU crash markers and the crash watchdog.
//
// A fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) leaves one dump file per process,
// a marker per GPU use the crashing thread had open when the fault counts as the graphics
// code's (is_gpu_fault), and, in a watched process, an exit record.
// A panic leaves a panic report. The watchdog, a second copy of the program started by the
// background service, waits for the service's process to end and turns all of that into a crash
// report and into GPU blocks that the next start reads.
//
// Files (logs folder = paths::logs_dir(), data folder = paths::app_dir(), {pid} decimal):
//   logs/"sorvik-{pid}.dmp"            dump of the first fatal signal of the process
//   logs/"sorvik-{pid}-{kind}.fault"   empty marker: crashed while using the GPU for {kind}
//   logs/"exit-{pid}.txt"              exit record of a watched process (Linux cannot read the
//                                      exit status of a process it did not start)
//   logs/"panic-{pid}.txt"             the last panic report of the process
//   logs/"crash-{time}.txt"            the watchdog's crash report
//   data/"{kind}-crash.txt"            a GPU block: the driver identity, then a sentence
//
// Thread-safety: every function may be called from any thread unless it says otherwise. The
// install functions are called once at start-up, before other threads run.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "util/panic.hpp"

namespace sorvik::crash {

// The program's version as the reports show it.
inline constexpr std::string_view kProgramVersion = SORVIK_VERSION;
// The platform word of the reports and of what is sent with feedback.
inline constexpr std::string_view kPlatformWord = "linux";
// The processor word: "x86_64", "aarch64" or "unknown".
std::string_view processor_word();

// ---- GPU use, markers and blocks ----------------------------------------------------------

enum class GpuUse : std::uint8_t { Window = 0, Whisper = 1 };
inline constexpr std::array<GpuUse, 2> kGpuUses{GpuUse::Window, GpuUse::Whisper};

// "window-gpu" or "whisper-gpu".
std::string_view gpu_use_name(GpuUse kind);

// The calling thread's GPU-use flags: bit 0 window, bit 1 Whisper. Only the crash handler reads
// another moment's value; callers use GpuUseGuard.
std::uint8_t gpu_use_flags();

// Sets the calling thread's bit for `kind` while it lives and clears it at the end unless it was
// already set when the guard was made, so nested uses leave it set. Must be destroyed on the
// thread that made it.
class GpuUseGuard {
public:
    explicit GpuUseGuard(GpuUse kind);
    ~GpuUseGuard();
    GpuUseGuard(const GpuUseGuard&) = delete;
    GpuUseGuard& operator=(const GpuUseGuard&) = delete;
    bool was_set_before() const { return was_set_; }

private:
    std::uint8_t bit_;
    bool was_set_;
};

// The graphics driver identity, computed once per process: the adapters and driver versions
// (winsys::graphics_identity), or the fixed text "linux-stand-in" on a machine that shows none:
// never empty, since an empty identity would match an empty first line for ever and a block
// could not lift.
const std::string& driver_identity();

std::filesystem::path marker_path(std::uint32_t pid, GpuUse kind);
std::filesystem::path crash_file_path(GpuUse kind);

// Whether `kind` must stay off the graphics card: the first line of its crash file (without a
// carriage return before the line feed) equals the current driver identity. An unreadable crash
// file means no block.
bool gpu_blocked(GpuUse kind);

// Deletes the markers of the ended process `pid`. With `record`, writes the crash file of every
// kind whose marker existed and which is not blocked already, and returns those kinds in kind
// order (a kind whose crash file could not be written is left out).
std::vector<GpuUse> check_gpu_markers(std::uint32_t pid, bool record);

struct GpuBlockState {
    bool window_blocked = false;
    bool whisper_blocked = false;
};

// Worked out once per process on first use; later crash files take effect at the next start.
const GpuBlockState& gpu_block_state();

// ---- Crash capture ------------------------------------------------------------------------

// Prepares the dump, marker and exit-record paths of this process, gives the calling thread an
// alternate signal stack and installs the handlers of the fatal signals. The handlers call only
// async-signal-safe functions: open, read, write, close, rename, nanosleep, getpid, gettid,
// strlen, sigemptyset, sigaction and raise, plus backtrace(), warmed up at installation so that
// it no longer loads anything; besides, they only read memory prepared beforehand (the paths,
// the thread's name, stack bounds and GPU-use flags). The backtrace goes into the dump as raw
// return addresses, resolved later against the memory map the dump also holds. The handlers
// then restore the default action and raise the signal again, so the process still ends as it
// would have. Called by install_panic_hook.
void install_exception_handler();

// Makes this process leave an exit record for its watchdog: at a normal exit (the status of
// exit() or a return from main), at exit_process (a panic) and from the crash handlers (the
// signal's code). Called by start_watchdog; only watched processes leave records, so
// unwatched command-line runs leave nothing behind.
void enable_exit_record();

// Whether a fatal signal on a thread that was using the graphics card counts as a crash in the
// graphics code, so that its GPU markers are written: an access fault (SIGSEGV, SIGBUS) outside
// the program's own code, or an abort. A stack overflow, an illegal instruction, an arithmetic
// fault and any access fault in the program's own code are the program's, whatever the thread
// was doing: blaming the driver for them would switch drawing to software for nothing and
// restart into the same crash.
bool is_gpu_fault(int signal_number, bool stack_overflow, bool in_own_code);

std::filesystem::path dump_path(std::uint32_t pid);
std::filesystem::path exit_record_path(std::uint32_t pid);

// The 32-bit exit code a fatal signal stands for (the codes the watchdog reads as crashes):
// SIGSEGV 0xC0000005 (0xC00000FD when the fault hit the guard below the thread's stack),
// SIGBUS 0xC0000006, SIGILL 0xC000001D, SIGFPE 0xC0000094, SIGABRT 0xC0000409; 0 for others.
std::uint32_t exit_code_for_signal(int signal_number, bool stack_overflow = false);

// What a watched process recorded about its end.
struct ExitRecord {
    std::uint32_t code = 0;   // exit status, or the signal's code
    int signal = 0;           // 0 for an exit
    std::uint64_t start_ticks = 0;  // the process's start time in clock ticks since boot
};

// Reads and parses "exit-{pid}.txt".
Result<ExitRecord> read_exit_record(std::uint32_t pid);

// ---- Crash notes --------------------------------------------------------------------------

// A file the crash handlers create when a fatal signal ends the process while the note lives,
// so the next start can tell what the process was doing when it died (a meeting whose
// processing crashed is then not started again by itself). When the faulting thread made notes,
// only those are created; otherwise (a fault on a thread some library started) all of them.
// At most kMaxCrashNotes live at once; further ones record nothing. A path longer than the
// handler's buffers records nothing either. The file is never created otherwise: a normal end,
// SIGKILL or a power cut leave none.
inline constexpr std::size_t kMaxCrashNotes = 32;

class CrashNote {
public:
    explicit CrashNote(const std::filesystem::path& file);
    ~CrashNote();
    CrashNote(const CrashNote&) = delete;
    CrashNote& operator=(const CrashNote&) = delete;

private:
    int slot_ = -1;
};

// ---- Panic reports and the error box ------------------------------------------------------

// Installs the panic hook, the terminate handler, the exit recorder and the crash handlers.
// Called once by the entry. A panic is then reported once: the report file and one log record
// (and the box, when a window installed one). A hook installed before still runs after it; the
// default hook's text on standard error only when there was none and no log writer took the
// record.
void install_panic_hook();

struct PanicReport {
    std::string text;
    std::filesystem::path path;  // where it was written, or would have been
    bool logged = false;         // a log writer took the record
};

// "PANIC in thread '{}' at {}: {}\n{header}\n\nBacktrace:\n{}"; logged as one error record
// ("sorvik::crash") and written to "panic-{pid}.txt" (a failed write is ignored).
PanicReport build_panic_report(const util::PanicInfo& info);

// "Sorvik {version} on linux x86_64", with " (build {})" when the build number is known.
std::string report_header();

std::filesystem::path panic_report_path(std::uint32_t pid);

// Shows a message box. The desktop box is the default; tests put a recorder in its place.
using ErrorBoxFn = void (*)(const std::string& title, const std::string& text);
ErrorBoxFn set_error_box(ErrorBoxFn show);  // returns the previous one; nullptr restores the desktop box
ErrorBoxFn current_error_box();             // never null
// Writes the title and text to standard error and to the log.
void error_box_stand_in(const std::string& title, const std::string& text);
// The stand-in, and where no person reads a terminal (the window started from the desktop's menu
// or at login, with its output on the null device) a desktop dialog too: zenity's error box when
// a display is named and zenity is installed, else a desktop notification. The dialog runs on its
// own, outliving this process: returns once it has started.
void desktop_error_box(const std::string& title, const std::string& text);

// Shows `text` under `title` in the current box on the calling thread, unless this process has
// shown a box already (once per process, whichever comes first). The desktop box only shows its
// dialog here, and only where no terminal is usable: standard error and the log have what it
// would say already (the panic report, the failed command's error line).
void show_error_box_once(const std::string& title, const std::string& text);

// The error box of a panic, "Sorvik error", as show_error_box_once shows it, on a thread of its
// own; the first panic of the process takes the turn. Returns at once.
void show_error_box(std::string_view report, const std::filesystem::path& report_path);

// The last `n` lines of a text file joined by line feeds (invalid UTF-8 replaced by U+FFFD);
// the empty text when the file cannot be read.
std::string tail_lines(const std::filesystem::path& path, std::size_t n);

// ---- Watchdog -----------------------------------------------------------------------------

// Whether an exit code counts as a crash: 101 (a panic), 3 (an abort), and 0xC0000000 to
// 0xFFFFFFFE except 0xC000013A (Ctrl+C).
bool is_crash_exit(std::uint32_t code);
std::string_view exit_cause(std::uint32_t code);

struct WatchOptions {
    // How long to let the ended process's files settle before reading them.
    std::chrono::milliseconds settle{3000};
    // Open the logs folder in the desktop's file manager after a crash.
    bool reveal_report = true;
    // The program the restart starts; empty means the running program itself.
    std::filesystem::path program;
};

// `sorvik __watch PID [--restart]`: waits for process `pid` to end, reads its exit record and,
// after a crash, writes "crash-{time}.txt", records GPU blocks, shows the "Sorvik crashed" box
// and, with `restart` and a new GPU block, starts the program again as `app --hidden`. Fails when
// the process cannot be opened or waited on, when its exit status cannot be read, or when the
// report cannot be written; a failure never counts as a clean exit.
Status watchdog(std::uint32_t pid, bool restart);
Status watchdog(std::uint32_t pid, bool restart, const WatchOptions& options);

// Starts the watchdog for this process: the program itself (/proc/self/exe) with "__watch", the
// process id and, unless this process runs as `daemon`, "--restart"; detached in its own session
// with standard streams on /dev/null. Enables the exit record first. A failure is logged
// ("crash watchdog not started: {}").
void start_watchdog();

}  // namespace sorvik::crash
