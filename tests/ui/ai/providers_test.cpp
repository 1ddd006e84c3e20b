// The provider cards' plain values (chips from recorded detections and health records, the AI in
// use, test wording, the local server) and a real connectivity test against a loopback server.
#include "ui/ai/providers.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "support/http_server.hpp"
#include "support/testing.hpp"

namespace sorvik::ui::ai {
namespace {

using llm::Health;
using llm::ProviderKind;
using llm::ProviderStatus;
using sorvik::testing::EnvGuard;
using sorvik::testing::HttpServer;
using sorvik::testing::ScriptedResponse;
using sorvik::testing::TempDir;
using Tone = StatusChip::Tone;
using namespace std::chrono_literals;

// Gives one status for each provider kind, in the order of the enum and not of the argument, as a
// full detection would. An empty list therefore means "detection done, nothing usable", which
// differs from empty statuses, where no detection has finished.
std::vector<ProviderStatus> detected(std::initializer_list<ProviderKind> usable_kinds) {
    std::vector<ProviderStatus> out;
    for (std::uint8_t k = 0; k < llm::kProviderKindCount; ++k) {
        const auto kind = static_cast<ProviderKind>(k);
        const bool usable = std::ranges::find(usable_kinds, kind) != usable_kinds.end();
        out.push_back({kind, usable, usable ? "found" : "not found"});
    }
    return out;
}

TEST(ProviderCardTest, StatusChipsFromDetectionAndHealth) {
    const Health ok{.ok = true, .at = std::chrono::system_clock::now()};
    const Health logged_out{.ok = false, .login = true, .message = "not logged in", .at = ok.at};
    const Health failed{.ok = false, .login = false, .message = "timed out", .at = ok.at};
    // The three records share one time, so this single text fits each expected tooltip.
    const std::string when = health_time(ok);
    // The rows follow the order of the decision: without a detection there is no chip even with a
    // good record, a provider that is not usable hides its record, and only then does the record
    // choose between works, needs login and failed.
    const struct {
        bool detected, usable;
        const Health* record;
        std::optional<StatusChip> chip;
    } cases[] = {
        {false, true, &ok, std::nullopt},
        {true, false, &ok, StatusChip{"not set up", Tone::Plain, ""}},
        {true, true, nullptr, StatusChip{"installed — not tested yet", Tone::Plain, ""}},
        {true, true, &ok, StatusChip{"\uE182 works", Tone::Green, "Last request succeeded: " + when}},
        {true, true, &logged_out, StatusChip{"\uE4E2 needs login", Tone::Red, when + " — not logged in"}},
        {true, true, &failed, StatusChip{"last request failed", Tone::Amber, when + " — timed out"}},
    };
    for (const auto& c : cases) EXPECT_EQ(status_chip(c.detected, c.usable, c.record), c.chip) << c.detected << c.usable;
    EXPECT_EQ(when.size(), 16u);  // "YYYY-MM-DD HH:MM"
}

TEST(ProviderCardTest, TheAiInUseSkipsLoggedOutProvidersInAutomaticMode) {
    // The two records differ only in the login flag, and only the one with the flag set may cost a
    // provider its place.
    const Health logged_out{.ok = false, .login = true};
    const Health failed{.ok = false, .login = false};
    AiPageState state;
    config::LlmConfig llm;
    EXPECT_EQ(effective_provider(state, llm), std::nullopt);  // before the first detection
    llm.provider = "codex-cli";
    EXPECT_EQ(effective_provider(state, llm), ProviderKind::CodexCli);  // a fixed choice, usable or not

    state.statuses = detected({ProviderKind::ClaudeCli, ProviderKind::OpenAi});
    // An empty or unknown provider name behaves like "auto".
    for (std::string provider : {"auto", "", "no-such-ai"}) {
        llm.provider = provider;
        // Claude comes first among the usable kinds but needs a login, so the choice moves on to
        // OpenAI.
        state.health = {{"claude-cli", logged_out}};
        EXPECT_EQ(effective_provider(state, llm), ProviderKind::OpenAi) << provider;
        // When every usable provider needs a login, the first one is chosen again, not none.
        state.health = {{"claude-cli", logged_out}, {"openai", logged_out}};
        EXPECT_EQ(effective_provider(state, llm), ProviderKind::ClaudeCli);
        // A failure that is no login problem does not move the choice.
        state.health = {{"claude-cli", failed}};
        EXPECT_EQ(effective_provider(state, llm), ProviderKind::ClaudeCli);
    }
    // Now the detection has finished and found nothing usable, so automatic mode has nothing to
    // choose.
    state.statuses = detected({});
    EXPECT_EQ(effective_provider(state, llm), std::nullopt);

    // The automatic chain's order follows the same rule.
    std::vector<ProviderKind> order{ProviderKind::ClaudeCli, ProviderKind::CodexCli, ProviderKind::CopilotCli};
    const llm::HealthMap health{{"claude-cli", logged_out}, {"codex-cli", Health{.ok = true}}};
    // The comparison only separates login problems from the rest, so the sort must be stable to
    // keep the others in order: Codex with a good record and Copilot with none count as equal, and
    // Codex stays first.
    std::ranges::stable_sort(order, [&](auto a, auto b) { return llm::login_problems_last(health, a, b); });
    EXPECT_EQ(order, (std::vector<ProviderKind>{ProviderKind::CodexCli, ProviderKind::CopilotCli, ProviderKind::ClaudeCli}));
}

TEST(ProviderCardTest, TestOutcomeWording) {
    // Seconds are shown with one decimal: 2.43 becomes 2.4.
    EXPECT_EQ(test_outcome(llm::TestReply{"OK", std::chrono::duration<double>(2.43)}),
              (ProviderTestOutcome{true, "Works — replied “OK” in 2.4 s"}));
    // The reply has 100 characters and is cut to 40, so all 30 of the first letter and 10 of the
    // second remain. The time of 0.05 s rounds up to 0.1.
    const std::string long_reply = std::string(30, 'a') + std::string(70, 'z');
    EXPECT_EQ(test_outcome(llm::TestReply{long_reply, std::chrono::duration<double>(0.05)}).text,
              "Works — replied “" + std::string(30, 'a') + std::string(10, 'z') + "” in 0.1 s");
    // Characters, not bytes: a reply in Japanese is cut between characters.
    std::string japanese;
    for (int i = 0; i < 50; ++i) japanese += "あ";
    // The character takes three bytes in UTF-8, so 40 of them are 120 bytes. The closing quote
    // right after them proves that the cut falls there; a cut at 40 bytes would split the
    // fourteenth character.
    EXPECT_NE(test_outcome(llm::TestReply{japanese, {}}).text.find(japanese.substr(0, 40 * 3) + "”"), std::string::npos);
    // Context is put in front of the cause, which gives "openai: HTTP 401".
    EXPECT_EQ(test_outcome(std::unexpected(ErrorChain::msg("HTTP 401").context("openai"))),
              (ProviderTestOutcome{false, "openai: HTTP 401"}));
}

TEST(ProviderCardTest, UseTheLocalServerAndItsModels) {
    AiPageState state;
    // Set to any value at all, so that the check below can see use_local_server() clear it; an
    // empty time makes the next refresh detect again.
    state.probed_at = std::chrono::steady_clock::time_point{};
    config::LlmConfig llm;
    const llm::LocalServer ollama{"Ollama", "http://localhost:11434/v1", {"llama3", "qwen3:14b"}};
    // A server that answers but offers no models does not count as usable.
    EXPECT_FALSE(local_server_usable(llm::LocalServer{"LM Studio", "http://localhost:1234/v1", {}}));
    // A model name of only spaces counts as not set, so the server's first model is filled in.
    llm.compatible_model = "  ";
    use_local_server(state, llm, ollama);
    EXPECT_EQ(llm.compatible_base_url, "http://localhost:11434/v1");
    EXPECT_EQ(llm.compatible_model, "llama3");
    EXPECT_EQ(llm.provider, "openai-compatible");
    EXPECT_FALSE(state.probed_at);
    // A name that is already set is kept, even though this server does not list it.
    llm.compatible_model = "mine";
    use_local_server(state, llm, ollama);
    EXPECT_EQ(llm.compatible_model, "mine");

    EXPECT_TRUE(detected_models(state, llm).empty());  // none detected yet
    state.local_server = ollama;
    // Spaces around the address and a slash at its end make no difference to the comparison.
    for (std::string url : {"http://localhost:11434/v1", " http://localhost:11434/v1/ "}) {
        llm.compatible_base_url = url;
        EXPECT_EQ(detected_models(state, llm), ollama.models) << url;
    }
    llm.compatible_base_url = "http://127.0.0.1:11434/v1";
    EXPECT_TRUE(detected_models(state, llm).empty());
}

// A test runs on a job over the settings saved on disk, against a server of the test's own.
class ProviderTestJobTest : public ::testing::Test {
protected:
    TempDir home;
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    EnvGuard tmp_env{"TMPDIR", home.path().string()};
    std::shared_ptr<widgets::RecordingRepaint> repaint = std::make_shared<widgets::RecordingRepaint>();
    AiPageState state;
    widgets::Instant now{};

