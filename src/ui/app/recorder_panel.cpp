/*
 * Draws the recorder panel from one input struct and gathers the clicks of the frame into a
 * RecorderPanelRequests; nothing here starts, stops or saves. The details flag picks between a
 * compact header and the full panel, and the live flag picks between stop controls with meters and
 * a record control. Styles of the right-end controls are built before the header row, because the
 * same objects are first measured to find the status line's width and then drawn. Levels go from
 * the history through the bar functions of recorder_view and bar_rect to filled rectangles. Widths
 * are computed by hand, so a change to a row's contents must be matched in its sum.
 */
#include "ui/app/recorder_panel.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "i18n/i18n.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::app {

namespace w = widgets;
using theme::Family;
using theme::FontKey;
using theme::FontStyle;

namespace {

constexpr w::Color kWhite = w::rgb(255, 255, 255);

// Makes a string of one icon code point, the form in which the button and label calls take it.
std::string glyph(char32_t code) { return theme::glyph(code); }

// A button of our own whose glyph and text each have their size and colour, on a fill with an
// optional border; logged as a Kind::Button showing `text` (the glyph alone when there is none).
struct GlyphButton {
    // Also the prefix of the names under which the fill and the border are painted.
    std::string id;
    std::string glyph;
    float glyph_size = 12;
    w::Color glyph_color;
    std::string text;
    w::Color text_color;
    w::Color fill;
    // Without a value no outline is stroked; the size is the same either way.
    std::optional<w::Color> border;
    float rounding = 6;
    // A lower bound for each axis: larger contents still widen or heighten the button. {0, 22}
    // leaves the width to the contents.
    w::Vec2 min_size;
    // The widest the button may be (0: as wide as its text): a text that does not fit is cut
    // with an ellipsis; the hint still says what it does.
    float max_width = 0;
    std::string hint;
};

// Counted only when there is a text, so a glyph alone stays centred.
constexpr float kGlyphGap = 6;
// Left and right each, so a button is 20 points wider than its contents.
constexpr float kButtonPadding = 10;

// The text as shown: cut to what `max_width` leaves beside the glyph.
std::string shown_text(w::Gui& g, const GlyphButton& b) {
    // A button without a limit, or with a glyph alone, skips the measuring.
    if (b.text.empty() || b.max_width <= 0) return b.text;
    // With a limit of 200 and a glyph 12 points wide, 200 - 20 - 12 - 6 = 162 points are left for
    // the text. A limit smaller than the fixed parts gives 0 rather than a negative width.
    const w::Vec2 gs = w::painted_size(g, b.glyph, {Family::Proportional, FontStyle::Regular, b.glyph_size});
    return w::cut_to_width(g, b.text, {}, std::max(0.0f, b.max_width - 2 * kButtonPadding - gs.x - kGlyphGap));
}

// `text` must be the result of shown_text, not the button's full text, or the size would ignore
// the cut. A 12-point glyph and an 80-point text make 12 + 6 + 80 = 98 of content and a width of
// 118, unless min_size asks for more. The height is the taller of the two plus 6.
w::Vec2 glyph_button_size(w::Gui& g, const GlyphButton& b, const std::string& text) {
    const w::Vec2 gs = w::painted_size(g, b.glyph, {Family::Proportional, FontStyle::Regular, b.glyph_size});
    const w::Vec2 ts = text.empty() ? w::Vec2{} : w::painted_size(g, text, {});
    const float content = gs.x + (text.empty() ? 0 : kGlyphGap + ts.x);
    return {std::max(b.min_size.x, content + 2 * kButtonPadding), std::max(b.min_size.y, std::max(gs.y, ts.y) + 6)};
}

// Cuts the text, sizes the button, reserves its area, then paints it by hand inside the rectangle
// it got. The response is that of the clickable area, so callers read `clicked` as with a library
// button.
w::Response glyph_button(w::Gui& g, const GlyphButton& b) {
    const std::string text = shown_text(g, b);
    const w::Vec2 size = glyph_button_size(g, b, text);
    // The log is detached while the area is made, so the hotspot adds no entry of its own and the
    // button appears once, as the item logged below. It must be attached again before log_item.
    w::FrameLog* log = g.log();
    g.attach_log(nullptr);
    const w::Response r = w::hotspot(g, b.id, size, true);
    w::pointer_hand(g);
    g.attach_log(log);
    // A button without text is logged with its glyph and the glyph's colour, so the entry still
    // shows something to look for.
    w::log_item(g, w::Item{.kind = w::Kind::Button, .id = b.id, .text = text.empty() ? b.glyph : text,
                           .rect = r.rect, .color = b.text.empty() ? b.glyph_color : b.text_color,
                           .hovered = r.hovered, .clicked = r.clicked, .background = b.fill, .rounding = b.rounding});
    w::hover_text(g, b.hint);
    // The fill goes first; the border, glyph and text are painted over it.
    w::fill_rect(g, r.rect, b.fill, b.rounding, b.id + "/fill");
    if (b.border) w::stroke_rect(g, r.rect, *b.border, 1, b.rounding, b.id + "/border");
    const w::Vec2 gs = w::painted_size(g, b.glyph, {Family::Proportional, FontStyle::Regular, b.glyph_size});
    const w::Vec2 ts = text.empty() ? w::Vec2{} : w::painted_size(g, text, {});
    // The same sum as in glyph_button_size without the padding, so the glyph and text are centred
    // together when min_size made the button wider. Content of 98 in a 200-point button starts 51
    // points in, and its text at 51 + 12 + 6 = 69.
    const float content = gs.x + (text.empty() ? 0 : kGlyphGap + ts.x);
    const float left = r.rect.x + (r.rect.w - content) / 2;
    const float middle = r.rect.centre().y;
    w::paint_text(g, b.glyph, {Family::Proportional, FontStyle::Regular, b.glyph_size}, b.glyph_color, {left, middle});
    if (!text.empty()) w::paint_text(g, text, {}, b.text_color, {left + gs.x + kGlyphGap, middle});
    return r;
}

// The frameless glyph buttons of the header.
w::ButtonStyle glyph_style(std::string id, float size, w::Color color, w::Vec2 min, std::string hint) {
    return {.id = std::move(id), .frameless = true, .min_size = min, .text_size = size, .text_color = color,
            .hint = std::move(hint)};
}

// A bar's 2-point-wide vertical segment as the rectangle it covers: up to a hundred and eighty
// of them per frame cost less as rectangles than as anti-aliased lines.
// Its length is whole points (at least one): a level that moved less than a point draws the same
// frame, which the window then need not render again.
w::Rect bar_rect(const MeterBar& bar) {
    // The minimum of one keeps a bar visible when its level rounds to nothing.
    const float length = std::max(1.0f, std::round(std::abs(bar.to.y - bar.from.y)));
    // The end at `from` stays fixed and rounding moves only the far end, so bars keep a common
    // base. An upward bar from y 16 to 9.4 has length 7 and covers 9 to 16; a downward one starts
    // at `from` itself.
    const float top = bar.to.y < bar.from.y ? bar.from.y - length : bar.from.y;
    // One point to each side of the bar's x.
    return {bar.from.x - 1, top, 2, length};
}

}  // namespace

