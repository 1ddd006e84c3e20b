// The system check list: keeping the checks fresh, the tab's triggers, the rows and their fixes.
#include "ui/setup/setup.hpp"

#include <algorithm>

#include "i18n/i18n.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/widget_geometry.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::setup {

namespace w = widgets;
using health::HealthLevel;
using i18n::tr;

// Maps a check's group id to a glyph and an English title, which system_check translates when
// drawing. An id without an entry gets the "System" heading, so a new group still shows up.
GroupHeading group_heading(std::string_view group) {
    if (group == "permissions") return {0xE2FE, "Permissions"};
    if (group == "recording") return {0xE3EE, "Recording"};
    if (group == "transcription") return {0xE802, "Transcription"};
    if (group == "ai") return {0xE6A2, "AI notes"};
    return {0xE2A0, "System"};
}

// Lists each group once, in the order of its first check: groups a, b, a give a, b. The result
// holds views that do not own their text, so the checks should stay unchanged while it is in use.
std::vector<std::string_view> groups_in_order(const std::vector<health::HealthCheck>& checks) {
    std::vector<std::string_view> groups;
    for (const health::HealthCheck& c : checks)
        if (std::find(groups.begin(), groups.end(), c.group) == groups.end()) groups.push_back(c.group);
    return groups;
}

// A level other than these three gets the neutral glyph. level_color distinguishes the same three
// levels, so a new level needs an entry in both.
char32_t level_glyph(HealthLevel level) {
    switch (level) {
        case HealthLevel::Ok: return 0xE184;
        case HealthLevel::Warning: return 0xE4E0;
        case HealthLevel::Problem: return 0xE4F8;
        default: return 0xE3E8;
    }
}

w::Color level_color(HealthLevel level, bool dark) {
    const theme::Palette& p = theme::palette(dark);
    switch (level) {
        case HealthLevel::Ok: return p.success;
        case HealthLevel::Warning: return p.warning;
        case HealthLevel::Problem: return p.danger;
        default: return p.weak_text;
    }
}

// Starts the checks unless a run is under way; a request during a run is dropped, not queued. The
// job copies run_checks and uses the standard job when it is empty. The result waits in the slot
// until poll_checks_result takes it.
void start_checks(SetupState& state, w::Gui& g) {
    if (state.checks_job) return;
    state.checks_job = jobs::JobSlot<std::vector<health::HealthCheck>>::spawn(
        g.repaint(), [run = state.run_checks](const jobs::ProgressFn&) {
            return run ? run() : jobs::system_checks_job();
        });
}

namespace {

// The window is never closed explicitly: it ends when the clock reaches fast_until, and that
// moment itself is already outside.
bool in_fast_window(const SetupState& state, w::Instant now) { return state.fast_until && now < *state.fast_until; }

// Without an earlier result the checks are due at once. Otherwise the age is cut to whole seconds,
// so 4.9 seconds count as 4 and do not yet satisfy an interval of 5.
bool older_than(const SetupState& state, w::Instant now, std::chrono::seconds interval) {
    return !state.checks_at || std::chrono::floor<std::chrono::seconds>(now - *state.checks_at) >= interval;
}

// Runs a fix as a job and keeps its label for the message. A run_fix set in the state takes
// precedence over both built-in jobs, including the audio test.
void start_fix(SetupState& state, w::Gui& g, std::string label, health::HealthFix fix) {
    // A fix waiting before is dropped with its slot: only the newest one's result is shown.
    state.pending_fix = PendingFix{
        std::move(label), jobs::JobSlot<Result<std::string>>::spawn(
                              g.repaint(), [run = state.run_fix, fix = std::move(fix)](const jobs::ProgressFn&) {
                                  if (run) return run(fix);
                                  if (fix.action == health::FixAction::TestSystemAudio) return jobs::system_audio_test_job();
                                  return jobs::setup_fix_job(fix);
                              })};
}

}  // namespace

