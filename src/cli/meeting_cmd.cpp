// `list`, `show`, `edit` and `delete`, and the notes printout.
#include "cli/meeting_cmd.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "cli/terminal.hpp"
#include "meeting/update.hpp"
#include "storage/storage.hpp"
#include "util/atomic.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace sorvik::cli {

namespace fs = std::filesystem;

namespace {

Result<meeting::MeetingEntry> resolve_from_settings(std::string_view reference) {
    auto config = SORVIK_TRY(config::load());
    return meeting::resolve(config, reference);
}

// Whether `dir` is an entry directly inside the meetings folder (by real location of its parent;
// the entry itself may be a link, which is then removed as a link).
bool inside_meetings_folder(const fs::path& dir, const fs::path& root) {
    std::error_code ec;
    const fs::path normal = fs::absolute(dir, ec).lexically_normal();
    if (ec) return false;
    const fs::path name = normal.has_filename() ? normal.filename() : normal.parent_path().filename();
    const fs::path parent = normal.has_filename() ? normal.parent_path() : normal.parent_path().parent_path();
    if (name.empty() || name == "." || name == "..") return false;
    const fs::path real_parent = fs::canonical(parent, ec);
    if (ec) return false;
    const fs::path real_root = fs::canonical(root, ec);
    return !ec && real_parent == real_root;
}

}  // namespace

Status check_in_meetings_folder(std::string_view action, const meeting::MeetingEntry& m, const config::Config& config) {
    const fs::path root = meeting::meetings_dir(config);
    if (inside_meetings_folder(m.dir, root)) return {};
    return fail_fmt("refusing to {} {}: it is not a meeting folder in {}", action, base::display(m.dir), base::display(root));
}

// Notes and transcripts hold what others said and what an AI answered.
void show_document(std::string_view text) {
    write_out(outside_text(Stream::Out, text, util::Controls::KeepLines) + "\n");
}

void show_meeting(const meeting::MeetingEntry& m) {
    if (auto notes = util::read_file(meeting::notes_path(m))) {
        show_document(*notes);
    } else if (auto transcript = util::read_file(meeting::transcript_md_path(m))) {
        show_document(*transcript);
        if (m.meta.error)
            write_err(fmt::format("\nNote: analysis did not complete: {}\n",
                                  outside_text(Stream::Err, *m.meta.error, util::Controls::KeepLines)));
    }
    write_err(fmt::format("\nFiles: {}\n", outside_text(Stream::Err, base::display(m.dir))));
}

Result<std::vector<nlohmann::json>> meeting_json_row(const std::vector<meeting::MeetingEntry>& meetings) {
    std::vector<nlohmann::json> rows;
    rows.reserve(meetings.size());
    for (const auto& m : meetings) {
        const std::string dir = m.dir.string();
        if (!base::is_valid_utf8(dir)) return fail_msg("path contains invalid UTF-8 characters");
        nlohmann::json row = nlohmann::json::object();
        row["id"] = m.meta.id;
        row["dir"] = dir;
        row["meta"] = SORVIK_TRY(model::serialize_meeting_meta(m.meta));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string list_lines(const std::vector<meeting::MeetingEntry>& meetings, bool escape) {
    const auto shown = [escape](std::string text) { return escape ? util::escape_controls(text) : text; };
    std::string out;
    for (const auto& m : meetings)
        out += fmt::format("{:<36} {:>8}  {:<12} {}\n", shown(m.meta.id), util::format_duration(m.meta.duration_secs),
                           model::to_text(m.meta.status), shown(meeting::display_title(m)));
    return out;
}

// The text of the rows written straight from the records with sorted keys: the same bytes as
// writing meeting_json_row's trees, without building 5,000 trees on the way.
Result<std::string> list_json(const std::vector<meeting::MeetingEntry>& meetings) {
    util::JsonWriter w(util::JsonWriter::KeyOrder::Sorted);
    w.begin_array();
    for (const auto& m : meetings) {
        if (w.failed()) break;  // an earlier record's failure is the one to report
        const std::string dir = m.dir.string();
        if (!base::is_valid_utf8(dir)) return fail_msg("path contains invalid UTF-8 characters");
        w.begin_object();
        w.member("id", m.meta.id);
        w.member("dir", dir);
        w.member("meta", m.meta);
        w.end_object();
    }
    w.end_array();
    auto text = SORVIK_TRY(std::move(w).finish());
    return text + "\n";
}

namespace detail {

Status run_list(const cmd::List& c) {
    auto config = SORVIK_TRY(config::load());
    const meeting::MeetingList listed = meeting::list_all_counted(config);
    const auto& meetings = listed.meetings;
    // On standard error, so scripts reading the list are not disturbed.
    if (listed.unreadable > 0)
        write_err(fmt::format("Note: {} could not be read (see the log)\n",
                                     listed.unreadable == 1 ? std::string("1 meeting")
                                                            : fmt::format("{} meetings", listed.unreadable)));
    if (c.json) {
        auto text = SORVIK_TRY(list_json(meetings));
        write_out(text);
        return {};
    }
    if (meetings.empty()) {
        write_out(fmt::format("No meetings yet. Meetings are stored in {}\n",
                                     base::display(meeting::meetings_dir(config))));
        return {};
    }
    write_out(list_lines(meetings, is_terminal(Stream::Out)));
    return {};
}

Status run_show(const cmd::Show& c) {
    auto m = SORVIK_TRY(resolve_from_settings(c.meeting));
    if (c.path) {
        write_out(base::display(m.dir) + "\n");
    } else if (c.transcript) {
        auto text = util::read_file(meeting::transcript_md_path(m));
        if (!text) return fail(ErrorChain::caused_by(ErrorChain::msg("no transcript yet"), std::move(text.error())));
        show_document(*text);
    } else {
        show_meeting(m);
    }
    return {};
}

Status run_edit(const cmd::Edit& c) {
    const auto config = SORVIK_TRY(config::load());
    auto m = SORVIK_TRY(meeting::resolve(config, c.meeting));
    SORVIK_TRY_VOID(check_in_meetings_folder("edit", m, config));
    // Through the update path: a change a job saved since the lookup is kept, and a meeting
    // deleted meanwhile is not brought back.
    SORVIK_TRY_VOID(meeting::update_with(m, [&](model::MeetingMeta& meta) {
        if (c.title) meta.title = *c.title;
        if (c.participants) meta.participants = *c.participants;
        if (c.notes) meta.notes = *c.notes;
    }));
    write_out(fmt::format("updated {}\n", m.meta.id));
    return {};
}

Status run_delete(const cmd::Delete& c) {
    auto config = SORVIK_TRY(config::load());
    auto m = SORVIK_TRY(meeting::resolve(config, c.meeting));
    if (!c.yes)
        return fail_fmt("this permanently deletes {} ({}). Re-run with --yes to confirm.", m.meta.id,
                        base::display(m.dir));
    SORVIK_TRY_VOID(check_in_meetings_folder("delete", m, config));
    // Held while deleting, so no job starts on it half-way; a job at work refuses the delete.
    auto lock = SORVIK_TRY(meeting::try_lock(m));
    if (!lock) return fail_fmt("{} is being processed; delete it when the processing is done", m.meta.id);
    const std::error_code ec = storage::remove_meeting_folder(m.dir);
    meeting::release_lock(std::move(*lock));
    if (ec) return fail(ErrorChain::os(ec));
    write_out(fmt::format("deleted {}\n", m.meta.id));
    return {};
}

}  // namespace detail

}  // namespace sorvik::cli
