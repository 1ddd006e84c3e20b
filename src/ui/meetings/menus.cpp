/*
 * Builds the meeting menus in two steps: pure functions turn facts about a meeting into entries,
 * and draw functions show those entries and turn a click into a request in the caller's slot. The
 * stable entry ids join the two halves, so an id changed in a model must be changed in the
 * matching draw function too. Facts come from the meeting folder for the context menu and from the
 * caller for the others. Nothing is run, moved or deleted here; the slots carry the wish out of
 * the frame, and a later click in the same slot replaces an earlier one.
 */
#include "ui/meetings/menus.hpp"

#include <system_error>

#include <fmt/format.h>

#include "edits/edits.hpp"
#include "i18n/i18n.hpp"
#include "llm/llm.hpp"
#include "storage/storage.hpp"
#include "templates/templates.hpp"
#include "ui/meetings/write_up_menus.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;
namespace fs = std::filesystem;
using export_::ExportFormat;
using export_::ExportTarget;

namespace {

std::string caption(std::string_view icon, std::string_view text) { return fmt::format("{}  {}", icon, text); }

// The overload with an error code does not throw on an unreadable path; it gives false, so the
// file counts as absent and the menu is still drawn.
bool file_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A click on a plain entry of a menu's model, drawn in its look.
bool draw_entry(w::Gui& g, const MenuEntry& entry, const theme::Palette& colours) {
    // The separator belongs to the entry below it, so an entry left out of the model takes its
    // line with it.
    if (entry.separator_before) w::separator(g);
    return w::menu_item(g, entry.label, entry.shortcut,
                        {.id = entry.id,
                         .enabled = entry.enabled,
                         .text_color = entry.danger ? std::optional<w::Color>(colours.danger) : std::nullopt,
                         .hint = entry.hover})
        .clicked;
}

// "Transcribe" asks first when the user corrected the transcript: a new run replaces the edits.
bool transcribe_needs_confirmation(const meeting::MeetingEntry& m) { return edits::has_user_edits(m); }

// Both the context menu and the More menu take their wording from here, so the two name the same
// run alike.
std::string_view transcribe_text(bool has_raw_transcript) {
    return has_raw_transcript ? i18n::tr("Transcribe again") : i18n::tr("Transcribe");
}

}  // namespace

// ---- The context menu ------------------------------------------------------------------------------

ContextFacts context_facts(const meeting::MeetingEntry& m, bool busy) {
    // Each call looks at the disk: it adds up the size of each track and tests for two files. The
    // entries therefore follow what the folder holds now, not what it held when the list was read.
    ContextFacts facts;
    for (const auto& [kind, path] : meeting::audio_tracks(m)) {
        ++facts.tracks;
        facts.audio_bytes += storage::folder_size(path);
    }
    facts.has_raw_transcript = file_exists(meeting::raw_transcript_path(m));
    facts.has_notes = file_exists(meeting::analysis_path(m));
    facts.busy = busy;
    // Recording is read from the meeting's own status, while busy is known only to the caller. The
    // two stay apart here and are joined in context_menu_entries.
    facts.recording = m.meta.status == model::MeetingStatus::Recording;
    return facts;
}

