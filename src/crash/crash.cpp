#include "crash/crash.hpp"

namespace sorvik::crash {

// Placeholder until crash capture lands.
void install_panic_hook() {}
const GpuBlockState& gpu_block_state() {
    static const GpuBlockState state{};
    return state;
}

}  // namespace sorvik::crash

namespace sorvik::crash {
Status watchdog(std::uint32_t, bool) { return fail_msg("the crash watchdog is not built yet"); }
}  // namespace sorvik::crash
