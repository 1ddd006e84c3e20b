// The Details tab: the meeting's folder, source, audio tracks (or that they were removed), the
// space it takes and what of, its language and engines, the events logged while recording, and
// the last lines of its log. "Remove the audio" asks the window to confirm the removal.
//
// Thread-safety: the window thread, inside a frame (the plain functions: any thread).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "meeting/meeting.hpp"
#include "storage/storage.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The "Audio" row: the tracks with their lengths, "Removed to save space" when their files are
// gone, or empty for a meeting without tracks.
std::string audio_row_text(const model::MeetingMeta& meta, bool track_files_exist);
// "120 MB: audio 110 MB · attached files 2 MB · …", parts of 0 bytes left out.
std::string usage_text(const storage::MeetingUsage& usage);
// The last `count` lines of a log, oldest first, without their "\r".
std::vector<std::string> log_tail(std::string_view text, std::size_t count);
// "Claude Code CLI (subscription)" for a stored "claude-cli:…" back-end; the stored text when the
// provider is not known.
std::string backend_text(std::string_view stored);

void details_tab(widgets::Gui& g, const MeetingView& view, const theme::Palette& colours, PageRequests& requests);

}  // namespace sorvik::ui::meetings
