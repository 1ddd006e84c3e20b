/*
 * Draws the row of tabs over a meeting's notes and documents and carries out what is picked in a
 * document's menu. Plain functions work out the tabs and the menu entries, and the drawing
 * function turns them into widgets anew on each call. A click on a tab changes the view at once; a
 * menu pick is kept until the row is drawn and then goes to the action function. That function
 * changes the view only for editing and writes the other picks into the page's requests.
 */
#include "ui/meetings/document_strip.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "export/export.hpp"
#include "i18n/i18n.hpp"
#include "markdown/markdown.hpp"
#include "templates/templates.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;
using theme::glyph;
using export_::ExportFormat;

namespace {

constexpr char32_t kNotepad = 0xE63E, kFileText = 0xE23A, kExport = 0xEAF0, kCopy = 0xE1CA, kPencil = 0xE3B4,
                   kAgain = 0xE036, kTrash = 0xE4A6;

std::string entry_label(char32_t icon, std::string_view text) { return glyph(icon) + "  " + std::string(text); }

std::string export_label(std::string_view format) {
    return entry_label(kExport, fmt::format("{} {}", i18n::tr("Export"), format));
}

// A document's name is a format id, so it is compared with the ids and not with the captions shown
// on screen.
bool configured(std::string_view name, std::span<const config::NoteTemplate> formats) {
    return std::any_of(formats.begin(), formats.end(), [&](const config::NoteTemplate& t) { return t.id == name; });
}

}  // namespace

std::vector<DocumentTab> document_tabs(const MeetingView& view, std::span<const config::NoteTemplate> formats) {
    std::vector<DocumentTab> tabs;
    // An empty selection stands for the notes, so this tab is marked whenever no document is
    // chosen. Without an analysis the tab is left out, and an empty selection then leaves no tab
    // marked.
    if (view.analysis)
        tabs.push_back({std::nullopt, glyph(kNotepad) + " " + std::string(i18n::tr("Notes")), !view.selected_document});
    // A tab keeps its position in view.documents, so it is valid only as long as that list stays
    // unchanged.
    for (std::size_t i = 0; i < view.documents.size(); ++i)
        tabs.push_back({i, glyph(kFileText) + " " + templates::template_name(view.documents[i].name, formats),
                        view.selected_document == i});
    return tabs;
}

std::vector<DocumentMenuEntry> document_menu_entries(std::string_view name, std::span<const config::NoteTemplate> formats,
                                                     bool busy, bool pdf_available) {
    using A = DocumentAction;
    // The order here is the order on screen. With a browser and a configured format there are nine
    // entries; with neither, PDF and "Write it again" go and seven are left.
    std::vector<DocumentMenuEntry> entries{{A::ExportWord, export_label("Word (.docx)")}};
    if (pdf_available) entries.push_back({A::ExportPdf, export_label("PDF")});
    entries.push_back({A::ExportMarkdown, export_label("Markdown (.md)")});
    entries.push_back({A::ExportText, export_label("Text (.txt)")});
    entries.push_back({A::ExportHtml, export_label("HTML")});
    // The two flags are enabled and separator_before: one line sets copying and editing apart from
    // the exports, another sets the deletion apart below them.
    entries.push_back({A::Copy, entry_label(kCopy, i18n::tr("Copy as text")), true, true});
    entries.push_back({A::Edit, entry_label(kPencil, i18n::tr("Edit before sending"))});
    // Without a configured format the entry is left out; a busy meeting only disables it, since it
    // can be used again afterwards.
    if (configured(name, formats)) entries.push_back({A::WriteAgain, entry_label(kAgain, i18n::tr("Write it again")), !busy});
    entries.push_back({A::Delete, entry_label(kTrash, i18n::tr("Delete this document")), true, true});
    return entries;
}

