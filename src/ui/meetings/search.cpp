/*
 * Builds the searchable text of each meeting from its files and decides which meetings a query
 * keeps. A refresh compares file stamps with those from known_stamps, rereads the meetings that
 * differ, and hands back entries for merge_index to put into the index. Queries are expected in
 * search_query's form, because they are compared with lower-cased text. find_hit holds the
 * matching rule for both search_filter and matches_search, and ListFilter keeps the last result so
 * that an unchanged frame does no matching.
 */
#include "ui/meetings/search.hpp"

#include <algorithm>
#include <system_error>

#include "base/utf8.hpp"
#include "templates/templates.hpp"
#include "util/atomic.hpp"
#include "util/text.hpp"

namespace sorvik::ui::meetings {

namespace fs = std::filesystem;

namespace {

// The error_code overload reports a missing or unreadable path through ec instead of throwing, and
// both become "no time".
std::optional<FileTime> modified(const fs::path& path) {
    std::error_code ec;
    const FileTime time = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return time;
}

// The bytes one character takes as util::lowercase walks the text: an ill-formed byte is one.
std::size_t char_length(std::string_view s, std::size_t i) {
    const base::Utf8Char c = base::decode_utf8(s, i);
    // Counting an ill-formed byte as one character keeps the walks below moving forward through
    // damaged text.
    return c.valid ? c.length : 1;
}

std::size_t chars_before(std::string_view s, std::size_t byte) {
    std::size_t count = 0;
    // An offset inside a multi-byte character counts that character too.
    for (std::size_t i = 0; i < byte && i < s.size(); i += char_length(s, i)) ++count;
    return count;
}

// The byte offset of character `n` (the size when the text is shorter).
std::size_t byte_of_char(std::string_view s, std::size_t from_byte, std::size_t n) {
    std::size_t i = from_byte;
    for (; n > 0 && i < s.size(); --n) i += char_length(s, i);
    // The last step can pass the end when the text stops in the middle of a character, so the
    // result is held to the size.
    return std::min(i, s.size());
}

bool contains(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

void append_joined(std::string& out, const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += ' ';
        out += words[i];
    }
}

}  // namespace

std::optional<FileTime> search_stamp(const fs::path& dir) {
    std::optional<FileTime> stamp;
    for (const char* name : {"analysis.json", "transcript.json", "transcript.raw.json", "documents"}) {
        const auto time = modified(dir / name);
        // The newest time wins. Removing the newest file makes the stamp older, which still
        // triggers a rebuild because refresh_entries tests for inequality, not for a later time.
        if (time && (!stamp || *time > *stamp)) stamp = time;
    }
    return stamp;
}

std::string search_text(const meeting::MeetingEntry& m, std::span<const config::NoteTemplate> formats) {
    std::string out = m.meta.notes;
    out += '\n';
    if (auto notes = util::read_file(meeting::notes_path(m))) {
        out += *notes;
        out += '\n';
    }
    for (const templates::WrittenDocument& doc : templates::list_documents(m.dir, formats)) {
        if (auto text = util::read_file(doc.path)) {
            out += *text;
            out += '\n';
        }
    }
    auto transcript = meeting::load_transcript(m);
    // The raw transcript is a fallback only, so the same speech is not indexed twice.
    if (!transcript) transcript = meeting::load_raw_transcript(m);
    if (transcript) {
        for (const model::Segment& segment : transcript->segments) {
            out += segment.text;
            out += '\n';
        }
        // Only the names go in; a query for a bare label finds nothing here.
        for (const auto& [label, name] : transcript->speakers) {
            out += name;
            out += '\n';
        }
    }
    return out;
}

SearchIndexEntry index_entry(const meeting::MeetingEntry& m, std::span<const config::NoteTemplate> formats,
                             std::optional<FileTime> stamp) {
    SearchIndexEntry entry{.stamp = stamp, .text = search_text(m, formats)};
    // Derived from the finished text so that character n of one is character n of the other, which
    // the snippet lookup relies on.
    entry.lower = util::lowercase(entry.text);
    return entry;
}

IndexUpdate refresh_entries(const std::vector<meeting::MeetingEntry>& meetings, const KnownStamps& known,
                            std::span<const config::NoteTemplate> formats) {
    IndexUpdate update;
    for (const meeting::MeetingEntry& m : meetings) {
        // The stamp is taken before the files are read. A file written during the read then
        // carries a later time than the stored stamp, and the next refresh reads it again.
        const std::optional<FileTime> stamp = search_stamp(m.dir);
        if (const auto it = known.find(m.meta.id); it != known.end() && it->second == stamp) continue;
        update.emplace_back(m.meta.id, index_entry(m, formats, stamp));
    }
    return update;
}

void merge_index(SearchIndex& index, IndexUpdate update) {
    // Entries of meetings outside the update stay as they are, including those of meetings no
    // longer listed.
    for (auto& [id, entry] : update) index.insert_or_assign(std::move(id), std::move(entry));
}

KnownStamps known_stamps(const SearchIndex& index) {
    KnownStamps known;
    // Both maps sort by the same order, so each new key belongs at the end and the hint avoids a
    // search.
    for (const auto& [id, entry] : index) known.emplace_hint(known.end(), id, entry.stamp);
    return known;
}

std::string search_query(std::string_view text) { return util::lowercase(base::trim_unicode_space(text)); }

std::string snippet_at(std::string_view text, std::size_t hit, std::size_t query_chars) {
    // Offsets here are characters, not bytes. For a hit at 50 with a 4-character query, first is
    // 20 and the end lies 30 + 4 + 50 = 84 characters further on; for a hit at 10, first is 0 and
    // the end is at 64.
    const std::size_t first = hit > 30 ? hit - 30 : 0;
    const std::size_t begin = byte_of_char(text, 0, first);
    const std::size_t end = byte_of_char(text, begin, hit - first + query_chars + 50);
    std::string out;
    if (begin > 0) out += "\u2026";
    // Copying byte by byte keeps characters whole, since begin and end lie on character boundaries
    // and a line feed byte never occurs inside a multi-byte character.
    for (std::size_t i = begin; i < end; ++i) out += text[i] == '\n' ? ' ' : text[i];
    if (end < text.size()) out += "\u2026";
    return out;
}

namespace {

// Where the query is: nowhere, in the title, applications or participants, or at this byte of
// the lower-cased index text.
struct Hit {
    bool found = false;
    // Empty while found is true means the row needs no snippet: the query was empty or matched the
    // title, applications or participants.
    std::optional<std::size_t> index_byte;
};

Hit find_hit(std::string_view query, const SearchIndex& index, const meeting::MeetingEntry& m) {
    if (query.empty()) return {true, std::nullopt};
    std::string haystack = meeting::display_title(m);
    // The spaces stop the end of one part and the start of the next from forming a false word,
    // though a query containing a space can match across them.
    haystack += ' ';
    append_joined(haystack, m.meta.apps);
    haystack += ' ';
    append_joined(haystack, m.meta.participants);
    if (contains(util::lowercase(haystack), query)) return {true, std::nullopt};
    const auto it = index.find(m.meta.id);
    // Until a refresh has merged its entry, a meeting can be found only by the fields above.
    if (it == index.end()) return {};
    const std::size_t at = it->second.lower.find(query);
    if (at == std::string::npos) return {};
    return {true, at};
}

}  // namespace

std::optional<MeetingListRow> search_filter(std::string_view query, const SearchIndex& index,
                                            const meeting::MeetingEntry& m) {
    const Hit hit = find_hit(query, index, m);
    if (!hit.found) return std::nullopt;
    if (!hit.index_byte) return MeetingListRow{&m, std::nullopt};
    // The lookup cannot miss: index_byte is set only when find_hit found this same entry.
    const SearchIndexEntry& entry = index.find(m.meta.id)->second;
    // The hit is a byte offset in the lower-cased text, where a character may take a different
    // number of bytes than in the original. Converting it to a character count lets the snippet be
    // cut from the original spelling.
    return MeetingListRow{&m, snippet_at(entry.text, chars_before(entry.lower, *hit.index_byte),
                                         chars_before(query, query.size()))};
}

bool matches_search(std::string_view query, const SearchIndex& index, const meeting::MeetingEntry& m) {
    return find_hit(query, index, m).found;
}

std::vector<MeetingListRow> visible_rows(const std::vector<meeting::MeetingEntry>& meetings,
                                         const std::optional<std::string>& project_filter, std::string_view query,
                                         const SearchIndex& index) {
    std::vector<MeetingListRow> rows;
    for (const meeting::MeetingEntry& m : meetings) {
        if (project_filter && m.meta.project != *project_filter) continue;
        if (auto row = search_filter(query, index, m)) rows.push_back(std::move(*row));
    }
    return rows;
}

const std::vector<MeetingListRow>& ListFilter::rows(const std::vector<meeting::MeetingEntry>& meetings,
                                                    std::uint64_t list_version,
                                                    const std::optional<std::string>& project_filter,
                                                    std::string_view query, const SearchIndex& index,
                                                    std::uint64_t index_version) {
    // valid_ stops the first call from matching the zero versions the members start with.
    const bool same_input = valid_ && list_version == list_version_ && index_version == index_version_ &&
                            project_filter == project_filter_ && meetings.size() == count_;
    if (same_input && query == query_) return rows_;
    // Typing on narrows: a text holding the new query holds the old one too.
    const bool narrowing = same_input && contains(query, query_);
    std::vector<std::size_t> candidates;
    if (narrowing) {
        // These indices already passed the project filter and stay in list order. After "an" kept
        // meetings 2 and 5, "anna" tests just those two; going back to "an" takes the other branch
        // and tries the whole list.
        candidates = std::move(kept_);
    } else {
        candidates.reserve(meetings.size());
        for (std::size_t i = 0; i < meetings.size(); ++i)
            if (!project_filter || meetings[i].meta.project == *project_filter) candidates.push_back(i);
    }
    rows_.clear();
    kept_.clear();
    for (const std::size_t i : candidates) {
        if (auto row = search_filter(query, index, meetings[i])) {
            rows_.push_back(std::move(*row));
            // Recorded in step with rows_, ready to be the candidates of a longer query.
            kept_.push_back(i);
        }
    }
    valid_ = true;
    list_version_ = list_version;
    index_version_ = index_version;
    project_filter_ = project_filter;
    count_ = meetings.size();
    // Stored as an owned copy, because the view's text may change before the next call.
    query_ = std::string(query);
    return rows_;
}

}  // namespace sorvik::ui::meetings
