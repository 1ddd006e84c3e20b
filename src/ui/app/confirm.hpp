// The confirmation dialog: the four actions that destroy or replace data (deleting a meeting or a
// project, transcribing a corrected meeting again, removing a meeting's audio) wait in
// App::confirm until the user answers; the frame shows the dialog while one waits and carries
// the action out once confirmed. A new request replaces the waiting one; an answer clears it
// before the action runs, so no action runs twice.
//
// A meeting that is being recorded or processed is never deleted: the request is refused with a
// toast (meeting_list.hpp), and a meeting that became busy while the dialog was open is refused
// when confirmed. The folder is removed under the meeting's lock, so a processing run of another
// process (which holds it) keeps its meeting.
//
// Thread-safety: the window thread; the removals run in the frame, "Transcribe again" on a job.
#pragma once

#include <optional>
#include <string>

#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// What the body shows, translated.
struct ConfirmTexts {
    std::string title;
    std::string message;
    std::string glyph;  // one icon-font glyph
    std::string label;
    friend bool operator==(const ConfirmTexts&, const ConfirmTexts&) = default;
};
ConfirmTexts confirm_texts(const PendingConfirm& pending);

// The body: the title, the message in the weak text colour, and the danger button and "Cancel",
// 380 points wide. A click sets `answer` (true: confirmed) in that frame.
void confirm_dialog_body(widgets::Gui& g, const ConfirmTexts& texts, std::optional<bool>& answer);
void confirm_dialog_buttons(widgets::Gui& g, const ConfirmTexts& texts, std::optional<bool>& answer);

// The frame's step: the dialog while a confirmation waits, and the action once answered.
void confirmation_step(App& app, widgets::Gui& g);
// Carries out a confirmed action (the dialog is closed already).
void carry_out(App& app, const PendingConfirm& confirmed);

}  // namespace sorvik::ui::app