std::vector<MenuEntry> context_menu_entries(const ContextFacts& facts) {
    const bool idle = !facts.busy && !facts.recording;
    // A run needs something to start from, which is audio or an earlier raw transcript. With 0
    // tracks and a transcript an idle meeting can still get notes; with 0 tracks and no
    // transcript, or while it records, the entries stay visible but dimmed.
    const bool processable = (facts.tracks > 0 || facts.has_raw_transcript) && idle;
    std::vector<MenuEntry> entries;
    entries.push_back({.id = "open", .label = caption("\uE5DE", i18n::tr("Open"))});
    entries.push_back({.id = "rename", .label = caption("\uE3B4", i18n::tr("Rename")), .shortcut = "F2"});
    entries.push_back({.id = "notes",
                       .label = caption("\uE6A2", facts.has_notes ? i18n::tr("Rewrite notes") : i18n::tr("Write notes")),
                       .shortcut = "Ctrl+Enter",
                       .enabled = processable,
                       .separator_before = true});
    entries.push_back({.id = "new-document", .label = caption("\uE236", i18n::tr("New document")), .enabled = processable});
    // Transcribing needs audio, so without tracks the entry is left out rather than dimmed. A
    // transcript alone is not enough here, though it is for the notes.
    if (facts.tracks > 0)
        entries.push_back(
            {.id = "transcribe", .label = caption("\uE036", transcribe_text(facts.has_raw_transcript)), .enabled = idle});
    entries.push_back({.id = "move", .label = caption("\uE24A", i18n::tr("Move to project")), .separator_before = true});
    entries.push_back({.id = "export", .label = caption("\uEAF0", i18n::tr("Export"))});
    entries.push_back({.id = "show-folder", .label = caption("\uE256", i18n::tr("Show in folder"))});
    // The audio may go only when a raw transcript exists, so that the meeting's words remain. Two
    // tracks without a transcript give no such entry.
    const bool removable = facts.tracks > 0 && facts.has_raw_transcript;
    if (removable)
        entries.push_back(
            {.id = "remove-audio",
             .label = caption("\uE45A", i18n::tr_args("Remove the audio ({size})",
                                                      {{"size", storage::format_size(facts.audio_bytes)}})),
             .hover = std::string(i18n::tr("The transcript, notes and documents are kept.")),
             .separator_before = true});
    // The last group gets one separator: it stands above the remove-audio entry when that is
    // there, and otherwise above this one.
    entries.push_back({.id = "delete",
                       .label = caption("\uE4A6", i18n::tr("Delete meeting")),
                       .shortcut = "Ctrl+Backspace",
                       .danger = true,
                       .separator_before = !removable});
    return entries;
}

// Each label is paired with the request it stands for, so drawing needs no second mapping. With
// notes, a transcript and a browser there are six entries; without a browser five, since PDF is
// left out here, while export_formats keeps it dimmed. With neither text the list is empty.
std::vector<QuickExport> quick_export_entries(bool has_notes, bool has_raw_transcript, bool browser_found) {
    std::vector<QuickExport> out;
    if (has_notes) {
        const std::string notes(i18n::tr("Notes"));
        out.push_back({notes + " — Word", {ExportTarget::notes(), ExportFormat::Word}});
        if (browser_found) out.push_back({notes + " — PDF", {ExportTarget::notes(), ExportFormat::Pdf}});
        out.push_back({notes + " — Markdown", {ExportTarget::notes(), ExportFormat::Markdown}});
    }
    if (has_raw_transcript) {
        const std::string transcript(i18n::tr("Transcript"));
        out.push_back({transcript + " — Word", {ExportTarget::transcript(), ExportFormat::Word}});
        // "Text" is an ordinary word and is translated; Word, PDF, Markdown and SRT are format
        // names and stay as they are.
        out.push_back({fmt::format("{} — {}", transcript, i18n::tr("Text")), {ExportTarget::transcript(), ExportFormat::Text}});
        out.push_back({transcript + " — SRT", {ExportTarget::transcript(), ExportFormat::Srt}});
    }
    return out;
}

// Asks for both steps and leaves force at its default, in contrast to transcribe_run_options,
// which sets it.
pipeline::ProcessOptions notes_run_options() { return {.transcribe = true, .analyze = true}; }

// Names the one document wanted and sets documents_only, so the request differs from a notes run
// although both steps are switched on here as well.
pipeline::ProcessOptions document_run_options(const std::string& format_id) {
    return {.documents = std::vector<std::string>{format_id}, .transcribe = true, .analyze = true,
            .documents_only = true};
}

// Force goes with a run the user asked for by name, even when a transcript is already there.
// Analysis is off, so this request does not ask for new notes.
pipeline::ProcessOptions transcribe_run_options() { return {.transcribe = true, .analyze = false, .force = true}; }

