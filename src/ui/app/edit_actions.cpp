#include "ui/app/edit_actions.hpp"

#include <algorithm>
#include <string>

#include "base/ascii.hpp"
#include "project/project.hpp"
#include "ui/meetings/edit_apply.hpp"
#include "ui/app/commands.hpp"
#include "ui/app/meeting_jobs.hpp"
#include "ui/app/toasts.hpp"

namespace sorvik::ui::app {

namespace {

// Appends `word` unless the list has it in any ASCII case; whether it was appended.
bool append_new(std::vector<std::string>& words, std::string_view word) {
    const bool known = std::ranges::any_of(words, [&](const std::string& w) { return base::ascii_iequals(w, word); });
    if (!known) words.emplace_back(word);
    return !known;
}

}  // namespace

void remember_spelling(App& app, std::string_view spelling) {
    if (app.meeting_page.meeting && app.meeting_page.meeting->entry.meta.project) {
        if (auto loaded = project::load(*app.meeting_page.meeting->entry.meta.project)) {
            if (append_new(loaded->vocabulary, spelling)) (void)project::save(*loaded);
            return;
        }
    }
    if (append_new(app.config.transcription.vocabulary, spelling)) save_settings(app);
}

void apply_edit_action(App& app, meetings::TranscriptEdit edit) {
    if (!app.meeting_page.meeting) return;
    const bool busy = meeting_busy(app, app.meeting_page.meeting->id());
    auto outcome = meetings::apply_transcript_edit(*app.meeting_page.meeting, std::move(edit), busy, app.now());
    if (!outcome) return;
    if (outcome->long_toast)
        toast_error(app, std::move(outcome->text));
    else
        toast(app, std::move(outcome->text));
    if (outcome->spelling) remember_spelling(app, *outcome->spelling);
}

}  // namespace sorvik::ui::app
