#include "ui/jobs/jobs.hpp"

#include "storage/storage.hpp"
#include "util/thread.hpp"

namespace sorvik::ui::jobs {

namespace {
std::atomic<std::size_t> g_running{0};
}  // namespace

std::size_t running_jobs() { return g_running.load(); }

namespace detail {

void job_started() { ++g_running; }
void job_finished() { --g_running; }

Status start_thread(std::function<void()> body) {
    auto thread = util::spawn_named("ui-job", std::move(body));
    if (!thread) return std::unexpected(std::move(thread.error()).context("starting a background job"));
    thread->detach();
    return {};
}

}  // namespace detail

std::map<std::string, std::uint64_t> meeting_sizes_job(
    const std::vector<std::pair<std::string, std::filesystem::path>>& meetings) {
    std::map<std::string, std::uint64_t> sizes;
    for (const auto& [id, folder] : meetings) sizes[id] = storage::folder_size(folder);
    return sizes;
}

}  // namespace sorvik::ui::jobs
