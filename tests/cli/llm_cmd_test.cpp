// `sorvik llm` and `sorvik llm --test` through the real program, with stand-in tools on the
// search path and a loopback server as the compatible endpoint.
#include <gtest/gtest.h>

#include "support/cli_standin.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"

namespace sorvik {
namespace {

using nlohmann::json;
using testing::ScriptedResponse;

class LlmCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    llm::cli::standin::Tools tools;

    testing::ProgramRun sorvik(std::vector<std::string> args) const {
        std::map<std::string, std::optional<std::string>> env = {
            {"SORVIK_HOME", (dir / "data").string()}, {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()},
            {"TALDRIM_HOME", std::nullopt},          {"HOME", (dir / "home").string()},
            {"XDG_DATA_HOME", (dir / "xdg").string()}, {"PATH", tools.bin.string() + ":/usr/bin:/bin"},
            {"ANTHROPIC_API_KEY", std::nullopt},      {"OPENAI_API_KEY", std::nullopt},
            {"GEMINI_API_KEY", "from-env"},           {"GOOGLE_API_KEY", std::nullopt}};
        args.insert(args.begin(), testing::sorvik_exe());
        return testing::run_program(args, env);
    }
};

TEST_F(LlmCommand, ListsEveryProviderWithItsMark) {
    tools.put("claude", json::array({{{"stdout", "2.1.0\n"}}}));
    tools.put("codex", json::array({{{"stderr", "broken"}, {"exit", 1}}}));
    ASSERT_EQ(sorvik({"config", "set", "llm.provider", "claude-cli"}).exit_code, 0);
    const auto run = sorvik({"llm"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string bin = tools.bin.string();
    // The check mark stands for a provider that is ready to use. Codex gets only a dot although
    // its program was found, since asking for its version failed; what it wrote to standard error
    // is quoted as the reason. Gemini is listed twice, as a tool that is missing and as an API
    // whose key comes from the environment, and each row is judged by itself.
    EXPECT_EQ(run.out,
              "Configured provider: claude-cli\n\n"
              "  \u2713 claude-cli         Claude Code CLI (subscription)     " + bin + "/claude (2.1.0)\n"
              "  \u00b7 codex-cli          Codex CLI (ChatGPT subscription)   " + bin + "/codex: `--version` failed: broken\n"
              "  \u00b7 copilot-cli        GitHub Copilot CLI (subscription)  `copilot` not found: install the Copilot CLI "
              "(`npm i -g @github/copilot`) or set llm.copilot_path\n"
              "  \u00b7 gemini-cli         Gemini CLI                         `gemini` not found: install the Gemini CLI "
              "(`npm i -g @google/gemini-cli`) or set llm.gemini_cli_path\n"
              "  \u00b7 anthropic          Anthropic API key                  no API key (llm.anthropic_api_key or ANTHROPIC_API_KEY)\n"
              "  \u00b7 openai             OpenAI API key                     no API key (llm.openai_api_key or OPENAI_API_KEY)\n"
              "  \u2713 gemini             Gemini API key                     API key from env GEMINI_API_KEY; model gemini-3.8-flash\n"
              "  \u00b7 openai-compatible  OpenAI-compatible endpoint         llm.compatible_base_url not set\n");
}

TEST_F(LlmCommand, TestAnswersThroughTheProviderOrFails) {
    // The scripted answer has quotes and a final line feed, so that the printed reply shows how
    // both are treated.
    testing::HttpServer server({ScriptedResponse::text(
        200, R"({"choices":[{"message":{"content":"say \"OK\"\n"},"finish_reason":"stop"}]})", {{"Content-Type", "application/json"}})});
    // The settings are stored by separate runs of the program, so the test run has to read them
    // back from disk.
    ASSERT_EQ(sorvik({"config", "set", "llm.compatible_base_url", server.url() + "/v1"}).exit_code, 0);
    ASSERT_EQ(sorvik({"config", "set", "llm.compatible_model", "m"}).exit_code, 0);
    const auto run = sorvik({"llm", "--test", "openai-compatible"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The line feed is gone and the inner quotes are escaped. The time taken differs from run to
    // run, so the test compares only what comes before it and the "s" after it.
    EXPECT_TRUE(run.out.starts_with("openai-compatible replied \"say \\\"OK\\\"\" in ")) << run.out;
    EXPECT_TRUE(run.out.ends_with("s\n"));

    // Provider names are matched by case, unlike the format words of `export`.
    const auto unknown = sorvik({"llm", "--test", "CLAUDE-CLI"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.err, "error: unknown provider 'CLAUDE-CLI'\n");
    // The key was removed from the child's environment and none is configured, and the message
    // names both places where one can be set.
    const auto missing = sorvik({"llm", "--test", "anthropic"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "error: no Anthropic API key: set llm.anthropic_api_key or the ANTHROPIC_API_KEY env var\n");
}

}  // namespace
}  // namespace sorvik
