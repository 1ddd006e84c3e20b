// The open meeting's view: what the meeting page shows of one meeting and the page's own state
// (its find bar, the selected document). The window keeps one in its state while a meeting is
// open; the meeting page draws from it.
//
// Thread-safety: the window thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "ui/meetings/date_editor.hpp"

namespace sorvik::ui::meetings {

struct Document {
    std::string name;
    std::string text;
    std::optional<std::filesystem::file_time_type> modified;
};

// The find bar of the meeting page.
struct FindState {
    std::string text;
    bool open = false;
    bool focus_requested = false;
    std::vector<std::size_t> matches;  // filled by the page for the text
    std::size_t current = 0;
    bool scroll_to_current = false;
};

struct MeetingView {
    meeting::MeetingEntry entry;
    std::optional<model::Analysis> analysis;
    bool analysis_existed = false;
    std::optional<std::filesystem::file_time_type> analysis_modified;
    std::optional<std::filesystem::file_time_type> meta_modified;
    std::vector<Document> documents;
    std::chrono::steady_clock::time_point loaded_at;
    FindState find;
    std::optional<std::size_t> selected_document;
    // The meeting page's own state.
    std::optional<DateEditState> date_edit;  // the date editor is open while set
    bool show_live_output = false;           // the progress panel shows the AI's streamed text

    const std::filesystem::path& folder() const { return entry.dir; }
    // The meeting's id: the last component of its folder.
    std::string id() const { return entry.dir.filename().string(); }
};

// Loads the meeting in `folder` with its analysis and written documents; nothing when its
// "meeting.json" cannot be loaded.
std::optional<MeetingView> load_meeting_view(const std::filesystem::path& folder,
                                             std::chrono::steady_clock::time_point now);

// Reads the meeting's files again into `view` after the page's own changes, keeping the page's
// state. An unreadable "meeting.json" keeps the old record.
void reload_meeting_view(MeetingView& view, std::chrono::steady_clock::time_point now);

}  // namespace sorvik::ui::meetings
