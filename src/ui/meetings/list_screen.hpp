// The meeting list's state as the window holds it between frames: the search text, the search
// index with its refresh on a job, the rows' filter, the meetings' sizes with their measuring
// job, and the project whose meetings the list shows.
//
// Thread-safety: the window thread; the jobs leave their results in their slots.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "meeting/meeting.hpp"

#include "ui/jobs/jobs.hpp"
#include "ui/meetings/search.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The search index's refresh, reading the meetings' files on a job.
struct SearchIndexJob {
    jobs::JobSlot<IndexUpdate> slot;
    std::uint64_t list_version = 0;  // the list it was started for
};

struct SizeJob {
    jobs::JobSlot<std::map<std::string, std::uint64_t>> slot;
    widgets::Instant started;
};

struct MeetingListScreen {
    std::optional<std::string> project_filter;
    std::string search_text;
    // The search index, its refresh and the rows of the last frame.
    SearchIndex search_cache;
    std::uint64_t search_index_version = 0;
    std::optional<SearchIndexJob> search_job;
    std::optional<std::uint64_t> search_indexed_list;  // the list version the index last covered
    ListFilter list_filter;
    std::map<std::string, std::uint64_t> meeting_sizes;
    std::optional<SizeJob> size_job;
    std::optional<widgets::Instant> last_size_start;
};

// The lists the meeting list shows, as the window read them last.
struct ListedFrom {
    const std::vector<meeting::MeetingEntry>& meetings;
    std::uint64_t list_version = 0;  // counts the window's rereads of the lists
    const std::vector<config::NoteTemplate>& formats;
    const widgets::RepaintHandle& repaint;
};

// Takes a finished refresh of the search index, and starts one when the list changed since the
// index last covered it and none runs.
void refresh_search_index(MeetingListScreen& screen, const ListedFrom& from);

// The meetings the list shows now, in list order (for the arrow keys).
std::vector<const meeting::MeetingEntry*> listed_meetings(MeetingListScreen& screen, const ListedFrom& from);

}  // namespace sorvik::ui::meetings
