/*
 * Picks, frame by frame, between the notes as written and a translation of them, and draws the
 * menu and notices that go with the choice. choose_shown_notes first takes in a finished job, then
 * reduces the view's translation, job, failure and wish to plain facts, lets translation_step name
 * the step, and acts on it, going round again in the same frame when the action changed those
 * facts. No job is started here: the step sets a page request, and later frames find the job in
 * the view. The menu likewise only fills in a request, so the configured language stays untouched
 * while drawing.
 */
#include "ui/meetings/translation.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "templates/templates.hpp"
#include "translate/translate.hpp"
#include "ui/meetings/language.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

constexpr char32_t kWarning = 0xE4E0;
constexpr int kMaxSteps = 4;  // a retry can read the stored file and then start, in one frame

// Takes a finished job's result. A job made from notes that have been written again since is
// dropped: its translation is of the old notes.
void collect_job(MeetingView& view) {
    if (!view.translation_job) return;
    // Empty while the job still runs. Otherwise it holds either the translated notes or an error,
    // hence the two levels of dereferencing below.
    std::optional<Result<model::Analysis>> result = view.translation_job->slot.take_result();
    if (!result) return;
    TranslationJob job = std::move(*view.translation_job);
    // The job leaves the view before its result is judged, so success, failure and a dropped
    // result all free the meeting's single job place.
    view.translation_job.reset();
    if (job.made_from != view.analysis_modified) return;
    if (*result) {
        view.translated_notes = TranslatedNotes{job.language, std::move(**result)};
    } else {
        // The failure is kept with its language, so it is reported only while that language is the
        // one wanted.
        view.translation_error = TranslationError{job.language, result->error().full()};
    }
}

void notice(w::Gui& g, std::string_view id, w::Color fill, const w::Body& body) {
    w::framed(g, {.id = std::string(id), .fill = fill, .rounding = 10, .padding = {12, 8}}, body);
    w::space(g, 8);
}

}  // namespace

// ---- The menu ---------------------------------------------------------------------------------------

std::string shown_language(std::string_view configured, std::string_view written) {
    // The same test as the AsWritten case of translation_step, so the menu and the notes agree:
    // "ja" over notes in "en" gives "ja", while "en" over "en" gives the empty string.
    if (configured.empty() || configured == written) return {};
    return std::string(configured);
}

// `shown` has to be empty when the original is shown, as shown_language returns it. Passing the
// written language itself would select nothing, since that language has no entry of its own. Notes
// in "en" give six entries; notes in a language outside the list give seven.
std::vector<TranslateMenuEntry> translate_menu_entries(std::string_view written, std::string_view shown) {
    std::vector<TranslateMenuEntry> out;
    out.push_back({{}, i18n::tr_args("Original ({language})", {{"language", language_name(written)}}), shown.empty()});
    for (std::string_view code : kTranslationLanguages) {
        if (code == written) continue;
        out.push_back({std::string(code), templates::translation_languages(code), code == shown});
    }
    return out;
}

void translate_menu(w::Gui& g, w::Color heading, std::string_view shown, std::string_view first_label,
                    std::optional<NotesLanguageRequest>& request, std::string_view written, bool show_original) {
    w::space(g, 0);
    w::label(g, i18n::tr("Show the notes in"), {.color = heading, .size = 12});
    for (TranslateMenuEntry& e : translate_menu_entries(written, shown)) {
        // The entry without a code is the original; the caller's label replaces the one built with
        // the entries.
        if (e.code.empty()) e.label = std::string(first_label);
        const std::string id = "translate-menu/" + (e.code.empty() ? std::string("original") : e.code);
        if (w::selectable(g, e.label, e.selected, id).clicked) {
            request = NotesLanguageRequest{e.code};
            w::close_menu(g);
        }
    }
    w::separator(g);
    // The checkbox works on a copy. The setting itself is untouched, and the new value travels in
    // the request.
    bool original = show_original;
    if (w::checkbox(g, i18n::tr("Also show each item as it was written"), original, "translate-menu/show-original").changed)
        request = NotesLanguageRequest{original};
    w::weak_label(g, i18n::tr("Your AI translates the notes once; the translation is kept with the meeting."));
    // The menu is at least 300 points wide.
    w::space(g, 0);
    w::hotspot(g, "translate-menu/width", {300, 0}, false);
}

// ---- The notices ------------------------------------------------------------------------------------

void translation_error_line(w::Gui& g, w::Color text, w::Color red, std::string_view language, std::string_view error,
                            bool& retry) {
    w::label(g, theme::glyph(kWarning), {.color = red});
    w::label(g, i18n::tr_args("Could not translate the notes into {language}: {error}",
                              {{"language", std::string(language)}, {"error", std::string(error)}}),
             {.color = text, .wrap = true});
    const std::string again(i18n::tr("Try again"));
    const w::ButtonStyle style{.id = "translation-retry"};
    w::horizontal(g, [&] {
        // Pushes the button to the right edge: with 240 points available and a button of 80, the
        // gap is 160. The floor of 0 covers a notice narrower than its button. Measuring and
        // drawing share one style so that the widths match.
        w::space(g, std::max(0.0F, w::available_width(g) - w::button_size(g, again, style).x));
        // Only ever set to true, so the caller has to pass it in as false.
        if (w::button(g, again, style).clicked) retry = true;
    });
}

