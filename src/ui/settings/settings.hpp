// The Settings page: a header with the title and the bar of eight tabs, and below it the cards of
// the chosen tab, each a form over the window's copy of the settings. Every control edits the
// settings in place; the page tells the window when to write them (it never writes itself), and
// which messages to show.
//
// When the settings are written: a switch, a choice or a check box at once; a text field or a
// number being dragged once the edit settles, when the field loses the keyboard focus or after
// kSettlePause without a further edit, so typing never writes the file on every key and a disk
// that refuses shows one message, not one per key.
//
// The page sits below the window's state: it takes the pieces it draws from (SettingsContext)
// and returns SettingsRequests, which the window carries out after drawing.
//
// Thread-safety: the window thread, inside a frame. Model downloads run on jobs of ui/ai.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "health/health.hpp"
#include "transcribe/voices.hpp"
#include "transcribe/whisper.hpp"
#include "llm/llm.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "ui/ai/models.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/platform/platform.hpp"
#include "ui/settings/storage.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::settings {

enum class SettingsTab : std::uint8_t {
    General = 0, Recording = 1, Transcription = 2, AiNotes = 3, Documents = 4, Storage = 5, Permissions = 6, About = 7,
};
inline constexpr std::size_t kTabCount = 8;

// How long a text field or a number rests untouched before its edit is written.
inline constexpr std::chrono::milliseconds kSettlePause{1500};
// How long the list of known voices read from the disk is shown before it is read again.
inline constexpr std::chrono::seconds kVoicesLife{2};

// ---- Plain values of the page (what is shown, from the state) ---------------------------------

struct TabEntry {
    std::string glyph;
    std::string label;  // translated
};
// The problems among the system checks (level 2; warnings do not count).
std::size_t problem_count(std::span<const health::HealthCheck> checks);
// The eight tabs in value order; Permissions carries the count while there are problems.
std::vector<TabEntry> tab_entries(std::size_t problems);

// One entry of a drop-down: the value it stores and its shown text (translated by the caller).
template <class T>
struct Choice {
    T value;
    std::string shown;
};
// The shown text of the first entry holding `value`; empty when none does.
template <class T>
std::string_view choice_shown(const T& value, std::span<const Choice<T>> choices) {
    for (const Choice<T>& c : choices)
        if (c.value == value) return c.shown;
    return {};
}

// The interface-language box: its closed text and the entries ("auto" first, then the five
// codes). An empty value or "auto" reads "System default"; a tag of a supported language its
// own name ("ja-JP" reads "日本語"); anything else nothing.
std::string language_closed_text(std::string_view ui_language);
std::vector<Choice<std::string>> language_choices();

std::vector<Choice<config::SystemAudioScope>> system_audio_scope_choices();
std::vector<Choice<std::string>> shared_mic_choices();
std::vector<Choice<std::uint64_t>> beam_size_choices();
// "Automatic (n)" storing 0, then 1 to 4.
std::vector<Choice<std::uint64_t>> parallel_transcription_choices(std::uint64_t automatic);

// Splits an edited list: at every comma (and at every line break when `lines`), each piece
// trimmed, empty pieces dropped; order, case and repeats kept.
std::vector<std::string> split_list(std::string_view text, bool lines);
std::string join_list(std::span<const std::string> items);

// The sixteen languages of the language rows, in order.
std::span<const std::string_view> language_codes();
// The language rows count as automatic for "auto" and an empty value.
bool automatic_language(std::string_view language);
// Ticking appends the code; unticking removes every occurrence.
void set_usual_language(std::vector<std::string>& languages, std::string_view code, bool on);

// What a model row shows at its end.
struct ModelActions {
    enum class Kind : std::uint8_t { Progress, Present, Download } kind = Kind::Download;
    float fraction = 0;      // Progress: clamped to 0..1
    bool cancelling = false; // Progress: a stop was asked
    std::string size_text;   // Present: the size in whole megabytes and " MB"
};
ModelActions model_actions(std::optional<float> progress, bool cancelling, std::optional<std::uint64_t> size);

// The graphics line under "Use the GPU", and whether the built-in graphics option is offered.
std::string gpu_line(const transcribe::whisper::GpuChoice& choice, bool gpu_blocked);
bool offer_integrated(const transcribe::whisper::GpuChoice& choice, bool use_gpu);

// "Voices Sorvik recognizes (n)" and the row texts of one voice.
std::string voices_title(std::size_t count);

// ---- AI providers ----------------------------------------------------------------------------

// "Claude (your Claude subscription)", … (translated).
std::string provider_display_name(llm::ProviderKind kind);
// A stored back-end value ("{id}" or "{id}:{model}") as shown: the display name, with the model
// in parentheses when one follows the first ":"; a value naming no provider as stored.
std::string backend_label(std::string_view stored);

