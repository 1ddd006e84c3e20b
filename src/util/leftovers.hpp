// Files and folders a process names with its own id, so that a later run can tell the leftovers
// of an owner that was killed from those of one that still runs.
//
// Thread-safety: no state; any thread.
#pragma once

#include <string_view>

namespace sorvik::util {

// Whether `pid` (decimal digits only, as a name holds it) names a process that no longer runs.
// False for anything else (empty, signs, other characters, 0, past 32 bits) and for a process
// that runs, this one included: when in doubt, a leftover is kept.
bool owner_gone(std::string_view pid);

}  // namespace sorvik::util
