// The audio output that playback runs on: a small platform interface (default device, its
// configuration, a stream with a data and an error callback, play and pause), the SDL2
// implementation of it, and PlayerOutput, the open output the player holds.
//
// Thread-safety: the platform and PlayerOutput are used on the window thread; the data and error
// callbacks run on the platform's audio thread. The error handler and the player only try the
// lock of `error_text`.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "player/renderer.hpp"

namespace sorvik::player {

struct OutputConfig {
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    SampleFormat format = SampleFormat::F32;
};

enum class StreamError { Rerouted, RealtimeRefused, Underrun, Other };

// Interleaved device buffer, when its first frame is heard, when the callback runs (nanoseconds
// of the steady clock).
using DataCallback = std::function<void(std::span<std::byte>, std::uint64_t, std::uint64_t)>;
using ErrorCallback = std::function<void(StreamError, const std::string&)>;

class OutputStream {
public:
    virtual ~OutputStream() = default;
    virtual Status play() = 0;
    virtual Status pause() = 0;
};

class AudioPlatform {
public:
    virtual ~AudioPlatform() = default;
    // Whether there is a default output device, and its name when it can be read.
    struct Device {
        std::optional<std::string> name;
    };
    virtual std::optional<Device> default_device() = 0;
    virtual Result<OutputConfig> default_config() = 0;
    virtual Result<std::unique_ptr<OutputStream>> build_stream(const OutputConfig& config, DataCallback data,
                                                               ErrorCallback error) = 0;
};

// SDL2's audio: plays through PulseAudio on a desktop; SDL_AUDIODRIVER="disk" or "dummy" lets it
// run without a sound card.
std::unique_ptr<AudioPlatform> sdl_platform();

struct OutputFlags {
    std::atomic<bool> failed{false};
    std::atomic<bool> rerouted{false};
    std::mutex text_mutex;
    std::optional<std::string> error_text;
};

void on_stream_error(OutputFlags& flags, StreamError error, const std::string& text);

struct PlayerOutput {
    std::unique_ptr<OutputStream> stream;
    std::optional<Instant> idle_since;
    std::shared_ptr<OutputFlags> flags;
    std::optional<std::string> device_name;
    bool started = false;
};

// The renderer reads the time from `now`, the player's own clock, so the stamps it compares with
// the player's stay on one clock; it is called on the audio thread.
Result<PlayerOutput> open_output(AudioPlatform& platform, const std::shared_ptr<PlaybackShared>& shared,
                                 const Recording& buffer, double start_seconds, std::function<Instant()> now);

}  // namespace sorvik::player
