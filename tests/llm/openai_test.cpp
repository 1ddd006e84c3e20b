#include <gtest/gtest.h>

#include "fixture.hpp"
#include "support/loopback_cases.hpp"

namespace sorvik::llm::api {
namespace {

using testing::ScriptedResponse;

std::string chunk(std::string_view delta_json) {
    return fmt::format("data: {{\"choices\":[{{\"delta\":{}}}]}}\n\n", delta_json);
}

struct OpenAiTest : ::testing::Test {
    ApiFixture f;
    OpenAiBackend openai() {
        OpenAiBackend b;
        b.base_url = service_base_url(ProviderKind::OpenAi);
        b.model = "gpt-6-astra";
        b.api_key = "sk-test-123";
        b.transport = f.transport();
        return b;
    }
    OpenAiBackend compatible(std::optional<std::string> key = std::nullopt) {
        OpenAiBackend b;
        b.base_url = f.server.url() + "/v1";
        b.model = "llama";
        b.api_key = std::move(key);
        b.compatible = true;
        b.transport = f.transport();
        return b;
    }
    static ScriptedResponse ok_stream() { return ScriptedResponse::events({chunk(R"({"content":"ok"})"), "data: [DONE]\n\n"}); }
};

TEST_F(OpenAiTest, SendsExactlyTheBodyAndHeaders) {
    f.server.push(ok_stream());
    LlmRequest r{.system = "", .prompt = "Hi \"there\"", .max_tokens = 50, .wants_json = true};
    auto answer = openai().complete(r);
    ASSERT_EQ(answer ? *answer : answer.error().full(), "ok");
    const auto req = f.request(0);
    EXPECT_EQ(req.target, "/v1/chat/completions");
    EXPECT_EQ(req.body,
              R"({"max_completion_tokens":64000,"messages":[{"content":"Respond with only valid JSON: no prose, no Markdown code fences.","role":"system"},)"
              R"({"content":"Hi \"there\"","role":"user"}],"model":"gpt-6-astra","response_format":{"type":"json_object"},"stream":true})");
    EXPECT_EQ(f.head(0), fmt::format("POST /v1/chat/completions HTTP/1.1\r\nAccept: */*\r\nAccept-Encoding: {}\r\n"
                                     "content-type: application/json\r\nauthorization: Bearer sk-test-123\r\n"
                                     "Content-Length: {}\r\n\r\n",
                                     req.header("Accept-Encoding").value_or("?"), req.body.size()));
    EXPECT_EQ(openai().name(), "openai:gpt-6-astra");
}

