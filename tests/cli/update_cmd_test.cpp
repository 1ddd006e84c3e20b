// `update` through the real program, against a feed served on 127.0.0.1.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/http_server.hpp"
#include "support/testing.hpp"

namespace sorvik {
namespace {

using testing::ScriptedResponse;

constexpr const char* kCurrent = R"({"version": "0.3.4", "date": "2026-01-02", "notes": {"en": ["Faster start"]}})";

class UpdateCommand : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::HttpServer server;
    testing::ProgramRun sorvik_update(const std::string& feed) {
        server.push(ScriptedResponse::text(200, feed));
        return testing::run_program({testing::sorvik_exe(), "update"},
                                    {{"SORVIK_HOME", (dir / "data").string()},
                                     {"TALDRIM_HOME", std::nullopt},
                                     {"SORVIK_UPDATE_URL", server.url() + "/sorvik/updates.json"}});
    }
};

TEST_F(UpdateCommand, AnOfferWithWhatItBringsAndTheInstalledVersionsNotes) {
    const auto run = sorvik_update(fmt::format(R"({{
      "latest": {{"windows": ["0.5.0", "https://example.com/sorvik-0.5.0.exe", "00"]}},
      "releases": [
        {},
        {{"version": "0.4.0", "notes": {{"en": ["A"], "ja": ["J"]}}}},
        {{"version": "0.6.0", "notes": {{"en": ["later"]}}}},
        {{"version": "0.5.0", "date": "2026-03-01", "notes": {{"en": ["B", "C"]}}}},
        {{"version": "0.4.1"}}
      ]}})",
                                               kCurrent));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "Installed: Sorvik 0.3.4\n"
              "Sorvik 0.5.0 is available. Install it from the app: Settings \u2192 Updates.\n"
              "\nSorvik 0.5.0 (2026-03-01)\n  - B\n  - C\n"
              "\nSorvik 0.4.1\n"
              "\nSorvik 0.4.0\n  - A\n"
              "\nIn your version:\n"
              "\nSorvik 0.3.4 (2026-01-02)\n  - Faster start\n");
    EXPECT_EQ(run.err, "");
    // The settings are not read, so not even created.
    EXPECT_FALSE(std::filesystem::exists(dir / "data" / "config.toml"));
}

TEST_F(UpdateCommand, TheNewestVersionWithAndWithoutItsEntry) {
    auto run = sorvik_update(fmt::format(R"({{"latest": {{"windows": ["v0.3.4", "https://x", "00"]}}, "releases": [{}]}})", kCurrent));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "Installed: Sorvik 0.3.4\nThis is the newest version.\n"
              "\nIn your version:\n\nSorvik 0.3.4 (2026-01-02)\n  - Faster start\n");

    run = sorvik_update("{}");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Installed: Sorvik 0.3.4\nThis is the newest version.\n");
}

// The feed is outside text: on a terminal its control characters are shown, not obeyed.
TEST_F(UpdateCommand, FeedTextIsShownEscapedOnATerminal) {
    if (!sorvik::testing::pseudo_terminals_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    server.push(ScriptedResponse::text(
        200, R"({"releases": [{"version": "0.3.4", "date": "2026\u001b[2J", "notes": {"en": ["Fix\u001b]0;owned\u0007"]}}]})"));
    const auto run = testing::run_program_on_terminal({testing::sorvik_exe(), "update"},
                                                      {{"SORVIK_HOME", (dir / "data").string()},
                                                       {"TALDRIM_HOME", std::nullopt},
                                                       {"SORVIK_UPDATE_URL", server.url() + "/sorvik/updates.json"}});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "Installed: Sorvik 0.3.4\nThis is the newest version.\n"
                       "\nIn your version:\n\nSorvik 0.3.4 (2026\\x1b[2J)\n  - Fix\\x1b]0;owned\\x07\n");
}

// A server's own words in the error line are outside text too.
TEST_F(UpdateCommand, AServersErrorTextIsShownEscapedOnATerminal) {
    if (!sorvik::testing::pseudo_terminals_available()) GTEST_SKIP() << "no pseudo-terminal on this machine";
    server.push(ScriptedResponse::text(503, "down\x1b]52;c;eA==\x07 \x1b[2J"));
    const auto run = testing::run_program_on_terminal({testing::sorvik_exe(), "update"},
                                                      {{"SORVIK_HOME", (dir / "data").string()},
                                                       {"TALDRIM_HOME", std::nullopt},
                                                       {"SORVIK_UPDATE_URL", server.url() + "/u.json"}},
                                                      testing::OnTerminal::Error);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, fmt::format("error: checking for updates ({}/u.json): HTTP 503: down\\x1b]52;c;eA==\\x07 \\x1b[2J\n",
                                   server.url()));
}

TEST_F(UpdateCommand, AFailedCheckPrintsOnlyTheError) {
    server.push(ScriptedResponse::text(503, "down for maintenance"));
    const auto run = testing::run_program({testing::sorvik_exe(), "update"},
                                          {{"SORVIK_HOME", (dir / "data").string()},
                                           {"SORVIK_UPDATE_URL", server.url() + "/u.json"}});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, fmt::format("error: checking for updates ({}/u.json): HTTP 503: down for maintenance\n", server.url()));
}

}  // namespace
}  // namespace sorvik
