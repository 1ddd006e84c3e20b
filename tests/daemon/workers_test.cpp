/*
 * Runs the service's event and worker loops to their end and checks the notifications shown, the
 * folders queued and the meetings left on disk. Most tests fill a channel, destroy its sender and
 * call `event_thread` or `processing_worker` on the test's own thread, so the call returns once
 * the channel is drained and nothing has to be polled. Settings reach both loops through the saved
 * configuration file, since neither takes them as an argument. The idle-wait test is the one that
 * starts threads of its own.
 */
#include <gtest/gtest.h>

#include <thread>

#include "daemon/daemon.hpp"
#include "support/session_bus.hpp"
#include "support/testing.hpp"

namespace sorvik::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Equality is defaulted so that whole lists of notifications, order included, can be compared in
// one expectation.
struct Shown {
    std::string title;
    std::string body;
    bool operator==(const Shown&) const = default;
};

// Stands in for the desktop: keeps each notification in order of arrival and reports success. Code
// that reads or clears `shown` without the mutex may do so only after the loop using the notifier
// has returned.
class RecordingNotifier : public Notifier {
public:
    Status show(const std::string& title, const std::string& body) override {
        std::lock_guard lock(mutex);
        shown.push_back({title, body});
        return {};
    }
    // Returns a copy made under the lock, so a caller can compare it at leisure while `show` stays
    // free to append.
    std::vector<Shown> seen() {
        std::lock_guard lock(mutex);
        return shown;
    }
    std::mutex mutex;
    std::vector<Shown> shown;
};

// Member order matters: `home` is built from `tmp`, so the folder has to be declared first, and it
// is then destroyed after the guard that points into it.
class Workers : public ::testing::Test {
protected:
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard home{"SORVIK_HOME", (tmp / "data").string()};
    sorvik::testing::EnvGuard lang{"LANGUAGE", "en"};
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();

    // Saves a configuration for the loop under test to load, so call it before running one. The
    // assertion returns from this helper only: a failed save marks the test as failed, but the
    // test body carries on.
    void settings(bool notify, bool auto_transcribe, bool auto_analyze = true) {
        config::Config c;
        c.storage_dir = (tmp / "meetings").string();
        c.ui_language = "en";
        c.recording.notify = notify;
        c.pipeline.auto_transcribe = auto_transcribe;
        c.pipeline.auto_analyze = auto_analyze;
        fs::create_directories(tmp / "data");
        ASSERT_TRUE(config::save(c));
    }

    // Runs the "events" thread body over `events` (each with the monotonic time it arrives at)
    // and returns what it queued.
    std::vector<fs::path> run_events(std::vector<std::pair<recorder::RecorderEvent, recorder::Instant>> events) {
        // Events are queued in advance and the sender is then moved into a local that dies at
        // once. That closes the channel, and without it `event_thread` would wait for more events
        // and this helper would never return.
        auto [tx, rx] = util::make_channel<recorder::RecorderEvent>();
        auto [qtx, qrx] = util::make_channel<fs::path>();
        auto times = std::make_shared<std::vector<recorder::Instant>>();
        for (auto& [e, t] : events) {
            tx.send(std::move(e));
            times->push_back(t);
        }
        { auto done = std::move(tx); }
        // Counts the clock readings: the first call gets the first event's time, the second call
        // the next one's. This pairs times with events as long as the loop reads the clock once
        // per event, and later readings repeat the last time. Pass at least one event.
        std::size_t i = 0;
        event_thread(std::move(rx), std::move(qtx), notifier, [&] { return (*times)[std::min(i++, times->size() - 1)]; });
        // The loop has returned and owned the sending end, so nothing can arrive any more and a
        // loop that never blocks collects everything.
        std::vector<fs::path> queued;
        fs::path p;
        while (qrx.try_recv(p) == util::RecvStatus::Item) queued.push_back(p);
        return queued;
    }
};

// A fixed starting point, so that tests state gaps as exact sums such as `t0 + 5min` and need no
// sleeping.
const recorder::Instant t0 = recorder::Instant{} + 1000s;

