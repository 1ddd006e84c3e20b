/*
 * Builds a meeting's notes as one Markdown text and writes it to the meeting's notes path. A
 * single string is passed by reference through the block helpers, and each appends to its end, so
 * the order of calls in notes_markdown is the order of the document. A list without entries leaves
 * out its heading too, and a block that is written ends in a blank line, so the next one can
 * follow without knowing what came before. Transcript labels become names through
 * speaker_label_name, and fixed wording goes through tr for translation. Nothing is kept between
 * calls.
 */
#include "render/render.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "util/atomic.hpp"
#include "util/local_time.hpp"
#include "util/text.hpp"

namespace sorvik::render {

namespace {

// Blanks at the ends would stop the "_" and "**" markers around a text from counting as emphasis
// in Markdown.
std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }
// Returns an owned string, so that headings and phrases can be joined with +.
std::string tr(std::string_view key) { return std::string(i18n::tr(key)); }

// The leading blank is part of the result, so callers append it without a check and an absent time
// leaves no stray space. For example, 75.0 gives " `01:15`" and 3600.0 gives " `01:00:00`".
std::string stamp(const std::optional<double>& at) {
    return at ? " `" + short_time(*at) + "`" : std::string();
}

void section(std::string& out, std::string_view title) {
    out += "## ";
    out += title;
    out += "\n\n";
}

void bullet_list(std::string& out, std::string_view title, const std::vector<std::string>& items) {
    if (items.empty()) return;
    section(out, title);
    for (const auto& item : items) out += "- " + trimmed(item) + "\n";
    out += "\n";
}

void action_items(std::string& out, const model::Analysis& a) {
    if (a.action_items.empty()) return;
    section(out, tr("Action items"));
    for (const auto& item : a.action_items) {
        out += "- [ ] " + trimmed(item.task);
        if (item.owner) out += " \u2014 **" + *item.owner + "**";
        else out += " \u2014 *" + tr("unassigned") + "*";
        if (item.due) out += " (" + i18n::tr_args("due {date}", {{"date", *item.due}}) + ")";
        // Any priority other than "low" or "high", including an empty one, adds no mark.
        if (item.priority == "low") out += " \u26AA";
        else if (item.priority == "high") out += " \U0001F534";
        out += stamp(item.at) + "\n";
        // The two leading spaces nest the context under its task; at the margin it would become an
        // item of its own.
        if (item.context && !base::is_blank(*item.context)) out += "  - _" + trimmed(*item.context) + "_\n";
    }
    out += "\n";
}

void follow_ups(std::string& out, const model::Analysis& a) {
    if (a.follow_ups.empty()) return;
    section(out, tr("Follow-ups from previous meetings"));
    for (const auto& f : a.follow_ups) {
        out += "- ";
        const auto [emoji, label] = follow_up_status(f.status);
        // follow_up_status gives an empty label for a status it doesn't know; the item is then
        // listed without one instead of being dropped.
        if (!label.empty()) out += emoji + " **" + label + "** \u2014 ";
        out += trimmed(f.item);
        if (f.update && !base::is_blank(*f.update)) out += " \u2014 " + trimmed(*f.update);
        if (f.from && !base::is_blank(*f.from)) out += " _(" + tr("from") + " " + trimmed(*f.from) + ")_";
        out += stamp(f.at) + "\n";
    }
    out += "\n";
}

void decisions(std::string& out, const model::Analysis& a) {
    if (a.decisions.empty()) return;
    section(out, tr("Decisions"));
    for (const auto& d : a.decisions) {
        out += "- " + trimmed(d.decision);
        if (d.by) out += " \u2014 " + *d.by;
        out += stamp(d.at) + "\n";
    }
    out += "\n";
}

void clarifications(std::string& out, const model::Analysis& a) {
    if (a.clarifications.empty()) return;
    section(out, tr("Needs clarification"));
    for (const auto& c : a.clarifications) {
        out += "- " + trimmed(c.question);
        if (c.ask) out += " \u2192 **" + *c.ask + "**";
        out += stamp(c.at) + "\n";
        if (c.why && !base::is_blank(*c.why)) out += "  - " + trimmed(*c.why) + "\n";
    }
    out += "\n";
}

void speakers(std::string& out, const meeting::MeetingEntry& m, const model::Transcript& t, const model::Analysis& a) {
    if (a.speakers.empty()) return;
    section(out, tr("Who said what"));
    for (const auto& s : a.speakers) {
        std::string name = s.name;
        // The name in the analysis is only the fallback: a name found through the label replaces
        // it, so renaming a speaker shows here without a new analysis. If the lookup returns just
        // the label, the analysis's name is kept, as it says at least as much.
        if (!s.label.empty()) {
            std::string known = speaker_label_name(t, m, s.label);
            if (known != s.label) name = std::move(known);
        }
        out += "### " + name;
        if (s.role && !base::is_blank(*s.role)) out += " \u2014 " + *s.role;
        out += "\n\n";
        if (s.evidence && !base::is_blank(*s.evidence)) {
            out += "_" + i18n::tr_args("Identified by: {evidence}", {{"evidence", trimmed(*s.evidence)}}) + "_\n\n";
        }
        for (const auto& c : s.contributions) out += "- " + trimmed(c) + "\n";
        // Closes each speaker's list before the next "###" heading, which is why no blank line is
        // added after the loop.
        out += "\n";
    }
}

}  // namespace