// The setup row of a command-line kind: its install command and its login text (not translated).
struct CliSetup {
    std::string_view install;
    std::string_view login;
};
CliSetup cli_setup(llm::ProviderKind kind);
// The command a card's "Log in…" opens: the tool's own login command for Claude and Codex (with
// the located program), the login text for Copilot and Gemini.
std::string login_console_command(llm::ProviderKind kind, const config::LlmConfig& llm);
// The API-key setting of kinds 4 to 6 and its environment variable; null for the other kinds.
std::string* api_key_setting(config::LlmConfig& llm, llm::ProviderKind kind);
std::string_view api_key_variable(llm::ProviderKind kind);

// ---- Notes content ---------------------------------------------------------------------------

// The ten note sections (key, English label) in their fixed order.
struct SectionEntry {
    std::string_view key;
    std::string_view label;
};
std::span<const SectionEntry> note_sections();
// A section key's place in that order (exact comparison); any other text 99.
std::size_t section_order(std::string_view key);
// Ticking appends the key and sorts the list stably by section order (other keys after the
// known ones, in their order); unticking removes every entry equal to the key.
void set_note_section(std::vector<std::string>& sections, std::string_view key, bool on);
// "Show notes in": empty (the language written in), then en, ja, ko, zh, ru, uz.
std::vector<Choice<std::string>> notes_language_choices();
// The extract field's text as entries: split at line breaks, trimmed, empty lines dropped.
std::vector<std::string> split_lines(std::string_view text);
std::string join_lines(std::span<const std::string> items);

// ---- Document formats ------------------------------------------------------------------------

// The format editor: a copy of a format being made (target none) or edited (its position and id
// when opened, so a delete before Save never lets it replace another format).
struct FormatEditor {
    std::optional<std::size_t> target;
    std::string target_id;
    config::NoteTemplate copy;
};
// The editor of a new format: every text empty but `language` "auto".
FormatEditor new_format_editor();
FormatEditor edit_format_editor(std::span<const config::NoteTemplate> formats, std::size_t index);
// Save is offered while the name and the instructions are not blank.
bool format_savable(const config::NoteTemplate& copy);
// Save: the name trimmed; an edited format replaces the one opened (found again by its id,
// nothing when it is gone); a new one gets a unique id and is appended. True when the list changed.
bool save_format(std::vector<config::NoteTemplate>& formats, const FormatEditor& editor);
// The built-ins whose id no format has, in built-in order; appending them restores them.
std::vector<config::NoteTemplate> missing_builtins(std::span<const config::NoteTemplate> formats);
// The first 150 characters of the instructions and "…".
std::string instructions_preview(std::string_view instructions);
// The editor's "Language" box: value and shown text; a value outside it shows as stored.
std::vector<Choice<std::string>> format_language_choices();
std::string format_language_shown(std::string_view language);
// The editor's position adjusted after the format at `removed` went.
void format_removed(std::optional<FormatEditor>& editor, std::size_t removed);

// An example document read on a job: the text for the editor's "Load from a file…", or a whole
// new format for "From a document you sent before…". None: the dialog was cancelled.
struct ExampleDocument {
    bool whole_format = false;
    std::string text;
    config::NoteTemplate format;
};
using ExampleJob = jobs::JobSlot<Result<std::optional<ExampleDocument>>>;

// ---- State kept between frames (fields of the window's state) ---------------------------------

// Start at login, as the window reaches it (replaced in tests).
struct StartAtLogin {
    std::function<bool()> is_enabled;
    std::function<Status()> enable;
    std::function<Status()> disable;
    static StartAtLogin system();
};

struct SettingsState {
    // Start at login as last known: 0 off, 1 on, 2 not read yet.
    std::uint8_t last_autostart = 2;
    // The two application fields' texts, made from the lists when first shown, then as typed.
    std::optional<std::string> trigger_apps_text;
    std::optional<std::string> ignore_apps_text;
    // The vocabulary field's text while it is being edited (otherwise made from the list).
    std::optional<std::string> vocabulary_text;
    // An edit of a text field or a number that is not written yet, and when it settles.
    std::optional<widgets::Instant> save_due;
    // The known voices as last read, and when.
    std::vector<transcribe::Voice> voices;
    std::optional<widgets::Instant> voices_read_at;
    // The voice the user asked to forget, waiting for the answer: its index and name.
    std::optional<std::pair<std::size_t, std::string>> forget_voice;
    // A settled edit of a provider's key or server asks for a new detection once written.
    bool detect_after_save = false;
    // The "Also extract" field's text, as typed, once it has been shown.
    std::optional<std::string> extract_text;
    // The open format editor, and the example document being read for it.
    std::optional<FormatEditor> format_editor;
    std::optional<ExampleJob> example_job;
    StorageState storage;
};

// ---- The page ---------------------------------------------------------------------------------