    // start_provider_test() is given no settings, so the loopback address can reach the job only
    // through the file saved here. This has to happen before a test is started.
    void save_server(const HttpServer& server) {
        config::Config config = config::default_config();
        config.llm.compatible_base_url = server.url() + "/v1";
        config.llm.compatible_model = "m";
        ASSERT_TRUE(config::save(config));
    }
    // Polling does part of the work: format_provider_test_result() moves a finished result from
    // running_tests to test_outcomes. Without that call the map would never empty and the wait
    // would time out.
    bool settled() {
        format_provider_test_result(state);
        return state.running_tests.empty();
    }
};

std::string answer(std::string_view text) {
    return nlohmann::json{{"choices", nlohmann::json::array({{{"message", {{"content", text}}}, {"finish_reason", "stop"}}})}}
        .dump();
}

TEST_F(ProviderTestJobTest, ATestAnswersFromTheSavedServerAndTheChipFollowsTheHealthRecord) {
    HttpServer server({ScriptedResponse::text(200, answer(" OK \n"), {{"Content-Type", "application/json"}})});
    save_server(server);
    state.statuses = detected({ProviderKind::OpenAiCompatible});
    // An earlier outcome, which starting a new test must remove at once so that the card does not
    // show an old result while the new test runs.
    state.test_outcomes[ProviderKind::OpenAiCompatible] = {false, "old"};
    start_provider_test(state, repaint, ProviderKind::OpenAiCompatible);
    start_provider_test(state, repaint, ProviderKind::OpenAiCompatible);  // a second click finds it running
    EXPECT_FALSE(state.test_outcomes.contains(ProviderKind::OpenAiCompatible));
    ASSERT_TRUE(sorvik::testing::eventually([&] { return settled(); }));
    const ProviderTestOutcome& outcome = state.test_outcomes.at(ProviderKind::OpenAiCompatible);
    EXPECT_TRUE(outcome.works) << outcome.text;
    // The reply was sent as " OK \n"; the white space around it must be gone. The duration varies,
    // so only the text before it is compared.
    EXPECT_TRUE(outcome.text.starts_with("Works — replied “OK” in ")) << outcome.text;
    EXPECT_EQ(server.requests().size(), 1u);

    state.probed_at = now;  // no detection of this machine's tools in the test
    // health_read_at has not been set in this test, so this refresh reads the health records and
    // finds the one the finished job left behind.
    refresh_ai_page(state, repaint, config::LlmConfig{}, now);
    ASSERT_TRUE(state.health.contains("openai-compatible"));
    const Health& record = state.health.at("openai-compatible");
    EXPECT_EQ(status_chip(true, true, &record)->tone, Tone::Green);
}

TEST_F(ProviderTestJobTest, QueuedTestsWaitForTheDetectionAndRunOnlyForUsableIdleProviders) {
    HttpServer server({ScriptedResponse::text(401, "{\"error\":{\"message\":\"bad key\"}}",
                                              {{"Content-Type", "application/json"}})});
    save_server(server);
    // One provider that is not usable, one that is, and the same one again, so a single pass
    // covers both reasons to drop an entry.
    state.test_queue = {ProviderKind::OpenAi, ProviderKind::OpenAiCompatible, ProviderKind::OpenAiCompatible};
    state.probed_at = now;  // a detection counts as done just now, with no result yet
    // Marks the health records as just read too, so the refreshes up to the reset below leave them
    // alone.
    state.health_read_at = now;
    refresh_ai_page(state, repaint, config::LlmConfig{}, now);
    EXPECT_EQ(state.test_queue.size(), 3u);  // waits for the statuses
    EXPECT_TRUE(state.running_tests.empty());
    state.statuses = detected({ProviderKind::OpenAiCompatible});
    // The same time as before: the new statuses alone release the queue.
    refresh_ai_page(state, repaint, config::LlmConfig{}, now);
    EXPECT_TRUE(state.test_queue.empty());
    EXPECT_EQ(state.running_tests.size(), 1u);  // OpenAI is not usable; the second entry found the first running
    ASSERT_TRUE(sorvik::testing::eventually([&] { return settled(); }));
    const ProviderTestOutcome& outcome = state.test_outcomes.at(ProviderKind::OpenAiCompatible);
    EXPECT_FALSE(outcome.works);
    EXPECT_NE(outcome.text.find("401"), std::string::npos) << outcome.text;
    // The rejected request was not tried again, and the duplicate entry sent none of its own.
    EXPECT_EQ(server.requests().size(), 1u);
    // The time has not moved, so the records still count as fresh; clearing this forces the
    // refresh to read them and pick up the failure.
    state.health_read_at.reset();
    refresh_ai_page(state, repaint, config::LlmConfig{}, now);
    EXPECT_FALSE(state.health.at("openai-compatible").ok);
}

}  // namespace
}  // namespace sorvik::ui::ai
