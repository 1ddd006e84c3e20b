// Endpoint rules and the shared-mode capture client every capture thread reads packets with:
// names and ids, defaults by role, device kinds, stereo-mix inputs, mix-format parsing, client
// set-up, packet draining and sample conversion to 32-bit float, and the user-facing texts of
// engine errors.
//
// Thread-safety: everything runs on the caller's thread; a CaptureClient belongs to one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/backend.hpp"
#include "audio/chunk.hpp"
#include "audio/windows/engine.hpp"
#include "base/error.hpp"

namespace sorvik::audio::windows::capture {

inline constexpr std::uint32_t kFormFactorDigitalDisplay = 9;
inline constexpr std::uint32_t kFormFactorUnknown = 10;

std::optional<std::string> default_endpoint_id(DeviceEnumerator& enumerator, Direction direction, Role role);
Result<EndpointRef> device_id(Endpoint& endpoint);
std::optional<std::string> endpoint_string_property(Endpoint& endpoint, Property key);
std::optional<std::uint32_t> endpoint_u32_property(Endpoint& endpoint);
Result<std::shared_ptr<Endpoint>> endpoint_by_id(DeviceEnumerator& enumerator, const std::string& id);
Result<std::shared_ptr<Endpoint>> default_microphone(DeviceEnumerator& enumerator);

// Whether the input with `id` (the default microphone without one) is muted; the lookup's error,
// or the engine's error of the volume activation or the mute read.
Result<bool> endpoint_muted(const std::optional<std::string>& id, DeviceEnumerator& enumerator);

// The kind of an endpoint from its enumerator name (ASCII upper-cased) and form factor.
std::string kind_from(std::optional<std::string> enumerator_name, std::optional<std::uint32_t> form_factor);
std::string endpoint_kind(Endpoint& endpoint);
// Whether an input carries the computer's output rather than a microphone.
bool is_loopback_input(const std::string& friendly_name, const std::string& kind,
                       std::optional<std::uint32_t> form_factor);

enum class SampleKind { F32, F64, I16, I24, I32, U8 };

struct StreamFormat {
    std::uint32_t block_align = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleKind kind = SampleKind::F32;
    bool operator==(const StreamFormat&) const = default;
};

Result<StreamFormat> parse_wave_format(const WaveFormat* format);

// Appends the packet's samples (interleaved) to `out`; `bytes` is cut to frames x block align.
void convert_buffer(const StreamFormat& format, const std::uint8_t* data, std::size_t bytes,
                    std::uint32_t frames, std::vector<float>& out);

ErrorChain describe_capture_error(HResult hr, const std::string& operation);

// One initialised shared-mode, event-driven stream. Releasing it stops a started stream.
class CaptureClient {
public:
    CaptureClient(StreamFormat format, std::shared_ptr<CaptureService> capture, std::shared_ptr<AudioClient> client,
                  std::shared_ptr<Event> event, std::int64_t qpc_frequency);
    CaptureClient(CaptureClient&&) noexcept = default;
    CaptureClient& operator=(CaptureClient&&) noexcept = default;
    ~CaptureClient();

    // Starts the stream; "IAudioClient::Start" over the engine's error on failure.
    Status start();

    StreamFormat format;
    std::shared_ptr<CaptureService> capture;
    std::shared_ptr<AudioClient> client;
    std::shared_ptr<Event> event;
    std::int64_t qpc_frequency = 0;
    std::uint64_t discontinuities = 0;
    bool started = false;
};

Result<CaptureClient> init_audio_client(Engine& engine, std::shared_ptr<AudioClient> client,
                                        std::uint32_t extra_flags, const WaveFormat* format);
Result<CaptureClient> activate_client(Engine& engine, Endpoint& endpoint, std::uint32_t extra_flags);

// Reads every ready packet and hands its samples (zeros for a silent packet) with its device time
// (none on a timestamp error or an untrusted clock) to `on_packet`, after releasing it. Ends
// normally when no packet is left; otherwise with the code of the call that failed.
using PacketSink = std::function<void(const std::vector<float>& samples, std::uint32_t frames,
                                      std::optional<Instant> device_start)>;
std::optional<HResult> read_packets(Engine& engine, CaptureClient& client, std::vector<float>& samples, Instant now,
                                    const PacketSink& on_packet);

// Reads every ready packet, converts it and stamps and sends it. Ends normally when no packet is
// left; otherwise with the code of the call that failed.
std::optional<HResult> drain_packets(Engine& engine, CaptureClient& client, std::vector<float>& samples,
                                     ChunkSender& sender, Instant now);

// What a capture thread and its handle share.
struct CaptureShared {
    explicit CaptureShared(std::string thread_name, std::shared_ptr<Event> stop)
        : description(std::move(thread_name)), stop_event(std::move(stop)) {}
    mutable std::mutex mutex;
    std::string description;
    std::shared_ptr<Event> stop_event;
    std::atomic<bool> alive{true};
    std::atomic<bool> stop{false};
};

// Waits for the stop event or any of `events`, or the time-out; false only when the wait failed.
bool wait_for_wakeup(Engine& engine, const CaptureShared& shared, std::span<const std::shared_ptr<Event>> events,
                     std::chrono::milliseconds timeout);

}  // namespace sorvik::audio::windows::capture