// Maps a stored status to its emoji and translated label. The match is exact and case-sensitive,
// so "Done" is not found while "done" is.
std::pair<std::string, std::string> follow_up_status(std::string_view status) {
    static constexpr std::pair<std::string_view, std::pair<std::string_view, std::string_view>> kStatuses[] = {
        {"done", {"\u2705", "Done"}},
        {"open", {"\u23F3", "Still open"}},
        {"changed", {"\u270F\uFE0F", "Changed"}},
        {"dropped", {"\u26D4", "Dropped"}},
        {"in_progress", {"\U0001F504", "In progress"}},
        {"not_discussed", {"\u26A0\uFE0F", "Not discussed"}},
    };
    for (const auto& [stored, shown] : kStatuses) {
        // The table holds translation keys, not translated text; the translation happens at each
        // call.
        if (stored == status) return {std::string(shown.first), tr(shown.second)};
    }
    // Two empty strings mean an unknown status, which callers detect by the empty label.
    return {};
}

void meeting_header(std::string& out, const meeting::MeetingEntry& m, std::string_view title) {
    out += "# ";
    out += title;
    out += "\n\n";
    // Collected first and joined afterwards, so the separator stands only between fields that are
    // present. The date is always there, so the line is never empty.
    std::vector<std::string> fields;
    fields.push_back("**" + tr("Date") + ":** " + meeting::format_date_time(m));
    if (m.meta.duration_secs > 0) fields.push_back("**" + tr("Duration") + ":** " + util::format_duration(m.meta.duration_secs));
    if (!m.meta.apps.empty()) fields.push_back("**" + tr("App") + ":** " + fmt::format("{}", fmt::join(m.meta.apps, ", ")));
    out += fmt::format("{}", fmt::join(fields, " \u00B7 "));
    out += "\n\n";
}

// Lists each speaker label once, in the order of first speaking: segments by S1, ME, S1 give two
// entries, S1's first.
std::vector<std::string> participant_list(const meeting::MeetingEntry& m, const model::Transcript& transcript) {
    std::vector<std::string> labels;
    for (const auto& segment : transcript.segments) {
        if (std::find(labels.begin(), labels.end(), segment.speaker) == labels.end()) labels.push_back(segment.speaker);
    }
    std::vector<std::string> entries;
    for (const auto& label : labels) {
        const std::string name = speaker_label_name(transcript, m, label);
        // The label follows the name so that a reader can match it to the transcript: S1 named
        // "Ana" becomes "Ana (S1)". A name equal to its label stands alone, avoiding "S1 (S1)",
        // and so does the user's own.
        entries.push_back(name == label || label == "ME" ? name : name + " (" + label + ")");
    }
    return entries;
}

std::string notes_markdown(const meeting::MeetingEntry& m, const model::Transcript& transcript,
                           const model::Analysis& a, std::span<const ExtractedFile> context) {
    std::string out;
    // The meeting's own title wins over the one from the analysis; a title of blanks counts as
    // missing in both, and display_title is the last resort.
    std::string title = !base::is_blank(m.meta.title) ? m.meta.title : !base::is_blank(a.title) ? a.title : meeting::display_title(m);
    meeting_header(out, m, title);
    const auto participants = participant_list(m, transcript);
    if (!participants.empty()) {
        out += "**" + tr("Participants") + ":** " + fmt::format("{}", fmt::join(participants, ", ")) + "\n\n";
    }
    if (!base::is_blank(a.summary)) {
        section(out, tr("Summary"));
        out += trimmed(a.summary) + "\n\n";
    }
    action_items(out, a);
    follow_ups(out, a);
    decisions(out, a);
    clarifications(out, a);
    bullet_list(out, tr("Key points"), a.key_points);
    bullet_list(out, tr("Risks & concerns"), a.risks);
    speakers(out, m, transcript, a);
    if (!a.chapters.empty()) {
        section(out, tr("Timeline"));
        for (const auto& c : a.chapters) {
            out += "- `" + short_time(c.start) + "` **" + trimmed(c.title) + "** \u2014 " + trimmed(c.summary) + "\n";
        }
        out += "\n";
    }
    // Sections with titles supplied by the analysis itself, which are therefore not translated;
    // one without items disappears with its title.
    for (const auto& extra : a.extra) bullet_list(out, trimmed(extra.title), extra.items);
    bullet_list(out, tr("Transcript caveats"), a.transcript_issues);
    if (!context.empty()) {
        section(out, tr("Context files"));
        for (const auto& file : context) {
            out += "- " + file.name;
            if (file.note) out += " \u2014 " + *file.note;
            out += "\n";
        }
        out += "\n";
    }
    std::string date;
    if (a.generated_at) {
        // Adding the stored offset gives the wall time where the analysis was made, not that of
        // the machine rendering it: 22:30 UTC with an offset of two hours prints 00:30 on the next
        // day.
        const std::chrono::sys_seconds wall =
            std::chrono::floor<std::chrono::seconds>(a.generated_at->instant) + a.generated_at->offset;
        date = fmt::format("{:%Y-%m-%d %H:%M}", util::wall_fields(wall));
    }
    out += "---\n*" + i18n::tr_args("Written {date} by {backend}.", {{"date", date}, {"backend", a.backend}}) + "*\n";
    return out;
}

Status write_notes_md(const meeting::MeetingEntry& m, const model::Transcript& transcript,
                      const model::Analysis& analysis, std::span<const ExtractedFile> context) {
    // The whole text is built before the write starts, and the outcome of the write is handed to
    // the caller as it is.
    return util::write_atomic_within(m.dir, meeting::notes_path(m), notes_markdown(m, transcript, analysis, context));
}

}  // namespace sorvik::render
