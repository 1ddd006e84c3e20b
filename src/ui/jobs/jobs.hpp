// Background jobs of the window. A job is one worker thread that computes one result and leaves
// it in a JobSlot the starting page owns; the page looks into the slot once per frame, takes the
// result when it is there and drops the slot. A job may report a step text and a fraction, which
// the page can show while it runs. Every store into a slot asks the window for a new frame.
//
// The worker threads are named "ui-job", run detached and share nothing with the window: their
// inputs are moved in by value. Dropping a slot does not stop its job; the result is then lost.
// running_jobs() counts the jobs whose work has not returned, so the window process can end
// without running static destructors under a job that still works.
//
// Thread-safety: a JobSlot belongs to the window thread; the worker only stores into its shared
// parts, each behind its own mutex, held only for a copy or a move.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::jobs {

struct Progress {
    std::string step;
    float fraction = 0;
    friend bool operator==(const Progress&, const Progress&) = default;
};

// The callback handed to a job's work: stores the step and asks for a frame. Any thread.
using ProgressFn = std::function<void(std::string_view step, float fraction)>;

// How many job bodies are running in the process now.
std::size_t running_jobs();

namespace detail {
void job_started();
void job_finished();
// Starts `body` on a detached "ui-job" thread; the failure to create one is returned.
Status start_thread(std::function<void()> body);
}  // namespace detail

template <class T>
class JobSlot {
public:
    // Starts `work(progress)` → T on a thread of its own. When no thread can be made, a T that
    // can hold an error (a Result) is stored at once with that error; any other T is never
    // stored, and the job looks as if it runs for as long as the slot is kept.
    template <class Work>
    static JobSlot spawn(widgets::RepaintHandle repaint, Work work) {
        JobSlot slot;
        auto shared = slot.shared_;
        auto body = [shared, repaint, work = std::move(work)]() mutable {
            // Counted out however the work ends (a panic in it ends only this thread).
            struct Finished {
                ~Finished() { detail::job_finished(); }
            } finished;
            ProgressFn progress = [shared, repaint](std::string_view step, float fraction) {
                {
                    std::lock_guard lock(shared->progress_mutex);
                    shared->progress = {std::string(step), fraction};
                }
                repaint->request_after(std::chrono::milliseconds(0));
            };
            T result = work(progress);
            {
                std::lock_guard lock(shared->result_mutex);
                shared->result = std::move(result);
            }
            repaint->request_after(std::chrono::milliseconds(0));
        };
        detail::job_started();
        if (auto started = detail::start_thread(std::move(body)); !started) {
            detail::job_finished();
            if constexpr (std::is_constructible_v<T, std::unexpected<ErrorChain>>) {
                std::lock_guard lock(shared->result_mutex);
                shared->result.emplace(std::unexpected(std::move(started.error())));
            }
        }
        return slot;
    }

    // The result, once: afterwards the slot is empty again.
    std::optional<T> take_result() {
        std::lock_guard lock(shared_->result_mutex);
        return std::exchange(shared_->result, std::nullopt);
    }
    bool has_result() const {
        std::lock_guard lock(shared_->result_mutex);
        return shared_->result.has_value();
    }
    Progress progress() const {
        std::lock_guard lock(shared_->progress_mutex);
        return shared_->progress;
    }

private:
    struct Shared {
        mutable std::mutex result_mutex;
        std::optional<T> result;
        mutable std::mutex progress_mutex;
        Progress progress;
    };
    JobSlot() : shared_(std::make_shared<Shared>()) {}
    std::shared_ptr<Shared> shared_;
};

// ---- Jobs of the window shell -------------------------------------------------------------------

// The size job of the meeting list: the size in bytes of each (meeting id, folder), everything
// below the folder counted, links not followed, unreadable entries as 0.
std::map<std::string, std::uint64_t> meeting_sizes_job(
    const std::vector<std::pair<std::string, std::filesystem::path>>& meetings);

}  // namespace sorvik::ui::jobs
