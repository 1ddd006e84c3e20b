// The one progress line that every long command of the command line shares, rewritten in place
// on standard error. One ProgressLine per job, used by one thread at a time.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sorvik::cli {

struct ProgressLine {
    std::string last;  // the line written last; empty at first
};

// "{label} {percent:>3}%" with the fraction clamped to 0..1 and the percent rounded.
std::string progress_text(std::string_view label, float fraction);

// Writes "\r\x1b[2K" and the line to standard error unless it equals the last one written.
// Failures to write are ignored.
void print_progress(ProgressLine& state, std::string_view label, float fraction);

// A progress sink for a job, writing through `state`.
inline std::function<void(std::string_view, float)> progress_sink(ProgressLine& state) {
    return [&state](std::string_view label, float fraction) { print_progress(state, label, fraction); };
}

}  // namespace sorvik::cli
