/*
 * Keeps the process-wide count of running jobs and starts their detached threads; JobSlot::spawn
 * counts a job in before starting its thread, and out again if the start fails.
 */
#include "ui/jobs/jobs.hpp"

#include "util/thread.hpp"

namespace sorvik::ui::jobs {

namespace {
std::atomic<std::size_t> g_running{0};
}  // namespace

std::size_t running_jobs() { return g_running.load(); }

namespace detail {

void job_started() { ++g_running; }
// Needs an earlier job_started: the count is unsigned, so going below 0 would wrap to a huge
// number.
void job_finished() { --g_running; }

Status start_thread(std::function<void()> body) {
    auto thread = util::spawn_named("ui-job", std::move(body));
    if (!thread) return std::unexpected(std::move(thread.error()).context("starting a background job"));
    thread->detach();
    return {};
}

}  // namespace detail

}  // namespace sorvik::ui::jobs
