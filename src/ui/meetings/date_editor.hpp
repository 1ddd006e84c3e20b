// The meeting's date editor: the user types a date with or without a time, sees at once how it
// is understood, and saves it. The page shows it as a modal dialog while the view's date_edit
// is set, parses the text every frame and applies Save or Cancel after drawing.
//
// Thread-safety: the window thread (save_meeting_date writes the meeting folder).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "filedate/filedate.hpp"
#include "meeting/meeting.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

struct DateEditState {
    std::string text;
    bool focus_pending = true;
};

// The stored date source, or what a meeting without one counts as: "file_time" for an imported
// meeting, "recorded" otherwise.
model::DateSource effective_date_source(const model::MeetingMeta& meta);

// The editor's text when it opens: the start in local time as "%Y-%m-%d", with " %H:%M" unless
// only the day is known.
std::string date_edit_text(const model::MeetingMeta& meta);

// How the typed text is understood: a date with a time, a date alone, or nothing.
std::optional<filedate::FoundDate> parse_meeting_date(std::string_view text);

struct DatePreview {
    std::string text;
    bool warning = false;  // no date: the hint in the warning colour; else the weak colour
    friend bool operator==(const DatePreview&, const DatePreview&) = default;
};
DatePreview date_preview(const std::optional<filedate::FoundDate>& parsed);

// The editor's two one-frame outputs.
struct DateEditorOutput {
    bool save = false;
    bool cancel = false;
};

// The body (380 points wide): heading, the file-time note, the field, the preview, Save/Cancel.
void date_editor(widgets::Gui& g, const model::MeetingMeta& meta, DateEditState& edit,
                 const std::optional<filedate::FoundDate>& parsed, const theme::Palette& colours,
                 DateEditorOutput& output);

// What applying the editor's outputs did.
struct DateSaved {
    bool close = false;                        // the editor closes
    std::optional<jobs::MeetingWrite> write;   // the new start to store, with its toast
};

// Cancel closes; Save with a date closes and asks to store it: the start in the local zone (a
// time that occurs twice takes the earlier instant; one that does not occur asks nothing and
// keeps the editor open). Storing it writes the record's start, end and date source, the
// re-rendered notes and transcript, and a line in the meeting's log.
DateSaved apply_date_editor(const meeting::MeetingEntry& entry, const std::optional<filedate::FoundDate>& parsed,
                            const DateEditorOutput& output, bool has_analysis);

}  // namespace sorvik::ui::meetings
