/*
 * Checks what the activity scans report when sessions and devices come from an emulated engine.
 * The fixture fills that engine with two inputs, one output and three processes, and each fixture
 * test then adds sessions or scripted failures before scanning, or scans an empty engine instead.
 * Session scans turn endpoints, sessions and process names into application rows, while device
 * scans turn endpoint properties and sessions into device rows. The last test covers the naming
 * helpers, from a path's stem down to a bare pid.
 */
#include "audio/windows/activity.hpp"

#include <gtest/gtest.h>

#include "audio/windows/capture.hpp"
#include "audio/windows/emulated.hpp"

namespace sorvik::audio::windows::activity {
namespace {

struct ActivityFixture : ::testing::Test {
    EmulatedEngine engine;
    std::shared_ptr<DeviceEnumerator> enumerator;

    void SetUp() override {
        // Sessions of pid 100 therefore count as this program's own: they give no application row,
        // but they still mark a device as in use.
        engine.set_own_pid(100);
        engine.add_endpoint({.id = "{mic}", .friendly_name = "Headset Mic", .enumerator_name = "BTHENUM",
                             .mix_format = pcm_format(kFormatPcm, 16000, 1, 16, 2)});
        engine.add_endpoint({.id = "{mix}", .friendly_name = "Stereo Mix", .enumerator_name = "HDAUDIO",
                             .form_factor = 4, .mix_format = std::nullopt});
        // {mix} and {spk} share the HDAUDIO enumerator name, yet the device rows expect "builtin"
        // for one and "hdmi" for the other, so that name alone does not settle the kind of
        // connection.
        engine.add_endpoint({.id = "{spk}", .direction = Direction::Render, .friendly_name = "Speakers",
                             .enumerator_name = "HDAUDIO", .form_factor = 9,
                             .mix_format = extensible_format(true, 48000, 2, 32, 4)});
        // The two capture roles point at different inputs, so both inputs are expected to be
        // marked as defaults. {spk} gets no role and is expected not to be.
        engine.set_default(Direction::Capture, Role::Communications, "{mic}");
        engine.set_default(Direction::Capture, Role::Console, "{mix}");
        engine.add_process(200, 1, "Teams.exe", "C:\\Apps\\Teams\\Teams.exe");
        engine.add_process(300, 1, "zoom.exe", std::nullopt);
        engine.add_process(400, 1, "player.exe", "C:\\Apps\\.player");
        enumerator = *engine.create_enumerator();
    }
};

TEST_F(ActivityFixture, SessionRowsPerEndpoint) {
    engine.add_session("{mic}", 200, SessionState::Active);
    engine.add_session("{mic}", 200, SessionState::Active);  // a second session of the same process
    engine.add_session("{mic}", 300, SessionState::Active);  // no image path: named from the table
    engine.add_session("{mic}", 555, SessionState::Inactive);
    engine.add_session("{mic}", 100, SessionState::Active);  // this program
    // Pid 0 stands for no real application, so an active session under it gives no row.
    engine.add_session("{mic}", 0, SessionState::Active);
    engine.add_session("{mix}", 200, SessionState::Active);  // the same process on a second input
    engine.add_session("{mix}", 777, SessionState::Active);  // ended: neither path nor table entry
    engine.add_session("{spk}", std::nullopt, SessionState::Active, true);  // system sounds
    engine.add_session("{spk}", 400, SessionState::Expired);

    auto mic = scan_sessions(engine, *enumerator, Direction::Capture);
    ASSERT_TRUE(mic) << mic.error().full();
    const EndpointRef headset{"{mic}", "Headset Mic"}, mix{"{mix}", "Stereo Mix"};
    // Rows follow endpoint order, then session order. Repeats merge only within one endpoint: pid
    // 200 has two sessions on {mic} and one on {mix}, which makes two rows, not three or one.
    const std::vector<AudioApp> want{
        {200, "Teams", "C:\\Apps\\Teams\\Teams.exe", headset},
        {300, "zoom", std::nullopt, headset},
        {200, "Teams", "C:\\Apps\\Teams\\Teams.exe", mix},
        {777, "pid 777", std::nullopt, mix},
    };
    EXPECT_EQ(*mic, want);
    auto players = scan_sessions(engine, *enumerator, Direction::Render);
    ASSERT_TRUE(players);
    // Having only system sounds and an expired session is a successful scan with no rows, not an
    // error.
    EXPECT_TRUE(players->empty());

    // Each process is opened once per scan, and the snapshot taken once.
    auto log = engine.call_log();
    // The log spans both scans. Pid 200 has three capture sessions but is opened once, and pids
    // 300 and 777 share one snapshot.
    EXPECT_EQ(std::count(log.begin(), log.end(), "OpenProcess 200"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "CreateToolhelp32Snapshot"), 1);
}

TEST_F(ActivityFixture, FailuresSkipEndpointsOrFailTheScan) {
    engine.add_session("{mic}", 200, SessionState::Active);
    engine.add_session("{mix}", 300, SessionState::Active);
    // The third argument limits the failure to {mic}, so the scan drops that endpoint and still
    // returns the row from {mix}.
    engine.fail_call(CallSite::SessionManager, kFail, "{mic}");
    auto rows = scan_sessions(engine, *enumerator, Direction::Capture);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].pid, 300u);

