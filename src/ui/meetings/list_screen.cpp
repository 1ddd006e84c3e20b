/*
 * Picks the meetings to show by project and search text, and refreshes the search index on a job
 * while there is a query. Matching uses whatever index the screen holds now, so a search never
 * waits for a running job.
 */
#include "ui/meetings/list_screen.hpp"

namespace sorvik::ui::meetings {

void refresh_search_index(MeetingListScreen& screen, const ListedFrom& from) {
    if (screen.search_job) {
        auto update = screen.search_job->slot.take_result();
        if (!update) return;
        // The version is the job's own: a job started for list 4 that ends when the list is at 5
        // marks 4 as covered, so the check below starts another.
        screen.search_indexed_list = screen.search_job->list_version;
        screen.search_job.reset();
        if (!update->empty()) {
            merge_index(screen.search_cache, std::move(*update));
            ++screen.search_index_version;
        }
    }
    if (screen.search_indexed_list == from.list_version) return;
    // The job reads the meetings' files; it works on copies of the list and of the stamps.
    screen.search_job = SearchIndexJob{
        jobs::JobSlot<IndexUpdate>::spawn(
            from.repaint,
            [meetings = from.meetings, known = known_stamps(screen.search_cache),
             formats = from.formats](const jobs::ProgressFn&) {
                return refresh_entries(meetings, known, formats);
            }),
        from.list_version};
}

std::vector<const meeting::MeetingEntry*> listed_meetings(MeetingListScreen& screen, const ListedFrom& from) {
    const std::string query = search_query(screen.search_text);
    if (!query.empty()) refresh_search_index(screen, from);
    // The pointers lead into from.meetings and hold only until that vector changes.
    std::vector<const meeting::MeetingEntry*> out;
    for (const meeting::MeetingEntry& m : from.meetings) {
        if (screen.project_filter && m.meta.project != *screen.project_filter) continue;
        if (matches_search(query, screen.search_cache, m)) out.push_back(&m);
    }
    return out;
}

}  // namespace sorvik::ui::meetings
