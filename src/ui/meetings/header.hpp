// The meeting page's header block: the action row (header_actions.hpp), the meta row (date,
// duration, space used, application, language, project) and the banner of the meeting's stored
// processing error.
//
// Thread-safety: the window thread, inside a frame (the plain functions: any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "llm/llm.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "ui/meetings/date_editor.hpp"
#include "ui/meetings/header_actions.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// "Write notes" for a meeting without notes, else "Rewrite notes".
std::string_view notes_caption(bool has_analysis);

// The meta row's date item.
struct DateItem {
    std::string text;  // the calendar icon, a blank and the meeting's date text
    bool warning = false;  // the date comes from a file's timestamp
    std::string hover;
    friend bool operator==(const DateItem&, const DateItem&) = default;
};
DateItem date_item(const meeting::MeetingEntry& meeting);

// Whether an error text looks like an AI login or key problem.
bool login_problem(std::string_view error);
// The provider kinds whose display label the error text names, in kind order; all of them when
// it names none.
std::vector<llm::ProviderKind> providers_to_point_out(std::string_view error);

// What the meta row asked for.
struct HeaderOutput {
    std::optional<DateEditState> open_date;                  // the date editor opens with this
    std::optional<std::optional<std::string>> project_choice;  // none chosen; a project id or no project
};
void meeting_header(widgets::Gui& g, const meeting::MeetingEntry& snapshot, bool recording,
                    const std::vector<model::Project>& projects, std::optional<std::uint64_t> size,
                    const theme::Palette& colours, PageRequests& requests, HeaderOutput& output);

// The banner's body: the warning icon, the error, "Dismiss", and "Fix the AI connection" for a
// login problem.
void ai_problem_banner(widgets::Gui& g, const theme::Palette& colours, std::string_view error, PageRequests& requests);

}  // namespace sorvik::ui::meetings
