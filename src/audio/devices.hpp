// The order in which the recorder tries inputs, and the device lines every back-end's diagnosis
// ends with.
#pragma once

#include <string>
#include <vector>

#include "audio/backend.hpp"

namespace sorvik::audio {

// Stable: default inputs first, "virtual" ones last, otherwise the engine's order.
void sort_capture_preference(std::vector<AudioDevice>& inputs);

// Appends to `lines` what `diagnose` says about the device lists of `backend`: a list that cannot
// be read, no active microphone, no active output device (system audio capture needs one).
void append_device_notes(AudioBackend& backend, std::vector<std::string>& lines);

}  // namespace sorvik::audio
