// Binding the process to the terminal it was started from.
//
// On Windows a windowed program has to attach to its parent's console and may detach again;
// here a process simply inherits its terminal, so attaching and detaching change nothing and
// only the "usable" test and the redirection to the null device do real work.
//
// Thread-safety: call these on the main thread during start-up, before other threads print.
#pragma once

namespace sorvik::winsys {

// Binds the standard handles to the parent's console. Inherited already here: does nothing.
void attach_parent_console();

// Whether output to the console reaches a person: standard error or standard output is a
// terminal.
bool console_usable();

// Whether standard output is a terminal (text printed there is read by a person, and control
// characters in it would steer the terminal).
bool stdout_is_terminal();

// Whether standard error is a terminal (progress lines, colour and outside text in messages).
bool stderr_is_terminal();

// Lets go of the console. Nothing to let go of here.
void detach_console();

// Points the standard handles that are bound to the console (a terminal) or closed at the null
// device, so that nothing the process prints can fail or block once nobody watches. A handle
// redirected to a file or a pipe stays as it is: whoever redirected it wants what arrives there
// (an error message above all). Pending stdio output is flushed first. Returns false when the
// null device cannot be opened or a handle cannot be replaced; the handles that were replaced
// stay replaced.
bool redirect_console_handles_to_null();

// Routes the signals that ask a program to end in order to `handler`: Ctrl-C (SIGINT), a stop
// request (SIGTERM) and the terminal going away (SIGHUP: its window closed, the session ended).
// Their default action would end the process at once, with a recording half written. With
// `restart_calls`, a system call the signal interrupts goes on where the system allows it.
void on_stop_signals(void (*handler)(int), bool restart_calls);

}  // namespace sorvik::winsys