// Goes through the model once and sorts the entries into two kinds: three open a submenu and store
// their action from inside it, the others are plain and are matched by id after a click. The
// action slot is written only on a click, so a frame without one leaves it as the caller passed
// it.
void meeting_context_menu(w::Gui& g, const ContextMenuInput& input, std::optional<MeetingListAction>& action) {
    namespace a = list_action;
    const theme::Palette& colours = theme::palette(g.dark());
    const meeting::MeetingEntry& m = input.meeting;
    const fs::path& folder = m.dir;
    // The facts are read once per drawing and used again for the Export submenu, so the entries
    // and the submenu agree within a frame.
    const ContextFacts facts = context_facts(m, input.busy);
    for (const MenuEntry& entry : context_menu_entries(facts)) {
        if (entry.id == "new-document" || entry.id == "move" || entry.id == "export") {
            if (entry.separator_before) w::separator(g);
            // The submenu call takes no enabled flag, so the entry's flag is applied by this
            // wrapper around it. The separator is drawn before the wrapper and is not part of it.
            w::disabled(g, !entry.enabled, [&] {
                w::submenu(g, entry.label, [&] {
                    if (entry.id == "new-document") {
                        document_choice_menu(g, input.formats, action, folder);
                    } else if (entry.id == "move") {
                        // The choice without a project is marked when the meeting has none, and it
                        // stores an empty project, which is how the move out of a project is
                        // expressed.
                        if (w::selectable(g, i18n::tr("No project"), !m.meta.project, "move-none").clicked)
                            action = a::MoveToProject{folder, std::nullopt};
                        for (const model::Project& p : input.projects) {
                            // Archived projects are no targets. A meeting that sits in one
                            // therefore shows no marked line at all: it has a project, so "No
                            // project" is not marked either.
                            if (p.archived) continue;
                            if (w::selectable(g, p.name, m.meta.project == p.id, "move-" + p.id).clicked)
                                action = a::MoveToProject{folder, p.id};
                        }
                    } else {
                        for (const QuickExport& e :
                             quick_export_entries(facts.has_notes, facts.has_raw_transcript, input.browser_found))
                            export_menu_entry(g, action, folder, e.label, e.request.target, e.request.format);
                    }
                });
            });
            // The entry is already drawn as a submenu; going on to draw_entry would show it a
            // second time.
            continue;
        }
        if (!draw_entry(g, entry, colours)) continue;
        if (entry.id == "open") {
            action = a::Open{folder};
        } else if (entry.id == "rename") {
            action = a::Rename{folder};
        } else if (entry.id == "notes") {
            action = a::Process{folder, std::string(i18n::tr("Writing notes")), notes_run_options()};
        } else if (entry.id == "transcribe") {
            // A transcript with user edits leads to the action that asks first. Without edits the
            // run is requested at once, and forced.
            if (transcribe_needs_confirmation(m))
                action = a::TranscribeAgain{folder};
            else
                action = a::Process{folder, std::string(i18n::tr("Transcription")), transcribe_run_options()};
        } else if (entry.id == "show-folder") {
            action = a::ShowInFolder{folder};
        } else if (entry.id == "remove-audio") {
            action = a::RemoveAudio{folder};
        } else if (entry.id == "delete") {
            action = a::Delete{folder};
        }
    }
}

// ---- The More menu ---------------------------------------------------------------------------------

std::vector<MenuEntry> more_menu_entries(const MoreFacts& facts) {
    // The header's menu has a fixed set of four entries, so a missing recording dims the first one
    // instead of removing it as the context menu does. It needs both audio and a meeting that is
    // free.
    return {{.id = "transcribe",
             .label = caption("\uE036", transcribe_text(facts.has_raw_transcript)),
             .hover = std::string(i18n::tr("Turn the recording into text again (replaces your edits to the transcript)")),
             .enabled = facts.actions_enabled && facts.has_audio},
            {.id = "rename", .label = caption("\uE3B4", i18n::tr("Rename"))},
            {.id = "show-folder", .label = caption("\uE256", i18n::tr("Show in folder"))},
            // A meeting being recorded or processed is not deleted (its files are in use).
            {.id = "delete", .label = caption("\uE4A6", i18n::tr("Delete meeting")), .enabled = facts.actions_enabled,
             .danger = true, .separator_before = true}};
}

// The output's fields are only set here and never cleared, so a flag left over from an earlier
// frame would act again; the caller has to start from a fresh output or reset it.
void more_menu(w::Gui& g, const MoreFacts& facts, const meeting::MeetingEntry& meeting, const theme::Palette& colours,
               MoreOutput& output) {
    for (const MenuEntry& entry : more_menu_entries(facts)) {
        if (!draw_entry(g, entry, colours)) continue;
        if (entry.id == "transcribe") {
            // The edits are looked up only after a click, not on each drawing of the menu.
            if (transcribe_needs_confirmation(meeting))
                output.confirm_transcribe_again = true;
            else
                output.run_request = RunRequest{std::string(i18n::tr("Transcription")), transcribe_run_options()};
        } else if (entry.id == "rename") {
            output.rename_title = true;
        } else if (entry.id == "show-folder") {
            output.show_in_folder = true;
        } else if (entry.id == "delete") {
            output.confirm_delete = true;
        }
    }
}

