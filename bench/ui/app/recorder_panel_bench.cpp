// CPU of `sorvik app` per second of wall time, drawn in software (llvmpipe) on an X server of the
// benchmark's own: the window thread, and the whole process (every thread, those that ended
// too: the renderer's, the service's, the jobs'), idle (one frame a second), then while a
// manual recording runs with tones on the microphone and the speakers of a private audio
// server, when the recorder panel's level meters repaint every 50 ms. Goals on the software
// renderer: the whole process under 15 % of a core while recording and under 1 % idle. Beside
// it the peer, a minimal Dear ImGui + SDL2 + OpenGL 3 program waiting on events, idle on the
// same server. A second run with the frame log on counts the frames drawn while recording (the
// log costs CPU of its own, so the CPU figures come from the run without it).
#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <thread>

#include "daemon_files/files.hpp"
#include "pulse_server.hpp"
#include "support/testing.hpp"
#include "support/xserver.hpp"
#include "util/json.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvik::testing::Child;

// Nanoseconds on the CPU of one thread of `pid` (its first schedstat field), or of all threads.
double cpu_ns(pid_t pid, std::optional<pid_t> thread) {
    double total = 0;
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        if (thread && task.path().filename() != std::to_string(*thread)) continue;
        std::ifstream stat(task.path() / "schedstat");
        double on_cpu = 0;
        stat >> on_cpu;
        total += on_cpu;
    }
    return total;
}

// Nanoseconds on the CPU of the whole process: its user and system time, which keep the time of
// threads that have ended.
double process_cpu_ns(pid_t pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks * 1e9 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Resident memory in MB.
double resident_mb(pid_t pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
    return 0;
}

struct Sample {
    double window_pct = 0;
    double process_pct = 0;
    std::uint64_t frames = 0;
    double resident_mb = 0;
};

struct Session {
    sorvik::testing::TempDir tmp;
    sorvik::testing::XServer x;
    sorvik::audio::pulse::testing::PulseServer pulse;
    std::unique_ptr<Child> app;

    fs::path data() const { return tmp / "data"; }
    fs::path log() const { return tmp / "frame.json"; }

    bool start(bool frame_log) {
        if (!x.started() || !pulse.started()) return false;
        pulse.play(pulse.tone("voice", 0.5, 120), "micsrc");
        pulse.play(pulse.tone("remote", 0.2, 120), "speakers");
        fs::create_directories(data());
        fs::create_directories(tmp / "config");
        sorvik::testing::write_file(data() / "config.toml",
                                    "onboarded = true\nseen_version = \"0.3.4\"\ncheck_updates = false\n"
                                    "[recording]\nenabled = false\npoll_interval_ms = 1000\n"
                                    "[pipeline]\nauto_transcribe = false\n");
        std::map<std::string, std::optional<std::string>> env{
            {"SORVIK_HOME", data().string()},       {"SORVIK_TEST_AUDIO", std::nullopt},
            {"SORVIK_GPU_RESTART", std::nullopt},   {"XDG_CONFIG_HOME", (tmp / "config").string()},
            {"GTK_THEME", std::nullopt},            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"SORVIK_UI_FRAME_LOG", std::nullopt},
        };
        if (frame_log) env["SORVIK_UI_FRAME_LOG"] = log().string();
        app = std::make_unique<Child>(std::vector<std::string>{sorvik::testing::sorvik_exe(), "app"}, env,
                                      tmp / "output.txt");
        if (!x.wait_for_window("Sorvik", true)) return false;
        return wait_state([&](const sorvik::daemon_files::DaemonState& s) { return s.state == "disabled"; });
    }

    bool wait_state(const std::function<bool(const sorvik::daemon_files::DaemonState&)>& want) {
        return sorvik::testing::eventually([&] {
            auto s = sorvik::daemon_files::read_json_daemon_state(data() / "daemon-state.json");
            return s && s->pid == static_cast<std::uint32_t>(app->pid()) && want(*s);
        });
    }

    bool command(const char* text) {
        return sorvik::daemon_files::send_command_in(data() / "daemon-control.json", text).has_value();
    }

    std::uint64_t frame_number() {
        auto parsed = sorvik::util::parse_json(sorvik::testing::read_file(log()));
        if (!parsed || !parsed->is_object()) return 0;
        return (*parsed)["frame"].get<std::uint64_t>();
    }

    Sample measure(std::chrono::seconds span, bool frames) {
        const pid_t pid = app->pid();
        const auto w0 = cpu_ns(pid, pid), p0 = process_cpu_ns(pid);
        const std::uint64_t f0 = frames ? frame_number() : 0;
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(span);
        const double wall = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
        return {100 * (cpu_ns(pid, pid) - w0) / wall, 100 * (process_cpu_ns(pid) - p0) / wall,
                frames ? frame_number() - f0 : 0, resident_mb(pid)};
    }

    ~Session() {
        if (app) {
            app->signal(SIGTERM);
            app->wait(20s);
        }
    }
};

