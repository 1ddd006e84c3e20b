// The order in which the recorder tries inputs.
#pragma once

#include <vector>

#include "audio/backend.hpp"

namespace sorvik::audio {

// Stable: default inputs first, "virtual" ones last, otherwise the engine's order.
void sort_capture_preference(std::vector<AudioDevice>& inputs);

}  // namespace sorvik::audio
