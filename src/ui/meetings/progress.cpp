/*
 * Turns one snapshot of a job into a summary line, a bar and optional detail rows. The plain
 * functions derive texts, colour roles and the bar's value from the snapshot alone, and
 * progress_panel draws them from top to bottom. Clicks take two ways out: view switches change the
 * caller's flags at once and so affect what is drawn further down in the same frame, while pause
 * and cancel are only returned as actions. The snapshot is never changed here, so the caller has
 * to carry the actions out and pass a newer one.
 */
#include "ui/meetings/progress.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;
using activity::AiTaskState;
using activity::StepState;

namespace {

constexpr std::size_t kLiveChars = 1200;
// Compared with a strict less-than in progress_panel_shown, so at exactly 8 s the panel is already
// gone.
constexpr auto kShownAfterEnd = std::chrono::seconds(8);

// Goes by the finish time and not by the state, so a queued or retrying request counts as running
// too.
bool running(const activity::AiTask& task) { return !task.finished.has_value(); }

// The result is a view into the argument and must not outlive it. "Notes: chapter 2" gives
// "Notes", a label without a colon comes back whole, and one that starts with a colon gives an
// empty view.
std::string_view before_colon(std::string_view label) {
    const auto colon = label.find(':');
    return colon == std::string_view::npos ? label : label.substr(0, colon);
}

}  // namespace