// Takes a finished run and starts the next one when it is due. It has to be called regularly,
// because nothing else collects the result, and start_checks does nothing until the slot is empty.
void poll_checks_result(SetupState& state, w::Gui& g) {
    const w::Instant now = g.now();
    if (state.checks_job && state.checks_job->has_result()) {
        state.checks = *state.checks_job->take_result();
        // The age counts from the moment the result is collected, not from the start of the run,
        // so a slow run is not followed at once by another.
        state.checks_at = now;
        state.checks_job.reset();
    }
    const bool fast = in_fast_window(state, now);
    if (!state.checks_job && older_than(state, now, fast ? kFastInterval : kCheckInterval)) start_checks(state, g);
    // These calls happen only while drawing, so without a requested redraw an idle window would
    // stop polling during the fast window.
    if (fast) g.repaint_after(std::chrono::seconds(1));
}

// Handles the triggers and results first and draws last, so system_check works on up-to-date
// checks and no longer shows "Working…" for a fix that has just ended. What the caller has to do
// is returned.
SetupRequests setup_page_part(w::Gui& g, SetupState& state, bool focused) {
    SetupRequests out;
    const w::Instant now = g.now();
    // Fires only on the step from unfocused to focused. The user may have changed something
    // elsewhere in the meantime, so the checks run at once and then often for a while.
    if (focused && !state.was_focused) {
        start_checks(state, g);
        state.fast_until = now + kFastWindow;
    }
    state.was_focused = focused;
    if (!state.checks_job && older_than(state, now, kShownInterval)) start_checks(state, g);
    poll_checks_result(state, g);
    if (state.pending_fix && state.pending_fix->slot.has_result()) {
        // The fix is moved out and the slot freed before the result is read, so the label and the
        // job stay alive in the local variable.
        PendingFix fix = std::move(*state.pending_fix);
        state.pending_fix.reset();
        Result<std::string> done = *fix.slot.take_result();
        // An error is shown with the fix's label in front. A success without a text of its own
        // shows the label alone, so the user gets some answer either way.
        if (!done)
            out.messages.push_back({fix.label + ": " + done.error().full(), true});
        else
            out.messages.push_back({done->empty() ? fix.label : std::move(*done), false});
        start_checks(state, g);
    }
    system_check(g, state, out);
    return out;
}