// The second line holds because choose_shown_notes returns the written notes whenever it draws
// this notice.
void translation_progress_line(w::Gui& g, std::string_view language, w::Color text, w::Color secondary) {
    w::spinner(g, 18, text);
    w::label(g, i18n::tr_args("Translating the notes into {language}…", {{"language", std::string(language)}}),
             {.color = text, .wrap = true});
    w::label(g, i18n::tr("The original is shown until then."), {.color = secondary, .size = 12, .wrap = true});
}

// ---- The state of a meeting's translation -----------------------------------------------------------

TranslationStep translation_step(const TranslationFacts& f) {
    // The order of these tests is the rule. A held translation wins over an earlier failure in the
    // same language, and a failure wins over a new start, so a failed language is not asked for
    // again until the error is cleared.
    if (f.language.empty() || f.language == f.written) return TranslationStep::AsWritten;
    if (f.translated == f.language) return TranslationStep::Translated;
    if (f.failed == f.language) return TranslationStep::Failed;
    if (f.job == f.language) return TranslationStep::Running;
    // Reading the disk does not wait for the choice to settle, so a stored translation appears
    // without the delay. With "ja" wanted while a "ko" job runs, the steps are LoadStored, then
    // Requested until that job is gone, then Start.
    if (!f.stored_read) return TranslationStep::LoadStored;
    // One job per meeting: another language's job is waited for, not forgotten.
    if (f.job || !f.settled) return TranslationStep::Requested;
    return TranslationStep::Start;
}

ShownNotes choose_shown_notes(w::Gui& g, MeetingView& view, const config::NotesConfig& notes, PageRequests& requests) {
    const theme::Palette& p = theme::palette(g.dark());
    const model::Analysis& written_notes = *view.analysis;
    // The pointers in the result lead into the view, so they hold only until its notes or
    // translation are replaced.
    ShownNotes shown{.analysis = &written_notes};
    // Comes before the early return below, so a finished job is collected even while the original
    // is shown, and before any pointer to the held translation is handed out.
    collect_job(view);

    const std::string& language = notes.language;
    const std::string& written = written_language(view);
    if (language.empty() || language == written) return shown;

    // The choice settles while it stands and the notes are on screen (this step runs only then).
    if (!view.translation_wish || view.translation_wish->language != language)
        view.translation_wish = TranslationWish{language, g.now(), false};
    TranslationWish& wish = *view.translation_wish;
    const std::string name = templates::translation_languages(language);

    // The longest path takes three rounds: Failed with a click, LoadStored, then Start or
    // Translated.
    for (int round = 0; round < kMaxSteps; ++round) {
        const auto held = [](const auto& slot) -> std::optional<std::string_view> {
            if (!slot) return std::nullopt;
            return std::string_view(slot->language);
        };
        // The facts are gathered anew in each round, because the branches below change what the
        // view holds.
        const TranslationStep step = translation_step({.language = language,
                                                       .written = written,
                                                       .translated = held(view.translated_notes),
                                                       .job = held(view.translation_job),
                                                       .failed = held(view.translation_error),
                                                       .stored_read = wish.stored_read,
                                                       .settled = g.now() - wish.since >= kTranslationSettle});
        switch (step) {
            case TranslationStep::AsWritten: return shown;
            case TranslationStep::Translated:
                shown.analysis = &view.translated_notes->analysis;
                if (notes.show_original) shown.original = &written_notes;
                shown.translated_into = name;
                return shown;
            case TranslationStep::Failed: {
                bool retry = false;
                notice(g, "translation-error", p.danger_tint, [&] {
                    translation_error_line(g, p.text, p.danger, name, view.translation_error->message, retry);
                });
                if (!retry) return shown;
                view.translation_error.reset();
                // Has the stored file read once more before a new job is requested.
                wish.stored_read = false;
                wish.since = g.now() - kTranslationSettle;  // a click is a settled choice
                continue;
            }
            case TranslationStep::LoadStored:
                if (auto stored = translate::load_translated_analysis(view.folder(), language)) {
                    view.translated_notes = TranslatedNotes{language, std::move(*stored)};
                    continue;
                }
                // Remembered with the wish, so the file is not read again in every frame; a change
                // of language makes a new wish and allows one new read.
                wish.stored_read = true;
                continue;
            // Set again in each frame until the view holds the job, at which point the step
            // becomes Running.
            case TranslationStep::Start: requests.translate_notes = language; break;
            case TranslationStep::Requested:
                if (!view.translation_job) {
                    const auto left = kTranslationSettle - (g.now() - wish.since);
                    // Wakes the window when the choice settles, even without input. The cast drops
                    // fractions of a millisecond, so one is added: with 749.4 ms left the frame
                    // comes after 750 ms, not just too early at 749. While another job runs the
                    // wait is for that job, and no timer is set.
                    g.repaint_after(std::chrono::duration_cast<std::chrono::milliseconds>(left) +
                                    std::chrono::milliseconds(1));
                }
                break;
            case TranslationStep::Running: break;
        }
        // Reached by the steps that leave the switch with break; those that changed the facts used
        // continue to go round again.
        break;
    }
    notice(g, "translation-progress", p.primary_tint, [&] { translation_progress_line(g, name, p.text, p.weak_text); });
    return shown;
}

}  // namespace sorvik::ui::meetings
