/*
 * Loads one meeting's folder into a view, tells when the files have moved on from it, and renews
 * it without losing what the user is doing. folder_times and current_documents take the present
 * state of the disk, meeting_files_changed and documents_changed compare it with what the load
 * recorded, and reload_decision turns the answer into an action. User edits are not flagged
 * anywhere: a draft counts as edited while it differs from its seed, so drafts and seeds have to
 * be set and moved together.
 */
#include "ui/meetings/view.hpp"

#include <algorithm>
#include <system_error>

#include "edits/edits.hpp"
#include "render/render.hpp"
#include "templates/templates.hpp"
#include "ui/meetings/context_tab.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::meetings {

namespace fs = std::filesystem;

namespace {

// None stands for a missing file as well as for one whose time cannot be read; the error code
// overload keeps either from throwing.
std::optional<fs::file_time_type> modified(const fs::path& file) {
    std::error_code ec;
    const auto time = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return time;
}

// Gives the text form that drafts and seeds share: "Ann" and "Bo" become "Ann, Bo", and an empty
// list an empty string.
std::string join_participants(const std::vector<std::string>& participants) {
    std::string out;
    for (const std::string& p : participants) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

}  // namespace

std::vector<Document> document_formats(const meeting::MeetingEntry& meeting) {
    std::vector<config::NoteTemplate> formats;
    std::error_code ec;
    // The existence test comes first so that loading is not attempted without a settings file.
    // Without readable settings the list of formats stays empty.
    if (fs::exists(config::path(), ec))
        if (auto settings = config::load()) formats = std::move(settings->notes.templates);
    std::vector<Document> out;
    for (templates::WrittenDocument& d : templates::list_documents(meeting.dir, formats))
        out.push_back({std::move(d.id), util::read_file(d.path).value_or(std::string()), modified(d.path)});
    return out;
}

std::optional<MeetingView> load_meeting_view(const fs::path& folder, std::chrono::steady_clock::time_point now) {
    // The times before the contents: a write landing between the two then shows as a change at
    // the next check, never as content of the older time.
    const auto meta_modified = modified(folder / "meeting.json");
    const auto analysis_modified = modified(folder / "analysis.json");
    // The record is the one part a view cannot do without; notes and transcript may be missing.
    auto entry = meeting::load(folder);
    if (!entry) return std::nullopt;
    MeetingView view;
    view.entry = std::move(*entry);
    view.meta_modified = meta_modified;
    view.analysis_modified = analysis_modified;
    // Kept apart from the parsed notes: a file that exists but does not parse leaves `analysis`
    // empty and this true.
    view.analysis_existed = view.analysis_modified.has_value();
    view.analysis = meeting::load_analysis(view.entry);
    view.documents = document_formats(view.entry);
    // Needs the record in place, as the drafts are copied from it.
    seed_drafts(view);
    if (auto transcript = meeting::load_transcript(view.entry)) {
        // The speakers' names are worked out from the transcript before it is moved into the view.
        for (const std::string& label : edits::distinct_labels(transcript->segments))
            view.speakers.emplace_back(label, render::speaker_label_name(*transcript, view.entry, label));
        view.transcript = std::move(*transcript);
    }
    view.loaded_at = now;
    return view;
}

// The result refers into the view's cache, or to the static empty string without notes, so it must
// not outlive the view or a new guess. The cache is filled through a const view, which is one
// reason to stay on the window thread.
const std::string& written_language(const MeetingView& view) {
    static const std::string kNone;
    if (!view.analysis) return kNone;
    auto& guess = view.written_language_guess;
    // A record whose language changed makes the old guess void.
    if (!guess || guess->first != view.entry.meta.language)
        guess.emplace(view.entry.meta.language, templates::notes_language(view.entry.meta, *view.analysis));
    return guess->second;
}

// Typing a change and taking it back leaves no edit, while a single added space is one.
bool context_edits_changed(const MeetingView& view) {
    const MeetingView::DraftSeeds& seeds = view.draft_seeds;
    return view.title_draft != seeds.title || view.notes_draft != seeds.notes ||
           view.participants_draft != seeds.participants;
}

// Overwrites any unsaved text, so a reload puts the user's drafts back afterwards. The drafts are
// copied from the seeds, so they start out equal and nothing counts as edited.
void seed_drafts(MeetingView& view) {
    const model::MeetingMeta& meta = view.entry.meta;
    view.draft_seeds = {.title = meta.title, .participants = join_participants(meta.participants), .notes = meta.notes};
    view.title_draft = view.draft_seeds.title;
    view.participants_draft = view.draft_seeds.participants;
    view.notes_draft = view.draft_seeds.notes;
}

// An absent field means "leave as it is", which differs from an emptied one: clearing the title
// sets `title` to an empty string, and that is written.
jobs::meeting_write::Details changed_details(const MeetingView& view) {
    const MeetingView::DraftSeeds& seeds = view.draft_seeds;
    jobs::meeting_write::Details details;
    if (view.title_draft != seeds.title) details.title = view.title_draft;
    if (view.participants_draft != seeds.participants) details.participants = split_participants(view.participants_draft);
    if (view.notes_draft != seeds.notes) details.notes = view.notes_draft;
    return details;
}

// Reads nothing itself. The flag ends with the reload, since a fresh view starts with it false.
void note_own_change(MeetingView& view) { view.own_change = true; }

// The seeds come from what was stored, not from the drafts as they are now. If "Plan" was stored
// while the user typed on to "Plan B", the seed becomes "Plan" and the rest still counts as
// unsaved.
void note_details_stored(MeetingView& view, const jobs::meeting_write::Details& stored) {
    if (stored.title) view.draft_seeds.title = *stored.title;
    if (stored.participants) view.draft_seeds.participants = join_participants(*stored.participants);
    if (stored.notes) view.draft_seeds.notes = *stored.notes;
    note_own_change(view);
}

FolderTimes folder_times(const fs::path& folder) {
    std::error_code ec;
    FolderTimes times;
    // A folder whose state cannot be read counts as gone, which reload_decision answers with
    // Close.
    times.folder_exists = fs::is_directory(folder, ec) && !ec;
    times.meeting_json = modified(folder / "meeting.json");
    times.analysis_exists = fs::exists(folder / "analysis.json", ec) && !ec;
    return times;
}

bool meeting_files_changed(const MeetingView& view, const FolderTimes& now) {
    // Any difference counts, not just a later time, so an older copy put back or a deleted file is
    // noticed too.
    if (view.meta_modified && now.meeting_json != view.meta_modified) return true;
    if (!view.meta_modified && now.meeting_json) return false;  // could not be read then: not a change
    // By the file's existence at load rather than by a loaded analysis: an "analysis.json" that
    // cannot be parsed would otherwise reload the view on every run.
    return now.analysis_exists != view.analysis_existed;
}

// With equal counts and distinct names, finding each present document in the view is enough; the
// order plays no part.
bool documents_changed(const MeetingView& view, const std::vector<std::pair<std::string, std::optional<FileTime>>>& now) {
    if (now.size() != view.documents.size()) return true;
    for (const auto& [name, time] : now) {
        const auto it = std::find_if(view.documents.begin(), view.documents.end(),
                                     [&](const Document& d) { return d.name == name; });
        if (it == view.documents.end() || it->modified != time) return true;
    }
    return false;
}

// Takes names and times without reading any text, which makes it lighter than document_formats.
// Its names are matched against those document_formats stored, so both listings have to name a
// document alike.
std::vector<std::pair<std::string, std::optional<FileTime>>> current_documents(const MeetingView& view) {
    std::vector<std::pair<std::string, std::optional<FileTime>>> out;
    for (const auto& [name, path] : meeting::list_documents(view.entry)) out.emplace_back(name, modified(path));
    return out;
}

ReloadDecision reload_decision(bool changed, bool folder_exists, std::chrono::steady_clock::time_point loaded_at,
                               std::chrono::steady_clock::time_point now, bool edits_open) {
    if (!folder_exists) return ReloadDecision::Close;
    if (!changed) return ReloadDecision::Unchanged;
    // The limit itself still waits: a change seen 1500 ms after the load gives Wait, at 1501 ms
    // Held with edits open and Reload without. Close is decided before all this, whatever is being
    // edited.
    if (now - loaded_at <= kReloadThrottle) return ReloadDecision::Wait;
    if (edits_open) return ReloadDecision::Held;
    return ReloadDecision::Reload;
}

// Empties much of `from`, which is to be replaced afterwards. Its drafts, seeds and transcript
// edits are left alone, because reload_meeting_view still needs them.
void carry_page_state(MeetingView& from, MeetingView& to) {
    to.find = std::move(from.find);
    to.selected_document.reset();
    if (from.selected_document && *from.selected_document < from.documents.size()) {
        // Carried by name because positions shift: a document at 1 moves to 2 when a new one is
        // listed before it. If the name is gone, nothing is selected.
        const std::string& name = from.documents[*from.selected_document].name;
        for (std::size_t i = 0; i < to.documents.size(); ++i)
            if (to.documents[i].name == name) to.selected_document = i;
    }
    to.date_edit = std::move(from.date_edit);
    to.show_live_output = from.show_live_output;
    // A document being edited keeps the user's text whatever the files do.
    to.document_draft = std::move(from.document_draft);
    to.pending_chapter = from.pending_chapter;
    // Goes along with the chapter, so a scroll under way continues its count instead of starting
    // over.
    to.pending_chapter_frames = from.pending_chapter_frames;
    to.backend_choice = std::move(from.backend_choice);
    // A reload while the title is edited keeps the field open; its text is the stored title again.
    to.title_editing = from.title_editing;
    // Rewritten notes are translated anew; a job of the old ones still runs and stays the one job.
    to.translation_job = std::move(from.translation_job);
    // Two absent times count as unchanged. Otherwise the wish is dropped as well, so the language
    // has to settle again before new notes are sent for translation.
    if (from.analysis_modified == to.analysis_modified) {
        to.translated_notes = std::move(from.translated_notes);
        to.translation_error = std::move(from.translation_error);
        to.translation_wish = std::move(from.translation_wish);
    }
}

void reload_meeting_view(MeetingView& view, std::chrono::steady_clock::time_point now) {
    const fs::path folder = view.folder();
    std::optional<MeetingView> fresh = load_meeting_view(folder, now);
    if (!fresh) {
        // Keep the record; the rest is read again from what is on disk.
        view.analysis = meeting::load_analysis(view.entry);
        // Counts the failed try as a load, so the throttle runs from here.
        view.loaded_at = now;
        return;
    }
    carry_page_state(view, *fresh);
    // The user's unsaved drafts stay, with the texts they were made from.
    if (view.title_draft != view.draft_seeds.title) {
        fresh->title_draft = std::move(view.title_draft);
        // The old seed moves along with the draft. Say the seed was "A", the draft "B", and the
        // disk now has "C": with "C" as seed, typing back to "A" would count as an edit and be
        // written over "C".
        fresh->draft_seeds.title = std::move(view.draft_seeds.title);
    }
    if (view.participants_draft != view.draft_seeds.participants) {
        fresh->participants_draft = std::move(view.participants_draft);
        fresh->draft_seeds.participants = std::move(view.draft_seeds.participants);
    }
    if (view.notes_draft != view.draft_seeds.notes) {
        fresh->notes_draft = std::move(view.notes_draft);
        fresh->draft_seeds.notes = std::move(view.draft_seeds.notes);
    }
    // The transcript's edits are moved here and not in carry_page_state, because they outlive only
    // the page's own reloads.
    fresh->undo = std::move(view.undo);
    fresh->redo = std::move(view.redo);
    fresh->line_edit = std::move(view.line_edit);
    fresh->line_edit_focus = view.line_edit_focus;
    fresh->naming = std::move(view.naming);
    // Comes last, since everything above still reads the old view. Pointers and references into
    // the view, such as those in ShownNotes, have to be fetched again after this.
    view = std::move(*fresh);
}

}  // namespace sorvik::ui::meetings
