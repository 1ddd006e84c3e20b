/*
 * Asks before an action that deletes or replaces something, and runs it once the user agrees.
 * app.confirm holds the one waiting question: confirmation_step draws its dialog each frame with
 * the wording from confirm_texts, and on a yes passes the value to carry_out, which picks the
 * action by the same variant type. Time passes between question and answer, so several actions
 * look at the disk or the open meeting again before they act. Failures are shown as toasts, and
 * the lists or the open meeting are reread where the action changed them.
 */
#include "ui/app/confirm.hpp"

#include <fmt/format.h>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "project/project.hpp"
#include "storage/storage.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/edit_actions.hpp"
#include "ui/app/meeting_jobs.hpp"
#include "ui/app/toasts.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::app {

namespace w = widgets;
namespace fs = std::filesystem;

namespace {

constexpr float kBodyWidth = 380;

std::string tr(std::string_view key) { return std::string(i18n::tr(key)); }

// The id is the folder's name, so it can be had without reading the record.
std::string meeting_id(const fs::path& folder) { return base::display(folder.filename()); }

// The player lets go of the meeting's audio before it goes.
void release_player(App& app, const fs::path& folder) {
    if (!app.playback.player || app.playback.meeting_id != meeting_id(folder)) return;
    app.playback.player->pause();
    app.playback.meeting_id.reset();
}

// The folder sizes are measured again at the next frame without a size job running.
// Sizes shown in the list and on the Storage tab are measured again.
void sizes_stale(App& app) {
    // Without a start time the list's sizes count as due for measuring; the Storage tab has a flag
    // of its own.
    app.meeting_list.last_size_start.reset();
    app.settings.state.storage.remeasure = true;
}

// Read from the disk, as the status in the list may be some seconds old. A record that cannot be
// loaded gives no status instead of an error.
std::optional<model::MeetingStatus> stored_status(const fs::path& folder) {
    auto m = meeting::load(folder);
    if (!m) return std::nullopt;
    return m->meta.status;
}

std::string busy_text() { return tr("This meeting is busy. Delete it when the recording or the processing is over."); }

// Two checks come before the removal: what the app and the stored status say, then the meeting's
// lock. Either refusal rereads the lists, so that they show the state that caused it.
void delete_meeting(App& app, const fs::path& folder) {
    // It may have become busy while the dialog was open.
    if (meeting_busy(app, meeting_id(folder), stored_status(folder))) {
        toast_error(app, busy_text());
        reload_lists(app);
        return;
    }
    release_player(app, folder);
    sizes_stale(app);
    // The lock keeps out a run of another process (and this one) while the folder goes.
    const meeting::MeetingEntry entry{folder, {}};
    auto lock = meeting::try_lock(entry);
    // An attempt that succeeded but brought no lock means that somebody else holds it.
    if (lock && !*lock) {
        toast_error(app, busy_text());
        reload_lists(app);
        return;
    }
    const std::error_code removed = storage::remove_meeting_folder(folder);
    // Released only after the removal, since a run let in earlier could start in a half-deleted
    // folder. It is released after a failed removal too, so that a folder that stayed can be used
    // or deleted later.
    if (lock && *lock) meeting::release_lock(std::move(**lock));
    if (removed) {
        toast_error(app, ErrorChain::os(removed).context(fmt::format("deleting {}", base::display(folder))).full());
    } else {
        app.meeting_page.meeting.reset();
        toast(app, tr("Meeting deleted."));
    }
    // Needed after a failure as well, because part of the folder may be gone.
    reload_lists(app);
}

void delete_project(App& app, const std::string& id) {
    // The load only tests that the project is still there. If it cannot be loaded, no toast is
    // shown and the reread alone brings the list up to date.
    if (auto p = project::load(id)) {
        if (Status removed = project::remove(id, app.config); !removed) {
            toast_error(app, removed.error().full());
        } else {
            // Only after a successful removal, so that a failed one leaves the choice of active
            // project alone. The settings are written only when the deleted project was the active
            // one.
            if (app.config.active_project == id) {
                app.config.active_project.clear();
                save_settings(app);
            }
            // The form and the filter are reset without asking which project they belong to;
            // either could still refer to the deleted one.
            app.projects_page.form.reset();
            app.meeting_list.project_filter.reset();
            toast(app, tr("Project deleted."));
        }
    }
    reload_lists(app);
}

void transcribe_again(App& app, const fs::path& folder) {
    // With analyze off the job covers the transcript alone. force is there because a transcript
    // already exists, which the user has just agreed to replace.
    start_meeting_job(app, folder, tr("Transcription"), {.transcribe = true, .analyze = false, .force = true});
    reload_lists(app);
}

void remove_audio(App& app, const fs::path& folder) {
    release_player(app, folder);
    // The chain stops at the first failure and shows that one error; the rereads below it run in
    // each case.
    if (auto m = meeting::load(folder); !m) {
        toast_error(app, m.error().full());
    } else if (auto freed = storage::remove_audio(*m, false); !freed) {
        toast_error(app, freed.error().full());
    } else {
        toast(app, i18n::tr_args("Audio removed — {size} freed.", {{"size", storage::format_size(*freed)}}));
    }
    sizes_stale(app);
    reload_open_meeting(app);
    reload_lists(app);
}

void delete_format(App& app, const DeleteFormat& which) {
    // The format editor's state goes along with the list, so that both are handled in one call.
    // The settings are saved only when that call reports success.
    if (settings::delete_format(app.config.notes.templates, app.settings.state.format_editor,
                                {.index = which.index, .id = which.id, .name = which.name}))
        save_settings(app);
}

// The document's file as listed (by its stem); a failure is shown and the list read again.
void delete_document(App& app, const fs::path& folder, const std::string& name) {
    const meeting::MeetingEntry entry{folder, {}};
    // The folder is listed afresh, so the path comes from the disk and not from the dialog. A name
    // that matches no stem deletes nothing and shows nothing.
    for (const auto& [stem, path] : meeting::list_documents(entry)) {
        if (stem != name) continue;
        std::error_code ec;
        // A file that is already gone is no error to fs::remove, so it raises no toast and the
        // reread below drops it from the page.
        if (fs::remove(path, ec); ec)
            toast_error(app, ErrorChain::os(ec).context(fmt::format("deleting {}", base::display(path))).full());
    }
    // The page's own change: read at once, not after the reload's wait.
    if (app.meeting_page.meeting && app.meeting_page.meeting->folder() == folder)
        meetings::reload_meeting_view(*app.meeting_page.meeting, app.now());
}

// A file that cannot be deleted stays listed and can be removed again; the user is told why.
void remove_attachment(App& app, const fs::path& file) {
    std::error_code ec;
    // There are three outcomes: removed, failed with an error, or already gone, where the call
    // returns false without an error and nothing is shown.
    if (fs::remove(file, ec))
        toast(app, tr("File removed."));
    else if (ec)
        toast_error(app, ErrorChain::os(ec).context(fmt::format("deleting {}", base::display(file))).full());
    sizes_stale(app);
}

}  // namespace

