/*
 * Keeps a project's action items between frames and draws them as a collapsible section. Each
 * frame open_promises first lets refresh_promises collect a finished job or start a new one, then
 * summarize_promises splits the items into open and done, and the section draws that summary.
 * Clicks come back as requests. Once a tick has been stored, promise_ticked must be called: it
 * corrects the cached list and makes a job already running out of date through the generation
 * count.
 */
#include "ui/projects/promises.hpp"

#include <algorithm>

#include "i18n/i18n.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::projects {

namespace w = widgets;

PromiseSummary summarize_promises(std::span<const analysis::ProjectActionItem> items) {
    PromiseSummary out;
    for (const analysis::ProjectActionItem& item : items) {
        // The note is looked at before the done test, because a done item leaves the loop body
        // there. One open item, one done without a note and one done with a note give one open
        // entry, a done count of 2 and a single closed line.
        if (item.done_note) {
            if (!out.closed_lines.empty()) out.closed_lines += '\n';
            out.closed_lines += "\u2713 " + item.task + " \u2014 " +
                                i18n::tr_args("reported done in {meeting}", {{"meeting", *item.done_note}});
        }
        if (item.done) {
            ++out.done;
            continue;
        }
        out.open.push_back({.meeting_folder = item.meeting_dir, .meeting_title = item.meeting_title, .task = item.task,
                            .owner = item.owner, .due = item.due, .meeting_time = item.meeting_created_at});
    }
    return out;
}

bool promises_due(const PromiseCache& cache, std::string_view project_id, widgets::Instant now) {
    // An age of exactly kPromisesMaxAge already counts as due. The time is compared last, as
    // computed_at means nothing until the cache is filled.
    return !cache.filled || cache.stale || cache.project_id != project_id || now - cache.computed_at >= kPromisesMaxAge;
}

std::span<const analysis::ProjectActionItem> refresh_promises(PromiseCache& cache, const config::Config& config,
                                                              std::string_view project_id, widgets::Instant now,
                                                              const widgets::RepaintHandle& repaint) {
    if (cache.job && cache.job->slot.has_result()) {
        // The job is moved out and the slot emptied first, so that a follow-up job can start
        // further down in this same call.
        PromiseCache::Job job = std::move(*cache.job);
        cache.job.reset();
        auto items = job.slot.take_result();
        // A list read before the last tick may show that item open again: it is computed anew.
        if (job.generation == cache.generation) {
            // The list is stored under the job's project, not the one asked for now. If the filter
            // moved from A to B meanwhile, A's list lands here, promises_due sees the other id and
            // B's job starts at once.
            cache.project_id = job.project_id;
            // A failed read is stored as an empty list with a fresh time, so it is tried again
            // after kPromisesMaxAge and not on every frame.
            cache.items = *items ? std::move(**items) : PromiseCache::Items{};
            cache.computed_at = now;
            cache.filled = true;
            // Equal generations mean no tick came after the job started. If a tick raised the
            // count from 3 to 4 meanwhile, the job's list is dropped, stale stays true and a new
            // job starts with 4.
            cache.stale = false;
        }
    }
    if (!cache.job && promises_due(cache, project_id, now)) {
        // The job outlives this call, so it captures its own copies of the configuration and the
        // id.
        cache.job = PromiseCache::Job{
            .project_id = std::string(project_id),
            .generation = cache.generation,
            .slot = jobs::JobSlot<Result<PromiseCache::Items>>::spawn(
                repaint, [config, id = std::string(project_id)](const jobs::ProgressFn&) -> Result<PromiseCache::Items> {
                    return analysis::project_history(config, id);
                })};
    }
    if (!cache.filled || cache.project_id != project_id) return {};
    // The span points into the cache, so it holds only until the items are next replaced.
    return cache.items;
}

void promise_ticked(PromiseCache& cache, const std::filesystem::path& folder, std::string_view task) {
    ++cache.generation;
    cache.stale = true;
    // Items are matched by folder and task text, so two with the same text in one meeting are both
    // marked.
    for (analysis::ProjectActionItem& item : cache.items)
        if (item.meeting_dir == folder && item.task == task) item.done = true;
}