// Draws the intro, the banner and the checks by group, then acts on a clicked fix. Starting the
// fix only after the loops keeps its effects out of the drawing of the rows.
void system_check(w::Gui& g, SetupState& state, SetupRequests& out) {
    const theme::Palette& p = theme::palette(g.dark());
    constexpr float kGap = 8;
    w::add_space(g, 14);
    w::horizontal(g, [&] {
        // The intro leaves room for "Check again" as wide as its translation makes it, and the
        // row's gap before it.
        const float button =
            w::button_size(g, theme::icon_label(theme::glyph(theme::icon::kArrowClockwise), tr("Check again"))).x + kGap;
        w::framed(g, {.id = "checks-intro", .content_width = std::max(1.0f, w::available_width(g) - button), .limit_width = true},
                  [&] {
                      w::weak_label(g, tr("Everything Sorvik needs to record and write notes. Fix anything marked in red; "
                                          "yellow items are optional."));
                  });
        // The spinner takes the button's place during a run, when start_checks would ignore a
        // click anyway.
        if (state.checks_job) {
            w::spinner(g, 16, p.primary);
        } else if (w::icon_button(g, theme::glyph(theme::icon::kArrowClockwise), tr("Check again"), {.id = "checks-again"})
                       .clicked) {
            start_checks(state, g);
        }
    }, kGap);
    w::add_space(g, 8);
    // An empty list is treated as no result yet, so the "All set" banner cannot appear before
    // anything was checked.
    if (state.checks.empty()) {
        w::spinner(g, 20, p.primary);
        return;
    }
    // Only problems turn the banner red. Warnings alone still give "All set", in line with the
    // intro, which calls yellow items optional.
    const bool problems = std::any_of(state.checks.begin(), state.checks.end(),
                                      [](const health::HealthCheck& c) { return c.level == HealthLevel::Problem; });
    const w::Color status = problems ? p.danger : p.success;
    w::framed(g, {.id = "checks-banner", .fill = problems ? p.danger_tint : p.success_tint, .rounding = 12, .padding = {10, 10}},
              [&] {
                  w::horizontal(g, [&] {
                      w::label(g, theme::glyph(problems ? 0xE4E2 : 0xE606), {.color = status, .size = 22});
                      w::label(g, problems ? tr("Some things need your attention.")
                                           : tr("All set — Sorvik has everything it needs."),
                               {.strong = true});
                  });
              });
    // Holds copies of the label and the fix, so both can be moved into the job later without
    // altering the entry in state.checks.
    std::optional<std::pair<std::string, health::HealthFix>> chosen;
    // Runs on across all groups instead of starting again in each, which keeps the row ids unique
    // on the page.
    std::size_t index = 0;
    for (std::string_view group : groups_in_order(state.checks)) {
        const GroupHeading heading = group_heading(group);
        w::section_heading(g, theme::glyph(heading.glyph), tr(heading.title));
        // Goes through all checks again for each group, so checks of one group need not stand next
        // to each other in the list.
        for (const health::HealthCheck& c : state.checks) {
            if (c.group != group) continue;
            const std::string key = "check-" + std::to_string(index++);
            // The 24 taken off the width is the padding of 12 on the left and on the right. With
            // 400 available the content gets 376, and the card with its padding fills the row.
            w::framed(g, {.id = key, .fill = p.card, .border = p.border, .border_width = 1, .rounding = 12,
                          .padding = {12, 12}, .content_width = std::max(1.0f, w::available_width(g) - 24), .limit_width = true},
                      [&] {
                          w::horizontal(g, [&] {
                              w::label(g, theme::glyph(level_glyph(c.level)), {.color = level_color(c.level, g.dark()), .size = 20});
                              w::framed(g, {.id = key + "/text", .content_width = std::max(1.0f, w::available_width(g)), .limit_width = true},
                                        [&] {
                                            w::label(g, tr(c.title), {.strong = true});
                                            if (!c.message.empty()) w::weak_label(g, c.message);
                                            // A passed check shows no buttons even if it carries
                                            // fixes. The return leaves only this inner lambda; the
                                            // card and the loop go on.
                                            if (c.fixes.empty() || c.level == HealthLevel::Ok) return;
                                            w::horizontal(g, [&] {
                                                for (std::size_t f = 0; f < c.fixes.size(); ++f) {
                                                    const std::string label(tr(c.fixes[f].label));
                                                    if (w::button(g, label, {.id = key + "/fix-" + std::to_string(f)}).clicked)
                                                        chosen.emplace(label, c.fixes[f]);
                                                }
                                            });
                                        });
                          });
                      });
            w::add_space(g, 6);
        }
    }
    if (chosen) {
        auto& [label, fix] = *chosen;
        switch (fix.action) {
            // Nothing runs here: the caller gets the request to open the AI settings.
            case health::FixAction::OpenAiSettings: out.open_ai_settings = true; break;
            case health::FixAction::TestSystemAudio: start_fix(state, g, std::move(label), std::move(fix)); break;
            // No fix job is started for this action. The checks run now and then at the fast rate,
            // so a change in their result shows up soon.
            case health::FixAction::RecordToPrompt:
                start_checks(state, g);
                state.fast_until = g.now() + kFastWindow;
                break;
            // Every other fix runs as a job and opens the fast window too, so its effect on the
            // checks is noticed quickly.
            default:
                start_fix(state, g, std::move(label), std::move(fix));
                state.fast_until = g.now() + kFastWindow;
                break;
        }
    }
    // Comes after the switch, so the spinner appears in the same draw as the click that started
    // the fix.
    if (state.pending_fix) {
        w::horizontal(g, [&] {
            w::spinner(g, 16, p.primary);
            w::label(g, tr("Working…"));
        });
    }
}

}  // namespace sorvik::ui::setup
