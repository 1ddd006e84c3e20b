// One connection to the audio server (PulseAudio, or PipeWire through its PulseAudio service) and
// the facts it lists: the server's defaults, the sources and sinks, and the record and playback
// streams of every client with the process that owns them.
//
// A client runs its main loop one of two ways. Threaded: libpulse's own loop thread, for the
// back-end's queries from its owner's thread. Inline: the loop runs on the thread that owns the
// client and iterates it (the capture threads), so stream callbacks and queries happen there.
// The server is found as libpulse finds it (PULSE_SERVER, PULSE_RUNTIME_PATH, XDG_RUNTIME_DIR);
// it is never started on demand.
//
// Thread-safety: a client is used by one thread; only wakeup() may be called from another.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

struct pa_context;

namespace sorvik::audio::pulse {

struct ServerFacts {
    std::string name;     // "pulseaudio", or the name of a compatible server
    std::string version;
    std::string address;  // the server string the connection went to
    std::string default_sink;
    std::string default_source;
};

// A source (input) or a sink (output).
struct DeviceFacts {
    std::uint32_t index = 0;
    std::string name;         // the server's name: the id for opening the device again
    std::string description;  // friendly name
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    bool muted = false;
    std::optional<std::uint32_t> monitor_of;  // sources: the sink whose output this one carries
    std::string monitor_source;               // sinks: the source that carries their output
    std::string bus;                          // "usb", "bluetooth", "pci", ... ("device.bus")
    std::string form_factor;                  // "internal", "headset", ... ("device.form_factor")
    std::string device_class;                 // "sound", "abstract", "filter", ... ("device.class")
    std::string active_port;
};

// A record stream (source output) or a playback stream (sink input).
struct StreamFacts {
    std::uint32_t index = 0;
    std::uint32_t device = 0;  // the index of its source or sink
    std::optional<std::uint32_t> pid;  // "application.process.id"
    std::string binary;                // "application.process.binary"
    bool corked = false;
};

class Client {
public:
    enum class Loop { Threaded, Inline };

    // Connects and waits until the server answers, at most `timeout`. No server: "no audio server
    // is running" over libpulse's reason.
    static Result<std::unique_ptr<Client>> connect(Loop loop, std::chrono::milliseconds timeout);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    Result<ServerFacts> server();
    Result<std::vector<DeviceFacts>> sources();
    Result<std::vector<DeviceFacts>> sinks();
    Result<std::vector<StreamFacts>> source_outputs();
    Result<std::vector<StreamFacts>> sink_inputs();

    // Inline loop: runs the callbacks that are due, waiting at most `max_wait` for one.
    void iterate(std::chrono::milliseconds max_wait);
    // Inline loop: waits `max_wait` without reading what the server sends (it waits in the
    // connection), or until wakeup().
    void rest(std::chrono::milliseconds max_wait);
    // Inline loop: runs every callback that is due now, without waiting.
    void drain();
    // Cuts an inline iterate or a rest short; callable from any thread while the client lives.
    void wakeup();
    // Inline loop: iterates until `done` answers true or `timeout` passed; false on a time-out or
    // when the connection failed meanwhile.
    template <class F>
    bool iterate_until(F&& done, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (!alive()) return false;
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) return false;
            iterate(std::chrono::duration_cast<std::chrono::milliseconds>(end - now) + std::chrono::milliseconds(1));
        }
        return true;
    }

    // False once the connection to the server is lost.
    bool alive() const;
    // The server's reason for the last failure.
    std::string last_error() const;
    pa_context* context() { return context_; }

    // The libpulse locking of the threaded loop (no-ops inline).
    void lock();
    void unlock();
    void signal();

private:
    struct Loops;
    Client();
    template <class T, class Start>
    Result<std::vector<T>> list(const char* what, Start start);

    std::unique_ptr<Loops> loops_;
    pa_context* context_ = nullptr;
};

}  // namespace sorvik::audio::pulse
