#include "util/process.hpp"

#include "winsys/process.hpp"

namespace sorvik::util {

bool process_exists(std::uint32_t pid) { return winsys::process_running(pid); }

}  // namespace sorvik::util
