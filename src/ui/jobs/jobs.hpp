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
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "export/export.hpp"
#include "feedback/feedback.hpp"
#include "health/health.hpp"
#include "llm/backends.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "pipeline/pipeline.hpp"
#include "storage/storage.hpp"
#include "ui/widgets/widgets.hpp"
#include "update/update.hpp"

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

// ---- The window's jobs ------------------------------------------------------------------------------
//
// The work of each job, run on the job's thread by the closure the starting page hands to
// JobSlot::spawn, with the inputs moved in. Each one calls one service and returns what the
// owner shows; the texts they make are translated already. Only the jobs that take a
// ProgressFn report progress.

// The eight providers' statuses, in kind order 0 to 7.
std::vector<llm::ProviderStatus> probe_providers_job(const config::LlmConfig& llm);
// The system checks over the settings on disk (the defaults when they cannot be read).
std::vector<health::HealthCheck> system_checks_job();
// The first local OpenAI-compatible server that answers.
std::optional<llm::LocalServer> detect_local_llm_job();
Result<update::UpdateInfo> check_update_job();
// The installer downloaded and verified, its fraction reported as it comes.
Result<std::filesystem::path> install_update_job(const update::Download& download, const ProgressFn& progress);
// The notes translated into `language` and stored beside them.
Result<model::Analysis> translate_job(const config::Config& config, const meeting::MeetingEntry& meeting,
                                      std::string_view language);
// The Whisper model's file, downloaded when missing, with the download's steps reported.
Result<std::filesystem::path> download_model_job(std::string_view model, const ProgressFn& progress);
// "Saved {file}" with the target's file name, or the failure.
Result<std::string> export_document_job(const meeting::MeetingEntry& meeting, const export_::ExportTarget& what,
                                        export_::ExportFormat format, const std::filesystem::path& target);
Result<std::string> export_audio_job(const meeting::MeetingEntry& meeting, const std::filesystem::path& target,
                                     bool m4a);
// "Saved {n} audio files to {folder}" with the number of files written and the folder's name.
Result<std::string> export_tracks_job(const meeting::MeetingEntry& meeting, const std::filesystem::path& folder,
                                      bool m4a);
// "System audio works." or the text for silence, or the failure of the test.
Result<std::string> system_audio_test_job();
// An empty text once the fix is done, or its failure.
Result<std::string> setup_fix_job(const health::HealthFix& fix);
// The endpoint's reference for the sent feedback.
Result<std::string> send_feedback_job(const sorvik::feedback::FeedbackRequest& request);
Result<llm::TestReply> provider_test_job(const config::LlmConfig& llm, llm::ProviderKind kind);
// Whether the test tone was heard (no text: the onboarding shows its own).
Result<bool> onboarding_audio_test_job();
// The size in bytes of each (meeting id, folder), everything below the folder counted, links not
// followed, unreadable entries as 0.
std::map<std::string, std::uint64_t> meeting_sizes_job(
    const std::vector<std::pair<std::string, std::filesystem::path>>& meetings);
storage::StorageReport storage_report_job(const config::Config& config);
// "Freed {size}: …" when the clean-up freed anything, else "Nothing to clean up with these
// settings.".
std::string cleanup_job(const config::Config& config, const model::DateTime& now);
// The text of a finished clean-up.
std::string cleanup_text(const storage::CleanupSummary& summary);

// The meeting jobs: the meeting's id, or the failure. Processing loads the record first (a
// meeting that is still being recorded is refused) and runs the pipeline with `options`.
Result<std::string> process_meeting_job(const std::filesystem::path& folder, const config::Config& config,
                                        const pipeline::ProcessOptions& options, const ProgressFn& progress);
// An import makes the meeting from `file` with `related` attached, files it into `project` when
// one is given, and processes it (transcribe and analyse); a failed processing is logged and
// recorded by the pipeline in the meeting, and the import still succeeds with the new id.
Result<std::string> import_and_process_job(const config::Config& config, const std::filesystem::path& file,
                                           const std::vector<std::filesystem::path>& related,
                                           const std::optional<std::string>& project, const ProgressFn& progress);

// ---- Writes of a meeting's files ---------------------------------------------------------------------
//
// What a screen asks to store in a meeting: the screens hand these back instead of writing, and
// the window applies them one at a time, in the order asked, on a job of their own.
namespace meeting_write {
// The Context & files tab's drafts.
struct Details {
    // Only the fields set are changed, each on the record as stored.
    std::optional<std::vector<std::string>> participants;
    std::optional<std::string> notes;
    std::optional<std::string> title;
};
// A new title; the Markdown files are written again with it.
struct Title {
    std::string title;
};
struct Project {
    std::optional<std::string> project;  // none: unfiled
};
// A follow-up ticked or unticked in the notes.
struct DoneItem {
    std::string key;
    bool done = false;
};
// A new start; the Markdown files are written again with it.
struct StartTime {
    model::DateTime start;
    bool time_of_day = true;
};
// A voice to teach the known voices: the meeting's voice `label` under `name`, as the user's own
// when `me`.
struct LearnVoice {
    std::string label;
    std::string name;
    bool me = false;
};
// "Save names": the voices to learn first, then the names, the Markdown files, and the merges of
// one speaker into another, each reading what the one before left.
struct SpeakerNames {
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<LearnVoice> learn;
    std::vector<std::pair<std::string, std::string>> merges;  // (from, into)
};
// A written document's text, in the file given.
struct Document {
    std::string name;
    std::filesystem::path file;
    std::string text;
};
// The stored error is cleared.
struct DismissError {};
}  // namespace meeting_write

using MeetingChange =
    std::variant<meeting_write::Details, meeting_write::Title, meeting_write::Project, meeting_write::DoneItem,
                 meeting_write::StartTime, meeting_write::SpeakerNames, meeting_write::Document,
                 meeting_write::DismissError>;

struct MeetingWrite {
    std::filesystem::path folder;
    MeetingChange change;
    std::string done_text;  // the toast once it is stored (translated); empty: none
};

// Stores the change in the meeting's files. The record is read again first: a meeting whose
// "meeting.json" cannot be read is not written (its error says why).
Status write_meeting_job(const MeetingWrite& write);

}  // namespace sorvik::ui::jobs
