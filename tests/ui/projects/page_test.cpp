/*
 * Exercises the projects page on a headless frame runner, together with the plain functions behind
 * it: saving a form, meeting rows, the card grid, shortened descriptions and the open promises
 * list. The view tests register a frame callback that draws one view and keeps the requests it
 * returns, then click widgets by id and check both the frame log and those requests. Views change
 * the form they are handed, while actions such as opening, deleting or going back come out as
 * requests for the caller. Each test owns its data, which the callbacks read afresh in every
 * frame, so a change made between two runs shows in the next one.
 */
#include "ui/projects/page.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <variant>

#include "project/project.hpp"
#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/projects/overview.hpp"
#include "ui/projects/promises.hpp"
#include "ui/projects/screen.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::projects {
namespace {

using widgets::Kind;
using Strings = std::vector<std::string>;

// The shared starting project. Its colour is spelled exactly like one of the palette's swatches,
// which the ring checks need, and its lists hold one entry each, so a changed list is easy to tell
// from an untouched one.
model::Project acme() {
    model::Project p;
    p.id = "acme";
    p.name = "Acme";
    p.color = "#5b8def";
    p.participants = {"Dana"};
    p.vocabulary = {"Atlas"};
    return p;
}

// The form holds participants and vocabulary twice: as lists in its record and as the text being
// edited. Saving has to rebuild the lists from the text, by lines for participants, by commas and
// line breaks for vocabulary.
TEST(ProjectSaveRulesTest, TheListsSaveComesFromTheTextFields) {
    struct Case {
        std::string name, participants, vocabulary;
        Strings saved_participants, saved_vocabulary;
    };
    const Case cases[] = {
        // A doubled comma, a line break and a trailing " ," between and after three terms.
        {"Acme", "Dana", "Atlas,, Kubernetes\nStripe ,", {"Dana"}, {"Atlas", "Kubernetes", "Stripe"}},
        // Lines of spaces are dropped; Windows line ends leave no carriage return.
        {"Acme", "Dana — client\r\n   \r\n\nLee Park — design\r\n", "", {"Dana — client", "Lee Park — design"}, {}},
        // Commas inside a participant's line are kept; the name is written as typed, even empty.
        {"", "Dana, Lee", " , \n ", {"Dana, Lee"}, {}},
        {"  Padded  ", "", "Atlas", {}, {"Atlas"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.participants + " / " + c.vocabulary);
        // Every case starts from a new form whose record still holds Dana and Atlas. A save that
        // took the record's lists instead of the text would therefore fail in the cases that
        // expect other entries.
        ProjectForm form = edit_form(acme());
        form.record.name = c.name;
        form.participants = c.participants;
        form.vocabulary = c.vocabulary;
        const model::Project saved = record_to_save(form);
        EXPECT_EQ(saved.name, c.name);
        EXPECT_EQ(saved.participants, c.saved_participants);
        EXPECT_EQ(saved.vocabulary, c.saved_vocabulary);
        // The id stays as it was whatever is typed as the name, so renaming a project never makes
        // a different one of it.
        EXPECT_EQ(saved.id, "acme");
    }
}

TEST(ProjectSaveRulesTest, DocumentFormatsAreAppendedAndRemovedEverywhere) {
    // "minutes" stands twice on purpose: switching a format off has to remove both entries, not
    // just the first, or the format would still count as chosen.
    Strings templates{"minutes", "report", "minutes"};
    set_template(templates, "minutes", false);
    EXPECT_EQ(templates, Strings{"report"});
    set_template(templates, "email", true);
    EXPECT_EQ(templates, (Strings{"report", "email"}));
}

// The page is taller than a window: the runner's display is, so every widget can be clicked.
constexpr headless::RunnerOptions kTall{.display = {1240, 2400}};

// Draws the project editor in every frame and keeps what each frame asked for. The callback
// captures this, so a harness must stay where it was built; copying or moving it would leave the
// callback pointing at the old object.
struct EditorHarness {
    headless::FrameRunner runner{kTall};
    ProjectForm form = edit_form(acme());
    std::vector<config::NoteTemplate> formats;
    std::vector<std::filesystem::path> files;
    std::vector<ProjectMeetingRow> meetings;
    std::string active;
    // One entry for each frame drawn. A click is followed straight away by a check of its
    // requests, so clicking draws frames itself, and the frame with the request need not be the
    // last.
    std::vector<ProjectPageRequests> asked;

    EditorHarness() {
        runner.on_frame([this](widgets::Gui& g) {
            widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] {
                asked.push_back(project_editor(
                    g, form, {.formats = formats, .shared_files = files, .active_project = active, .meetings = meetings}));
            });
        });
    }
    // The requests of the frames since the last call, merged (the last of each kind wins).
    ProjectPageRequests take() {
        // Flags are joined with "or", and an optional is copied only when it is filled, so a later
        // frame without a request cannot wipe out an earlier one. The list is emptied at the end:
        // a second call with no frame in between returns nothing.
        ProjectPageRequests all;
        for (const ProjectPageRequests& r : asked) {
            all.back |= r.back;
            all.save |= r.save;
            all.delete_request |= r.delete_request;
            all.add_files |= r.add_files;
            if (r.remove_file) all.remove_file = r.remove_file;
            if (r.leave) all.leave = r.leave;
            if (r.open_meeting) all.open_meeting = r.open_meeting;
            if (r.file_here) all.file_here = r.file_here;
        }
        asked.clear();
        return all;
    }
};

