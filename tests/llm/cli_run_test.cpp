// Prompts answered by stand-in tools: the exact argument vectors and inputs, each output form,
// the failures, and the work folders.
#include <gtest/gtest.h>

#include <thread>

#include "llm/cli.hpp"
#include "support/cli_standin.hpp"
#include "support/testing.hpp"

namespace sorvik::llm::cli {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EnvGuard;
using testing::TempDir;
using Args = std::vector<std::string>;

// Runs requests against scripted tools in place of the real ones. A test gives put a list of
// replies, one for each start, then asks run for what a start recorded: its arguments, folder and
// input. Starts are numbered from 0 and keep counting when a tool is scripted again. The folders
// are declared before the guards that point the environment at them.
struct CliFixture : ::testing::Test {
    standin::Tools tools;
    TempDir tmp;
    EnvGuard path{"PATH", tools.bin.string() + ":/usr/bin:/bin"};
    // Work folders that a request makes for itself land in here, where left_behind looks for them.
    EnvGuard tmpdir{"TMPDIR", tmp.path().string()};
    EnvGuard home{"HOME", (tmp / "home").string()};

    // Fills in the backend directly instead of through make_backend, so no program is searched for
    // and a test may set a timeout shorter than the settings allow.
    CliBackend backend(ProviderKind kind, std::string model = "") {
        CliBackend b;
        b.kind = kind;
        b.program = tools.bin / std::string(program_name(kind));
        b.model = std::move(model);
        b.timeout = winsys::Seconds(60);
        return b;
    }
    // Whatever of the temporary folder is left once a request has ended.
    std::vector<fs::path> left_behind() const {
        std::vector<fs::path> out;
        // Only folders with the request prefix count, because tests also keep folders of their own
        // in here.
        for (const auto& e : fs::directory_iterator(tmp.path()))
            if (e.path().filename().string().starts_with("sorvik-llm-")) out.push_back(e.path());
        return out;
    }
    Args argv(const std::string& tool, int n = 0) const { return tools.run(tool, n)["argv"].get<Args>(); }
};

// Lays the given fields over a result record and prints it as one line, the form in which Claude's
// stream output is read.
std::string result_line(const json& fields) {
    json line = {{"type", "result"}};
    line.update(fields);
    return line.dump();
}

TEST_F(CliFixture, ClaudeArgumentsInputAndSystemFile) {
    // The system record before the result must be skipped, and the blanks around the answer
    // trimmed.
    tools.put("claude", json::array({{{"stdout", "{\"type\":\"system\"}\n" + result_line({{"result", " hi "}}) + "\n"}}}));
    const CliBackend b = backend(ProviderKind::ClaudeCli, "opus");
    LlmRequest request{.system = "  Be brief.  ", .prompt = "Hello", .wants_json = true};
    EXPECT_EQ(run(b, request).value(), "hi");
    const json rec = tools.run("claude");
    const Args args = rec["argv"].get<Args>();
    // The path differs with each request, so it is taken from the recorded arguments, and its name
    // and folder are checked below.
    const std::string system_file = args.at(7);
    // Without images the tool gets no tools at all: the empty string after --tools must arrive as
    // an argument of its own.
    EXPECT_EQ(args, (Args{"-p", "--output-format", "stream-json", "--verbose", "--include-partial-messages",
                          "--no-session-persistence", "--system-prompt-file", system_file, "--permission-mode", "dontAsk",
                          "--max-turns", "3", "--tools", "", "--model", "opus"}));
    EXPECT_EQ(fs::path(system_file).filename(), "system-prompt.md");
    // The system text lies in the folder the tool is started in. Only the path can be compared, as
    // the folder is gone once the request has ended.
    EXPECT_EQ(fs::path(system_file).parent_path(), fs::path(rec["cwd"].get<std::string>()));
    EXPECT_EQ(rec["stdin"], "Hello");
    EXPECT_TRUE(left_behind().empty());

    // With images: one folder per distinct parent outside the work folder, listed in stdin.
    TempDir pics;
    // These files are never written: for Claude only the paths are passed on. Both share a parent,
    // so a single --add-dir is expected for them.
    request.images = {pics / "a.png", pics / "b.png"};
    request.wants_json = false;
    ASSERT_TRUE(run(b, request));
    const json rec2 = tools.run("claude", 1);
    const Args with = rec2["argv"].get<Args>();
    // The first ten arguments, up to "dontAsk", are the ones checked above. With images the Read
    // tool is allowed and the turns rise from 3 to 5.
    const Args tail(with.begin() + 10, with.end());
    EXPECT_EQ(tail, (Args{"--max-turns", "5", "--tools", "Read", "--allowedTools", "Read", "--add-dir",
                          rec2["cwd"].get<std::string>(), "--add-dir", pics.path().string(), "--model", "opus"}));
    EXPECT_EQ(rec2["stdin"], fmt::format("Hello\n\nAttached images (view them with the Read tool):\n- {}\n- {}\n",
                                         (pics / "a.png").string(), (pics / "b.png").string()));
}

TEST_F(CliFixture, ClaudeResultForms) {
    struct Case {
        std::string out;
        std::string want;  // the answer, or "!" and the error
    };
    const std::string login = fmt::format("{} is not logged in: {}", provider_label(ProviderKind::ClaudeCli), login_hint(ProviderKind::ClaudeCli));
    // The last result line wins. An error text is classified first, so "/login" leads to the login
    // advice with the original text below it, while "boom" is not recognised and is only quoted.
    // Success with an empty text is still a failure.
    const std::vector<Case> cases = {
        {result_line({{"result", "first"}}) + "\n" + result_line({{"result", "second"}}) + "\n", "second"},
        {result_line({{"is_error", true}, {"result", "Invalid session. Please run /login"}}),
         "!" + login + "\nInvalid session. Please run /login"},
        {result_line({{"subtype", "error_max_turns"}}), "!Claude Code stopped after too many tool turns (error_max_turns)"},
        {result_line({{"subtype", "success"}, {"result", ""}}), "!Claude Code CLI (subscription) returned an empty answer"},
        {result_line({{"is_error", true}, {"result", "boom"}}), "!Claude Code error: boom"},
        {"not json at all\n", "!Claude Code CLI (subscription) returned unexpected output: not json at all"},
    };
    for (const auto& c : cases) {
        tools.put("claude", json::array({{{"stdout", c.out}}}));
        const Result<std::string> got = run(backend(ProviderKind::ClaudeCli), LlmRequest{.prompt = "x"});
        EXPECT_EQ(got ? *got : "!" + got.error().full(), c.want) << c.out;
    }
}

TEST_F(CliFixture, ClaudeRetriesOnceWithoutPartialMessages) {
    // The first reply fails and names the option in its error output; the second plays the
    // repeated start.
    tools.put("claude", json::array({{{"stderr", "error: unknown option '--include-partial-messages'"}, {"exit", 1}},
                                     {{"stdout", result_line({{"result", "ok"}})}}}));
    EXPECT_EQ(run(backend(ProviderKind::ClaudeCli), LlmRequest{.prompt = "x"}).value(), "ok");
    ASSERT_EQ(tools.starts("claude"), 2);
    const Args second = argv("claude", 1);
    EXPECT_EQ(std::count(second.begin(), second.end(), "--include-partial-messages"), 0);
    // Exactly one argument fewer than the first time, so nothing but the refused option was
    // dropped.
    EXPECT_EQ(second.size() + 1, argv("claude", 0).size());
}

TEST_F(CliFixture, CodexArgumentsStagingAndRetry) {
    TempDir pics;
    // The blank and the capital extension are there for the staging: the copy must arrive as
    // image-01.png.
    testing::write_file(pics / "Deck One.PNG", "png");
    testing::write_file(pics / "b.jpg", "jpg");
    // The folder is not created here; the request has to make it.
    const fs::path work = tmp / "work";
    // The second reply leaves its answer in the file named by --output-last-message, which is read
    // in preference to standard output.
    tools.put("codex", json::array({{{"stderr", "unexpected argument '--ephemeral'"}, {"exit", 2}},
                                    {{"last_message", "  the answer \n"}}}));
    LlmRequest request{.system = "Sys", .prompt = "Do it \n", .images = {pics / "Deck One.PNG", pics / "b.jpg"}, .work_dir = work};
    EXPECT_EQ(run(backend(ProviderKind::CodexCli, "gpt-5"), request).value(), "the answer");
    ASSERT_EQ(tools.starts("codex"), 2);
    const json rec = tools.run("codex", 1);
    const std::string cwd = rec["cwd"];
    EXPECT_EQ(fs::path(cwd).parent_path(), work);  // a folder of its own inside the caller's
    // No argument carries the system text or the prompt; both go in through standard input. The
    // images are named by their staged copies, not by the caller's paths.
    EXPECT_EQ(rec["argv"].get<Args>(),
              (Args{"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--color", "never", "-C", cwd,
                    "--output-last-message", cwd + "/codex-last-message.txt", "-m", "gpt-5", "--image",
                    cwd + "/images/image-01.png", "--image", cwd + "/images/image-02.jpg"}));
    // Shows that the first start did pass the option whose absence is checked above.
    EXPECT_EQ(argv("codex", 0).at(2), "--ephemeral");
    // The system text is fenced off by marker lines, and the blank and line break after "Do it"
    // are trimmed before the image note and the closing rule follow.
    EXPECT_EQ(rec["stdin"], "=== INSTRUCTIONS (follow these exactly) ===\nSys\n=== END OF INSTRUCTIONS ===\n\nDo it\n\n" +
                                std::string(kImageNote) + "\n\n"
                                "This is a text-only task: do not run commands or modify any files. Reply with only the "
                                "requested output.\n");
    EXPECT_TRUE(fs::exists(fs::path(cwd) / "images" / "image-02.jpg"));  // the caller's folder keeps its files

    // A failure that does not mention the option is reported at once.
    tools.put("codex", json::array({{{"stderr", "something broke"}, {"exit", 1}}}));
    EXPECT_EQ(run(backend(ProviderKind::CodexCli), LlmRequest{.prompt = "x"}).error().full(),
              "Codex CLI (ChatGPT subscription) failed: something broke");
    // Two starts from the request above and one from this, so there was no second try.
    EXPECT_EQ(tools.starts("codex"), 3);
    // No answer file: standard output is the answer.
    tools.put("codex", json::array({{{"stdout", "from stdout\n"}}}));
    EXPECT_EQ(run(backend(ProviderKind::CodexCli), LlmRequest{.prompt = "x", .wants_json = true}).value(), "from stdout");
    EXPECT_TRUE(tools.run("codex", 3)["stdin"].get<std::string>().ends_with(
        "Reply with only the requested output. Respond with only valid JSON: no prose, no Markdown code fences.\n"));
    // The requests without a work folder ran in temporary ones, which must be gone by now.
    EXPECT_TRUE(left_behind().empty());
}

TEST_F(CliFixture, RequestsSharingAWorkFolderKeepTheirOwnFiles) {
    // The pause comes before prompt.md is echoed, so both requests are under way together. If they
    // shared one file, the later prompt would come back to both callers.
    tools.put("copilot", json::array({{{"pause", 0.5}, {"echo_file", "prompt.md"}}}));
    const fs::path shared = tmp / "shared";
    const CliBackend b = backend(ProviderKind::CopilotCli);
    // Starts as an error, so a request that never ran could not pass for an answer.
    Result<std::string> other = fail_msg("not run");
    std::thread second([&] { other = run(b, LlmRequest{.prompt = "second prompt", .work_dir = shared}); });
    const Result<std::string> first = run(b, LlmRequest{.prompt = "first prompt", .work_dir = shared});
    // The other result is written by the thread without a lock, so it may be read only after the
    // join.
    second.join();
    EXPECT_TRUE(first.value().starts_with("first prompt")) << *first;
    EXPECT_TRUE(other.value().starts_with("second prompt")) << *other;
}

TEST_F(CliFixture, TimedOutRequestLeavesNoTemporaryFolder) {
    // The tool hangs for 30 seconds, far past the limit of one second set below, so the request
    // can end only by the timeout.
    tools.put("claude", json::array({{{"hang", 30}}}));
    CliBackend b = backend(ProviderKind::ClaudeCli);
    b.timeout = winsys::Seconds(1);
    const auto got = run(b, LlmRequest{.prompt = "x"});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().full(), fmt::format("running {0}: {0} timed out after 1s", b.program.string()));
    // The work folder must be removed on this path too, after the tool has been stopped.
    EXPECT_TRUE(left_behind().empty());
}

