// A private PulseAudio server for one test: its own runtime folder and socket under a temporary
// folder, two null sinks ("speakers", the default output, and "micsrc") and the source "mic"
// (the default input) that hears what plays into "micsrc". PULSE_SERVER, PULSE_RUNTIME_PATH,
// XDG_RUNTIME_DIR and HOME point at it while the fixture lives; the server is ended at the end.
// Players are child processes ended with the fixture.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/chunk.hpp"
#include "support/testing.hpp"

namespace sorvik::audio::pulse::testing {

// Whether the pulseaudio program is installed (tests skip themselves without it).
bool have_pulseaudio();

class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    bool started() const { return pid_ > 0; }
    // Kills the server (SIGKILL, as a crash would); its clients lose their connections.
    void kill_server();
    // Kills it when it runs and starts a new one on the same socket with the same devices.
    bool restart_server();
    const std::filesystem::path& dir() const { return dir_.path(); }

    // Runs pactl with `args`; its standard output, or a test failure.
    std::string pactl(const std::vector<std::string>& args);
    // A mono 48 kHz WAV of `seconds` of a sine at `amplitude` (0: silence).
    std::filesystem::path tone(const std::string& name, double amplitude, double seconds = 20);
    // Starts `program` (a path or a name on PATH) as a child that lives until the fixture ends.
    pid_t spawn(const std::vector<std::string>& argv);
    // paplay of `file` on `device`, as a child.
    pid_t play(const std::filesystem::path& file, const std::string& device);
    // The same, started so that its parent is not this process (it lies outside our tree).
    pid_t play_detached(const std::filesystem::path& file, const std::string& device);
    void end(pid_t pid);

private:
    void start_server();
    sorvik::testing::TempDir dir_;
    std::vector<std::unique_ptr<sorvik::testing::EnvGuard>> env_;
    pid_t pid_ = -1;
    std::vector<pid_t> children_;
    std::vector<pid_t> detached_;
};

// Collects chunks from a channel until `enough` holds or `limit` passes.
struct Heard {
    std::vector<AudioChunk> chunks;
    bool disconnected = false;
    // How long the listening took: a stream cannot deliver more audio than time passed.
    Clock::duration wall{};
    double seconds() const { return chunks.empty() ? 0.0 : static_cast<double>(frames()) / chunks.front().sample_rate; }
    float peak() const;
    std::size_t frames() const;
};
template <class F>
Heard listen(ChunkRx& rx, F enough, std::chrono::milliseconds limit) {
    Heard heard;
    const auto began = Clock::now();
    const auto end = began + limit;
    while (!enough(heard) && Clock::now() < end) {
        AudioChunk chunk;
        switch (rx.recv_timeout(chunk, std::chrono::milliseconds(50))) {
        case util::RecvStatus::Item: heard.chunks.push_back(std::move(chunk)); break;
        case util::RecvStatus::Timeout: break;
        case util::RecvStatus::Disconnected: heard.disconnected = true; heard.wall = Clock::now() - began; return heard;
        }
    }
    heard.wall = Clock::now() - began;
    return heard;
}

// The peak of what arrives over `span` of the stream's own time (frames received).
Heard listen_for(ChunkRx& rx, std::chrono::milliseconds span, std::chrono::milliseconds limit);

}  // namespace sorvik::audio::pulse::testing
