// The system check list on the headless runner: when the checks run (never two at a time), the
// banner, groups and rows drawn from a result, and one fix at a time with its message.
#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/setup/setup.hpp"

namespace sorvik::ui::setup {
namespace {

using namespace std::chrono_literals;
using health::FixAction;
using health::HealthLevel;

class SetupTest : public ::testing::Test {
protected:
    headless::FrameRunner runner{{.display = {1000, 2000}}};
    SetupState state;
    std::vector<health::HealthCheck> rows;
    std::atomic<int> runs{0};
    std::vector<SetupMessage> messages;
    bool open_ai = false;
    bool focused = false;
    std::promise<void> gate;  // holds the system-audio test until opened
    std::shared_future<void> opened = gate.get_future().share();

    void SetUp() override {
        state.run_checks = [this] {
            ++runs;
            return rows;
        };
        state.run_fix = [opened = opened](const health::HealthFix& fix) -> Result<std::string> {
            if (fix.action == FixAction::TestSystemAudio) opened.wait();
            if (fix.payload == "fail") return std::unexpected(ErrorChain::msg("no network").context("downloading"));
            return fix.payload == "text" ? std::string("System audio works.") : std::string();
        };
        runner.on_frame([this](widgets::Gui& g) {
            SetupRequests out;
            widgets::central_panel(g, {}, [&] { out = setup_page_part(g, state, focused); });
            for (auto& m : out.messages) messages.push_back(std::move(m));
            open_ai = open_ai || out.open_ai_settings;
        });
    }
    void settle() {
        ASSERT_TRUE(sorvik::testing::eventually([&] {
            return (!state.checks_job || state.checks_job->has_result()) &&
                   (!state.pending_fix || state.pending_fix->slot.has_result());
        }));
        runner.run(1);
    }
    bool shown(std::string_view text) { return runner.log().find(text) != nullptr; }
};

TEST_F(SetupTest, SpinnerUntilTheFirstResultThenBannerByProblems) {
    rows = {{.id = "a", .group = "recording", .title = "Start at login", .level = HealthLevel::Ok,
             .fixes = {{"Enable", FixAction::EnableAutostart}}},
            {.id = "b", .group = "recording", .title = "Background service", .level = HealthLevel::Warning,
             .message = "Not running."},
            {.id = "c", .group = "disk", .title = "Free disk space", .level = HealthLevel::Unknown}};
    // The first checks wait until the first frame was looked at, however fast the job's thread.
    std::promise<void> first_frame;
    state.run_checks = [this, looked = first_frame.get_future().share()] {
        looked.wait();
        ++runs;
        return rows;
    };
    runner.run(1);
    EXPECT_EQ(runner.log().find("Some things need your attention."), nullptr);
    EXPECT_EQ(runner.log().find("All set — Sorvik has everything it needs."), nullptr);
    EXPECT_FALSE(runner.log().all(widgets::Kind::Spinner).empty());
    first_frame.set_value();
    settle();
    EXPECT_TRUE(shown("All set — Sorvik has everything it needs.")) << runner.log().dump();
    EXPECT_EQ(runner.log().find("Enable"), nullptr);  // level 0 offers no fix
    EXPECT_TRUE(shown("Not running."));

    rows[2].level = HealthLevel::Problem;
    runner.click_id("checks-again");
    settle();
    EXPECT_TRUE(shown("Some things need your attention."));
}

TEST_F(SetupTest, GroupsInOrderOfFirstAppearanceUnknownOnesEachUnderSystem) {
    std::vector<health::HealthCheck> checks = {
        {.group = "ai"}, {.group = "odd"}, {.group = "ai"}, {.group = "other"}, {.group = "permissions"}};
    const std::vector<std::string_view> groups = groups_in_order(checks);
    EXPECT_EQ(groups, (std::vector<std::string_view>{"ai", "odd", "other", "permissions"}));
    EXPECT_EQ(group_heading("odd").title, "System");
    EXPECT_EQ(group_heading("other").title, "System");
    EXPECT_EQ(group_heading("ai").title, "AI notes");
}

TEST_F(SetupTest, ChecksRunOneAtATimeAndAtTheirIntervals) {
    // Each run waits for the test to let it through, so that a run is seen running in the frame
    // that started it however fast its thread would finish.
    struct Turnstile {
        std::mutex lock;
        std::condition_variable opened;
        int allowed = 0;
        void allow(int more) {
            {
                const std::lock_guard hold(lock);
                allowed += more;
            }
            opened.notify_all();
        }
    };
    // Shared with the runs, and opened wide when the test ends early, so none waits forever.
    const auto turnstile = std::make_shared<Turnstile>();
    const std::shared_ptr<void> open_at_end(nullptr, [turnstile](void*) { turnstile->allow(1000); });
    state.run_checks = [this, turnstile] {
        std::unique_lock hold(turnstile->lock);
        turnstile->opened.wait(hold, [&] { return runs < turnstile->allowed; });
        ++runs;
        return rows;
    };
    const auto run_once = [&] {
        turnstile->allow(1);
        settle();
    };
    runner.run(1);
    run_once();
    EXPECT_EQ(runs, 1);
    // Many frames while the list is shown: the next run once 11 s have passed, none before.
    runner.advance(10s);
    runner.run(3);
    EXPECT_FALSE(state.checks_job.has_value());
    runner.advance(1s);
    runner.run(1);
    ASSERT_TRUE(state.checks_job.has_value());
    EXPECT_EQ(runner.log().find_id("checks-again"), nullptr);  // one is running: a spinner stands in
    run_once();
    EXPECT_EQ(runs, 2);
    // Coming back to the window checks at once and then every 2 s for 90 s.
    focused = true;
    runner.run(1);
    run_once();
    EXPECT_EQ(runs, 3);
    ASSERT_TRUE(state.fast_until.has_value());
    runner.advance(2s);
    runner.run(1);
    run_once();
    EXPECT_EQ(runs, 4);
}

TEST_F(SetupTest, FixesRunOneAtATimeAndReportTheirOutcome) {
    rows = {{.group = "transcription", .title = "Speech-to-text model", .level = HealthLevel::Problem,
             .fixes = {{"Download", FixAction::DownloadModel, "fail"}}},
            {.group = "permissions", .title = "System audio recording", .level = HealthLevel::Warning,
             .fixes = {{"Test system audio", FixAction::TestSystemAudio, "text"},
                       {"Sound settings", FixAction::OpenUrl, "ok"}}},
            {.group = "ai", .title = "AI provider", .level = HealthLevel::Problem,
             .fixes = {{"AI providers", FixAction::OpenAiSettings}}}};
    runner.run(1);
    settle();
    runner.click("Download");
    EXPECT_TRUE(shown("Working…"));
    EXPECT_TRUE(state.fast_until.has_value());
    settle();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (SetupMessage{"Download: downloading: no network", true}));
    EXPECT_FALSE(shown("Working…"));

    state.fast_until.reset();
    runner.click("Test system audio");
    EXPECT_FALSE(state.fast_until.has_value());  // a test opens no fast window
    ASSERT_TRUE(state.pending_fix.has_value());
    runner.click("Sound settings");              // replaces the test waiting
    gate.set_value();
    settle();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1], (SetupMessage{"Sound settings", false}));

    runner.click("AI providers");
    EXPECT_TRUE(open_ai);
    EXPECT_FALSE(state.pending_fix.has_value());
}

// A fix that asks the user to record checks again at once and then often, as after coming back.
TEST_F(SetupTest, RecordingToPromptChecksAgainAndOpensTheFastWindow) {
    rows = {{.group = "permissions", .title = "Microphone", .level = HealthLevel::Warning,
             .fixes = {{"Record a moment", FixAction::RecordToPrompt}}}};
    runner.run(1);
    settle();
    state.fast_until.reset();
    const int before = runs;
    runner.click("Record a moment");
    EXPECT_TRUE(state.fast_until.has_value());
    EXPECT_FALSE(state.pending_fix.has_value()) << "nothing to run but the checks";
    settle();
    EXPECT_EQ(runs, before + 1);
}

}  // namespace
}  // namespace sorvik::ui::setup