    // Without the endpoint list there is nothing to skip to, so this failure becomes the result of
    // the whole scan.
    engine.fail_call(CallSite::EnumEndpoints, kFail);
    auto failed_scan = scan_sessions(engine, *enumerator, Direction::Capture);
    ASSERT_FALSE(failed_scan);
    EXPECT_EQ(failed_scan.error().short_form(), "EnumAudioEndpoints");
}

TEST_F(ActivityFixture, DeviceRows) {
    engine.add_session("{mic}", 100, SessionState::Active);  // only this program: still in use
    engine.add_session("{mix}", 200, SessionState::Inactive);
    engine.add_session("{spk}", std::nullopt, SessionState::Active, true);
    engine.fail_call(CallSite::SessionManager, kFail, "{mix}");

    auto inputs = scan_devices(engine, *enumerator, Direction::Capture);
    ASSERT_TRUE(inputs) << inputs.error().full();
    ASSERT_EQ(inputs->size(), 2u);
    EXPECT_EQ((*inputs)[0], (AudioDevice{"{mic}", "Headset Mic", "bluetooth", 16000, 1, true, false, true}));
    // No mix format: rate and channels absent; the sessions could not be read: in_use absent.
    EXPECT_EQ((*inputs)[1], (AudioDevice{"{mix}", "Stereo Mix", "builtin", std::nullopt, std::nullopt, true, true,
                                         std::nullopt}));
    auto outputs = scan_devices(engine, *enumerator, Direction::Render);
    ASSERT_TRUE(outputs);
    ASSERT_EQ(outputs->size(), 1u);
    EXPECT_EQ((*outputs)[0], (AudioDevice{"{spk}", "Speakers", "hdmi", 48000, 2, false, false, true}));
    // A client left open by either scan would show up in this count.
    EXPECT_EQ(engine.open_clients(), 0);
}

TEST_F(ActivityFixture, NoInputs) {
    EmulatedEngine empty;
    auto e = *empty.create_enumerator();
    EXPECT_EQ(scan_sessions(empty, *e, Direction::Capture)->size(), 0u);
    EXPECT_EQ(scan_devices(empty, *e, Direction::Capture)->size(), 0u);
}

// The stem starts after the last slash of either kind and ends at the last dot, unless that dot
// leads the name. So "archive.tar.gz" loses only ".gz", ".hidden" and ".." stay whole, and a
// trailing slash leaves an empty stem.
TEST(ProcessNames, StemsAndFallBacks) {
    EXPECT_EQ(file_stem("C:\\A\\b.c\\Teams.exe"), "Teams");
    EXPECT_EQ(file_stem("/usr/bin/.hidden"), ".hidden");
    EXPECT_EQ(file_stem("C:\\x\\.."), "..");
    EXPECT_EQ(file_stem("archive.tar.gz"), "archive.tar");
    EXPECT_EQ(file_stem("C:\\dir\\"), "");

    EmulatedEngine engine;
    engine.add_process(10, 1, "svc.exe", "C:\\dir\\");  // empty stem: from the table
    engine.fail_snapshot(false);
    // The caller owns the table and passes it to each lookup, so a snapshot taken for one pid can
    // serve the next.
    std::optional<ProcessTable> table;
    EXPECT_EQ(process_image_name(engine, 10, table).name, "svc");
    EXPECT_EQ(process_image_name(engine, 0, table).name, "pid 0");
    engine.fail_snapshot(true);
    // A new empty table is needed here, because the earlier one may already hold the name
    // "svc.exe" and would hide the failing snapshot.
    std::optional<ProcessTable> none;
    EXPECT_EQ(process_image_name(engine, 10, none).name, "pid 10");
    EXPECT_TRUE(process_tree(engine).empty());
}

}  // namespace
}  // namespace sorvik::audio::windows::activity
