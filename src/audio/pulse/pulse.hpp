// The audio back-end over a PulseAudio server (or PipeWire through its PulseAudio service):
// inputs are the server's sources (monitors left out) and outputs its sinks; the applications
// using the microphone are the owners of record streams, those playing audio the owners of
// playback streams; the microphone is recorded from a source, the computer's audio from the
// monitors of the target applications' playback streams or, failing that, of the default output.
//
// Thread-safety: a back-end is owned and used by one thread (its queries run on libpulse's
// threaded main loop, locked for each call); its capture streams run threads of their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/backend.hpp"
#include "audio/pulse/client.hpp"

namespace sorvik::audio::pulse {

inline constexpr std::string_view kBackendName = "pulseaudio";

// The device kind of a source or sink from its properties.
std::string device_kind(const DeviceFacts& device);
// Whether an input carries what the computer plays rather than a microphone.
bool is_loopback_input(const DeviceFacts& device);

// Connects to the server libpulse finds. No server: "no audio server is running" with the reason.
Result<std::unique_ptr<AudioBackend>> open_backend();

}  // namespace sorvik::audio::pulse