w::Color role_color(const theme::Palette& colours, Role role) {
    switch (role) {
        case Role::Text: return colours.text;
        case Role::Weak: return colours.weak_text;
        case Role::Faint: return colours.faint_text;
        case Role::Accent: return colours.primary;
        case Role::Danger: return colours.danger;
        case Role::Success: return colours.success;
        case Role::Warning: return colours.warning;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new role lacks a case.
    return colours.text;
}

// The keys are compared exactly, and the pipeline's step names must match them for the fixed words
// to appear. A "doc:" step shows its message as it stands, even when that is empty.
std::string step_display_name(const activity::ActivityStep& step) {
    const std::string_view key = step.name;
    if (key == "notes") return std::string(i18n::tr("Writing the notes"));
    if (key == "decode") return std::string(i18n::tr("Reading the recording"));
    if (key == "refine") return std::string(i18n::tr("Cleaning up the transcript"));
    if (key == "context") return std::string(i18n::tr("Reading attached files"));
    if (key == "speakers") return std::string(i18n::tr("Telling voices apart"));
    if (key == "transcribe") return std::string(i18n::tr("Transcribing (on this computer)"));
    if (key.starts_with("doc:")) return step.message;
    return step.name;
}

StatusText request_status_text(const activity::AiTask& task) {
    switch (task.state) {
        case AiTaskState::Queued:
            // This matches words inside the status text, so that text has to keep this wording
            // untranslated. If it changes, a request held back by others reads as waiting for the
            // AI instead.
            if (task.status.find("waiting for other") != std::string::npos)
                return {std::string(i18n::tr("queued")), Role::Faint};
            return {std::string(i18n::tr("waiting for the AI to respond")), Role::Weak};
        case AiTaskState::Retrying:
            return {i18n::tr_args("the AI service is busy — retrying ({status})", {{"status", task.status}}),
                    Role::Warning};
        case AiTaskState::Thinking:
            return {i18n::tr_args("thinking… {n} characters of reasoning", {{"n", std::to_string(task.reasoning_chars)}}),
                    Role::Weak};
        case AiTaskState::Writing:
            return {i18n::tr_args("writing… {n} characters", {{"n", std::to_string(task.answer_chars)}}), Role::Weak};
        case AiTaskState::Done: return {std::string(i18n::tr("done")), Role::Success};
        case AiTaskState::Failed:
            return {fmt::format("{} — {}", i18n::tr("failed"), task.status), Role::Danger};
    }
    return {std::string(i18n::tr("done")), Role::Success};
}

// Each step weighs the same, however long it takes. With one step done, one running at 0.5 and one
// pending the sum is 1.5, and 1.5 / 3 gives 0.5.
float progress_value(const std::vector<activity::ActivityStep>& steps) {
    if (steps.empty()) return 0;
    double sum = 0;
    for (const activity::ActivityStep& step : steps) {
        switch (step.state) {
            case StepState::Done:
            case StepState::Failed: sum += 1; break;
            case StepState::Pending: break;
            // The cap keeps the bar short of full until the step is really done: a single step
            // running at 1.0 shows 0.95.
            case StepState::Running: sum += std::clamp(step.fraction, 0.0F, 0.95F); break;
        }
    }
    return std::clamp(static_cast<float>(sum / static_cast<double>(steps.size())), 0.0F, 1.0F);
}

// Minutes are not split into hours: 3725 seconds gives "62:05". Fractions of a second are cut off,
// so 59.9 s is still "59s".
std::string duration_text(activity::Clock::duration elapsed) {
    const auto seconds = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    if (seconds < 60) return fmt::format("{}s", seconds);
    return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

// A pause has two stages here: paused says it was asked for, pause_effective that it has taken
// hold. A stop likewise goes from cancel_requested to cancelled. The mark, title and hint tell
// these stages apart, so the user sees that a click was taken before the job has reacted.
ProgressSummary progress_summary(const activity::ActivitySnapshot& entry) {
    ProgressSummary summary;
    const bool finished = entry.finished.has_value();
    const bool pause_requested = entry.paused;
    const bool paused = entry.pause_effective;
    const bool stop_requested = entry.cancel_requested;
    const bool stopped = entry.cancelled;
    // The order decides: a stopped job that also has a finish time gets the stopped mark, not the
    // done one.
    if (stopped) {
        summary.mark = Mark::Stopped;
        summary.mark_role = Role::Weak;
    } else if (finished) {
        summary.mark = Mark::Done;
        summary.mark_role = Role::Success;
    } else if (paused) {
        summary.mark = Mark::Paused;
        summary.mark_role = Role::Warning;
    } else {
        summary.mark = Mark::Spinner;
        // The job is still working at this point, so the spinner keeps turning and only its colour
        // tells that a pause or stop is pending.
        summary.mark_role = pause_requested || stop_requested ? Role::Warning : Role::Accent;
    }

    std::string step;
    // Searched from the end, so when several steps run at once the latest in the list names the
    // line.
    const auto last_running = std::find_if(entry.steps.rbegin(), entry.steps.rend(),
                                           [](const activity::ActivityStep& s) { return s.state == StepState::Running; });
    if (last_running != entry.steps.rend())
        step = step_display_name(*last_running);
    else
        step = std::string(finished ? i18n::tr("Done") : i18n::tr("Working on this meeting"));
    if (stopped)
        summary.title = i18n::tr("Stopped");
    else if (stop_requested)
        summary.title = i18n::tr("Stopping…");
    else if (paused)
        summary.title = i18n::tr_args("Paused: {step}", {{"step", step}});
    else
        summary.title = step;

    const bool any_request_running = std::any_of(entry.tasks.begin(), entry.tasks.end(), running);
    // Shown only between asking for the pause and its taking hold; after that the title says
    // "Paused" and the line has no hint. A requested stop suppresses it because the title already
    // reads "Stopping…".
    if (pause_requested && !paused && !stop_requested) {
        summary.hint = StatusText{std::string(any_request_running ? i18n::tr("Pausing when the current AI request is done…")
                                                                  : i18n::tr("Pausing…")),
                                  Role::Warning};
    } else if (!pause_requested && !stop_requested && !stopped) {
        // The request with the most text so far speaks for all that run. One with 300 answer and
        // 200 reasoning characters (500) wins over one with 450 answer characters.
        const activity::AiTask* busiest = nullptr;
        for (const activity::AiTask& task : entry.tasks) {
            if (!running(task)) continue;
            // On a tie the later request: it is the one most likely still streaming.
            if (!busiest || task.answer_chars + task.reasoning_chars >= busiest->answer_chars + busiest->reasoning_chars)
                busiest = &task;
        }
        if (busiest)
            summary.hint = request_status_text(*busiest);
        else if (entry.note)
            summary.hint = StatusText{std::string(i18n::tr("Waiting for another transcription to finish")), Role::Warning};
    }

    summary.value = progress_value(entry.steps);
    summary.bar_role = pause_requested || stop_requested || stopped ? Role::Warning : Role::Accent;
    return summary;
}

std::string request_row_text(const activity::AiTask& task, activity::Instant now) {
    // A finished request keeps the time it took, while a running one counts on with every frame.
    const activity::Instant end = task.finished.value_or(now);
    std::string text;
    if (!task.part.empty()) text = fmt::format("{} {} · ", i18n::tr("part"), task.part);
    // A request that is nothing more than its part (or the step's only one) has no label.
    if (const std::string_view label = before_colon(task.label); !label.empty()) text += fmt::format("{} · ", label);
    // With part 2, the label "Notes: chapter 2" and 120 characters written in 42 seconds, the row
    // reads "part 2 · Notes · writing… 120 characters · 42s".
    return text + fmt::format("{} · {}", request_status_text(task).text, duration_text(end - task.started));
}

// Only the tail is walked, so the cost does not grow with the length of the stream.
std::string live_tail(std::string_view text) {
    std::size_t count = 0;
    std::size_t start = text.size();
    // Walk back over scalar values: a byte that is not a continuation byte starts one.
    while (start > 0 && count < kLiveChars) {
        --start;
        // Counting at the lead byte means the walk never stops inside a character. For "é" (C3 A9)
        // the byte A9 is passed over and C3 counts as one. A text shorter than the limit is
        // returned whole.
        if ((static_cast<unsigned char>(text[start]) & 0xC0U) != 0x80U) ++count;
    }
    return std::string(text.substr(start));
}

bool progress_panel_shown(const std::optional<activity::ActivitySnapshot>& entry, activity::Instant now) {
    if (!entry) return false;
    if (!entry->finished) return true;
    // A job that ended with an error leaves the panel at once, without the delay that other
    // endings get.
    if (entry->error) return false;
    // A finish time after `now` cannot be compared (another clock): it counts as recent.
    return *entry->finished > now || now - *entry->finished < kShownAfterEnd;
}

namespace {

std::string_view step_icon(StepState state) {
    switch (state) {
        case StepState::Pending: return "\uE18A";
        case StepState::Running: return "\uEB44";
        case StepState::Done: return "\uE184";
        case StepState::Failed: return "\uE4F8";
    }
    return "\uE18A";
}

Role step_icon_role(StepState state) {
    switch (state) {
        case StepState::Pending: return Role::Faint;
        case StepState::Running: return Role::Accent;
        case StepState::Done: return Role::Success;
        case StepState::Failed: return Role::Danger;
    }
    return Role::Faint;
}

// A pending step shows no time. A running one counts up to now, and an ended one stands still at
// its end time; pauses are included, unlike in the job's total.
void step_row(w::Gui& g, const activity::ActivityStep& step, const theme::Palette& colours, activity::Instant now) {
    w::horizontal(g, [&] {
        w::label(g, step_icon(step.state), {.color = role_color(colours, step_icon_role(step.state))});
        const std::string name = step_display_name(step);
        const Role name_role = step.state == StepState::Running ? Role::Text
                               : step.state == StepState::Pending ? Role::Faint
                                                                   : Role::Weak;
        w::label(g, name, {.color = role_color(colours, name_role), .strong = step.state == StepState::Running,
                           .family = w::script_family(name)});
        if (step.state != StepState::Pending && step.started) {
            const activity::Instant end = step.state == StepState::Running ? now : step.ended.value_or(now);
            w::label(g, duration_text(end - *step.started), {.color = colours.faint_text});
        }
        // Just these two steps show a percentage, and only once there is some progress. It uses
        // the raw fraction, so 0.97 reads 97% here while the bar counts the step as 0.95.
        if (step.state == StepState::Running && (step.name == "speakers" || step.name == "transcribe") &&
            step.fraction > 0)
            w::label(g, fmt::format("{}%", static_cast<int>(std::lround(step.fraction * 100))),
                     {.color = colours.faint_text});
    });
}

// Stop only opens the question that progress_panel draws below the line, whereas pause takes
// effect as an action without asking. Both buttons disappear once the job has finished or a stop
// was requested, but the elapsed time stays.
void job_controls(w::Gui& g, const activity::ActivitySnapshot& entry, ProgressFlags& flags,
                  const theme::Palette& colours, ProgressActions& actions) {
    if (!entry.finished && !entry.cancel_requested) {
        if (w::button(g, "\uE46E", {.id = "job-stop", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                                     .hint = std::string(i18n::tr("Stop"))})
                .clicked)
            flags.confirm_stop = true;
        // Follows the request and not the effective pause, so a second click can take back a pause
        // that has not taken hold yet.
        const bool pause_requested = entry.paused;
        if (w::button(g, pause_requested ? "\uE3D0" : "\uE39E",
                      {.id = "job-pause", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                       .hint = std::string(pause_requested ? i18n::tr("Resume") : i18n::tr("Pause"))})
                .clicked)
            actions.set_paused = !pause_requested;
    }
    w::label(g, duration_text(activity::elapsed_excluding_pauses(entry, g.now())), {.color = colours.weak_text});
    // Only with the steps shown and once an AI request has streamed text: before, there is nothing
    // to show. A toggle button: framed while on (or under the pointer).
    const bool streamed = std::any_of(entry.tasks.begin(), entry.tasks.end(),
                                      [](const activity::AiTask& task) { return !task.preview.empty(); });
    if (!flags.details_open || !streamed) return;
    const bool on = flags.show_live_output;
    if (w::button(g, fmt::format("\uEAE8 {}", i18n::tr("Live output")),
                  {.id = "job-live-output", .frameless = !on, .fill = on ? std::optional(colours.primary_tint) : std::nullopt})
            .clicked)
        flags.show_live_output = !on;
}

}  // namespace

ProgressActions progress_panel(w::Gui& g, const activity::ActivitySnapshot& entry, ProgressFlags& flags,
                               const theme::Palette& colours) {
    ProgressActions actions;
    const ProgressSummary summary = progress_summary(entry);
    const activity::Instant now = g.now();
    w::horizontal(g, [&] {
        // Read before either button is handled, so the arrow and the title carry the same hover
        // text even in the frame in which a click flips the flag.
        const std::string_view hover = flags.details_open ? i18n::tr("Hide details") : i18n::tr("Show every step");
        if (w::button(g, flags.details_open ? "\uE136" : "\uE13A",
                      {.id = "progress-details", .frameless = true, .text_size = 12, .text_color = colours.faint_text,
                       .hint = std::string(hover)})
                .clicked)
            flags.details_open = !flags.details_open;
        switch (summary.mark) {
            case Mark::Stopped: w::label(g, "\uE46E", {.color = colours.weak_text}); break;
            case Mark::Done: w::label(g, "\uE184", {.color = colours.success}); break;
            case Mark::Paused: w::label(g, "\uE3A0", {.color = colours.warning}); break;
            case Mark::Spinner: w::spinner(g, 13, role_color(colours, summary.mark_role)); break;
        }
        if (w::button(g, summary.title,
                      {.id = "progress-title", .frameless = true, .text_color = colours.text, .hint = std::string(hover),
                       .strong = true, .family = w::script_family(summary.title)})
                .clicked)
            flags.details_open = !flags.details_open;
        if (summary.hint)
            w::label(g, summary.hint->text, {.color = role_color(colours, summary.hint->role), .truncate = true});
        job_controls(g, entry, flags, colours, actions);
    });
    // Drawn after job_controls, so the question appears in the same frame as the click on Stop.
    // The job's state is tested again because it can finish while the question is open, and then
    // there is nothing left to stop.
    if (flags.confirm_stop && !entry.finished && !entry.cancel_requested) {
        w::framed(g, {.id = "stop-confirmation", .fill = colours.card_alt, .rounding = 8, .padding = {10, 6}}, [&] {
            // A running transcription gets its own question because stopping it loses the work
            // done so far.
            const bool transcribing = std::any_of(entry.steps.begin(), entry.steps.end(), [](const auto& s) {
                return s.state == StepState::Running && s.name == "transcribe";
            });
            w::label(g, transcribing ? i18n::tr("Stop transcribing? It starts over the next time.")
                                     : i18n::tr("Stop this job? What is already finished is kept."),
                     {.wrap = true});
            w::horizontal(g, [&] {
                if (w::button(g, i18n::tr("Stop"), {.id = "stop-confirm", .text_color = colours.danger}).clicked) {
                    // Cancelling goes to the caller, and clearing the flag closes the question
                    // without waiting for the job to react.
                    actions.cancel = true;
                    flags.confirm_stop = false;
                }
                if (w::button(g, i18n::tr("Keep going"), {.id = "stop-keep"}).clicked) flags.confirm_stop = false;
            });
        });
        w::space(g, 4);
    }
    w::progress_bar(g, summary.value, {w::available_width(g), 4}, {}, role_color(colours, summary.bar_role));
    if (!flags.details_open) return actions;
    w::space(g, 4);
    for (const activity::ActivityStep& step : entry.steps) {
        step_row(g, step, colours, now);
        for (const activity::AiTask& task : entry.tasks) {
            // Requests belong to a step by its name. While the step runs, its finished requests
            // stay listed; afterwards only those still running remain, which keeps the list short.
            if (task.step != step.name || !(running(task) || step.state == StepState::Running)) continue;
            const StatusText status = request_status_text(task);
            w::horizontal(g, [&] {
                w::space(g, 24);
                w::label(g, request_row_text(task, now), {.color = role_color(colours, status.role)});
            });
        }
    }
    if (!flags.show_live_output) return actions;
    // The last request in the list that has streamed any text is shown, whether or not it is still
    // running, so the output does not vanish between two requests.
    const auto live = std::find_if(entry.tasks.rbegin(), entry.tasks.rend(),
                                   [](const activity::AiTask& t) { return !t.preview.empty(); });
    if (live == entry.tasks.rend()) return actions;
    w::space(g, 4);
    w::framed(g, {.id = "live-output", .fill = colours.card_alt, .rounding = 8, .padding = {8, 8}}, [&] {
        w::scroll_area(g, "live-tail", 150, [&] {
            // Cut to the tail before layout, and the font family is chosen from the part that is
            // really shown.
            const std::string tail = live_tail(live->preview);
            w::label(g, tail, {.color = colours.weak_text, .wrap = true, .family = w::script_family(tail)});
        });
    });
    return actions;
}

}  // namespace sorvik::ui::meetings