void document_action(DocumentAction action, MeetingView& view, std::size_t index,
                     std::span<const config::NoteTemplate> formats, PageRequests& requests) {
    // An index past the end is ignored, as a position may come from a list that has become shorter
    // since.
    if (index >= view.documents.size()) return;
    const Document& document = view.documents[index];
    // The export is addressed by the document's id and not by its position, so the request does
    // not depend on the order of the list.
    const auto exported = [&](ExportFormat format) {
        requests.export_request = ExportRequest{export_::ExportTarget::document_with_id(document.name), format};
    };
    switch (action) {
        case DocumentAction::ExportWord: exported(ExportFormat::Word); break;
        case DocumentAction::ExportPdf: exported(ExportFormat::Pdf); break;
        case DocumentAction::ExportMarkdown: exported(ExportFormat::Markdown); break;
        case DocumentAction::ExportText: exported(ExportFormat::Text); break;
        case DocumentAction::ExportHtml: exported(ExportFormat::Html); break;
        case DocumentAction::Copy:
            requests.clipboard_text = markdown::to_plain_text(document.text);
            requests.toast_text = std::string(i18n::tr("Copied."));
            break;
        case DocumentAction::Edit:
            // The draft is a copy of the id and the text, so typing in it leaves the document
            // itself unchanged. The document is selected too, so that the draft belongs to the
            // marked tab.
            view.selected_document = index;
            view.document_draft = std::pair{document.name, document.text};
            break;
        case DocumentAction::WriteAgain: {
            const std::string name = templates::template_name(document.name, formats);
            // The run names just this document's id, with documents_only set; the readable
            // template name is used for the caption alone.
            requests.run_request = RunRequest{i18n::tr_args("Writing “{name}”", {{"name", name}}),
                                              {.documents = std::vector{document.name}, .documents_only = true}};
            break;
        }
        case DocumentAction::Delete:
            // The window asks first and deletes after the user confirmed.
            requests.delete_document = document.name;
            break;
    }
}

void document_strip(w::Gui& g, MeetingView& view, std::span<const config::NoteTemplate> formats, bool busy,
                    bool browser_found, PageRequests& requests) {
    // Without documents there is nothing to switch between, so the notes get no tab either.
    if (view.documents.empty()) return;
    const theme::Palette& p = theme::palette(g.dark());
    // A pick is kept here and carried out after the row, so the selection and the draft are not
    // changed from inside a menu that is still being drawn.
    std::optional<std::pair<DocumentAction, std::size_t>> chosen;
    w::horizontal(g, [&] {
        for (const DocumentTab& tab : document_tabs(view, formats)) {
            // Ids come from the position, such as document-tab/2 with its menu
            // document-tab/2/menu, so two tabs with the same caption stay separate widgets.
            const std::string id = tab.document ? fmt::format("document-tab/{}", *tab.document) : "document-tab/notes";
            const w::Response r = w::button(g, tab.caption,
                                            {.id = id, .frameless = !tab.selected,
                                             .text_color = tab.selected ? p.text : p.weak_text,
                                             .fill = tab.selected ? std::optional(p.primary_tint) : std::nullopt,
                                             .strong = tab.selected, .family = w::script_family(tab.caption),
                                             .rounding = 14});
            if (r.clicked) {
                // The tab's optional is copied as it stands, and an empty one selects the notes.
                // The draft is dropped with the click, so it is not left open under another tab.
                view.selected_document = tab.document;
                view.document_draft.reset();
            }
            // The notes tab has no document to act on and so gets no menu.
            if (!tab.document) continue;
            const std::size_t index = *tab.document;
            w::context_menu(g, id + "/menu", [&] {
                for (const DocumentMenuEntry& e :
                     document_menu_entries(view.documents[index].name, formats, busy, browser_found)) {
                    if (e.separator_before) w::separator(g);
                    const bool danger = e.action == DocumentAction::Delete;
                    if (w::menu_button(g, e.label, {.id = fmt::format("document-menu/{}", static_cast<int>(e.action)),
                                                    .enabled = e.enabled,
                                                    .text_color = danger ? std::optional(p.danger) : std::nullopt})
                            .clicked)
                        chosen = std::pair{e.action, index};
                }
            });
        }
    });
    // The tabs were worked out before this point, so a document selected by "Edit before sending"
    // is marked from the next frame on.
    if (chosen) document_action(chosen->first, view, chosen->second, formats, requests);
}

}  // namespace sorvik::ui::meetings
