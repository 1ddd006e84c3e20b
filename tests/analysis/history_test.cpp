#include "analysis/history.hpp"

#include <gtest/gtest.h>

#include "analysis/context.hpp"
#include "project/project.hpp"
#include "support/testing.hpp"
#include "util/json.hpp"

namespace sorvik::analysis {
namespace {

using namespace std::chrono;
using testing::EnvGuard;
using testing::TempDir;

model::DateTime on_day(int day) { return {sys_days{year{2025} / March / day} + hours{9}, hours{0}}; }

model::ActionItem action(std::string task, std::optional<std::string> owner = std::nullopt) {
    model::ActionItem a;
    a.task = std::move(task);
    a.owner = std::move(owner);
    return a;
}

model::FollowUp follow_up(std::string item, std::string status, std::optional<std::string> from = std::nullopt) {
    model::FollowUp f;
    f.item = std::move(item);
    f.status = std::move(status);
    f.from = std::move(from);
    return f;
}

struct ProjectFixture {
    TempDir home;
    EnvGuard env{"SORVIK_HOME", home.path().string()};
    config::Config config;
    model::Project project = project::default_project();

    ProjectFixture() {
        config.storage_dir = (home / "meetings").string();
        project.id = "acme";
        project.name = "Acme";
        EXPECT_TRUE(project::save(project));
    }
    meeting::MeetingEntry add(int day, std::optional<model::Analysis> analysis, std::vector<std::string> ticked = {}) {
        auto m = meeting::create_at(config, "", model::Recorded{}, fmt::format("m{}", day), on_day(day)).value();
        m.meta.project = "acme";
        m.meta.done_items = std::move(ticked);
        EXPECT_TRUE(meeting::save(m));
        if (analysis) EXPECT_TRUE(util::write_json(meeting::analysis_path(m), *analysis));
        return m;
    }
};

TEST(History, ActionItemsAreClosedByTicksOrByLaterFollowUps) {
    ProjectFixture f;
    model::Analysis first;
    first.title = "Kick-off";
    first.action_items = {action("Send the  budget to the vendor."), action("Send it to the legal team"),
                          action("Send the contract to the vendor by Friday"), action(" Book the room "),
                          action("Call Bo"), action("Ship it")};
    f.add(1, first, {"Book the room", "Call Bo"});  // " Book the room " differs by its spaces: not ticked
    model::Analysis later;
    later.title = " ";
    later.follow_ups = {follow_up("send the budget to the vendor", "done"), follow_up("Send it", "done"),
                        follow_up("send the contract", "dropped"), follow_up("Ship it", "Done")};
    const auto second = f.add(2, later);
    f.add(3, std::nullopt);  // no analysis: left out

    const auto items = project_history(f.config, "acme");
    ASSERT_EQ(items.size(), 6u);
    const std::string later_note = "2025-03-02 — " + meeting::display_title(second);
    struct Expect {
        const char* task;
        bool done;
        std::optional<std::string> note;
    };
    const Expect expected[] = {{"Send the  budget to the vendor.", true, later_note},
                               {"Send it to the legal team", false, std::nullopt},
                               {"Send the contract to the vendor by Friday", true, later_note},
                               {"Book the room", false, std::nullopt},
                               {"Call Bo", true, std::nullopt},
                               {"Ship it", false, std::nullopt}};
    for (std::size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(expected[i].task);
        EXPECT_EQ(items[i].task, expected[i].task);
        EXPECT_EQ(items[i].meeting_title, "Kick-off");
        EXPECT_EQ(items[i].done, expected[i].done);
        EXPECT_EQ(items[i].done_note, expected[i].note);
    }
    // With a time limit the later meeting no longer counts.
    const auto limited = project_history(f.config, "acme", on_day(2));
    ASSERT_EQ(limited.size(), 6u);
    EXPECT_FALSE(limited[0].done);
}

TEST(History, NormalisesAndMatchesItemTexts) {
    EXPECT_EQ(normalize_item_text("  Send\tthe  BUDGET .!。！"), "send the budget ");
    EXPECT_FALSE(item_texts_match("", ""));
    EXPECT_TRUE(item_texts_match("Call Bo!", "call  bo"));
    EXPECT_FALSE(item_texts_match("Send it", "Send it to the legal team"));
    EXPECT_TRUE(item_texts_match("Send the contract to the vendor by Friday", "send the contract"));
}

TEST(History, TextListsEarlierMeetingsNewestFirstWithinItsBounds) {
    ProjectFixture f;
    model::Analysis old;
    old.title = "Old";
    old.summary = " Budget agreed ";
    old.decisions = {model::Decision{" Go ", std::nullopt, std::nullopt}};
    old.action_items = {action("Send deck", " "), action("Call Bo", "Ana")};
    old.clarifications = {model::Clarification{" Which region? ", std::nullopt, std::nullopt, std::nullopt}};
    old.follow_ups = {follow_up(" Hiring ", "open", ""), follow_up("x", "done"), follow_up("Budget", "open")};
    f.add(1, old, {"Call Bo"});
    const auto current = f.add(5, model::Analysis{});
    f.add(5, model::Analysis{});  // same time as the current one: not earlier
    f.add(9, model::Analysis{});  // later

    meeting::MeetingEntry entry = current;
    const MeetingContext ctx = context_header(f.config, entry, {}, {}, false);
    EXPECT_EQ(ctx.project_history,
              "\n### 2025-03-01 — Old\n"
              "Summary: Budget agreed\n"
              "- Decision: Go\n"
              "- Action item [open]: Send deck\n"
              "- Action item [done]: Call Bo (owner: Ana)\n"
              "- Open question: Which region?\n"
              "- Still open from an earlier meeting (): Hiring\n"
              "- Still open from an earlier meeting: Budget\n");
    EXPECT_TRUE(ctx.user_projects.empty());

    // Twelve action items at most, and the byte budget stops at the first block that does not fit.
    ProjectFixture g;
    model::Analysis busy;
    for (int i = 0; i < 20; ++i) busy.action_items.push_back(action(fmt::format("task {}", i)));
    g.add(10, busy);
    model::Analysis huge;
    huge.summary = std::string(11900, 'x');
    g.add(9, huge);
    g.add(8, model::Analysis{});
    const auto now = g.add(20, std::nullopt);
    const std::string text = project_history_text(g.config, g.project, now);
    EXPECT_EQ(project_history(g.config, "acme").size(), 20u);
    EXPECT_NE(text.find("task 11\n"), std::string::npos);
    EXPECT_EQ(text.find("task 12"), std::string::npos);
    EXPECT_EQ(text.find("xxx"), std::string::npos);          // the huge block did not fit ...
    EXPECT_EQ(text.find("2025-03-08"), std::string::npos);   // ... and nothing after it is tried
}

TEST(History, ProjectChoicesAndSuggestedProjects) {
    ProjectFixture f;
    model::Project other = project::default_project();
    other.id = "beta";
    other.name = "Beta";
    other.description = "  " + std::string(1000, 'd');
    model::Project gone = other;
    gone.id = "old";
    gone.archived = true;
    EXPECT_EQ(project_choice_lines({f.project, other, gone}),
              (std::vector<std::string>{"- acme: Acme", "- beta: Beta — " + std::string(298, 'd')}));

    EXPECT_EQ(existing_project("acme"), "acme");
    EXPECT_EQ(existing_project("deleted"), std::nullopt);
    EXPECT_EQ(existing_project(std::nullopt), std::nullopt);

    // A meeting without a readable project gets the project list instead of a history.
    meeting::MeetingEntry lone = meeting::create_at(f.config, "", model::Recorded{}, "lone", on_day(4)).value();
    lone.meta.project = "deleted";
    const MeetingContext ctx = context_header(f.config, lone, {}, {}, false);
    EXPECT_EQ(ctx.user_projects, "- acme: Acme");
    EXPECT_TRUE(ctx.project_history.empty());
}

}  // namespace
}  // namespace sorvik::analysis