TEST(Staging, InPlaceImagesKeepTheirNumber) {
    TempDir work, other;
    testing::write_file(work / "ok-1.png", "a");
    testing::write_file(work / "with space.GIF", "b");
    testing::write_file(other / "noext", "c");
    const auto staged = stage_images(
        {work / "ok-1.png", work / "with space.GIF", other / "missing.png", other / "noext"}, work.path());
    // A plainly named image already in the work folder stays where it is; the one with a blank in
    // its name is copied although it lies there too. The missing third is dropped but uses up its
    // number, so the last becomes image-04, with .jpg for want of an extension.
    EXPECT_EQ(staged, (std::vector<fs::path>{work / "ok-1.png", work / "images" / "image-02.gif", work / "images" / "image-04.jpg"}));
}

TEST_F(CliFixture, CopilotArgumentsAndAnswerLines) {
    // Only the two middle lines are the answer: the bullet and dollar lines tell of the tool's
    // steps, and the usage lines at the end are its accounts.
    tools.put("copilot", json::array({{{"stdout", "\u25cf Reading prompt.md\n$ cat prompt.md\n\n  Line one\nLine two\n\n"
                                                  "Total usage est: 1 request\nUsage by model: x\n"}}}));
    // The blank and the ampersand must reach the tool unchanged in a single argument; the image is
    // handed over by its own path, without a staged copy.
    LlmRequest request{.prompt = "Q", .images = {"/pics/Q&A deck.png"}};
    EXPECT_EQ(run(backend(ProviderKind::CopilotCli, "gpt-5"), request).value(), "Line one\nLine two");
    const json rec = tools.run("copilot");
    // The command line holds a fixed sentence instead of the prompt, which travels in prompt.md;
    // standard input stays empty.
    EXPECT_EQ(rec["argv"].get<Args>(),
              (Args{"-p", "Read the file prompt.md in the current directory and follow its instructions exactly. Reply with only the requested output.",
                    "--silent", "--no-color", "--no-ask-user", "--no-custom-instructions", "--available-tools=view",
                    "--allow-tool=read", "--deny-tool=shell,write,url,memory", "--model=gpt-5", "--attachment",
                    "/pics/Q&A deck.png"}));
    EXPECT_EQ(rec["stdin"], "");

    // Once the step and usage lines are removed nothing is left, which is an error and not an
    // empty success.
    tools.put("copilot", json::array({{{"stdout", "\u25cf working\nTotal usage est: 1\n"}}}));
    EXPECT_EQ(run(backend(ProviderKind::CopilotCli), LlmRequest{.prompt = "Q"}).error().full(),
              "GitHub Copilot CLI (subscription) returned an empty answer");
}

