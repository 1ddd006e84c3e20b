// The open meeting's view: what the meeting page shows of one meeting and the page's own state
// (its find bar, the selected document). The window keeps one in its state while a meeting is
// open; the meeting page draws from it.
//
// Thread-safety: the window thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "render/render.hpp"
#include "storage/storage.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/meetings/date_editor.hpp"
#include "ui/meetings/transcript_edit.hpp"

namespace sorvik::ui::meetings {

struct Document {
    std::string name;
    std::string text;
    std::optional<std::filesystem::file_time_type> modified;
};

// The find bar of the meeting page.
struct FindState {
    std::string text;
    bool open = false;
    bool focus_requested = false;
    std::size_t current = 0;
    bool scroll_to_current = false;
    std::uint64_t count = 0;  // hits counted while the tab body was last drawn
    // The replace row: shown while wanted and replacing is allowed.
    bool replace_open = false;
    std::string replacement;
    bool remember_spelling = true;
};

// The notes shown in another language (see translation.hpp): the translation held, the job that
// makes one (with the version of "analysis.json" it translates), the last failure, and the
// language wanted since when (a job starts only once that choice has settled).
struct TranslatedNotes {
    std::string language;
    model::Analysis analysis;
};
struct TranslationJob {
    std::string language;
    std::optional<std::filesystem::file_time_type> made_from;
    jobs::JobSlot<Result<model::Analysis>> slot;
};
struct TranslationError {
    std::string language;
    std::string message;
};
struct TranslationWish {
    std::string language;
    std::chrono::steady_clock::time_point since;
    bool stored_read = false;  // its stored file was read and was absent or stale
};

// What the Transcript tab keeps of the loaded transcript between frames: its passages, the find
// matches each passage holds for the query searched last (as running sums: the matches of the
// passages before each one), and a stamp that tells its row heights apart from another
// transcript's. Built by the first frame that shows the tab; a reload makes a new view, and so
// builds it anew.
struct TranscriptRows {
    bool built = false;
    std::size_t segments = 0, chapters = 0;  // what it was built from
    std::vector<render::TranscriptParagraph> passages;
    std::u32string query;
    std::vector<std::uint64_t> matches_before;  // one more than the passages
    std::uint64_t stamp = 0;
};

struct MeetingView {
    meeting::MeetingEntry entry;
    std::optional<model::Analysis> analysis;
    bool analysis_existed = false;
    std::optional<std::filesystem::file_time_type> analysis_modified;
    std::optional<std::filesystem::file_time_type> meta_modified;
    std::vector<Document> documents;
    std::chrono::steady_clock::time_point loaded_at;
    FindState find;
    std::optional<std::size_t> selected_document;
    // The Context & files tab's drafts, from the record at load.
    std::string title_draft;
    std::string participants_draft;  // joined with ", "
    std::string notes_draft;
    // The record's texts the drafts were made from. A draft is the user's edit while it differs
    // from its seed; only such drafts are written, each onto its own field of the record as it is
    // on disk, so a title changed meanwhile by another program is never written back over.
    struct DraftSeeds {
        std::string title;
        std::string participants;
        std::string notes;
    } draft_seeds;
    // The window changed the record itself: the next check reloads the view. The store's update
    // already gave `entry` the record as stored, but the drafts and the file's time are the
    // load's, and a change made from outside just before would otherwise go unnoticed.
    bool own_change = false;
    // The meeting page's own state.
    std::optional<DateEditState> date_edit;  // the date editor is open while set
    bool show_live_output = false;           // the progress panel shows the AI's streamed text
    // The notes view's: a written document being edited (its name and text), and the chapter
    // the transcript is to show (chosen in the notes' timeline or a chapter list). The transcript
    // asks for the scroll to its heading on kChapterScrollFrames frames in a row (the layout may
    // still settle in the first ones), counted here, then forgets it; set_pending_chapter starts
    // it again.
    std::optional<std::pair<std::string, std::string>> document_draft;
    std::optional<std::size_t> pending_chapter;
    std::uint8_t pending_chapter_frames = 0;
    // The Transcript and Speakers tabs: the transcript (none: not transcribed yet), each voice's
    // label with the name being typed for it (order of first line), and the voices' checkbox.
    std::optional<model::Transcript> transcript;
    std::vector<std::pair<std::string, std::string>> speakers;
    bool remember_voices = true;
    // The provider chosen for the next notes run of this meeting; empty: the configured one.
    std::string backend_choice;
    // The title editor of the header: the field is shown while editing; it takes the focus once.
    bool title_editing = false;
    bool title_focus_pending = false;
    // The chapter the chapter list saw as current in its last call (it scrolls once per change).
    std::optional<std::size_t> followed_chapter;
    // The transcript's edits: the undo list (oldest first, at most kUndoLimit), what undo took
    // away (for redo), the correction box with its one-shot focus request, the naming dialog.
    // They live through the page's own reloads; a change of the files from outside drops them.
    std::vector<UndoEntry> undo;
    std::vector<UndoEntry> redo;
    std::optional<LineEditState> line_edit;
    bool line_edit_focus = false;
    std::optional<NamingState> naming;
    std::optional<std::size_t> line_menu;  // the line (its place) whose menu was opened last
    TranscriptRows transcript_rows;
    // The language the notes were written in, as guessed from their text (written_language),
    // with the record's language it was guessed with.
    mutable std::optional<std::pair<std::optional<std::string>, std::string>> written_language_guess;
    // The notes in another language; kept over a reload only while "analysis.json" is unchanged
    // (the job is always kept: its result is dropped when the notes changed meanwhile).
    std::optional<TranslatedNotes> translated_notes;
    std::optional<TranslationJob> translation_job;
    std::optional<TranslationError> translation_error;
    std::optional<TranslationWish> translation_wish;

