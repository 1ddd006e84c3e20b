/*
 * Draws one frame of the Notes tab by trying three states in order: the selected document, then
 * the empty state, then the notes, each of the first two ending the frame when it applies. What to
 * show is decided by functions that draw nothing, such as notes_sections and notes_stale, and the
 * drawing helpers render their answers. A click that starts work is only noted in the requests,
 * which the caller handles afterwards. Fold and hover states live in the gui's flags, while the
 * selected document and its draft live in the meeting view.
 */
#include "ui/meetings/notes_view.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "llm/llm.hpp"
#include "ui/md/md.hpp"
#include "ui/meetings/document_strip.hpp"
#include "ui/meetings/notes_rows.hpp"
#include "ui/meetings/translation.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;
using theme::glyph;

namespace {

constexpr char32_t kNotepad = 0xE63E, kSparkle = 0xE6A2, kInfo = 0xE2CE, kCopy = 0xE1CA;

// Serves both as the spacing of the stale banner's row and as the smallest gap right_gap returns.
constexpr float kRowGap = 8;

// The gap that puts the last widget of a row at its right edge: the row's width less the
// widgets' own, at least the usual gap.
float right_gap(float row_width, float widgets_width) { return std::max(kRowGap, row_width - widgets_width); }

// An exact, case-sensitive match, so an empty settings list hides the summary and every keyed
// section. Extra sections are not checked here.
bool configured(const std::vector<std::string>& sections, std::string_view key) {
    return std::find(sections.begin(), sections.end(), key) != sections.end();
}

// Only what was asked is copied, so a markdown view without a click leaves an earlier widget's
// request in place.
void play_from_markdown(const md::MarkdownRequests& asked, PageRequests& requests) {
    if (asked.seek) requests.play_request = PlayRequest{*asked.seek, std::nullopt};
    if (asked.open_link) requests.open_link = asked.open_link;
}

// Step 1: the selected document, read or edited. False when the notes are to be shown.
bool document_shown(w::Gui& g, MeetingView& view, PageRequests& requests) {
    if (!view.selected_document) return false;
    // The selection is an index and can point past the end of the list, so it is checked before
    // documents is read. With two documents, an index of 2 counts as missing.
    const std::size_t index = *view.selected_document;
    const bool exists = index < view.documents.size();
    // The draft is tied to its document by name, not by index. A draft of another document stays
    // untouched while the selected one is drawn for reading.
    if (view.document_draft && exists && view.document_draft->first == view.documents[index].name) {
        // A reference, so typing changes the draft itself. The document's own text is not written
        // here.
        std::string& text = view.document_draft->second;
        (void)w::text_field(g, "document-editor", text, {.padding = w::Vec2{10, 8}, .rows = 30});
        return true;
    }
    if (!exists) {
        // Dropping the selection and returning false lets notes_view draw the notes in this same
        // frame instead of a blank tab.
        view.selected_document.reset();
        return false;
    }
    w::space(g, 4);
    // The name is part of the widget's id, so two documents do not share one.
    play_from_markdown(md::markdown_view(g, view.documents[index].text, "document:" + view.documents[index].name), requests);
    w::space(g, 24);
    return true;
}

void write_notes_button(w::Gui& g, PageRequests& requests) {
    w::space(g, 10);
    const std::string label(i18n::tr("Write notes"));
    const float width = w::button_size(g, glyph(kSparkle) + "  " + label).x;
    w::horizontal(g, [&] {
        // Half of the free width goes before the button to centre it: a 400-pt row and a 120-pt
        // button give 140. In a row narrower than the button the gap is 0.
        w::space(g, std::max(0.0F, (w::available_width(g) - width) / 2));
        if (w::primary_button(g, glyph(kSparkle), label, "write-notes").clicked) requests.run_request = notes_request();
    });
}

void stale_banner(w::Gui& g, const theme::Palette& p, PageRequests& requests) {
    // Takes off the frame's 12-pt padding on both sides: 600 available points leave 576 for the
    // content. The width is kept from going negative where it is passed on.
    const float width = w::available_width(g) - 2 * 12;
    w::framed(g, {.id = "stale-notes", .fill = p.warning_tint, .rounding = 10, .padding = {12, 8},
                  .content_width = std::max(width, 0.0F), .limit_width = true},
              [&] {
                  // A row's available width does not shrink as it fills: the gap before the
                  // button is measured first.
                  const std::string icon = glyph(kInfo);
                  const std::string sentence(i18n::tr("You corrected the transcript after these notes were written."));
                  const std::string button = glyph(kSparkle) + "  " + std::string(i18n::tr("Rewrite notes"));
                  // With 576 points of room and 530 taken by the icon, sentence and button, the
                  // gap is 46 and the button ends at the right edge. If they take 575, the gap
                  // stays at 8.
                  const float gap = right_gap(w::available_width(g),
                                              w::text_size(g, icon).x + kRowGap + w::text_size(g, sentence).x +
                                                  w::button_size(g, button).x);
                  w::horizontal(g, [&] {
                      w::label(g, icon, {.color = p.warning});
                      w::label(g, sentence, {.color = p.text});
                      w::space(g, gap);
                      if (w::button(g, button, {.id = "rewrite-notes"}).clicked) requests.run_request = notes_request();
                  }, kRowGap);
              });
    w::space(g, 8);
}

void summary_card(w::Gui& g, const std::string& summary, const theme::Palette& p, PageRequests& requests) {
    const float width = w::available_width(g) - 2 * 16;
    w::framed(g, {.id = "summary-card", .fill = p.card, .border = p.border, .border_width = 1, .rounding = 12,
                  .padding = {16, 12}, .content_width = std::max(width, 0.0F), .limit_width = true},
              [&] {
                  const std::string title = glyph(kSparkle) + "  " + std::string(i18n::tr("Summary"));
                  // One style is used both to measure the button and to draw it. If the two
                  // differed, the gap below would no longer put the button at the right edge.
                  const w::ButtonStyle copy{.id = "copy-summary", .frameless = true, .min_size = {28, 28},
                                            .text_size = 16, .hint = std::string(i18n::tr("Copy"))};
                  // The title is measured as strong text because it is drawn so; measuring it in
                  // the normal weight would give a wrong gap.
                  const float gap = right_gap(w::available_width(g), w::text_size(g, title, {.strong = true}).x +
                                                                         w::button_size(g, glyph(kCopy), copy).x);
                  w::horizontal(g, [&] {
                      w::label(g, title, {.color = p.primary, .strong = true});
                      w::space(g, gap);
                      if (w::button(g, glyph(kCopy), copy).clicked) {
                          // The clipboard gets the markdown source as passed in, already trimmed
                          // by notes_view, not the rendered text.
                          requests.clipboard_text = summary;
                          requests.toast_text = std::string(i18n::tr("Copied."));
                      }
                  });
                  w::space(g, 2);
                  play_from_markdown(md::markdown_view(g, summary, "summary"), requests);
              });
}

// Needs view.analysis to hold a value, since the action items read it directly; notes_view returns
// earlier when there is none. The rows come from `shown`, which may be a translation, and
// `compare` is handed on to the rows that take it.
void section_body(w::Gui& g, const NotesSection& s, const model::Analysis& shown, const model::Analysis* compare,
                  NotesInput& input, PageRequests& requests) {
    const theme::Palette& p = theme::palette(g.dark());
    MeetingView& view = input.view;
    switch (s.kind) {
        case SectionKind::FollowUps: notes_followup_rows(g, shown.follow_ups, requests); break;
        case SectionKind::ActionItems:
            // The rows get the shown items and the items as written side by side. True means they
            // changed the meeting themselves, and the view is then told that the change was its
            // own.
            if (notes_action_item_rows(g, shown.action_items, view.analysis->action_items, view.entry, compare, requests))
                note_own_change(view);
            break;
        case SectionKind::Decisions: notes_decision_rows(g, shown.decisions, compare, requests); break;
        case SectionKind::Clarifications: notes_clarification_rows(g, shown.clarifications, compare, requests); break;
        case SectionKind::KeyPoints: notes_bullet_list(g, "key-points", shown.key_points, p.primary, requests); break;
        case SectionKind::Extra:
            // The index is safe because the section list was built from this same `shown` in this
            // frame. It also keeps the list ids of two extra sections with one title apart.
            notes_bullet_list(g, fmt::format("extra/{}", s.extra), shown.extra[s.extra].items, p.primary, requests);
            break;
        case SectionKind::Risks: notes_bullet_list(g, "risks", shown.risks, p.warning, requests); break;
        case SectionKind::Speakers: notes_speaker_cards(g, shown.speakers, view.entry, nullptr, requests); break;
        case SectionKind::Timeline: notes_chapter_rows(g, shown.chapters, requests); break;
        case SectionKind::TranscriptIssues:
            notes_bullet_list(g, "caveats", shown.transcript_issues, p.faint_text, requests);
            break;
    }
}

void sections(w::Gui& g, const model::Analysis& shown, const model::Analysis* compare, NotesInput& input,
              PageRequests& requests) {
    const theme::Palette& p = theme::palette(g.dark());
    // The list and its counts are made before any row is drawn, so an item marked done further
    // down can change the header's number only in a later frame.
    for (const NotesSection& s : notes_sections(shown, *input.view.analysis, input.view.entry.meta.done_items,
                                                input.notes.sections)) {
        w::space(g, 12);
        // Extra sections of one title share their open state, not their header.
        const std::string id = s.kind == SectionKind::Extra ? fmt::format("{}/{}", s.key, s.extra) : s.key;
        // The key names no meeting, so folding a section here folds it for other meetings as well.
        bool& open = g.flag("notes-section:" + s.key, s.open_by_default);
        // Holds the hover found in the previous frame. The highlight has to be painted beneath the
        // header, but this frame's hover is known only once the header's area is sensed below.
        bool& hovered = g.flag("notes-section-hovered:" + id, false);
        // Taken before the header moves the cursor, so the highlight and the clickable area both
        // lie over the header.
        const w::Vec2 top = w::cursor(g);
        const float width = w::available_width(g);
        constexpr float kHeight = 24;
        // Reaches 3 points beyond the header on each side, making it 30 points high.
        if (hovered) w::fill_rect(g, {top.x - 3, top.y - 3, width + 6, kHeight + 6}, p.card_alt, 6, "section-hover:" + id);
        notes_section_header(g, {open, s.icon, s.title, s.count}, p);
        const w::Response row = w::sense_rect(g, "section:" + id, {top.x, top.y, width, kHeight});
        hovered = row.hovered;
        // The header was already drawn with the old state, while the body below follows the new
        // one at once. The repaint brings the header into step.
        if (row.clicked) {
            open = !open;
            g.repaint();
        }
        w::space(g, 2);
        if (open) section_body(g, s, shown, compare, input, requests);
    }
}

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

}  // namespace

