/*
 * Runs the whole recorder against the fake back-end, with real files in a temporary folder and
 * real writer threads, but with a clock the test moves by hand. A test scripts who uses the
 * microphone, calls tick() or run_for(), and then looks at the machine, the published state file,
 * the event channel, the opened streams and the saved meeting. Settings must be changed before
 * open(), which saves and passes them on. Since the writers do not follow the test's clock, a test
 * that needs their progress during a meeting waits for it with eventually().
 */
#include "recorder/recorder.hpp"

#include <gtest/gtest.h>

#include "daemon_files/files.hpp"
#include "fake_backend.hpp"
#include "paths/paths.hpp"
#include "support/testing.hpp"

namespace sorvik::recorder {
namespace {

using namespace std::chrono_literals;
using test::FakeAudio;
using test::FakeBackend;

// The fixture must outlive the recorder, whose clock reads and moves a member through a captured
// pointer. A recorder held as a local of the test body meets this, as locals go before the fixture
// does.
class RecorderTest : public ::testing::Test {
protected:
    // Declared first because the members below build their paths from it; being destroyed last, it
    // also keeps the folder in place until they are gone.
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    sorvik::testing::EnvGuard tz{"TZ", "UTC"};
    std::shared_ptr<FakeAudio> audio = std::make_shared<FakeAudio>();
    // Stands still unless run_for() or the recorder's own sleep moves it, so a test decides
    // exactly which second a tick sees.
    Instant now = Instant{} + 1000s;
    // Onboarding is marked as done because the recorder otherwise reports itself disabled and
    // starts nothing automatically.
    config::Config config = [this] {
        config::Config c;
        c.storage_dir = (tmp / "meetings").string();
        c.onboarded = true;
        return c;
    }();
    // Empty until open() creates the channel, so drain() may be called only after it.
    std::optional<util::Receiver<RecorderEvent>> events;
    ProcessingList processing = std::make_shared<ProcessingListData>();

    Recorder open() {
        std::filesystem::create_directories(tmp / "data");
        // A fatal ASSERT cannot be used here, since GoogleTest allows it just in functions
        // returning void.
        EXPECT_TRUE(config::save(config));
        auto [tx, rx] = util::make_channel<RecorderEvent>();
        events.emplace(std::move(rx));
        // Sleeping advances the test's clock instead of waiting, so any pause in the recorder
        // costs no real time yet still counts towards its delays. The wall clock stays real and
        // supplies dates, not durations.
        RecorderClock clock{
            .now = [this] { return now; },
            .wall = [] { return model::DateTime::now(); },
            .sleep = [this](std::chrono::milliseconds d) { now += d; },
        };
        return Recorder::open(config::clone_config(config), std::make_unique<FakeBackend>(audio), std::move(tx),
                              processing, clock);
    }

    // The device is the endpoint the application records from, and the recorder follows it when
    // choosing its own microphone; without one it opens the default input.
    static audio::AudioApp zoom(std::optional<audio::EndpointRef> device = std::nullopt) {
        return {.pid = 4242, .name = "zoom", .path = "/opt/zoom/zoom", .device = device};
    }

    // Takes what is waiting without blocking. Events are removed as they are read, so a second
    // call returns just what came after the first.
    std::vector<RecorderEvent> drain() {
        std::vector<RecorderEvent> out;
        RecorderEvent e;
        while (events->try_recv(e) == util::RecvStatus::Item) out.push_back(e);
        return out;
    }

    // Reads the published file and not the recorder's memory, so it checks what other processes
    // would see. The file must already exist and be readable.
    daemon_files::DaemonState state() { return daemon_files::read_json_daemon_state(paths::daemon_state_file()).value(); }

