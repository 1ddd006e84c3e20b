// Capture threads over the audio server: each thread owns its own connection and runs its main
// loop inline, so stream callbacks, queries and the chunk clock all live on that one thread.
// The microphone ("sorvik-mic") records one source and follows a change of the default input;
// endpoint loopback ("sorvik-sys-endpoint") records the monitor of the default output and
// follows it; per-application capture ("sorvik-sys-proc") records one monitor stream per
// playback stream of the target process trees and mixes them.
//
// Thread-safety: a PulseCapture is owned by one thread; is_alive and description may be called
// while its capture thread runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/backend.hpp"
#include "audio/chunk.hpp"
#include "audio/pulse/client.hpp"
#include "util/thread.hpp"

namespace sorvik::audio::pulse {

inline constexpr std::chrono::milliseconds kStartTimeout{10'000};
// Per-application capture records every playback stream in this format; the server converts.
inline constexpr std::uint32_t kMixRate = 48000;
inline constexpr std::uint16_t kMixChannels = 2;

struct CaptureShared {
    mutable std::mutex mutex;
    std::string description;
    Client* client = nullptr;  // while the thread's connection lives, to wake its loop
    std::atomic<bool> alive{true};
    std::atomic<bool> stop{false};
};

class PulseCapture final : public CaptureStream {
public:
    PulseCapture(std::shared_ptr<CaptureShared> shared, util::JoinHandle thread);
    ~PulseCapture() override;
    bool is_alive() const override;
    std::string description() const override;
    void stop() override;
    void detach();

private:
    std::shared_ptr<CaptureShared> shared_;
    std::optional<util::JoinHandle> thread_;
};

// What one capture thread records; run by the thread between its start and its end.
class CaptureJob {
public:
    virtual ~CaptureJob() = default;
    // Opens the streams: the description for the stream's handle, or the start error.
    virtual Result<std::string> start(Client& client) = 0;
    // After every pass of the loop (at most 50 ms apart); false ends the thread.
    virtual bool pass(Client& client, Instant now, CaptureShared& shared) = 0;
    // The rate and channel count of the chunks, known after a successful start.
    std::uint32_t rate = 0;
    std::uint16_t channels = 0;
    // Set by the thread once it holds the track's sender; empty before.
    std::optional<ChunkSender> chunks;
};

// Starts the named thread running `job` and waits for its start report.
Result<std::unique_ptr<CaptureStream>> start_capture(const std::string& thread_name, ChunkTx sender,
                                                     std::unique_ptr<CaptureJob> job,
                                                     std::chrono::milliseconds start_timeout = kStartTimeout);

Result<std::unique_ptr<CaptureStream>> open_mic(std::optional<EndpointRef> device, ChunkTx sender,
                                                std::chrono::milliseconds start_timeout = kStartTimeout);

// Everything played on an output: the hinted one, else the default output (followed).
// `reason` ends up in square brackets after the description when not empty.
Result<std::unique_ptr<CaptureStream>> open_endpoint_loopback(std::optional<EndpointRef> hint, std::string reason,
                                                              ChunkTx sender,
                                                              std::chrono::milliseconds start_timeout = kStartTimeout);

// What the target process trees play (absent: every application except this program's own
// process tree), one monitor stream per playback stream, mixed.
Result<std::unique_ptr<CaptureStream>> open_process_capture(std::optional<std::vector<std::uint32_t>> targets,
                                                            std::string label, ChunkTx sender,
                                                            std::chrono::milliseconds start_timeout = kStartTimeout);

// Per-application capture first; when it cannot start, endpoint loopback with the reason why.
Result<std::unique_ptr<CaptureStream>> start_system_capture(std::optional<std::vector<std::uint32_t>> targets,
                                                            std::string label, std::optional<EndpointRef> hint,
                                                            ChunkTx sender);

}  // namespace sorvik::audio::pulse
