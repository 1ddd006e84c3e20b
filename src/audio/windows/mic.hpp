// Capture threads behind a CaptureStream handle: the start handshake (the thread reports a
// description or its start error; the opener waits at most the start time-out), stop and join,
// and the microphone thread "sorvik-mic".
//
// The track's chunk sender is held in a slot the opener can empty: after a start time-out the
// opener revokes it, so a thread stuck in a driver call cannot keep the track writer from ending.
//
// Thread-safety: a CaptureThread is owned by one thread; is_alive and description may be called
// while the capture thread runs.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "audio/backend.hpp"
#include "audio/sender_slot.hpp"
#include "audio/windows/capture.hpp"
#include "audio/windows/engine.hpp"
#include "util/channel.hpp"
#include "util/thread.hpp"

namespace sorvik::audio::windows::capture {

inline constexpr std::chrono::milliseconds kStartTimeout{10'000};

// What the thread tells its opener once: the stream runs (its description) or start-up failed.
using StartReport = std::variant<std::string, ErrorChain>;

using audio::SenderSlot;

using CaptureBody = std::function<void(std::shared_ptr<CaptureShared>, std::shared_ptr<SenderSlot>,
                                       util::Sender<StartReport>)>;

class CaptureThread final : public CaptureStream {
public:
    CaptureThread(std::shared_ptr<CaptureShared> shared, util::JoinHandle thread);
    ~CaptureThread() override;
    bool is_alive() const override;
    std::string description() const override;
    void stop() override;
    // Sets stop, signals the stop event and waits for the thread once; later calls do nothing.
    void join_capture_thread();
    // Leaves the thread to end by itself (after a start time-out); nobody joins it.
    void detach();

private:
    std::shared_ptr<CaptureShared> shared_;
    std::optional<util::JoinHandle> thread_;
};

// Starts the named thread running `body` and waits for its start report.
Result<std::unique_ptr<CaptureStream>> start_capture_thread(Engine& engine, const std::string& name, ChunkTx sender,
                                                            CaptureBody body,
                                                            std::chrono::milliseconds start_timeout = kStartTimeout);

void mic_capture_thread(std::shared_ptr<Engine> engine, std::shared_ptr<CaptureShared> shared,
                        std::optional<EndpointRef> device, std::shared_ptr<SenderSlot> sender,
                        util::Sender<StartReport> report);

Result<std::unique_ptr<CaptureStream>> open_mic(std::shared_ptr<Engine> engine, std::optional<EndpointRef> device,
                                                ChunkTx sender, std::chrono::milliseconds start_timeout = kStartTimeout);

}  // namespace sorvik::audio::windows::capture
