#include "ui/meetings/view.hpp"

#include <system_error>

#include "util/atomic.hpp"

namespace sorvik::ui::meetings {

namespace fs = std::filesystem;

namespace {

std::optional<fs::file_time_type> modified(const fs::path& file) {
    std::error_code ec;
    const auto time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return time;
}

}  // namespace

std::optional<MeetingView> load_meeting_view(const fs::path& folder, std::chrono::steady_clock::time_point now) {
    auto entry = meeting::load(folder);
    if (!entry) return std::nullopt;
    MeetingView view;
    view.entry = std::move(*entry);
    view.meta_modified = modified(meeting::meta_path(view.entry));
    const fs::path analysis = meeting::analysis_path(view.entry);
    view.analysis_modified = modified(analysis);
    view.analysis_existed = view.analysis_modified.has_value();
    view.analysis = meeting::load_analysis(view.entry);
    for (const auto& [name, path] : meeting::list_documents(view.entry)) {
        auto text = util::read_file(path);
        if (!text) continue;
        view.documents.push_back({name, std::move(*text), modified(path)});
    }
    view.loaded_at = now;
    return view;
}

void reload_meeting_view(MeetingView& view, std::chrono::steady_clock::time_point now) {
    const fs::path folder = view.folder();
    std::optional<MeetingView> fresh = load_meeting_view(folder, now);
    if (!fresh) {
        // Keep the record; the rest is read again from what is on disk.
        view.analysis = meeting::load_analysis(view.entry);
        view.loaded_at = now;
        return;
    }
    fresh->find = std::move(view.find);
    fresh->selected_document = view.selected_document;
    if (fresh->selected_document && *fresh->selected_document >= fresh->documents.size()) fresh->selected_document.reset();
    fresh->date_edit = std::move(view.date_edit);
    fresh->show_live_output = view.show_live_output;
    view = std::move(*fresh);
}

}  // namespace sorvik::ui::meetings
