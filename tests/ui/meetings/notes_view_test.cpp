/*
 * Checks how a meeting's notes turn into sections, rows, chips and texts, first through plain
 * functions and then by drawing the view without a window. Several tests share the sample from
 * full_notes(), whose repeats and odd values the expected results depend on. In the drawn tests
 * each frame builds its input from the fixture's members and clears the requests, so a test sets
 * members, runs a frame, clicks, and reads the requests before the next frame. Ticking an item
 * queues a write, which the test then carries out in place of the window.
 */
#include "ui/meetings/notes_view.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "i18n/i18n.hpp"
#include "storage/storage.hpp"
#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/meetings/document_strip.hpp"
#include "ui/meetings/notes_rows.hpp"
#include "ui/meetings/row_details.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "util/text.hpp"

namespace sorvik::ui::meetings {
namespace {

using namespace std::chrono;
using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;

// Sample notes whose order and repeats the tests rely on: action items 0 and 2 have the same task,
// one follow-up status differs from "done" by its capital, and the extra section "Empty" sits at
// index 1 between two with the same title. Changing an entry can shift the ids and counts expected
// below.
model::Analysis full_notes() {
    model::Analysis a;
    a.summary = "We agreed on the **launch**.";
    a.backend = "claude-cli:opus";
    a.follow_ups = {{"Budget", "done", {}, {}, {}, {}},
                    {"Hiring", "dropped", {}, {}, {}, {}},
                    {"Office move", "open", "Waiting on the landlord", "2025-02-26", "Dana", 12},
                    {"Vendors", "in_progress", {}, {}, {}, {}},
                    {"Review", "Done", {}, {}, {}, {}}};
    a.action_items = {{"Send the deck", "Ana", "Friday", "high", 75, "we need it before the board"},
                      {"Book the room", {}, {}, "medium", {}, {}},
                      {"Send the deck", "Ben", {}, {}, 0.4, {}}};
    a.decisions = {{"Launch in May", "Ana", 30}};
    a.clarifications = {{"Who pays for travel?", "Not settled", "Finance", {}}};
    a.key_points = {"Launch is on track"};
    a.extra = {{"Budget notes", {"Under budget"}}, {"Empty", {}}, {"Budget notes", {"Second"}}};
    a.risks = {"The vendor may be late"};
    a.speakers = {{"R1", "Ana", "Lead", "said her name", {"Opened the meeting"}}};
    a.chapters = {{0, "Intro", "Hellos"}, {90, "Launch", "The plan"}};
    a.transcript_issues = {"Some cross-talk"};
    return a;
}

std::vector<std::string> keys(const std::vector<NotesSection>& sections) {
    std::vector<std::string> out;
    for (const NotesSection& s : sections) out.push_back(s.key);
    return out;
}

TEST(NotesSectionsTest, FixedOrderConfiguredKeysAndCounts) {
    const model::Analysis a = full_notes();
    const std::vector<std::string> every = config::default_note_sections();
    // The same notes serve as shown and as written. Two of the three action items have the task
    // "Send the deck", so one stays open; two of the five follow-ups fall away, which leaves
    // three.
    const auto sections = notes_sections(a, a, {"Send the deck"}, every);
    // The section titled "Empty" has no lines and is left out. The two that share a title stay
    // separate entries under the same key.
    EXPECT_EQ(keys(sections), (std::vector<std::string>{"follow_ups", "action_items", "decisions", "clarifications",
                                                         "key_points", "extra:Budget notes", "extra:Budget notes",
                                                         "risks", "speakers", "timeline", "transcript_issues"}));
    // "done" and "dropped" are not open; "Done" with a capital counts as open.
    EXPECT_EQ(sections[0].count, 3u);
    // One task text in the done items marks both items of that text.
    EXPECT_EQ(sections[1].count, 1u);
    for (const NotesSection& s : sections) {
        SCOPED_TRACE(s.key);
        const bool closed = s.key == "speakers" || s.key == "timeline" || s.key == "transcript_issues";
        EXPECT_EQ(s.open_by_default, !closed);
    }

    struct Case {
        std::vector<std::string> configured;
        std::vector<std::string> expected;
    };
    // The configured list works as a filter: it decides which of the fixed sections may appear,
    // not where. Extra sections are not governed by it, so they appear even for an empty list.
    const Case cases[] = {
        // No keys: the extra sections alone.
        {{}, {"extra:Budget notes", "extra:Budget notes"}},
        // Another order, unknown and repeated keys change nothing; keys match exactly.
        {{"risks", "Decisions", "follow_ups", "nonsense", "risks"},
         {"follow_ups", "extra:Budget notes", "extra:Budget notes", "risks"}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys(notes_sections(a, a, {}, c.configured)), c.expected);

    // A configured section with an empty list is not drawn.
    model::Analysis sparse;
    sparse.decisions = {{"Ship", {}, {}}};
    EXPECT_EQ(keys(notes_sections(sparse, sparse, {}, every)), std::vector<std::string>{"decisions"});
}

// Done marks hold the task as written. Each shown task here has a translated prefix, so matching
// the shown text would find nothing and count 3; matching the written notes finds "Book the room"
// and counts 2.
TEST(NotesSectionsTest, ActionItemCountComesFromTheNotesAsWritten) {
    const model::Analysis written = full_notes();
    model::Analysis translated = written;
    for (auto& item : translated.action_items) item.task = "翻訳 " + item.task;
    const auto sections = notes_sections(translated, written, {"Book the room"}, {"action_items"});
    ASSERT_FALSE(sections.empty());
    EXPECT_EQ(sections[0].key, "action_items");
    EXPECT_EQ(sections[0].count, 2u);
}

// Status is matched exactly, capitals included. "Done" and the empty status get the same fallback
// look, an icon and a colour without a word. Of the statuses listed, "dropped" alone is struck
// through.
TEST(NotesRowsTest, FollowUpLooks) {
    const theme::Palette& p = theme::palette(false);
    struct Case {
        std::string status;
        char32_t icon;
        bool has_word;
        theme::Color colour;
        bool struck;
    };
    const Case cases[] = {
        {"done", 0xE184, true, p.success, false},     {"open", 0xE2B2, true, p.warning, false},
        {"not_discussed", 0xE4E0, true, p.warning, false}, {"changed", 0xE3B4, true, p.blue, false},
        {"in_progress", 0xEB44, true, p.blue, false}, {"dropped", 0xE4F8, true, p.faint_text, true},
        {"Done", 0xE026, false, p.primary, false},    {"", 0xE026, false, p.primary, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const FollowUpLook look = follow_up_look(c.status, p);
        EXPECT_EQ(look.icon, c.icon);
        EXPECT_EQ(!look.word.empty(), c.has_word);
        EXPECT_EQ(look.colour, c.colour);
        EXPECT_EQ(look.struck, c.struck);
    }
}

TEST(NotesRowsTest, ActionItemChipsQuotesCopiesAndKeys) {
    const theme::Palette& p = theme::palette(false);
    const std::string user = theme::glyph(0xE4C2), calendar = theme::glyph(0xE108);
    struct Case {
        model::ActionItem item;
        std::vector<Chip> chips;
        std::string copied;
    };
    // An unset owner and an empty one differ: unset gives the "unassigned" chip and copies the
    // task alone, while an empty string gives an icon without a name and copies the task with a
    // trailing dash. A priority chip appears for exactly "high", not for "High" or "medium".
    const Case cases[] = {
        {{"Task", {}, {}, {}, {}, {}}, {{"unassigned", p.warning, p.warning_tint}}, "Task"},
        {{"Task", "", {}, "High", {}, {}}, {{user + " ", p.text, p.card_alt}}, "Task — "},
        {{"Task", "Ana", "Friday", "high", {}, {}},
         {{user + " Ana", p.text, p.card_alt}, {calendar + " Friday", p.blue, p.card_alt}, {"high", p.danger, p.danger_tint}},
         "Task — Ana (Friday)"},
        {{"Task", {}, {}, "medium", {}, {}}, {{"unassigned", p.warning, p.warning_tint}}, "Task"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.copied);
        EXPECT_EQ(action_item_chips(c.item, p), c.chips);
        EXPECT_EQ(action_item_copy_text(c.item), c.copied);
    }

    // Quotes are added unless the text already has some of its own; a lone closing mark does not
    // count. Curly, corner, plain and angle quotes are all recognised below, so those texts come
    // back as they are.
    EXPECT_EQ(quoted_context("we need it"), "“we need it”");
    EXPECT_EQ(quoted_context("only a closing ” mark"), "“only a closing ” mark”");
    for (std::string_view quoted : {"she said “now”", "「今」", "a \"plain\" one", "«так»"})
        EXPECT_EQ(quoted_context(quoted), quoted);

    // Keys: the item as written at the same index, else the shown item.
    const std::vector<model::ActionItem> shown{{"A-ja"}, {"B-ja"}, {"C-ja"}};
    // One item shorter than the shown list: index 1 finds "B", while index 2 lies past the end, so
    // the shown "C-ja" is used.
    const std::vector<model::ActionItem> written{{"A"}, {"B"}};
    EXPECT_EQ(done_key(shown, written, 1), "B");
    EXPECT_EQ(done_key(shown, written, 2), "C-ja");

    // Playback starts one second ahead of the mark but not before 0: 75 gives 74, while 0.4 would
    // give -0.6 and becomes 0.
    EXPECT_EQ(play_start(0.4), 0);
    EXPECT_EQ(play_start(75), 74);
}

TEST(NotesViewFactsTest, EmptyStatesStaleNotesRequestAndFooter) {
    // The first argument says a recording is running and outranks the second, which says there is
    // a transcript.
    EXPECT_EQ(empty_notes(true, false).title, "Recording in progress");
    EXPECT_FALSE(empty_notes(true, true).button);
    EXPECT_EQ(empty_notes(false, false).title, "Not transcribed yet");
    EXPECT_TRUE(empty_notes(false, false).button);
    EXPECT_EQ(empty_notes(false, true).title, "No notes yet");
    EXPECT_TRUE(empty_notes(false, true).button);
    // Notes on disk that cannot be read are said to be damaged, never "no notes yet".
    EXPECT_EQ(damaged_notes().title, "These notes cannot be read");
    EXPECT_NE(damaged_notes().text.find("analysis.json.damaged"), std::string::npos);
    EXPECT_TRUE(damaged_notes().button);

    // Builds times a fraction of a second after 10:00:00, because an edit must be told from the
    // writing of the notes even inside one second. Nanoseconds keep the fraction.
    const auto at = [](double seconds) {
        return model::DateTime{sys_days{2025y / 3 / 5} + 10h + duration_cast<nanoseconds>(duration<double>(seconds)), 0s};
    };
    struct Case {
        std::optional<model::DateTime> edited, generated;
        bool stale;
    };
    // Stale means edited strictly later than written: 0.7 against 0.5 is, equal times are not. A
    // meeting without an edit is not stale, and an edit with no writing time on record is.
    const Case cases[] = {
        {at(0.7), at(0.5), true}, {at(0.5), at(0.5), false}, {std::nullopt, at(0.5), false},
        {at(0.1), std::nullopt, true}, {at(0.5), at(0.7), false},
    };
    for (const Case& c : cases) {
        model::MeetingMeta meta;
        meta.edited_at = c.edited;
        model::Analysis a;
        a.generated_at = c.generated;
        EXPECT_EQ(notes_stale(meta, a), c.stale);
    }

    // Provider and documents are unset options rather than empty values, so the request carries no
    // choice for either.
    const RunRequest r = notes_request();
    EXPECT_EQ(r.label, "Writing notes");
    EXPECT_FALSE(r.options.provider);
    EXPECT_FALSE(r.options.documents);
    EXPECT_TRUE(r.options.transcribe && r.options.analyze);
    EXPECT_FALSE(r.options.force || r.options.documents_only);

    EXPECT_EQ(notes_footer("someone-else"), "Written by someone-else");
    EXPECT_NE(notes_footer("claude-cli:opus").find(" · opus"), std::string::npos);
}

TEST(MeetingRowDetailsTest, StartDurationSizeAndSource) {
    const auto meta = [](hours h, minutes m, seconds offset, std::vector<std::string> apps,
                         model::MeetingStatus status = model::MeetingStatus::Analyzed, double secs = 3725) {
        model::MeetingMeta out;
        out.id = "m1";
        // The time shown is the UTC time plus the offset and may cross midnight: 23:10 with +2 h
        // reads 01:10, and 00:30 with -2 h reads 22:30.
        out.created_at = {sys_days{2025y / 3 / 5} + h + m, offset};
        out.status = status;
        out.duration_secs = secs;
        out.apps = std::move(apps);
        return out;
    };
    const std::map<std::string, std::uint64_t> sizes{{"m1", 5'000'000}};
    // Taken from the helpers themselves, so the cases test how the parts are joined or left out,
    // not how a duration or size is written.
    const std::string duration = util::format_duration(3725), size = storage::format_size(5'000'000);
    struct Case {
        model::MeetingMeta meta;
        std::map<std::string, std::uint64_t> sizes;
        std::string line;
    };
    // A part with nothing to show goes together with its separator: a size missing from the map,
    // no apps, or an empty app name. A length of zero is left out while recording, but a finished
    // recording still shows it.
    const Case cases[] = {
        {meta(21h, 30min, 2h, {"Zoom"}), sizes, "23:30 · " + duration + " · " + size + " · Zoom"},
        {meta(23h, 10min, 2h, {"Zoom"}), sizes, "01:10 · " + duration + " · " + size + " · Zoom"},
        {meta(0h, 30min, -2h, {"Imported"}), {}, "22:30 · " + duration + " · Imported"},
        {meta(9h, 5min, 0s, {}), sizes, "09:05 · " + duration + " · " + size},
        {meta(9h, 5min, 0s, {""}), {}, "09:05 · " + duration},
        // A recording has no length yet.
        {meta(9h, 5min, 0s, {"Zoom"}, model::MeetingStatus::Recording, 0), sizes, "09:05 · " + size + " · Zoom"},
        {meta(9h, 5min, 0s, {"Manual recording"}, model::MeetingStatus::Recording, 0), {}, "09:05 · Manual recording"},
        {meta(9h, 5min, 0s, {}, model::MeetingStatus::Recorded, 0), {}, "09:05 · " + util::format_duration(0)},
    };
    for (const Case& c : cases) EXPECT_EQ(row_details_text(c.meta, c.sizes), c.line);
    // The built-in source name "Manual recording" is translated, while an app name such as "Zoom"
    // stays as it is.
    i18n::set_current_ui_language(i18n::UiLanguage::Japanese);
    EXPECT_EQ(row_details_text(meta(9h, 5min, 0s, {"Manual recording"}, model::MeetingStatus::Recording, 0), {}),
              "09:05 · 手動録音");
    EXPECT_EQ(row_details_text(meta(9h, 5min, 0s, {"Zoom"}), {}), "09:05 · " + duration + " · Zoom");
    // The language is shared state, so it is put back for later tests, which compare English text.
    // The checks above are EXPECT, not ASSERT, so a failure there does not skip this line.
    i18n::set_current_ui_language(i18n::UiLanguage::English);
}

TEST(MeetingRowDetailsTest, ANarrowRowCutsTheLineAndShowsItWhole) {
    model::MeetingMeta meta;
    meta.created_at = {sys_days{2025y / 3 / 5} + 9h, 0s};
    meta.duration_secs = 3725;
    meta.apps = {"A recording app with a long name"};
    const std::string whole = row_details_text(meta, {});
    headless::FrameRunner runner;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {.fill = theme::palette(false).background},
                               [&] { meeting_row_details(g, meta, {}, theme::palette(false).faint_text, 80); });
    });
    runner.run(1);
    const auto labels = runner.log().all(widgets::Kind::Label);
    ASSERT_EQ(labels.size(), 1u);
    const std::string shown = labels.front()->text;
    EXPECT_TRUE(shown.ends_with("…")) << shown;
    EXPECT_LE(labels.front()->rect.w, 80);
    // Hovers the cut text and expects the uncut line in the tooltip, so a narrow row loses no
    // detail.
    runner.hover(shown);
    EXPECT_TRUE(runner.log().find(whole, widgets::Kind::Tooltip));
}

// ---- Drawing ------------------------------------------------------------------------------------

class NotesView : public ::testing::Test {
protected:
    // Stores a recorded meeting without notes, so view_ starts in the empty state and tests put an
    // analysis into it in memory. The status is saved before the folder is loaded, or the view
    // would not have it.
    void SetUp() override {
        auto at = model::parse_datetime("2025-03-05T14:00:00Z");
        ASSERT_TRUE(at);
        auto m = meeting::create_at(config::default_config(), "Weekly sync", model::Recorded{}, "", *at);
        ASSERT_TRUE(m) << m.error().full();
        m->meta.status = model::MeetingStatus::Recorded;
        ASSERT_TRUE(meeting::save(*m));
        auto view = load_meeting_view(m->dir, {});
        ASSERT_TRUE(view);
        view_ = std::move(*view);
        runner_.on_frame([this](widgets::Gui& g) {
            requests_ = {};
            widgets::central_panel(g, {.fill = theme::palette(g.dark()).background}, [&] {
                NotesInput input{.view = view_, .notes = notes_, .has_transcript = has_transcript_, .busy = busy_};
                notes_view(g, input, requests_);
            });
        });
    }

