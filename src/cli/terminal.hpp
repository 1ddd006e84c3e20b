// What the command line writes to its standard streams. Text from outside (titles, notes, AI
// answers, a feed, device names, a server's message) is shown on a terminal with its control
// characters written out, so that it cannot retitle the window, clear the screen or set the
// clipboard; a file or a pipe gets it exactly as stored. Standard output is written only through
// write_out, which keeps the first failure so that the program's exit can report it.
#pragma once

#include <string>
#include <string_view>

#include "util/text.hpp"

namespace sorvik::cli {

enum class Stream { Out, Err };

// Whether the stream is a terminal (read by a person).
bool is_terminal(Stream stream);

// `text` as it may be printed on `stream`: escaped (util::escape_controls) on a terminal,
// unchanged otherwise.
std::string outside_text(Stream stream, std::string_view text, util::Controls keep = util::Controls::EscapeAll);

// Writes `text` to standard output and flushes it. A failed write is remembered (the first one)
// for stdout_failure; the command goes on, as a later write would fail the same way.
void write_out(std::string_view text);

// Writes `text` to standard error and flushes it; failures are ignored, there is nowhere left to
// report them.
void write_err(std::string_view text);

// Flushes standard output and returns the error number of the first write that failed (0 when
// none did): a listing that never arrived is a failed command.
int stdout_failure();

}  // namespace sorvik::cli
