/*
 * Draws the rows of the meeting notes: follow-ups, action items, decisions, clarifications,
 * bullets, speaker cards and chapters. Most go through list_rows, which lays out only what is in
 * view and feeds the find bar's count for the rest from running sums. For that to work, each
 * matches_of must count exactly the texts its row draws highlighted, under the same conditions.
 * Clicks change no meeting data; they leave play, copy, chapter or write requests in the RowOutput
 * for the caller. Row ids are built from the list's name and the row's index.
 */
#include "ui/meetings/notes_rows.hpp"

#include <algorithm>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "render/render.hpp"
#include "ui/find/find.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;
using theme::glyph;

namespace {

constexpr char32_t kUser = 0xE4C2, kCalendar = 0xE108, kPlay = 0xE3D0, kCopy = 0xE1CA, kCheck = 0xE182,
                   kQuestion = 0xE3E8, kArrow = 0xE06C, kMarkDone = 0xE186, kMarkOpen = 0xE45E, kCaretOpen = 0xE136,
                   kCaretClosed = 0xE13A;
// Used for the small second texts of a row: the wording as written and an action item's quoted
// context.
constexpr float kAsWrittenSize = 12.5f;

std::string item_label(char32_t icon, std::string_view key) { return glyph(icon) + "  " + std::string(i18n::tr(key)); }

std::string trimmed(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

// A text of blanks alone counts as missing, so it draws no empty line or chip. The counting
// functions use the same test, which keeps them in step with the drawing.
bool present(const std::optional<std::string>& text) { return text && !base::trim_unicode_space(*text).empty(); }

// The timestamp of a row: nothing without a time.
void timestamp(w::Gui& g, std::optional<double> at, std::string_view id, RowOutput& out) {
    if (const auto start = timestamp_button(g, at, id)) out.play_request = PlayRequest{*start, std::nullopt};
}

// The item's wording as written, under the translated text.
void as_written_line(w::Gui& g, const std::string* text) {
    // A null pointer means there is nothing to compare with, and the row gets no second line.
    if (!text) return;
    find::highlighted_text(g, *text, {.size = kAsWrittenSize, .color = theme::palette(g.dark()).blue});
}

// The clipboard text and the toast are set together, so a copy is always confirmed to the user. A
// second copy before the caller takes them replaces the first.
void copy(std::string_view text, RowOutput& out) {
    out.clipboard_text = std::string(text);
    out.toast_text = std::string(i18n::tr("Copied."));
}

// One row: a region whose secondary click opens `menu`; `body` draws the row.
void row_region(w::Gui& g, const std::string& id, w::Vec2 padding, const w::Body& body, const w::Body& menu) {
    // The body is drawn first because the frame's rectangle is known only afterwards; the sensing
    // area then covers exactly that rectangle. The suffixes keep the ids of the frame, the area
    // and the menu apart.
    const w::Response frame = w::framed(g, {.id = id, .padding = padding}, body);
    w::sense_rect(g, id + "/sense", frame.rect);
    if (menu) w::context_menu(g, id + "/menu", menu);
}

// A stamp of what a list holds: where its items are, how many, and its first and last texts (a
// reloaded list gets new storage; the texts tell two lists apart that got the same).
template <class T, class TextOf>
std::uint64_t list_stamp(const std::vector<T>& items, TextOf text_of) {
    // The multiplication binds before the xor, so the count is mixed into the scaled address.
    const std::hash<std::string_view> hash;
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(items.data()) * 0x9E3779B97F4A7C15ULL ^ items.size();
    // An empty list has no first or last text to read. The factor 31 also matters for a list of
    // one: both hashes are equal there, and a plain xor of the two would cancel to 0, while 31 + 1
    // times the hash does not. Texts in the middle are not looked at, so the stamp relies on lists
    // being replaced, not edited in place.
    if (!items.empty()) h ^= hash(text_of(items.front())) * 31 + hash(text_of(items.back()));
    return h;
}

using MatchesOf = std::function<std::uint64_t(std::size_t, std::u32string_view)>;

// The find matches of a list's rows as running sums, kept per list for one query and content.
const std::vector<std::uint64_t>& match_sums(const std::string& list_id, std::uint64_t content, std::size_t count,
                                             const std::u32string& query, const MatchesOf& matches_of) {
    // What the sums were computed for is stored beside them, so a later call can tell whether they
    // still hold.
    struct Kept {
        std::uint64_t content = 0;
        std::u32string query;
        std::vector<std::uint64_t> sums;
    };
    // Each thread has its own map, so no lock is needed. Map entries stay where they are when
    // others are added, so a returned reference outlives calls for other lists; a call for the
    // same list may rewrite the sums behind it.
    thread_local std::map<std::string, Kept, std::less<>> kept;
    Kept& k = kept[list_id];
    // The size test also catches a new entry: its sums are empty, while even a list without rows
    // needs one element. Without it a list with stamp 0 and an empty query would pass as computed.
    if (k.content != content || k.query != query || k.sums.size() != count + 1) {
        k.content = content;
        k.query = query;
        k.sums.assign(count + 1, 0);
        // Element i holds the matches before row i. Rows with 2, 0 and 3 matches give 0, 2, 2, 5,
        // so any range of rows is counted by one subtraction and the last element is the total.
        for (std::size_t i = 0; i < count; ++i) k.sums[i + 1] = k.sums[i] + matches_of(i, query);
    }
    return k.sums;
}

// The rows of a list as widgets::virtual_list draws them: only those in the view are laid out,
// the others' find matches count from sums kept for the query, and a find step to a match in a
// row off the view draws that row (and scrolls to it).
void list_rows(w::Gui& g, const std::string& list_id, std::size_t count, std::uint64_t content, float estimate,
               const MatchesOf& matches_of, const std::function<void(std::size_t)>& row) {
    find::FindState& found = find::find_state();
    // Without a query there is nothing to count, and the rows' texts are not searched at all.
    const std::vector<std::uint64_t>* sums =
        found.query.empty() ? nullptr : &match_sums(list_id, content, count, found.query, matches_of);
    std::vector<std::size_t> pinned;
    // The current match is numbered over the whole view, and counted tells how many matches came
    // before this list. A smaller current lies in something already drawn, and testing that first
    // keeps the unsigned subtraction below from wrapping.
    if (sums && found.scroll && found.current >= found.counted) {
        // Finds the row that holds the match. With sums 0, 2, 2, 5, counted 10 and current 12 the
        // offset is 2; the first larger sum is 5 at index 3, so row 2 is pinned and row 1, which
        // has no matches, is passed over. An offset of 5 or more finds the end: the match lies
        // after this list, and nothing is pinned.
        const auto it = std::upper_bound(sums->begin(), sums->end(), found.current - found.counted);
        if (it != sums->begin() && it != sums->end()) pinned.push_back(static_cast<std::size_t>(it - sums->begin()) - 1);
    }
    w::virtual_list(
        g, {.id = list_id, .count = count, .content = content, .pinned = std::move(pinned)},
        [&](std::size_t) { return estimate; }, row, [&](std::size_t first, std::size_t last) {
            // Rows that are skipped still add their matches, here those from first up to but not
            // including last. Skipping rows 0 and 1 of 0, 2, 2, 5 adds 2, so the numbering of the
            // matches in the rows below stays right.
            if (sums) find::count_cached(found, (*sums)[last] - (*sums)[first]);
        });
}

std::uint64_t matches(std::string_view text, std::u32string_view query) { return find::match_count(text, query); }

}  // namespace

// ---- What the rows show ---------------------------------------------------------------------------

FollowUpLook follow_up_look(std::string_view status, const theme::Palette& p) {
    struct Row {
        std::string_view status;
        char32_t icon;
        theme::Color colour, fill;
    };
    // The table is built on each call because its colours come from the palette passed in.
    const Row rows[] = {
        {"done", 0xE184, p.success, p.success_tint},   {"open", 0xE2B2, p.warning, p.warning_tint},
        {"not_discussed", 0xE4E0, p.warning, p.warning_tint}, {"changed", 0xE3B4, p.blue, p.card_alt},
        {"in_progress", 0xEB44, p.blue, p.card_alt},   {"dropped", 0xE4F8, p.faint_text, p.card_alt},
    };
    for (const Row& r : rows)
        if (r.status == status)
            return {r.icon, render::follow_up_status(status).second, r.colour, r.fill, status == "dropped"};
    // An unknown status gets a neutral look with an empty word, which makes notes_followup_rows
    // leave the status chip out.
    return {0xE026, {}, p.primary, p.card_alt, false};
}

std::string done_key(const std::vector<model::ActionItem>& shown, const std::vector<model::ActionItem>& as_written,
                     std::size_t index) {
    // The key is the task as written, so a tick set while a translation is shown also holds for
    // the original. If the written list has 2 items, index 2 falls back to the shown task; an
    // index past both lists gives an empty key.
    if (index < as_written.size()) return as_written[index].task;
    return index < shown.size() ? shown[index].task : std::string();
}

bool is_done(const model::MeetingMeta& meta, std::string_view key) {
    // Items are recognised by their exact text: two items with the same wording share one mark,
    // and an item that is reworded loses it.
    return std::find(meta.done_items.begin(), meta.done_items.end(), key) != meta.done_items.end();
}

// The chips come in a fixed order: owner, due date, priority. A missing owner is shown as a
// warning, while a missing date adds nothing, and of the priorities only "high" gets a chip.
std::vector<Chip> action_item_chips(const model::ActionItem& item, const theme::Palette& p) {
    std::vector<Chip> chips;
    if (!item.owner)
        chips.push_back({std::string(i18n::tr("unassigned")), p.warning, p.warning_tint});
    else
        chips.push_back({glyph(kUser) + " " + *item.owner, p.text, p.card_alt});
    if (item.due) chips.push_back({glyph(kCalendar) + " " + *item.due, p.blue, p.card_alt});
    if (item.priority && *item.priority == "high") chips.push_back({std::string(i18n::tr("high")), p.danger, p.danger_tint});
    return chips;
}

// One quotation mark anywhere is enough to leave the text alone, so words that already carry a
// quote are not wrapped twice. A plain text such as: ship on Friday, gets marks around it.
std::string quoted_context(std::string_view context) {
    for (std::string_view mark : {"\"", "«", "“", "„", "「", "『"})
        if (context.find(mark) != std::string_view::npos) return std::string(context);
    return fmt::format("“{}”", context);
}

// A task "Send draft" with owner "Sales" and due "Friday" becomes "Send draft — Sales (Friday)".
// Missing parts are dropped with their punctuation.
std::string action_item_copy_text(const model::ActionItem& item) {
    std::string text = item.task;
    if (item.owner) text += " — " + *item.owner;
    if (item.due) text += " (" + *item.due + ")";
    return text;
}

// Playback begins one second early so the first word is not cut off: 75 becomes 74. Times under
// one second give 0, never a negative start.
double play_start(double at) { return std::max(at - 1, 0.0); }

// ---- Drawing ----------------------------------------------------------------------------------------

void notes_section_header(w::Gui& g, const SectionHeader& header, const theme::Palette& p) {
    w::horizontal(g, [&] {
        w::label(g, glyph(header.open ? kCaretOpen : kCaretClosed), {.color = p.faint_text, .size = 13});
        w::label(g, glyph(header.icon), {.color = p.primary, .size = 17});
        w::label(g, header.title, {.color = p.text, .size = 16.5f, .strong = true, .family = w::script_family(header.title)});
        // A count of zero is still drawn; only a header without a count leaves the number out.
        if (header.count) w::label(g, std::to_string(*header.count), {.color = p.faint_text});
    });
}

// The shared menu of the rows without actions of their own. Without a time only Copy remains, and
// the copied text loses its outer blanks.
void notes_row_menu(w::Gui& g, std::optional<double> at, std::string_view text, RowOutput& out) {
    if (at && w::menu_button(g, item_label(kPlay, "Play from here"), {.id = "row-play"}).clicked)
        out.play_request = PlayRequest{play_start(*at), std::nullopt};
    if (w::menu_button(g, item_label(kCopy, "Copy"), {.id = "row-copy"}).clicked) copy(trimmed(text), out);
}

void notes_followup_rows(w::Gui& g, const std::vector<model::FollowUp>& items, RowOutput& out) {
    const theme::Palette& p = theme::palette(g.dark());
    // Counts the item and a present update, the two texts the row draws highlighted. Owner, date
    // and status are drawn as plain labels or chips and stay out of the count.
    const MatchesOf matches_of = [&](std::size_t i, std::u32string_view q) {
        return matches(items[i].item, q) + (present(items[i].update) ? matches(*items[i].update, q) : 0);
    };
    // The stamp uses the item texts alone. The number that follows is the height assumed for a row
    // that has not been laid out.
    list_rows(g, "follow-up", items.size(), list_stamp(items, [](const model::FollowUp& f) -> std::string_view { return f.item; }),
              62, matches_of, [&](std::size_t i) {
        const model::FollowUp& f = items[i];
        const FollowUpLook look = follow_up_look(f.status, p);
        const std::string id = fmt::format("follow-up/{}", i);
        row_region(
            g, id, {4, 5},
            [&] {
                w::horizontal(g, [&] {
                    w::label(g, glyph(look.icon), {.color = look.colour});
                    w::framed(g, {.id = id + "/body"}, [&] {
                        // A dropped item is struck through and faint; any other passes no colour
                        // and keeps the text's default.
                        find::highlighted_text(g, f.item,
                                               {.color = look.struck ? std::optional(p.faint_text) : std::nullopt,
                                                .strike = look.struck});
                        if (present(f.update)) find::highlighted_text(g, *f.update, {.color = p.weak_text});
                        w::horizontal(g, [&] {
                            if (!look.word.empty()) w::status_chip(g, look.word, look.colour, look.fill, id + "/status");
                            if (present(f.owner))
                                w::status_chip(g, glyph(kUser) + " " + *f.owner, p.text, p.card_alt, id + "/owner");
                            if (present(f.from)) {
                                const std::string from = i18n::tr_args("from {date}", {{"date", trimmed(*f.from)}});
                                w::label(g, from, {.color = p.faint_text, .family = w::script_family(from)});
                            }
                            timestamp(g, f.at, id + "/time", out);
                        }, 6);
                    });
                });
            },
            [&] { notes_row_menu(g, f.at, f.item, out); });
    });
}

// Draws the action items with a tick box. The shown list may be a translation, as_written supplies
// the keys of the done marks, and compare, when set, supplies the second line under each task.
void notes_action_item_rows(w::Gui& g, const std::vector<model::ActionItem>& shown,
                            const std::vector<model::ActionItem>& as_written, const meeting::MeetingEntry& meeting,
                            const model::Analysis* compare, RowOutput& out) {
    const theme::Palette& p = theme::palette(g.dark());
    const MatchesOf matches_of = [&](std::size_t i, std::u32string_view q) {
        const model::ActionItem& item = shown[i];
        std::uint64_t n = matches(item.task, q);
        // The comparison may hold fewer items than the list shown, so the index is tested before
        // each access, here and in the drawing.
        if (compare && i < compare->action_items.size()) n += matches(compare->action_items[i].task, q);
        // The context is counted in the form it is drawn in, trimmed and quoted, since a query can
        // match the added marks too.
        if (present(item.context)) n += matches(quoted_context(trimmed(*item.context)), q);
        return n;
    };
    // Turning the comparison on or off changes what the rows hold but not the shown texts. Mixing
    // in its address makes the kept sums be computed again.
    const std::uint64_t content = list_stamp(shown, [](const model::ActionItem& a) -> std::string_view { return a.task; }) ^
                                  reinterpret_cast<std::uintptr_t>(compare);
    list_rows(g, "ai", shown.size(), content, 60, matches_of, [&](std::size_t i) {
        const model::ActionItem& item = shown[i];
        const std::string key = done_key(shown, as_written, i);
        // A local copy that the tick box and the menu may flip. The meeting's own data stays as it
        // is; the new value leaves only through the write request below.
        bool done = is_done(meeting.meta, key);
        bool changed = false;
        const std::string id = fmt::format("ai/{}", i);
        row_region(
            g, id, {4, 5},
            [&] {
                w::horizontal(g, [&] {
                    // The box comes before the text, so a click already strikes the task through
                    // in the same frame.
                    if (w::checkbox(g, "", done, id + "/done").changed) changed = true;
                    w::framed(g, {.id = id + "/body"}, [&] {
                        find::highlighted_text(g, item.task, {.color = done ? std::optional(p.faint_text) : std::nullopt,
                                                              .strike = done});
                        if (compare && i < compare->action_items.size()) as_written_line(g, &compare->action_items[i].task);
                        w::horizontal(g, [&] {
                            // The chips are numbered from 0 because two of them could carry the
                            // same text, and each needs its own id.
                            std::size_t n = 0;
                            for (const Chip& chip : action_item_chips(item, p))
                                w::status_chip(g, chip.text, chip.colour, chip.fill, fmt::format("{}/chip{}", id, n++));
                            timestamp(g, item.at, id + "/time", out);
                        }, 6);
                        if (present(item.context))
                            find::highlighted_text(g, quoted_context(trimmed(*item.context)),
                                                   {.size = kAsWrittenSize, .color = p.weak_text, .italics = true});
                    });
                });
            },
            [&] {
                // Only the entry that fits the current state is offered. The else keeps the second
                // one from appearing in the very frame in which the first was clicked and done
                // became true.
                if (!done && w::menu_button(g, item_label(kMarkDone, "Mark as done"), {.id = "ai-done"}).clicked) {
                    done = true;
                    changed = true;
                } else if (done && w::menu_button(g, item_label(kMarkOpen, "Mark as not done"), {.id = "ai-open"}).clicked) {
                    done = false;
                    changed = true;
                }
                if (item.at && w::menu_button(g, item_label(kPlay, "Play from here"), {.id = "ai-play"}).clicked)
                    out.play_request = PlayRequest{play_start(*item.at), std::nullopt};
                if (w::menu_button(g, item_label(kCopy, "Copy"), {.id = "ai-copy"}).clicked)
                    copy(action_item_copy_text(item), out);
            });
        // The write is added after both the body and the menu have run, so either way of ticking
        // ends in one request per row. It carries the new state itself, not a wish to toggle.
        if (changed) out.writes.push_back({meeting.dir, jobs::meeting_write::DoneItem{key, done}, {}});
    });
}

// Draws each decision with its wording as written below it when a comparison is set, then who made
// it and when. The context menu copies the decision alone, without the name.
void notes_decision_rows(w::Gui& g, const std::vector<model::Decision>& items, const model::Analysis* compare,
                         RowOutput& out) {
    const theme::Palette& p = theme::palette(g.dark());
    const MatchesOf matches_of = [&](std::size_t i, std::u32string_view q) {
        std::uint64_t n = matches(items[i].decision, q);
        // The second wording counts only where as_written_line draws it: with a comparison that
        // reaches this index.
        if (compare && i < compare->decisions.size()) n += matches(compare->decisions[i].decision, q);
        return n;
    };
    const std::uint64_t content = list_stamp(items, [](const model::Decision& d) -> std::string_view { return d.decision; }) ^
                                  reinterpret_cast<std::uintptr_t>(compare);
    list_rows(g, "dec", items.size(), content, 50, matches_of, [&](std::size_t i) {
        const model::Decision& d = items[i];
        const std::string id = fmt::format("dec/{}", i);
        row_region(
            g, id, {},
            [&] {
                w::horizontal(g, [&] {
                    w::label(g, glyph(kCheck), {.color = p.success});
                    w::framed(g, {.id = id + "/body"}, [&] {
                        find::highlighted_text(g, d.decision);
                        if (compare && i < compare->decisions.size()) as_written_line(g, &compare->decisions[i].decision);
                        w::horizontal(g, [&] {
                            // The name line is not highlighted, so matches_of leaves it out.
                            if (d.by) {
                                const std::string by = "— " + *d.by;
                                w::label(g, by, {.color = p.weak_text, .family = w::script_family(by)});
                            }
                            timestamp(g, d.at, id + "/time", out);
                        });
                    });
                });
            },
            [&] { notes_row_menu(g, d.at, d.decision, out); });
        // The gap is added inside the row's own drawing, so it belongs to the row when the list
        // lays out its rows.
        w::add_space(g, 2);
    });
}

// Draws open questions with the reason and the person to ask. The question and its reason are
// searchable; the chip with the person is not, and the menu copies only the question.
void notes_clarification_rows(w::Gui& g, const std::vector<model::Clarification>& items,
                              const model::Analysis* compare, RowOutput& out) {
    const theme::Palette& p = theme::palette(g.dark());
    const MatchesOf matches_of = [&](std::size_t i, std::u32string_view q) {
        const model::Clarification& c = items[i];
        std::uint64_t n = matches(c.question, q);
        if (compare && i < compare->clarifications.size()) n += matches(compare->clarifications[i].question, q);
        // The reason is trimmed here because the row draws it trimmed; a query with a blank at its
        // end could otherwise match text that is never shown.
        if (present(c.why)) n += matches(trimmed(*c.why), q);
        return n;
    };
    // The stamp covers the questions and the comparison, as in the other lists that can show a
    // second wording.
    const std::uint64_t content =
        list_stamp(items, [](const model::Clarification& c) -> std::string_view { return c.question; }) ^
        reinterpret_cast<std::uintptr_t>(compare);
    list_rows(g, "clar", items.size(), content, 62, matches_of, [&](std::size_t i) {
        const model::Clarification& c = items[i];
        const std::string id = fmt::format("clar/{}", i);
        row_region(
            g, id, {},
            [&] {
                w::horizontal(g, [&] {
                    w::label(g, glyph(kQuestion), {.color = p.warning});
                    w::framed(g, {.id = id + "/body"}, [&] {
                        find::highlighted_text(g, c.question, {.strong = true});
                        if (compare && i < compare->clarifications.size())
                            as_written_line(g, &compare->clarifications[i].question);
                        if (present(c.why)) find::highlighted_text(g, trimmed(*c.why), {.color = p.weak_text});
                        w::horizontal(g, [&] {
                            if (c.ask) w::status_chip(g, glyph(kArrow) + " " + *c.ask, p.blue, p.card_alt, id + "/ask");
                            timestamp(g, c.at, id + "/time", out);
                        });
                    });
                });
            },
            [&] { notes_row_menu(g, c.at, c.question, out); });
        w::add_space(g, 4);
    });
}

// The list id must differ between lists: the kept match sums are filed under it, and the row ids
// start with it. Two lists sharing one would recompute each other's sums in turn.
void notes_bullet_list(w::Gui& g, std::string_view list_id, const std::vector<std::string>& items, theme::Color bullet,
                       RowOutput& out) {
    const MatchesOf matches_of = [&](std::size_t i, std::u32string_view q) { return matches(items[i], q); };
    list_rows(g, std::string(list_id), items.size(), list_stamp(items, [](const std::string& t) -> std::string_view { return t; }),
              26, matches_of, [&](std::size_t i) {
        const std::string id = fmt::format("{}/{}", list_id, i);
        row_region(
            g, id, {},
            [&] {
                w::horizontal(g, [&] {
                    // Reserves a cell of fixed width for the bullet, so the texts of all rows
                    // start at the same place.
                    const w::Response cell = w::hotspot(g, id + "/bullet", {14, 20}, false);
                    const theme::FontKey key{};
                    const w::Vec2 size = w::painted_size(g, "•", key);
                    // Half of the space left over goes to each side: a bullet 6 wide in a cell of
                    // 14 starts 4 from its left edge.
                    w::paint_text(g, "•", key, bullet,
                                  {cell.rect.x + (cell.rect.w - size.x) / 2, cell.rect.y + cell.rect.h / 2});
                    w::framed(g, {.id = id + "/body"}, [&] { find::highlighted_text(g, items[i]); });
                });
            },
            [&] { notes_row_menu(g, std::nullopt, items[i], out); });
    });
}

void notes_speaker_cards(w::Gui& g, const std::vector<model::SpeakerSummary>& speakers,
                         const meeting::MeetingEntry& meeting, const model::Transcript* transcript, RowOutput& out) {
    const theme::Palette& p = theme::palette(g.dark());
    // The cards are drawn one by one without a virtual list; only the contributions inside each
    // card go through one.
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        const model::SpeakerSummary& s = speakers[i];
        std::string name = s.name;
        // The transcript's name for the label goes before the name stored in the summary. When the
        // lookup gives back the label itself, such as "S1" for "S1", no better name is known and
        // the stored one stays.
        if (transcript && !s.label.empty()) {
            std::string resolved = render::speaker_label_name(*transcript, meeting, s.label);
            if (resolved != s.label) name = std::move(resolved);
        }
        const std::string id = fmt::format("speaker/{}", i);
        // The content width leaves out the padding of 12 on both sides: 300 available gives 276.
        // Under 24 the result would be negative, so it is held at 0 below.
        const float width = w::available_width(g) - 2 * 12;
        w::framed(g, {.id = id, .fill = p.card, .border = p.border, .border_width = 1, .rounding = 12, .padding = {12, 12},
                      .content_width = std::max(width, 0.0F), .limit_width = true},
                  [&] {
                      w::horizontal(g, [&] {
                          // The colour follows the label, not the name, so renaming a speaker does
                          // not change it.
                          w::color_dot(g, theme::speaker_color(s.label, g.dark()), 10, id + "/dot");
                          w::label(g, name, {.strong = true, .family = w::script_family(name)});
                          if (present(s.role)) w::label(g, *s.role, {.color = p.weak_text, .family = w::script_family(*s.role)});
                      });
                      if (present(s.evidence)) {
                          const std::string line = i18n::tr_args("Identified by: {evidence}", {{"evidence", *s.evidence}});
                          w::label(g, line, {.color = p.faint_text, .wrap = true, .family = w::script_family(line),
                                             .italic = true});
                      }
                      // The card's id is part of the list id, as in "speaker/0/said", which gives
                      // each speaker's contributions their own match sums.
                      notes_bullet_list(g, id + "/said", s.contributions, p.faint_text, out);
                  });
        w::add_space(g, 6);
    }
}

// Draws each chapter in full on each call, so its title and summary are searched directly and need
// no kept sums.
void notes_chapter_rows(w::Gui& g, const std::vector<model::Chapter>& chapters, RowOutput& out) {
    const theme::Palette& p = theme::palette(g.dark());
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const model::Chapter& c = chapters[i];
        const std::string id = fmt::format("chapter/{}", i);
        w::horizontal(g, [&] {
            timestamp(g, c.start, id + "/time", out);
            w::framed(g, {.id = id + "/body"}, [&] {
                // The title is the clickable part of the row, so it is given an id; the hand
                // pointer and the hover text after it tell the user so.
                const w::Response title = find::highlighted_text(g, c.title, {.strong = true}, true, id + "/title");
                w::pointer_hand(g);
                w::hover_text(g, i18n::tr("Show in the transcript"));
                // Passes on the chapter's index in this vector, so the receiver must look it up in
                // the same list.
                if (title.clicked) out.show_chapter = i;
                find::highlighted_text(g, c.summary, {.color = p.weak_text});
            });
        });
        w::add_space(g, 2);
    }
}

}  // namespace sorvik::ui::meetings