TEST_F(CliFixture, GeminiArgumentsAndObjects) {
    const fs::path work = tmp / "gw";
    fs::create_directories(work);
    // The object is picked out of the text around it, and a response found there counts as the
    // answer even though the tool ends with code 3.
    tools.put("gemini", json::array({{{"stdout", "noise {\"response\": \" R \"} tail"}, {"exit", 3}}}));
    TempDir pics;
    testing::write_file(pics / "s.png", "x");
    EXPECT_EQ(run(backend(ProviderKind::GeminiCli, "pro"), LlmRequest{.prompt = "P", .images = {pics / "s.png"}, .work_dir = work}).value(), "R");
    const json rec = tools.run("gemini");
    // Both files are named relative to the work folder, where the tool is started, so the image
    // appears under its staged name.
    EXPECT_EQ(rec["argv"].get<Args>(),
              (Args{"-p", "@prompt.md @images/image-01.png -- The file prompt.md above contains your complete instructions "
                          "and input; follow them exactly. Reply with only the requested output.",
                    "--output-format", "json", "--approval-mode", "default", "-m", "pro"}));
    // The prompt file can still be read after the run because the caller supplied the work folder.
    EXPECT_NE(testing::read_file(fs::path(rec["cwd"].get<std::string>()) / "prompt.md").find(kImageNote), std::string::npos);

    struct Case {
        json run;
        std::string want;
    };
    // An error object is looked for in both outputs. Its message is classified where possible;
    // without a message the whole error value is quoted. Plain text is the answer when the tool
    // ends with 0.
    const std::vector<Case> cases = {
        {{{"stderr", "{\"error\": {\"message\": \"quota exceeded\"}}"}, {"exit", 1}},
         "!Gemini CLI: usage/rate limit reached, try again later or switch provider\nquota exceeded"},
        {{{"stdout", "{\"error\": {\"code\": 5}}"}}, "!Gemini CLI error: {\"code\":5}"},
        {{{"stdout", "plain answer\n"}}, "plain answer"},
        {{{"stderr", "crash"}, {"exit", 1}}, "!Gemini CLI failed: crash"},
    };
    for (const auto& c : cases) {
        tools.put("gemini", json::array({c.run}));
        const Result<std::string> got = run(backend(ProviderKind::GeminiCli), LlmRequest{.prompt = "P"});
        EXPECT_EQ(got ? *got : "!" + got.error().full(), c.want) << c.run.dump();
    }
}

