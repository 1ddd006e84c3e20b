#include "llm/llm.hpp"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "activity/activity.hpp"
#include "activity/gate.hpp"
#include "support/testing.hpp"

namespace sorvik::llm {
namespace {

using namespace std::chrono_literals;
using testing::EnvGuard;
using testing::TempDir;

TEST(Providers, ParseIsExactAndKindsKeepTheirOrder) {
    struct Case {
        std::string_view text;
        std::optional<ProviderKind> kind;
    };
    const Case cases[] = {
        {"openai", ProviderKind::OpenAi},      {"openai-compatible", ProviderKind::OpenAiCompatible},
        {"claude-cli", ProviderKind::ClaudeCli}, {"gemini", ProviderKind::Gemini},
        {"OpenAI", std::nullopt},              {" openai", std::nullopt},
        {"auto", std::nullopt},                {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_provider(c.text), c.kind) << c.text;
    for (std::uint8_t i = 0; i < kProviderKindCount; ++i) {
        auto kind = static_cast<ProviderKind>(i);
        EXPECT_EQ(parse_provider(provider_id(kind)), kind);
        EXPECT_EQ(is_http_kind(kind), i >= 4);
    }
    EXPECT_EQ(provider_label(ProviderKind::CodexCli), "Codex CLI (ChatGPT subscription)");
}

TEST(Redaction, HidesNonEmptySecretTextsInNestedTablesAndArrays) {
    config::Table llm{{"anthropic_api_key", "sk-ant-1"},
                      {"openai_api_key", ""},
                      {"timeout_secs", std::int64_t{900}},
                      {"Password", "hunter2"},
                      {"\xE2\x84\xAA" "ey", "kelvin"},  // KELVIN SIGN lower-cases to "k"
                      {"tokens", config::Array{config::Value("tok-1"), config::Value(""), config::Value(std::int64_t{3})}},
                      {"servers", config::Array{config::Value(config::Table{{"api_key", "k2"}, {"host", "h"}})}},
                      {"models", config::Array{config::Value("m1")}},
                      {"model", "m"}};
    config::Table root{{"llm", llm}, {"secret_note", "x"}};
    redact_secrets(root);
    const auto& t = *root.at("llm").get_if<config::Table>();
    EXPECT_EQ(*t.at("anthropic_api_key").get_if<std::string>(), "(hidden)");
    EXPECT_EQ(*t.at("openai_api_key").get_if<std::string>(), "");
    EXPECT_EQ(*t.at("timeout_secs").get_if<std::int64_t>(), 900);
    EXPECT_EQ(*t.at("Password").get_if<std::string>(), "(hidden)");
    EXPECT_EQ(*t.at("\xE2\x84\xAA" "ey").get_if<std::string>(), "(hidden)");
    const auto& tokens = *t.at("tokens").get_if<config::Array>();
    EXPECT_EQ(*tokens.at(0).get_if<std::string>(), "(hidden)");
    EXPECT_EQ(*tokens.at(1).get_if<std::string>(), "");
    EXPECT_EQ(*tokens.at(2).get_if<std::int64_t>(), 3);
    const auto& server = *t.at("servers").get_if<config::Array>()->at(0).get_if<config::Table>();
    EXPECT_EQ(*server.at("api_key").get_if<std::string>(), "(hidden)");
    EXPECT_EQ(*server.at("host").get_if<std::string>(), "h");
    EXPECT_EQ(*t.at("models").get_if<config::Array>()->at(0).get_if<std::string>(), "m1");
    EXPECT_EQ(*t.at("model").get_if<std::string>(), "m");
    EXPECT_EQ(*root.at("secret_note").get_if<std::string>(), "(hidden)");
}

TEST(Health, LoginErrorsAreMatchedAsPhrasesAndWholeNumbers) {
    struct Case {
        const char* text;
        bool login;
    };
    const Case cases[] = {
        {"OpenAI API: API key rejected (HTTP 401: bad)", true},
        {"claude is NOT LOGGED IN", true},
        {"Unauthorized", true},
        {"No API key configured", true},
        {"request 84012 failed: HTTP 500", false},
        {"wrote 4010 bytes", false},
        {"openai: request failed: timed out", false},
    };
    for (const auto& c : cases) {
        auto e = ErrorChain::msg("outer").context(c.text);
        EXPECT_EQ(is_login_error(ErrorChain::caused_by(ErrorChain::msg("calling"), ErrorChain::msg(c.text))), c.login)
            << c.text;
        EXPECT_EQ(is_login_error(e), c.login) << c.text;
    }
}

TEST(Health, Rfc3339RoundTripsWithOffsetAndRejectsTextWithout) {
    EnvGuard tz("TZ", "UTC-05:30");
    const SystemTime at = std::chrono::sys_days(std::chrono::year(2026) / 12 / 26) + 13h + 5min + 7s + 250ms;
    const std::string text = format_rfc3339_local(at);
    EXPECT_EQ(text, "2026-12-26T18:35:07.25+05:30");
    EXPECT_EQ(parse_rfc3339(text), at);
    EXPECT_EQ(parse_rfc3339("2026-12-26T13:05:07Z"), at - 250ms);
    {
        EnvGuard utc("TZ", "UTC");
        EXPECT_EQ(format_rfc3339_local(at - 250ms), "2026-12-26T13:05:07Z");
    }
    for (const char* bad : {"2026-12-26T13:05:07", "2026-02-30T00:00:00Z", "2026-12-26 13:05:07Z", "2026-12-26T13:05:07+0100",
                            "2026-12-26T13:05:07.Z"})
        EXPECT_FALSE(parse_rfc3339(bad).has_value()) << bad;
}

struct HealthFile {
    TempDir dir;
    std::filesystem::path file = dir / "ai-health.json";
    SystemTime t0 = std::chrono::sys_days(std::chrono::year(2026) / 6 / 1);

    void write(std::string_view name, const Result<std::string>& outcome, std::chrono::seconds after) {
        write_health_record(file, name, outcome, t0 + after);
    }
    HealthMap read() const { return read_json_ai_health(file).value_or(HealthMap{}); }
};

Result<std::string> failure(std::string text) { return fail_msg(std::move(text)); }

TEST(Health, RecordsFailuresAtOnceAndSuccessesAtMostEveryFiveMinutes) {
    EnvGuard tz("TZ", "UTC");
    HealthFile h;
    h.write("anthropic:claude-x", std::string("ok"), 0s);
    EXPECT_EQ(h.read().at("anthropic"), (Health{.ok = true, .at = h.t0}));

    h.write("anthropic:claude-x", std::string("ok"), 10s);
    EXPECT_EQ(h.read().at("anthropic").at, h.t0);  // within 300 s: not rewritten
    h.write("anthropic:claude-x", std::string("ok"), 299s);
    EXPECT_EQ(h.read().at("anthropic").at, h.t0);
    h.write("anthropic:claude-x", std::string("ok"), 300s);
    EXPECT_EQ(h.read().at("anthropic").at, h.t0 + 300s);

    h.write("anthropic", failure("Anthropic API key was rejected (HTTP 401: no)\nsecond line"), 301s);
    EXPECT_EQ(h.read().at("anthropic"), (Health{.ok = false,
                                                .login = true,
                                                .message = "Anthropic API key was rejected (HTTP 401: no)",
                                                .at = h.t0 + 301s}));
    h.write("anthropic", std::string("ok"), 302s);  // success after failure: at once
    EXPECT_TRUE(h.read().at("anthropic").ok);

    h.write("openai:gpt", failure("timed out\r\nmore"), 303s);
    h.write("openai-compatible:llama", std::string("fine"), 303s);
    auto map = h.read();
    EXPECT_EQ(map.at("openai").message, "timed out");
    EXPECT_FALSE(map.at("openai").login);
    EXPECT_TRUE(map.at("openai-compatible").ok);

    h.write("openai", fail(activity::cancelled().context("streaming")), 304s);
    EXPECT_EQ(h.read().at("openai").at, h.t0 + 303s);  // cancellations leave the file alone
    EXPECT_EQ(testing::read_file(h.file).substr(0, 18), "{\n  \"anthropic\": {");
}

TEST(Health, AnyBrokenRecordMakesTheWholeFileReadAsEmpty) {
    HealthFile h;
    const std::string good = R"({"ok": true, "login": false, "message": "", "at": "2026-01-01T00:00:00+01:00", "extra": 1})";
    struct Case {
        std::string body;
        bool readable;
    };
    const Case cases[] = {
        {R"({"a": )" + good + "}", true},
        {R"({"a": {"ok": true, "login": false, "message": "", "at": "2026-01-01T00:00:00"}})", false},
        {R"({"a": {"ok": true, "message": "", "at": "2026-01-01T00:00:00Z"}})", false},
        {R"({"a": {"ok": "yes", "login": false, "message": "", "at": "2026-01-01T00:00:00Z"}})", false},
        {R"({"a": {"ok": true, "ok": true, "login": false, "message": "", "at": "2026-01-01T00:00:00Z"}})", false},
        {"not json", false},
    };
    for (const auto& c : cases) {
        testing::write_file(h.file, c.body);
        auto r = read_json_ai_health(h.file);
        EXPECT_EQ(r.has_value(), c.readable) << c.body;
        if (!r) {
            EXPECT_NE(r.error().full().find("parsing"), std::string::npos);
        }
    }
    testing::write_file(h.file, R"({"a": {"ok": true, "message": "", "at": "2026-01-01T00:00:00Z"}})");
    EXPECT_NE(read_json_ai_health(h.file).error().full().find("struct Health"), std::string::npos);
    h.write("gemini:x", failure("boom"), 0s);  // a broken file is replaced by one holding the new record
    EXPECT_EQ(h.read().size(), 1u);
}

class FakeBackend : public LlmBackend {
public:
    std::string name() const override { return "openai:fake"; }
    Result<std::string> complete(const LlmRequest& request) const override {
        ++calls;
        if (request.prompt == "fail") return fail_msg("HTTP 401: nope");
        return request.prompt;
    }
    mutable std::atomic<int> calls{0};
};

TEST(Gated, RecordsTheOutcomeAndReturnsItUnchanged) {
    TempDir home;
    EnvGuard env("SORVIK_HOME", home.path().string());
    FakeBackend backend;
    auto ok = complete_gated(backend, LlmRequest{.prompt = "hello"});
    EXPECT_EQ(ok.value_or(""), "hello");
    EXPECT_TRUE(read_health().at("openai").ok);
    auto bad = complete_gated(backend, LlmRequest{.prompt = "fail"});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().full(), "HTTP 401: nope");
    EXPECT_TRUE(read_health().at("openai").login);
}

// Stands for the automatic chain: it switches to another back-end while it answers.
class SwitchingBackend : public LlmBackend {
public:
    std::string name() const override { return switched ? "anthropic:claude" : "claude-cli"; }
    Result<std::string> complete(const LlmRequest&) const override {
        switched = true;
        return std::string("answer");
    }
    mutable std::atomic<bool> switched{false};
};

TEST(Gated, TheOutcomeIsRecordedUnderTheBackEndThatAnswered) {
    TempDir home;
    EnvGuard env("SORVIK_HOME", home.path().string());
    SwitchingBackend chain;
    ASSERT_TRUE(complete_gated(chain, LlmRequest{.prompt = "x"}).has_value());
    const HealthMap map = read_health();
    EXPECT_TRUE(map.contains("anthropic"));
    EXPECT_FALSE(map.contains("claude-cli"));
}

TEST(Health, ParallelWritersDoNotLoseEachOthersRecords) {
    HealthFile h;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                h.write(fmt::format("provider-{}:{}", t, i), failure(fmt::format("failure {}", i)), std::chrono::seconds(i));
        });
    for (auto& t : threads) t.join();
    const HealthMap map = h.read();
    ASSERT_EQ(map.size(), 4u);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(map.at(fmt::format("provider-{}", t)).message, "failure 19");
}

