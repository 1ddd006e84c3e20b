/*
 * Lets the user play, correct, reassign, copy or delete transcript lines, and name a new speaker.
 * The drawing functions run each frame and leave edits, play requests and clipboard text in
 * PageRequests; none of them changes the transcript. Edits name their lines by id, taken through
 * passage_ids, while a passage itself holds positions, which are checked against the transcript
 * before use. State that must outlive a frame, such as the typed text, the focus and the dialog's
 * name, is in the view's line_edit and naming. The plain functions prepare the texts, suggestions
 * and edits that the drawing functions use.
 */
#include "ui/meetings/line_editing.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/meetings/speakers_tab.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"
#include "util/text.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

// Seconds added to the end of a bounded playback: a passage ending at 12.0 plays until 12.3.
constexpr double kPlayPastEnd = 0.3;

std::uint64_t whole_seconds(double seconds) {
    // Written as a negated comparison so that NaN also ends here, as do zero and negative times;
    // converting NaN or a negative number to an unsigned integer is undefined.
    if (!(seconds > 0)) return 0;
    return static_cast<std::uint64_t>(std::floor(seconds));
}

int track_of(const model::Segment& line) { return static_cast<int>(line.track); }

std::string entry(std::string_view glyph, std::string_view text) { return fmt::format("{}  {}", glyph, text); }

}  // namespace

// Example: 3725.8 is cut to 3725 seconds and gives "01:02:05". The hours are always shown, unlike
// in copy_line_text.
std::string passage_time(double seconds) {
    const std::uint64_t s = whole_seconds(seconds);
    return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

// Hours appear only from 3600 seconds on: a line at 75.4 starts with "[01:15]", one at 3600 with
// "[01:00:00]". Below an hour s / 60 stays under 60, so the short form needs no remainder for the
// minutes.
std::string copy_line_text(const model::Segment& line, std::string_view name) {
    const std::uint64_t s = whole_seconds(line.start);
    const std::string time = s >= 3600 ? fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60)
                                       : fmt::format("{:02}:{:02}", s / 60, s % 60);
    return fmt::format("[{}] {}: {}", time, name, line.text);
}

