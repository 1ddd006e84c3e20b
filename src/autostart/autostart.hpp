// Start at login: the entry that opens the program when the user logs in.
//
// Thread-safety: called once by the entry on the main thread during start-up.
#pragma once

namespace sorvik::autostart {

// Replaces a start-at-login entry left by the former product name with one that starts this
// program. Returns true when it replaced one, false otherwise: nothing to replace, a program run
// from a development build folder, or writing the new entry failed. On Linux the former product
// never installed a login entry, so there is never one to replace.
bool reconcile();

}  // namespace sorvik::autostart
