/*
 * Takes one edit as a variant and sends it down one of three paths: opening or closing an input
 * box changes only the view, undo and redo write kept copies back, and the rest change the
 * meeting's files through the store. The files are copied before such a change; afterwards the
 * view is loaded again and, if the change worked, the copies go on the undo list. Undo and redo
 * swap states between the two lists in the view, so the order of copying, writing, reloading and
 * pushing matters.
 */
#include "ui/meetings/edit_apply.hpp"

#include <utility>

#include <fmt/format.h>

#include "analysis/cleanup.hpp"
#include "base/utf8.hpp"
#include "edits/edits.hpp"
#include "i18n/i18n.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::meetings {

namespace {

// Joins several lambdas into one visitor. An exact parameter type wins over a generic auto one, so
// the generic lambda at the end of a list takes just the alternatives not named before it.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

// Asked before undo or redo, because writing copies back does not go through the store and its own
// refusal. One sign is enough: the window's flag, the state of the entry, or a lock held by a live
// process.
bool meeting_held(const MeetingView& view, bool busy) {
    return busy || meeting::is_busy(view.entry) || meeting::locked_by_live_process(view.entry);
}

// The label "line deleted" gives "Saved: line deleted. Undo with Ctrl+Z." in English.
std::string standard_message(std::string_view label) {
    return i18n::tr_args("Saved: {what}. Undo with {key}.", {{"what", label}, {"key", "Ctrl+Z"}});
}

// Writes the copies back in their order; the first write that fails ends it. A file that could
// not be read for the copy is left as it is (it existed, so deleting it would lose it).
Status restore(const std::vector<meeting::FileSnapshot>& files) {
    for (const meeting::FileSnapshot& file : files) {
        // apply_change turns such files down, but the copy that step_back makes of the present
        // state may still hold them.
        if (file.unreadable) continue;
        if (file.bytes) {
            SORVIK_TRY_VOID(util::write_atomic(file.path, *file.bytes));
        } else {
            // No bytes and no read error means the file did not exist when the copy was made, so
            // going back to that state removes it. The error code keeps a failed removal from
            // throwing and ending the loop.
            std::error_code ignored;
            std::filesystem::remove(file.path, ignored);
        }
    }
    return {};
}

// What a finished change reports: the label for its undo entry, the message for the toast, and a
// spelling if one is to be remembered.
struct Change {
    std::string label;
    std::string message;
    std::optional<std::string> spelling;
};

// Runs the store operation of a file-changing edit.
Result<Change> run_change(MeetingView& view, TranscriptEdit& edit) {
    meeting::MeetingEntry& m = view.entry;
    const std::string label = edit_label(edit);
    // An error from a store call is returned from the lambda at once, so a Change is built only
    // after the call has worked.
    return std::visit(
        Overload{
            [&](SaveCorrection& e) -> Result<Change> {
                SORVIK_TRY_VOID(edits::edit_line(m, e.ids, e.text));
                return Change{label, standard_message(label), {}};
            },
            [&](DeleteLines& e) -> Result<Change> {
                SORVIK_TRY_VOID(edits::delete_lines(m, e.ids));
                return Change{label, standard_message(label), {}};
            },
            [&](SetSpeaker& e) -> Result<Change> {
                SORVIK_TRY_VOID(edits::set_lines_speaker(m, e.ids, e.label));
                return Change{label, standard_message(label), {}};
            },
            [&](NameNewSpeaker& e) -> Result<Change> {
                (void)SORVIK_TRY(edits::assign_named_speaker(m, e.ids, e.name, e.track));
                return Change{label, standard_message(label), {}};
            },
            [&](MergeSpeakers& e) -> Result<Change> {
                // The name lookup needs a transcript, so an empty one is passed when the view has
                // none loaded.
                const model::Transcript none;
                const model::Transcript& transcript = view.transcript ? *view.transcript : none;
                // Both names are read before the merge, while the two labels are still separate
                // speakers; the message tells the user which two became one.
                const std::string a = analysis::speaker_label_name(transcript, m, e.from);
                const std::string b = analysis::speaker_label_name(transcript, m, e.into);
                const std::size_t moved = SORVIK_TRY(edits::merge_speakers(m, e.from, e.into));
                const std::string n = std::to_string(moved);
                return Change{label,
                              i18n::tr_args("{a} and {b} are now one speaker ({n} lines moved).",
                                            {{"a", a}, {"b", b}, {"n", n}}),
                              {}};
            },
            [&](ReplaceEverywhere& e) -> Result<Change> {
                const edits::ReplaceCounts counts = SORVIK_TRY(edits::replace_everywhere(m, e.find, e.replacement));
                // With 4 hits in the transcript, 2 in the notes and 1 in the documents, the
                // message gives 7 in all and then the three parts.
                const std::size_t total = counts.transcript + counts.notes + counts.documents;
                Change change{label, {}, {}};
                // No hit is a result and not an error. It returns before the spelling is looked
                // at, so nothing is remembered for a name that was not found.
                if (total == 0) {
                    change.message = i18n::tr_args("“{find}” was not found.", {{"find", e.find}});
                    return change;
                }
                const std::string n = std::to_string(total), a = std::to_string(counts.transcript),
                                  b = std::to_string(counts.notes), c = std::to_string(counts.documents);
                change.message = i18n::tr_args("Replaced {n}× — transcript {a}, notes {b}, documents {c}.",
                                               {{"n", n}, {"a", a}, {"b", b}, {"c", c}});
                // The spelling is the replacement without its outer spaces. An empty replacement,
                // which deletes the words found, leaves nothing to remember.
                if (e.remember)
                    if (std::string spelling(base::trim_unicode_space(e.replacement)); !spelling.empty()) change.spelling = spelling;
                return change;
            },
            [&](auto&) -> Result<Change> { return fail_fmt("not a change of the meeting's files"); },
        },
        edit);
}

std::optional<EditOutcome> apply_change(MeetingView& view, TranscriptEdit& edit, bool busy,
                                        std::chrono::steady_clock::time_point now) {
    // Taken before run_change, as this is the state an undo goes back to.
    std::vector<meeting::FileSnapshot> snapshot = meeting::file_inventory(view.entry);
    // The edit carries its own ids and text, so the correction box can close before the files are
    // changed.
    if (std::holds_alternative<SaveCorrection>(edit)) {
        view.line_edit.reset();
        view.line_edit_focus = false;
    }
    if (std::holds_alternative<NameNewSpeaker>(edit)) view.naming.reset();
    // The store refuses too; a job of this window may not have taken the lock yet.
    if (busy)
        return EditOutcome{.text = fmt::format("{} is being processed; edit the transcript when the processing is done",
                                               view.entry.meta.id),
                           .long_toast = true};
    // One unreadable file stops the change before the store is called, as an undo could not bring
    // back its earlier content.
    for (const meeting::FileSnapshot& file : snapshot)
        if (file.unreadable)
            return EditOutcome{.text = i18n::tr_args("Nothing was changed: {file} could not be read to keep a copy for undo ({error}).",
                                                     {{"file", file.path.filename().string()}, {"error", file.error}}),
                               .long_toast = true};
    Result<Change> change = run_change(view, edit);
    // Loaded again before the result is looked at, so the view matches the files after a failed
    // change as well.
    reload_meeting_view(view, now);
    if (!change) return EditOutcome{.text = change.error().full(), .long_toast = true};
    // Reached only after a success; a failed change leaves both lists as they were.
    view.undo.push_back({.label = change->label, .files = std::move(snapshot)});
    // New entries go to the back, so the one at the front is the oldest and is dropped first.
    if (view.undo.size() > kUndoLimit) view.undo.erase(view.undo.begin());
    // The redo copies were made before this change, and writing them back now would overwrite it.
    view.redo.clear();
    return EditOutcome{.text = std::move(change->message), .spelling = std::move(change->spelling)};
}

// Undo (from `undo` to `redo`) or redo (the other way): the entry's copies are written back and
// a copy of the files as they are now goes to the other list.
std::optional<EditOutcome> step_back(MeetingView& view, bool redo, bool busy, std::chrono::steady_clock::time_point now) {
    // Say a change turned state A into B and left A on the undo list. Undo copies B, writes A back
    // and puts B on the redo list; redo then copies A, writes B back and puts A on the undo list
    // again.
    std::vector<UndoEntry>& from = redo ? view.redo : view.undo;
    std::vector<UndoEntry>& to = redo ? view.undo : view.redo;
    if (from.empty()) return std::nullopt;
    // Refused before the entry is taken off its list, so it is still there when the job has ended.
    if (meeting_held(view, busy))
        return EditOutcome{.text = std::string(i18n::tr("Undo is not available while the meeting is being processed.")),
                           .long_toast = true};
    UndoEntry entry = std::move(from.back());
    from.pop_back();
    // This copy has to come before restore, which overwrites the very files it reads. It takes
    // over the label, so undo and redo name the same change.
    UndoEntry current{.label = entry.label, .files = meeting::file_inventory(view.entry)};
    const Status restored = restore(entry.files);
    // restore may have written some files before one failed, so the view is loaded again in either
    // case.
    reload_meeting_view(view, now);
    if (!restored) return EditOutcome{.text = restored.error().full(), .long_toast = true};
    to.push_back(std::move(current));
    if (to.size() > kUndoLimit) to.erase(to.begin());
    return EditOutcome{.text = i18n::tr_args(redo ? "Redone: {what}" : "Undone: {what}", {{"what", entry.label}})};
}

}  // namespace

