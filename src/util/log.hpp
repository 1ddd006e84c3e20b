// Logging by source name ("sorvik", "sorvik::util", "sorvik::crash"…). The entry installs the
// writers once at start-up; until then, and in processes without writers, records are dropped.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <memory>
#include <string_view>

#include <spdlog/spdlog.h>

namespace sorvik::util::log {

// The logger of one source. Created on first use; shares the process-wide writers.
std::shared_ptr<spdlog::logger> get(std::string_view source);

}  // namespace sorvik::util::log
