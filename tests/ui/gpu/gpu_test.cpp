/*
 * Checks the decisions around GPU failures and second launches: the command sent to a running
 * window, when a restart is allowed, how the program is started again, and which adapters and
 * panics count. The number of restarts travels in the kRestartVariable environment variable:
 * restart_launch writes it one higher and restart_count reads it. The last test joins these steps
 * in forked children, since restart_on_working_gpu ends its process; a launcher that writes to a
 * file shows the parent what was started.
 */
#include "ui/gpu/gpu.hpp"

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "ui/gpu/detail/shell.hpp"
#include "ui/platform/fake.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::gpu {
namespace {

using namespace std::chrono_literals;

TEST(GpuTest, ShowCommandOfASecondLaunch) {
    struct Case {
        WindowRequest request;
        std::string command;
    };
    // The search text comes last, so its own colons need no escaping: a:b:c follows the two empty
    // fields as it is. The hidden flag leaves no trace in the command.
    const Case cases[] = {
        {{}, "show:::"},
        {{.hidden = true}, "show:::"},
        {{.meeting = "latest", .tab = "transcript", .find = "budget"}, "show:latest:transcript:budget"},
        {{.find = "a:b:c"}, "show:::a:b:c"},
        {{.meeting = "2025-03"}, "show:2025-03::"},
    };
    for (const Case& c : cases) EXPECT_EQ(show_command(c.request), c.command);
}

// A first failure restarts; a restarted window that fails again within a minute of its start
// does not, and neither does one that has restarted kMaxGpuRestarts times.
TEST(GpuTest, RestartRule) {
    struct Case {
        bool info;
        int restarts;
        std::chrono::seconds since;
        bool allowed;
    };
    // Both limits are tried at their edges: after one restart 60 s is refused and 61 s allowed,
    // and after three even 600 s is refused. With no restart yet 0 s is enough, but not when info
    // is false.
    const Case cases[] = {
        {false, 0, 100s, false}, {true, 0, 0s, true},   {true, 1, 59s, false}, {true, 1, 60s, false},
        {true, 1, 61s, true},    {true, 2, 61s, true},  {true, 3, 600s, false}, {true, 9, 600s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.restarts << " restarts, " << c.since.count() << " s");
        EXPECT_EQ(may_restart_at(c.info, c.restarts, c.since), c.allowed);
    }
    struct Marker {
        std::optional<std::string> value;
        int count;
    };
    // Unset and empty mean 0. Other values that are not a positive number, here "yes" and "0",
    // still count as one restart.
    for (const Marker& m : {Marker{std::nullopt, 0}, Marker{"", 0}, Marker{"1", 1}, Marker{"2", 2}, Marker{"yes", 1},
                            Marker{"0", 1}}) {
        sorvik::testing::EnvGuard env(kRestartVariable, m.value);
        EXPECT_EQ(restart_count(), m.count) << m.value.value_or("(unset)");
    }
}

// The number passed in is the restarts so far, and the new process gets one more: 0 becomes 1, 2
// becomes 3. The last argument says whether the window is shown; false adds --hidden.
TEST(GpuTest, TheRestartStartsTheProgramAgainHiddenWhenItWasHidden) {
    const auto shown = restart_launch("/opt/sorvik/sorvik", 0, true);
    EXPECT_EQ(shown.args, (std::vector<std::string>{"app"}));
    EXPECT_EQ(shown.env.at(kRestartVariable), "1");
    const auto hidden = restart_launch("/opt/sorvik/sorvik", 2, false);
    EXPECT_EQ(hidden.args, (std::vector<std::string>{"app", "--hidden"}));
    EXPECT_EQ(hidden.env.at(kRestartVariable), "3");
}

TEST(GpuTest, SoftwareAdapters) {
    using Type = Adapter::Type;
    EXPECT_EQ(pick_software_adapter({{"Intel", Type::Gpu}, {"llvmpipe", Type::Cpu}, {"swrast", Type::Cpu}})->name,
              "llvmpipe");
    auto none = pick_software_adapter({{"Intel", Type::Gpu}});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().full(), "no software renderer");
    EXPECT_TRUE(is_software_renderer("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE(is_software_renderer("softpipe"));
    EXPECT_FALSE(is_software_renderer("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
}

TEST(GpuTest, WhichPanicsAreGpuFailures) {
    struct Case {
        std::string file;
        bool window_thread;
        bool lost;
        bool gpu;
    };
    // A ui/gpu folder in the path counts on the window thread, with either kind of slash. In
    // /build/src/gpu/ui.cpp the two names stand the other way round, so it does not count, nor
    // does an empty path.
    const Case cases[] = {
        {"/build/src/ui/gpu/detail/shell.cpp", true, false, true},
        {"C:\\build\\src\\ui\\gpu\\shell.cpp", true, false, true},
        {"/build/src/ui/gpu/detail/shell.cpp", false, false, false},  // a worker inside GPU code
        {"/build/src/ui/app/frame.cpp", true, false, false},
        {"/build/src/ui/app/frame.cpp", true, true, true},  // after a device loss anything counts
        {"/build/src/gpu/ui.cpp", true, false, false},
        {"", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        util::PanicInfo info;
        info.file = c.file;
        EXPECT_EQ(is_gpu_failure(info, c.window_thread, c.lost), c.gpu);
    }
}

TEST(GpuTest, TheServiceIsStoppedOnce) {
    auto slot = std::make_shared<DaemonSlotData>();
    stop_service(slot);  // empty: nothing to stop
    stop_service(nullptr);
    EXPECT_FALSE(slot->handle);
}

// Writes what it would start into a file, at once: the process ends right after.
class FileLauncher final : public platform::Launcher {
public:
    explicit FileLauncher(std::filesystem::path file) : file_(std::move(file)) {}
    Status start_detached(const platform::ProgramLaunch& l) override {
        // The record is one line: program name without its folder, arguments, restart count.
        // env.at throws if the launch carries no count.
        std::string text = l.program.filename().string();
        for (const auto& a : l.args) text += " " + a;
        return util::write_atomic(file_, text + " " + l.env.at(kRestartVariable));
    }
    Status run_installer(const platform::ProgramLaunch&) override { return fail_msg("never"); }

private:
    std::filesystem::path file_;
};

// The restart ends the process: with 101 when it is refused, with 0 after starting the program
// again through the launcher (hidden while the window is hidden).
TEST(GpuDeathTest, TheRestartEndsTheProcess) {
    // Forked without a new exec, so the child writes into this test's own folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard home("SORVIK_HOME", tmp.path().string());
    // Unset, so the count starts at 0 and the launch recorded below ends in 1, whatever
    // environment the tests run in.
    sorvik::testing::EnvGuard marker(kRestartVariable, std::nullopt);
    const auto record = tmp.path() / "launched.txt";
    // Called inside the EXPECT_EXIT statements, so it runs in the forked child and leaves the
    // parent's state alone. The window starts "now", which is no obstacle to a first restart.
    const auto start_window = [&] {
        detail::set_guard_services(std::make_shared<FileLauncher>(record),
                                   std::make_shared<platform::FakeGraphicsIdentity>());
        write_window_info({std::this_thread::get_id(), std::make_shared<DaemonSlotData>(), std::chrono::steady_clock::now()});
    };
    EXPECT_EXIT(
        {
            start_window();
            restart_on_working_gpu(false);
        },
        ::testing::ExitedWithCode(101), "");
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_EXIT(
        {
            start_window();
            set_window_shown(false);
            restart_on_working_gpu(may_restart());
        },
        ::testing::ExitedWithCode(0), "");
    // The parent reads what the second child wrote before it ended; the program's name in front is
    // not compared.
    EXPECT_TRUE(sorvik::testing::read_file(record).ends_with(" app --hidden 1")) << "[" << sorvik::testing::read_file(record) << "]";
}

}  // namespace
}  // namespace sorvik::ui::gpu
