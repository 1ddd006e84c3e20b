// The Settings page's frame: header, tab bar, the body in a scroll area per tab, the titled card
// and the settings row every tab uses, and when the settings are written.
#include <algorithm>

#include "autostart/autostart.hpp"
#include "i18n/i18n.hpp"
#include "ui/settings/settings.hpp"
#include "ui/style/style.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/widget_geometry.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::settings {

namespace w = widgets;

// Builds the page anew on each frame and decides at its end whether the settings are to be saved.
// settings_page first draws the header, where settings_window may switch ctx.tab, and only then
// the body, so a click already shows the new tab in the same frame. The tabs lay themselves out
// with section_card and settings_row and report edits through settle, which keeps a deadline in
// SettingsState. That deadline, or a tab's request to save now, is turned into out.save after the
// body has run. StartAtLogin::system supplies the callbacks the General tab uses for the real
// autostart entry.
StartAtLogin StartAtLogin::system() {
    return {.is_enabled = [] { return autostart::is_enabled(); },
            .enable = [] { return autostart::enable(); },
            .disable = [] { return autostart::disable(); }};
}

void settings_window(w::Gui& g, SettingsContext& ctx) {
    const theme::Palette& p = theme::palette(g.dark());
    w::label(g, i18n::tr("Settings"), {.size = 24, .strong = true});
    w::weak_label(g, i18n::tr("Changes are saved automatically."));
    w::add_space(g, 10);
    const std::vector<TabEntry> tabs = tab_entries(problem_count(ctx.checks));
    // One row of buttons, wrapping onto further rows when the page is too narrow for all eight.
    constexpr float kGap = 4;
    std::vector<std::vector<std::size_t>> rows(1);
    const float room = w::available_width(g);
    float used = 0;
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const std::string text = tabs[i].glyph + "  " + tabs[i].label;
        // The text and the minimum size must be the same as for the button drawn below, or the
        // rows would be measured for other widths than they get.
        const float width = w::button_size(g, text, {.min_size = {0, 30}}).x;
        // The gap counts only between buttons, and a button wider than the room still gets a row
        // of its own. With room 200 and widths 90, 100 and 60, the first two take 90 + 4 + 100 =
        // 194, and the third would reach 258, so it starts a new row.
        if (!rows.back().empty() && used + kGap + width > room) {
            rows.emplace_back();
            used = 0;
        }
        used += (rows.back().empty() ? 0 : kGap) + width;
        rows.back().push_back(i);
    }
    // The click is held back until all rows are drawn. If ctx.tab changed inside the loop, going
    // from tab 5 to tab 2 would leave both unmarked for that frame: 2 is already drawn as
    // unselected, and 5 would no longer match.
    std::optional<std::uint8_t> clicked;
    for (const auto& row : rows) {
        w::horizontal(
            g,
            [&] {
                for (std::size_t i : row) {
                    const bool selected = ctx.tab == i;
                    const std::string text = tabs[i].glyph + "  " + tabs[i].label;
                    // The id comes from the index, not the label, because the label of Permissions
                    // changes with the number of problems.
                    const w::ButtonStyle style{.id = "settings-tab-" + std::to_string(i),
                                               .min_size = {0, 30},
                                               .text_color = selected ? p.primary : p.weak_text,
                                               .fill = selected ? p.primary_tint : w::Color{0, 0, 0, 0},
                                               .rounding = 8};
                    if (w::button(g, text, style).clicked) clicked = static_cast<std::uint8_t>(i);
                }
            },
            kGap);
    }
    if (clicked) ctx.tab = *clicked;
}

void section_card(w::Gui& g, std::string_view glyph, std::string_view title, const w::Body& body) {
    const theme::Palette& p = theme::palette(g.dark());
    w::add_space(g, 18);
    w::horizontal(g, [&] {
        w::label(g, glyph, {.color = p.primary, .size = 15});
        w::label(g, title, {.color = p.text, .size = 15, .strong = true, .family = w::script_family(title)});
    });
    w::add_space(g, 6);
    constexpr float kMarginX = 16;
    // Takes both side margins off the available width: 300 leaves 268. The lower bound keeps the
    // width positive when the space is narrower than the margins.
    const float inner = std::max(1.0f, w::available_width(g) - 2 * kMarginX);
    // The id is made from the title, so cards drawn in the same tab need different titles.
    w::framed(g,
              {.id = "card/" + std::string(title), .fill = p.card, .border = p.border, .border_width = 1,
               .rounding = 12, .padding = {kMarginX, 4}, .content_width = inner, .limit_width = true},
              body);
}

void settings_row(w::Gui& g, std::string_view label, std::optional<std::string_view> hint, std::string_view id,
                  const w::Body& control) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string key(id);
    // A used height above 1 means that something already stands in this area, so a dividing line
    // goes above the row. The first row gets only the space, and callers need not know which row
    // comes first.
    if (w::area_used_height(g) > 1) {
        const w::Vec2 at = w::cursor(g);
        w::line(g, {at.x, at.y + 4}, {at.x + w::available_width(g), at.y + 4}, p.border, 1, key + "/line");
        w::add_space(g, 12);
    } else {
        w::add_space(g, 8);
    }
    // The form depends on the width alone, so rows of equal width get the same label column and
    // their controls line up. In the stacked form the control goes below the label instead.
    const theme::SettingRowForm form = theme::setting_row_form(w::available_width(g));
    if (form.stacked) {
        w::row_label(g, label, hint, p.text, p.weak_text);
        w::add_space(g, 4);
        w::horizontal(g, control);
    } else {
        w::horizontal(
            g,
            [&] {
                // The label's first line on the line of the control's text: a field or a menu
                // holds its text a frame padding below its top.
                w::framed(g, {.id = key + "/label", .content_width = form.label_width}, [&] {
                    w::add_space(g, (style::kInteractHeight - style::kBodySize) / 2);
                    w::row_label(g, label, hint, p.text, p.weak_text);
                });
                w::space(g, 16);
                // The controls keep the usual spacing between them (the row around has none).
                w::horizontal(g, control);
            },
            0);
    }
    w::add_space(g, 8);
}

