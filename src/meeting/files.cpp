// Meeting folders: naming and creating them, the paths of their files, and their readers.
#include "meeting/meeting.hpp"

#include <algorithm>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "paths/paths.hpp"
#include "util/atomic.hpp"
#include "util/log.hpp"
#include "util/json.hpp"
#include "util/local_time.hpp"
#include "util/text.hpp"

namespace sorvik::meeting {

namespace fs = std::filesystem;

namespace {

// The wall-clock fields of `t` in the offset it carries.
std::chrono::sys_seconds wall_clock(const model::DateTime& t) {
    // Adding the offset gives a value whose UTC fields read as the local time. It is good for
    // formatting only, since it is no longer the true instant. The floor rounds down before 1970
    // as well, where a cast would round up.
    return std::chrono::floor<std::chrono::seconds>(t.instant) + t.offset;
}

// Follows links, so a link whose target is gone counts as not there. The error code form keeps a
// failed look-up from throwing.
bool exists_no_error(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::status(p, ec));
}

}  // namespace

fs::path meetings_dir(const config::Config& config) {
    // A setting of nothing but spaces counts as not set.
    const std::string_view trimmed = base::trim_unicode_space(config.storage_dir);
    if (!trimmed.empty()) return fs::path(util::expand_tilde(trimmed));
    return paths::app_dir() / "meetings";
}

Result<MeetingEntry> create(const config::Config& config, std::string_view title, const model::Source& source,
                            std::string_view name_hint) {
    return create_at(config, title, source, name_hint, model::DateTime::now());
}

Result<MeetingEntry> create_at(const config::Config& config, std::string_view title, const model::Source& source,
                               std::string_view name_hint, const model::DateTime& now) {
    const fs::path root = meetings_dir(config);
    if (auto made = util::create_private_folders(root); !made)
        return fail(std::move(made.error()).context(fmt::format("creating {}", base::display(root))));
    std::error_code ec;

    const std::string slug = util::slug(name_hint.empty() ? title : name_hint);
    // For example "2025-03-05_143007", in the offset `now` carries. A slug that comes out empty
    // adds no "_".
    std::string base = fmt::format("{:%Y-%m-%d_%H%M%S}", util::wall_fields(wall_clock(now)));
    if (!slug.empty()) base += "_" + slug;

    // The folder is made with a create that fails when it exists, so a name taken by another
    // process between the test and the create moves on to the next candidate instead of sharing.
    std::string candidate = base;
    for (unsigned n = 2;; ++n) {
        const fs::path dir = root / candidate;
        if (!exists_no_error(dir)) {
            // This create, not the test above, decides who owns the name. Only EEXIST goes on to
            // the next name; any other error, such as a read-only disk, would repeat for every
            // candidate, so it ends the loop.
            if (::mkdir(dir.c_str(), static_cast<mode_t>(util::kPrivateFolderMode)) == 0) break;
            if (errno != EEXIST) return fail(ErrorChain::os_errno(errno));
        }
        // The number is added to the last candidate, not to the base, so the third try ends in
        // "-2-3".
        candidate += fmt::format("-{}", n);
    }

    // The folder is on disk from here on, and a failure below leaves it there. The list passes
    // over a folder without "meeting.json".
    MeetingEntry m{.dir = root / candidate, .meta = {}};
    SORVIK_TRY_VOID(util::create_private_folders(context_dir(m)));

    // The id is the folder's name at creation. It starts with the date and time, which is what
    // lets `resolve` find a meeting by the start of its id.
    m.meta.id = candidate;
    m.meta.title = std::string(title);
    m.meta.created_at = now;
    m.meta.source = source;
    m.meta.user_name = config.user_name;
    m.meta.status = model::MeetingStatus::Recording;
    SORVIK_TRY_VOID(save(m));
    return m;
}

Result<MeetingEntry> load(const fs::path& dir) {
    auto meta = SORVIK_TRY(util::read_json<model::MeetingMeta>(dir / "meeting.json"));
    // The id comes from the file, not from the folder's name, so a renamed folder keeps its old
    // id.
    return MeetingEntry{.dir = dir, .meta = std::move(meta)};
}

