/*
 * Works out which action items of a project's meetings are finished and writes the earlier
 * meetings up as prompt text. project_history loads the analysed meetings and looks through the
 * later ones for follow-ups that close an item, comparing texts by way of normalize_item_text.
 * project_history_text runs it up to the current meeting, then walks the meetings again and lets
 * block_of look up each item's state in that result. The remaining functions list projects to
 * choose from and check a project id. No state is kept between calls.
 */
#include "analysis/history.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "project/project.hpp"
#include "util/text.hpp"

namespace sorvik::analysis {
namespace {


// Kept as a pair because the creation time and the ticked items sit in the entry, while the texts
// and follow-ups sit in the analysis.
struct Analysed {
    meeting::MeetingEntry entry;
    model::Analysis analysis;
};

// Keeps the order of list_in_project, which the callers rely on. An entry is moved only after its
// analysis has been loaded from it.
std::vector<Analysed> analysed_meetings(const config::Config& config, std::string_view project_id) {
    std::vector<Analysed> out;
    for (meeting::MeetingEntry& entry : meeting::list_in_project(config, project_id))
        if (auto analysis = meeting::load_analysis(entry)) out.push_back({std::move(entry), std::move(*analysis)});
    return out;
}

// Compares instants, so meetings recorded at different offsets still order correctly. Equal
// instants are not before each other.
bool before(const model::DateTime& a, const model::DateTime& b) { return a.instant < b.instant; }

// The offset is added before rounding down to days, which gives the date on the meeting's own
// clock: 23:30 on the 1st with an offset of two hours is the 2nd.
std::string day_text(const model::DateTime& at) {
    using namespace std::chrono;
    const year_month_day ymd{floor<days>(floor<seconds>(at.instant) + at.offset)};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

std::string meeting_title(const Analysed& m) {
    return base::is_blank(m.analysis.title) ? meeting::display_title(m.entry) : m.analysis.title;
}

// Exact, lower-case match; any other status counts as open. project_history and block_of share it
// so that both agree on what closes an item.
bool closes(const std::string& status) { return status == "done" || status == "dropped"; }

// The leading space belongs to the part, so a missing or blank value leaves no gap: " (due:
// Friday)" or nothing.
std::string optional_part(const char* label, const std::optional<std::string>& value) {
    if (!value || base::is_blank(*value)) return {};
    return fmt::format(" ({}: {})", label, *value);
}

// `items` must come from project_history over a range that includes `m`, since items missing from
// it are shown as open. The leading line break puts a blank line between joined blocks.
std::string block_of(const Analysed& m, const std::vector<ProjectActionItem>& items) {
    const model::Analysis& a = m.analysis;
    std::string block = fmt::format("\n### {} — {}\n", day_text(m.entry.meta.created_at), meeting_title(m));
    if (!base::is_blank(a.summary)) block += fmt::format("Summary: {}\n", base::trim_unicode_space(a.summary));
    for (std::size_t i = 0; i < std::min<std::size_t>(a.decisions.size(), 6); ++i)
        block += fmt::format("- Decision: {}\n", base::trim_unicode_space(a.decisions[i].decision));
    for (std::size_t i = 0; i < std::min<std::size_t>(a.action_items.size(), 12); ++i) {
        const model::ActionItem& item = a.action_items[i];
        // Trimmed because ProjectActionItem holds its task trimmed and the lookup below needs
        // equal text. Two items with the same text in one meeting both show as done once either
        // is.
        const std::string_view task = base::trim_unicode_space(item.task);
        const bool done = std::any_of(items.begin(), items.end(), [&](const ProjectActionItem& p) {
            return p.done && p.meeting_dir == m.entry.dir && p.task == task;
        });
        block += fmt::format("- Action item [{}]: {}{}{}\n", done ? "done" : "open", task, optional_part("owner", item.owner),
                             optional_part("due", item.due));
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(a.clarifications.size(), 6); ++i)
        block += fmt::format("- Open question: {}\n", base::trim_unicode_space(a.clarifications[i].question));
    // Counts only the follow-ups written, so closed ones do not use up the eight places.
    std::size_t open = 0;
    for (const model::FollowUp& f : a.follow_ups) {
        if (open == 8) break;
        if (closes(f.status)) continue;
        ++open;
        block += fmt::format("- Still open from an earlier meeting{}: {}\n", f.from ? fmt::format(" ({})", *f.from) : "",
                             base::trim_unicode_space(f.item));
    }
    return block;
}

}  // namespace

// A space is written only when another character follows it, which drops white space at both ends
// and shortens runs. "  Send  the Report!. " becomes "send the report". Ill-formed bytes are
// copied unchanged.
std::string normalize_item_text(std::string_view text) {
    const std::string lower = util::lowercase(text);
    std::string out;
    std::string_view rest = lower;
    std::size_t i = 0;
    bool pending_space = false;
    while (i < rest.size()) {
        const auto [cp, len, valid] = base::decode_utf8(rest, i);
        if (valid && base::is_unicode_space(cp)) {
            pending_space = !out.empty();
        } else {
            if (pending_space) out += ' ';
            pending_space = false;
            out.append(rest.substr(i, len));
        }
        i += len;
    }
    // Repeats because marks can be stacked, as in "!.". The two full-width marks take three bytes
    // each in UTF-8.
    while (true) {
        if (out.ends_with('.') || out.ends_with('!')) out.pop_back();
        else if (out.ends_with("。") || out.ends_with("！")) out.resize(out.size() - 3);
        else break;
    }
    return out;
}

// Equal texts match at any length; one containing the other counts only if the contained one has
// at least 13 characters. "Send the report" (15) matches "Send the report to the client", while
// "Call back" (9) needs an equal text. An empty text matches nothing.
bool item_texts_match(std::string_view follow_up, std::string_view task) {
    const std::string a = normalize_item_text(follow_up);
    const std::string b = normalize_item_text(task);
    if (a.empty()) return false;
    if (a == b) return true;
    return (base::utf8_length(a) >= 13 && b.find(a) != std::string::npos) ||
           (base::utf8_length(b) >= 13 && a.find(b) != std::string::npos);
}

std::vector<ProjectActionItem> project_history(const config::Config& config, std::string_view project_id,
                                               std::optional<model::DateTime> limit) {
    const std::vector<Analysed> meetings = analysed_meetings(config, project_id);
    // The limit holds for the items and also for the meetings that may close them, so a past
    // meeting's history shows nothing decided later. Being strict, it also shuts out the meeting
    // whose creation time is the limit.
    auto in_range = [&](const Analysed& m) { return !limit || before(m.entry.meta.created_at, *limit); };
    std::vector<ProjectActionItem> items;
    for (const Analysed& m : meetings) {
        if (!in_range(m)) continue;
        for (const model::ActionItem& action : m.analysis.action_items) {
            ProjectActionItem item{m.entry.dir, meeting_title(m), m.entry.meta.created_at,
                                   std::string(base::trim_unicode_space(action.task)), action.owner, action.due};
            const auto& ticked = m.entry.meta.done_items;
            // Ticks are compared with the task exactly as the analysis holds it, not with the
            // trimmed copy in `item`.
            item.done = std::find(ticked.begin(), ticked.end(), action.task) != ticked.end();
            // The first closing meeting in list order supplies the note. An item ticked in its own
            // meeting leaves at once and has no note.
            for (const Analysed& later : meetings) {
                if (item.done) break;
                if (!before(m.entry.meta.created_at, later.entry.meta.created_at) || !in_range(later)) continue;
                for (const model::FollowUp& f : later.analysis.follow_ups) {
                    if (!closes(f.status) || !item_texts_match(f.item, action.task)) continue;
                    item.done = true;
                    item.done_note = fmt::format("{} — {}", day_text(later.entry.meta.created_at), meeting_title(later));
                    break;
                }
            }
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::string project_history_text(const config::Config& config, const model::Project& project,
                                 const meeting::MeetingEntry& current) {
    const auto items = project_history(config, project.id, current.meta.created_at);
    std::string history;
    std::size_t blocks = 0;
    for (const meeting::MeetingEntry& entry : meeting::list_in_project(config, project.id)) {
        if (entry.meta.id == current.meta.id || !before(entry.meta.created_at, current.meta.created_at)) continue;
        auto analysis = meeting::load_analysis(entry);
        if (!analysis) continue;
        const std::string block = block_of(Analysed{entry, std::move(*analysis)}, items);
        // Stops instead of trying a shorter, older meeting, so no meeting is passed over for its
        // size. With 11000 bytes gathered, a block of 1500 would make 12500 and ends the history;
        // a newest block above 12000 leaves it empty.
        if (history.size() + block.size() > kMaxHistoryBytes) break;
        history += block;
        if (++blocks == kMaxHistoryMeetings) break;
    }
    return history;
}

std::vector<std::string> project_choice_lines(const std::vector<model::Project>& projects) {
    std::vector<std::string> lines;
    for (const model::Project& p : projects) {
        if (p.archived) continue;
        // Cutting before trimming also removes white space left at the cut. A blank description
        // adds no dash.
        const std::string_view about = base::trim_unicode_space(base::utf8_prefix(p.description, 300));
        lines.push_back(fmt::format("- {}: {}{}", p.id, p.name, about.empty() ? "" : fmt::format(" — {}", about)));
    }
    return lines;
}

// Turns an id whose project cannot be loaded into no project, so callers need not check again. The
// test for a missing id must come first, as the id is read right after it.
std::optional<std::string> existing_project(const std::optional<std::string>& id) {
    if (!id || !project::load(*id)) return std::nullopt;
    return id;
}

}  // namespace sorvik::analysis