// The level is already held to 0..1, so the width stays within 0..34. A peak of 0.1 is level
// 0.667, about 22.7 points.
float level_bar_fill(float peak) { return level_of_peak(peak) * 34.0f; }

// Reserves the dot's place first but paints the dot last, because its height on the line is known
// only once the text has been laid out.
void recorder_status_widget(w::Gui& g, const RecorderPanelInputs& in, float width) {
    const theme::Palette& p = theme::palette(g.dark());
    const bool live = in.state_view.live;
    w::framed(g, {.id = "recorder-status", .content_width = width}, [&] {
        w::horizontal(g, [&] {
            // The dot pulses while live: 45 % to 100 % about once a second, in steps of a quarter
            // second (each step is a frame to render; the meters' 50 ms frames that show nothing
            // new are not rendered).
            const w::Response spot = w::hotspot(g, "recorder-dot", {10, 10}, false);
            w::Color dot = in.state_view.color;
            if (live) {
                // Flooring to quarter seconds gives the same value, and so the same frame, for all
                // calls within one step.
                const double t =
                    std::floor(std::chrono::duration<double>(g.now().time_since_epoch()).count() * 4) / 4;
                // The absolute value makes the pulse repeat every π/3, about 1.05 seconds. The
                // factor is 0.45 when the sine is 0 and 1.0 at its peaks.
                dot = theme::scaled(dot, static_cast<float>(std::abs(std::sin(3.0 * t)) * 0.55 + 0.45));
            }
            const std::string text = status_line_text(in.state, in.onboarded, in.details_shown, in.elapsed_secs);
            const w::Color colour = live ? p.danger : p.weak_text;
            // The large monospace form is for the running time, whose digits then keep their width
            // as they change. Cooldown is live too, so its wording is drawn in the same form.
            const w::Response line =
                live && in.details_shown
                    ? w::label(g, text, {.color = colour, .size = 19, .strong = true, .family = Family::Monospace})
                    : w::label(g, text, {.color = colour});
            // The dot stands on the middle of the status text, whatever its size.
            w::fill_circle(g, {spot.rect.centre().x, line.rect.centre().y}, 4, dot, "recorder-dot/fill");
            // The hover text is the state's own wording, which can say more than the short line,
            // such as a bare "Off" in the compact header.
            w::hover_text(g, in.state_view.text);
            // Only the compact header has the spinner here; with details shown, recorder_panel
            // draws a processing row instead.
            if (!in.details_shown && in.processing > 0) w::spinner(g, 10, p.faint_text, processing_text(in.processing));
        });
    });
}