// The last branch, the audio removal, takes whatever type no earlier branch names. A new kind of
// question therefore needs its own branch before it, here and in carry_out. The replace question
// has two wordings: a replacement of nothing but spaces is announced as a removal.
ConfirmTexts confirm_texts(const PendingConfirm& pending) {
    const std::string trash = theme::glyph(theme::icon::kTrash);
    return std::visit(
        [&](const auto& c) -> ConfirmTexts {
            using T = std::decay_t<decltype(c)>;
            // c arrives as a const reference, so T is the decayed type; compared undecayed, no
            // branch would match and each question would get the audio text.
            if constexpr (std::is_same_v<T, DeleteMeeting>)
                return {tr("Delete this meeting?"), tr("The recording, transcript and notes are deleted permanently."),
                        trash, tr("Delete")};
            else if constexpr (std::is_same_v<T, DeleteProject>)
                return {tr("Delete this project?"), tr("Its shared files are deleted. Meetings are kept and become unfiled."),
                        trash, tr("Delete")};
            else if constexpr (std::is_same_v<T, TranscribeAgain>)
                return {tr("Transcribe again?"),
                        tr("You corrected this transcript. A new transcription replaces it, including your corrections."),
                        theme::glyph(theme::icon::kArrowClockwise), tr("Transcribe again")};
            else if constexpr (std::is_same_v<T, DeleteFormat>)
                return {i18n::tr_args("Delete the format “{name}”?", {{"name", c.name}}),
                        tr("It is no longer written after meetings. Documents already written are kept. "
                           "Built-in formats can be restored later."),
                        trash, tr("Delete")};
            else if constexpr (std::is_same_v<T, DeleteDocument>)
                return {tr("Delete this document?"),
                        tr("The document is deleted permanently, with any changes you made to it."), trash, tr("Delete")};
            else if constexpr (std::is_same_v<T, RemoveAttachment>)
                return {tr("Remove this file?"),
                        c.shared ? i18n::tr_args("“{name}” is deleted from the project's shared files.",
                                                 {{"name", base::display(c.file.filename())}})
                                 : i18n::tr_args("“{name}” is deleted from the meeting's files. The notes keep what they took from it "
                                      "until they are rewritten.",
                                      {{"name", base::display(c.file.filename())}}),
                        trash, tr("Remove")};
            else if constexpr (std::is_same_v<T, ConfirmReplace>)
                return {i18n::tr_args("Replace “{find}” everywhere?", {{"find", c.find}}),
                        base::trim_unicode_space(c.replacement).empty()
                            ? i18n::tr_args("Every “{find}” is removed from the transcript, the speaker names, the notes "
                                            "and the documents. Undo with Ctrl+Z.",
                                            {{"find", c.find}})
                            : i18n::tr_args("“{find}” is short and is part of many words: each one in the transcript, the "
                                            "speaker names, the notes and the documents becomes “{replacement}”. Undo "
                                            "with Ctrl+Z.",
                                            {{"find", c.find}, {"replacement", c.replacement}}),
                        theme::glyph(theme::icon::kArrowClockwise), tr("Replace all")};
            else
                return {tr("Remove the audio?"),
                        tr("The transcript, notes and documents are kept. You can no longer play this meeting or "
                           "transcribe it again."),
                        trash, tr("Remove the audio")};
        },
        pending);
}

