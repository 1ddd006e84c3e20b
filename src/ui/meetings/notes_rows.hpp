// The rows of the notes view: the header of a section and one row family per kind of item
// (follow-ups, action items with their done marks, decisions, open questions, bullet texts,
// speaker cards, timeline chapters), with the row menus. What a row shows is worked out by the
// pure functions at the top (tested as tables); the drawing functions below place it. Item texts
// go through find's highlighter so the meeting's find counts them; chips, status words and names
// are plain labels.
//
// A row changes state only by setting the page's play request, putting text on the clipboard,
// ticking an action item (saved at once into the meeting's done items) or choosing a chapter.
//
// Thread-safety: the window thread, inside a frame (the pure functions: any thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// ---- What the rows show ------------------------------------------------------------------------

// A follow-up's status mark: icon, translated word (empty for an unknown status), colours, and
// whether its text is struck through (a dropped item). Statuses compare exactly.
struct FollowUpLook {
    char32_t icon = 0;
    std::string word;
    theme::Color colour;
    theme::Color fill;
    bool struck = false;
};
FollowUpLook follow_up_look(std::string_view status, const theme::Palette& p);

// The key an action item's done mark is stored under: the task as written (the item at the same
// index of the notes as written, when there is one), else the shown task.
std::string done_key(const std::vector<model::ActionItem>& shown, const std::vector<model::ActionItem>& as_written,
                     std::size_t index);
bool is_done(const model::MeetingMeta& meta, std::string_view key);

// A chip of a row's meta line.
struct Chip {
    std::string text;
    theme::Color colour;
    theme::Color fill;
    friend bool operator==(const Chip&, const Chip&) = default;
};
// Owner (or "unassigned"), due date and a "high" priority, in that order.
std::vector<Chip> action_item_chips(const model::ActionItem& item, const theme::Palette& p);
// The action item's context as shown: between “ and ” unless it holds a quotation mark already.
std::string quoted_context(std::string_view context);
// What "Copy" puts on the clipboard: the task, " — owner", " (due)".
std::string action_item_copy_text(const model::ActionItem& item);
// Where a click on a time plays from: one second early, not below 0.
double play_start(double at);

// ---- Drawing -----------------------------------------------------------------------------------

// The header row of a section: caret, icon, title and count across the available width; true
// when the title's row was clicked (the caller flips the open state).
struct SectionHeader {
    bool open = false;
    char32_t icon = 0;
    std::string title;
    std::optional<std::size_t> count;
};
void notes_section_header(widgets::Gui& g, const SectionHeader& header, const theme::Palette& p);

// The rows write the page's requests while drawn: play_request, clipboard_text with the toast
// "Copied.", show_chapter.
using RowOutput = PageRequests;

void notes_followup_rows(widgets::Gui& g, const std::vector<model::FollowUp>& items, RowOutput& out);
// Ticking an item asks to store the meeting's done items (out.writes); the tick shows once the
// record holds it.
void notes_action_item_rows(widgets::Gui& g, const std::vector<model::ActionItem>& shown,
                            const std::vector<model::ActionItem>& as_written, const meeting::MeetingEntry& meeting,
                            const model::Analysis* compare, RowOutput& out);
void notes_decision_rows(widgets::Gui& g, const std::vector<model::Decision>& items, const model::Analysis* compare,
                         RowOutput& out);
void notes_clarification_rows(widgets::Gui& g, const std::vector<model::Clarification>& items,
                              const model::Analysis* compare, RowOutput& out);
void notes_bullet_list(widgets::Gui& g, std::string_view list_id, const std::vector<std::string>& items,
                       theme::Color bullet, RowOutput& out);
void notes_speaker_cards(widgets::Gui& g, const std::vector<model::SpeakerSummary>& speakers,
                         const meeting::MeetingEntry& meeting, const model::Transcript* transcript, RowOutput& out);
void notes_chapter_rows(widgets::Gui& g, const std::vector<model::Chapter>& chapters, RowOutput& out);

// The context menu of follow-up, decision, open-question and bullet rows: "Play from here" when
// the row has a time, and "Copy".
void notes_row_menu(widgets::Gui& g, std::optional<double> at, std::string_view text, RowOutput& out);

}  // namespace sorvik::ui::meetings