// ---- What the view shows ----------------------------------------------------------------------------

std::vector<NotesSection> notes_sections(const model::Analysis& shown, const model::Analysis& as_written,
                                         const std::vector<std::string>& done_items,
                                         const std::vector<std::string>& configured_keys) {
    // The order of the calls below is the order on screen.
    std::vector<NotesSection> out;
    // `items` decides whether a section appears, while `count` is only the number in its header.
    // Three action items that are all done give items 3 and count 0, and the section is still
    // listed.
    const auto keyed = [&](SectionKind kind, std::string_view key, std::string_view title, char32_t icon,
                           std::size_t items, std::size_t count, bool open) {
        if (items == 0 || !configured(configured_keys, key)) return;
        out.push_back({kind, std::string(key), std::string(i18n::tr(title)), icon, count, open, 0});
    };
    // Any status other than these two exact words counts as open, an empty one included: "done",
    // "dropped" and "" give 1.
    const std::size_t open_follow_ups = std::count_if(shown.follow_ups.begin(), shown.follow_ups.end(), [](const auto& f) {
        return f.status != "done" && f.status != "dropped";
    });
    // Done marks are stored as task texts, so they are matched against the notes as written; the
    // tasks of a translation would not match. Two items with the same text are both covered by one
    // mark.
    const std::size_t open_items = std::count_if(as_written.action_items.begin(), as_written.action_items.end(),
                                                 [&](const model::ActionItem& a) {
                                                     return std::find(done_items.begin(), done_items.end(), a.task) ==
                                                            done_items.end();
                                                 });
    keyed(SectionKind::FollowUps, "follow_ups", "Follow-ups from previous meetings", 0xE026, shown.follow_ups.size(),
          open_follow_ups, true);
    keyed(SectionKind::ActionItems, "action_items", "Action items", 0xEADC, shown.action_items.size(), open_items, true);
    keyed(SectionKind::Decisions, "decisions", "Decisions", 0xE606, shown.decisions.size(), shown.decisions.size(), true);
    keyed(SectionKind::Clarifications, "clarifications", "Needs clarification", 0xE3E8, shown.clarifications.size(),
          shown.clarifications.size(), true);
    keyed(SectionKind::KeyPoints, "key_points", "Key points", 0xE2DC, shown.key_points.size(), shown.key_points.size(),
          true);
    // The index counts empty sections too, since section_body uses it on the full list. If the
    // second of three is empty, the other two keep 0 and 2. These sections need no configured key,
    // and their titles are not translated here.
    for (std::size_t i = 0; i < shown.extra.size(); ++i) {
        const model::ExtraSection& e = shown.extra[i];
        if (e.items.empty()) continue;
        out.push_back({SectionKind::Extra, "extra:" + e.title, e.title, 0xE0EA, e.items.size(), true, i});
    }
    keyed(SectionKind::Risks, "risks", "Risks & concerns", 0xE4E0, shown.risks.size(), shown.risks.size(), true);
    // This section and the two after it start folded; the ones above start open.
    keyed(SectionKind::Speakers, "speakers", "Who said what", 0xE4D6, shown.speakers.size(), shown.speakers.size(), false);
    keyed(SectionKind::Timeline, "timeline", "Timeline", 0xE2F2, shown.chapters.size(), shown.chapters.size(), false);
    keyed(SectionKind::TranscriptIssues, "transcript_issues", "Transcript caveats", 0xE2CE,
          shown.transcript_issues.size(), shown.transcript_issues.size(), false);
    return out;
}