TEST_F(OpenAiTest, CompatibleServerTokenFieldImagesAndNoKey) {
    testing::TempDir dir;
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "px";
    testing::write_file(dir / "slide.png", png);
    testing::write_file(dir / "notes.txt", "not an image");
    struct Case {
        std::uint32_t max_tokens;
        std::vector<std::filesystem::path> images;
        std::string body;
    };
    const Case cases[] = {
        {50, {}, R"({"max_tokens":50,"messages":[{"content":"p","role":"user"}],"model":"llama","stream":true})"},
        {0, {dir / "notes.txt"}, R"({"messages":[{"content":"p","role":"user"}],"model":"llama","stream":true})"},
        {0,
         {dir / "slide.png"},
         R"({"messages":[{"content":[{"text":"p","type":"text"},{"image_url":{"url":"data:image/png;base64,iVBORw0KGgpweA=="},"type":"image_url"}],"role":"user"}],"model":"llama","stream":true})"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        f.server.push(ok_stream());
        LlmRequest r{.system = "  ", .prompt = "p", .images = cases[i].images, .max_tokens = cases[i].max_tokens};
        ASSERT_TRUE(compatible().complete(r).has_value());
        EXPECT_EQ(f.request(i).body, cases[i].body);
        EXPECT_FALSE(f.request(i).header("authorization").has_value());
    }
    EXPECT_EQ(compatible().name(), "openai-compatible:llama");
}

TEST_F(OpenAiTest, RejectionsDropResponseFormatThenImagesOnce) {
    testing::TempDir dir;
    testing::write_file(dir / "a.gif", "GIF89a");
    const LlmRequest r{.prompt = "p", .images = {dir / "a.gif"}, .wants_json = true};
    // A compatible server: any 400 drops the format, then the images, then fails.
    for (int i = 0; i < 3; ++i) f.server.push(ScriptedResponse::text(400, R"({"error":{"message":"nope"}})"));
    auto r1 = compatible().complete(r);
    ASSERT_FALSE(r1.has_value());
    EXPECT_EQ(r1.error().full(), "OpenAI-compatible endpoint error: HTTP 400: nope");
    ASSERT_EQ(f.server.request_count(), 3u);
    EXPECT_NE(f.request(0).body.find("response_format"), std::string::npos);
    EXPECT_EQ(f.request(1).body.find("response_format"), std::string::npos);
    EXPECT_NE(f.request(1).body.find("image_url"), std::string::npos);
    EXPECT_EQ(f.request(2).body.find("image_url"), std::string::npos);

    // OpenAI: only a text that names the feature drops it; the comparison ignores case.
    f.server.push(ScriptedResponse::text(400, R"({"error":"something else"})"));
    auto r2 = openai().complete(r);
    EXPECT_EQ(r2.error().full(), "OpenAI API error: HTTP 400: something else");
    EXPECT_EQ(f.server.request_count(), 4u);

    f.server.push(ScriptedResponse::text(422, R"({"error":"This model does not accept an IMAGE"})"));
    f.server.push(ok_stream());
    EXPECT_EQ(openai().complete(r).value_or(""), "ok");
    ASSERT_EQ(f.server.request_count(), 6u);
    EXPECT_NE(f.request(5).body.find("response_format"), std::string::npos);  // kept: not named
    EXPECT_EQ(f.request(5).body.find("image_url"), std::string::npos);
}

TEST_F(OpenAiTest, StatusMessagesAndRetriesBeforeThem) {
    struct Case {
        int status;
        std::string message;
        std::size_t requests;
    };
    const Case cases[] = {
        {401, "OpenAI API: API key rejected (HTTP 401: bad key (hidden))", 1},
        {403, "OpenAI API: permission denied (HTTP 403: bad key (hidden))", 1},
        {404, "OpenAI API: model 'gpt-6-astra' or endpoint not found (HTTP 404: bad key (hidden)). Check llm.model / base URL.", 1},
        {429, "OpenAI API: rate limit or quota exceeded (HTTP 429: bad key (hidden))", 3},
        {500, "OpenAI API error: HTTP 500: bad key (hidden)", 3},
    };
    for (const auto& c : cases) {
        const std::size_t before = f.server.request_count();
        for (std::size_t i = 0; i < c.requests; ++i)
            f.server.push(ScriptedResponse::text(c.status, R"({"error":"bad key sk-test-123"})"));
        auto r = openai().complete(LlmRequest{.prompt = "p"});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().full(), c.message);
        EXPECT_EQ(f.server.request_count() - before, c.requests);
    }
}

TEST_F(OpenAiTest, StreamVariants) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string outcome;  // the answer, or "error: " and the message
    };
    const Case cases[] = {
        {"two chunks then DONE", {chunk(R"({"content":"Hel"})"), chunk(R"({"content":"lo"})"), "data: [DONE]\n\n", chunk(R"({"content":"x"})")}, "Hello"},
        {"no DONE, not JSON skipped", {chunk(R"({"content":" a "})"), "data: {oops\n\n"}, " a "},
        {"CRLF and comments", {": ping\r\n", chunk(R"({"content":"c"})").replace(0, 0, ""), "data: [DONE]\r\n\r\n"}, "c"},
        {"stream error", {chunk(R"({"content":"x"})"), "data: {\"error\":{\"message\":\"overloaded\"}}\n\n", chunk(R"({"content":"y"})")},
         "error: OpenAI API stream error: overloaded"},
        {"null error", {"data: {\"error\":null}\n\n"}, "error: OpenAI API stream error: null"},
        {"refusal only", {chunk(R"({"refusal":" no way "})")}, "error: the model declined to answer: no way"},
        {"length keeps the answer", {"data: {\"choices\":[{\"delta\":{\"content\":\"cut\"},\"finish_reason\":\"length\"}]}\n\n"}, "cut"},
        {"content filter", {"data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"content_filter\"}]}\n\n"},
         "error: OpenAI API: answer blocked by the content filter"},
        {"spaces only", {chunk(R"({"content":"   "})")}, "error: OpenAI API returned an empty answer"},
    };
    for (const auto& c : cases) {
        f.server.push(ScriptedResponse::events(c.pieces));
        auto r = openai().complete(LlmRequest{.prompt = "p"});
        EXPECT_EQ(r ? *r : "error: " + r.error().full(), c.outcome) << c.name;
    }
}

