/*
 * Judges from a process id in text whether that process has ended; text that is no usable id gives
 * false.
 */
#include "util/leftovers.hpp"

#include <charconv>
#include <cstdint>

#include "winsys/process.hpp"

namespace sorvik::util {

bool owner_gone(std::string_view pid) {
    if (pid.empty()) return false;
    for (char c : pid)
        if (c < '0' || c > '9') return false;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(pid.data(), pid.data() + pid.size(), value);
    // 4294967296 overflows 32 bits, sets ec and so gives false.
    if (ec != std::errc{} || end != pid.data() + pid.size() || value == 0) return false;
    return !winsys::process_running(value);
}

}  // namespace sorvik::util