// Recording is tested first, so a running meeting never offers the button, whether or not a
// transcript exists.
EmptyNotes empty_notes(bool recording, bool has_transcript) {
    if (recording)
        return {std::string(i18n::tr("Recording in progress")),
                std::string(i18n::tr("Notes are written automatically when the meeting ends.")), false};
    if (!has_transcript)
        return {std::string(i18n::tr("Not transcribed yet")),
                std::string(i18n::tr("Transcribe the recording first — it runs on this computer.")), true};
    return {std::string(i18n::tr("No notes yet")),
            std::string(i18n::tr("Let your AI clean up the transcript, identify who said what, and write the summary, "
                                 "action items and open questions.")),
            true};
}

bool notes_stale(const model::MeetingMeta& meta, const model::Analysis& analysis) {
    // Without a correction the notes cannot be stale. With one, notes that carry no writing time
    // count as stale. A correction at 10:00+02:00 and notes from 08:00 UTC are the same instant,
    // so those are not stale.
    if (!meta.edited_at) return false;
    // Instants, so two offsets of one moment compare equal.
    return !analysis.generated_at || meta.edited_at->instant > analysis.generated_at->instant;
}

RunRequest notes_request() {
    // Transcription is requested along with the analysis because the empty state offers this
    // request before a transcript exists.
    return {std::string(i18n::tr("Writing notes")),
            {.provider = std::nullopt, .documents = std::nullopt, .transcribe = true, .analyze = true, .force = false,
             .documents_only = false}};
}

