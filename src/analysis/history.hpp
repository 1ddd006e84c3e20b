// Memory across the meetings of a project: which action items of earlier meetings are done, the
// history block the notes prompt gets, and the user's projects for a meeting that has none.
//
// Thread-safety: every function may be called from any thread; they read other meetings' files
// without their locks (records are replaced atomically, so a file reads whole or not at all).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"

namespace sorvik::analysis {

struct ProjectActionItem {
    std::filesystem::path meeting_dir;
    std::string meeting_title;
    model::DateTime meeting_created_at;
    std::string task;  // trimmed
    std::optional<std::string> owner;
    std::optional<std::string> due;
    bool done = false;
    std::optional<std::string> done_note;  // "{date} — {title}" of the later meeting that closed it
};

inline constexpr std::size_t kMaxHistoryBytes = 12000;
inline constexpr std::size_t kMaxHistoryMeetings = 5;

// Every action item of the project's meetings (only those created strictly before `before`, when
// given), newest meeting first. An item is done when ticked in its meeting or closed ("done" or
// "dropped") by a follow-up of a later meeting. Meetings without a readable analysis are left out.
std::vector<ProjectActionItem> project_history(const config::Config& config, std::string_view project_id,
                                               std::optional<model::DateTime> before = std::nullopt);

// Lower case, white space runs made one space, final ".", "!", "。" and "！" removed.
std::string normalize_item_text(std::string_view text);

// Whether a follow-up text closes a task text (both as given, normalised here).
bool item_texts_match(std::string_view follow_up, std::string_view task);

// The earlier meetings of `project` before `current`, newest first, at most 5 blocks and 12000 bytes.
std::string project_history_text(const config::Config& config, const model::Project& project,
                                 const meeting::MeetingEntry& current);

// "- {id}: {name}" and " — {description start}" for every unarchived project.
std::vector<std::string> project_choice_lines(const std::vector<model::Project>& projects);

// The id when that project can be read; nothing otherwise.
std::optional<std::string> existing_project(const std::optional<std::string>& id);

}  // namespace sorvik::analysis