// The folder must be there: a meeting deleted from outside is never made again by a late write.
Status save(const MeetingEntry& m) { return util::write_json_within(m.dir, meta_path(m), m.meta); }

fs::path meta_path(const MeetingEntry& m) { return m.dir / "meeting.json"; }
fs::path lock_path(const MeetingEntry& m) { return m.dir / ".lock"; }
fs::path update_lock_path(const MeetingEntry& m) { return m.dir / ".meeting.json.lock"; }
fs::path transcript_lock_path(const MeetingEntry& m) { return m.dir / ".transcript.lock"; }
fs::path crash_note_path(const MeetingEntry& m) { return m.dir / ".processing-crashed"; }
fs::path notes_path(const MeetingEntry& m) { return m.dir / "notes.md"; }
fs::path context_dir(const MeetingEntry& m) { return m.dir / "context"; }
fs::path analysis_path(const MeetingEntry& m) { return m.dir / "analysis.json"; }
fs::path transcript_path(const MeetingEntry& m) { return m.dir / "transcript.json"; }
fs::path transcript_md_path(const MeetingEntry& m) { return m.dir / "transcript.md"; }
fs::path raw_transcript_path(const MeetingEntry& m) { return m.dir / "transcript.raw.json"; }
fs::path work_dir(const MeetingEntry& m) { return m.dir / "work"; }
fs::path documents_dir(const MeetingEntry& m) { return m.dir / "documents"; }
fs::path voices_path(const MeetingEntry& m) { return m.dir / "voices.json"; }

fs::path track_path(const MeetingEntry& m, model::TrackKind kind) {
    switch (kind) {
        case model::TrackKind::Mic:
            return m.dir / "mic.wav";
        case model::TrackKind::System:
            return m.dir / "system.wav";
        case model::TrackKind::Mixed:
            // Leaves the switch for the return below, which also covers a value outside the enum.
            break;
    }
    return m.dir / "audio.wav";
}

ErrorChain load_error(const fs::path& file, ErrorChain read_error, std::string_view missing) {
    std::error_code ec;
    // The link itself is looked at, not its target: a dangling link is reported as damaged, not as
    // missing. When the file is absent, the read error is dropped, since `missing` says it better.
    if (!fs::exists(fs::symlink_status(file, ec))) return ErrorChain::msg(std::string(missing));
    return ErrorChain::caused_by(ErrorChain::msg(fmt::format("{} is damaged", base::display(file.filename()))),
                                 std::move(read_error));
}

Result<model::Transcript> load_transcript(const MeetingEntry& m) {
    constexpr std::string_view kNone = "this meeting has no transcript yet";
    auto refined = util::read_json<model::Transcript>(transcript_path(m));
    if (refined) return refined;
    // Read before the refined file is looked at again, because both paths below need it. A refined
    // file that is merely absent falls back to the raw one without a warning.
    auto raw = load_raw_transcript(m);
    std::error_code ec;
    // The refined file could not be read although it is there, so it is damaged and not just still
    // to come.
    if (fs::exists(fs::symlink_status(transcript_path(m), ec))) {
        static std::mutex mutex;
        static std::set<fs::path> warned;
        const std::lock_guard lock(mutex);
        // `second` is true only for the first insert of a path, so repeated reads of one damaged
        // transcript log a single warning. The set is shared by all threads, hence the mutex.
        if (warned.insert(transcript_path(m)).second) {
            util::log::get("sorvik::meeting")
                ->warn("{} is damaged ({}); the raw transcript is shown in its place",
                       base::display(transcript_path(m)), refined.error().full());
        }
        // The refined file is blamed here, even if the raw one is damaged too. Its error is moved
        // out only now, after the warning has used it.
        if (!raw) return fail(load_error(transcript_path(m), std::move(refined.error()), kNone));
        return raw;
    }
    // With no refined file, the raw one decides: absent means no transcript yet, present means
    // damaged.
    if (!raw) return fail(load_error(raw_transcript_path(m), std::move(raw.error()), kNone));
    return raw;
}