std::string notes_footer(std::string_view backend) {
    // Only the first colon splits the text, so a model name may contain colons: "abc:model:8b"
    // gives the provider "abc" and the model "model:8b". Without a colon the whole text is the
    // provider.
    const std::size_t colon = backend.find(':');
    const std::string_view provider = backend.substr(0, colon);
    std::string label(provider);
    // A provider that is not recognised keeps its stored spelling.
    if (const auto kind = llm::parse_provider(provider)) label = std::string(llm::provider_label(*kind));
    // A text ending in its colon, such as "abc:", names no model, and no separator is added.
    if (colon != std::string_view::npos && colon + 1 < backend.size())
        label += fmt::format(" · {}", backend.substr(colon + 1));
    return i18n::tr_args("Written by {backend}", {{"backend", label}});
}

// ---- Drawing ----------------------------------------------------------------------------------------

void notes_view(w::Gui& g, NotesInput& input, PageRequests& requests) {
    MeetingView& view = input.view;
    const theme::Palette& p = theme::palette(g.dark());
    // Comes before both early returns, so the strip stays in place whether a document, the empty
    // state or the notes follow.
    document_strip(g, view, input.notes.templates, input.busy, input.browser_found, requests);
    if (document_shown(g, view, requests)) return;

    // Everything after this block reads view.analysis without checking it again, so the return
    // must stay.
    if (!view.analysis) {
        w::space(g, 30);
        const bool recording = view.entry.meta.status == model::MeetingStatus::Recording;
        const EmptyNotes empty = empty_notes(recording, input.has_transcript);
        w::empty_state(g, glyph(kNotepad), empty.title, empty.text);
        if (empty.button) write_notes_button(g, requests);
        return;
    }
    const ShownNotes chosen = choose_shown_notes(g, view, input.notes, requests);
    const model::Analysis& shown = *chosen.analysis;
    // Judged on the notes as written, not on the shown version, which may be a translation.
    if (notes_stale(view.entry.meta, *view.analysis)) stale_banner(g, p, requests);

    // Trimmed first, so a summary of nothing but whitespace draws no card.
    const std::string summary = trimmed(shown.summary);
    if (configured(input.notes.sections, "summary") && !summary.empty()) summary_card(g, summary, p, requests);

    sections(g, shown, chosen.original, input, requests);

    w::space(g, 10);
    std::string footer = notes_footer(shown.backend);
    if (chosen.translated_into)
        footer += " · " + i18n::tr_args("translated into {language}", {{"language", *chosen.translated_into}});
    w::label(g, footer, {.color = p.faint_text, .wrap = true});
    w::space(g, 24);
}

}  // namespace sorvik::ui::meetings