namespace {

// The header row, one click target across the width; true when clicked.
bool header_row(w::Gui& g, std::string_view project_id, bool open, std::size_t open_count) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string id = "promises-header/" + std::string(project_id);
    const w::Vec2 start = w::cursor(g);
    const float width = w::available_width(g);
    constexpr float kHeight = 24;
    const w::Response r = w::sense_rect(g, id, {start.x, start.y, width, kHeight});
    w::pointer_hand(g);
    // The patch reaches 3 points past the row on each side: a row 200 wide gets one of 206 by 30.
    // It is painted before the labels so that they stay readable on top.
    if (r.hovered) w::fill_rect(g, {start.x - 3, start.y - 3, width + 6, kHeight + 6}, p.card_alt, 6, id + "/hover");
    w::horizontal(g, [&] {
        w::label(g, open ? "\uE136" : "\uE13A", {.color = p.faint_text, .size = 13});
        w::label(g, "\uE582", {.color = p.primary, .size = 17});
        const std::string title(i18n::tr("Open promises"));
        w::label(g, title, {.color = p.text, .size = 16.5f, .strong = true, .family = w::script_family(title)});
        w::label(g, std::to_string(open_count), {.color = p.faint_text});
    });
    // The row's labels take its height; the sensed area was placed over them.
    const float used = w::cursor(g).y - start.y;
    // Labels that end 19 points down get 5 more, which keeps the content below clear of the click
    // area.
    if (used < kHeight) w::add_space(g, kHeight - used);
    return r.clicked;
}

void body(w::Gui& g, std::string_view project_id, const PromiseSummary& summary, PromiseRequests& out) {
    const theme::Palette& p = theme::palette(g.dark());
    // This is a reference to state kept per project, so setting it below lasts into later frames.
    bool& show_all = g.flag("promises-all/" + std::string(project_id), false);
    if (summary.open.empty()) {
        w::label(g, i18n::tr("Everything promised in this project's meetings is done."),
                 {.color = p.weak_text, .wrap = true});
    } else {
        const std::size_t shown = show_all ? summary.open.size() : std::min(summary.open.size(), kPromisesShown);
        for (std::size_t i = 0; i < shown; ++i) {
            const OpenPromise& item = summary.open[i];
            const std::string key = std::to_string(i);
            w::horizontal(g, [&] {
                // The box starts unticked in every frame, as only open items are listed; a change
                // leaves as a request and is not remembered here.
                bool ticked = false;
                if (w::checkbox(g, "", ticked, "promise-done/" + key).changed)
                    out.mark_done = PromiseRequests::MarkDone{item.meeting_folder, item.task};
                w::hover_text(g, i18n::tr("Mark as done"));
                w::framed(g, {.id = "promise/" + key, .content_width = std::max(1.0f, w::available_width(g) - 4),
                              .limit_width = true},
                          [&] { open_promise_row({item, p.weak_text, out.open}, g); });
            });
        }
        // With 7 open items, 5 are drawn and the button reads 7. The rows are already drawn when
        // it is clicked, so the rest appear from the next frame.
        if (!show_all && summary.open.size() > kPromisesShown &&
            w::button(g, i18n::tr_args("Show all {n}", {{"n", std::to_string(summary.open.size())}}),
                      {.id = "promises-show-all", .frameless = true, .text_color = p.primary})
                .clicked)
            show_all = true;
    }
    if (summary.done > 0) {
        w::label(g, i18n::tr_args("{n} done", {{"n", std::to_string(summary.done)}}), {.color = p.success});
        if (!summary.closed_lines.empty()) w::hover_text(g, summary.closed_lines);
    }
}

}  // namespace

void open_promises_section(w::Gui& g, std::string_view project_id, const PromiseSummary& summary,
                           PromiseRequests& out) {
    // A project whose items are all done still gets the section, with its closing message and
    // count.
    if (summary.open.empty() && summary.done == 0) return;
    w::add_space(g, 12);
    bool& open = g.flag("promises:" + std::string(project_id), true);
    if (header_row(g, project_id, open, summary.open.size())) {
        open = !open;
        // Asks for another frame at once, so the new state shows without waiting for further
        // input.
        g.repaint_after(std::chrono::milliseconds(0));
    }
    w::add_space(g, 2);
    w::collapsing_body(g, "promises-body:" + std::string(project_id), open, [&] { body(g, project_id, summary, out); });
}

PromiseRequests open_promises(w::Gui& g, PromiseCache& cache, const config::Config& config, std::string_view project_id,
                              w::Instant now, const w::RepaintHandle& repaint) {
    const std::span<const analysis::ProjectActionItem> items = refresh_promises(cache, config, project_id, now, repaint);
    PromiseRequests asked;
    open_promises_section(g, project_id, summarize_promises(items), asked);
    return asked;
}

}  // namespace sorvik::ui::projects
