// GPU-use flags, crash markers and GPU blocks.
#include "crash/crash.hpp"

#include <atomic>
#include <ctime>

#include "crash/detail/files.hpp"
#include "paths/paths.hpp"
#include "util/atomic.hpp"
#include "util/local_time.hpp"
#include "util/text.hpp"
#include "winsys/graphics.hpp"

namespace sorvik::crash {

namespace fs = std::filesystem;

namespace {

// Constant-initialised and lock-free, so the crash handler may read it on the faulting thread.
thread_local std::atomic<std::uint8_t> t_gpu_flags{0};

// The enum value is the bit position: Window (0) gives 1 and Whisper (1) gives 2, so a new kind
// needs a value below 8 to fit the byte.
std::uint8_t bit_of(GpuUse kind) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(kind)); }

}  // namespace

std::string_view gpu_use_name(GpuUse kind) { return kind == GpuUse::Window ? "window-gpu" : "whisper-gpu"; }

std::uint8_t gpu_use_flags() { return t_gpu_flags.load(std::memory_order_relaxed); }

GpuUseGuard::GpuUseGuard(GpuUse kind) : bit_(bit_of(kind)) {
    // fetch_or returns the flags from before the call, so an inner guard of the same kind finds
    // its bit set and leaves the clearing to the outer one.
    was_set_ = (t_gpu_flags.fetch_or(bit_, std::memory_order_relaxed) & bit_) != 0;
    // The handler runs on this thread; keep the compiler from moving GPU work above the mark.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

GpuUseGuard::~GpuUseGuard() {
    // Keeps the compiler from moving GPU work below the clearing, where a fault would find the bit
    // already gone.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (!was_set_) t_gpu_flags.fetch_and(static_cast<std::uint8_t>(~bit_), std::memory_order_relaxed);
}

const std::string& driver_identity() {
    static const std::string identity = [] {
        std::string text = winsys::graphics_identity(winsys::graphics_adapters());
        return text.empty() ? std::string("linux-stand-in") : text;
    }();
    return identity;
}

fs::path marker_path(std::uint32_t pid, GpuUse kind) {
    return paths::logs_dir() / fmt::format("sorvik-{}-{}.fault", pid, gpu_use_name(kind));
}

fs::path crash_file_path(GpuUse kind) { return paths::app_dir() / fmt::format("{}-crash.txt", gpu_use_name(kind)); }

bool gpu_blocked(GpuUse kind) {
    auto text = detail::read_bytes(crash_file_path(kind));
    if (!text) return false;
    return util::first_line(*text) == driver_identity();
}

std::vector<GpuUse> check_gpu_markers(std::uint32_t pid, bool record) {
    std::vector<GpuUse> written;
    for (GpuUse kind : kGpuUses) {
        std::error_code ec;
        // A marker that cannot be deleted counts as absent.
        if (!fs::remove(marker_path(pid, kind), ec) || ec) continue;
        // The marker is deleted by now even when nothing gets recorded, so a second call for the
        // same pid finds none. A block that names another driver identity doesn't count here and
        // is overwritten.
        if (!record || gpu_blocked(kind)) continue;
        // The identity must stay the first line: gpu_blocked compares that line alone, so a
        // changed driver identity lifts the block while the file remains.
        std::string content = fmt::format("{}\nSorvik {} crashed in the graphics driver ({}) on {}.\n", driver_identity(),
                                          kProgramVersion, gpu_use_name(kind),
                                          util::local_time_text(
                                              std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()), "%Y-%m-%d %H:%M"));
        if (util::write_atomic(crash_file_path(kind), content)) written.push_back(kind);
    }
    return written;
}

const GpuBlockState& gpu_block_state() {
    // The braces fill the members by position, so this order must follow the declaration of
    // GpuBlockState.
    static const GpuBlockState state{gpu_blocked(GpuUse::Window), gpu_blocked(GpuUse::Whisper)};
    return state;
}

}  // namespace sorvik::crash
