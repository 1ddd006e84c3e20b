// The window's side of the transcript edits: applies a queued edit to the open meeting's view and
// shows its outcome as a toast; a replacement to remember goes to the vocabulary (the meeting's
// project's, else the settings').
//
// Thread-safety: the window thread.
#pragma once

#include <string_view>

#include "ui/meetings/transcript_edit.hpp"
#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// Dropped when the window holds no meeting view.
void apply_edit_action(App& app, meetings::TranscriptEdit edit);

// Adds `spelling` to the vocabulary unless an entry equals it ignoring ASCII case.
void remember_spelling(App& app, std::string_view spelling);

}  // namespace sorvik::ui::app
