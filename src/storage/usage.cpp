// Folder sizes, meeting usage, the storage report and size texts.
#include "storage/storage.hpp"

#include <algorithm>
#include <cmath>

#include <sys/stat.h>

#include <fmt/format.h>

#include "paths/paths.hpp"

namespace sorvik::storage {

namespace fs = std::filesystem;

// Calls itself on each entry of a folder. The folder adds nothing for itself, only for what it
// holds. An error while listing ends that folder's loop, and the bytes summed up to then are still
// returned.
std::uint64_t folder_size(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    if (ec || !fs::exists(st)) return 0;
    if (!fs::is_directory(st)) {
        // file_size would follow the link and give the target's length, so the link's own length
        // is taken from lstat.
        if (fs::is_symlink(st)) {
            struct stat own {};
            return ::lstat(path.c_str(), &own) == 0 ? static_cast<std::uint64_t>(own.st_size) : 0;
        }
        const auto size = fs::file_size(path, ec);
        return ec ? 0 : size;
    }
    std::uint64_t sum = 0;
    fs::directory_iterator it(path, ec), end;
    for (; !ec && it != end; it.increment(ec)) sum += folder_size(it->path());
    return sum;
}

MeetingUsage meeting_usage(const meeting::MeetingEntry& m) {
    MeetingUsage u;
    for (const auto& [kind, file] : meeting::audio_tracks(m)) u.audio_bytes += folder_size(file);
    u.context_bytes = folder_size(meeting::context_dir(m));
    u.work_bytes = folder_size(meeting::work_dir(m));
    const std::uint64_t whole = folder_size(m.dir);
    const std::uint64_t parts = u.audio_bytes + u.context_bytes + u.work_bytes;
    // The whole is measured after its parts, and files may change in between. With parts of 700
    // bytes and a whole of 650 the unsigned difference would wrap to a huge number, so it is set
    // to 0.
    u.other_bytes = whole > parts ? whole - parts : 0;
    return u;
}

bool has_transcript(const meeting::MeetingEntry& m) {
    std::error_code ec;
    // Unlike folder_size, this follows links: a link to an existing transcript counts, a dangling
    // one does not.
    return fs::exists(fs::status(meeting::transcript_path(m), ec)) ||
           fs::exists(fs::status(meeting::raw_transcript_path(m), ec));
}

std::string format_size(std::uint64_t bytes) {
    const double b = static_cast<double>(bytes);
    if (bytes < 1000) return fmt::format("{} B", bytes);
    // The unit is picked before rounding: 1500 bytes give "2 KB", and 999999 bytes give "1000 KB",
    // not "1 MB".
    if (bytes < 1000000) return fmt::format("{} KB", static_cast<std::uint64_t>(std::round(b / 1e3)));
    if (bytes < 1000000000) return fmt::format("{} MB", static_cast<std::uint64_t>(std::round(b / 1e6)));
    // Rounded to tenths before formatting: 1450000000 gives 14.5, then 15, then "1.5 GB".
    // Formatting 1.45 directly would print 1.4, as its binary value lies just below.
    return fmt::format("{:.1f} GB", std::round(b / 1e8) / 10.0);
}

StorageReport storage_report(const config::Config& config) {
    StorageReport report;
    report.rows = meeting::summary_rows(meeting::list_all(config));
    // The sort is stable, so rows with equal totals keep the order in which list_all gave the
    // meetings.
    std::stable_sort(report.rows.begin(), report.rows.end(),
                     [](const auto& a, const auto& b) { return a.usage.total() > b.usage.total(); });
    for (const auto& row : report.rows) {
        report.totals.audio_bytes += row.usage.audio_bytes;
        report.totals.context_bytes += row.usage.context_bytes;
        report.totals.work_bytes += row.usage.work_bytes;
        report.totals.other_bytes += row.usage.other_bytes;
    }
    report.models_bytes = folder_size(paths::models_dir());
    return report;
}

}  // namespace sorvik::storage

namespace sorvik::meeting {

std::vector<MeetingSummaryRow> summary_rows(std::vector<MeetingEntry> meetings) {
    std::vector<MeetingSummaryRow> rows;
    rows.reserve(meetings.size());
    for (auto& m : meetings)
        rows.push_back({.dir = m.dir,
                        .title = display_title(m),
                        .created_at = m.meta.created_at,
                        .usage = storage::meeting_usage(m),
                        .has_transcript = storage::has_transcript(m)});
    return rows;
}

}  // namespace sorvik::meeting
