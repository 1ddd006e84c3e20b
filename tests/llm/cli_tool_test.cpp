// Starting and watching a tool: its environment, the login token, the time limits and
// cancellation ending the tool's whole process tree, and its output lines as row progress.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "activity/activity.hpp"
#include "llm/cli.hpp"
#include "support/cli_standin.hpp"
#include "support/testing.hpp"

namespace sorvik::llm::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EnvGuard;
using testing::TempDir;

struct Row {
    activity::Job job = activity::new_job();
    activity::BindingScope scope{activity::JobBinding{job.entry, job.control, std::nullopt}};
    template <class F>
    auto run(F&& f) {
        return activity::enter_activity("notes", "1/1", "test", std::forward<F>(f));
    }
    activity::AiTask task() const { return activity::snapshot(job)->tasks.at(0); }
};

TEST(ChildEnvironment, AllowListPerKind) {
    const std::vector<std::string> env = {"HOME=/h", "OPENAI_API_KEY=sk", "GEMINI_API_KEY=g", "codex_home=/c",
                                          "LC_ALL=C", "XDG_RUNTIME_DIR=/x", "GH_TOKEN=t", "COPILOT_MODEL=m",
                                          "CLAUDE_CONFIG_DIR=/cc", "PATH=/evil", "SECRET=s", "\xff\xfe=bad"};
    auto names = [&](ProviderKind kind) {
        std::vector<std::string> out;
        for (const auto& [k, v] : child_environment("/opt/tool/bin/x", kind, env).env) out.push_back(k);
        return out;
    };
    using N = std::vector<std::string>;
    EXPECT_EQ(names(ProviderKind::ClaudeCli), (N{"CLAUDE_CONFIG_DIR", "HOME", "LC_ALL", "NO_COLOR", "PATH", "TERM", "XDG_RUNTIME_DIR"}));
    EXPECT_EQ(names(ProviderKind::CodexCli), (N{"HOME", "LC_ALL", "NO_COLOR", "PATH", "TERM", "XDG_RUNTIME_DIR", "codex_home"}));
    EXPECT_EQ(names(ProviderKind::CopilotCli),
              (N{"COPILOT_MODEL", "GH_TOKEN", "HOME", "LC_ALL", "NO_COLOR", "PATH", "TERM", "XDG_RUNTIME_DIR"}));
    EXPECT_EQ(names(ProviderKind::GeminiCli), (N{"GEMINI_API_KEY", "HOME", "LC_ALL", "NO_COLOR", "PATH", "TERM", "XDG_RUNTIME_DIR"}));

    const winsys::Command c = child_environment("/opt/tool/bin/x", ProviderKind::GeminiCli, env);
    EXPECT_TRUE(c.clear_env);
    EXPECT_EQ(c.env.at("PATH").value(), "/opt/tool/bin:" + winsys::extended_path());
    EXPECT_EQ(c.env.at("NO_COLOR").value(), "1");
    EXPECT_EQ(c.env.at("TERM").value(), "dumb");
}

struct Supervised : ::testing::Test {
    standin::Tools tools;
    TempDir work;
    EnvGuard path{"PATH", tools.bin.string() + ":/usr/bin:/bin"};

    CliBackend backend(ProviderKind kind, double timeout = 60) {
        CliBackend b;
        b.kind = kind;
        b.program = tools.bin / std::string(program_name(kind));
        b.timeout = winsys::Seconds(timeout);
        return b;
    }
    std::uint32_t child_pid(const std::string& tool) {
        const fs::path file = tools.here(tool) / "child.pid";
        EXPECT_TRUE(testing::eventually([&] { return fs::exists(file) && !testing::read_file(file).empty(); }));
        return static_cast<std::uint32_t>(std::stoul(testing::read_file(file)));
    }
};

TEST_F(Supervised, LoginTokenForClaudeOnly) {
    tools.put("claude", json::array({json::object()}));
    EnvGuard parent{"CLAUDE_CODE_OAUTH_TOKEN", "from-parent"};
    CliBackend b = backend(ProviderKind::ClaudeCli);
    b.settings.claude_oauth_token = "  tok  ";
    ASSERT_TRUE(run_tool(b, {}, std::nullopt, work.path(), std::nullopt, {}));
    EXPECT_EQ(tools.run("claude", 0)["env"]["CLAUDE_CODE_OAUTH_TOKEN"], "tok");
    b.settings.claude_oauth_token = "";
    ASSERT_TRUE(run_tool(b, {}, std::nullopt, work.path(), std::nullopt, {}));
    EXPECT_EQ(tools.run("claude", 1)["env"]["CLAUDE_CODE_OAUTH_TOKEN"], "from-parent");
    EXPECT_EQ(tools.run("claude", 1)["cwd"], work.path().string());

    tools.put("codex", json::array({json::object()}));
    ASSERT_TRUE(run_tool(backend(ProviderKind::CodexCli), {}, std::nullopt, work.path(), std::nullopt, {}));
    EXPECT_FALSE(tools.run("codex")["env"].contains("CLAUDE_CODE_OAUTH_TOKEN"));
}