// The height of 34 must agree with the half height fixed in history_strip_bars, or the bars would
// not fit the strip. The centre line is drawn before the bars; the microphone goes above it and
// the computer audio below.
void level_history_strip(w::Gui& g, const std::deque<LevelPair>& history, float width) {
    const theme::Palette& p = theme::palette(g.dark());
    const w::Response strip = w::hotspot(g, "level-history", {width, 34}, false);
    const float cy = strip.rect.centre().y;
    w::line(g, {strip.rect.x, cy}, {strip.rect.right(), cy}, p.border, 1, "level-history/centre");
    for (const MeterBar& bar : history_strip_bars(history, strip.rect, p.success, p.blue))
        w::fill_rect(g, bar_rect(bar), bar.color, 0, "level-history/bar");
}

// The 30 points hold the ten columns, 3 points apart, that small_meter_bars makes. recorder_panel
// counts this 30 in its header width.
void small_level_meter(w::Gui& g, const std::deque<LevelPair>& history) {
    const theme::Palette& p = theme::palette(g.dark());
    const w::Response box = w::hotspot(g, "level-meter", {30, 16}, false);
    for (const MeterBar& bar : small_meter_bars(history, box.rect, p.success, p.blue))
        w::fill_rect(g, bar_rect(bar), bar.color, 0, "level-meter/bar");
}

void capture_device_row(w::Gui& g, std::string_view glyph_text, const std::optional<std::string>& description,
                        std::string_view label, std::string_view role, float peak, w::Color color, float width) {
    const theme::Palette& p = theme::palette(g.dark());
    constexpr float kBarWidth = 34, kGap = 8, kSize = 12.5f;
    // Empty both when there is no description and when the description names no device; the row
    // then shows the label alone.
    const std::optional<std::string> name = description ? short_device_name(*description) : std::nullopt;
    const std::string id(label);
    w::horizontal(
        g,
        [&] {
            const float glyph_width = w::text_size(g, glyph_text, {.size = 12}).x;
            w::label(g, glyph_text, {.color = color, .size = 12});
            // Two texts on the glyph's line, the device's name cut to what is left.
            const float room = std::max(0.0f, width - glyph_width - 2 * kGap - kBarWidth);
            const w::TextStyle label_style{.size = kSize};
            // The label has the first claim on the room and the device name takes the rest. For a
            // 240-point row with a 12-point glyph the room is 240 - 12 - 16 - 34 = 178.
            const std::string shown_label = w::cut_to_width(g, label, label_style, room);
            const float label_width = w::text_size(g, shown_label, label_style).x;
            const std::string hint = description ? std::string(role) + "\n" + *description : std::string(role);
            w::label(g, shown_label, label_style);
            w::hover_text(g, hint);
            float used = label_width;
            // A label that fills the room leaves no place for the name, which is then reachable
            // only through the hint.
            if (name && label_width < room) {
                const std::string more = w::cut_to_width(g, " \u00B7 " + *name, label_style, room - label_width);
                // No gap here: the separator brings its own blanks, and `used` counts none between
                // the two texts.
                w::space(g, 0);
                w::label(g, more, {.color = p.weak_text, .size = kSize});
                w::hover_text(g, hint);
                used += w::text_size(g, more, label_style).x;
            }
            // Pushes the bar to the right end. In the 240-point row with 100 points of text the
            // space is 240 - 12 - 8 - 100 - 34 = 86; it never falls below one gap.
            w::space(g, std::max(kGap, width - glyph_width - kGap - used - kBarWidth));
            // The bar on the middle of the line, as the texts beside it.
            const w::Response line = w::hotspot(g, id + "/level", {kBarWidth, w::kBodySize + 14}, false);
            const w::Rect track{line.rect.x, line.rect.centre().y - 3, kBarWidth, 6};
            w::fill_rect(g, track, p.border, 3, id + "/track");
            const float fill = std::round(level_bar_fill(peak));  // whole points, as the bars
            // A silent stream shows the bare track.
            if (fill > 0) w::fill_rect(g, {track.x, track.y, fill, track.h}, color, 3, id + "/fill");
        },
        kGap);
}

