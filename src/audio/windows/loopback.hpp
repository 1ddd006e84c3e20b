// Capture of what the computer plays. Endpoint loopback records everything played on one output
// on the thread "sorvik-sys-endpoint" and follows the default output: when it changes or the
// captured output disappears, loopback is reopened on the new default without ending the stream,
// and the track receives silence while nothing can be captured.
//
// Thread-safety: the thread owns its engine objects; it shares only the CaptureShared with the
// stream handle, whose description it rewrites under its mutex after every reopen.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/backend.hpp"
#include "audio/windows/capture.hpp"
#include "audio/windows/engine.hpp"
#include "audio/windows/mic.hpp"

namespace sorvik::audio::windows::loopback {

struct OpenLoopback {
    EndpointRef endpoint;
    std::string description;
    capture::CaptureClient client;
};

// Opens and starts loopback on the endpoint with `id`, or on the default output without one.
Result<OpenLoopback> open_endpoint_loopback(Engine& engine, DeviceEnumerator& enumerator,
                                            const std::optional<std::string>& id);

// "{description} [{reason}]", or the description alone for an empty reason.
std::string with_reason(const std::string& description, const std::string& reason);

// After `earlier_failures` consecutive failed opens: whether this failure is logged (the 1st,
// 20th, 40th, ...) and whether a fresh device enumerator is made (every fourth).
bool warn_on_open_failure(std::uint32_t earlier_failures);
bool renew_enumerator_on_failure(std::uint32_t earlier_failures);

void endpoint_loopback_thread(std::shared_ptr<Engine> engine, std::shared_ptr<capture::CaptureShared> shared,
                              std::string reason, std::optional<EndpointRef> hint,
                              std::shared_ptr<capture::SenderSlot> sender,
                              util::Sender<capture::StartReport> report);

Result<std::unique_ptr<CaptureStream>> start_endpoint_loopback(
    std::shared_ptr<Engine> engine, std::optional<EndpointRef> hint, std::string reason, ChunkTx sender,
    std::chrono::milliseconds start_timeout = capture::kStartTimeout);

}  // namespace sorvik::audio::windows::loopback