    // Ticks once a second for `seconds`.
    void run_for(Recorder& r, int seconds) {
        // The clock moves before the tick, so after a tick at time T, run_for(r, 3) ticks at T+1,
        // T+2 and T+3.
        for (int i = 0; i < seconds; ++i) {
            now += 1s;
            r.tick();
        }
    }
};

TEST_F(RecorderTest, AutomaticMeetingArmsRecordsCoolsDownAndIsKept) {
    auto r = open();
    audio->mic_users = {zoom()};
    r.tick();
    EXPECT_EQ(state().state, "arming");
    // The first tick armed the machine; the third of these comes 3 s later and starts the
    // recording.
    run_for(r, 3);
    ASSERT_EQ(r.machine().phase, Phase::Recording);
    // Copied now because the open meeting is gone once it finishes, while the folder is needed
    // afterwards to load the result.
    const auto dir = r.meeting()->meeting.dir;
    const Instant start = r.meeting()->start_instant;
    EXPECT_EQ(state().state, "recording");
    EXPECT_EQ(state().apps, std::vector<std::string>{"Zoom"});
    EXPECT_EQ(state().mic, "default input");
    ASSERT_NE(audio->open_mic_stream(), nullptr);
    ASSERT_NE(audio->open_system_stream(), nullptr);

    // The two tracks get different lengths, 25 s and 12 s, so the check on the meeting's duration
    // can tell the longer from the shorter.
    test::feed(*audio->open_mic_stream(), start, 25.0, 0.2f);
    test::feed(*audio->open_system_stream(), start, 12.0, 0.2f);
    // The writer is a real thread while the test's clock jumps: let it take the voice in before
    // the recorder's silent-microphone check looks at the track.
    ASSERT_TRUE(sorvik::testing::eventually(
        [&] { return r.meeting()->mic_writer.levels->signal.load() >= r.meeting()->signal_at_open + kMicSignalSamples; }));
    run_for(r, 25);
    audio->mic_users.clear();
    // The first tick without the application enters the cooldown and closes both streams, so
    // nothing is recorded while waiting for it to come back.
    run_for(r, 1);
    EXPECT_EQ(r.machine().phase, Phase::Cooldown);
    EXPECT_EQ(audio->open_mic_stream(), nullptr);
    EXPECT_EQ(audio->open_system_stream(), nullptr);
    EXPECT_EQ(state().state, "cooldown");
    // The grace counts from the tick that entered the cooldown: 19 more ticks still wait, and the
    // 20th ends the meeting.
    run_for(r, 19);
    EXPECT_EQ(r.machine().phase, Phase::Cooldown);
    run_for(r, 1);
    EXPECT_EQ(r.machine().phase, Phase::Idle);
    EXPECT_EQ(state().state, "idle");
    EXPECT_FALSE(state().meeting_id);

    auto m = meeting::load(dir).value();
    EXPECT_EQ(m.meta.status, model::MeetingStatus::Recorded);
    // The microphone track comes first and the system track second, and the durations below rely
    // on that order.
    ASSERT_EQ(m.meta.tracks.size(), 2u);
    EXPECT_NEAR(m.meta.tracks[0].duration_secs, 25.0, 0.05);
    EXPECT_NEAR(m.meta.tracks[1].duration_secs, 12.0, 0.05);
    EXPECT_NEAR(m.meta.duration_secs, 25.0, 0.05);  // the longer track
    EXPECT_EQ(m.meta.apps, std::vector<std::string>{"Zoom"});
    ASSERT_FALSE(m.meta.events.empty());
    EXPECT_EQ(m.meta.events.front().message, "recording started (Zoom is using the microphone)");
    EXPECT_EQ(m.meta.events.back().message, "recording finished: meeting ended");

    const auto seen = drain();
    for (const auto& e : seen)
        if (const auto* w = std::get_if<Warning>(&e)) ADD_FAILURE() << "warning: " << w->message;
    // A normal meeting sends exactly two events, Started and then Finished; the loop above fails
    // first if a warning slipped in, and prints its text.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::get<Started>(seen[0]).app, "Zoom");
    const auto& finished = std::get<Finished>(seen[1]);
    EXPECT_TRUE(finished.kept);
    EXPECT_EQ(finished.dir, dir);
}

// Every record published, the freshness writes before a start and before the writers are joined
// included, names the state the machine is in: an automatic meeting goes arming, recording,
// cooldown (and back to recording when the app returns), idle; a user's stop goes straight to idle.
TEST_F(RecorderTest, EveryPublishedRecordCarriesTheMachinesState) {
    auto r = open();
    std::vector<std::string> published;
    // Keeps a state only when it differs from the one before, so repeated writes of the same state
    // collapse and the list shows the order of changes.
    r.set_state_observer([&](const daemon_files::DaemonState& s) {
        if (published.empty() || published.back() != s.state) published.push_back(s.state);
    });
    r.tick();
    audio->mic_users = {zoom()};
    // Four ticks are needed: the first arms, and the fourth, 3 s later, records.
    run_for(r, 4);
    audio->mic_users.clear();
    run_for(r, 2);
    audio->mic_users = {zoom()};
    // The return falls within the grace, so the same meeting resumes without arming again.
    run_for(r, 1);
    audio->mic_users.clear();
    // One tick to enter the cooldown and twenty more to use up the grace.
    run_for(r, 21);
    EXPECT_EQ(published, (std::vector<std::string>{"idle", "arming", "recording", "cooldown", "recording", "cooldown",
                                                   "idle"}));

    published.clear();
    audio->mic_users = {zoom()};
    // The list begins with idle because a record is published before the start is carried out.
    // After the stop the application still holds the microphone, but the block keeps arming from
    // appearing.
    ASSERT_TRUE(daemon_files::send_command("start"));
    run_for(r, 1);
    ASSERT_TRUE(daemon_files::send_command("stop"));
    run_for(r, 1);
    EXPECT_EQ(published, (std::vector<std::string>{"idle", "recording", "idle"}));
}

TEST_F(RecorderTest, AQuietShortRecordingIsDiscardedWithItsFolder) {
    // Without a delay the first tick that sees the application already records, so one tick is
    // enough to set up the meeting.
    config.recording.start_delay_secs = 0;
    auto r = open();
    audio->mic_users = {zoom()};
    r.tick();
    ASSERT_EQ(r.machine().phase, Phase::Recording);
    const auto dir = r.meeting()->meeting.dir;
    test::feed(*audio->open_mic_stream(), r.meeting()->start_instant, 30.0, 0.001f);  // below audible
    // Finishing takes in the queued samples before judging, which is why the full 30 s are counted
    // although nothing waited for the writer. The length would do; the missing audible sound is
    // what discards it.
    r.finish_meeting(kStoppedByUser);
    EXPECT_FALSE(std::filesystem::exists(dir));
    const auto seen = drain();
    // A discarded meeting still sends Finished, with kept false, so a listener that saw Started
    // learns that it is over.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(std::get<Finished>(seen[1]).kept);
    EXPECT_NEAR(std::get<Finished>(seen[1]).duration_secs, 30.0, 0.05);
}

TEST_F(RecorderTest, CommandsAreDeliveredOnceByNonceAndAnUnreadableFileReplaysNothing) {
    const auto control = [] { return paths::daemon_control_file(); };
    std::filesystem::create_directories(tmp / "data");
    // A command left over from before the recorder opened: open() takes over its nonce, 7, without
    // running it, so a restart does not repeat an old start.
    ASSERT_TRUE(daemon_files::write_json_control(control(), {.paused = false, .command = "start", .nonce = 7}));
    auto r = open();
    EXPECT_EQ(r.last_nonce(), 7u);
    run_for(r, 1);
    EXPECT_EQ(r.machine().phase, Phase::Idle);  // written before the recorder began

    sorvik::testing::write_file(control(), "{\"nonce\": 7,");  // caught half-written
    run_for(r, 1);
    // The same command and nonce again. Had the unreadable file reset the remembered nonce, 7
    // would now look new and start a meeting.
    ASSERT_TRUE(daemon_files::write_json_control(control(), {.paused = false, .command = "start", .nonce = 7}));
    run_for(r, 1);
    EXPECT_EQ(r.machine().phase, Phase::Idle) << "the last command was replayed";

    ASSERT_TRUE(daemon_files::send_command("start"));
    run_for(r, 1);
    EXPECT_EQ(r.machine().phase, Phase::Recording);
    EXPECT_TRUE(r.machine().manual);
    // No application holds the microphone here, so the state carries a fixed label in place of a
    // name.
    EXPECT_EQ(state().apps, std::vector<std::string>{"Manual recording"});
    EXPECT_TRUE(state().manual);

    // A lower nonce is a new command too.
    ASSERT_TRUE(daemon_files::write_json_control(control(), {.paused = false, .command = "stop", .nonce = 3}));
    // Commands are told apart by a different nonce, not a larger one, so the stop with nonce 3 is
    // obeyed.
    run_for(r, 1);
    EXPECT_EQ(r.machine().phase, Phase::Idle);
}

TEST_F(RecorderTest, StopWhileArmingCancelsTheStart) {
    auto r = open();
    audio->mic_users = {zoom()};
    r.tick();
    EXPECT_EQ(r.machine().phase, Phase::Arming);
    ASSERT_TRUE(daemon_files::send_command("stop"));
    // Ten ticks go well past the start delay with the application still present, so only the block
    // left by the stop keeps the recorder idle.
    run_for(r, 10);
    EXPECT_EQ(r.machine().phase, Phase::Idle);
    // The list keeps closed streams too, so an empty one shows that no microphone was opened even
    // briefly.
    EXPECT_TRUE(audio->mics.empty());
}

TEST_F(RecorderTest, StateFileNamesDisabledBeforePausedAndAManualStartStillRecords) {
    config.onboarded = false;
    auto r = open();
    // Paused and not onboarded hold at once, and the file must name the one that pausing or
    // resuming would not change.
    ASSERT_TRUE(daemon_files::set_paused(true));
    audio->mic_users = {zoom()};
    run_for(r, 5);
    EXPECT_EQ(state().state, "disabled");
    EXPECT_EQ(r.machine().phase, Phase::Idle);
    // Neither condition stops an explicit start, because both act on automatic recording alone.
    ASSERT_TRUE(daemon_files::send_command("start"));
    run_for(r, 1);
    EXPECT_EQ(state().state, "recording");
}

// The window's meters read the open meeting's peaks in this process; nothing without a meeting.
TEST_F(RecorderTest, LevelMetersFollowTheOpenMeetingsTracks) {
    auto r = open();
    // The meters are read through a free function and not through the recorder, so they must be
    // empty before a meeting opens and again after it finishes.
    EXPECT_EQ(level_meters(), LevelMeters{});
    ASSERT_TRUE(daemon_files::send_command("start"));
    run_for(r, 1);
    ASSERT_EQ(r.machine().phase, Phase::Recording);
    const Instant start = r.meeting()->start_instant;
    // Fed while waiting: a writer publishes the largest magnitude of each tenth of a second, and
    // a quiet tenth would publish 0.
    double fed = 0;
    // Each attempt adds 50 ms to both tracks right after the previous piece, so two attempts fill
    // one tenth of a second and no gap of silence lowers a peak.
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        test::feed(*audio->open_mic_stream(), start + std::chrono::milliseconds(static_cast<int>(fed * 1000)), 0.05, 0.5f);
        test::feed(*audio->open_system_stream(), start + std::chrono::milliseconds(static_cast<int>(fed * 1000)), 0.05, 0.25f);
        fed += 0.05;
        const LevelMeters m = level_meters();
        // Exact comparison works because 0.5 and 0.25 have exact binary values; the different
        // amplitudes would also show the two tracks being swapped.
        return m.mic && m.system && *m.mic == 0.5f && *m.system == 0.25f;
    })) << "mic " << level_meters().mic.value_or(-1) << ", system " << level_meters().system.value_or(-1);
    r.finish_meeting(kStoppedByUser);
    EXPECT_EQ(level_meters(), LevelMeters{});
}

