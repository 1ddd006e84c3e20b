// The one place where the program chooses its audio back-end: the emulated engine when
// SORVIK_TEST_AUDIO names a scenario file (tests of the finished program), else the audio server
// (PulseAudio, or PipeWire through its PulseAudio service). Without a server the result is the
// error that no audio server is running; devices are never made up.
#pragma once

#include <memory>

#include "audio/backend.hpp"
#include "base/error.hpp"

namespace sorvik::audio::platform {

Result<std::unique_ptr<AudioBackend>> open_backend();

}  // namespace sorvik::audio::platform