    // The ids of the section headers in drawing order.
    std::vector<std::string> drawn_sections() {
        std::vector<std::string> out;
        for (const widgets::Item* item : runner_.log().all(widgets::Kind::Hotspot))
            if (item->id.starts_with("section:")) out.push_back(item->id.substr(8));
        return out;
    }

    TempDir dir_;
    EnvGuard home_{"SORVIK_HOME", dir_.path().string()};
    MeetingView view_;
    config::NotesConfig notes_;
    bool has_transcript_ = true;
    bool busy_ = false;
    PageRequests requests_;
    // Tall enough for every section of the full notes without scrolling.
    headless::FrameRunner runner_{{.display = {1240, 2400}}};
};

TEST_F(NotesView, EmptyStatesOfferWritingNotes) {
    runner_.run(2);
    EXPECT_TRUE(runner_.log().find("No notes yet"));
    runner_.click_id("write-notes");
    ASSERT_TRUE(requests_.run_request);
    EXPECT_EQ(requests_.run_request->label, "Writing notes");

    // Changed in memory; the next frame replaces the text and takes the button away, even though
    // has_transcript_ is still true.
    view_.entry.meta.status = model::MeetingStatus::Recording;
    runner_.run(1);
    EXPECT_TRUE(runner_.log().find("Recording in progress"));
    EXPECT_FALSE(runner_.log().find_id("write-notes"));
}

TEST_F(NotesView, SectionsBannerSummaryAndFooter) {
    view_.analysis = full_notes();
    // full_notes() sets no writing time, so any edit time is enough to show the stale banner.
    view_.entry.meta.edited_at = model::DateTime::now();
    runner_.run(2);
    EXPECT_TRUE(runner_.log().find_id("stale-notes"));
    EXPECT_TRUE(runner_.log().find_id("summary-card"));
    // The id of an extra section ends in its index in the stored list. "Empty" holds index 1 and
    // is not drawn, so the ids end in 0 and 2.
    EXPECT_EQ(drawn_sections(), (std::vector<std::string>{"follow_ups", "action_items", "decisions", "clarifications",
                                                          "key_points", "extra:Budget notes/0", "extra:Budget notes/2",
                                                          "risks", "speakers", "timeline", "transcript_issues"}));
    EXPECT_TRUE(runner_.log().find("Launch in May"));
    EXPECT_TRUE(runner_.log().find("“we need it before the board”"));
    EXPECT_FALSE(runner_.log().find("Intro")) << "the timeline starts closed";
    EXPECT_TRUE(runner_.log().find(notes_footer("claude-cli:opus")));

    runner_.click_id("rewrite-notes");
    ASSERT_TRUE(requests_.run_request) << runner_.log().dump();
    EXPECT_TRUE(requests_.run_request->options.analyze);

    // The copy button copies the summary as stored, trimmed.
    view_.analysis->summary = "  \n" + view_.analysis->summary + "\n ";
    // Bold marks stay in this copy; the blank space around the text goes.
    runner_.click_id("copy-summary");
    EXPECT_EQ(requests_.clipboard_text, "We agreed on the **launch**.");

    // A header click opens a closed section, and it stays open; both extra sections share a state.
    runner_.click_id("section:timeline");
    runner_.run(1);
    EXPECT_TRUE(runner_.log().find("Intro"));
    runner_.click_id("section:extra:Budget notes/2");
    runner_.run(1);
    EXPECT_FALSE(runner_.log().find("Under budget"));
    EXPECT_FALSE(runner_.log().find("Second"));

    // A timeline title asks for its chapter in the transcript.
    runner_.click("Launch");
    // Chapters are counted from 0, and "Launch" is the second. Its title can be clicked because
    // the timeline was opened above.
    EXPECT_EQ(requests_.show_chapter, 1u);

    // A blank summary and a summary left out of the settings show no card.
    view_.analysis->summary = " \n ";
    runner_.run(1);
    EXPECT_FALSE(runner_.log().find_id("summary-card"));
    view_.analysis->summary = "Text";
    // This summary has text, so the missing key is what hides the card.
    notes_.sections = {"decisions"};
    runner_.run(1);
    EXPECT_FALSE(runner_.log().find_id("summary-card"));
    EXPECT_EQ(drawn_sections(), (std::vector<std::string>{"decisions", "extra:Budget notes/0", "extra:Budget notes/2"}));
}

TEST_F(NotesView, TickingAnActionItemSavesItsMarkForEveryCopy) {
    view_.analysis = full_notes();
    runner_.run(2);
    // The window stores what the rows ask for, then reads the view again.
    const auto tick = [&](const std::string& id) {
        runner_.click_id(id);
        // A failed ASSERT here returns from the lambda alone, so the test itself goes on to its
        // next check.
        ASSERT_EQ(requests_.writes.size(), 1u);
        ASSERT_TRUE(jobs::write_meeting_job(requests_.writes[0]));
        // The notes are in memory and not in the folder, so reloading would drop them. They are
        // kept aside and put back, leaving the reload to refresh the done marks.
        auto analysis = view_.analysis;
        reload_meeting_view(view_, {});
        view_.analysis = analysis;
    };
    tick("ai/2/done");
    auto stored = meeting::load(view_.folder());
    ASSERT_TRUE(stored);
    // The mark is the task's text, not its index, and is stored once although two items have it.
    EXPECT_EQ(stored->meta.done_items, std::vector<std::string>{"Send the deck"});
    runner_.run(1);
    EXPECT_TRUE(runner_.find_id("ai/0/done").checked) << "the same task shares the mark";

    // Clicking the other copy takes off the mark set through item 2, since both go by the same
    // text.
    tick("ai/0/done");
    stored = meeting::load(view_.folder());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->meta.done_items.empty());
}

