/*
 * Fits the meeting's title and its action buttons into the header's width and turns clicks into
 * requests. Each frame header_actions builds captions and styles, measures the buttons with and
 * without captions, lets header_form pick the layout, and draws title and buttons through two
 * lambdas that every layout shares. The menus fill PageRequests directly, except the More menu,
 * whose results are gathered in a local MoreOutput and then copied over. The chosen AI arrives as
 * a copy for building requests, while the drop-down half writes a new choice straight into the
 * view.
 */
#include "ui/meetings/header_actions.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/meetings/title_editor.hpp"
#include "ui/meetings/write_up_menus.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

constexpr w::Color kWhite{255, 255, 255, 255};
constexpr float kGap = 8;         // between the row's controls
constexpr float kSplitGap = 1;    // between the two halves of "Write notes"
constexpr float kExportGap = 4;   // between "New document" and "Export"

// The captions and styles used for both measuring and drawing. header_actions measures with its
// own set and write_notes_split_button draws with another, so both must pass the same label, or
// the measured width no longer fits what is drawn.
struct Styles {
    std::string notes_caption;
    w::ButtonStyle notes;
    w::ButtonStyle arrow;
    std::string new_document_caption;
    std::string export_caption;
    w::ButtonStyle more;
};

Styles styles(std::string_view label, bool enabled, w::Color accent) {
    Styles s;
    s.notes_caption = fmt::format("\uE6A2  {}", label);
    s.notes = {.id = "header-notes", .enabled = enabled, .min_size = {0, 30}, .text_color = kWhite, .fill = accent,
               .hint = std::string(i18n::tr(
                   "Clean up the transcript, identify speakers, and write the summary, action items and open questions")),
               .strong = true, .rounding = 8, .corners = w::ButtonStyle::Corners::Left};
    s.arrow = {.id = "header-ai", .min_size = {24, 30}, .text_color = kWhite, .fill = accent, .rounding = 8,
               .corners = w::ButtonStyle::Corners::Right};
    s.new_document_caption = fmt::format("\uE236  {}", i18n::tr("New document"));
    s.export_caption = fmt::format("\uEAF0  {}", i18n::tr("Export"));
    s.more = {.id = "header-more", .frameless = true, .min_size = {30, 30}, .text_size = 17,
              .hint = std::string(i18n::tr("More"))};
    return s;
}

}  // namespace

RunRequest write_notes_request(const std::optional<std::string>& ai_choice) {
    RunRequest request{std::string(i18n::tr("Writing notes")), notes_run_options()};
    // An empty string counts as no choice, like a missing one: the provider then stays as
    // notes_run_options left it.
    if (ai_choice && !ai_choice->empty()) request.options.provider = *ai_choice;
    return request;
}

// Example: an idle meeting with audio but no transcript gives true; the same meeting while it is
// being processed gives false, as does an idle one with neither audio nor transcript.
bool can_write_up(bool busy, bool recording, bool has_raw_transcript, bool has_audio) {
    return !busy && !recording && (has_raw_transcript || has_audio);
}

bool choose_ai_menu(w::Gui& g, std::string_view label, w::ButtonStyle style, bool enabled, w::Color heading,
                    std::string_view provider_setting, std::string& choice) {
    // The style is a private copy: whatever enabled state and hint the caller set are replaced
    // here. The id is kept unless empty, and the menu's id is derived from it, so two such buttons
    // on one page need different ids.
    style.enabled = enabled;
    if (style.id.empty()) style.id = "choose-ai";
    style.hint = std::string(i18n::tr("Choose which AI writes the notes"));
    const bool open_now = w::button(g, label, style).clicked && enabled;
    bool picked = false;
    // Called every frame, not just on the click, because a menu opened earlier has to be drawn
    // again; open_now is true only in the frame of the click.
    w::button_menu(g, style.id + "/menu", open_now, [&] {
        // A menu can still be open from an earlier frame when the button becomes disabled, for
        // instance because a run has started. It is closed then instead of offering entries.
        if (enabled) picked = choose_backend_menu(g, heading, provider_setting, choice);
        else w::close_menu(g);
    });
    return picked;
}

void write_notes_split_button(w::Gui& g, std::string_view label, bool enabled, w::Color accent, w::Color secondary,
                              const std::optional<std::string>& ai_choice, std::string& notes_provider,
                              std::string_view configured_provider, std::optional<RunRequest>& request) {
    const Styles s = styles(label, enabled, accent);
    // The main half uses `ai_choice`, not `notes_provider`, which the menu below may change later
    // in this same call.
    if (w::button(g, s.notes_caption, s.notes).clicked && enabled) request = write_notes_request(ai_choice);
    w::space(g, kSplitGap);
    choose_ai_menu(g, "\uE136", s.arrow, enabled, secondary, configured_provider, notes_provider);
}

