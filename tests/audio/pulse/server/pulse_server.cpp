/*
 * Runs a private PulseAudio server together with the programs that play into it or record from it,
 * and measures the audio a test receives. The constructor first points the environment at a
 * temporary folder and then starts the server, so processes spawned later inherit the right
 * address. Ordinary children are remembered and reaped, while detached players can only be
 * signalled, since they have another parent. The destructor ends the players before the server;
 * the folder and the environment are restored after that, when the members are destroyed.
 */
#include "pulse_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "audio/wav.hpp"
#include "winsys/process.hpp"

// Handed to posix_spawnp so that children see the variables as the guards have set them at that
// moment.
extern char** environ;

namespace sorvik::audio::pulse::testing {

namespace {

// Starts argv[0], searched on PATH, with empty standard input, and returns its pid or -1. `quiet`
// also discards standard output and error. The pointers in `args` refer to the strings of `argv`,
// which must stay alive until the spawn call returns.
pid_t spawn_argv(const std::vector<std::string>& argv, bool quiet) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Asks with SIGTERM, polls for up to 400 x 5 ms = 2 s, then kills and waits. Pids of 0 or below
// are refused because kill() would take them for a process group or for every process it may
// signal. Waiting also reaps the child, so no zombie stays behind.
void stop_child(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 400; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace

bool have_pulseaudio() { return winsys::locate_program("pulseaudio").has_value(); }

PulseServer::PulseServer() {
    const auto runtime = dir_.path() / "pulse";
    std::filesystem::create_directories(runtime);
    const std::string socket = (runtime / "native").string();
    // The guards must stand before start_server(), because the server and the pactl probe inherit
    // them.
    env_.push_back(std::make_unique<sorvik::testing::EnvGuard>("HOME", dir_.path().string()));
    env_.push_back(std::make_unique<sorvik::testing::EnvGuard>("XDG_RUNTIME_DIR", dir_.path().string()));
    env_.push_back(std::make_unique<sorvik::testing::EnvGuard>("PULSE_RUNTIME_PATH", runtime.string()));
    env_.push_back(std::make_unique<sorvik::testing::EnvGuard>("PULSE_SERVER", "unix:" + socket));
    start_server();
}

// Leaves pid_ above 0 only when the server answers, which is what started() reports. Also used for
// restarts, so it prepares the folder's contents anew.
void PulseServer::start_server() {
    const auto runtime = dir_.path() / "pulse";
    const std::string socket = (runtime / "native").string();
    // A socket left by a killed server would pass the wait below before the new one listens.
    std::error_code ignored;
    std::filesystem::remove(socket, ignored);
    const auto script = dir_.path() / "server.pa";
    // The stream is a temporary that is flushed and closed at the end of this statement, before
    // the server reads the script. "micsrc" is loaded before "mic", which needs its monitor as
    // master.
    std::ofstream(script) << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket << "\n"
                          << "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers\n"
                          << "load-module module-null-sink sink_name=micsrc sink_properties=device.description=MicFeed\n"
                          << "load-module module-remap-source source_name=mic master=micsrc.monitor "
                             "source_properties=device.description=TestMic\n"
                          << "set-default-sink speakers\n"
                          << "set-default-source mic\n";
    // As root the server needs --system=no to run as an ordinary per-user server; the socket is
    // named in the script, so nothing from the machine's own session is used.
    pid_ = spawn_argv({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
                       "--use-pid-file=no", "--system=no", "--disable-shm=yes", "-F", script.string()},
                      true);
    if (pid_ <= 0) return;
    // The socket file can exist before the server answers, so pactl must succeed as well. It is
    // run only once the file is there.
    const bool up = sorvik::testing::eventually(
        [&] { return std::filesystem::exists(socket) && sorvik::testing::run_program({"/usr/bin/pactl", "info"}).exit_code == 0; },
        std::chrono::seconds(10));
    if (!up) {
        stop_child(pid_);
        pid_ = -1;
    }
}

// Reaps the server and clears pid_, so a second call or the destructor will not signal a stale
// pid. Players and recorders are left running.
void PulseServer::kill_server() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool PulseServer::restart_server() {
    kill_server();
    start_server();
    return started();
}

// Detached players are not our children and cannot be waited for, so they get SIGKILL straight
// away.
PulseServer::~PulseServer() {
    for (pid_t p : detached_) ::kill(p, SIGKILL);
    for (pid_t p : children_) stop_child(p);
    stop_child(pid_);
}

std::string PulseServer::pactl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/pactl"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto run = sorvik::testing::run_program(argv);
    EXPECT_EQ(run.exit_code, 0) << "pactl " << args.front() << ": " << run.err;
    return run.out;
}

std::filesystem::path PulseServer::tone(const std::string& name, double amplitude, double seconds) {
    const auto path = dir_.path() / (name + ".wav");
    auto writer = WavWriter::create(path, 48000);
    EXPECT_TRUE(writer.has_value());
    const auto frames = static_cast<std::size_t>(seconds * 48000);
    for (std::size_t i = 0; i < frames; ++i) {
        // Full scale is 32767, so an amplitude of 0.5 peaks near 16,384. Amplitudes up to 1 fit
        // the 16-bit sample.
        const double x = amplitude * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0);
        (void)writer->write_sample(static_cast<std::int16_t>(std::lround(x * 32767)));
    }
    EXPECT_TRUE(writer->finalize().has_value());
    return path;
}

// A failed start is recorded as a test failure but does not stop the test; the caller gets -1 and
// nothing is added to the list.
pid_t PulseServer::spawn(const std::vector<std::string>& argv) {
    const pid_t pid = spawn_argv(argv, true);
    EXPECT_GT(pid, 0) << argv.front();
    if (pid > 0) children_.push_back(pid);
    return pid;
}

pid_t PulseServer::play(const std::filesystem::path& file, const std::string& device) {
    return spawn({"paplay", "--device=" + device, file.string()});
}

// Forks twice: the middle process starts the player, sends its pid back through a pipe and exits
// at once. The player then has another parent and, through setsid, a session of its own.
pid_t PulseServer::play_detached(const std::filesystem::path& file, const std::string& device) {
    // Everything the children need is built before fork: after it only plain system calls run.
    std::string device_arg = "--device=" + device;
    std::string file_arg = file.string();
    char paplay[] = "paplay";
    char* argv[] = {paplay, device_arg.data(), file_arg.data(), nullptr};
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::close(fds[0]);
        ::setsid();
        const pid_t player = ::fork();
        if (player == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execvp(argv[0], argv);
            ::_exit(127);
        }
        (void)!::write(fds[1], &player, sizeof player);
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t player = -1;
    (void)!::read(fds[0], &player, sizeof player);
    ::close(fds[0]);
    ::waitpid(middle, nullptr, 0);
    // If the inner fork failed, the pid that comes back is -1 and is not kept, so the destructor
    // never passes it to kill().
    if (player > 0) detached_.push_back(player);
    return player;
}

// The pid is taken off the list before the process is stopped, so the destructor does not signal a
// number the system may have given to another process.
void PulseServer::end(pid_t pid) {
    auto it = std::find(children_.begin(), children_.end(), pid);
    if (it != children_.end()) children_.erase(it);
    stop_child(pid);
}

float Heard::peak() const {
    float p = 0;
    for (const AudioChunk& c : chunks)
        for (float s : c.samples) p = std::max(p, std::fabs(s));
    return p;
}

// Samples are interleaved: 960 samples in two channels count as 480 frames. A chunk with zero
// channels counts as none instead of dividing by zero.
std::size_t Heard::frames() const {
    std::size_t n = 0;
    for (const AudioChunk& c : chunks) n += c.channels ? c.samples.size() / c.channels : 0;
    return n;
}

// Measures the span in received frames, not on the clock: 1500 ms at 48 kHz ends after 72,000
// frames. The first chunk's rate is applied to all of them, and `limit` bounds the real time if
// too little arrives.
Heard listen_for(ChunkRx& rx, std::chrono::milliseconds span, std::chrono::milliseconds limit) {
    return listen(
        rx,
        [span](const Heard& h) {
            if (h.chunks.empty()) return false;
            const double seconds = static_cast<double>(h.frames()) / h.chunks.front().sample_rate;
            return seconds * 1000 >= static_cast<double>(span.count());
        },
        limit);
}

}  // namespace sorvik::audio::pulse::testing
