/*
 * Builds the button row of the notes view, draws it and carries out its clicks. A pure step turns
 * plain facts about the tab, the selected document and the edit state into an ordered list of
 * entries. The drawing step gathers those facts from the meeting view, measures the entries and
 * places them right-aligned. A click either changes page state directly, such as the find panel,
 * the draft or the chapter toggle, or leaves a request for the page to act on. Saving, deleting,
 * undoing and rewriting are only requested here.
 */
#include "ui/meetings/notes_toolbar.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "export/export.hpp"
#include "i18n/i18n.hpp"
#include "markdown/markdown.hpp"
#include "templates/templates.hpp"
#include "ui/meetings/chapter_menu.hpp"
#include "ui/meetings/export_menus.hpp"
#include "ui/meetings/language.hpp"
#include "ui/meetings/translation.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;
using theme::glyph;
using C = ToolbarControl;

namespace {

constexpr char32_t kChapters = 0xE2F2, kExport = 0xEAF0, kCopy = 0xE1CA, kReplace = 0xE83C, kUndo = 0xE038,
                   kFind = 0xE30C, kLanguage = 0xE4A2, kTrash = 0xE4A6, kAgain = 0xE036, kPencil = 0xE3B4,
                   kSave = 0xE182;
// Counted once per button when the row's width is estimated, and also the smallest gap left of the
// row. The drawing loop adds no gap of its own, so this has to agree with the spacing the widgets
// put between items, or the row misses the right edge.
constexpr float kSpacing = 8;

std::string with_text(char32_t icon, std::string_view text) { return glyph(icon) + "  " + std::string(text); }

// False for the controls whose label holds words. A new control falls to the default and gets the
// frameless 28 by 28 look, so one with a text label has to be listed here.
bool icon_only(C c) {
    switch (c) {
        case C::ChaptersToggle:
        case C::ChaptersMenu:
        case C::Language:
        case C::SaveDocument:
        case C::CancelEdit: return false;
        default: return true;
    }
}

// Called once to measure and once to draw, so it must give the same result for the same entry or
// the row's width comes out wrong. The id is built from the control's enum value, not its place in
// the row, so it stays the same when neighbouring buttons appear or vanish.
w::ButtonStyle entry_style(const ToolbarEntry& e, const theme::Palette& p, w::Color language_color) {
    w::ButtonStyle style{.id = fmt::format("toolbar/{}", static_cast<int>(e.control)), .enabled = e.enabled,
                         .hint = e.hint};
    if (icon_only(e.control)) {
        style.frameless = true;
        style.min_size = {28, 28};
        style.text_size = e.control == C::WriteAgain || e.control == C::ExportDocument ? 15 : 16;
    }
    switch (e.control) {
        case C::ChaptersToggle:
            // The toggle has a frame and a tint only while the chapters are showing.
            style.frameless = !e.selected;
            if (e.selected) style.fill = p.primary_tint;
            break;
        case C::ChaptersMenu: style.frameless = true; break;
        case C::Language:
            style.frameless = true;
            style.text_color = language_color;
            break;
        case C::SaveDocument:
            style.text_color = w::Color{255, 255, 255, 255};
            style.fill = p.primary;
            style.min_size = {0, 30};
            style.rounding = 8;
            break;
        default: break;
    }
    return style;
}

// Returns the first document with this name, or null. The pointer goes into view.documents and
// holds only until that vector changes.
const Document* find_document(const MeetingView& view, std::string_view id) {
    const auto it = std::find_if(view.documents.begin(), view.documents.end(),
                                 [&](const Document& d) { return d.name == id; });
    return it == view.documents.end() ? nullptr : &*it;
}

// Renders the target as Markdown first and then flattens it to plain text. If rendering fails, the
// clipboard and toast requests keep what they held.
void copy_rendered(const MeetingView& view, const export_::ExportTarget& target, PageRequests& requests) {
    auto markdown = export_::render_markdown(view.entry, target);
    if (!markdown) return;  // nothing to copy, nothing said
    requests.clipboard_text = markdown::to_plain_text(*markdown);
    requests.toast_text = std::string(i18n::tr("Copied."));
}

// The document's file: the one listed under its id, else where a new one of that id goes.
std::filesystem::path document_file(const MeetingView& view, std::string_view id) {
    for (const auto& [name, path] : meeting::list_documents(view.entry))
        if (name == id) return path;
    return templates::document_path(view.folder(), id);
}

// The editor stays open with the typed text until the window has stored it.
void save_document(const MeetingView& view, PageRequests& requests) {
    // Requires a draft. Save is offered only while the selected document is being edited, which
    // implies one. The names refer into the draft, and the write request takes its own copies, so
    // the draft is left untouched.
    const auto& [id, text] = *view.document_draft;
    requests.writes.push_back(
        {view.folder(), jobs::meeting_write::Document{id, document_file(view, id), text}, std::string(i18n::tr("Saved."))});
}

}  // namespace