TEST(ProjectEditorTest, EditsMarkTheFormUnsavedAndEnableSave) {
    EditorHarness h;
    h.runner.run(2);
    // A form fresh from edit_form has nothing to save. The button is still drawn, only disabled,
    // which is why the log can be asked for it by id.
    EXPECT_FALSE(h.runner.log().find_id("project-save")->enabled);
    EXPECT_FLOAT_EQ(h.runner.log().find_id("project-name")->size, 24) << "the name stands large";
    // No formats in the settings, no meetings: neither section is drawn.
    EXPECT_EQ(h.runner.log().find("Documents for every meeting"), nullptr);
    EXPECT_EQ(h.runner.log().find("Meetings", Kind::Label), nullptr);
    // The colour matches its swatch exactly: ringed.
    EXPECT_NE(h.runner.log().find_id("project-color-#5b8def/ring"), nullptr);

    h.runner.click_id("project-color-#e5734a");
    EXPECT_EQ(h.form.record.color, "#e5734a");
    EXPECT_TRUE(h.form.unsaved);
    // Save and the ring are checked in one more frame, drawn wholly from the changed form.
    h.runner.run(1);
    EXPECT_TRUE(h.runner.log().find_id("project-save")->enabled);
    EXPECT_NE(h.runner.log().find_id("project-color-#e5734a/ring"), nullptr);
    // Throws away the requests gathered so far, so the save found below can only come from the
    // click on the button.
    h.take();
    h.runner.click_id("project-save");
    EXPECT_TRUE(h.take().save);
}

TEST(ProjectEditorTest, AnUpperCaseColourHasNoRingAndASwatchReplacesIt) {
    EditorHarness h;
    // The same colour as the swatch #5b8def, but in capitals. Swatches are compared letter by
    // letter, so none of them is ringed until a click writes the palette's own spelling into the
    // record.
    h.form.record.color = "#5B8DEF";
    h.runner.run(2);
    for (std::string_view swatch : project::kPalette)
        EXPECT_EQ(h.runner.log().find_id("project-color-" + std::string(swatch) + "/ring"), nullptr) << swatch;
    h.runner.click_id("project-color-#5b8def");
    EXPECT_EQ(h.form.record.color, "#5b8def");
}

