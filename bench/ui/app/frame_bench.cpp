// One whole frame of the window's state on the headless runner (the toolkit's drawing without a
// GPU): idle, and while a recording is live with the recorder panel's meters, device rows and a
// full level history. The figure is the window thread's own work per frame, before rendering.
#include <benchmark/benchmark.h>

#include "app_fixture.hpp"
#include "daemon_files/files.hpp"
#include "paths/paths.hpp"
#include "project/project.hpp"

namespace {

using namespace std::chrono_literals;

void BM_HeadlessFrame(benchmark::State& state) {
    const bool recording = state.range(0) == 1;
    sorvik::ui::app::testing::AppFixture f;
    for (int i = 0; i < 6; ++i) (void)sorvik::project::create("Project " + std::to_string(i));
    for (int i = 0; i < 30; ++i) f.add_meeting("Meeting " + std::to_string(i), "2025-03-05T14:00:00Z");
    f.start();
    sorvik::daemon_files::DaemonState s;
    s.pid = 1;
    s.state = recording ? "recording" : "idle";
    s.apps = {"Zoom"};
    s.mic = "mic: Studio Mic (USB) @ 48000 Hz x1";
    s.system = "system: endpoint loopback on Desk Speakers (following default output) @ 48000 Hz x2";
    s.mic_peak = 0.4f;
    s.system_peak = 0.1f;
    s.updated_at = sorvik::model::DateTime::now();
    (void)sorvik::daemon_files::write_json_daemon_state(sorvik::paths::daemon_state_file(), s);
    f.runner.advance(1s);
    // A full history first: 90 pairs at 50 ms.
    for (int i = 0; i < 100; ++i) {
        f.runner.advance(34ms);
        f.runner.run(1);
    }
    for (auto _ : state) {
        f.runner.advance(34ms);
        f.runner.run(1);
    }
    state.counters["history"] = static_cast<double>(f.app().recorder.level_history.size());
}
BENCHMARK(BM_HeadlessFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
