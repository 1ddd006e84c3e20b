#include "daemon/files/files.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/testing.hpp"

namespace sorvik::daemon {
namespace {

using namespace std::chrono_literals;
using Time = std::chrono::sys_time<std::chrono::nanoseconds>;

const Time kNow = Time{} + std::chrono::hours(24 * 365 * 50);

DaemonState record(std::uint32_t pid, std::string state, std::optional<Time> updated) {
    DaemonState s;
    s.pid = pid;
    s.state = std::move(state);
    if (updated) s.updated_at = model::DateTime{*updated, 0s};
    return s;
}

TEST(StateFile, FreshnessAndLiveness) {
    const auto alive = [](std::uint32_t pid) { return pid == 77; };
    struct Case {
        const char* what;
        DaemonState s;
        bool running;
    };
    const Case cases[] = {
        {"fresh and alive", record(77, "idle", kNow - 14900ms), true},
        {"15 s old", record(77, "idle", kNow - 15s), false},
        {"written in the future", record(77, "idle", kNow + 1h), true},
        {"half a second ahead", record(77, "idle", kNow + 500ms), true},
        {"no update time", record(77, "idle", std::nullopt), false},
        {"dead writer", record(78, "idle", kNow), false},
        {"the stopped record", record(0, "stopped", kNow), false},
        {"a stopped state under a live pid", record(77, "stopped", kNow), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(counts_as_running(c.s, kNow, [&](std::uint32_t pid) { return pid == 0 || alive(pid); }), c.running)
            << c.what;
    }
    EXPECT_FALSE(process_exists(0));
    EXPECT_TRUE(process_exists(static_cast<std::uint32_t>(::getpid())));
}

TEST(StateFile, RoundTripsInFileOrderAndRefusesDamagedRecords) {
    sorvik::testing::EnvGuard tz{"TZ", "UTC"};
    DaemonState s = record(12, "recording", kNow);
    s.meeting_id = "m1";
    s.meeting_dir = "/data/meetings/m1";
    s.apps = {"Zoom"};
    s.mic = "default input";
    s.elapsed_secs = 2.5;
    s.mic_peak = 0.25f;
    s.processing = {"a", "b"};
    const std::string text = state_to_text(s).value();
    EXPECT_TRUE(text.starts_with("{\n  \"pid\": 12,\n  \"state\": \"recording\",\n  \"meeting_id\": \"m1\",")) << text;
    EXPECT_FALSE(text.ends_with("\n"));
    EXPECT_EQ(state_from_text(text).value(), s);

    const std::string unreadable[] = {
        R"({"pid": 1, "state": "idle", "apps": [], "elapsed_secs": 0.0, "mic_peak": 0.0, "system_peak": 0.0, "manual": false, "updated_at": null})",
        R"({"pid": 1, "state": "idle", "apps": [], "elapsed_secs": null, "mic_peak": 0.0, "system_peak": 0.0, "manual": false, "processing": []})",
        R"({"pid": 1, "pid": 1, "state": "idle", "apps": [], "elapsed_secs": 0.0, "mic_peak": 0.0, "system_peak": 0.0, "manual": false, "processing": []})",
        R"({"pid": -1, "state": "idle", "apps": [], "elapsed_secs": 0.0, "mic_peak": 0.0, "system_peak": 0.0, "manual": false, "processing": []})",
    };
    for (const auto& t : unreadable) EXPECT_FALSE(state_from_text(t)) << t;
    const auto typed = state_from_text(R"({"pid": "x"})");
    ASSERT_FALSE(typed);
    EXPECT_NE(typed.error().full().find("struct DaemonState"), std::string::npos);

    DaemonState bad = s;
    bad.meeting_dir = std::filesystem::path("/data/\xff");
    EXPECT_EQ(state_to_text(bad).error().full(), "path contains invalid UTF-8 characters");
}

TEST(ControlFile, CommandsAndPauseKeepEachOther) {
    sorvik::testing::TempDir tmp;
    const auto path = tmp / "daemon-control.json";
    ASSERT_TRUE(send_command_in(path, "start"));
    EXPECT_EQ(read_json_control(path).value(), (Control{.paused = false, .command = "start", .nonce = 1}));
    ASSERT_TRUE(send_command_in(path, "start"));
    EXPECT_EQ(read_json_control(path)->nonce, 2u);
    ASSERT_TRUE(set_paused_in(path, true));
    EXPECT_EQ(read_json_control(path).value(), (Control{.paused = true, .command = "start", .nonce = 2}));

    ASSERT_TRUE(write_json_control(path, {.nonce = std::numeric_limits<std::uint64_t>::max()}));
    ASSERT_TRUE(send_command_in(path, "stop"));
    EXPECT_EQ(read_json_control(path)->nonce, 1u);  // never 0

    sorvik::testing::write_file(path, "{}");
    EXPECT_EQ(read_json_control(path).value(), Control{});
    sorvik::testing::write_file(path, R"({"nonce": 4, "nonce": 5})");
    EXPECT_FALSE(read_json_control(path));
    // A damaged file is replaced by a sound one, with a nonce the service cannot have seen: with
    // 1 again after a "start" of nonce 1, a "stop" said done and the recording went on.
    ASSERT_TRUE(send_command_in(path, "stop"));
    auto replaced = read_json_control(path).value();
    EXPECT_EQ(replaced.command, "stop");
    EXPECT_FALSE(replaced.paused);
    EXPECT_GT(replaced.nonce, std::uint64_t{1} << 32);
    sorvik::testing::write_file(path, "{");
    ASSERT_TRUE(send_command_in(path, "stop"));
    EXPECT_NE(read_json_control(path)->nonce, replaced.nonce);
}

}  // namespace
}  // namespace sorvik::daemon