TEST_F(CliFixture, BackendsAreBuiltFromTheSettings) {
    // The tool is never started here, but it must exist, because building the backend looks for
    // the program.
    tools.put("codex", json::array({json::object()}));
    config::LlmConfig llm;
    llm.model = " gpt-5 ";
    llm.timeout_secs = 5;
    auto b = make_backend(ProviderKind::CodexCli, llm).value();
    EXPECT_EQ(b->name(), "codex-cli:gpt-5");
    // The configured 5 seconds are raised to 30, so a tiny setting cannot cut off every request.
    EXPECT_EQ(dynamic_cast<CliBackend&>(*b).timeout, winsys::Seconds(30));
    // Without a model the name is the provider alone, with no colon after it.
    EXPECT_EQ(make_backend(ProviderKind::CodexCli, config::LlmConfig{}).value()->name(), "codex-cli");
    EXPECT_EQ(make_backend(ProviderKind::OpenAi, llm).error().full(), "openai is not a CLI provider");
    // The error from the search is passed on with the provider's label in front.
    EXPECT_EQ(make_backend(ProviderKind::CopilotCli, llm).error().full(),
              fmt::format("GitHub Copilot CLI (subscription): `copilot` not found: {}", install_hint(ProviderKind::CopilotCli)));
}

}  // namespace
}  // namespace sorvik::llm::cli
