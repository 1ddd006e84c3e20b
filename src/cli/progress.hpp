// The one progress line that every long command of the command line shares, rewritten in place
// on standard error when that is a terminal; a file or a pipe gets none of it (its escape
// sequences and hundreds of rewrites are of no use there). One ProgressLine per job, used by one
// thread at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "cli/terminal.hpp"

namespace sorvik::cli {

struct ProgressLine {
    std::string last;  // the line written last; empty at first and after end_progress
    bool terminal = is_terminal(Stream::Err);
};

// "{label} {percent:>3}%" with the fraction clamped to 0..1 and the percent rounded.
std::string progress_text(std::string_view label, float fraction);

// Writes "\r\x1b[2K" and the line to standard error unless it equals the last one written, or
// standard error is not a terminal. Failures to write are ignored.
void print_progress(ProgressLine& state, std::string_view label, float fraction);

// Ends a progress line that was written with a line feed, so that what follows starts on a line
// of its own.
void end_progress(ProgressLine& state);

// Writes `line` (a whole line, with its line feed) to standard error in place of the progress
// line; the progress goes on below it.
void print_over_progress(ProgressLine& state, std::string_view line);

// A progress sink for a job, writing through `state`.
inline std::function<void(std::string_view, float)> progress_sink(ProgressLine& state) {
    return [&state](std::string_view label, float fraction) { print_progress(state, label, fraction); };
}

}  // namespace sorvik::cli
