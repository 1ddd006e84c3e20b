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

#include <fmt/format.h>

#include "meeting/meeting.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/mod/app.hpp"
#include "ui/mod/commands.hpp"
#include "ui/platform/fake.hpp"

namespace sorvik::ui {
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

void list_reload(benchmark::State& state) {
    DataFolder data(static_cast<int>(state.range(0)));
    headless::FrameRunner runner;
    platform::FakeServices fakes;
    auto app = create_app(AppParts{runner.gui(), {}, std::make_shared<gpu::DaemonSlotData>(), fakes.services(), "bench", nullptr});
    for (auto _ : state) reload_lists(*app);
}
BENCHMARK(list_reload)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik::ui

BENCHMARK_MAIN();
