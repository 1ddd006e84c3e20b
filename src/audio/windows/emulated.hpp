// The Linux implementation of the audio-engine layer: an in-process engine that tests script.
// It holds endpoints with their formats, defaults per role and mute state; processes with
// parents and image paths; application sessions per endpoint; a tone generator per endpoint;
// scripted packets with flags, null data and clock skew; faults injected by call site (a code
// returned, a device invalidated after N packets, a call that hangs until released); unplugging
// and default switches; and a call log and counters of clients and events still open.
//
// Packets are delivered by deliver() from the caller's thread, or every period by the pacing
// thread of start_pacing(). Thread-safety: every method may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/windows/engine.hpp"

namespace sorvik::audio::windows {

struct EmulatedEndpoint {
    std::string id;
    Direction direction = Direction::Capture;
    std::optional<std::string> friendly_name;
    std::optional<std::string> enumerator_name;
    std::optional<std::uint32_t> form_factor;
    std::optional<WaveFormat> mix_format;  // absent: the engine hands back no format
    bool mix_format_fails = false;
    bool muted = false;
    double tone_hz = 440.0;  // the endpoint's signal generator
    double amplitude = 0.5;
    // For an output: whether something plays on it. Loopback streams get no packets while
    // nothing plays, as the engine delivers nothing then.
    bool playing = true;
};

struct EmulatedPacket {
    std::vector<std::uint8_t> bytes;
    std::uint32_t frames = 0;
    std::uint32_t flags = 0;
    bool null_data = false;
    std::int64_t skew_100ns = 0;  // added to the packet's capture position
};

enum class CallSite {
    CoInitialize, CreateEnumerator, DefaultEndpoint, GetDevice, EnumEndpoints, Activate, GetMixFormat,
    Initialize, CreateEvent, SetEventHandle, GetService, Start, NextPacketSize, GetBuffer, ReleaseBuffer,
    SessionManager, Wait, ActivateProcess, ActivateVolume, GetMute,
};

WaveFormat pcm_format(std::uint16_t tag, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                      std::uint16_t container_bytes);
WaveFormat extensible_format(bool is_float, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                             std::uint16_t container_bytes);

class EmulatedEngine final : public Engine {
public:
    EmulatedEngine();
    ~EmulatedEngine() override;

    void add_endpoint(EmulatedEndpoint endpoint);
    void set_default(Direction direction, Role role, std::optional<std::string> id);
    void unplug(const std::string& id);
    void set_muted(const std::string& id, bool muted);
    bool muted(const std::string& id) const;
    void set_playing(const std::string& id, bool playing);
    void add_process(std::uint32_t pid, std::uint32_t parent, std::string exe_file,
                     std::optional<std::string> image_path);
    void fail_snapshot(bool fail);
    void add_session(const std::string& endpoint_id, std::optional<std::uint32_t> pid, SessionState state,
                     bool system_sounds = false, std::optional<float> peak = 0.0f);
    void set_own_pid(std::uint32_t pid);

    // The next call at `site` (on any endpoint, or only on `endpoint_id`) returns `hr`.
    void fail_call(CallSite site, HResult hr, std::optional<std::string> endpoint_id = std::nullopt);
    // Calls at `site` block until release_hangs().
    void hang_call(CallSite site);
    void release_hangs();
    // After `packets` more packets the endpoint reports itself invalidated.
    void invalidate_after(const std::string& endpoint_id, int packets);

    // Queues a packet for the next delivery on the endpoint's running streams.
    void queue_packet(const std::string& endpoint_id, EmulatedPacket packet);
    // Delivers the queued packets, or one generated packet of `frames` frames, to every running
    // stream of the endpoint and signals their events. Returns the number of streams reached.
    int deliver(const std::string& endpoint_id, std::uint32_t frames);
    void start_pacing(std::chrono::milliseconds period);
    void stop_pacing();

    std::vector<std::string> call_log() const;
    int open_clients() const;
    int open_events() const;
    int running_streams(const std::string& endpoint_id) const;

    // The layer.
    // "emulated-wasapi": the test engine that stands in for the Windows audio engine on Linux.
    std::string name() const override;
    HResult co_initialize() override;
    void co_uninitialize() override;
    Result<std::shared_ptr<DeviceEnumerator>> create_enumerator() override;
    Result<std::shared_ptr<Event>> create_event() override;
    Result<std::optional<std::size_t>> wait_any(std::span<const std::shared_ptr<Event>> events,
                                                std::chrono::milliseconds timeout) override;
    // What a process tree plays is scripted on the endpoint "process:{pid}" (including the tree)
    // or "process:-{pid}" (everything but it); activation fails when that endpoint is missing.
    HResult activate_process_loopback(std::uint32_t pid, std::uint32_t mode, std::shared_ptr<Event> done,
                                      std::shared_ptr<ActivationOperation>& op) override;
    std::optional<std::int64_t> qpc_frequency() override;
    std::int64_t qpc_now() override;
    std::optional<std::vector<ProcessEntry>> process_snapshot() override;
    std::optional<std::string> process_image_path(std::uint32_t pid) override;
    std::uint32_t current_pid() override;
    bool mmcss_join(const std::string& task) override;
    void mmcss_leave() override;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace sorvik::audio::windows