TEST(ProjectEditorTest, FormatsMeetingsAndTheRequestsOfTheRow) {
    EditorHarness h;
    h.formats = {{.id = "minutes", .name = "Minutes"}, {.id = "email", .name = "Follow-up email"}};
    // The second format is chosen beforehand. Clicking the first then gives email, minutes: the
    // record keeps the order in which formats were switched on, not the order of the settings.
    h.form.record.templates = {"email"};
    h.meetings = {{.folder = "/data/meetings/m1", .date = "2025-03-04", .title = "Kick-off", .duration = "45m"}};
    h.files = {"/data/projects/acme/context/brief.pdf"};
    h.runner.run(2);
    EXPECT_NE(h.runner.log().find("Documents for every meeting"), nullptr);
    h.runner.click_id("project-format-minutes");
    EXPECT_EQ(h.form.record.templates, (Strings{"email", "minutes"}));
    EXPECT_TRUE(h.form.unsaved);
    h.take();

    // The filing option is a request of its own and leaves the form as it is.
    h.form.unsaved = false;
    // No project is active in this harness, so the option is off and the click asks for true. The
    // unsaved flag was lowered by hand just before; left raised by the format click, it would hide
    // whether this click touches the form.
    h.runner.click_id("project-file-here");
    EXPECT_EQ(h.take().file_here, std::optional<bool>(true));
    EXPECT_FALSE(h.form.unsaved);

    // A copy of the entire form, so the comparison below covers the record, both text fields and
    // the unsaved flag at once.
    const ProjectForm before = h.form;
    h.runner.click_id("project-add-files");
    ProjectPageRequests r = h.take();
    EXPECT_TRUE(r.add_files);
    EXPECT_EQ(h.form, before);  // nothing of the form is saved or changed by adding files

    // The button's id ends in the bare file name, while the request carries the full path as it
    // was given in the list.
    h.runner.click_id("shared-remove-brief.pdf");
    EXPECT_EQ(h.take().remove_file, std::optional<std::filesystem::path>("/data/projects/acme/context/brief.pdf"));

    // One click makes two requests, leaving the page and opening the meeting, and both have to
    // arrive. The row's id comes from the last part of the folder, m1; the request names the whole
    // folder.
    h.runner.click_id("project-meeting-m1");
    r = h.take();
    EXPECT_EQ(r.leave, std::optional<std::string>(""));
    EXPECT_EQ(r.open_meeting, std::optional<std::filesystem::path>("/data/meetings/m1"));

    h.runner.click_id("project-show-meetings");
    EXPECT_EQ(h.take().leave, std::optional<std::string>("acme"));
    h.runner.click_id("project-delete");
    EXPECT_TRUE(h.take().delete_request);
    h.runner.click_id("project-back");
    EXPECT_TRUE(h.take().back);
}

TEST(ProjectPageRowsTest, OnlyTheProjectsMeetingsInTheListsOrder) {
    // Pins the time zone so the expected date does not depend on the machine. In UTC the time
    // below is 21:30, still 4 March.
    sorvik::testing::EnvGuard tz{"TZ", "UTC"};
    std::vector<meeting::MeetingEntry> list(3);
    const char* const dirs[] = {"/m/new", "/m/other", "/m/old"};
    // The middle meeting belongs to another project. Of T0, T1 and T2 only the first and last may
    // come through, in the order of the list, with no sorting by folder or title.
    const std::optional<std::string> projects[] = {"acme", "zeta", "acme"};
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i].dir = dirs[i];
        list[i].meta.title = "T" + std::to_string(i);
        list[i].meta.project = projects[i];
        // 23:30 at +02:00 is the 4th where it was recorded, though the 4th at 21:30 in UTC.
        list[i].meta.created_at = *model::parse_datetime("2025-03-04T23:30:00+02:00");
        list[i].meta.duration_secs = 65;
    }
    const auto rows = project_meeting_rows(list, "acme");
    // Stops the test when the count is wrong, since the lines below index both rows.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].folder, "/m/new");
    EXPECT_EQ(rows[1].folder, "/m/old");
    EXPECT_EQ(rows[0].date, "2025-03-04");
    EXPECT_EQ(rows[0].title, "T0");
}

