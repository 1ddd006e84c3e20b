// Facts about processes and running child programs.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <cstdint>

namespace sorvik::util {

// Whether a live process with this id exists. A process that has ended but was not yet
// reaped by its parent does not count.
bool process_exists(std::uint32_t pid);

}  // namespace sorvik::util
