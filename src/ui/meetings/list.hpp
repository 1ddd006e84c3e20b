// The meeting list of the window's side panel: its header (project filter row, the filtered
// project's description, the search field), its body (rows grouped by day, each with its status
// chip and snippet, the empty states), the action the rows' menus leave for the panel, and the
// texts the rows show (day headers, the meeting's date, the status chip).
//
// The pieces draw from what they are given and write what the user asked for into slots the
// panel applies after drawing (the open request, the action); the window's own parts of a row
// (its title line and chips line) and of the header (the filter controls) come in as callbacks.
//
// Thread-safety: the window thread, inside a frame (the pure functions: any thread).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "activity/activity.hpp"
#include "export/export.hpp"
#include "meeting/meeting.hpp"
#include "pipeline/pipeline.hpp"
#include "project/project.hpp"
#include "ui/meetings/search.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// ---- The action a row leaves for the panel -----------------------------------------------------

namespace list_action {
struct Open { std::filesystem::path folder; };
struct Rename { std::filesystem::path folder; };
struct Process {
    std::filesystem::path folder;
    std::string label;  // translated
    pipeline::ProcessOptions options;
};
struct MoveToProject {
    std::filesystem::path folder;
    std::optional<std::string> project;  // none: unfiled
};
struct Export {
    std::filesystem::path folder;
    export_::ExportTarget what;
    export_::ExportFormat format = export_::ExportFormat::Markdown;
};
struct ShowInFolder { std::filesystem::path folder; };
struct Delete { std::filesystem::path folder; };
struct RemoveAudio { std::filesystem::path folder; };
struct TranscribeAgain { std::filesystem::path folder; };
}  // namespace list_action

using MeetingListAction =
    std::variant<list_action::Open, list_action::Rename, list_action::Process, list_action::MoveToProject,
                 list_action::Export, list_action::ShowInFolder, list_action::Delete, list_action::RemoveAudio,
                 list_action::TranscribeAgain>;

// ---- Texts ------------------------------------------------------------------------------------------

// The calendar day of a time in the offset stored with it.
std::chrono::year_month_day local_day(const model::DateTime& time);
// "Today", "Yesterday", or "2025-03-05 · Wed" (the weekday translated).
std::string day_header(std::chrono::year_month_day day, std::chrono::year_month_day today);
// The meeting's start as the list, the header and the date editor show it: the date alone for a
// day from a file name or the user, "≈" before the time for a file's time, else date and time.
std::string format_date_time(const meeting::MeetingEntry& m);

// ---- The status chip --------------------------------------------------------------------------------

enum class ChipTone : std::uint8_t { Neutral, Red, Amber, Blue, Green };

struct StatusChip {
    std::string text;                    // translated, with its icon when it has one
    ChipTone tone = ChipTone::Neutral;
    std::optional<std::string> warning;  // the meeting's error, shown as a warning icon's hover text
    bool live = false;                   // follows a running job: the window repaints after 0.5 s
    friend bool operator==(const StatusChip&, const StatusChip&) = default;
};

// What is known of the meeting's work right now.
struct StatusFacts {
    std::optional<activity::ActivityEntry> activity;  // its activity entry, running or finished
    bool window_job = false;                          // a meeting job of the window runs on it
    bool service_processing = false;                  // the in-process service processes it
};

// The first rule that applies: a running activity's step, a window job, the service, else the
// stored status (with the error's warning, except for a failed meeting).
StatusChip status_chip(const StatusFacts& facts, const model::MeetingMeta& meta);

// The chip's text and fill colours.
struct ChipColors {
    widgets::Color text;
    widgets::Color fill;
};
ChipColors chip_colors(ChipTone tone, const theme::Palette& colours);

// The status line of a row: the warning icon (with the error as its hover text), the chip, then
// `details` (the meeting's details line) when given.
void status_line(widgets::Gui& g, const StatusChip& chip, const widgets::Body& details = {});

// ---- The list header ----------------------------------------------------------------------------

struct HeaderInputs {
    std::optional<project::Project> project;  // the filtered project, when the filter names one
    std::string& search_text;
    bool& focus_search;                       // consumed when the field takes the focus
};

// The first line of a description, trimmed: nothing when it is blank.
std::optional<std::string> description_line(std::string_view description);

// The header: the filter row (the project's colour dot and name, or "All meetings", then
// `filter_controls` with that label), the description line, `promises` when a project is shown,
// and the search row.
void list_header(widgets::Gui& g, const HeaderInputs& in,
                 const std::function<void(std::string_view label)>& filter_controls,
                 const widgets::Body& promises);
// The search row alone.
void search_row(widgets::Gui& g, std::string& search_text, bool& focus_search);

// ---- The list body ------------------------------------------------------------------------------

struct ListInputs {
    std::span<const MeetingListRow> rows;
    std::string_view query;
    std::optional<std::string> selected;  // the open meeting's id
    std::chrono::year_month_day today;
};

// Draws the window's content of one row (its title line, status line and snippet).
using RowContent = std::function<void(const MeetingListRow& row)>;
// Draws the entries of a row's context menu; they may store one action.
using RowMenu = std::function<void(const MeetingListRow& row, std::optional<MeetingListAction>& action)>;

// The rows with their day headers, or the empty state. A click on a row stores its folder in
// `open`; a secondary click opens `menu` (nothing when it is empty). Only the rows in the view
// are drawn.
void meeting_list(widgets::Gui& g, const ListInputs& in, const RowContent& content, const RowMenu& menu,
                  std::optional<std::filesystem::path>& open, std::optional<MeetingListAction>& action);

// The line under the list for meeting folders that could not be read ("2 meetings could not be
// read", "1 meeting ..."); empty for none.
std::string unreadable_meetings_text(std::size_t count);

}  // namespace sorvik::ui::meetings