// An empty shown language means the notes as written, so the label falls back to "Original" with
// the written language in brackets.
std::string language_button_label(std::string_view shown, std::string_view written) {
    if (!shown.empty()) return with_text(kLanguage, templates::translation_languages(shown));
    return with_text(kLanguage, i18n::tr_args("Original ({language})", {{"language", language_name(written)}}));
}

// The first entry ends up rightmost on screen, so the order of the pushes is the layout read from
// right to left. With an open transcript, chapters and something to undo, the list runs chapters,
// export, copy, replace, undo, find, which puts find at the left end. An empty list means no
// toolbar.
std::vector<ToolbarEntry> toolbar_controls(const ToolbarFacts& f) {
    std::vector<ToolbarEntry> out;
    const auto icon = [&](C c, char32_t code, std::string hint, bool enabled = true) {
        out.push_back({c, glyph(code), std::move(hint), enabled});
    };
    if (f.tab == 1) {
        if (f.has_analysis && f.chapters > 0 && f.has_transcript) {
            // One chapters button in two forms: a wide page toggles the chapters in place, a
            // narrow one opens them as a menu. Only the wide form can appear selected.
            const C c = f.wide ? C::ChaptersToggle : C::ChaptersMenu;
            out.push_back({c, with_text(kChapters, i18n::tr("Chapters")),
                           i18n::tr_args("{n} chapters: jump to a topic", {{"n", std::to_string(f.chapters)}}), true,
                           f.wide && f.show_chapters});
        }
        if (!f.has_transcript) return out;
        icon(C::ExportTranscript, kExport, std::string(i18n::tr("Export transcript")));
        icon(C::CopyTranscript, kCopy, std::string(i18n::tr("Copy transcript")));
        icon(C::FindReplace, kReplace,
             fmt::format("{} (Ctrl+F)", i18n::tr("Fix a misheard name everywhere: find & replace in the transcript, "
                                                 "notes and documents")));
        if (f.undo_label) icon(C::Undo, kUndo, fmt::format("{}: {} (Ctrl+Z)", i18n::tr("Undo"), *f.undo_label));
        icon(C::Find, kFind,
             fmt::format("{} (Ctrl+F) · {}", i18n::tr("Find in this meeting"),
                         i18n::tr_args("{n} lines", {{"n", std::to_string(f.lines)}})));
        return out;
    }
    // Without an analysis the notes tab still has a toolbar as long as there are documents, but
    // then it offers no language choice.
    if (f.tab != 0 || (!f.has_analysis && f.documents == 0)) return out;
    if (!f.selected) {
        icon(C::CopyNotes, kCopy, std::string(i18n::tr("Copy notes")));
        if (f.has_analysis)
            out.push_back({C::Language, f.language_label, std::string(i18n::tr("Show the notes in another language"))});
        return out;
    }
    // Editing replaces the document's other buttons with Save and Cancel, Save being the
    // rightmost.
    if (f.editing) {
        out.push_back({C::SaveDocument, with_text(kSave, i18n::tr("Save")), std::string(i18n::tr("Save"))});
        out.push_back({C::CancelEdit, std::string(i18n::tr("Cancel")), std::string(i18n::tr("Cancel"))});
        return out;
    }
    icon(C::DeleteDocument, kTrash, std::string(i18n::tr("Delete this document")));
    // Offered only when the document's id matches a configured template. While a run is busy it is
    // disabled rather than dropped, so the other buttons keep their places.
    if (f.configured_format) icon(C::WriteAgain, kAgain, std::string(i18n::tr("Write it again")), !f.busy);
    icon(C::EditDocument, kPencil, std::string(i18n::tr("Edit before sending")));
    icon(C::ExportDocument, kExport, std::string(i18n::tr("Export")));
    icon(C::CopyDocument, kCopy, std::string(i18n::tr("Copy as text")));
    return out;
}

