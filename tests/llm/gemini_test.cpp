#include <gtest/gtest.h>

#include "fixture.hpp"

namespace sorvik::llm::api {
namespace {

using testing::ScriptedResponse;

std::string parts_event(std::string_view parts_json, std::string_view extra = "") {
    return fmt::format("data: {{\"candidates\":[{{\"content\":{{\"parts\":{}}}{}}}]}}\n\n", parts_json, extra);
}

struct GeminiTest : ::testing::Test {
    ApiFixture f;
    GeminiBackend gemini(std::string model = "gemini-3.8-flash") {
        GeminiBackend b;
        b.base_url = service_base_url(ProviderKind::Gemini);
        b.api_key = "AIza-test-key";
        b.model = std::move(model);
        b.transport = f.transport();
        return b;
    }
    std::string outcome(const Result<std::string>& r) { return r ? *r : "error: " + r.error().full(); }
};

TEST_F(GeminiTest, SendsExactlyTheBodyAddressAndHeaders) {
    testing::TempDir dir;
    testing::write_file(dir / "a.jpg", "\xFF\xD8\xFF");
    testing::write_file(dir / "big.png", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(7'000'000 - 7, 'x'));
    struct Case {
        LlmRequest request;
        std::string body;
    };
    const Case cases[] = {
        {{.system = " Be brief. ", .prompt = "p ", .images = {dir / "a.jpg", dir / "big.png"}, .max_tokens = 5, .wants_json = true},
         R"({"contents":[{"parts":[{"text":"p "},{"inlineData":{"data":"/9j/","mimeType":"image/jpeg"}}],"role":"user"}],)"
         R"("generationConfig":{"maxOutputTokens":65536,"responseMimeType":"application/json"},"systemInstruction":{"parts":[{"text":"Be brief."}]}})"},
        {{.system = "  ", .prompt = "q"},
         R"({"contents":[{"parts":[{"text":"q"}],"role":"user"}],"generationConfig":{"maxOutputTokens":65536}})"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        f.server.push(ScriptedResponse::events({parts_event(R"([{"text":"ok"}])")}));
        EXPECT_EQ(outcome(gemini("models/gemini-3.8-flash").complete(cases[i].request)), "ok");
        const auto req = f.request(i);
        EXPECT_EQ(req.body, cases[i].body);
        EXPECT_EQ(f.head(i), fmt::format("POST /v1beta/models/gemini-3.8-flash:streamGenerateContent?alt=sse HTTP/1.1\r\n"
                                         "Accept: */*\r\nAccept-Encoding: {}\r\nx-goog-api-key: AIza-test-key\r\n"
                                         "content-type: application/json\r\nContent-Length: {}\r\n\r\n",
                                         req.header("Accept-Encoding").value_or("?"), req.body.size()));
    }
    EXPECT_EQ(gemini("models/gemini-3.8-flash").name(), "gemini:models/gemini-3.8-flash");
}

TEST_F(GeminiTest, StatusMessages) {
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    const Case cases[] = {
        {400, R"({"error":{"message":"API key not valid","status":"INVALID_ARGUMENT"}})",
         "Gemini API key rejected (HTTP 400: INVALID_ARGUMENT: API key not valid)"},
        {400, R"({"error":"api key odd"})", "Gemini API error: HTTP 400: api key odd"},
        {403, R"({"error":"denied AIza-test-key"})", "Gemini API key rejected or lacks access (HTTP 403: denied (hidden))"},
        {404, R"({"error":"gone"})", "Gemini API: model 'gemini-x' not found (HTTP 404: gone). Check llm.model."},
        {501, "nope", "Gemini API error: HTTP 501: nope"},
    };
    for (const auto& c : cases) {
        f.server.push(ScriptedResponse::text(c.status, c.body));
        EXPECT_EQ(outcome(gemini("models/gemini-x").complete(LlmRequest{.prompt = "p"})), "error: " + c.message);
    }
}

TEST_F(GeminiTest, StreamVariants) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::string outcome;
    };
    const Case cases[] = {
        {"thoughts stay out of the answer", {parts_event(R"([{"text":"plan","thought":true},{"text":"A"},7,{"text":"B"}])")}, "AB"},
        {"stream error", {parts_event(R"([{"text":"A"}])"), "data: {\"error\":{\"message\":\"m\",\"status\":\"UNAVAILABLE\"}}\n\n"},
         "error: Gemini API stream error: UNAVAILABLE: m"},
        {"block reason beats text", {parts_event(R"([{"text":"A"}])"), "data: {\"promptFeedback\":{\"blockReason\":\"OTHER\"}}\n\n"},
         "error: Gemini blocked the request (blockReason: OTHER)"},
        {"safety with text", {parts_event(R"([{"text":"A"}])", R"(,"finishReason":"SAFETY")")}, "A"},
        {"safety without text", {parts_event(R"([])", R"(,"finishReason":"SAFETY")")},
         "error: Gemini stopped without an answer (finishReason: SAFETY)"},
        {"max tokens", {parts_event(R"([{"text":"cut"}])", R"(,"finishReason":"MAX_TOKENS")")}, "cut"},
        {"nothing at all", {"data: {}\n\n"}, "error: Gemini returned an empty answer (finishReason: )"},
    };
    for (const auto& c : cases) {
        f.server.push(ScriptedResponse::events(c.pieces));
        EXPECT_EQ(outcome(gemini().complete(LlmRequest{.prompt = "p"})), c.outcome) << c.name;
    }
}

TEST_F(GeminiTest, ThoughtsCountAsProgressAndPlainJsonAnswersAreRead) {
    BoundRow row;
    f.server.push(ScriptedResponse::events({parts_event(R"([{"text":"plän","thought":true},{"thought":true},{"text":"Hi"}])")}));
    EXPECT_EQ(outcome(row.run([&] { return gemini().complete(LlmRequest{.prompt = "p"}); })), "Hi");
    EXPECT_EQ(row.task().reasoning_chars, 5u);  // four characters and one for the part without text
    EXPECT_EQ(row.task().preview, "Hi");

    f.server.push(ScriptedResponse::text(
        200, R"([{"candidates":[{"content":{"parts":[{"text":"a"}]}}]},{"candidates":[{"content":{"parts":[{"text":"b"}]}}]}])",
        {{"Content-Type", "application/json"}}));
    EXPECT_EQ(outcome(gemini().complete(LlmRequest{.prompt = "p"})), "ab");
    f.server.push(ScriptedResponse::text(200, "nope"));
    EXPECT_TRUE(outcome(gemini().complete(LlmRequest{.prompt = "p"})).starts_with("error: Gemini API: unexpected response: "));
}

}  // namespace
}  // namespace sorvik::llm::api
