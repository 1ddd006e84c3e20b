// The one seam between the program and the platform's audio engine: the back-end that lists
// devices and the applications using them and opens capture streams, and the handle of one
// running capture stream.
//
// Thread-safety: a back-end is owned and used by one thread. A CaptureStream's is_alive and
// description may be read from its owner's thread at any time while its capture thread runs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/chunk.hpp"
#include "base/error.hpp"

namespace sorvik::audio {

struct EndpointRef {
    std::string id;    // the engine's endpoint id: the key for opening the endpoint again
    std::string name;  // friendly name; the id when none can be read
    bool operator==(const EndpointRef&) const = default;
};

// One process using an input (or playing on an output); a process active on two endpoints gives
// two rows.
struct AudioApp {
    std::uint32_t pid = 0;  // never 0, never this program's own
    std::string name;       // executable stem, or "pid {}"
    std::optional<std::string> path;
    std::optional<EndpointRef> device;
    bool operator==(const AudioApp&) const = default;
};

struct AudioDevice {
    std::string id;
    std::string name;
    std::string kind;  // "builtin", "usb", "bluetooth", "hdmi", "virtual" or "unknown"
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint16_t> channels;
    bool is_default = false;
    bool loopback = false;  // an input that carries what the computer plays
    std::optional<bool> in_use;
    std::optional<bool> muted;  // when the engine tells
    bool operator==(const AudioDevice&) const = default;
};

struct SystemCaptureRequest {
    std::optional<std::vector<std::uint32_t>> target_pids;  // absent: everything but this program
    std::optional<EndpointRef> output;
};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // False once the capture thread has ended, by a stop or on its own.
    virtual bool is_alive() const = 0;
    virtual std::string description() const = 0;
    // Asks the capture thread to stop and waits for it. Dropping the handle does the same.
    virtual void stop() = 0;
};

class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual std::string name() = 0;
    virtual Result<std::vector<AudioApp>> mic_users() = 0;
    virtual Result<std::vector<AudioApp>> audio_players() = 0;
    virtual Result<std::vector<AudioDevice>> input_devices() = 0;
    virtual Result<std::vector<AudioDevice>> output_devices() = 0;
    virtual Result<std::unique_ptr<CaptureStream>> open_mic(std::optional<EndpointRef> device, ChunkTx sender) = 0;
    virtual Result<std::unique_ptr<CaptureStream>> open_system(SystemCaptureRequest request, ChunkTx sender) = 0;
    virtual std::vector<std::string> diagnose() = 0;
    virtual std::optional<std::string> mic_silence_hint(std::optional<EndpointRef> device) = 0;
    // The audio server behind the back-end with its version ("PulseAudio 16.1"), when it has one.
    virtual std::optional<std::string> server_description() { return std::nullopt; }
};

}  // namespace sorvik::audio
