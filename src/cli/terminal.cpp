/*
 * Carries text to the standard streams and keeps the first error of standard output: write_out
 * hands a failure to remember, and stdout_failure reads it back, so it belongs after the last
 * write.
 */
#include "cli/terminal.hpp"


#include <atomic>
#include <cerrno>
#include <cstdio>

#include "winsys/console.hpp"

namespace sorvik::cli {

namespace {
std::atomic<int> first_out_error{0};

void remember(int error) {
    int none = 0;
    // Stored only while the value is still 0, so a later failure cannot replace the first; EIO is
    // used when errno was not set.
    first_out_error.compare_exchange_strong(none, error != 0 ? error : EIO);
}
}  // namespace

bool is_terminal(Stream stream) {
    return stream == Stream::Out ? winsys::stdout_is_terminal() : winsys::stderr_is_terminal();
}

std::string outside_text(Stream stream, std::string_view text, util::Controls keep) {
    return is_terminal(stream) ? util::escape_controls(text, keep) : std::string(text);
}

void write_out(std::string_view text) {
    // Cleared so that a stale value from an earlier call is not taken for this write's error.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    if (!written || std::fflush(stdout) != 0) remember(errno);
}

void write_err(std::string_view text) {
    (void)std::fwrite(text.data(), 1, text.size(), stderr);
    (void)std::fflush(stderr);
}

int stdout_failure() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) remember(errno);
    return first_out_error.load();
}

}  // namespace sorvik::cli