// ---- The overview ---------------------------------------------------------------------------------

TEST(ProjectsOverviewTest, TheGridAndTheCardsDescription) {
    struct Case {
        float width;
        CardGrid grid;
    };
    // Columns are 12 apart and share what is left. At 600 two columns get (600 - 12) / 2 = 294
    // each, and at 1500 four get (1500 - 36) / 4 = 366. At 299 a single card takes the full width,
    // and a width of 0 still gives one column, so the count never reaches zero in these cases.
    const Case cases[] = {{0, {1, 0}}, {299, {1, 299}}, {600, {2, 294}}, {1199, {3, (1199 - 24) / 3.0f}}, {1500, {4, 366}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(card_grid(c.width).columns, c.grid.columns);
        EXPECT_FLOAT_EQ(card_grid(c.width).card_width, c.grid.card_width);
    }
    const std::string long_text(200, 'a');
    // The cut falls after 140 characters and adds no ellipsis.
    EXPECT_EQ(card_description(long_text), std::string(140, 'a'));
    // Whole characters: 150 three-byte characters keep 140 of them.
    std::string japanese;
    for (int i = 0; i < 150; ++i) japanese += "会";
    // Counting bytes would go wrong here: 140 bytes are 46 characters and two bytes of the next,
    // which is broken UTF-8. Counting characters keeps 420 of the 450 bytes.
    EXPECT_EQ(card_description(japanese).size(), 140u * 3);
    EXPECT_EQ(card_description(""), "No description yet");
    // Blank text is not trimmed, so a single space does not count as a missing description.
    EXPECT_EQ(card_description(" "), " ");
}

// Draws the overview in every frame with its name field and focus flag, both of which the overview
// can change. Unlike the editor's harness it keeps one merged set of requests, so a test that
// wants a clean start has to reset it.
struct OverviewHarness {
    headless::FrameRunner runner{kTall};
    std::vector<model::Project> projects;
    std::map<std::string, std::size_t> counts;
    std::string active, name;
    bool focus = false;
    OverviewRequests asked;

    OverviewHarness() {
        runner.on_frame([this](widgets::Gui& g) {
            OverviewRequests r;
            widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] {
                r = projects_overview(g, {.projects = projects, .counts = counts, .active_project = active}, name, focus);
            });
            // Each request is copied only when filled. Assigning the whole result would lose a
            // click's request as soon as the next frame asked for nothing.
            if (r.create) asked.create = r.create;
            if (r.open) asked.open = r.open;
            if (r.archive_toggle) asked.archive_toggle = r.archive_toggle;
            if (r.delete_request) asked.delete_request = r.delete_request;
            if (r.show_meetings) asked.show_meetings = r.show_meetings;
        });
    }
};

TEST(ProjectsOverviewTest, CreationTrimsTheNameAndIgnoresABlankOne) {
    OverviewHarness h;
    h.runner.run(2);
    EXPECT_NE(h.runner.log().find("No projects yet"), nullptr);
    h.name = "   ";
    h.runner.click_id("create-project");
    EXPECT_FALSE(h.asked.create);
    h.name = "  Acme  ";
    h.runner.click_id("create-project");
    EXPECT_EQ(h.asked.create, std::optional<std::string>("Acme"));

    // Enter in the field creates too.
    h.asked = {};
    // The name field still belongs to the test, so it is cleared here to make the typed letters
    // the complete name.
    h.name.clear();
    h.focus = true;
    // The focus flag works once: the overview hands the focus to the field and lowers the flag. If
    // it stayed up, the field would claim the focus again in later frames.
    h.runner.run(2);
    EXPECT_FALSE(h.focus);
    EXPECT_TRUE(h.runner.log().find_id("new-project-name")->checked);  // the field took the focus
    h.runner.type("Zeta");
    h.runner.press(widgets::Key::Enter);
    h.runner.run(1);
    EXPECT_EQ(h.asked.create, std::optional<std::string>("Zeta"));
}

