// Whisper model files as the window's pages show them: a cached listing of the models folder and
// the table of model downloads, one per model name at a time, each on a job thread of its own.
//
// A download runs the one model download of transcribe::models (through the download job) with
// a job binding of its own, so Cancel stops it at its next read and the download removes its
// partial file; nothing is registered in the activity registry, so a download never makes the
// window look busy. Finished downloads stay in the table until a page collects them; collecting
// turns each into a message and marks the listing stale.
//
// Thread-safety: the window thread only; a download's thread touches only its own slot and flag.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "activity/activity.hpp"
#include "base/error.hpp"
#include "llm/backends.hpp"
#include "llm/llm.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::ai {

using ModelListing = std::vector<std::pair<std::string, std::uint64_t>>;

struct ModelDownload {
    jobs::JobSlot<Result<std::filesystem::path>> slot;
    activity::ControlHandle control;  // its cancel flag
};

// How long a listing of the models folder is trusted.
inline constexpr std::chrono::seconds kListingLife{6};

// The last test of one provider: works with a success text, or failed with the error.
struct ProviderTestOutcome {
    bool works = false;
    std::string text;
    friend bool operator==(const ProviderTestOutcome&, const ProviderTestOutcome&) = default;
};

struct AiPageState {
    ModelListing models;                          // as transcribe::models::list_models gives it
    std::optional<widgets::Instant> models_listed_at;  // none: list again at the next refresh
    std::map<std::string, ModelDownload, std::less<>> downloads;

    // Provider detection (providers.hpp): none until the first one has finished.
    std::optional<std::vector<llm::ProviderStatus>> statuses;
    std::optional<llm::LocalServer> local_server;
    std::optional<jobs::JobSlot<std::vector<llm::ProviderStatus>>> probe_job;
    std::optional<jobs::JobSlot<std::optional<llm::LocalServer>>> local_job;
    std::optional<widgets::Instant> probed_at;  // none: detect again at the next refresh
    llm::HealthMap health;
    std::optional<widgets::Instant> health_read_at;
    std::vector<llm::ProviderKind> test_queue;
    std::map<llm::ProviderKind, jobs::JobSlot<Result<llm::TestReply>>> running_tests;
    std::map<llm::ProviderKind, ProviderTestOutcome> test_outcomes;
};

// A message of a collected download for the window's toasts: "{model} downloaded." (translated)
// or "{model}: " and the whole error chain (a long one). A cancelled download has none.
struct DownloadNotice {
    std::string text;
    bool error = false;
    friend bool operator==(const DownloadNotice&, const DownloadNotice&) = default;
};

// Starts downloading `name` unless the table has an entry for it (running or finished).
void start_model_download(AiPageState& state, const widgets::RepaintHandle& repaint, std::string_view name);
// Asks the running download of `name` to stop; its entry stays until it is collected.
void cancel_model_download(AiPageState& state, std::string_view name);
// Whether a stop was asked of the download of `name`.
bool download_cancelling(const AiPageState& state, std::string_view name);
// None without an entry; else the fraction last reported (0 before the first report).
std::optional<float> model_download_progress(const AiPageState& state, std::string_view name);
// The size of "ggml-{name}.bin" in the listing, compared exactly.
std::optional<std::uint64_t> downloaded_model_size(const ModelListing& models, std::string_view name);
// Lists the folder again when the listing is stale or kListingLife old at `now`.
void refresh_model_list(AiPageState& state, widgets::Instant now);
// Takes the finished downloads out of the table, in name order, and marks the listing stale.
std::vector<DownloadNotice> collect_finished_downloads(AiPageState& state);
// The message of one finished download.
std::optional<DownloadNotice> report_finished_download(std::string_view name,
                                                       const Result<std::filesystem::path>& result);

}  // namespace sorvik::ui::ai