// ---- The Export menu -------------------------------------------------------------------------------

std::vector<ExportFormatEntry> export_formats(ExportTarget::Kind kind, bool browser_found) {
    // The order in both arrays is the order in the menu. The transcript list adds the formats that
    // the notes are not offered in: both subtitle formats and JSON.
    static constexpr ExportFormat kNotes[] = {ExportFormat::Word, ExportFormat::Pdf, ExportFormat::Markdown,
                                              ExportFormat::Text, ExportFormat::Html};
    static constexpr ExportFormat kTranscript[] = {ExportFormat::Word,   ExportFormat::Pdf, ExportFormat::Text,
                                                   ExportFormat::Markdown, ExportFormat::Srt, ExportFormat::WebVtt,
                                                   ExportFormat::Html, ExportFormat::Json};
    const auto label = [](ExportFormat f) -> std::string_view {
        // There is no default case, so a compiler that checks switches can name a format added to
        // the enum but not labelled here. The empty text after it covers only values outside the
        // enum.
        switch (f) {
            case ExportFormat::Markdown: return "Markdown (.md)";
            case ExportFormat::Text: return "Text (.txt)";
            case ExportFormat::Word: return "Word (.docx)";
            case ExportFormat::Pdf: return "PDF";
            case ExportFormat::Html: return "HTML";
            case ExportFormat::Srt: return "Subtitles (.srt)";
            case ExportFormat::WebVtt: return "WebVTT (.vtt)";
            case ExportFormat::Json: return "JSON";
        }
        return "";
    };
    std::vector<ExportFormatEntry> out;
    // Only the transcript has its own list; notes and documents share the other one, and so would
    // a kind added later.
    const std::span<const ExportFormat> list =
        kind == ExportTarget::Kind::Transcript ? std::span<const ExportFormat>(kTranscript) : std::span<const ExportFormat>(kNotes);
    for (const ExportFormat f : list) {
        ExportFormatEntry entry{f, std::string(label(f))};
        // PDF keeps its place in the list when no browser was found, and the hover text says what
        // it needs.
        if (f == ExportFormat::Pdf && !browser_found) {
            entry.enabled = false;
            entry.hover = i18n::tr("PDF export needs Chrome, Edge, Brave or Chromium installed");
        }
        out.push_back(std::move(entry));
    }
    return out;
}

// Builds the first level in a fixed order: notes, documents, transcript, audio. The documents keep
// the order of the facts, and the prefix "doc-" keeps a format id such as "notes" from meeting the
// fixed ids.
std::vector<ExportWhat> export_what_entries(const ExportFacts& facts, std::span<const config::NoteTemplate> formats) {
    std::vector<ExportWhat> out;
    if (facts.has_analysis) out.push_back({"notes", caption("\uE63E", i18n::tr("Notes")), ExportTarget::notes()});
    for (const std::string& id : facts.documents)
        out.push_back({"doc-" + id, caption("\uE23A", templates::template_name(id, formats)),
                       ExportTarget::document_with_id(id)});
    if (facts.has_transcript)
        out.push_back({"transcript", caption("\uE16E", i18n::tr("Transcript")), ExportTarget::transcript()});
    // An empty target is the sign for audio, which export_what_menu tests before it reads the
    // target.
    if (facts.audio_tracks > 0) out.push_back({"audio", caption("\uE802", i18n::tr("Audio")), std::nullopt});
    return out;
}

namespace {

void audio_formats(w::Gui& g, bool separate, std::optional<AudioExportRequest>& audio) {
    // The same two formats can appear in both audio submenus, so the suffix keeps their widget ids
    // apart.
    const std::string suffix = separate ? "-separate" : "-mixed";
    if (w::menu_item(g, "M4A (.m4a)", {},
                     {.id = "audio-m4a" + suffix, .hint = std::string(i18n::tr("Small, plays everywhere"))})
            .clicked)
        audio = AudioExportRequest{separate, AudioFormat::M4a};
    if (w::menu_item(g, "WAV (.wav)", {},
                     {.id = "audio-wav" + suffix, .hint = std::string(i18n::tr("Lossless, as recorded (large)"))})
            .clicked)
        audio = AudioExportRequest{separate, AudioFormat::Wav};
}

}  // namespace