TEST_F(RecorderTest, AFailedMicrophoneQueryKeepsBothStreamsRunning) {
    config.recording.start_delay_secs = 0;
    auto r = open();
    audio->mic_users = {zoom()};
    r.tick();
    ASSERT_EQ(r.machine().phase, Phase::Recording);
    // A failed query is not an empty answer: treating it as one would send the meeting into
    // cooldown and close both streams.
    audio->mic_users_fail = true;
    run_for(r, 1);
    EXPECT_EQ(r.machine().phase, Phase::Recording);
    // The count must still be one, as a stream closed and reopened would also leave an open one
    // behind.
    EXPECT_EQ(audio->mics.size(), 1u);
    EXPECT_NE(audio->open_mic_stream(), nullptr);
    EXPECT_EQ(r.last_error(), "mic activity: session query failed");
    audio->mic_users_fail = false;
    run_for(r, 1);
    EXPECT_EQ(r.last_error(), std::nullopt) << "the query works again: its error goes";
}

// An audio server that stays away: the last answer stands for kStaleMicUsers, then the meeting
// application counts as gone and the meeting ends by the usual rules, the failure shown as the
// recorder's error; once the query answers again, a call starts a meeting by itself.
TEST_F(RecorderTest, AMicrophoneQueryThatKeepsFailingEndsTheMeetingByTheUsualRules) {
    config.recording.start_delay_secs = 0;
    auto r = open();
    audio->mic_users = {zoom()};
    r.tick();
    ASSERT_EQ(r.machine().phase, Phase::Recording);
    audio->mic_users_fail = true;
    // The last good answer came with the first tick, so the final tick here sees it exactly
    // kStaleMicUsers old, which still counts; one second more is too old.
    run_for(r, static_cast<int>(kStaleMicUsers.count()));
    EXPECT_EQ(r.machine().phase, Phase::Recording);
    run_for(r, 1);
    EXPECT_EQ(r.machine().phase, Phase::Cooldown);
    // The cooldown began with the tick before, so this many ticks bring it just to the end of the
    // grace.
    run_for(r, static_cast<int>(config.recording.stop_grace_secs));
    EXPECT_EQ(r.machine().phase, Phase::Idle);
    EXPECT_EQ(state().state, "idle");
    EXPECT_EQ(state().last_error, "mic activity: session query failed");
    ASSERT_FALSE(drain().empty());

    // The meeting ended by itself and not by a user's stop, so no block is set and, with no delay,
    // the first good answer starts a new one.
    audio->mic_users_fail = false;
    run_for(r, 1);
    EXPECT_EQ(r.machine().phase, Phase::Recording) << "the call still going starts a new meeting";
    EXPECT_EQ(state().last_error, std::nullopt);
}