// The service's notifications go to the desktop's notification service on the session bus, in
// the interface language; without a service (or without a bus) they become the log line, and a
// service that refuses one is the notifier's failure.
TEST_F(Workers, DesktopNotificationsReachTheSessionBusService) {
    if (!sorvik::testing::have_dbus_daemon()) SORVIK_SKIP_WITHOUT_TOOL("dbus-daemon is not installed");
    sorvik::testing::TempDir runtime;
    // Clients of the session bus may fall back to a socket in this folder when no address is set.
    // An empty folder makes sure that the case without a bus does not reach the bus of whoever
    // runs the test.
    sorvik::testing::EnvGuard no_user_bus{"XDG_RUNTIME_DIR", runtime.path().string()};
    {
        sorvik::testing::EnvGuard no_bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
        EXPECT_TRUE(desktop_notifier()->show("Recording saved", "logged instead"));
    }
    sorvik::testing::SessionBus bus;
    ASSERT_TRUE(bus.started());
    EXPECT_TRUE(desktop_notifier()->show("Recording saved", "no service yet: logged instead"));

    // Declared outside the block because the calls are checked after the first server is gone.
    // That server has to end there, or the refusing one below could not take over the name.
    std::vector<sorvik::testing::NotifyCall> calls;
    {
        sorvik::testing::NotificationServer server(bus.address());
        ASSERT_TRUE(server.started());
        settings(true, false);
        // Loads what was just saved and changes the language alone, so the notification switch
        // stays on.
        config::Config c = config::load().value();
        c.ui_language = "ja";
        ASSERT_TRUE(config::save(c));
        auto [tx, rx] = util::make_channel<recorder::RecorderEvent>();
        auto [qtx, qrx] = util::make_channel<fs::path>();
        tx.send(recorder::Started{"/m/a", "Zoom"});
        tx.send(recorder::Warning{"the disk is full"});
        { auto done = std::move(tx); }
        event_thread(std::move(rx), std::move(qtx), desktop_notifier(), [] { return t0; });
        calls = server.calls();
    }
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].app_name, "Sorvik");
    EXPECT_EQ(calls[0].summary, "\u9332\u97f3\u3092\u958b\u59cb\u3057\u307e\u3057\u305f");  // Recording started
    EXPECT_EQ(calls[0].body, "Sorvik \u304c Zoom \u306e\u4f1a\u8b70\u3092\u9332\u97f3\u3057\u3066\u3044\u307e\u3059\u3002");
    // A warning comes under the program's name with its text untouched: only the recording notice
    // is translated here.
    EXPECT_EQ(calls[1].summary, "Sorvik");
    EXPECT_EQ(calls[1].body, "the disk is full");

    // Another notification service takes the name on the same bus, and refuses.
    sorvik::testing::NotificationServer refusing(bus.address(), true);
    ASSERT_TRUE(refusing.started());
    auto refused = desktop_notifier()->show("Recording saved", "25s recorded.");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().full().find("notifications are blocked"), std::string::npos) << refused.error().full();
}

// A notification names the program (its icon and desktop entry, so the desktop shows and groups
// it as Sorvik's) and shows a meeting's title as written, markup characters and all.
TEST_F(Workers, NotificationsNameTheProgramAndShowTheirTextAsWritten) {
    if (!sorvik::testing::have_dbus_daemon()) GTEST_SKIP() << "dbus-daemon is not installed";
    sorvik::testing::SessionBus bus;
    ASSERT_TRUE(bus.started());
    sorvik::testing::NotificationServer server(bus.address());
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(desktop_notifier()->show("Meeting notes ready", "<b>Budget</b> & plans"));
    const auto calls = server.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].app_name, "Sorvik");
    EXPECT_EQ(calls[0].app_icon, "sorvik");
    EXPECT_EQ(calls[0].desktop_entry, "sorvik");
    EXPECT_EQ(calls[0].summary, "Meeting notes ready");
    // Notification bodies may carry markup, so the text is sent escaped: `<b>` travels as
    // `&lt;b&gt;` and `&` as `&amp;`, and the user reads the characters as typed.
    EXPECT_EQ(calls[0].body, "&lt;b&gt;Budget&lt;/b&gt; &amp; plans");
}

// The two switches are set against each other, first notices without queueing and then queueing
// without notices, so neither can depend on the other. The flag in `Finished` picks between the
// saved and the discarded text.
TEST_F(Workers, SavedAndDiscardedRecordingsAreNotifiedAndQueuedBySettings) {
    settings(true, false);
    auto queued = run_events({{recorder::Started{"/m/a", "Zoom"}, t0},
                              {recorder::Finished{"/m/a", 25.0, true}, t0},
                              {recorder::Finished{"/m/b", 4.0, false}, t0}});
    EXPECT_TRUE(queued.empty());
    EXPECT_EQ(notifier->seen(), (std::vector<Shown>{
                                    {"Recording started", "Sorvik is recording your Zoom meeting."},
                                    {"Recording saved", "25s recorded. Writing the notes in the background."},
                                    {"Recording discarded",
                                     "Only 4s with almost no speech \u2014 too short to be a meeting. Use Record now to "
                                     "keep short calls."},
                                }));

    // Without this the empty check at the end would see the three notices of the first half.
    notifier->shown.clear();
    settings(false, true);
    queued = run_events({{recorder::Finished{"/m/a", 25.0, true}, t0}});
    EXPECT_EQ(queued, std::vector<fs::path>{"/m/a"});
    EXPECT_TRUE(notifier->seen().empty());
}