void export_what_menu(w::Gui& g, const ExportFacts& facts, std::span<const config::NoteTemplate> formats,
                      bool browser_found, const theme::Palette& colours, std::optional<ExportRequest>& request,
                      std::optional<AudioExportRequest>& audio) {
    const std::vector<ExportWhat> entries = export_what_entries(facts, formats);
    // An empty menu would look broken, so one weak line of text takes the place of the entries.
    if (entries.empty()) {
        w::label(g, i18n::tr("Nothing to export yet"), {.color = colours.weak_text});
        return;
    }
    for (const ExportWhat& what : entries) {
        w::submenu(g, what.label, [&] {
            if (!what.target) {
                // With a single track there is nothing to mix or separate: the formats come
                // directly, and the request says "not separate". From two tracks on the user picks
                // the way first.
                if (facts.audio_tracks < 2) {
                    audio_formats(g, false, audio);
                    return;
                }
                w::submenu(g, i18n::tr("One file (everyone mixed)"), [&] { audio_formats(g, false, audio); });
                w::submenu(g, i18n::tr("Separately: your microphone and the computer audio"),
                           [&] { audio_formats(g, true, audio); });
                return;
            }
            for (const ExportFormatEntry& f : export_formats(what.target->kind, browser_found))
                if (w::menu_item(g, f.label, {},
                                 {.id = fmt::format("export-{}-{}", what.id, export_::extension(f.format)),
                                  .enabled = f.enabled,
                                  .hint = f.hover})
                        .clicked)
                    request = ExportRequest{*what.target, f.format};
        });
    }
}

// ---- The notes-writer chooser -----------------------------------------------------------------------

std::vector<BackendEntry> backend_entries(std::string_view configured, std::string_view choice) {
    // A configured text that names no known provider gives no kind, and the default entry then
    // reads "Automatic".
    const std::optional<llm::ProviderKind> kind = llm::parse_provider(configured);
    const std::string_view name = kind ? llm::provider_label(*kind) : i18n::tr("Automatic");
    std::vector<BackendEntry> out;
    out.push_back({{}, fmt::format("{} — {}", i18n::tr("Default"), name), choice.empty()});
    // The cast relies on the provider kinds being numbered from 0 without gaps up to the count. A
    // choice that matches no id leaves every entry unmarked, the default one included, since that
    // needs an empty choice.
    for (std::uint8_t i = 0; i < llm::kProviderKindCount; ++i) {
        const auto k = static_cast<llm::ProviderKind>(i);
        const std::string_view id = llm::provider_id(k);
        out.push_back({std::string(id), std::string(llm::provider_label(k)), choice == id});
    }
    return out;
}

bool choose_backend_menu(w::Gui& g, w::Color caption_color, std::string_view configured, std::string& choice) {
    w::label(g, i18n::tr("Which AI writes the notes this time"), {.color = caption_color});
    bool chosen = false;
    // The entries own their texts, so writing to choice inside the loop does not disturb the list
    // being drawn.
    for (const BackendEntry& entry : backend_entries(configured, choice))
        if (w::selectable(g, entry.label, entry.selected, "backend-" + (entry.id.empty() ? "default" : entry.id)).clicked) {
            choice = entry.id;
            chosen = true;
        }
    // The menu is closed after the loop, once each entry has been drawn for this frame.
    if (chosen) w::close_menu(g);
    return chosen;
}

void new_document_entry(w::Gui& g, bool enabled, const w::Body& write_up_menu, bool icon_only) {
    const std::string_view hint =
        i18n::tr("Minutes for the client (議事録), a follow-up email, a brief — or your own format");
    // A click counts only while the button is enabled, so a dimmed one cannot open the menu.
    const bool open_now =
        w::button(g, icon_only ? std::string("\uE236") : caption("\uE236", i18n::tr("New document")),
                  {.id = "header-new-document",
                   .enabled = enabled,
                   .hint = icon_only ? fmt::format("{}\n{}", i18n::tr("New document"), hint) : std::string(hint)})
            .clicked &&
        enabled;
    // The menu is called on every drawing, not just on the click: open_now is true for one frame,
    // and a menu that is already open needs its body again in the next ones.
    w::button_menu(g, "header-new-document-menu", open_now, [&] {
        // A meeting that started recording or processing while the menu was open.
        if (enabled) write_up_menu();
        else w::close_menu(g);
    });
}

}  // namespace sorvik::ui::meetings