TEST_F(RecorderTest, ASilentMicrophoneIsReplacedThenWarnedAboutOnce) {
    config.recording.start_delay_secs = 0;
    // With the system track off, the microphone's handling is tested alone and the single track
    // keeps the stream counts simple.
    config.recording.capture_system_audio = false;
    // Two inputs are offered, but the loopback one carries what the machine plays, so the USB
    // microphone is the sole candidate to switch to.
    audio->inputs = {{.id = "usb", .name = "USB Mic", .kind = "usb"},
                     {.id = "mon", .name = "Monitor", .kind = "virtual", .loopback = true}};
    auto r = open();
    audio->mic_users = {zoom()};
    r.tick();
    run_for(r, 14);
    EXPECT_EQ(audio->mics.size(), 1u);
    run_for(r, 1);  // 15 s of silence on the default input: closed now, replaced at the next tick
    EXPECT_EQ(audio->open_mic_stream(), nullptr);
    run_for(r, 1);
    ASSERT_EQ(audio->mics.size(), 2u);
    EXPECT_EQ(audio->mics[1]->device->id, "usb");
    run_for(r, 15);  // the USB microphone is silent too, and the monitor is no microphone
    EXPECT_EQ(audio->mics.size(), 2u);
    // Silence goes on for another minute to show that the warning is not repeated while nothing
    // has changed.
    run_for(r, 60);
    int warnings = 0;
    for (const auto& e : drain()) warnings += std::holds_alternative<Warning>(e) ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    // This local name hides the fixture's channel, so drain() has to be called before it or
    // through the fixture as above; these are the events stored with the meeting.
    const auto& events = r.meeting()->meeting.meta.events;
    const bool tried = std::any_of(events.begin(), events.end(), [](const model::RecEvent& e) {
        return e.message == "microphone default input gives only silence; trying USB Mic";
    });
    EXPECT_TRUE(tried);
    // The text names the microphone in use at the end, not the default input that was tried first.
    EXPECT_TRUE(r.last_error()->starts_with("Sorvik hears only silence from your microphone (USB Mic)"));
}