// Example with buttons 420 wide with captions, 300 as icons, and a title of 300, so 240 is wanted.
// Room 700 leaves 700 - 420 - 8 = 272: OneRow. Room 600 leaves 172, but 292 with icons:
// IconButtons. Room 500 leaves 192 even with icons: TwoRows. A title of 150 wants only 150, so at
// room 600 it still gets OneRow.
HeaderForm header_form(float room, float title, float full_buttons, float icon_buttons) {
    const float wanted = std::min(title, kMinTitleWidth);
    if (room - full_buttons - kGap >= wanted) return HeaderForm::OneRow;
    if (room - icon_buttons - kGap >= wanted) return HeaderForm::IconButtons;
    return HeaderForm::TwoRows;
}

void header_actions(w::Gui& g, HeaderActionsInput& input, const theme::Palette& colours, PageRequests& requests) {
    const Styles s = styles(input.write_notes_label, input.write_notes_enabled, colours.primary);
    // The buttons keep their sizes; "New document" and "Export" may show their icons alone.
    const float fixed = w::button_size(g, s.notes_caption, s.notes).x + kSplitGap +
                        w::button_size(g, "\uE136", s.arrow).x + kGap + kExportGap + kGap +
                        w::button_size(g, "\uE1FE", s.more).x;
    // `fixed` holds the widths that are the same in both forms, so `full` and `icons` differ only
    // by the captions of "New document" and "Export". A new button in the row must be added to
    // these sums, or the title takes its space.
    const float full = fixed + w::button_size(g, s.new_document_caption).x + w::button_size(g, s.export_caption).x;
    const float icons = fixed + w::button_size(g, "\uE236").x + w::button_size(g, "\uEAF0").x;
    const float room = w::available_width(g);
    const HeaderForm form = header_form(room, title_heading_width(g, input.view), full, icons);
    // Under the title the buttons keep their captions while they fit the row.
    const bool icon_only = form == HeaderForm::IconButtons || (form == HeaderForm::TwoRows && full > room);
    // In a row of its own the title gets the full room; beside the buttons it gets the rest after
    // the width actually drawn and one gap. The rest is kept from going below zero, and the frame
    // in turn asks for at least 1.
    const float title_width =
        form == HeaderForm::TwoRows ? room : std::max(0.0f, room - (icon_only ? icons : full) - kGap);
    const auto title = [&] {
        w::framed(g, {.id = "header-title", .content_width = std::max(1.0f, title_width), .limit_width = true},
                  [&] { title_editor(g, input.view, input.start_renaming, requests, title_width); });
    };
    const auto buttons = [&] {
        w::framed(g, {.id = "header-write-notes"}, [&] {
            w::horizontal(g, [&] {
                write_notes_split_button(g, input.write_notes_label, input.write_notes_enabled, colours.primary,
                                         colours.weak_text, input.ai_choice, input.view.backend_choice,
                                         input.configured_provider, requests.run_request);
            });
        });
        w::framed(g, {.id = "header-new-document-scope"}, [&] {
            new_document_entry(
                g, input.write_notes_enabled,
                [&] {
                    write_up_as_menu(g, colours.weak_text, input.formats, input.ai_choice,
                                     {requests.run_request, requests.format_from_example, requests.manage_formats});
                },
                icon_only);
        });
        w::space(g, kExportGap);
        const std::string_view export_hint =
            i18n::tr("Save the notes, documents, transcript or audio as Word, PDF, text, subtitles, M4A…");
        // With the icon alone the button no longer says what it is, so the hover text then starts
        // with "Export" on a line of its own.
        const bool export_open =
            w::button(g, icon_only ? std::string("\uEAF0") : s.export_caption,
                      {.id = "header-export",
                       .hint = icon_only ? fmt::format("{}\n{}", i18n::tr("Export"), export_hint)
                                         : std::string(export_hint)})
                .clicked;
        w::button_menu(g, "header-export-menu", export_open, [&] {
            export_what_menu(g, input.export_facts, input.formats, input.browser_found, colours,
                             requests.export_request, requests.audio_export_request);
        });
        const bool more_open = w::button(g, "\uE1FE", s.more).clicked;
        // Starts empty each frame, so a flag set below comes from a click in this frame.
        MoreOutput more;
        w::button_menu(g, "header-more-menu", more_open,
                       [&] { more_menu(g, input.more, input.view.entry, colours, more); });
        // Flags are only ever raised, never assigned false, so a request already set elsewhere in
        // the frame survives when nothing was picked in this menu.
        if (more.rename_title) requests.rename_title = true;
        if (more.confirm_transcribe_again) requests.confirm_transcribe_again = true;
        if (more.confirm_delete) requests.confirm_delete = true;
        if (more.show_in_folder) requests.open_file = input.view.entry.dir;
        // Copied only when set; an unconditional assignment would wipe out the run that "Write
        // notes" or "New document" may have left above.
        if (more.run_request) requests.run_request = more.run_request;
    };
    // Only the arrangement differs: stacked, the title is drawn before the row of buttons;
    // otherwise title and buttons share one row.
    if (form == HeaderForm::TwoRows) {
        title();
        w::horizontal(g, buttons, kGap);
    } else {
        w::horizontal(
            g,
            [&] {
                title();
                buttons();
            },
            kGap);
    }
}

}  // namespace sorvik::ui::meetings
