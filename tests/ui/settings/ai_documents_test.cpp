// The AI & notes and Documents tabs: their plain rules (names of stored back-ends, note sections,
// the format list and its editor) and the tabs drawn on the headless runner over recorded
// detections, with a recording console opener.
#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "templates/templates.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/settings/settings.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::settings {
namespace {

using llm::ProviderKind;
using sorvik::testing::EnvGuard;
using namespace std::chrono_literals;

// The instructions have a default text because a format without any cannot be saved, and most
// tests here care only about ids and names.
config::NoteTemplate format(std::string id, std::string name, std::string instructions = "Write it.") {
    return {.id = std::move(id), .name = std::move(name), .instructions = std::move(instructions), .language = "auto"};
}
// Reduces a list to its ids, so one comparison covers membership, order and count.
std::vector<std::string> ids(const std::vector<config::NoteTemplate>& formats) {
    std::vector<std::string> out;
    for (const auto& f : formats) out.push_back(f.id);
    return out;
}

TEST(AiSettingsModelTest, StoredBackendsAreShownByName) {
    // The stored text is split at its first colon only, so "qwen3:14b" keeps its own colon as the
    // model. With nothing after the colon no brackets are added, and a name that is not a known
    // back-end is shown as stored.
    const struct {
        std::string_view stored, shown;
    } cases[] = {
        {"anthropic", "Claude with an API key"},
        {"claude-cli:", "Claude (your Claude subscription)"},
        {"codex-cli:gpt-x", "ChatGPT (your ChatGPT subscription, via Codex) (gpt-x)"},
        {"openai-compatible:qwen3:14b", "Local AI (Ollama, LM Studio) or another compatible service (qwen3:14b)"},
        {"Claude Code CLI:opus", "Claude Code CLI:opus"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(backend_label(c.stored), c.shown) << c.stored;
}

TEST(AiSettingsModelTest, NoteSectionsKeepTheirOrderAndExtractLinesAreTrimmed) {
    // Switching a section on also puts the whole list in order: timeline, summary plus decisions
    // becomes summary, decisions, timeline. Unknown names such as "custom" are kept but go to the
    // end, and switching off removes every copy, as the doubled "risks" shows.
    const struct {
        std::vector<std::string> before;
        std::string_view key;
        bool on;
        std::vector<std::string> after;
    } cases[] = {
        {{"timeline", "summary"}, "decisions", true, {"summary", "decisions", "timeline"}},
        {{"custom", "summary"}, "action_items", true, {"summary", "action_items", "custom"}},
        {{"risks", "summary", "risks"}, "risks", false, {"summary"}},
        {{"summary", "speakers"}, "risks", true, {"summary", "risks", "speakers"}},
        {{"Risks", "summary"}, "timeline", true, {"summary", "timeline", "Risks"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> sections = c.before;
        set_note_section(sections, c.key, c.on);
        EXPECT_EQ(sections, c.after) << c.key;
    }
    EXPECT_EQ(section_order("summary"), 0u);
    EXPECT_EQ(section_order("transcript_issues"), 9u);
    // Names are matched with their capitals, so this one is unknown. Its rank of 99 lies far
    // behind the known ones, which is what moves unknown sections to the end.
    EXPECT_EQ(section_order("Summary"), 99u);
    // Each line is trimmed before the blank ones are dropped, so "   Bugs  " with a carriage
    // return comes out as "Bugs".
    EXPECT_EQ(split_lines("Budget figures\n\n   Bugs  \r\n"), (std::vector<std::string>{"Budget figures", "Bugs"}));
    EXPECT_TRUE(split_lines("").empty());
}

TEST(FormatRulesTest, NewFormatsGetUniqueIdsAndTrimmedNames) {
    std::vector<config::NoteTemplate> formats;
    // Goes the same way as the page: open an empty editor, fill in its copy, save it. All calls
    // share one list, since an id is only unique against the formats saved before it.
    auto add = [&](std::string name) {
        FormatEditor editor = new_format_editor();
        editor.copy.name = std::move(name);
        editor.copy.instructions = "Do it.";
        EXPECT_TRUE(save_format(formats, editor));
    };
    add("  Weekly report ");
    add("Weekly report");
    add("議事録");
    add("議事録");
    // Ids are made from the trimmed name in lower case with hyphens. The Japanese name yields
    // nothing usable, so the id falls back to "format". A repeated id gets a number starting at 2.
    EXPECT_EQ(ids(formats), (std::vector<std::string>{"weekly-report", "weekly-report-2", "format", "format-2"}));
    EXPECT_EQ(formats[0].name, "Weekly report");
    EXPECT_EQ(formats[0].language, "auto");

    FormatEditor blank = new_format_editor();
    blank.copy.name = "   ";
    blank.copy.instructions = "x";
    EXPECT_FALSE(format_savable(blank.copy));
    // Saving checks the rule itself and does not rely on the caller having asked format_savable
    // first. A refused save leaves the list as it was.
    EXPECT_FALSE(save_format(formats, blank));
    EXPECT_EQ(formats.size(), 4u);
}

TEST(FormatRulesTest, AnEditReplacesTheFormatItOpenedEvenAfterADeleteAbove) {
    std::vector<config::NoteTemplate> formats{format("a", "A"), format("b", "B"), format("c", "C")};
    std::optional<FormatEditor> editor = edit_format_editor(formats, 2);
    editor->copy.name = "C2";
    ASSERT_TRUE(delete_format(formats, editor, {.index = 0, .id = "a", .name = "A"}));
    // The editor remembers a position, so deleting an entry above it must move the target from 2
    // to 1. Otherwise the save would miss "c", now at position 1.
    EXPECT_EQ(editor->target, 1u);
    EXPECT_TRUE(save_format(formats, *editor));
    EXPECT_EQ(formats[1].name, "C2");
    // A rename keeps the id, so whatever refers to the format by id still finds it.
    EXPECT_EQ(formats[1].id, "c");
    EXPECT_EQ(formats[0].name, "B");
    // A delete confirmed after the list moved on removes nothing it did not mean.
    EXPECT_FALSE(delete_format(formats, editor, {.index = 0, .id = "a", .name = "A"}));
    // Position and id must both fit. Above, position 0 now holds "b" and not "a"; here "c" exists,
    // but position 7 is past the end.
    EXPECT_FALSE(delete_format(formats, editor, {.index = 7, .id = "c", .name = "C"}));
    EXPECT_EQ(formats.size(), 2u);
    // The format being edited is gone: Save drops the copy.
    editor = edit_format_editor(formats, 1);
    // The editor keeps its copy when its own format is deleted, so it can still be read below. The
    // save then returns false and does not bring the format back as a new one.
    ASSERT_TRUE(delete_format(formats, editor, {.index = 1, .id = "c", .name = "C2"}));
    EXPECT_FALSE(save_format(formats, *editor));
    EXPECT_EQ(ids(formats), (std::vector<std::string>{"b"}));
}

TEST(FormatRulesTest, RestoreBringsBackMissingBuiltInsByIdAtTheEnd) {
    const std::vector<config::NoteTemplate> builtins = templates::builtin_templates();
    EXPECT_EQ(ids(missing_builtins({})), (std::vector<std::string>{"minutes", "email", "brief", "transcript"}));
    std::vector<config::NoteTemplate> formats = builtins;
    // Built-ins are recognised by id, so a renamed one still counts as present and is not offered
    // a second time.
    formats[0].name = "Renamed minutes";
    formats.erase(formats.begin() + 1);  // email
    formats.push_back(format("mine", "Mine"));
    const auto missing = missing_builtins(formats);
    ASSERT_EQ(ids(missing), (std::vector<std::string>{"email"}));
    EXPECT_EQ(missing[0], builtins[1]);
    EXPECT_EQ(instructions_preview(std::string(40, 'x')), std::string(40, 'x') + "…");
    std::string long_text;
    for (int i = 0; i < 400; ++i) long_text += "é";
    // The preview is cut at 300 bytes, here 150 whole characters of two bytes each. The ellipsis
    // is added to short text as well, as the line with 40 letters shows.
    EXPECT_EQ(instructions_preview(long_text), long_text.substr(0, 300) + "…");
    EXPECT_EQ(format_language_shown("German"), "German");
    EXPECT_EQ(format_language_shown("Japanese"), "日本語");
}

// The tabs on the headless runner, with a detection that counts as just done.
class AiDocumentsPageTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so the folder has to stand before the
    // guard that reads its path.
    sorvik::testing::TempDir home;
    EnvGuard home_env{"SORVIK_HOME", home.path().string()};
    headless::FrameRunner runner{{.display = {1100, 3000}}};
    config::Config config;
    // The tab drawn: 3 shows the AI back-ends; the tests of the format list set it to 4 before
    // their first frame.
    std::uint8_t tab = 3;
    SettingsState state;
    ai::AiPageState ai;
    StartAtLogin login{.is_enabled = [] { return false; }, .enable = [] { return Status{}; },
                       .disable = [] { return Status{}; }};
    std::vector<std::string> consoles;
    std::optional<std::string> console_error;
    int saves = 0;
    std::vector<ai::DownloadNotice> messages;
    std::optional<SettingsRequests::DeleteFormat> delete_asked;

    void SetUp() override {
        // With both times set to now, the page has no reason to start a detection of its own, and
        // the tests see just the statuses they supply. An empty probed_at is how the page asks for
        // a new detection.
        ai.probed_at = runner.now();
        ai.health_read_at = runner.now();
        runner.on_frame([this](widgets::Gui& g) {
            SettingsContext ctx{.config = config, .tab = tab, .checks = {}, .state = state, .ai = ai,
                                .start_at_login = login,
                                .open_console = [this](std::string_view command) -> Status {
                                    // The command is recorded before the failure is returned, so a
                                    // test can check what would have been run in either case.
                                    consoles.emplace_back(command);
                                    if (console_error) return std::unexpected(ErrorChain::msg(*console_error));
                                    return {};
                                }};
            SettingsRequests asked;
            widgets::central_panel(g, {.fill = theme::palette(false).background},
                                   [&] { asked = settings_page(g, ctx); });
            // Counts the frames that asked for a save, so a single action that saved in two frames
            // would show up as 2.
            saves += asked.save ? 1 : 0;
            for (auto& m : asked.messages) messages.push_back(std::move(m));
            if (asked.delete_format) delete_asked = asked.delete_format;
        });
    }
    const widgets::Item& item(std::string_view id) {
        const widgets::Item* found = runner.log().find_id(id);
        // A missing widget throws with the complete log in the message, where using the null
        // pointer would crash the run without saying what was drawn.
        if (!found) throw std::runtime_error("no " + std::string(id) + " in\n" + runner.log().dump());
        return *found;
    }
    bool shown(std::string_view text) { return runner.log().find(text) != nullptr; }
    // Fills in a finished detection with one entry for every kind, usable or not. It casts the
    // numbers from 0 up to kProviderKindCount, so the kinds must be numbered without gaps. A test
    // that skips this call is in the state before any detection.
    void statuses(std::initializer_list<ProviderKind> usable) {
        std::vector<llm::ProviderStatus> out;
        for (std::uint8_t k = 0; k < llm::kProviderKindCount; ++k) {
            const auto kind = static_cast<ProviderKind>(k);
            out.push_back({kind, std::ranges::find(usable, kind) != usable.end(), "status"});
        }
        ai.statuses = out;
    }
};

TEST_F(AiDocumentsPageTest, BeforeTheFirstDetectionOnlyTheAutomaticRowShows) {
    config.llm.provider = "";
    runner.run(2);
    EXPECT_TRUE(item("provider-auto").checked);
    EXPECT_TRUE(shown("the first AI below that works"));
    EXPECT_EQ(runner.log().find_id("provider/claude-cli"), nullptr);
    EXPECT_EQ(runner.log().find_id("ai-more"), nullptr);
    EXPECT_EQ(saves, 0);
}

TEST_F(AiDocumentsPageTest, ReadyCardsTheOthersAndTheirControls) {
    statuses({ProviderKind::ClaudeCli, ProviderKind::OpenAi});
    config.llm.provider = "codex-cli";  // chosen, but not installed
    runner.run(2);
    EXPECT_FALSE(item("provider-auto").checked);
    // Eight kinds less the two ready ones leaves six. The chosen back-end is among those six,
    // because being chosen does not make it ready.
    EXPECT_EQ(item("ai-more").text, "More ways to connect an AI (6)");
    EXPECT_FALSE(item("ai-more").checked);  // closed while something is ready
    EXPECT_TRUE(item("claude-cli/test").enabled);
    EXPECT_TRUE(shown("installed — not tested yet"));
    runner.click_id("ai-more");
    runner.run(1);
    EXPECT_TRUE(item("codex-cli/use").enabled);   // the current one stays choosable
    EXPECT_FALSE(item("gemini-cli/use").enabled);  // neither usable nor current
    EXPECT_FALSE(item("codex-cli/test").enabled);

    // "Log in…" and "Install in Terminal" open consoles; a failure is a long toast.
    runner.click_id("claude-cli/login");
    EXPECT_EQ(consoles.back(), "claude auth login");
    // From here on the opener fails. The login before it succeeded and left no message, so exactly
    // one message is expected after the install.
    console_error = "No terminal program was found";
    runner.click_id("codex-cli/install");
    EXPECT_EQ(consoles.back(), "npm install -g @openai/codex");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], (ai::DownloadNotice{"No terminal program was found", true}));

    runner.click_id("openai/use");
    EXPECT_EQ(config.llm.provider, "openai");
    EXPECT_EQ(saves, 1);
    runner.click_id("provider-auto");
    EXPECT_EQ(config.llm.provider, "auto");
    EXPECT_EQ(saves, 2);
    // Automatic takes the first usable back-end in its order. Claude and OpenAI are both usable
    // here, and the line names Claude.
    EXPECT_TRUE(shown("uses Claude (your Claude subscription) now, and switches to the next one if it stops working"));
}

TEST_F(AiDocumentsPageTest, NothingUsableOpensTheOtherWays) {
    // A detection that found nothing, which differs from no detection yet: the rows exist, and the
    // section with the other ways starts open.
    statuses({});
    runner.run(2);
    EXPECT_TRUE(shown("No AI is connected yet. The easiest way: if you pay for Claude, ChatGPT or GitHub Copilot, "
                      "install its app below and log in once. Or paste an API key."));
    EXPECT_EQ(item("ai-more").text, "More ways to connect an AI (8)");
    EXPECT_TRUE(item("ai-more").checked);
}

// A key is written once its typing settles, never logged, and asks for one new detection.
TEST_F(AiDocumentsPageTest, AnApiKeyIsSavedWhenTypingSettlesAndDetectionRunsOnce) {
    statuses({});
    runner.run(2);
    runner.click_id("openai/key");
    runner.type("sk-secret");
    runner.run(2);
    // The config follows every keystroke, while the save and the new detection wait until the
    // typing has paused.
    EXPECT_EQ(config.llm.openai_api_key, "sk-secret");
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(ai.probed_at);  // no detection per key
    // One star for each of the nine characters; the log shows the length of the key but not its
    // text.
    EXPECT_EQ(item("openai/key").text, "*********");
    EXPECT_EQ(runner.log().dump().find("sk-secret"), std::string::npos);
    // Moves the clock just past the pause. The page notices only when it draws, so a frame has to
    // follow.
    runner.advance(kSettlePause + 10ms);
    runner.run(1);
    EXPECT_EQ(saves, 1);
    EXPECT_FALSE(ai.probed_at);  // the refresh of the next frame starts the one detection
}

TEST_F(AiDocumentsPageTest, DeletingAFormatAsksTheWindowFirstAndRestoreAppends) {
    tab = 4;
    config.notes.templates = templates::builtin_templates();
    runner.run(2);
    EXPECT_EQ(runner.log().find_id("format-restore"), nullptr);
    runner.click_id("format/1/delete");
    ASSERT_TRUE(delete_asked);
    EXPECT_EQ(delete_asked->id, "email");
    EXPECT_EQ(config.notes.templates.size(), 4u);  // nothing gone before the answer
    EXPECT_EQ(saves, 0);
    std::optional<FormatEditor> no_editor;
    // The test carries out the delete as the window would after a yes, with the very request the
    // page gave. No format is being edited, so the editor passed in is empty.
    ASSERT_TRUE(delete_format(config.notes.templates, no_editor, *delete_asked));
    // Added after the delete so that the order shows where a restored format goes: behind the
    // user's own, not back to its old second place.
    config.notes.templates.push_back(format("mine", "Mine"));
    runner.run(1);
    runner.click_id("format-restore");
    EXPECT_EQ(ids(config.notes.templates),
              (std::vector<std::string>{"minutes", "brief", "transcript", "mine", "email"}));
    EXPECT_EQ(saves, 1);
    runner.run(1);
    EXPECT_EQ(runner.log().find_id("format-restore"), nullptr);
}

TEST_F(AiDocumentsPageTest, TheEditorSavesANewFormatOnlyWithNameAndInstructions) {
    tab = 4;
    config.notes.templates.clear();
    runner.run(2);
    runner.click_id("format-new");
    runner.run(1);
    EXPECT_TRUE(shown("New format"));
    EXPECT_FALSE(item("format-editor/save").enabled);
    runner.click_id("format-editor/name");
    // The spaces around the name stay while it is being typed; saving removes them.
    runner.type(" Weekly report ");
    runner.click_id("format-editor/instructions");
    runner.type("Status by team.");
    runner.run(1);
    EXPECT_TRUE(item("format-editor/save").enabled);
    EXPECT_TRUE(config.notes.templates.empty());  // nothing before Save
    EXPECT_EQ(saves, 0);
    runner.click_id("format-editor/save");
    ASSERT_EQ(config.notes.templates.size(), 1u);
    EXPECT_EQ(config.notes.templates[0].id, "weekly-report");
    EXPECT_EQ(config.notes.templates[0].name, "Weekly report");
    EXPECT_EQ(saves, 1);
    // A successful save also closes the editor, so a second click cannot add the same format
    // again.
    EXPECT_FALSE(state.format_editor);
}

}  // namespace
}  // namespace sorvik::ui::settings
