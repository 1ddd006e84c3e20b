// `sorvik record`: the service's recorder run in the foreground on the calling thread, a manual
// recording from the start until Ctrl-C or the given number of seconds, then what was saved and,
// when asked, the last kept meeting processed and its notes printed.
#pragma once

#include <cstdint>
#include <optional>

#include "base/error.hpp"

namespace sorvik::cli {

// Refused while the background service (or another foreground recording) records: both take
// the service's single-instance lock, so only one of them ever runs a recorder.
Status record_foreground(std::optional<std::uint64_t> seconds, bool process);

}  // namespace sorvik::cli