void notes_view_body(w::Gui& g, ToolbarInput& input, float used, PageRequests& requests) {
    MeetingView& view = input.view;
    const theme::Palette& p = theme::palette(g.dark());
    std::optional<std::string> selected;
    // An index past the end of the list counts as no selection. The name is copied, so the click
    // handling below does not depend on the list.
    if (view.selected_document && *view.selected_document < view.documents.size())
        selected = view.documents[*view.selected_document].name;
    // A draft belonging to another document does not put this one into edit mode.
    const bool editing = selected && view.document_draft && view.document_draft->first == *selected;
    const std::string& written = written_language(view);
    const std::string shown = shown_language(input.notes.language, written);
    // True only once the loaded translation is in the chosen language. Until then the label
    // already names that language, but in the weak colour.
    const bool translated = !shown.empty() && view.translated_notes && view.translated_notes->language == shown;
    const ToolbarFacts facts{
        .tab = input.tab,
        .has_analysis = view.analysis.has_value(),
        .chapters = view.analysis ? view.analysis->chapters.size() : 0,
        .has_transcript = view.transcript.has_value(),
        .lines = view.transcript ? view.transcript->segments.size() : 0,
        .undo_label = view.undo.empty() ? std::nullopt : std::optional(view.undo.back().label),
        .wide = input.wide,
        .show_chapters = input.show_chapters,
        .documents = view.documents.size(),
        .selected = selected,
        .editing = editing,
        .configured_format = selected && std::any_of(input.notes.templates.begin(), input.notes.templates.end(),
                                                     [&](const config::NoteTemplate& t) { return t.id == *selected; }),
        .busy = input.busy,
        .language_label = language_button_label(shown, written)};
    const std::vector<ToolbarEntry> entries = toolbar_controls(facts);
    if (entries.empty()) return;
    const w::Color language_color = translated ? p.primary : p.weak_text;

    // Laid out from the right: the first entry is the rightmost, so they are drawn in reverse
    // after a gap that fills the row.
    float width = 0;
    for (const ToolbarEntry& e : entries) width += w::button_size(g, e.label, entry_style(e, p, language_color)).x + kSpacing;
    // For example, with 500 available, 100 used and three buttons 28 wide, the row needs 3 × (28 +
    // 8) = 108 and the gap is 292. On a narrow page the gap stops at 8 instead of going negative.
    w::space(g, std::max(kSpacing, w::available_width(g) - used - width));

    // Plain clicks are remembered and carried out after the loop, so the whole row is drawn from
    // one unchanged set of facts. Menu buttons are handled inside the loop, because their menu
    // call runs on each frame, pressed or not.
    std::optional<C> clicked;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const ToolbarEntry& e = *it;
        const w::ButtonStyle style = entry_style(e, p, language_color);
        const bool pressed = w::button(g, e.label, style).clicked;
        switch (e.control) {
            case C::ChaptersMenu:
                w::button_menu(g, style.id + "/menu", pressed, [&] {
                    std::optional<std::size_t> pick;
                    chapters_menu_body(g, pick, view, input.current_chapter);
                    // Written only on a real pick, so a chapter already requested elsewhere in the
                    // frame is not cleared.
                    if (pick) requests.chosen_chapter = pick;
                });
                break;
            case C::ExportTranscript:
                w::button_menu(g, style.id + "/menu", pressed, [&] {
                    export_transcript_format_menu(g, requests.export_request, input.browser_found);
                });
                break;
            case C::ExportDocument:
                w::button_menu(g, style.id + "/menu", pressed, [&] {
                    // The selection can be dereferenced here because this entry is listed only
                    // when a document is selected.
                    export_notes_format_menu(g, requests.export_request, *selected, input.browser_found);
                });
                break;
            case C::Language:
                w::button_menu(g, style.id + "/menu", pressed, [&] {
                    translate_menu(g, p.faint_text, shown,
                                   i18n::tr_args("Original ({language})", {{"language", language_name(written)}}),
                                   requests.notes_language_request, written, input.notes.show_original);
                });
                break;
            default:
                if (pressed) clicked = e.control;
                break;
        }
    }
    if (!clicked) return;
    switch (*clicked) {
        case C::ChaptersToggle: input.show_chapters = !input.show_chapters; break;
        case C::CopyTranscript: copy_rendered(view, export_::ExportTarget::transcript(), requests); break;
        case C::FindReplace:
            // Plain find, further down, leaves replace_open as it was, so a replace row that is
            // already open stays open.
            view.find.open = true;
            view.find.replace_open = true;
            view.find.focus_requested = true;
            break;
        // The undo list is not popped here; the button's label came from its last element.
        case C::Undo: requests.edits.emplace_back(Undo{}); break;
        case C::Find:
            view.find.open = true;
            view.find.focus_requested = true;
            break;
        case C::CopyNotes: copy_rendered(view, export_::ExportTarget::notes(), requests); break;
        case C::DeleteDocument:
            // Asks first: the document may hold the user's own edits.
            requests.delete_document = *selected;
            break;
        // The run is limited to documents and names just the selected one; the template's name
        // serves only for the run's title.
        case C::WriteAgain: {
            const std::string name = templates::template_name(*selected, input.notes.templates);
            requests.run_request = RunRequest{i18n::tr_args("Writing “{name}”", {{"name", name}}),
                                              {.provider = std::nullopt, .documents = std::vector{*selected},
                                               .transcribe = true, .analyze = true, .force = false,
                                               .documents_only = true}};
            break;
        }
        case C::EditDocument: {
            const Document* d = find_document(view, *selected);
            // Having a draft under the selected name is what switches the toolbar to Save and
            // Cancel on the next frame.
            view.document_draft = std::pair{*selected, d ? d->text : std::string()};
            break;
        }
        case C::CopyDocument:
            // Takes the text already loaded in the view, without the rendering step the notes and
            // transcript copies go through.
            if (const Document* d = find_document(view, *selected)) {
                requests.clipboard_text = markdown::to_plain_text(d->text);
                requests.toast_text = std::string(i18n::tr("Copied."));
            }
            break;
        case C::SaveDocument: save_document(view, requests); break;
        // Dropping the draft is all that ends editing; nothing is written.
        case C::CancelEdit: view.document_draft.reset(); break;
        // The menu controls never arrive here, since the loop does not record their clicks.
        default: break;
    }
}

}  // namespace sorvik::ui::meetings
