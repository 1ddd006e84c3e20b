// The action row at the right end of the meeting header, from the right: the More menu, the
// Export menu, 4 points of space, "New document" with its write-up menu, the "Write notes" split
// button (its drop-down half chooses the AI that writes this meeting's notes) and the meeting's
// title, which takes the room the buttons leave (header_form: in a narrow header the buttons
// give up their captions, then their place beside the title). The row only leaves requests in the page's
// PageRequests; the title editor's save is the one thing that acts at once.
//
// Thread-safety: the window thread, inside a frame (the plain functions: any thread).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "ui/meetings/menus.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The run "Write notes" (or "Rewrite notes") leaves: "Writing notes", the transcript made first
// when missing, then the notes, with the chosen AI as the override (none: the configured one).
RunRequest write_notes_request(const std::optional<std::string>& ai_choice);

// Whether the meeting can be written up now: neither recorded nor processed, and a raw
// transcript or an audio track to start from. "Write notes" and "New document" follow it.
bool can_write_up(bool busy, bool recording, bool has_raw_transcript, bool has_audio);

// What the header hands the row each frame.
struct HeaderActionsInput {
    MeetingView& view;     // its title; backend_choice is the AI chosen for its notes
    bool& start_renaming;  // the window's flag that opens the title field
    std::string_view write_notes_label;  // "Write notes" or "Rewrite notes"
    bool write_notes_enabled = false;
    bool actions_enabled = false;  // neither recorded nor processed (the More menu's runs)
    // A copy of the AI choice taken at the start of the frame; none when nothing was chosen.
    std::optional<std::string> ai_choice;
    std::string_view configured_provider = "auto";
    std::span<const config::NoteTemplate> formats;
    bool browser_found = false;
    ExportFacts export_facts;
    MoreFacts more;
};
void header_actions(widgets::Gui& g, HeaderActionsInput& input, const theme::Palette& colours,
                    PageRequests& requests);

// How the row is laid out in `room` points: the title keeps at least kMinTitleWidth (or its
// whole width, when shorter) beside the buttons with their captions (`full_buttons` wide), else
// beside "New document" and "Export" shown as icons (`icon_buttons`), else it takes a row of its
// own with the buttons on the next.
inline constexpr float kMinTitleWidth = 240;
enum class HeaderForm : std::uint8_t { OneRow, IconButtons, TwoRows };
HeaderForm header_form(float room, float title, float full_buttons, float icon_buttons);

// The two halves filled with the accent colour: the main half replaces `request` with
// write_notes_request(ai_choice) on a click; the drop-down half opens choose_ai_menu on
// `notes_provider`.
void write_notes_split_button(widgets::Gui& g, std::string_view label, bool enabled, widgets::Color accent,
                              widgets::Color secondary, const std::optional<std::string>& ai_choice,
                              std::string& notes_provider, std::string_view configured_provider,
                              std::optional<RunRequest>& request);

// The button (`label` in `style`; disabled with its menu closed while `enabled` is false) with
// the hover text "Choose which AI writes the notes", and under it, while open, the notes-writer
// chooser (choose_backend_menu) on `choice`. True when an entry was chosen.
bool choose_ai_menu(widgets::Gui& g, std::string_view label, widgets::ButtonStyle style, bool enabled,
                    widgets::Color heading, std::string_view provider_setting, std::string& choice);

}  // namespace sorvik::ui::meetings
