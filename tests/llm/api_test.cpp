/*
 * Checks what the API providers share: turning settings and environment into a status, settling a
 * request's system text and token limit, and reading an image file into a typed base64 attachment.
 * Each test runs its cases and compares exact strings or numbers. The status test first fixes the
 * key variables, since the expected texts name the variable a key came from. The image test writes
 * real files to a temporary folder, because the type is taken from the bytes on disk.
 */
#include "llm/api.hpp"

#include <gtest/gtest.h>

#include "support/testing.hpp"

namespace sorvik::llm::api {
namespace {

using testing::EnvGuard;

TEST(ApiFrame, ProviderStatusFromSettingsAndEnvironment) {
    // Fixed for the whole test, so keys set on the developer's machine cannot change a row. The
    // blank GEMINI_API_KEY counts as unset, which is why the Gemini row reports GOOGLE_API_KEY.
    EnvGuard a("ANTHROPIC_API_KEY", std::nullopt);
    EnvGuard o("OPENAI_API_KEY", "  sk-env  ");
    EnvGuard g1("GEMINI_API_KEY", "   ");
    EnvGuard g2("GOOGLE_API_KEY", "g-key");
    config::LlmConfig llm;
    struct Case {
        ProviderKind kind;
        std::function<void(config::LlmConfig&)> change;
        bool usable;
        std::string text;
        std::string shown;  // the window's words
    };
    const Case cases[] = {
        {ProviderKind::Anthropic, {}, false, "no API key (llm.anthropic_api_key or ANTHROPIC_API_KEY)",
         "No API key yet: paste one below, or set ANTHROPIC_API_KEY."},
        {ProviderKind::Anthropic, [](auto& c) { c.anthropic_api_key = " k "; c.model = " m "; }, true, "API key from config; model m",
         "API key from settings · model m"},
        {ProviderKind::OpenAi, {}, true, "API key from env OPENAI_API_KEY; model gpt-6-astra",
         "API key from OPENAI_API_KEY · model gpt-6-astra"},
        {ProviderKind::Gemini, {}, true, "API key from env GOOGLE_API_KEY; model gemini-3.8-flash",
         "API key from GOOGLE_API_KEY · model gemini-3.8-flash"},
        {ProviderKind::OpenAiCompatible, {}, false, "llm.compatible_base_url not set", "No server address yet."},
        {ProviderKind::OpenAiCompatible, [](auto& c) { c.compatible_base_url = " http://127.0.0.1:1234/v1 "; }, false,
         "http://127.0.0.1:1234/v1: no model chosen", "http://127.0.0.1:1234/v1: no model chosen yet."},
        {ProviderKind::OpenAiCompatible, [](auto& c) { c.compatible_base_url = "http://h/v1"; c.model = "m"; }, true,
         "http://h/v1; model m; no key", "http://h/v1 · model m · no key"},
        {ProviderKind::OpenAiCompatible,
         [](auto& c) { c.compatible_base_url = "http://h/v1"; c.model = "m"; c.compatible_model = "c"; c.compatible_api_key = "x"; },
         true, "http://h/v1; model c; API key from config", "http://h/v1 · model c · API key from settings"},
        {ProviderKind::CodexCli, {}, false, "codex-cli is not an API provider", ""},
    };
    for (const auto& c : cases) {
        // Each row changes a fresh copy, so a model or address set by one row cannot leak into the
        // next.
        config::LlmConfig copy = llm;
        if (c.change) c.change(copy);
        const ProviderStatus s = api_provider_status(c.kind, copy);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.usable, c.usable) << c.text;
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.shown, c.shown) << c.text;
    }
    EXPECT_EQ(key_from("", {"GEMINI_API_KEY", "GOOGLE_API_KEY"}), "g-key");
    // A configured key is trimmed and wins over the environment, where OPENAI_API_KEY is still
    // set.
    EXPECT_EQ(key_from(" cfg ", {"OPENAI_API_KEY"}), "cfg");
}

TEST(ApiFrame, JsonOnlyInstructionAndTokenLimit) {
    const std::string line(kJsonOnlyLine);
    EXPECT_EQ(line.size(), 64u);
    struct Case {
        std::string system;
        bool json;
        std::string sent;
    };
    // A text that already holds the line, even in its middle, gets no second one; an empty text
    // becomes the line alone, without leading blank lines.
    const Case cases[] = {
        {"  Sys  ", false, "Sys"}, {"", true, line}, {" Sys ", true, "Sys\n\n" + line}, {"A " + line + " B", true, "A " + line + " B"},
    };
    for (const auto& c : cases) EXPECT_EQ(json_only_instruction(LlmRequest{.system = c.system, .wants_json = c.json}), c.sent);
    // The limit is held between 64000 and 128000: 50 is raised, 100000 passes and 200000 is cut.
    EXPECT_EQ(output_token_limit(50), 64000u);
    EXPECT_EQ(output_token_limit(100000), 100000u);
    EXPECT_EQ(output_token_limit(200000), 128000u);
}

TEST(Images, TypeFromTheLeadingBytesAndASizeLimitThatIncludesItsEdge) {
    testing::TempDir dir;
    struct Case {
        std::string name;
        std::string bytes;
        std::uint64_t limit;
        std::optional<std::string> type;
    };
    // Eight signature bytes and "data" make 12, so a limit of 12 accepts a.png and a limit of 11
    // refuses b.png.
    const std::string png = std::string("\x89PNG\r\n\x1A\n", 8) + "data";
    const Case cases[] = {
        {"a.png", png, png.size(), "image/png"},
        {"b.png", png, png.size() - 1, std::nullopt},
        {"c.jpg", "\xFF\xD8\xFF", 100, "image/jpeg"},
        {"d.gif", "GIF89a", 100, "image/gif"},
        {"e.webp", "RIFF1234WEBPV", 100, "image/webp"},
        {"f.webp", "RIFF1234WEBP", 100, std::nullopt},  // 12 bytes: one short of the minimum
        {"g.txt", "hello world", 100, std::nullopt},
    };
    for (const auto& c : cases) {
        testing::write_file(dir / c.name, c.bytes);
        auto a = attach_image(dir / c.name, c.limit);
        EXPECT_EQ(a ? std::optional(a->media_type) : std::nullopt, c.type) << c.name;
        if (a) {
            EXPECT_EQ(a->data, base64(c.bytes));
        }
    }
    EXPECT_FALSE(attach_image(dir / "missing.png", 100).has_value());
    // The last six bits of "ab?" are all ones, which the standard alphabet writes as a slash; "a"
    // alone needs two padding signs.
    EXPECT_EQ(base64("ab?"), "YWI/");
    EXPECT_EQ(base64("a"), "YQ==");
}

}  // namespace
}  // namespace sorvik::llm::api