// `in.history` must be set whenever the state is live, as both meters read it without a test. The
// apps, microphone, system and error pointers may be null. Several requests can be set in one
// frame, and a frame without clicks returns the defaults.
RecorderPanelRequests recorder_panel(w::Gui& g, const RecorderPanelInputs& in) {
    const theme::Palette& p = theme::palette(g.dark());
    RecorderPanelRequests out;
    const bool live = in.state_view.live;
    const float width = in.width;
    const float spacing = in.details_shown ? 8.0f : 4.0f;

    // Header: the status line takes what the controls at the right end leave.
    const std::string toggle_glyph = glyph(in.details_shown ? theme::icon::kCaretUp : theme::icon::kCaretDown);
    const w::ButtonStyle toggle = glyph_style(
        "recorder-details", 12, p.faint_text, {18, 22},
        std::string(in.details_shown ? i18n::tr("Show less")
                                     : i18n::tr("Show the microphone, the computer audio and live levels")));
    // The switch joins two values: it is on only when the setting is on and the paused flag is
    // off.
    const bool switch_on = in.auto_record && !in.paused;
    const std::string record_hint = std::string(i18n::tr("Start recording right now (e.g. an in-person meeting)"));
    const w::ButtonStyle compact_record = glyph_style("recorder-record", 13, p.danger, {22, 22},
                                                      std::string(i18n::tr("Record now")) + " \u2014 " + record_hint);
    const GlyphButton compact_stop{.id = "recorder-stop", .glyph = glyph(theme::icon::kStop), .glyph_size = 12,
                                   .glyph_color = kWhite, .fill = p.danger, .rounding = 6, .min_size = {26, 22},
                                   .hint = std::string(i18n::tr("Stop recording and write the notes"))};
    // This sum must mirror the row drawn below. Compact and live before onboarding, with a toggle
    // of 18 and a stop button of 32, it is 18 + 4 + 2 + 32 + 4 + 30 = 90; a 240-point panel then
    // leaves 240 - 90 - 4 = 146 for the status line.
    float controls = w::button_size(g, toggle_glyph, toggle).x;
    if (in.onboarded) controls += spacing + theme::kSwitchWidth;
    if (!in.details_shown) {
        if (live)
            controls += spacing + 2 + glyph_button_size(g, compact_stop, shown_text(g, compact_stop)).x + 4 + 30;
        else
            controls += spacing + w::button_size(g, glyph(theme::icon::kRecord), compact_record).x;
    }
    w::horizontal(
        g,
        [&] {
            recorder_status_widget(g, in, std::max(0.0f, width - controls - spacing));
            if (!in.details_shown) {
                if (live) {
                    w::space(g, spacing + 2);
                    if (glyph_button(g, compact_stop).clicked) out.command = "stop";
                    w::space(g, 4);
                    small_level_meter(g, *in.history);
                } else if (w::button(g, glyph(theme::icon::kRecord), compact_record).clicked) {
                    out.command = "start";
                }
            }
            if (in.onboarded) {
                bool on = switch_on;
                if (w::toggle_switch(g, on, "auto-record").changed) {
                    // Switching on with the setting off asks for both the setting and the
                    // unpausing, since either alone would leave the switch off. Switching off only
                    // pauses and leaves the setting as it was.
                    if (on && !in.auto_record) out.enable_auto_record = true;
                    out.paused = !on;
                }
                // `on` already holds the new position after a click, so the hint matches what the
                // switch now shows.
                w::hover_text(g, on ? i18n::tr("Auto-record is on: meetings are recorded when an app uses the microphone")
                                    : i18n::tr("Auto-record is paused"));
            }
            if (w::button(g, toggle_glyph, toggle).clicked) out.toggle_details = true;
        },
        spacing);

    // The message counts only while the state is "error", so one kept from earlier is not shown in
    // other states. Both the pointer and the optional behind it are tested.
    const bool error_line = in.state == "error" && in.last_error && *in.last_error;
    if (in.details_shown) {
        if (live) {
            if (in.apps && !in.apps->empty()) {
                const std::string apps = fmt::format("{}", fmt::join(*in.apps, ", "));
                w::label(g, i18n::tr_args("Recording · {app}", {{"app", apps}}),
                         {.color = p.weak_text, .truncate = true});
                // The line above is truncated, so the full list is given on hover.
                w::hover_text(g, apps);
            }
            w::space(g, 4);
            level_history_strip(g, *in.history, width);
            w::space(g, 2);
            // A null pointer and an empty optional look the same here: the row with its label but
            // no device name.
            capture_device_row(g, glyph(theme::icon::kMicrophone), in.mic ? *in.mic : std::nullopt, i18n::tr("You"),
                               i18n::tr("Your microphone"), in.mic_peak, p.success, width);
            capture_device_row(g, glyph(theme::icon::kSpeakerHigh), in.system ? *in.system : std::nullopt,
                               i18n::tr("Others"), i18n::tr("The computer's audio (the other participants)"),
                               in.system_peak, p.blue, width);
            w::space(g, 4);
            // Minimum and maximum are both the panel's width, so the button fills the row exactly
            // and a long translation is cut instead of widening the panel.
            const GlyphButton stop{.id = "recorder-stop-notes", .glyph = glyph(theme::icon::kStop), .glyph_size = 12,
                                   .glyph_color = kWhite, .text = std::string(i18n::tr("Stop and write notes")),
                                   .text_color = kWhite, .fill = p.danger, .rounding = 7, .min_size = {width, 28},
                                   .max_width = width, .hint = std::string(i18n::tr("Stop recording and write the notes"))};
            if (glyph_button(g, stop).clicked) out.command = "stop";
        } else {
            w::horizontal(g, [&] {
                w::space(g, 14);
                // No max_width, so the text is shown whole and the button is as wide as its
                // contents.
                const GlyphButton record{.id = "recorder-record-now", .glyph = glyph(theme::icon::kRecord),
                                         .glyph_size = 12, .glyph_color = p.danger,
                                         .text = std::string(i18n::tr("Record now")), .text_color = p.text,
                                         .fill = p.card_alt, .border = p.border, .rounding = 6, .min_size = {0, 22},
                                         .hint = record_hint};
                if (glyph_button(g, record).clicked) out.command = "start";
            });
        }
        // With details the message wraps and is readable in full; the compact form below keeps one
        // line and puts the whole text on hover.
        if (error_line) w::label(g, **in.last_error, {.color = p.danger, .wrap = true});
        if (in.processing > 0) {
            w::horizontal(g, [&] {
                w::space(g, 16);
                w::spinner(g, 10, p.faint_text);
                w::label(g, processing_text(in.processing), {.color = p.faint_text});
            });
        }
    } else if (error_line) {
        w::label(g, **in.last_error, {.color = p.danger, .truncate = true});
        w::hover_text(g, **in.last_error);
    }

    // Shown in both forms of the panel, and while recording too, until onboarding is done.
    if (!in.onboarded) {
        const w::Response link = w::label(g, i18n::tr("Set up automatic recording"), {.color = p.primary});
        w::pointer_hand(g);
        if (link.clicked) out.start_onboarding = true;
    }
    return out;
}

}  // namespace sorvik::ui::app