struct SettingsContext {
    config::Config& config;
    std::uint8_t& tab;  // SettingsTab as a byte
    std::span<const health::HealthCheck> checks;
    SettingsState& state;
    ai::AiPageState& ai;
    const StartAtLogin& start_at_login;
    // What the window draws itself under the About tab's title (the updates section).
    const widgets::Body* about_body = nullptr;
    // What the window draws as the Permissions tab's body (the system check list).
    const widgets::Body* permissions_body = nullptr;
    // Opens a terminal running a command (replaced in tests); null: llm::cli::open_login_console.
    std::function<Status(std::string_view)> open_console;
    std::shared_ptr<platform::Clipboard> clipboard;
    std::shared_ptr<platform::FileDialogs> dialogs;
    std::shared_ptr<platform::Opener> opener;
    platform::OpenFileRequest example_request;
    // The meeting open in the window (for the example file names) and the projects.
    const meeting::MeetingEntry* meeting = nullptr;
    std::span<const model::Project> projects;
};

struct SettingsRequests {
    bool save = false;  // write the settings now
    std::vector<ai::DownloadNotice> messages;  // toasts (error: the long kind)
    // A format the user asked to delete: the window asks first, then removes it by position and id.
    struct DeleteFormat {
        std::size_t index = 0;
        std::string id;
        std::string name;
    };
    std::optional<DeleteFormat> delete_format;
    // The Storage tab: a meeting to delete or whose audio to remove (the window asks first), and
    // meetings changed on disk by a clean-up (the lists are read again).
    std::optional<std::filesystem::path> delete_meeting;
    std::optional<std::filesystem::path> remove_audio;
    bool meetings_changed = false;
};

// The header, the tab bar and the chosen tab's body (at most 820 points wide), in a scroll area
// of its own per tab. Tabs without a body here show their title only.
SettingsRequests settings_page(widgets::Gui& g, SettingsContext& ctx);

// The pieces, for the onboarding and the tests.
void settings_window(widgets::Gui& g, SettingsContext& ctx);
// One titled card: 18 points of space, the glyph and title at 15 points, 6 points, then the
// framed body (card fill, 1-point border, radius 12, margins 16 × 4) as wide as the column.
void section_card(widgets::Gui& g, std::string_view glyph, std::string_view title, const widgets::Body& body);
// A settings row with any control: the label (and hint) beside the control, stacked under 520
// points, a line above it when something stands above it in its container.
void settings_row(widgets::Gui& g, std::string_view label, std::optional<std::string_view> hint, std::string_view id,
                  const widgets::Body& control);
// A drop-down of (value, shown text) entries; true when another value was chosen.
template <class T>
bool choice_combo(widgets::Gui& g, std::string_view id, T& value, std::span<const Choice<T>> choices) {
    bool changed = false;
    widgets::combo(g, id, choice_shown<T>(value, choices), [&] {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            const Choice<T>& c = choices[i];
            if (widgets::selectable(g, c.shown, c.value == value, std::string(id) + "/" + std::to_string(i)).clicked &&
                !(c.value == value)) {
                value = c.value;
                changed = true;
            }
        }
    });
    return changed;
}

// A text or number edit: an edit schedules a write after kSettlePause; the end of the edit
// (focus lost) with a write pending makes `now` true.
void settle(const widgets::Gui& g, SettingsState& state, const widgets::Response& edit, bool& now);

// The three tabs built here. Each returns whether a setting changed that must be written now.
bool general_tab(widgets::Gui& g, SettingsContext& ctx, SettingsRequests& out);
bool recording_tab(widgets::Gui& g, SettingsContext& ctx, SettingsRequests& out);
bool transcription_tab(widgets::Gui& g, SettingsContext& ctx, SettingsRequests& out);
bool ai_tab(widgets::Gui& g, SettingsContext& ctx, SettingsRequests& out);
bool documents_tab(widgets::Gui& g, SettingsContext& ctx, SettingsRequests& out);
bool storage_section(widgets::Gui& g, SettingsContext& ctx, SettingsRequests& out);
// The "Notes" and "Speed" cards' bodies. True when a setting changed that is written now (text
// fields and the number settle first).
bool notes_content(widgets::Gui& g, SettingsContext& ctx);
bool parallel_ai_requests(widgets::Gui& g, SettingsState& state, std::uint64_t& max_parallel);
// Removes a format after the user confirmed: only when the same id still stands at `index`.
bool delete_format(std::vector<config::NoteTemplate>& formats, std::optional<FormatEditor>& editor,
                   const SettingsRequests::DeleteFormat& which);

// The Whisper model rows (collecting finished downloads first), the graphics line and the
// language rows, which the onboarding draws too. True when a setting changed.
bool whisper_model_list(widgets::Gui& g, config::Config& config, ai::AiPageState& ai, SettingsRequests& out);
bool gpu_status(widgets::Gui& g, config::TranscriptionConfig& transcription);
bool transcription_languages(widgets::Gui& g, config::TranscriptionConfig& transcription);

}  // namespace sorvik::ui::settings