Result<model::Analysis> read_analysis(const MeetingEntry& m) {
    auto a = util::read_json<model::Analysis>(analysis_path(m));
    if (!a) return fail(load_error(analysis_path(m), std::move(a.error()), "this meeting has no notes yet"));
    return a;
}

Result<model::Transcript> load_raw_transcript(const MeetingEntry& m) {
    return util::read_json<model::Transcript>(raw_transcript_path(m));
}

// Absent and damaged look the same to the caller here; `read_analysis` and `analysis_damaged` tell
// them apart.
std::optional<model::Analysis> load_analysis(const MeetingEntry& m) {
    auto a = util::read_json<model::Analysis>(analysis_path(m));
    if (!a) return std::nullopt;
    return std::move(*a);
}

bool analysis_damaged(const MeetingEntry& m) {
    std::error_code ec;
    // Only a definite "not found" counts as absent. A status that cannot be determined goes on to
    // the read, whose failure then counts as damage.
    if (fs::symlink_status(analysis_path(m), ec).type() == fs::file_type::not_found) return false;
    return !load_analysis(m);
}

Result<std::optional<fs::path>> keep_damaged_analysis(const MeetingEntry& m) {
    if (!analysis_damaged(m)) return std::optional<fs::path>{};
    const fs::path file = analysis_path(m);
    std::error_code ec;
    fs::path aside = file;
    aside += ".damaged";
    // rename replaces an existing target without a word, so a free name is looked for first, or an
    // earlier damaged copy would be lost. Links are not followed, so a dangling link also counts
    // as taken.
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        // Starts again from the plain name each round, so the suffixes do not pile up: ".damaged",
        // ".damaged-2", ".damaged-3".
        aside = file;
        aside += fmt::format(".damaged-{}", n);
    }
    if (::rename(file.c_str(), aside.c_str()) != 0)
        return fail(ErrorChain::os_errno(errno).context(fmt::format("keeping the damaged {} aside", base::display(file))));
    util::log::get("sorvik::meeting")->warn("{}: the damaged notes were kept as {}", m.meta.id, base::display(aside));
    return std::optional<fs::path>(std::move(aside));
}

std::vector<fs::path> context_files(const MeetingEntry& m) {
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing folder sets `ec` and gives an empty list. An error part way ends the walk and
    // keeps the files found so far.
    fs::directory_iterator it(context_dir(m), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // The status follows links, so a link to a file is taken while subfolders are left out.
        if (!fs::is_regular_file(fs::status(it->path(), sec))) continue;
        const std::string name = it->path().filename().string();
        if (base::is_valid_utf8(name) && name.starts_with('.')) continue;
        files.push_back(it->path());
    }
    // Directory order is unspecified; sorting gives the same order on each call.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::pair<model::TrackKind, fs::path>> audio_tracks(const MeetingEntry& m) {
    std::vector<std::pair<model::TrackKind, fs::path>> tracks;
    for (auto kind : {model::TrackKind::Mic, model::TrackKind::System, model::TrackKind::Mixed}) {
        fs::path p = track_path(m, kind);
        if (exists_no_error(p)) tracks.emplace_back(kind, std::move(p));
    }
    return tracks;
}

std::vector<std::pair<std::string, fs::path>> list_documents(const MeetingEntry& m) {
    std::vector<std::pair<std::string, fs::path>> docs;
    std::error_code ec;
    // Only regular files inside the folder: a link (of the folder or of a document) could show
    // and let the editor overwrite any file the user can read, /etc/passwd say.
    if (fs::symlink_status(documents_dir(m), ec).type() != fs::file_type::directory) return docs;
    fs::directory_iterator it(documents_dir(m), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // The match is case-sensitive, so "a.MD" is left out. A file named just ".md" has no
        // extension by the library's rules and is left out too.
        if (it->path().extension() != ".md") continue;
        std::error_code type_ec;
        if (it->symlink_status(type_ec).type() != fs::file_type::regular || type_ec) continue;
        // The stem drops only the last extension: "plan.v2.md" is listed as "plan.v2".
        docs.emplace_back(it->path().stem().string(), it->path());
    }
    std::sort(docs.begin(), docs.end());
    return docs;
}

