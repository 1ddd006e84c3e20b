/*
 * Draws the find row and the replace row of a meeting, both working on one FindState that holds
 * the texts, the hit count and the current hit. The count is only read here, so the search has to
 * fill it in. Stepping sets the number of the hit and asks for a scroll; replacing queues an edit
 * in the page's requests and changes no text by itself.
 */
#include "ui/meetings/find_bar.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

// Counts UTF-8 code points by leaving out continuation bytes, whose top bits are 10. "é" is the
// bytes C3 A9: C3 counts, A9 does not, which gives 1.
std::size_t characters(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

w::ButtonStyle icon_button(std::string id, std::string hint) {
    return {.id = std::move(id), .frameless = true, .min_size = {28, 28}, .text_size = 16, .hint = std::move(hint)};
}

}  // namespace

// Steps wrap at both ends. With 5 hits, forward from 4 gives 0, and back from 0 gives (0 + 5 - 1)
// % 5 = 4; adding n before taking 1 away keeps the unsigned value from going below zero.
void step_hit(FindState& find, bool forward) {
    if (find.count == 0) return;
    const std::uint64_t n = find.count;
    // The count may have shrunk since the last step, so an old position is brought into range
    // first: 7 with 5 hits becomes 2. The early return above keeps n from being zero here.
    const std::uint64_t current = find.current % n;
    find.current = static_cast<std::size_t>(forward ? (current + 1) % n : (current + n - 1) % n);
    find.scroll_to_current = true;
}

// The position counts from 0 and is shown from 1, so current 2 of 9 hits reads "3 / 9". A blank
// search shows nothing instead of "No matches".
std::string hit_counter(const FindState& find) {
    if (base::trim_unicode_space(find.text).empty()) return {};
    if (find.count == 0) return std::string(i18n::tr("No matches"));
    return fmt::format("{} / {}", find.current + 1, find.count);
}

// An empty replacement deletes what it finds, and a single character is likely to match in many
// places. Replacing "a" needs a confirmation; replacing "Jo" with "Joe" does not.
bool replace_needs_confirm(const ReplaceEverywhere& edit) {
    return base::trim_unicode_space(edit.replacement).empty() || characters(base::trim_unicode_space(edit.find)) < 2;
}

void find_bar(w::Gui& g, FindState& find, bool replacing_allowed, const theme::Palette& colours) {
    w::horizontal(g, [&] {
        w::label(g, "\uE30C", {.color = colours.weak_text});
        // While an input method is composing, Enter belongs to the composition and must not step
        // through the hits.
        const bool composing = w::ime_composing(g);
        const bool enter_key = g.key_pressed(w::Key::Enter);
        const bool shift = g.mods().shift;
        const w::Response field = w::text_field(g, "find-text", find.text,
                                                {.hint = std::string(i18n::tr("Find in this meeting")), .width = 240,
                                                 .min_height = 30, .request_focus = find.focus_requested});
        // The request holds for one drawing only; left set, it would pull the focus back to the
        // field in each frame.
        find.focus_requested = false;
        // The old position means nothing for a new text, so the search starts again at the first
        // hit.
        if (field.changed) {
            find.current = 0;
            find.scroll_to_current = true;
        }
        // Losing the focus alone could also be a click elsewhere, so the key has to be down in the
        // same frame.
        const bool enter = !composing && field.focus_lost && enter_key;
        const std::string counter = hit_counter(find);
        w::label(g, counter, {.color = find.count == 0 ? colours.danger : colours.weak_text});
        const bool previous =
            w::button(g, "\uE13C", icon_button("find-previous", fmt::format("{} (⇧↵)", i18n::tr("Previous")))).clicked;
        const bool next = w::button(g, "\uE136", icon_button("find-next", fmt::format("{} (↵)", i18n::tr("Next")))).clicked;
        if (previous || (enter && shift)) step_hit(find, false);
        if (next || (enter && !shift)) step_hit(find, true);
        // Enter took the focus away from the field; asking for it back lets the user press Enter
        // again for the next hit.
        if (enter) find.focus_requested = true;
        // A toggle: filled while the replace row is open.
        if (replacing_allowed &&
            w::button(g, fmt::format("\uE83C  {}", i18n::tr("Replace")),
                      {.id = "find-replace-toggle",
                       .fill = find.replace_open ? std::optional<w::Color>(colours.primary_tint) : std::nullopt,
                       .hint = std::string(i18n::tr("Fix a misheard name everywhere: transcript, notes and documents"))})
                .clicked)
            find.replace_open = !find.replace_open;
        // The replace row closes too, so it is not open when the bar is shown again. The search
        // text is kept.
        if (w::button(g, "\uE4F6", icon_button("find-close", fmt::format("{} (Esc)", i18n::tr("Close")))).clicked) {
            find.open = false;
            find.replace_open = false;
        }
    });
}

void replace_bar(w::Gui& g, FindState& find, const theme::Palette& colours, PageRequests& requests) {
    w::horizontal(g, [&] {
        w::label(g, "\uE01A", {.color = colours.weak_text});
        const bool composing = w::ime_composing(g);
        const bool enter_key = g.key_pressed(w::Key::Enter);
        const w::Response field = w::text_field(g, "replace-text", find.replacement,
                                                {.hint = std::string(i18n::tr("Replace with")), .width = 240, .min_height = 30});
        const bool enter = !composing && field.focus_lost && enter_key;
        const std::string query(base::trim_unicode_space(find.text));
        // Both are checked, since the count comes from outside this function and a blank text must
        // not be replaced whatever the count says.
        const bool enabled = find.count > 0 && !query.empty();
        const std::string n = std::to_string(find.count);
        bool clicked = false;
        w::disabled(g, !enabled, [&] {
            clicked = w::button(g, fmt::format("\uE53A  {}", i18n::tr_args("Replace all ({n})", {{"n", n}})),
                                {.id = "replace-all",
                                 .hint = std::string(i18n::tr("In the transcript, the speaker names, the notes and the "
                                                              "documents of this meeting. Undo with Ctrl+Z."))})
                          .clicked;
        });
        // enabled is tested again because Enter in the field does not pass through the disabled
        // button. The edit takes trimmed copies, so later typing does not change what was queued;
        // the replacement may be empty.
        if (enabled && (clicked || enter))
            requests.edits.emplace_back(ReplaceEverywhere{query, std::string(base::trim_unicode_space(find.replacement)),
                                                          find.remember_spelling});
        w::checkbox(g, i18n::tr("Remember this spelling"), find.remember_spelling, "replace-remember");
        w::hover_text(g, i18n::tr("Adds it to the vocabulary, so future meetings are transcribed with it"));
    });
}

}  // namespace sorvik::ui::meetings
