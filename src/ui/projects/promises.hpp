// The open promises of a project, shown in the meeting list's header while it is filtered by
// that project: the action items of the project's meetings that are not done yet, ticked off
// from here or opened in their meeting, with the number done and those a later meeting reported
// done. The items come from analysis::project_history, which the window computes on a job and
// keeps for a few seconds (it reads every meeting of the project); this module only draws them.
//
// Thread-safety: the window thread, inside a frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/history.hpp"
#include "config/config.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/projects/projects.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::projects {

// How many open items show before "Show all {n}".
inline constexpr std::size_t kPromisesShown = 5;

// What the section shows of the project's items: the open ones in list order, how many are done,
// and the hover text of "{n} done" (one line per item closed by a later meeting, in list order;
// empty when there is none).
struct PromiseSummary {
    std::vector<OpenPromise> open;
    std::size_t done = 0;
    std::string closed_lines;
};
PromiseSummary summarize_promises(std::span<const analysis::ProjectActionItem> items);

// The project's items as the window keeps them between frames. The list is computed on a job
// (it lists every meeting and reads the notes of the project's ones) and used until it is 6 s
// old, another project is filtered, or an item was ticked; while a new one is computed the old
// one stays on show, and a list computed before a tick is thrown away.
inline constexpr std::chrono::seconds kPromisesMaxAge{6};
struct PromiseCache {
    using Items = std::vector<analysis::ProjectActionItem>;
    std::string project_id;
    widgets::Instant computed_at;
    bool filled = false;
    bool stale = false;           // an item was ticked since: compute again at once
    std::uint64_t generation = 0; // counts the ticks
    Items items;
    struct Job {
        std::string project_id;
        std::uint64_t generation = 0;
        jobs::JobSlot<Result<Items>> slot;
    };
    std::optional<Job> job;
};

// Whether the list for `project_id` is to be computed again at `now`.
bool promises_due(const PromiseCache& cache, std::string_view project_id, widgets::Instant now);

// The frame's step for the filtered project: takes a finished job's list, starts a job when one
// is due and none runs, and returns the items to show (none while the project's first list is
// computed).
std::span<const analysis::ProjectActionItem> refresh_promises(PromiseCache& cache, const config::Config& config,
                                                              std::string_view project_id, widgets::Instant now,
                                                              const widgets::RepaintHandle& repaint);

// After a tick was stored: the item shows done at once, and the list is computed again.
void promise_ticked(PromiseCache& cache, const std::filesystem::path& folder, std::string_view task);

// What the section asked for in one frame.
struct PromiseRequests {
    struct MarkDone {
        std::filesystem::path folder;
        std::string task;
        friend bool operator==(const MarkDone&, const MarkDone&) = default;
    };
    std::optional<MarkDone> mark_done;
    std::optional<std::filesystem::path> open;
};

// The section: nothing when the project has no items; otherwise 12 points of space, the header
// (caret, handshake, "Open promises", the open count) that opens and closes it (open at first,
// remembered per project), and the body while open: the first five open items (all once
// "Show all {n}" was clicked) or "Everything promised in this project's meetings is done.", then
// "{n} done".
void open_promises_section(widgets::Gui& g, std::string_view project_id, const PromiseSummary& summary,
                           PromiseRequests& out);

// The frame's part for the filtered project: its items refreshed (refresh_promises), then the
// section drawn; what it asked for, which the window carries out after it.
PromiseRequests open_promises(widgets::Gui& g, PromiseCache& cache, const config::Config& config,
                              std::string_view project_id, widgets::Instant now, const widgets::RepaintHandle& repaint);

}  // namespace sorvik::ui::projects
