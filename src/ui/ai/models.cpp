/*
 * Keeps the table of model downloads and the cached listing of model files in AiPageState.
 * Starting a download adds an entry whose slot runs on a job thread; the window polls that entry
 * for progress, and collecting takes its result, erases it and clears models_listed_at, so the
 * next refresh reads the folder again. Until it is collected, an entry blocks a second start under
 * the same name.
 */
#include "ui/ai/models.hpp"

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "transcribe/models.hpp"

namespace sorvik::ui::ai {

void start_model_download(AiPageState& state, const widgets::RepaintHandle& repaint, std::string_view name) {
    if (state.downloads.contains(name)) return;
    // The control handle goes both to the thread's binding and to the table entry, so the flag set
    // by cancel_model_download is the one the running job sees.
    activity::Job job = activity::new_job();
    ModelDownload download{
        .slot = jobs::JobSlot<Result<std::filesystem::path>>::spawn(
            repaint,
            [model = std::string(name), job](const jobs::ProgressFn& progress) {
                // Bound to a job of its own, so a cancel reaches the download's reads.
                activity::BindingScope bound{activity::JobBinding{job.entry, job.control, std::nullopt}};
                return jobs::download_model_job(model, progress);
            }),
        .control = job.control,
    };
    state.downloads.emplace(std::string(name), std::move(download));
}

void cancel_model_download(AiPageState& state, std::string_view name) {
    if (auto it = state.downloads.find(name); it != state.downloads.end()) it->second.control->cancel = true;
}

bool download_cancelling(const AiPageState& state, std::string_view name) {
    const auto it = state.downloads.find(name);
    return it != state.downloads.end() && it->second.control->cancel.load();
}

std::optional<float> model_download_progress(const AiPageState& state, std::string_view name) {
    const auto it = state.downloads.find(name);
    if (it == state.downloads.end()) return std::nullopt;
    return it->second.slot.progress().fraction;
}

std::optional<std::uint64_t> downloaded_model_size(const ModelListing& models, std::string_view name) {
    const std::string file = fmt::format("ggml-{}.bin", name);
    for (const auto& [listed, size] : models)
        if (listed == file) return size;
    return std::nullopt;
}

void refresh_model_list(AiPageState& state, widgets::Instant now) {
    // A `now` before the listing time also counts as stale. Listed at 10 s, the models are kept at
    // 15 s and read again at 16 s, or at 9 s.
    if (state.models_listed_at && now - *state.models_listed_at < kListingLife && now >= *state.models_listed_at)
        return;
    state.models = transcribe::models::list_models();
    state.models_listed_at = now;
}

std::optional<DownloadNotice> report_finished_download(std::string_view name,
                                                       const Result<std::filesystem::path>& result) {
    if (result) return DownloadNotice{i18n::tr_args("{model} downloaded.", {{"model", name}}), false};
    // A cancel arrives as an error too, so it is sorted out before the failure message is built.
    if (activity::is_cancelled(result.error())) return std::nullopt;
    return DownloadNotice{fmt::format("{}: {}", name, result.error().full()), true};
}

std::vector<DownloadNotice> collect_finished_downloads(AiPageState& state) {
    std::vector<DownloadNotice> notices;
    for (auto it = state.downloads.begin(); it != state.downloads.end();) {
        std::optional<Result<std::filesystem::path>> result = it->second.slot.take_result();
        if (!result) {
            ++it;
            continue;
        }
        // The notice is built before the erase because the name is the entry's key.
        if (auto notice = report_finished_download(it->first, *result)) notices.push_back(std::move(*notice));
        it = state.downloads.erase(it);
        // Failed and cancelled downloads reset the listing as well.
        state.models_listed_at.reset();
    }
    return notices;
}

}  // namespace sorvik::ui::ai
