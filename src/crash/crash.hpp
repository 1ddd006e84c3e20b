// Crash capture, panic reports, GPU crash markers and the crash watchdog.
#pragma once

namespace sorvik::crash {

struct GpuBlockState {
    bool window_blocked = false;
    bool whisper_blocked = false;
};

// Installs the panic hook and the crash signal handlers; called once by the entry.
void install_panic_hook();

// Worked out once per process on first use from the GPU crash markers.
const GpuBlockState& gpu_block_state();

}  // namespace sorvik::crash

#include <cstdint>
#include "util/error.hpp"

namespace sorvik::crash {

// `sorvik __watch PID [--restart]`: waits for the process and turns what it left into reports.
Status watchdog(std::uint32_t pid, bool restart);

}  // namespace sorvik::crash