TEST_F(NotesView, DocumentsTabsMenuAndEditor) {
    view_.analysis = full_notes();
    view_.documents = {{"minutes", "# Minutes\n\n| a | b |\n|---|---|\n| 1 | 2 |\n", {}}, {"gone-format", "Text", {}}};
    runner_.run(2);
    // The notes tab is selected while no document is.
    EXPECT_EQ(runner_.find_id("document-tab/notes").text.find("Notes") != std::string::npos, true);
    runner_.click_id("document-tab/0");
    EXPECT_EQ(view_.selected_document, 0u);
    runner_.run(1);
    EXPECT_FALSE(runner_.log().find_id("summary-card"));

    // The menu's entries act on the document.
    const std::span<const config::NoteTemplate> formats = notes_.templates;
    document_action(DocumentAction::Copy, view_, 0, formats, requests_);
    EXPECT_NE(requests_.clipboard_text->find("1 | 2"), std::string::npos);
    EXPECT_EQ(requests_.toast_text, "Copied.");
    // Deleting only files a request by name; the documents stay in the view, so index 1 is still
    // valid for the edit below.
    document_action(DocumentAction::Delete, view_, 0, formats, requests_);
    EXPECT_EQ(requests_.delete_document, "minutes") << "deleting waits for the confirmation";
    document_action(DocumentAction::Edit, view_, 1, formats, requests_);
    EXPECT_EQ(view_.selected_document, 1u);
    runner_.run(1);
    EXPECT_TRUE(runner_.log().find_id("document-editor"));

    // A selected document that went away is dropped and the notes show in the same frame.
    view_.document_draft.reset();
    // Document 1 is selected and one document remains, so the selection now points past the end. A
    // single frame must both clear it and draw the notes.
    view_.documents.resize(1);
    runner_.run(1);
    EXPECT_FALSE(view_.selected_document);
    EXPECT_TRUE(runner_.log().find_id("summary-card"));
}