TEST(ProjectsOverviewTest, CardsShowTheirFactsAndFillTheRequests) {
    OverviewHarness h;
    model::Project a = acme();
    a.description = "Website relaunch";
    model::Project b = acme();
    b.id = "zeta";
    b.name = "Zeta";
    b.archived = true;
    h.projects = {a, b};
    // There is no count for zeta on purpose. A project missing from the map has to show as "0
    // meetings", while a count of exactly 1 takes the singular.
    h.counts = {{"acme", 1}};
    h.active = "acme";
    h.runner.run(2);
    const widgets::FrameLog& log = h.runner.log();
    EXPECT_NE(log.find("Website relaunch"), nullptr);
    EXPECT_NE(log.find("No description yet"), nullptr);
    EXPECT_NE(log.find("1 meeting"), nullptr);
    EXPECT_EQ(log.find("1 meetings"), nullptr);
    EXPECT_NE(log.find("0 meetings"), nullptr);
    // The filing mark follows the active project and the archived mark the project's own flag, so
    // each card here carries one mark and lacks the other.
    EXPECT_NE(log.find_id("card-filing/acme"), nullptr);
    EXPECT_EQ(log.find_id("card-filing/zeta"), nullptr);
    EXPECT_NE(log.find_id("card-archived/zeta"), nullptr);
    EXPECT_EQ(log.find_id("card-archived/acme"), nullptr);

    h.runner.click_id("card-meetings/acme");
    EXPECT_EQ(h.asked.show_meetings, std::optional<std::string>("acme"));
    EXPECT_FALSE(h.asked.open);  // the link keeps its click from the card
    h.runner.click_id("project-card-click/zeta");
    ASSERT_TRUE(h.asked.open);
    EXPECT_EQ(h.asked.open->id, "zeta");

    // The archived card's menu offers "Unarchive".
    h.runner.right_click_id("project-card-click/zeta");
    // The menu is looked up after a further frame, once the right click has opened it.
    h.runner.run(1);
    EXPECT_NE(h.runner.log().find_id("card-menu-archive-zeta"), nullptr);
    EXPECT_NE(h.runner.log().find_id("card-menu-archive-zeta")->text.find("Unarchive"), std::string::npos);
    h.runner.click_id("card-menu-archive-zeta");
    // The request holds just the project's id and not the direction; the menu's wording depends on
    // the archived flag.
    EXPECT_EQ(h.asked.archive_toggle, std::optional<std::string>("zeta"));
}

// The whole page: the overview while no project is open, the open project's editing view else.
// What either asks for comes back to the window; the page itself opens and closes nothing.
TEST(ProjectsPageTest, TheOpenFormChoosesTheViewAndItsRequestsComeBack) {
    headless::FrameRunner runner{kTall};
    ProjectsScreen screen;
    const std::vector<model::Project> projects{acme()};
    const std::vector<meeting::MeetingEntry> meetings;
    const std::map<std::string, std::size_t> counts;
    // Each frame gives a variant, holding either the overview's requests or the editor's, so the
    // alternative held also tells which view was drawn.
    std::vector<ProjectsPageRequests> asked;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {.fill = theme::palette(false).background}, [&] {
            asked.push_back(projects_page(g, screen, {.projects = projects, .meetings = meetings, .counts = counts}));
        });
    });
    runner.run(2);
    ASSERT_TRUE(std::holds_alternative<OverviewRequests>(asked.back()));
    EXPECT_NE(runner.log().find_id("project-card/acme"), nullptr);
    asked.clear();
    runner.click_id("project-card-click/acme");
    // Searches all frames of the click, as the one that carries the request need not be the last.
    // For the other alternative get_if gives null, which the lambda tests before reading.
    const auto opened = std::ranges::find_if(asked, [](const ProjectsPageRequests& r) {
        const auto* overview = std::get_if<OverviewRequests>(&r);
        return overview && overview->open;
    });
    ASSERT_NE(opened, asked.end());
    EXPECT_EQ(std::get<OverviewRequests>(*opened).open->id, "acme");
    EXPECT_FALSE(screen.form) << "the window opens the project";

    // The test plays the window's part here: filling the form is what switches the page to the
    // editor.
    screen.form = edit_form(acme());
    runner.run(2);
    ASSERT_TRUE(std::holds_alternative<ProjectPageRequests>(asked.back()));
    EXPECT_NE(runner.log().find_id("project-save"), nullptr);
    EXPECT_EQ(runner.log().find_id("project-card/acme"), nullptr);
    asked.clear();
    runner.click_id("project-back");
    EXPECT_TRUE(std::ranges::any_of(asked, [](const ProjectsPageRequests& r) {
        const auto* page = std::get_if<ProjectPageRequests>(&r);
        return page && page->back;
    }));
    EXPECT_TRUE(screen.form) << "going back is the window's to carry out";
}