void BM_WindowThreadWhileRecording(benchmark::State& state) {
    if (!sorvik::testing::have_xvfb() || !sorvik::audio::pulse::testing::have_pulseaudio()) {
        state.SkipWithError("Xvfb, xdotool or pulseaudio is not installed");
        return;
    }
    const auto span = std::chrono::seconds(state.range(0));
    for (auto _ : state) {
        Sample idle, recording;
        {
            Session s;
            if (!s.start(false)) {
                state.SkipWithError("the window or its service did not start");
                return;
            }
            std::this_thread::sleep_for(3s);  // the first frames build the font atlas
            idle = s.measure(span, false);
            if (!s.command("start") || !s.wait_state([](const auto& st) { return st.state == "recording"; })) {
                state.SkipWithError("no recording started");
                return;
            }
            // The steady state: a full level history (90 samples of 50 ms, 4.5 s) after the start.
            std::this_thread::sleep_for(5s);
            recording = s.measure(span, false);
            s.command("stop");
        }
        Sample counted;
        {
            Session s;
            if (!s.start(true) || !s.command("start") ||
                !s.wait_state([](const auto& st) { return st.state == "recording"; })) {
                state.SkipWithError("no recording started in the frame-counting run");
                return;
            }
            std::this_thread::sleep_for(2s);
            counted = s.measure(span, true);
            s.command("stop");
        }
#ifdef SORVIK_MINIMAL_WINDOW
        // The peer on a server of its own, idle as long.
        {
            sorvik::testing::TempDir tmp;
            sorvik::testing::XServer x;
            if (x.started()) {
                Child peer({SORVIK_MINIMAL_WINDOW}, {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, tmp / "peer.txt");
                if (x.wait_for_window("Peer", true)) {
                    std::this_thread::sleep_for(3s);
                    const double p0 = process_cpu_ns(peer.pid());
                    const auto t0 = std::chrono::steady_clock::now();
                    std::this_thread::sleep_for(span);
                    const double wall =
                        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
                    state.counters["peer_idle_process_pct"] = 100 * (process_cpu_ns(peer.pid()) - p0) / wall;
                    state.counters["peer_resident_mb"] = resident_mb(peer.pid());
                }
                peer.signal(SIGTERM);
                peer.wait(20s);
            }
        }
#endif
        state.counters["idle_resident_mb"] = idle.resident_mb;
        state.counters["idle_window_pct"] = idle.window_pct;
        state.counters["idle_process_pct"] = idle.process_pct;
        state.counters["rec_window_pct"] = recording.window_pct;
        state.counters["rec_process_pct"] = recording.process_pct;
        state.counters["rec_frames_per_s"] = static_cast<double>(counted.frames) / static_cast<double>(span.count());
        state.counters["rec_logged_window_pct"] = counted.window_pct;
    }
}
BENCHMARK(BM_WindowThreadWhileRecording)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