// answer stays empty while neither button is clicked. The ids are fixed, so they do not depend on
// the question or on the translated label.
void confirm_dialog_buttons(w::Gui& g, const ConfirmTexts& texts, std::optional<bool>& answer) {
    w::horizontal(g, [&] {
        if (w::danger_button(g, texts.glyph, texts.label, "confirm-yes").clicked) answer = true;
        if (w::button(g, i18n::tr("Cancel"), {.id = "confirm-cancel"}).clicked) answer = false;
    });
}

void confirm_dialog_body(w::Gui& g, const ConfirmTexts& texts, std::optional<bool>& answer) {
    // The font family follows the title's own characters, because a title can contain text the
    // user typed, such as a format's name.
    w::label(g, texts.title, {.size = 17, .strong = true, .family = w::script_family(texts.title)});
    w::add_space(g, 6);
    w::weak_label(g, texts.message);
    w::add_space(g, 14);
    confirm_dialog_buttons(g, texts, answer);
}

void confirmation_step(App& app, w::Gui& g) {
    if (!app.confirm) return;
    const ConfirmTexts texts = confirm_texts(*app.confirm);
    std::optional<bool> answer;
    const w::DialogResponse dialog = w::modal_dialog(g, {.id = "confirm", .content_width = kBodyWidth},
                                                     [&] { confirm_dialog_body(g, texts, answer); });
    // A click wins over a dismissal in the same frame; a dialog closed in another way counts as a
    // no.
    if (!answer && dialog.dismissed) answer = false;
    // Without an answer the question stays in app.confirm and is drawn again at the next frame.
    if (!answer) return;
    // Taken out before the action runs: the dialog is then gone whatever the action does, and a
    // new question set by the action would not be wiped afterwards. The action works on this local
    // value, not on a reference into App.
    const PendingConfirm confirmed = *std::exchange(app.confirm, std::nullopt);
    if (*answer) carry_out(app, confirmed);
}

void carry_out(App& app, const PendingConfirm& confirmed) {
    // Each value carries the folder, id or file it was asked about, so the target stays the same
    // if another meeting is opened meanwhile. Replacing is different: it works on the open
    // meeting, hence the comparison of folders in its branch.
    std::visit(
        [&](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, DeleteMeeting>)
                delete_meeting(app, c.folder);
            else if constexpr (std::is_same_v<T, DeleteProject>)
                delete_project(app, c.project_id);
            else if constexpr (std::is_same_v<T, TranscribeAgain>)
                transcribe_again(app, c.folder);
            else if constexpr (std::is_same_v<T, DeleteFormat>)
                delete_format(app, c);
            else if constexpr (std::is_same_v<T, DeleteDocument>)
                delete_document(app, c.folder, c.name);
            else if constexpr (std::is_same_v<T, RemoveAttachment>)
                remove_attachment(app, c.file);
            else if constexpr (std::is_same_v<T, ConfirmReplace>) {
                // Only for the meeting it was asked for: another one may have been opened since.
                if (app.meeting_page.meeting && app.meeting_page.meeting->folder() == c.folder)
                    apply_edit_action(app, meetings::ReplaceEverywhere{c.find, c.replacement, c.remember});
            } else
                remove_audio(app, c.folder);
        },
        confirmed);
}

}  // namespace sorvik::ui::app