// ---- Open promises ----------------------------------------------------------------------------------

analysis::ProjectActionItem item(std::string task, bool done = false, std::optional<std::string> note = std::nullopt) {
    return {.meeting_dir = "/m/" + task, .meeting_title = "Sync", .meeting_created_at = *model::parse_datetime("2025-03-04T10:00:00Z"),
            .task = std::move(task), .done = done, .done_note = std::move(note)};
}

TEST(OpenPromisesTest, OpenItemsDoneCountAndTheItemsALaterMeetingClosed) {
    const std::vector<analysis::ProjectActionItem> items = {
        item("Send the deck"), item("Book the room", true), item("Call Bo", true, "2025-03-05 — Review"),
        item("Ship it")};
    // Of the four items two are open and keep their order. Both finished ones count as done, but
    // only "Call Bo" has a note naming the meeting that closed it.
    const PromiseSummary s = summarize_promises(items);
    ASSERT_EQ(s.open.size(), 2u);
    EXPECT_EQ(s.open[0].task, "Send the deck");
    EXPECT_EQ(s.open[1].task, "Ship it");
    EXPECT_EQ(s.open[0].meeting_folder, "/m/Send the deck");
    EXPECT_EQ(s.done, 2u);
    // Ticked by hand: counted, not listed.
    EXPECT_EQ(s.closed_lines, "\u2713 Call Bo \u2014 reported done in 2025-03-05 — Review");
}

TEST(OpenPromisesTest, WhenTheListIsComputedAgain) {
    using namespace std::chrono_literals;
    const widgets::Instant t0{100s};
    PromiseCache filled{.project_id = "acme", .computed_at = t0, .filled = true};
    PromiseCache stale = filled;
    stale.stale = true;
    struct Case {
        const char* what;
        // A reference, so the "empty" case binds to a temporary. Braced initialization of the
        // array keeps that temporary alive as long as the array itself; building a case with
        // parentheses would not.
        const PromiseCache& cache;
        std::string project;
        widgets::Instant now;
        bool due;
    };
    // Each case that is due has one reason of its own. The age limit includes its end: 5999 ms is
    // still fresh, 6000 ms is not. A stale cache is due even at age zero.
    const Case cases[] = {
        {"empty", PromiseCache{}, "acme", t0, true},
        {"fresh", filled, "acme", t0 + 5999ms, false},
        {"six seconds old", filled, "acme", t0 + 6s, true},
        {"another project", filled, "zeta", t0, true},
        {"ticked", stale, "acme", t0, true},
    };
    for (const Case& c : cases) EXPECT_EQ(promises_due(c.cache, c.project, c.now), c.due) << c.what;

    PromiseCache cache = filled;
    cache.items = {item("Send the deck"), item("Ship it")};
    // The item is found by its meeting folder and task together. It is marked at once, so the list
    // can show the tick, and the cache becomes stale, which makes it due at t0 although no time
    // has passed.
    promise_ticked(cache, "/m/Ship it", "Ship it");
    EXPECT_TRUE(cache.items[1].done);
    EXPECT_FALSE(cache.items[0].done);
    EXPECT_TRUE(promises_due(cache, "acme", t0));
}