// The gap is counted from the last warning shown and must exceed 600 s. "one" is shown at 0 s,
// "two" at 300 s and "three" at exactly 600 s are dropped, and "four" at 660 s passes. Had the
// dropped ones restarted the count, "four" would have been dropped too.
TEST_F(Workers, WarningsAreShownAtMostOncePerTenMinutesEvenWithNotificationsOff) {
    settings(false, true);
    run_events({{recorder::Warning{"one"}, t0},
                {recorder::Warning{"two"}, t0 + 5min},
                {recorder::Warning{"three"}, t0 + 600s},
                {recorder::Warning{"four"}, t0 + 11min}});
    EXPECT_EQ(notifier->seen(), (std::vector<Shown>{{"Sorvik", "one"}, {"Sorvik", "four"}}));
}

// A pipeline whose outcome is whatever `body` returns. `body` must be set before a run, as calling
// an empty `std::function` throws.
class ScriptedPipeline : public Pipeline {
public:
    std::function<Status(const meeting::MeetingEntry&)> body;
    RunOptions last_options;
    Status process_meeting(const config::Config&, const meeting::MeetingEntry& m, const RunOptions& options,
                           const ProgressFn& progress) override {
        last_options = options;
        // Reported before `body` runs, so that `body` can look at what the worker published for
        // this meeting.
        progress("Transcribing", 0.5);
        return body(m);
    }
};

TEST_F(Workers, WorkerRunsThePipelineAndNotifiesTheOutcome) {
    settings(true, true);
    // Puts a meeting on disk and returns its folder, which is all that the queue carries. It uses
    // EXPECT because a fatal assertion cannot be used in a function that returns a value.
    const auto make = [&](const std::string& id, const std::string& title) {
        meeting::MeetingEntry m{.dir = tmp / "meetings" / id, .meta = {}};
        m.meta.id = id;
        m.meta.title = title;
        m.meta.status = model::MeetingStatus::Recorded;
        fs::create_directories(m.dir);
        EXPECT_TRUE(meeting::save(m));
        return m.dir;
    };
    auto list = std::make_shared<recorder::ProcessingListData>();
    auto progress = std::make_shared<ProcessingProgressData>();
    auto pipeline = std::make_shared<ScriptedPipeline>();
    // Overwritten at each run, whereas the progress list grows. Ending with "cancelled" alone
    // shows that the earlier meetings were taken off the list, and three progress values show that
    // the missing folder never reached the pipeline.
    std::vector<std::string> listed_while_running;
    std::vector<double> progress_while_running;
    // Called from within the worker and takes both locks itself, so the worker must not hold
    // either while the pipeline runs. `at` throws if the step was not recorded under the meeting's
    // id.
    pipeline->body = [&](const meeting::MeetingEntry& m) -> Status {
        {
            std::lock_guard lock(list->mutex);
            listed_while_running = list->ids;
        }
        {
            std::lock_guard lock(progress->mutex);
            progress_while_running.push_back(progress->steps.at(m.meta.id).second);
        }
        // 301 characters, to be cut to 200: 150 x, the accented letter and 49 y. That letter takes
        // two bytes in UTF-8, so a cut by bytes would keep only 48 y.
        if (m.meta.id == "bad") return fail_msg(std::string(150, 'x') + "\u00e9" + std::string(150, 'y'));
        // The cancellation lies beneath an added context, so the worker has to recognise it by its
        // kind and not by the outermost message.
        if (m.meta.id == "cancelled") return fail(ErrorChain::msg("cancelled", ErrorKind::Cancelled).context("run"));
        return {};
    };
    auto [qtx, qrx] = util::make_channel<fs::path>();
    qtx.send(make("good", "Weekly sync"));
    // This folder was never made: the worker has to pass over it quietly and go on to the next.
    qtx.send(tmp / "meetings" / "gone");
    qtx.send(make("bad", "B"));
    qtx.send(make("cancelled", "C"));
    { auto done = std::move(qtx); }
    processing_worker(std::make_shared<SharedQueue>(std::move(qrx)), list, progress, pipeline, notifier, nullptr);

    EXPECT_EQ(listed_while_running, std::vector<std::string>{"cancelled"});
    EXPECT_EQ(progress_while_running, (std::vector<double>{0.5, 0.5, 0.5}));
    EXPECT_TRUE(list->ids.empty());
    EXPECT_TRUE(progress->steps.empty());
    EXPECT_TRUE(pipeline->last_options.transcribe && pipeline->last_options.analyze);
    const auto seen = notifier->seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (Shown{"Meeting notes ready", "Weekly sync"}));
    EXPECT_EQ(seen[1].title, "Writing the notes failed");
    EXPECT_EQ(seen[1].body, std::string(150, 'x') + "\u00e9" + std::string(49, 'y'));  // 200 characters
    // The user's cancel: nothing is left for the next start.
    EXPECT_NE(meeting::load(tmp / "meetings" / "cancelled").value().meta.error, kInterrupted);

    // The same cancel while the service stops: the meeting is taken up again at the next start,
    // and a closed queue hands out nothing more.
    auto [stop_tx, stop_rx] = util::make_channel<fs::path>();
    stop_tx.send(tmp / "meetings" / "cancelled");
    stop_tx.send(tmp / "meetings" / "good");
    auto queue = std::make_shared<SharedQueue>(std::move(stop_rx));
    auto stopping = std::make_shared<util::StopSignal>();
    // Set before the worker starts. The first half passed no signal at all, which is why the same
    // cancellation counted there as the user's.
    stopping->store(true);
    auto once = std::make_shared<ScriptedPipeline>();
    once->body = [&](const meeting::MeetingEntry&) -> Status {
        // Closing hands back what was still waiting. If the worker took "good" all the same,
        // `body` would run again and this expectation would fail.
        EXPECT_EQ(queue->close(), std::vector<fs::path>{tmp / "meetings" / "good"});
        return fail(ErrorChain::msg("cancelled", ErrorKind::Cancelled));
    };
    processing_worker(queue, list, progress, once, notifier, stopping);
    EXPECT_EQ(meeting::load(tmp / "meetings" / "cancelled").value().meta.error, kInterrupted);
    EXPECT_EQ(notifier->seen().size(), 2u);
}