TEST_F(RecorderTest, AFailingDeviceFallsBackToTheDefaultInputAtTheNextTick) {
    config.recording.start_delay_secs = 0;
    audio->failing_mics = {"bt"};
    auto r = open();
    audio->mic_users = {zoom(audio::EndpointRef{"bt", "Headset"})};
    r.tick();
    // The refused open is not logged by the fake, so the list stays empty although the meeting has
    // started.
    EXPECT_TRUE(audio->mics.empty());
    run_for(r, 1);
    ASSERT_EQ(audio->mics.size(), 1u);
    EXPECT_FALSE(audio->mics[0]->device);  // the default input while the app asks for the headset
    // The application moves to another device, which has not failed, so the recorder leaves the
    // default input and follows it.
    audio->mic_users = {zoom(audio::EndpointRef{"usb", "USB"})};
    run_for(r, 1);
    ASSERT_EQ(audio->mics.size(), 2u);
    EXPECT_EQ(audio->mics[1]->device->id, "usb");
}

TEST_F(RecorderTest, AWriterErrorKeepsTheRecordingWithARepairedHeader) {
    config.recording.start_delay_secs = 0;
    config.recording.capture_system_audio = false;
    auto r = open();
    audio->mic_users = {zoom()};
    r.tick();
    ASSERT_EQ(r.machine().phase, Phase::Recording);
    const auto dir = r.meeting()->meeting.dir;
    {
        // Room for about 4 s of 16 kHz audio: the writer fails the way it does on a full disk.
        sorvik::testing::FileSizeLimit full(128 * 1024);
        // If the limit could not be set, the writer would succeed and the checks below would fail
        // for the wrong reason.
        ASSERT_TRUE(full.active());
        test::feed(*audio->open_mic_stream(), r.meeting()->start_instant, 10.0, 0.3f);
        // Finishing happens while the limit still holds, so the writer cannot complete the file;
        // the limit is lifted at the end of the block, before the meeting is loaded.
        r.finish_meeting(kMeetingEnded);
    }
    ASSERT_TRUE(std::filesystem::exists(dir));
    auto m = meeting::load(dir).value();
    EXPECT_EQ(m.meta.status, model::MeetingStatus::Recorded);
    ASSERT_TRUE(m.meta.error);
    EXPECT_TRUE(m.meta.error->starts_with("the recording stopped early: finishing mic track")) << *m.meta.error;
    ASSERT_EQ(m.meta.tracks.size(), 1u);
    // 128 KiB at 32000 bytes a second is about 4.1 s, so the 10 s fed must come out between 3 and
    // 4.2 s, proving that the header states what reached the disk.
    EXPECT_GT(m.meta.tracks[0].duration_secs, 3.0);
    EXPECT_LT(m.meta.tracks[0].duration_secs, 4.2);
    EXPECT_TRUE(std::get<Finished>(drain().back()).kept);
}