// Gives one row for each line that has text. Positions beyond the transcript are skipped, and
// lines that are blank after trimming add no empty row: "Hello. ", " " and "Yes." become "Hello."
// and "Yes." on two rows.
std::string passage_text(const model::Transcript& transcript, const render::TranscriptParagraph& passage) {
    std::string text;
    for (const std::size_t i : passage.segments) {
        if (i >= transcript.segments.size()) continue;
        const std::string_view line = base::trim_unicode_space(transcript.segments[i].text);
        if (line.empty()) continue;
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

// Unlike passage_text, this keeps the ids of blank lines. A passage can therefore have more ids
// than rows of text, and the two must not be paired by position.
LineIds passage_ids(const model::Transcript& transcript, const render::TranscriptParagraph& passage) {
    LineIds ids;
    for (const std::size_t i : passage.segments)
        if (i < transcript.segments.size()) ids.push_back(transcript.segments[i].id);
    return ids;
}

// Click and key count the same. If save and cancel come in one frame, both edits are added, the
// save first. The ids are those stored when correcting began, not those of the passage drawn now.
void editor_edits(const LineEditState& edit, const std::string& typed, bool save_clicked, bool cancel_clicked,
                  const EditorKeys& keys, std::vector<TranscriptEdit>& edits) {
    if (save_clicked || keys.save) edits.emplace_back(SaveCorrection{edit.ids, typed});
    if (cancel_clicked || keys.cancel) edits.emplace_back(CancelCorrecting{});
}

// `ids` are the lines a choice applies to, one line or a whole passage; `current` only marks the
// entry in use. `track` is not used for the known speakers, it just travels with the request for a
// new one.
void who_said_this_menu(w::Gui& g, const SpeakerList& speakers, const LineIds& ids, std::string_view current, int track,
                        PageRequests& requests) {
    for (const auto& [label, name] : speakers) {
        const bool selected = label == current;
        const std::string text = fmt::format("{}  \u00B7  {}", name, speaker_source_label(label));
        w::horizontal(g, [&] {
            // The dot in the speaker's colour, as beside the speaker's lines.
            w::label(g, "\u25CF", {.color = theme::speaker_color(label, g.dark())});
            if (w::selectable(g, text, selected, fmt::format("who-{}", label)).clicked) {
                // Picking the speaker already set closes the menu without queuing an edit that
                // would change nothing.
                if (!selected) requests.edits.emplace_back(SetSpeaker{ids, label});
                w::close_menu(g);
            }
        });
    }
    w::separator(g);
    if (w::menu_button(g, fmt::format("\uE4D0  {}", i18n::tr("Someone else…")), {.id = "who-someone-else"}).clicked)
        requests.edits.emplace_back(AskNewSpeaker{ids, track});
}

void passage_header(w::Gui& g, const PassageContext& p, const theme::Palette& colours, PageRequests& requests) {
    const render::TranscriptParagraph& passage = p.passage;
    w::horizontal(g, [&] {
        if (w::button(g, passage_time(passage.start),
                      {.id = fmt::format("passage-time-{}", p.index), .frameless = true, .text_color = colours.faint_text,
                       .hint = std::string(i18n::tr("Play from here"))})
                .clicked)
            requests.play_request = PlayRequest{passage.start, std::nullopt};
        // The colour is derived from the speaker's label, not the shown name, so renaming a
        // speaker keeps the colour.
        const w::Color colour = theme::speaker_color(passage.speaker, g.dark());
        w::color_dot(g, colour, 10, fmt::format("passage-dot-{}", p.index));
        const std::string_view kind = speaker_source_label(passage.speaker);
        // When editing is not allowed the name is a plain label with its hover text. The return
        // leaves only this lambda, so the row is still finished properly.
        if (!p.editable) {
            w::label(g, passage.name, {.color = colour, .strong = true, .family = w::script_family(passage.name)});
            w::hover_text(g, kind);
            return;
        }
        const bool open = w::button(g, passage.name,
                                    {.id = fmt::format("passage-speaker-{}", p.index), .frameless = true,
                                     .text_color = colour,
                                     .hint = i18n::tr_args("{kind} — click to change who said this", {{"kind", kind}}),
                                     .strong = true, .family = w::script_family(passage.name)})
                              .clicked;
        // The first line's track stands for the whole passage; 0 is used when the passage has no
        // line or its first position is beyond the transcript.
        int track = 0;
        if (!passage.segments.empty() && passage.segments.front() < p.transcript.segments.size())
            track = track_of(p.transcript.segments[passage.segments.front()]);
        const LineIds ids = passage_ids(p.transcript, passage);
        // Called in every frame so that an open menu keeps being drawn; `open` is true only in the
        // frame of the click.
        w::button_menu(g, fmt::format("passage-speaker-menu-{}", p.index), open, [&] {
            w::label(g, i18n::tr("Who said this?"), {.color = colours.weak_text});
            who_said_this_menu(g, p.speakers, ids, passage.speaker, track, requests);
        });
    });
}

void line_editor(w::Gui& g, MeetingView& view, const PassageContext& p, const theme::Palette& colours,
                 PageRequests& requests) {
    // view.line_edit must hold a value: it is dereferenced without a check, so call this only
    // while a passage is being corrected.
    LineEditState& edit = *view.line_edit;
    // Enter saves and Shift+Enter breaks the line, so the text before this frame's Enter is saved.
    const std::string before = edit.text;
    const bool composing = w::ime_composing(g);
    EditorKeys keys;
    // edit.focused still holds the previous frame's state here, so a key counts only if the field
    // already had the focus. While an input method is composing, Enter and Escape belong to it and
    // must neither save nor cancel.
    keys.save = edit.focused && !composing && g.key_pressed(w::Key::Enter) && !g.mods().shift;
    keys.cancel = edit.focused && !composing && g.key_pressed(w::Key::Escape);
    // At least two rows, and as many as the passage shows, so it can be read whole while corrected;
    // a very long one scrolls.
    const w::Response field = w::text_field(g, fmt::format("line-editor-{}", p.index), edit.text,
                                            {.rows = 2, .request_focus = view.line_edit_focus, .wrap = true, .max_rows = 16});
    // The focus request is good for one frame; left set, it would pull the focus back to the field
    // in every frame.
    view.line_edit_focus = false;
    edit.focused = field.focused;
    bool save = false;
    bool cancel = false;
    bool play = false;
    w::horizontal(g, [&] {
        save = w::primary_button(g, "\uE182", i18n::tr("Save"), "line-editor-save").clicked;
        cancel = w::button(g, i18n::tr("Cancel"), {.id = "line-editor-cancel"}).clicked;
        play = w::button(g, "\uE3D0", {.id = "line-editor-play", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                                      .hint = std::string(i18n::tr("Play this passage"))})
                   .clicked;
        w::label(g, i18n::tr("One sentence per line · Enter saves · Shift+Enter new line · Esc cancels"),
                 {.color = colours.faint_text});
    });
    if (play) requests.play_request = PlayRequest{p.passage.start, p.passage.end + kPlayPastEnd};
    // A click on Save takes the field's current text, including what was typed in this frame.
    // Enter takes the copy made before the field saw the key, so "Hello" is saved without a
    // trailing line break.
    editor_edits(edit, keys.save ? before : edit.text, save, cancel, keys, requests.edits);
}

void passage_menu(w::Gui& g, const PassageContext& p, std::size_t line_index, const theme::Palette& colours,
                  PageRequests& requests) {
    // The reference below needs a valid position; with one beyond the transcript the menu stays
    // empty.
    if (line_index >= p.transcript.segments.size()) return;
    const model::Segment& line = p.transcript.segments[line_index];
    const render::TranscriptParagraph& passage = p.passage;
    if (w::menu_button(g, entry("\uE3D0", i18n::tr("Play this passage")), {.id = "line-play-passage"}).clicked)
        requests.play_request = PlayRequest{passage.start, passage.end + kPlayPastEnd};
    if (w::menu_button(g, entry("\uE3D2", i18n::tr("Play only this sentence")), {.id = "line-play-sentence"}).clicked)
        requests.play_request = PlayRequest{line.start, line.end + kPlayPastEnd};
    // Starts at the clicked sentence and has no end, whereas the time button in passage_header
    // starts at the beginning of the passage.
    if (w::menu_button(g, entry("\uE6A6", i18n::tr("Play from here")), {.id = "line-play-from"}).clicked)
        requests.play_request = PlayRequest{line.start, std::nullopt};
    w::separator(g);
    const LineIds ids = passage_ids(p.transcript, passage);
    int passage_track = 0;
    if (!passage.segments.empty() && passage.segments.front() < p.transcript.segments.size())
        passage_track = track_of(p.transcript.segments[passage.segments.front()]);
    // Only the entries that change the transcript are greyed out; playing and copying stay
    // available when the passage cannot be edited.
    w::disabled(g, !p.editable, [&] {
        if (w::menu_button(g, entry("\uE3B4", i18n::tr("Correct the text")), {.id = "line-correct"}).clicked)
            requests.edits.emplace_back(StartCorrecting{ids, passage_text(p.transcript, passage)});
        // Here the ids, the marked speaker and the track are those of the clicked line alone; the
        // submenu for the whole passage uses the passage's.
        w::submenu(g, entry("\uE756", i18n::tr("Who said this?")), [&] {
            who_said_this_menu(g, p.speakers, {line.id}, line.speaker, track_of(line), requests);
        });
        // With a single line this would do the same as the submenu above, so it is offered only
        // from two lines on.
        if (passage.segments.size() > 1)
            w::submenu(g, entry("\uE4D6", i18n::tr("Who said this whole passage?")), [&] {
                who_said_this_menu(g, p.speakers, ids, passage.speaker, passage_track, requests);
            });
        if (w::menu_button(g, entry("\uE4A6", i18n::tr("Delete this line")),
                           {.id = "line-delete", .text_color = colours.danger,
                            .hint = std::string(i18n::tr("For noise, an echo or words nobody said"))})
                .clicked)
            requests.edits.emplace_back(DeleteLines{{line.id}});
    });
    w::separator(g);
    if (w::menu_button(g, entry("\uE1CA", i18n::tr("Copy line")), {.id = "line-copy"}).clicked)
        requests.clipboard_text = copy_line_text(line, passage.name);
}

namespace {

// A name as offered: before any remark in parentheses, trimmed.
std::string suggestion_form(std::string_view name) {
    // Looks for the ASCII and the full-width parenthesis and cuts at the earlier one. A missing
    // one gives npos, the largest value, so std::min picks the other, and with neither the whole
    // name is kept. "Dana Weiss (Sales)" becomes "Dana Weiss"; "(guest)" becomes empty and is
    // dropped by the caller.
    std::size_t cut = std::min(name.find('('), name.find("\uFF08"));
    return std::string(base::trim_unicode_space(name.substr(0, cut)));
}

}  // namespace

// The order of the sources is the order of the buttons and also decides the spelling: the first
// form of a name wins. With "Dana Weiss (Sales)" as a participant and "dana weiss" as a known
// voice, just "Dana Weiss" is offered.
std::vector<std::string> naming_suggestions(const SpeakerList& speakers, const std::vector<std::string>& participants,
                                            const std::vector<std::string>& project_participants,
                                            const std::vector<std::string>& known_voices) {
    std::vector<std::string> out;
    std::vector<std::string> seen;  // lower-cased
    const auto add = [&](std::string_view name) {
        std::string shown = suggestion_form(name);
        if (shown.empty()) return;
        std::string key = util::lowercase(shown);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
        seen.push_back(std::move(key));
        out.push_back(std::move(shown));
    };
    // A speaker still shown under the name derived from its label has not been named yet, so that
    // name is no useful suggestion.
    for (const auto& [label, name] : speakers)
        if (base::trim_unicode_space(name) != model::speaker_display_name(label)) add(name);
    for (const std::string& name : participants) add(name);
    for (const std::string& name : project_participants) add(name);
    for (const std::string& name : known_voices) add(name);
    return out;
}

// Matches anywhere in the name and ignores case: "eis" finds "Dana Weiss". With nothing but spaces
// typed, the first 12 names are offered. The order of `names` is kept, so earlier sources also win
// the limited places.
std::vector<std::string> matching_suggestions(const std::vector<std::string>& names, std::string_view typed) {
    constexpr std::size_t kShown = 12;
    const std::string query = util::lowercase(base::trim_unicode_space(typed));
    std::vector<std::string> out;
    for (const std::string& name : names) {
        if (out.size() == kShown) break;
        if (query.empty() || util::lowercase(name).find(query) != std::string::npos) out.push_back(name);
    }
    return out;
}

// Only exactly 1 takes the singular; 0 gives "0 lines".
std::string line_count_text(std::size_t lines) {
    if (lines == 1) return std::string(i18n::tr("1 line"));
    return i18n::tr_args("{n} lines", {{"n", std::to_string(lines)}});
}

void naming_dialog(w::Gui& g, MeetingView& view, const std::vector<std::string>& suggestions,
                   const theme::Palette& colours, PageRequests& requests) {
    if (!view.naming) return;
    NamingState& naming = *view.naming;
    constexpr float kWidth = 400;
    bool close = false;
    // Read before the dialog is drawn and used after it. An Escape pressed while an input method
    // is composing ends the composition and must not close the dialog.
    const bool escape = !w::ime_composing(g) && g.key_pressed(w::Key::Escape);
    const w::DialogResponse dialog = w::modal_dialog(g, {.id = "who-said-this-dialog", .content_width = kWidth}, [&] {
        w::label(g, i18n::tr("Who said this?"), {.size = 17, .strong = true});
        w::label(g, line_count_text(naming.ids.size()), {.color = colours.weak_text});
        w::space(g, 8);
        const bool composing = w::ime_composing(g);
        // Uses the focus stored in the previous frame, because the field handles this frame's keys
        // only in the call that follows.
        const bool enter = naming.focused && !composing && g.key_pressed(w::Key::Enter);
        const w::Response field = w::text_field(g, "who-said-this-name", naming.name,
                                                {.hint = std::string(i18n::tr("Name, e.g. Dana Weiss")),
                                                 .width = kWidth,
                                                 .min_height = 30,
                                                 .padding = w::Vec2{10, 6},
                                                 .request_focus = naming.focus_requested});
        naming.focus_requested = false;
        naming.focused = field.focused || (enter && field.focus_lost);
        // Filtered with the text as it is after this frame's typing. The result is a separate
        // list, so a click that changes naming.name below does not alter the list being drawn.
        const std::vector<std::string> shown = matching_suggestions(suggestions, naming.name);
        if (!shown.empty()) {
            w::space(g, 6);
            // A row that wraps: the buttons go on a new row when the next would pass the width.
            std::vector<std::vector<std::string>> rows(1);
            // Each button counts with 6 points of spacing. Three buttons of 150 take 156 each: two
            // make 312, the third would reach 468, over 400, and starts a new row. The test for
            // used > 0 keeps a name wider than the dialog from leaving an empty row before it.
            float used = 0;
            for (const std::string& name : shown) {
                const float width = w::button_size(g, name, {.family = w::script_family(name), .rounding = 12}).x + 6;
                if (used > 0 && used + width > kWidth) {
                    rows.emplace_back();
                    used = 0;
                }
                rows.back().push_back(name);
                used += width;
            }
            for (const std::vector<std::string>& row : rows)
                w::horizontal(g, [&] {
                    for (const std::string& name : row)
                        if (w::button(g, name, {.id = "who-suggestion-" + name, .family = w::script_family(name),
                                                .rounding = 12})
                                .clicked)
                            naming.name = name;
                });
        }
        w::space(g, 12);
        // Taken after the suggestion buttons, so a suggestion clicked in this frame already counts
        // as the name for Save.
        const std::string name(base::trim_unicode_space(naming.name));
        w::horizontal(g, [&] {
            bool save = false;
            w::disabled(g, name.empty(), [&] {
                save = w::button(g, entry("\uE182", i18n::tr("Save")),
                                 {.id = "who-said-this-save", .text_color = w::Color{255, 255, 255, 255},
                                  .fill = colours.primary, .strong = true})
                           .clicked;
            });
            // The name is tested again because Enter does not go through the disabled button.
            // Saving only queues the edit; the close request below is raised by Cancel and Escape.
            if (!name.empty() && (save || enter)) requests.edits.emplace_back(NameNewSpeaker{naming.ids, name, naming.track});
            if (w::button(g, i18n::tr("Cancel"), {.id = "who-said-this-cancel"}).clicked) close = true;
        });
    });
    // Only Escape dismisses it: a click beside it would lose the typed name.
    if (dialog.dismissed && escape) close = true;
    // The dialog is not closed here: view.naming stays set, and the request leaves clearing it to
    // whoever handles the page's requests.
    if (close) requests.who_said_this_close = true;
}

}  // namespace sorvik::ui::meetings