TEST_F(Supervised, TimeOutEndsTheWholeTree) {
    tools.put("codex", json::array({{{"child", true}}}));
    const CliBackend b = backend(ProviderKind::CodexCli, 1.0);
    const auto out = run_tool(b, {}, std::nullopt, work.path(), std::nullopt, {});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().full(), fmt::format("running {}: {} timed out after 1s", b.program.string(), b.program.string()));
    const std::uint32_t child = child_pid("codex");
    EXPECT_TRUE(testing::eventually([&] { return !winsys::process_running(child); }, std::chrono::seconds(5)));
}

TEST_F(Supervised, SilenceLimitAndCancellation) {
    tools.put("copilot", json::array({{{"lines", {"one"}}, {"hang", 30}}}));
    const CliBackend b = backend(ProviderKind::CopilotCli);
    const auto silent = run_tool(b, {}, std::nullopt, work.path(), winsys::Seconds(1), {});
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().full(),
              fmt::format("running {}: {} stopped responding (no output for 1s)", b.program.string(), b.program.string()));

    tools.put("copilot", json::array({{{"child", true}}}));
    Row row;
    std::thread canceller([&] {
        if (testing::eventually([&] { return fs::exists(tools.here("copilot") / "child.pid"); })) row.job.control->cancel = true;
    });
    const auto cancelled = run_tool(b, {}, std::nullopt, work.path(), std::nullopt, {});
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(activity::is_cancelled(cancelled.error()));
    const std::uint32_t child = child_pid("copilot");
    EXPECT_TRUE(testing::eventually([&] { return !winsys::process_running(child); }, std::chrono::seconds(5)));
}

TEST(LineHandlers, ClaudeStreamEventsReachTheRow) {
    Row row;
    ASSERT_TRUE(row.run([&]() -> Result<int> {
        StreamState state;
        parse_stream_event(state, R"({"type":"system","subtype":"api_retry","attempt":2,"max_retries":10,"error":"overloaded","error_status":529})", false);
        EXPECT_EQ(row.task().status, "retry 2/10: overloaded (529)");
        EXPECT_EQ(row.task().state, activity::AiTaskState::Retrying);
        parse_stream_event(state, R"({"type":"system","subtype":"status","status":"compacting"})", false);
        EXPECT_EQ(row.task().status, "compacting");
        parse_stream_event(state, R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"thinking_delta"}}})", false);
        parse_stream_event(state, R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"thinking_delta","thinking":"h\u00e9"}}})", false);
        EXPECT_EQ(row.task().reasoning_chars + row.task().answer_chars, 3U);
        parse_stream_event(state, R"({"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}}})", false);
        parse_stream_event(state, R"({"type":"assistant","message":{"content":[{"type":"text","text":"Hi"}]}})", false);
        parse_stream_event(state, R"({"type":"assistant","message":{"content":[{"text":"X"}]}})", true);
        parse_stream_event(state, "not json", false);
        EXPECT_TRUE(state.text_deltas_seen);
        EXPECT_EQ(row.task().preview, "Hi");

        StreamState fresh;
        parse_stream_event(fresh, R"({"type":"assistant","message":{"content":[{"type":"text","text":"A"},{"type":"tool_use"},{"text":"B"}]}})", false);
        EXPECT_EQ(row.task().preview, "HiAB");
        return 0;
    }));
}

TEST(LineHandlers, PlainOutputLines) {
    Row row;
    ASSERT_TRUE(row.run([&]() -> Result<int> {
        show_output_line(ProviderKind::CopilotCli, std::string(100, 'a') + std::string(200, 'b'), true);
        EXPECT_EQ(row.task().status, "\u2026" + std::string(200, 'b'));
        show_output_line(ProviderKind::CopilotCli, "  answer  ", false);
        show_output_line(ProviderKind::GeminiCli, "   ", false);
        EXPECT_EQ(row.task().preview, "answer\n");
        show_output_line(ProviderKind::CodexCli, "thinking about it", false);
        EXPECT_EQ(row.task().status, "thinking about it");
        EXPECT_EQ(row.task().preview, "answer\n");
        return 0;
    }));
}

}  // namespace
}  // namespace sorvik::llm::cli
