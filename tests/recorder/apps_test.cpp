/*
 * Checks how a program's name and path decide whether it counts as a meeting application, how it
 * is shown to the user, and which key it is matched by. Each test walks a table or a few calls
 * through a pure function, so nothing here opens audio or touches a file.
 */
#include "recorder/apps.hpp"

#include <gtest/gtest.h>

namespace sorvik::recorder {
namespace {

// Path and pid have defaults because the pid shows in a display name just when there is neither a
// name nor a path to build one from.
audio::AudioApp app(std::string name, std::optional<std::string> path = std::nullopt, std::uint32_t pid = 10) {
    return audio::AudioApp{.pid = pid, .name = std::move(name), .path = std::move(path), .device = std::nullopt};
}

TEST(MeetingApps, IgnoreAndTriggerLists) {
    struct Case {
        std::vector<std::string> trigger;
        std::vector<std::string> ignore;
        std::string name;
        std::optional<std::string> path;
        bool expected;
    };
    // An empty trigger list accepts any program, but a list holding nothing except blanks accepts
    // none, so blank entries must not be dropped before asking whether the list is empty.
    const Case cases[] = {
        {{}, {}, "anything", std::nullopt, true},
        {{}, {"obs"}, "OBS64", std::nullopt, false},  // lower-cased before the test
        {{}, {"obs"}, "zoom", "/home/u/OBS/zoom", true},      // a folder above the program does not count
        {{}, {"obs"}, "Teams", "/home/jacobs/Teams/Teams", true},
        {{}, {"obs"}, "x", "C:\\Users\\u\\obs64.exe", false},  // the program's own file name does
        {{}, {"  "}, "zoom", std::nullopt, true},     // blank entries are skipped
        {{" ", ""}, {}, "zoom", std::nullopt, false},  // only blank triggers accept nothing
        {{"Zoom"}, {}, "zoom", std::nullopt, true},
        {{"teams"}, {}, "zoom", std::nullopt, false},
        {{}, {" obs "}, "obsidian", std::nullopt, true},   // the blanks belong to the entry
        {{}, {" obs "}, "x", "/a obs b", false},
        {{"zoom"}, {"zoom"}, "zoom", std::nullopt, false},  // ignoring wins
    };
    for (const auto& c : cases) {
        config::Config config;
        config.recording.trigger_apps = c.trigger;
        config.recording.ignore_apps = c.ignore;
        EXPECT_EQ(is_meeting_app(config, c.name, c.path), c.expected) << c.name << " " << c.path.value_or("-");
    }
}

TEST(MeetingApps, DisplayNames) {
    struct Case {
        audio::AudioApp app;
        std::string expected;
    };
    // A known key inside the name gives the product's name, otherwise the name stands as it is.
    // With an empty name the file name is used, and Thing.exe.exe loses both endings.
    const Case cases[] = {
        {app("Zoom", "C:\\Program Files\\Zoom\\bin\\Zoom.exe"), "Zoom"},
        {app("Teams"), "Microsoft Teams"},
        {app("Skypelike"), "Skypelike"},  // a short key must be a whole word
        {app("my-skype"), "Skype"},
        {app("Recorder Helper"), "Recorder"},
        {app("", std::nullopt, 1234), "pid 1234"},
        {app("", "/opt/tool/Thing.exe.exe"), "Thing"},
        {app("Tool.EXE"), "Tool.EXE"},  // the extension is removed case-sensitively
        {app("onlineclient"), "onlineclient"},
        {app("firefox-esr"), "Firefox"},
    };
    for (const auto& c : cases) EXPECT_EQ(meeting_app_name(c.app), c.expected) << c.app.name;
}

TEST(MeetingApps, KeysFromPaths) {
    EXPECT_EQ(app_names_from_paths("C:\\Program Files\\Zoom\\bin\\Zoom.exe", "x"), "zoom");
    // With no path the name itself is the key, lower-cased but with its extension left on; the
    // same program found by its path gives plain zoom.
    EXPECT_EQ(app_names_from_paths(std::nullopt, "Zoom.exe"), "zoom.exe");
    EXPECT_EQ(app_names_from_paths(std::nullopt, "Zoom"), "zoom");
    EXPECT_EQ(app_names_from_paths("/usr/lib/slack/slack", "s"), "slack");
}

}  // namespace
}  // namespace sorvik::recorder