TEST(DocumentStripTest, TabsAndMenuEntries) {
    const config::NotesConfig notes;
    ASSERT_FALSE(notes.templates.empty());
    // Taking the id from the first configured template keeps the test from depending on a
    // particular format name.
    const std::string known = notes.templates.front().id;
    MeetingView view;
    view.documents = {{known, "", {}}, {"no-such-format", "", {}}};
    // Without notes there is no "Notes" tab, and no tab is selected.
    const auto tabs = document_tabs(view, notes.templates);
    ASSERT_EQ(tabs.size(), 2u);
    EXPECT_FALSE(tabs[0].selected || tabs[1].selected);
    EXPECT_NE(tabs[1].caption.find("no-such-format"), std::string::npos);
    // An analysis with nothing in it is enough for the notes tab, which comes first and is
    // selected while no document is.
    view.analysis = model::Analysis{};
    EXPECT_TRUE(document_tabs(view, notes.templates).front().selected);

    const auto count = [](const std::vector<DocumentMenuEntry>& entries, DocumentAction action) {
        return std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return e.action == action; });
    };
    // The last two arguments are busy and browser found. Nine entries make the menu of a known
    // format with PDF available.
    const auto with_pdf = document_menu_entries(known, notes.templates, false, true);
    EXPECT_EQ(with_pdf.size(), 9u);
    const auto no_pdf = document_menu_entries(known, notes.templates, true, false);
    EXPECT_EQ(count(no_pdf, DocumentAction::ExportPdf), 0);
    const auto again = std::find_if(no_pdf.begin(), no_pdf.end(), [](const auto& e) { return e.action == DocumentAction::WriteAgain; });
    ASSERT_NE(again, no_pdf.end());
    EXPECT_FALSE(again->enabled) << "disabled while busy";
    // For a format that is not configured the entry is absent, not merely disabled as it is while
    // busy.
    EXPECT_EQ(count(document_menu_entries("no-such-format", notes.templates, false, true), DocumentAction::WriteAgain), 0);

    PageRequests r;
    // Writing one document again names its format alone and sets documents_only, unlike
    // notes_request(), which leaves the documents unset. Analyze is on in both.
    document_action(DocumentAction::WriteAgain, view, 0, notes.templates, r);
    ASSERT_TRUE(r.run_request);
    EXPECT_EQ(r.run_request->options.documents, std::vector<std::string>{known});
    EXPECT_TRUE(r.run_request->options.documents_only && r.run_request->options.analyze);
}

}  // namespace
}  // namespace sorvik::ui::meetings
