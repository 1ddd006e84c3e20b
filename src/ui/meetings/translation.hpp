// Showing a meeting's notes in another language: the translation menu of the notes toolbar, the
// two notices above the notes (running, failed), and the per-frame choice between the notes as
// written and a translation, which reads a stored translation or asks the window for a job.
//
// A translation costs an AI request (and may send the notes to a remote provider), so a job
// starts only while the notes are on screen and the same language has been wanted for
// kTranslationSettle, and never while another translation of the same meeting still runs: paging
// through meetings with a language set starts nothing, and a meeting has at most one job.
//
// Thread-safety: the window thread, inside a frame (the pure functions: any thread).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.hpp"
#include "model/model.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

inline constexpr std::chrono::milliseconds kTranslationSettle{1200};

// ---- The menu ---------------------------------------------------------------------------------------

// The languages offered, in menu order.
inline constexpr std::string_view kTranslationLanguages[] = {"en", "ja", "ko", "zh", "ru", "uz"};

struct TranslateMenuEntry {
    std::string code;   // empty: the notes as written
    std::string label;  // "Original (Русский)", or the language's own name
    bool selected = false;
    friend bool operator==(const TranslateMenuEntry&, const TranslateMenuEntry&) = default;
};
// The first entry (as written), then the six languages without the one the notes are written in.
// `shown`: the language shown (empty: as written).
std::vector<TranslateMenuEntry> translate_menu_entries(std::string_view written, std::string_view shown);

// The language shown: `configured` unless it is empty or the language the notes are written in.
std::string shown_language(std::string_view configured, std::string_view written);

// The menu's body; a choice goes into `request` (a language closes the menu, the checkbox leaves
// it open).
void translate_menu(widgets::Gui& g, widgets::Color heading, std::string_view shown, std::string_view first_label,
                    std::optional<NotesLanguageRequest>& request, std::string_view written, bool show_original);

// ---- The notices ------------------------------------------------------------------------------------

void translation_error_line(widgets::Gui& g, widgets::Color text, widgets::Color red, std::string_view language,
                            std::string_view error, bool& retry);
void translation_progress_line(widgets::Gui& g, std::string_view language, widgets::Color text,
                               widgets::Color secondary);

// ---- The state of a meeting's translation -----------------------------------------------------------

enum class TranslationStep : std::uint8_t {
    AsWritten,   // nothing to translate: no language chosen, or the notes' own
    Translated,  // the translation into the chosen language is held: it is shown
    Failed,      // the last try for the chosen language failed: the error notice
    LoadStored,  // read the stored translation once for this choice
    Requested,   // wanted, but not yet started: the choice has not settled, or another job runs
    Start,       // start the job now
    Running,     // the job for the chosen language runs: the progress notice
};

struct TranslationFacts {
    std::string_view language;                    // the configured notes language
    std::string_view written;                     // the language the notes are written in
    std::optional<std::string_view> translated;   // the language of the translation held
    std::optional<std::string_view> job;          // the language of the running job
    std::optional<std::string_view> failed;       // the language of the last failure
    bool stored_read = false;  // the stored file was read for this choice and was absent or stale
    bool settled = false;      // the notes are shown and the choice has stood for kTranslationSettle
};
TranslationStep translation_step(const TranslationFacts& facts);

// What the notes view draws: the notes as written or the translation, and the notes as written
// beside a translation when each item is also to show its original wording.
struct ShownNotes {
    const model::Analysis* analysis = nullptr;
    const model::Analysis* original = nullptr;
    std::optional<std::string> translated_into;  // the language's own name while a translation is shown
};

// The per-frame step of the notes view: collects a finished job, reads the stored translation
// when the choice is new, asks for a job through `requests.translate_notes` once it is due, and
// draws the notice that applies. The view must hold its analysis.
ShownNotes choose_shown_notes(widgets::Gui& g, MeetingView& view, const config::NotesConfig& notes,
                              PageRequests& requests);

}  // namespace sorvik::ui::meetings