namespace {

std::string_view tab_title(std::uint8_t tab) {
    switch (static_cast<SettingsTab>(tab)) {
        case SettingsTab::AiNotes: return i18n::tr("AI & notes");
        case SettingsTab::Documents: return i18n::tr("Documents");
        case SettingsTab::Storage: return i18n::tr("Storage");
        case SettingsTab::Permissions: return i18n::tr("Permissions");
        case SettingsTab::About: return i18n::tr("About");
        default: return i18n::tr("General");
    }
}

}  // namespace

// Each change moves the deadline a full kSettlePause ahead, so steady typing keeps putting the
// save off. Leaving a field asks for a save only while a deadline is pending, so passing through
// an unedited field writes nothing. The flag is raised here but not cleared, which lets several
// fields share it.
void settle(const w::Gui& g, SettingsState& state, const w::Response& edit, bool& now) {
    if (edit.changed) state.save_due = g.now() + kSettlePause;
    if (edit.focus_lost && state.save_due) now = true;
}

SettingsRequests settings_page(w::Gui& g, SettingsContext& ctx) {
    SettingsRequests out;
    // A tab number out of range falls back to the first tab before the header marks a button or
    // the body is chosen by it.
    if (ctx.tab >= kTabCount) ctx.tab = 0;
    // The tabs wrap within the header's margins, not at the window's edge.
    const float header_width = std::max(1.0f, w::available_width(g) - 56);
    w::framed(g, {.id = "settings-header", .padding = {28, 0}, .content_width = header_width, .limit_width = true}, [&] {
        w::add_space(g, 20);
        settings_window(g, ctx);
        w::add_space(g, 6);
    });
    {
        const theme::Palette& p = theme::palette(g.dark());
        const w::Vec2 at = w::cursor(g);
        w::line(g, {at.x, at.y + 3}, {at.x + w::available_width(g), at.y + 3}, p.border, 1, "settings-separator");
        w::add_space(g, 6);
    }
    bool now = false;
    // The tab number is part of the id, so the tabs do not share one scroll position.
    const std::string scroll_id = "settings-body-" + std::to_string(ctx.tab);
    w::scroll_area(g, scroll_id, std::max(1.0f, w::available_height(g)), [&] {
        constexpr float kMarginX = 28;
        // The column is capped at 820: an area 1000 wide leaves 944 after the margins and is cut
        // to 820, while one 600 wide gives 544.
        const float width = std::clamp(w::available_width(g) - 2 * kMarginX, 1.0f, 820.0f);
        w::framed(g, {.id = "settings-column", .padding = {kMarginX, 0}, .content_width = width, .limit_width = true},
                  [&] {
                      // One case runs per frame, so assigning the flag loses nothing. Permissions
                      // and About are drawn by optional bodies from the context that return
                      // nothing used here, so the flag stays false for them.
                      switch (static_cast<SettingsTab>(ctx.tab)) {
                          case SettingsTab::General: now = general_tab(g, ctx, out); break;
                          case SettingsTab::Recording: now = recording_tab(g, ctx, out); break;
                          case SettingsTab::Transcription: now = transcription_tab(g, ctx, out); break;
                          case SettingsTab::AiNotes: now = ai_tab(g, ctx, out); break;
                          case SettingsTab::Documents: now = documents_tab(g, ctx, out); break;
                          case SettingsTab::Storage: now = storage_section(g, ctx, out); break;
                          case SettingsTab::Permissions:
                              if (ctx.permissions_body) (*ctx.permissions_body)();
                              break;
                          case SettingsTab::About:
                              if (ctx.about_body) (*ctx.about_body)();
                              break;
                          default:
                              w::add_space(g, 18);
                              w::label(g, tab_title(ctx.tab), {.size = 15, .strong = true});
                              break;
                      }
                      w::add_space(g, 30);
                  });
    });
    // A settled edit is written now; a pending one when its pause has passed.
    if (now) {
        // Dropping the deadline keeps the same edit from being written a second time when its
        // pause would have run out.
        ctx.state.save_due.reset();
        out.save = true;
    } else if (ctx.state.save_due) {
        if (g.now() >= *ctx.state.save_due) {
            ctx.state.save_due.reset();
            out.save = true;
        } else {
            // Asks for a frame at the deadline, since without input there might be none to notice
            // that the pause is over. The cast cuts off fractions, so the extra millisecond keeps
            // that frame from coming too early: 399.6 ms left becomes 399 + 1 = 400.
            g.repaint_after(std::chrono::duration_cast<std::chrono::milliseconds>(*ctx.state.save_due - g.now()) +
                            std::chrono::milliseconds(1));
        }
    }
    // A provider's key or server was written: its status follows at one new detection.
    if (out.save && ctx.state.detect_after_save) {
        // The mark waits for the save, so typing a key does not start a detection with each
        // letter. Clearing it keeps later saves of other settings from causing another one.
        ctx.state.detect_after_save = false;
        ctx.ai.probed_at.reset();
    }
    return out;
}

}  // namespace sorvik::ui::settings