// Idle workers wait on the queue itself: closing it ends every wait at once, with a sender still
// alive (the service stopping while nothing is queued).
TEST(SharedQueueTest, ClosingEndsTheWaitOfEveryIdleWorker) {
    auto [tx, rx] = util::make_channel<fs::path>();
    auto queue = std::make_shared<SharedQueue>(std::move(rx));
    // Filled with a path first, so that an empty slot afterwards can only have come from `take`.
    std::vector<std::optional<fs::path>> taken(3, fs::path("unset"));
    std::vector<std::thread> workers;
    // Each thread writes its own slot. The vector keeps its size, so the references stay valid,
    // and the slots are read only after the joins.
    for (auto& slot : taken) workers.emplace_back([&queue, &slot] { slot = queue->take(); });
    // Some threads may not have reached `take` yet. Both orders have to end the same way: a wait
    // is broken off, and a later call returns at once.
    EXPECT_TRUE(queue->close().empty());
    for (auto& w : workers) w.join();
    for (const auto& slot : taken) EXPECT_EQ(slot, std::nullopt);
    // Closing is final: an item sent afterwards is not handed out, though the sender still exists.
    tx.send("late");
    EXPECT_EQ(queue->take(), std::nullopt);
}

TEST_F(Workers, WithoutAPipelineAMeetingIsMarkedWaitingRatherThanProcessed) {
    settings(true, true);
    meeting::MeetingEntry m{.dir = tmp / "meetings" / "m", .meta = {}};
    m.meta.id = "m";
    m.meta.status = model::MeetingStatus::Transcribed;
    m.meta.error = "interrupted; retrying";
    fs::create_directories(m.dir);
    ASSERT_TRUE(meeting::save(m));
    auto [qtx, qrx] = util::make_channel<fs::path>();
    qtx.send(m.dir);
    { auto done = std::move(qtx); }
    // The null pipeline is the case under test: the meeting is taken from the queue, but its
    // status stays and the note goes to the log in its own folder.
    processing_worker(std::make_shared<SharedQueue>(std::move(qrx)), std::make_shared<recorder::ProcessingListData>(),
                      std::make_shared<ProcessingProgressData>(), nullptr, notifier, nullptr);
    const auto after = meeting::load(m.dir).value().meta;
    EXPECT_EQ(after.status, model::MeetingStatus::Transcribed);
    EXPECT_NE(sorvik::testing::read_file(m.dir / "log.txt").find("waiting for processing"), std::string::npos);
    EXPECT_TRUE(notifier->seen().empty());
}

// Zero gives the default of 4, a usable number is kept, and 40 is cut to the ceiling of 16.
TEST(WorkerCount, FromTheSettings) {
    EXPECT_EQ(worker_count(0), 4u);
    EXPECT_EQ(worker_count(1), 1u);
    EXPECT_EQ(worker_count(40), 16u);
}

}  // namespace
}  // namespace sorvik::daemon
