// The list of meetings and the lookup of a meeting reference.
#include "meeting/meeting.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "util/log.hpp"

namespace sorvik::meeting {

namespace fs = std::filesystem;

namespace {

// Without a cache every record is loaded. With one, records whose file looks unchanged are taken
// from it, and those seen in this pass form the next cache.
MeetingList read_list(const config::Config& config, ListCache* cache) {
    MeetingList result;
    std::vector<MeetingEntry>& list = result.meetings;
    std::map<fs::path, ListCache::Known> now_known;
    std::error_code ec;
    // A meetings folder that is missing or cannot be opened gives an empty list, not an error.
    fs::directory_iterator it(meetings_dir(config), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path dir = it->path();
        std::error_code sec;
        const fs::path meta = dir / "meeting.json";
        // A folder without "meeting.json" is not a meeting, so it is not counted as unreadable
        // either.
        if (!fs::exists(fs::status(meta, sec))) continue;
        std::optional<ListCache::Known> stamp;
        if (cache) {
            std::error_code tec, sec2;
            // The stamp is taken before the record is loaded. If the file changes in between, the
            // cache holds the older stamp and the next read loads it again; taken afterwards, it
            // could mark old content as current.
            const auto modified = fs::last_write_time(meta, tec);
            const auto size = fs::file_size(meta, sec2);
            if (!tec && !sec2) stamp = ListCache::Known{modified, size, {}};
            const auto known = cache->known.find(dir);
            if (stamp && known != cache->known.end() && known->second.modified == stamp->modified &&
                known->second.size == stamp->size) {
                // Copies the entry before the next line moves it out of the old cache; the order
                // matters.
                list.push_back(known->second.entry);
                now_known.emplace(dir, std::move(known->second));
                continue;
            }
        }
        auto m = load(dir);
        if (!m) {
            util::log::get("sorvik::meeting")->warn("skipping {}: {}", base::display(dir), m.error().full());
            // Not put in the cache, so the next read tries the folder again.
            ++result.unreadable;
            continue;
        }
        if (stamp) {
            stamp->entry = *m;
            now_known.emplace(dir, std::move(*stamp));
        }
        list.push_back(std::move(*m));
    }
    // Replacing the whole map drops the folders that are gone.
    if (cache) cache->known = std::move(now_known);
    std::stable_sort(list.begin(), list.end(), [](const MeetingEntry& a, const MeetingEntry& b) {
        // Compares instants, not local times: 10:00 at +02:00 is 08:00 UTC and sorts as older than
        // 09:00 UTC.
        return a.meta.created_at.instant > b.meta.created_at.instant;
    });
    return result;
}

}  // namespace

std::vector<MeetingEntry> list_all(const config::Config& config) { return read_list(config, nullptr).meetings; }

MeetingList list_all_counted(const config::Config& config) { return read_list(config, nullptr); }

MeetingList list_all_counted(const config::Config& config, ListCache& cache) { return read_list(config, &cache); }

std::vector<MeetingEntry> list_in_project(const config::Config& config, std::string_view project) {
    std::vector<MeetingEntry> list = list_all(config);
    // A meeting without a project matches no name, not even an empty one.
    std::erase_if(list, [&](const MeetingEntry& m) { return !m.meta.project || *m.meta.project != project; });
    return list;
}

Result<MeetingEntry> resolve(const config::Config& config, std::string_view reference) {
    // A blank reference (an unset shell variable) must not pick the working folder or the only
    // meeting: `delete "$ID" --yes` would remove it.
    if (base::trim_unicode_space(reference).empty())
        return fail_fmt("no meeting matching '{}' (try `sorvik list`)", reference);

    const fs::path as_path{std::string(reference)};
    std::error_code ec;
    // The path is tried first, so a folder named "last" that holds "meeting.json" wins over the
    // keyword.
    if (fs::exists(fs::status(as_path / "meeting.json", ec))) return load(as_path);

    std::vector<MeetingEntry> list = list_all(config);
    if (reference == "last" || reference == "latest") {
        if (list.empty()) return fail_msg("no meetings yet");
        // The list is sorted newest first, so its front is the latest meeting.
        return std::move(list.front());
    }
    std::vector<MeetingEntry> candidates;
    for (auto& m : list)
        if (m.meta.id.starts_with(reference)) candidates.push_back(std::move(m));
    if (candidates.size() == 1) return std::move(candidates.front());
    if (candidates.empty()) return fail_fmt("no meeting matching '{}' (try `sorvik list`)", reference);
    // "2025-03-05_143007" is also the start of "2025-03-05_143007-2". Without this step the first
    // of the two could not be picked by its id.
    for (auto& m : candidates)
        if (m.meta.id == reference) return std::move(m);
    std::string ids;
    for (const auto& m : candidates) {
        if (!ids.empty()) ids += ", ";
        ids += m.meta.id;
    }
    return fail_fmt("'{}' is ambiguous: {}", reference, ids);
}

}  // namespace sorvik::meeting
