// The window's frame on the headless runner (the window thread's own work: the between-frame
// step, the frame's steps and the toolkit, without the GPU), empty and with 1,000 meetings, and
// the list reload that the frame runs every 3 s. The real window under Xvfb (start to first
// frame, frame time with drawing, the hidden window's cost) is measured by window_cost.sh beside
// this program.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "meeting/meeting.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/app/app.hpp"
#include "ui/app/commands.hpp"
#include "ui/platform/fake.hpp"

namespace sorvik::ui::app {
namespace {

namespace fs = std::filesystem;

// A data folder with `count` meetings, as SORVIK_HOME.
class DataFolder {
public:
    explicit DataFolder(int count) {
        root_ = fs::temp_directory_path() / fmt::format("sorvik-bench-ui-{}-{}", ::getpid(), count);
        fs::create_directories(root_);
        setenv("SORVIK_HOME", root_.c_str(), 1);
        unsetenv("SORVIK_UPDATE_URL");
        std::FILE* f = std::fopen((root_ / "config.toml").c_str(), "w");
        std::fputs("onboarded = true\nseen_version = \"0.3.4\"\ncheck_updates = false\n", f);
        std::fclose(f);
        const auto start = model::DateTime::now();
        for (int i = 0; i < count; ++i) {
            meeting::MeetingEntry m{.dir = root_ / "meetings" / fmt::format("2025-03-04_{:06}_weekly-sync", i), .meta = {}};
            m.meta.id = m.dir.filename().string();
            m.meta.title = fmt::format("Weekly sync {}", i);
            m.meta.created_at = model::DateTime::local(start.instant - std::chrono::minutes(i * 37));
            m.meta.duration_secs = 1800;
            m.meta.apps = {"Zoom"};
            m.meta.status = model::MeetingStatus::Analyzed;
            fs::create_directories(m.dir);
            auto text = model::meeting_meta_to_text(m.meta);
            std::FILE* out = std::fopen((m.dir / "meeting.json").c_str(), "w");
            std::fwrite(text->data(), 1, text->size(), out);
            std::fclose(out);
        }
    }
    ~DataFolder() { fs::remove_all(root_); }

private:
    fs::path root_;
};

void frames(benchmark::State& state) {
    DataFolder data(static_cast<int>(state.range(0)));
    headless::FrameRunner runner;
    platform::FakeServices fakes;
    auto app = create_app(AppParts{runner.gui(), {}, std::make_shared<gpu::DaemonSlotData>(), fakes.services(), "bench", nullptr});
    runner.on_frame([&](widgets::Gui& g) { frame(*app, g); });
    runner.run(2);
    for (auto _ : state) runner.run(1);
    state.SetLabel("16 ms of the runner's clock per frame: a list reload every 188 frames");
}
BENCHMARK(frames)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The longest frame of a window left open over a data folder of 2,000 meetings: the lists are
// reread every 3 s in the background and taken by a later frame, so no frame waits for the disk.
void longest_frame(benchmark::State& state) {
    DataFolder data(static_cast<int>(state.range(0)));
    headless::FrameRunner runner;
    runner.gui().attach_log(nullptr);
    platform::FakeServices fakes;
    auto app = create_app(AppParts{runner.gui(), {}, std::make_shared<gpu::DaemonSlotData>(), fakes.services(), "bench", nullptr});
    runner.on_frame([&](widgets::Gui& g) { frame(*app, g); });
    runner.run(2);
    double longest = 0, total = 0, frames = 0;
    for (auto _ : state) {
        // Ten seconds of the runner's clock (three rereads), the real time of each frame.
        for (int i = 0; i < 625; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            runner.run(1);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            longest = std::max(longest, ms);
            total += ms;
            ++frames;
            // Now and then the reread is given time to finish, as the real window's frames are.
            if (app->list_job && i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    state.counters["longest_frame_ms"] = longest;
    state.counters["mean_frame_ms"] = total / frames;
    state.counters["meetings"] = static_cast<double>(app->meetings.size());
}
BENCHMARK(longest_frame)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

void list_reload(benchmark::State& state) {
    DataFolder data(static_cast<int>(state.range(0)));
    headless::FrameRunner runner;
    platform::FakeServices fakes;
    auto app = create_app(AppParts{runner.gui(), {}, std::make_shared<gpu::DaemonSlotData>(), fakes.services(), "bench", nullptr});
    for (auto _ : state) reload_lists(*app);
}
BENCHMARK(list_reload)->Arg(0)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik::ui::app

BENCHMARK_MAIN();
