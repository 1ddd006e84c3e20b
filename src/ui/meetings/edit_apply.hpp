// Applies one queued transcript edit to the open meeting's view, between two frames: opens and
// closes the correction box and the naming dialog, makes the changes that rewrite files (with a
// copy of the meeting's editable files kept first, for undo), and undoes or redoes the last one.
//
// Sound forms kept here:
// - Undo and redo are refused while a job holds the meeting: writing old copies back would
//   overwrite the job's newer results or race its writes.
// - A file that could not be read for the copy is not "absent": the change is refused instead
//   of keeping a copy whose undo would delete the file.
//
// Thread-safety: the window thread.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "ui/meetings/transcript_edit.hpp"
#include "ui/meetings/view.hpp"

namespace sorvik::ui::meetings {

// What to tell the user after an edit: the toast's text (translated) and whether it is a long
// (error) one; and a spelling to remember in the vocabulary (a replacement with `remember`).
struct EditOutcome {
    std::string text;
    bool long_toast = false;
    std::optional<std::string> spelling;
};

// `busy`: a job of this window holds the meeting (the store's lock is looked at too). Nothing
// is returned for the input boxes and for an undo or redo with nothing to take.
std::optional<EditOutcome> apply_transcript_edit(MeetingView& view, TranscriptEdit edit, bool busy,
                                                 std::chrono::steady_clock::time_point now);

// The label kept with a change's undo entry, translated ("line deleted", "3 lines deleted", …);
// empty for the edits that change no file.
std::string edit_label(const TranscriptEdit& edit);

}  // namespace sorvik::ui::meetings