// A writer that stops while the meeting runs ends it at the next tick: no stream is reopened into
// it, the user is warned once with the reason, and the application that still holds the
// microphone starts no new meeting until it lets go.
TEST_F(RecorderTest, AWriterThatStopsEndsTheMeetingAtTheNextTick) {
    config.recording.start_delay_secs = 0;
    config.recording.capture_system_audio = false;
    auto r = open();
    audio->mic_users = {zoom()};
    r.tick();
    ASSERT_EQ(r.machine().phase, Phase::Recording);
    const auto dir = r.meeting()->meeting.dir;
    {
        sorvik::testing::FileSizeLimit full(64 * 1024);
        ASSERT_TRUE(full.active());
        test::feed(*audio->open_mic_stream(), r.meeting()->start_instant, 5.0, 0.3f);
        // The writer fails on its own thread, so the tick has to wait for its flag; a tick that
        // came earlier would find a healthy track and change nothing.
        ASSERT_TRUE(sorvik::testing::eventually([&] { return r.meeting()->mic_writer.levels->failed.load(); }));
        run_for(r, 1);
    }
    EXPECT_EQ(r.machine().phase, Phase::Idle);
    // The block matters here because the delay is zero and the application still holds the
    // microphone: without it the next tick would start another meeting.
    EXPECT_TRUE(r.machine().auto_start_blocked);
    ASSERT_TRUE(r.last_error());
    EXPECT_TRUE(r.last_error()->starts_with("Sorvik could not write the recording (")) << *r.last_error();
    run_for(r, 5);
    EXPECT_EQ(audio->mics.size(), 1u);  // never reopened
    int warnings = 0;
    for (const auto& e : drain()) warnings += std::holds_alternative<Warning>(e) ? 1 : 0;
    EXPECT_EQ(warnings, 1);
    const auto m = meeting::load(dir).value().meta;
    EXPECT_EQ(m.status, model::MeetingStatus::Recorded);
    EXPECT_EQ(m.events.back().message, "recording finished: a track could not be written");
    // A full disk has its own wording with advice to free space, checked by passing the error in
    // directly, as the limit above produces the general text.
    EXPECT_EQ(track_failure_text(ErrorChain::os_errno(ENOSPC).context("writing mic.wav")),
              "The disk is full, so Sorvik stopped recording. What was recorded until then is kept; free some space "
              "before the next meeting.");
}

