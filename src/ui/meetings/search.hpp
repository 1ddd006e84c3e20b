// The meeting list's search: the search index (one searchable text per meeting: its notes field,
// notes, written documents and transcript, rebuilt only when the meeting's files changed), and
// the rule by which the list keeps a meeting for a query, with the snippet it shows around a hit
// that only the index text holds.
//
// Reading the meetings' files for the index is slow (a whole transcript per meeting), so it runs
// on a window job: refresh_entries reads what changed and returns the new entries, which the
// window merges into its index. Matching reads only memory and runs on the window thread.
//
// Thread-safety: refresh_entries and index_entry read files and may run on any thread; the rest
// is pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "meeting/meeting.hpp"

namespace sorvik::ui::meetings {

using FileTime = std::filesystem::file_time_type;

struct SearchIndexEntry {
    // The latest modification time of "analysis.json", "transcript.json", "transcript.raw.json"
    // and the "documents" folder, over those that exist; none when none exists.
    std::optional<FileTime> stamp;
    std::string text;   // as read (snippets are cut from it)
    std::string lower;  // lower-cased, character for character, for matching
};
// Meeting id → its entry.
using SearchIndex = std::map<std::string, SearchIndexEntry, std::less<>>;

// The stamp of the meeting's files; unreadable ones count as missing.
std::optional<FileTime> search_stamp(const std::filesystem::path& meeting_dir);

// The meeting's searchable text, each piece followed by a line feed: its `notes` field, its
// "notes.md", every written document (in the order of `formats`), then the transcript's lines
// and its speaker names in key order. Unreadable pieces are left out.
std::string search_text(const meeting::MeetingEntry& m, std::span<const config::NoteTemplate> formats);
SearchIndexEntry index_entry(const meeting::MeetingEntry& m, std::span<const config::NoteTemplate> formats,
                             std::optional<FileTime> stamp);

// What a refresh knows of the index: meeting id → the stamp of its entry.
using KnownStamps = std::map<std::string, std::optional<FileTime>, std::less<>>;
using IndexUpdate = std::vector<std::pair<std::string, SearchIndexEntry>>;
// The entries of the meetings whose stamp differs from the one known (both none count as the
// same; a meeting without an entry is always built), in list order.
IndexUpdate refresh_entries(const std::vector<meeting::MeetingEntry>& meetings, const KnownStamps& known,
                            std::span<const config::NoteTemplate> formats);
// Adds or replaces the updated entries.
void merge_index(SearchIndex& index, IndexUpdate update);
KnownStamps known_stamps(const SearchIndex& index);

// The search text as the list uses it: white space around it removed, lower-cased.
std::string search_query(std::string_view search_text);

// One listed meeting, with the text around a hit that only its index text holds.
struct MeetingListRow {
    const meeting::MeetingEntry* meeting = nullptr;
    std::optional<std::string> snippet;
};

// The list's rule for one meeting and a query (search_query's form): an empty query keeps it; a
// query found in its display title, applications or participants keeps it without snippet; one
// found in its index text keeps it with the snippet; otherwise it is left out. Plain substring
// tests on lower-cased text: no word boundaries, no accent folding.
std::optional<MeetingListRow> search_filter(std::string_view query, const SearchIndex& index,
                                            const meeting::MeetingEntry& m);
bool matches_search(std::string_view query, const SearchIndex& index, const meeting::MeetingEntry& m);

// The text around the hit at character `hit` (query `query_chars` characters long): 30
// characters before it to 50 after its end, line feeds as spaces, "…" where the text goes on.
std::string snippet_at(std::string_view text, std::size_t hit, std::size_t query_chars);

// The meetings the list shows, in list order: those of the project filter (all without one) that
// the query keeps.
std::vector<MeetingListRow> visible_rows(const std::vector<meeting::MeetingEntry>& meetings,
                                         const std::optional<std::string>& project_filter, std::string_view query,
                                         const SearchIndex& index);

// visible_rows kept from one frame to the next: the rows are computed again only when the list
// (a new `list_version`), the index (`index_version`), the project filter or the query changed,
// and a query that holds the previous one is tried only on the meetings the previous one kept.
// The rows point into `meetings`, valid while its version stays.
class ListFilter {
public:
    const std::vector<MeetingListRow>& rows(const std::vector<meeting::MeetingEntry>& meetings,
                                            std::uint64_t list_version,
                                            const std::optional<std::string>& project_filter, std::string_view query,
                                            const SearchIndex& index, std::uint64_t index_version);

private:
    bool valid_ = false;
    std::uint64_t list_version_ = 0;
    std::uint64_t index_version_ = 0;
    std::optional<std::string> project_filter_;
    std::size_t count_ = 0;
    std::string query_;
    std::vector<std::size_t> kept_;
    std::vector<MeetingListRow> rows_;
};

}  // namespace sorvik::ui::meetings