// The translated text itself is stored with the undo entry, so a later switch of language does not
// change the label of an earlier edit.
std::string edit_label(const TranscriptEdit& edit) {
    return std::visit(Overload{
                          [](const SaveCorrection&) { return std::string(i18n::tr("line corrected")); },
                          [](const DeleteLines& e) {
                              if (e.ids.size() == 1) return std::string(i18n::tr("line deleted"));
                              const std::string n = std::to_string(e.ids.size());
                              return i18n::tr_args("{n} lines deleted", {{"n", n}});
                          },
                          [](const SetSpeaker&) { return std::string(i18n::tr("speaker changed")); },
                          [](const NameNewSpeaker&) { return std::string(i18n::tr("speaker changed")); },
                          [](const MergeSpeakers&) { return std::string(i18n::tr("speakers merged")); },
                          [](const ReplaceEverywhere& e) { return i18n::tr_args("replace “{find}”", {{"find", e.find}}); },
                          [](const auto&) { return std::string(); },
                      },
                      edit);
}

std::optional<EditOutcome> apply_transcript_edit(MeetingView& view, TranscriptEdit edit, bool busy,
                                                 std::chrono::steady_clock::time_point now) {
    return std::visit(Overload{
                          [&](StartCorrecting& e) -> std::optional<EditOutcome> {
                              // The ids and the text can be moved out because the edit was passed
                              // by value and is not used again. The focus flag goes with the box:
                              // set as it opens, cleared when it is cancelled or saved.
                              view.line_edit = LineEditState{std::move(e.ids), std::move(e.text)};
                              view.line_edit_focus = true;
                              return std::nullopt;
                          },
                          [&](CancelCorrecting&) -> std::optional<EditOutcome> {
                              view.line_edit.reset();
                              view.line_edit_focus = false;
                              return std::nullopt;
                          },
                          [&](AskNewSpeaker& e) -> std::optional<EditOutcome> {
                              // The track is kept beside the ids because NameNewSpeaker later
                              // hands both to the store.
                              view.naming = NamingState{.ids = std::move(e.ids), .focus_requested = true, .track = e.track};
                              return std::nullopt;
                          },
                          [&](Undo&) { return step_back(view, false, busy, now); },
                          [&](Redo&) { return step_back(view, true, busy, now); },
                          [&](auto&) { return apply_change(view, edit, busy, now); },
                      },
                      edit);
}

}  // namespace sorvik::ui::meetings