// A finished recording whose record cannot be written ("meeting.json" is a folder here; a full
// disk refuses it the same way): the user is told it was not saved, and why; every tick tries
// again, and once the record is written the meeting is "recorded", the usual Finished follows
// and the error goes.
TEST_F(RecorderTest, ARecordThatCannotBeSavedIsSaidAndSavedOnceItCanBe) {
    config.recording.start_delay_secs = 0;
    config.recording.capture_system_audio = false;
    auto r = open();
    audio->mic_users = {zoom()};
    r.tick();
    ASSERT_EQ(r.machine().phase, Phase::Recording);
    const auto dir = r.meeting()->meeting.dir;
    // 25 s of clearly audible sound passes the keep rule, so the meeting is one that has to be
    // saved and not one that may be discarded.
    test::feed(*audio->open_mic_stream(), r.meeting()->start_instant, 25.0, 0.2f);
    std::filesystem::remove(dir / "meeting.json");
    // A folder with something in it cannot be overwritten by a file, so writing the record fails
    // while the audio beside it is unaffected.
    std::filesystem::create_directories(dir / "meeting.json" / "blocked");
    // Throws away the Started event, so that the next drain() holds nothing but the outcome.
    drain();
    r.finish_meeting(kMeetingEnded);
    auto seen = drain();
    ASSERT_EQ(seen.size(), 1u);
    const auto& refused = std::get<Finished>(seen[0]);
    // Kept and not saved go together: the audio stays on disk, and the error tells the user that
    // the record is still missing.
    EXPECT_TRUE(refused.kept);
    ASSERT_TRUE(refused.save_error);
    EXPECT_TRUE(refused.save_error->starts_with("Sorvik could not save the recording (")) << *refused.save_error;
    EXPECT_EQ(r.last_error(), refused.save_error);
    EXPECT_EQ(record_failure_text(ErrorChain::os_errno(ENOSPC).context("writing meeting.json")),
              "The disk is full, so Sorvik could not save the recording. Its audio is kept; free some space and it "
              "is saved.");

    // With a zero start delay, an application still holding the microphone could start a new
    // meeting and mix its events with the retries.
    audio->mic_users.clear();
    run_for(r, 2);
    EXPECT_FALSE(meeting::load(dir)) << "still refused: nothing saved, nothing said";
    EXPECT_TRUE(drain().empty());
    std::filesystem::remove_all(dir / "meeting.json");
    run_for(r, 1);
    const auto m = meeting::load(dir).value().meta;
    EXPECT_EQ(m.status, model::MeetingStatus::Recorded);
    EXPECT_NEAR(m.duration_secs, 25.0, 0.05);
    ASSERT_TRUE(m.ended_at);
    // Compares instants and not durations, since these times come from the real wall clock while
    // the test's own clock jumps.
    EXPECT_GE(m.ended_at->instant, m.created_at.instant);
    seen = drain();
    // A second Finished arrives for the same meeting, this time without an error, so a listener
    // must accept two for one recording.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(std::get<Finished>(seen[0]).save_error);
    EXPECT_EQ(r.last_error(), std::nullopt);
    EXPECT_EQ(state().last_error, std::nullopt);
}

TEST(RecorderTick, PollIntervalIsClamped) {
    // 50 ms is raised to the lower limit and 60000 ms cut to the upper one, while a value between
    // 200 and 5000 ms passes unchanged.
    EXPECT_EQ(tick_interval(50), 200ms);
    EXPECT_EQ(tick_interval(1000), 1000ms);
    EXPECT_EQ(tick_interval(60000), 5000ms);
}

}  // namespace
}  // namespace sorvik::recorder
