// A small layer in the shape of the Windows audio calls the capture code needs: the device
// enumerator, endpoints and their properties, the audio and capture clients, session managers,
// events and waits, the performance counter, process facts and the multimedia scheduler. The
// capture logic is written once against it; on Linux its implementation is the emulated engine.
//
// Results are HRESULT-like codes; calls that hand back an object return a Result whose error is
// the code's message. Thread-safety: an Engine may be used from any thread; each object it hands
// out is used by one thread at a time, except Event, which any thread may signal.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace sorvik::audio::windows {

using HResult = std::int32_t;

inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult kAccessDenied = static_cast<HResult>(0x80070005u);
inline constexpr HResult kNotFound = static_cast<HResult>(0x80070490u);
inline constexpr HResult kChangedMode = static_cast<HResult>(0x80010106u);
inline constexpr HResult kDeviceInvalidated = static_cast<HResult>(0x88890004u);
inline constexpr HResult kDeviceInUse = static_cast<HResult>(0x8889000Au);

inline bool failed(HResult hr) { return hr < 0; }

// The system's text of a code with the code itself, as an operating-system error.
ErrorChain win_error(HResult hr);
// `operation` over the code's error.
ErrorChain win_error_in(std::string operation, HResult hr);

enum class Direction { Render = 0, Capture = 1 };
enum class Role { Console = 0, Communications = 2 };

inline constexpr std::uint16_t kFormatPcm = 1;
inline constexpr std::uint16_t kFormatFloat = 3;
inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;
using Guid = std::array<std::uint8_t, 16>;  // in memory order: Data1..3 little-endian, then Data4

// A mix format in the layout of a wave format with its optional extension.
struct WaveFormat {
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samples_per_sec = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint16_t extension_size = 0;  // 22 and more: the fields below are present
    std::uint16_t valid_bits = 0;
    std::uint32_t channel_mask = 0;
    Guid sub_format{};
};

Guid subformat_guid(std::uint32_t first_field);  // the PCM/float family of sub-formats

enum class Property { FriendlyName, EnumeratorName, FormFactor };

inline constexpr std::uint32_t kStreamLoopback = 0x20000;
inline constexpr std::uint32_t kStreamEventCallback = 0x40000;
inline constexpr std::uint32_t kBufferDataDiscontinuity = 1;
inline constexpr std::uint32_t kBufferSilent = 2;
inline constexpr std::uint32_t kBufferTimestampError = 4;

class Event {
public:
    virtual ~Event() = default;
    virtual void signal() = 0;
};

struct Packet {
    const std::uint8_t* data = nullptr;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
    std::uint64_t qpc_position = 0;  // 100-ns units
    std::size_t bytes = 0;           // what the buffer holds; may exceed frames x block align
};

class CaptureService {
public:
    virtual ~CaptureService() = default;
    virtual HResult next_packet_size(std::uint32_t& frames) = 0;
    virtual HResult get_buffer(Packet& packet) = 0;
    virtual HResult release_buffer(std::uint32_t frames) = 0;
};

class AudioClient {
public:
    virtual ~AudioClient() = default;
    // Nothing when the engine handed back no format.
    virtual Result<std::optional<WaveFormat>> mix_format() = 0;
    virtual HResult initialize(std::uint32_t stream_flags, std::int64_t buffer_100ns, const WaveFormat& format) = 0;
    virtual HResult set_event_handle(std::shared_ptr<Event> event) = 0;
    // Success with no object is possible and is the caller's to refuse.
    virtual HResult capture_service(std::shared_ptr<CaptureService>& out) = 0;
    virtual HResult start() = 0;
    virtual HResult stop() = 0;
};

enum class SessionState { Inactive = 0, Active = 1, Expired = 2 };

// One session as the session enumerator shows it; a failed read leaves its field absent.
struct SessionInfo {
    std::optional<SessionState> state;
    bool has_control2 = true;
    bool system_sounds = false;
    std::optional<std::uint32_t> pid;
    std::optional<float> peak;  // the session's peak meter, 0 to 1
};

class SessionManager {
public:
    virtual ~SessionManager() = default;
    virtual Result<std::vector<std::optional<SessionInfo>>> sessions() = 0;  // absent: GetSession failed
};

// The endpoint's master volume control; only its mute switch is read.
class EndpointVolume {
public:
    virtual ~EndpointVolume() = default;
    virtual HResult get_mute(bool& muted) = 0;
};

class Endpoint {
public:
    virtual ~Endpoint() = default;
    virtual Result<std::string> id() = 0;
    virtual std::optional<std::string> string_property(Property key) = 0;
    virtual std::optional<std::uint32_t> u32_property(Property key) = 0;
    virtual HResult activate_client(std::shared_ptr<AudioClient>& out) = 0;
    virtual Result<std::shared_ptr<SessionManager>> activate_session_manager() = 0;
    virtual HResult activate_endpoint_volume(std::shared_ptr<EndpointVolume>& out) = 0;
};

class DeviceEnumerator {
public:
    virtual ~DeviceEnumerator() = default;
    virtual Result<std::shared_ptr<Endpoint>> default_endpoint(Direction direction, Role role) = 0;
    virtual Result<std::shared_ptr<Endpoint>> endpoint(const std::string& id) = 0;
    // Active endpoints in the engine's order; a failed item is absent.
    virtual Result<std::vector<std::shared_ptr<Endpoint>>> active_endpoints(Direction direction) = 0;
};

inline constexpr std::uint32_t kLoopbackIncludeTree = 0;
inline constexpr std::uint32_t kLoopbackExcludeTree = 1;
inline constexpr std::uint32_t kStreamAutoConvertPcm = 0x80000000u;

// An asynchronous activation of the process-loopback device; `done` is signalled on completion.
class ActivationOperation {
public:
    virtual ~ActivationOperation() = default;
    // The call's own code; `activated` is the activation's result and `client` what it produced.
    virtual HResult result(HResult& activated, std::shared_ptr<AudioClient>& client) = 0;
};

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::uint32_t parent = 0;
    std::string exe_file;
};

class Engine {
public:
    virtual ~Engine() = default;
    // The back-end's name in logs and reports: "windows-wasapi" for the Windows audio engine
    // itself, another for a stand-in, so a log never passes a test engine off as the real one.
    virtual std::string name() const = 0;
    virtual HResult co_initialize() = 0;
    virtual void co_uninitialize() = 0;
    virtual Result<std::shared_ptr<DeviceEnumerator>> create_enumerator() = 0;
    virtual Result<std::shared_ptr<Event>> create_event() = 0;
    // Waits for any of `events`; the index of the signalled one (auto-reset), nothing after the
    // time-out, or an error when the wait itself failed.
    virtual Result<std::optional<std::size_t>> wait_any(std::span<const std::shared_ptr<Event>> events,
                                                        std::chrono::milliseconds timeout) = 0;
    virtual HResult activate_process_loopback(std::uint32_t pid, std::uint32_t mode, std::shared_ptr<Event> done,
                                              std::shared_ptr<ActivationOperation>& op) = 0;
    virtual std::optional<std::int64_t> qpc_frequency() = 0;
    virtual std::int64_t qpc_now() = 0;
    virtual std::optional<std::vector<ProcessEntry>> process_snapshot() = 0;
    virtual std::optional<std::string> process_image_path(std::uint32_t pid) = 0;
    virtual std::uint32_t current_pid() = 0;
    virtual bool mmcss_join(const std::string& task) = 0;
    virtual void mmcss_leave() = 0;
};

}  // namespace sorvik::audio::windows