    // What the Details tab shows of the folder's files. Measuring the folder and reading its log
    // every frame would load the window thread, so they are read again at most every 2 s (the log
    // still follows a running job).
    struct FolderFacts {
        std::chrono::steady_clock::time_point read_at;
        bool track_files = false;
        bool has_transcript = false;
        storage::MeetingUsage usage;
        std::optional<std::string> log;
    };
    mutable std::optional<FolderFacts> folder_facts;

    const std::filesystem::path& folder() const { return entry.dir; }
    // The meeting's id: the last component of its folder.
    std::string id() const { return entry.dir.filename().string(); }
};

// The documents written for the meeting, in the order of the configured formats (those of the
// settings file; none when it cannot be read, and it is never created here), each with its text
// (empty when the file cannot be read). Reads the files: call it on loading, not per frame.
std::vector<Document> document_formats(const meeting::MeetingEntry& meeting);

inline constexpr std::uint8_t kChapterScrollFrames = 4;
// The transcript is to scroll to the chapter at `index` (its position in the analysis).
inline void set_pending_chapter(MeetingView& view, std::size_t index) {
    view.pending_chapter = index;
    view.pending_chapter_frames = 0;
}

// Loads the meeting in `folder` with its analysis and written documents; nothing when its
// "meeting.json" cannot be loaded.
std::optional<MeetingView> load_meeting_view(const std::filesystem::path& folder,
                                             std::chrono::steady_clock::time_point now);

// The language the view's notes were written in (templates::notes_language), guessed once per
// loaded view: the guess reads the whole summary and every action item. "" without notes.
const std::string& written_language(const MeetingView& view);

// Whether the Context & files drafts differ from the record they were made from: the title, the
// notes, or the participants joined with ", " (exact texts).
bool context_edits_changed(const MeetingView& view);
// The drafts made anew from `view.entry`'s record.
void seed_drafts(MeetingView& view);
// The fields of the drafts the user changed, as a write of the record: the others stay as the
// record on disk holds them when the write is stored.
jobs::meeting_write::Details changed_details(const MeetingView& view);
// After the window's own write of the record: the view is reloaded at the next check.
void note_own_change(MeetingView& view);
// After a write of changed_details was stored: the drafts it held are the record's texts now (a
// draft typed on meanwhile stays a change), and the view is reloaded at the next check.
void note_details_stored(MeetingView& view, const jobs::meeting_write::Details& stored);

// ---- Reloading the open meeting when its files change ---------------------------------------------

using FileTime = std::filesystem::file_time_type;

// The file times of the meeting folder as they are now (unreadable ones as none).
struct FolderTimes {
    std::optional<FileTime> meeting_json;
    bool analysis_exists = false;
    bool folder_exists = true;
};
FolderTimes folder_times(const std::filesystem::path& folder);

// Whether "meeting.json" changed since the load (its time was known and is another now or gone),
// or else whether "analysis.json" came or went since the load.
bool meeting_files_changed(const MeetingView& view, const FolderTimes& now);
// Whether the written documents differ from the view's: another count, or a name or time that
// does not match (two absent times count as the same).
bool documents_changed(const MeetingView& view,
                       const std::vector<std::pair<std::string, std::optional<FileTime>>>& now);
// The documents as they are now, by name with their times.
std::vector<std::pair<std::string, std::optional<FileTime>>> current_documents(const MeetingView& view);

inline constexpr std::chrono::milliseconds kReloadThrottle{1500};

enum class ReloadDecision : std::uint8_t {
    Unchanged,  // nothing to do
    Close,      // the folder is gone: the page shows no meeting
    Wait,       // changed less than 1.5 s after the load: the next run tests again
    Held,       // changed, but the user's drafts or editors are open: picked up once they close
    Reload,     // load a new view and carry the page state over
};
// The order of the tests: the folder, the change, the 1.5 s since the load, the user's edits.
ReloadDecision reload_decision(bool changed, bool folder_exists, std::chrono::steady_clock::time_point loaded_at,
                               std::chrono::steady_clock::time_point now, bool edits_open);

// Moves the page's own state from the old view into a freshly loaded one: the find bar, and the
// selected document when one of that name is still there.
void carry_page_state(MeetingView& from, MeetingView& to);
// Reads the meeting's files again into `view` after the page's own changes, keeping the page's
// state, the drafts the user changed and the transcript's edits (undo list, correction box,
// naming dialog). An unreadable "meeting.json" keeps the old record.
void reload_meeting_view(MeetingView& view, std::chrono::steady_clock::time_point now);

}  // namespace sorvik::ui::meetings
