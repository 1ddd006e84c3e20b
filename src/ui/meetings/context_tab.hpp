// The Context & files tab: the participants, the agenda or instructions for the AI, and the
// files discussed in the meeting, which the notes read when they are next written. "Save"
// stores the drafts; the files are opened, shown in their folder or removed (after the user
// confirms it, through the window's confirmation), and "Add files…" asks the window for the
// file picker. The project's shared files are listed read-only.
//
// Thread-safety: the window thread, inside a frame (the plain functions: any thread).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/extract.hpp"
#include "model/model.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The participants draft split at commas, each trimmed, empty ones dropped.
std::vector<std::string> split_participants(std::string_view draft);

// The icon of an attached file's kind.
std::string_view file_kind_icon(context::ContextFileKind kind);

void context_tab(widgets::Gui& g, MeetingView& view, const std::vector<model::Project>& projects,
                 const theme::Palette& colours, PageRequests& requests);

}  // namespace sorvik::ui::meetings
