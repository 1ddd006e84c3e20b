// The back-end over our audio-engine layer (the Windows engine, or the emulated one in tests).
#pragma once

#include <memory>

#include "audio/backend.hpp"
#include "audio/windows/engine.hpp"
#include "base/error.hpp"

namespace sorvik::audio::windows {

Result<std::unique_ptr<AudioBackend>> make_backend(std::shared_ptr<Engine> engine);

}  // namespace sorvik::audio::windows
