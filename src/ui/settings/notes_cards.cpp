// The "Notes" and "Speed" cards of the AI & notes tab: the notes' languages, standing
// instructions, sections and extra topics, and how many AI requests run at once.
#include "i18n/i18n.hpp"
#include "ui/settings/settings.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::settings {

namespace w = widgets;

namespace {

// Draws the editors for the notes settings and writes each change straight into the values the
// caller hands over. The returned flags tell whether to save at once: boxes and menus raise them
// directly, while text fields and the request count go through settle, which waits for a pause or
// for focus to leave. The extra topics are stored as a list but edited as text, so their text
// lives in SettingsState between frames.
void note_section_boxes(w::Gui& g, std::vector<std::string>& sections, bool& now) {
    const theme::Palette& p = theme::palette(g.dark());
    const w::Vec2 at = w::cursor(g);
    w::line(g, {at.x, at.y + 4}, {at.x + w::available_width(g), at.y + 4}, p.border, 1, "sections/line");
    w::add_space(g, 12);
    w::label(g, i18n::tr("What the notes contain"));
    w::add_space(g, 2);
    // Wrapping rows of boxes, measured like the tab bar.
    const float room = w::available_width(g);
    // Starting with one empty row keeps rows.back() valid from the first box on.
    std::vector<std::vector<SectionEntry>> rows(1);
    float used = 0;
    for (const SectionEntry& s : note_sections()) {
        const float width = w::button_size(g, i18n::tr(s.label), {}).x + 28;
        // A row is closed only when it already holds something, so a box wider than the room gets
        // a row to itself and leaves no empty one before it. With room 300 and widths 120, 110 and
        // 90, the first two add up to 230 and the third, at 320, wraps.
        if (!rows.back().empty() && used + width > room) {
            rows.emplace_back();
            used = 0;
        }
        used += width;
        rows.back().push_back(s);
    }
    for (const auto& row : rows) {
        w::horizontal(g, [&] {
            for (const SectionEntry& s : row) {
                // The box state is a local copy worked out from the list on each frame, so a
                // change would be lost if set_note_section did not carry it back into the list.
                bool on = std::ranges::find(sections, s.key) != sections.end();
                if (w::checkbox(g, i18n::tr(s.label), on, "section/" + std::string(s.key)).changed) {
                    set_note_section(sections, s.key, on);
                    now = true;
                }
            }
        });
    }
}

void extract_list_field(w::Gui& g, SettingsContext& ctx, bool& now) {
    std::vector<std::string>& extract = ctx.config.notes.extract;
    // The text is built from the list only once and then kept. Rebuilding it on each frame would
    // take away what split_lines trims, such as a space just typed between two words.
    if (!ctx.state.extract_text) ctx.state.extract_text = join_lines(extract);
    const w::Response edit = w::text_field(g, "extract", *ctx.state.extract_text,
                                           {.hint = "Budget figures\nCustomer requests", .rows = 3});
    // The list follows each change at once, so it is already current when the pause set by settle
    // runs out and the settings are written.
    if (edit.changed) extract = split_lines(*ctx.state.extract_text);
    settle(g, ctx.state, edit, now);
}

}  // namespace

bool notes_content(w::Gui& g, SettingsContext& ctx) {
    bool now = false;
    config::LlmConfig& llm = ctx.config.llm;
    config::NotesConfig& notes = ctx.config.notes;
    settings_row(g, i18n::tr("Write notes in"), i18n::tr("\"auto\" = the meeting's language, or e.g. English, 日本語"),
                 "output-language", [&] {
                     settle(g, ctx.state, w::text_field(g, "output-language/field", llm.output_language, {.width = 160}),
                            now);
                 });
    settings_row(g, i18n::tr("Show notes in"),
                 i18n::tr("Notes written in another language are translated by your AI when you open them (once per "
                          "meeting)."),
                 "notes-language", [&] {
                     const auto choices = notes_language_choices();
                     if (choice_combo<std::string>(g, "notes-lang", notes.language, choices)) now = true;
                 });
    // The empty test comes first and stops the row from being drawn at all, so this switch appears
    // only once a language for showing notes is chosen. Hiding it leaves show_original as it was.
    if (!notes.language.empty() &&
        w::setting_row(g, i18n::tr("Also show each item as it was written"), notes.show_original, "show-original"))
        now = true;
    settings_row(g, i18n::tr("Extra instructions for every meeting:"), std::nullopt, "extra-instructions", [&] {
        settle(g, ctx.state,
               w::text_field(g, "extra-instructions/field", llm.extra_instructions,
                             {.hint = std::string(i18n::tr("e.g. Keep the summary under 5 sentences.")), .rows = 2}),
               now);
    });
    note_section_boxes(g, notes.sections, now);
    settings_row(g, i18n::tr("Also extract (one per line)"),
                 i18n::tr("Anything you want pulled out of every meeting into its own section, e.g. \"Budget "
                          "figures\", \"Customer requests\", \"Bugs mentioned\"."),
                 "extract-row", [&] { extract_list_field(g, ctx, now); });
    w::add_space(g, 12);
    return now;
}

// The count is changed in place, with 1 and 8 passed as its limits. Going through settle means
// that dragging from 2 to 6 moves the save deadline along with each step instead of asking for a
// save at each one.
bool parallel_ai_requests(w::Gui& g, SettingsState& state, std::uint64_t& max_parallel) {
    bool now = false;
    settings_row(g, i18n::tr("AI requests at the same time"),
                 i18n::tr("Several meetings are processed at the same time. AI requests mostly wait on the provider; "
                          "local transcription uses this computer's GPU/CPU and memory."),
                 "max-parallel", [&] { settle(g, state, w::drag_count(g, "max-parallel/drag", max_parallel, 1, 8), now); });
    return now;
}

}  // namespace sorvik::ui::settings