TEST(Gated, ACancelWhileWaitingForASlotSendsAndRecordsNothing) {
    TempDir home;
    EnvGuard env("SORVIK_HOME", home.path().string());
    activity::ai_gate().set_limit(1);
    auto held = activity::ai_gate().acquire({});
    ASSERT_TRUE(held);

    FakeBackend backend;
    activity::Job job = activity::new_job();
    std::optional<Result<std::string>> result;
    std::thread t([&] {
        activity::BindingScope bound(activity::JobBinding{job.entry, job.control, std::nullopt});
        result = activity::enter_activity("notes", "1/1", backend.name(),
                                          [&] { return complete_gated(backend, LlmRequest{.prompt = "x"}); });
    });
    auto row_status = [&] {
        auto s = activity::snapshot(job);
        return s && !s->tasks.empty() ? s->tasks[0].status : std::string();
    };
    while (row_status() != activity::kWaitingForAiSlot) std::this_thread::sleep_for(1ms);
    job.control->cancel = true;
    t.join();
    ASSERT_TRUE(result && !result->has_value());
    EXPECT_EQ(result->error().full(), "cancelled");
    EXPECT_EQ(backend.calls.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(home / "ai-health.json"));
    held.reset();
    activity::ai_gate().set_limit(3);
}

}  // namespace
}  // namespace sorvik::llm