std::string display_title(const MeetingEntry& m) {
    // The trim serves only the blank test; the title is returned with any outer spaces it has.
    if (!base::trim_unicode_space(m.meta.title).empty()) return m.meta.title;
    const std::string label = m.meta.apps.empty() ? std::string("Meeting") : m.meta.apps.front();
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto wall = wall_clock(m.meta.created_at);
    // Splits the local time into a day and the time since its midnight: March 5 at 14:30 leaves 14
    // h 30 min. Month 3 then reads index 2 of the table, "Mar".
    const auto day = std::chrono::floor<std::chrono::days>(wall);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss hms{wall - day};
    return fmt::format("{} \u2014 {} {}, {:02}:{:02}", label, kMonths[unsigned(ymd.month()) - 1], unsigned(ymd.day()),
                       hms.hours().count(), hms.minutes().count());
}

std::string format_date_time(const MeetingEntry& m) {
    const model::MeetingMeta& meta = m.meta;
    const auto wall = wall_clock(meta.created_at);
    const std::string date = fmt::format("{:%Y-%m-%d}", util::wall_fields(wall));
    const std::string time = fmt::format("{:%H:%M}", util::wall_fields(wall));
    const auto source = meta.date_source;
    // Only the day is known, so a time would claim more than the data holds.
    if (source == model::DateSource::FileNameDay || source == model::DateSource::UserDay) return date;
    const bool imported = std::holds_alternative<model::Imported>(meta.source);
    // `source` is optional, and an empty one equals no enum value. Without a source, an import is
    // approximate, while a meeting from any other source falls through to the exact form below.
    if (source == model::DateSource::FileTime || (imported && !source)) return date + " \u2248" + time;
    return date + " " + time;
}

void append_log(const MeetingEntry& m, std::string_view text) { append_log_at(m, text, model::DateTime::now()); }

void append_log_at(const MeetingEntry& m, std::string_view text, const model::DateTime& now) {
    // Append mode without creating folders: a deleted meeting stays deleted. One write per line
    // keeps lines of concurrent writers whole.
    const int fd = ::open((m.dir / "log.txt").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                          static_cast<mode_t>(util::kPrivateFileMode));
    // The log is best effort: a missing folder or a failed open must not stop the caller's work.
    if (fd < 0) return;
    const std::string line = fmt::format("{:%Y-%m-%d %H:%M:%S} {}\n", util::wall_fields(wall_clock(now)), text);
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

Result<fs::path> attach_files(const MeetingEntry& m, const fs::path& source) {
    // A meeting deleted from outside stays deleted: it must not come back holding only this file.
    return util::copy_under_free_name_within(m.dir, context_dir(m), source);
}

std::vector<FileSnapshot> file_inventory(const MeetingEntry& m) {
    // The fixed names are listed whether or not they exist, so the snapshot also records which
    // were absent. Documents come from the folder as it is now; one written later is not in the
    // snapshot at all.
    std::vector<fs::path> files;
    for (const char* name : {"transcript.raw.json", "transcript.json", "transcript.md", "analysis.json", "notes.md",
                             "meeting.json"})
        files.push_back(m.dir / name);
    files.push_back(voices_path(m));
    for (auto& [stem, path] : list_documents(m)) files.push_back(path);

    std::vector<FileSnapshot> snapshot;
    for (auto& p : files) {
        auto bytes = util::read_file(p);
        if (bytes) {
            snapshot.push_back({.path = p, .bytes = std::move(*bytes)});
            continue;
        }
        // Only a file that is not there is absent; a missing folder on the way counts as that too.
        std::error_code ec;
        // Links are not followed, so a dangling link cannot be read but still counts as there, and
        // is marked unreadable.
        const fs::file_status status = fs::symlink_status(p, ec);
        const bool absent = status.type() == fs::file_type::not_found;
        snapshot.push_back({.path = p, .unreadable = !absent, .error = absent ? std::string() : bytes.error().full()});
    }
    return snapshot;
}

}  // namespace sorvik::meeting
