// `sorvik doctor`: the version, where things live, optionally a live system-audio test, the
// health checklist grouped and marked by level with the command that fixes each finding, and the
// audio back-end's own diagnosis. Plain English; only unreadable settings fail the run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/backend.hpp"
#include "base/error.hpp"
#include "health/health.hpp"

namespace sorvik::cli {

// What the user types or does for a fix.
std::string fix_command(const health::HealthFix& fix);
// The checklist part of the report: each non-empty group, its rows and their fixes.
std::string checklist_text(const std::vector<health::HealthCheck>& rows);
// The closing part: the back-end's name and diagnosis, or why there is none.
std::string backend_text(Result<std::unique_ptr<audio::AudioBackend>> backend);

Status doctor(bool test_audio);

}  // namespace sorvik::cli