TEST(OpenPromisesTest, FiveRowsThenShowAllAndTheDoneLabel) {
    headless::FrameRunner runner;
    std::vector<analysis::ProjectActionItem> items;
    // Seven open items are two more than the section shows at first, and the eighth is done. The
    // header must therefore say 7, not 8, and "Task 6" must stay hidden until all are asked for.
    for (int i = 1; i <= 7; ++i) items.push_back(item("Task " + std::to_string(i)));
    items.push_back(item("Old one", true));
    PromiseRequests asked;
    runner.on_frame([&](widgets::Gui& g) {
        PromiseRequests r;
        widgets::central_panel(g, {.fill = theme::palette(false).background},
                               [&] { open_promises_section(g, "acme", summarize_promises(items), r); });
        if (r.mark_done) asked.mark_done = r.mark_done;
        if (r.open) asked.open = r.open;
    });
    runner.run(2);
    EXPECT_NE(runner.log().find("Open promises"), nullptr);
    EXPECT_NE(runner.log().find("7", Kind::Label), nullptr);
    EXPECT_NE(runner.log().find("Task 5"), nullptr);
    EXPECT_EQ(runner.log().find("Task 6"), nullptr);
    EXPECT_NE(runner.log().find("1 done"), nullptr);
    runner.click("Show all 7");
    runner.run(1);
    EXPECT_NE(runner.log().find("Task 7"), nullptr);
    EXPECT_EQ(runner.log().find("Show all 7"), nullptr);

    // Row numbers start at 0, so row 1 is "Task 2". The request carries the folder and the task,
    // the same pair promise_ticked looks for.
    runner.click_id("promise-done/1");
    EXPECT_EQ(asked.mark_done, (PromiseRequests::MarkDone{"/m/Task 2", "Task 2"}));
    runner.click("Task 3");
    EXPECT_EQ(asked.open, std::optional<std::filesystem::path>("/m/Task 3"));

    // The header closes the section; it stays closed for this project.
    runner.click_id("promises-header/acme");
    runner.run(1);
    EXPECT_NE(runner.log().find_id("promises-body:acme"), nullptr) << "closing, clipped";
    // The body stays in the log while it is closing; only after these frames are the tasks gone.
    // The header must remain, or the section could not be opened again.
    runner.run(6);  // the animation time
    EXPECT_EQ(runner.log().find("Task 1"), nullptr);
    EXPECT_NE(runner.log().find("Open promises"), nullptr);
}

TEST(OpenPromisesTest, AllDoneShowsTheHeaderWithZeroAndNoItemsShowNothing) {
    headless::FrameRunner runner;
    std::vector<analysis::ProjectActionItem> items = {item("A", true), item("B", true, "2025-03-05 — Review")};
    runner.on_frame([&](widgets::Gui& g) {
        PromiseRequests r;
        open_promises_section(g, "acme", summarize_promises(items), r);
    });
    runner.run(2);
    EXPECT_NE(runner.log().find("0", Kind::Label), nullptr);
    EXPECT_NE(runner.log().find("Everything promised in this project's meetings is done."), nullptr);
    EXPECT_NE(runner.log().find("2 done"), nullptr);
    // The callback reads this list in every frame, so emptying it is enough. Finished items still
    // bring up the header with a zero; without items of either sort the section draws nothing.
    items.clear();
    runner.run(1);
    EXPECT_EQ(runner.log().find("Open promises"), nullptr);
}

}  // namespace
}  // namespace sorvik::ui::projects
