// Standard descriptors at start-up.
//
// Thread-safety: start-up only, on the main thread, before other threads exist.
#pragma once

namespace sorvik::main {

// Gives every closed standard descriptor (input, output, error) a fresh one on the controlling
// terminal, or on /dev/null when the process has none. Descriptors that are open, such as
// redirections to a file or a pipe, are left as they are. Failures are ignored.
void fill_closed_std_descriptors();

}  // namespace sorvik::main