TEST_F(OpenAiTest, PlainJsonAnswersAndProgressOnTheRow) {
    f.server.push(ScriptedResponse::text(200, R"({"choices":[{"message":{"content":"plain"},"finish_reason":"stop"}]})",
                                         {{"Content-Type", "application/json"}}));
    EXPECT_EQ(openai().complete(LlmRequest{.prompt = "p"}).value_or(""), "plain");
    f.server.push(ScriptedResponse::text(200, "<html>"));
    auto bad = openai().complete(LlmRequest{.prompt = "p"});
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().full().starts_with("OpenAI API: unexpected response: ")) << bad.error().full();

    BoundRow row;
    f.server.push(ScriptedResponse::events({chunk(R"({"content":"ab"})"), chunk(R"({"content":"cd"})")}));
    auto r = row.run([&] { return openai().complete(LlmRequest{.prompt = "p"}); });
    EXPECT_EQ(r.value_or(""), "abcd");
    EXPECT_EQ(row.task().preview, "abcd");
    EXPECT_EQ(row.task().answer_chars, 4u);
}

TEST_F(OpenAiTest, ACancelDuringTheStreamEndsTheCall) {
    ScriptedResponse s = ScriptedResponse::events({chunk(R"({"content":"a"})")});
    s.body.push_back({chunk(R"({"content":"b"})"), std::chrono::seconds(30)});
    f.server.push(s);
    BoundRow row;
    auto start = std::chrono::steady_clock::now();
    std::thread canceller([&] {
        while (activity::snapshot(row.job)->tasks.empty() || row.task().answer_chars == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        row.job.control->cancel = true;
    });
    auto r = row.run([&] { return openai().complete(LlmRequest{.prompt = "p"}); });
    canceller.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(activity::is_cancelled(r.error()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(OpenAiBase, TheOverrideIsHonouredOnlyForLoopbackHosts) {
    struct Case {
        std::optional<std::string> value;
        std::string base;
    };
    const Case cases[] = {
        {std::nullopt, "https://api.openai.com/v1"},
        {"http://127.0.0.1:9/", "http://127.0.0.1:9/v1"},
        {"http://localhost.example.com", "https://api.openai.com/v1"},
        {"https://evil.example", "https://api.openai.com/v1"},
    };
    for (const auto& c : cases) {
        testing::EnvGuard env("SORVIK_OPENAI_BASE_URL", c.value);
        EXPECT_EQ(service_base_url(ProviderKind::OpenAi), c.base);
    }
}

// Every HTTP service's override, against the one table of addresses.
TEST(ServiceBase, EachOverrideIsHonouredExactlyForTheLoopbackTable) {
    for (const auto& [kind, variable] : {std::pair{ProviderKind::OpenAi, "SORVIK_OPENAI_BASE_URL"},
                                         std::pair{ProviderKind::Anthropic, "SORVIK_ANTHROPIC_BASE_URL"},
                                         std::pair{ProviderKind::Gemini, "SORVIK_GEMINI_BASE_URL"}}) {
        for (const auto& c : testing::kLoopbackCases) {
            testing::EnvGuard env(variable, std::string(c.url));
            EXPECT_EQ(service_base_url(kind).starts_with(c.url), c.loopback) << variable << "=" << c.url;
        }
    }
}

}  // namespace
}  // namespace sorvik::llm::api
