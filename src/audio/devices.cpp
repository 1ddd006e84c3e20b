/*
 * Orders inputs for capture and turns a back-end's device lists into diagnosis lines.
 */
#include "audio/devices.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace sorvik::audio {

void sort_capture_preference(std::vector<AudioDevice>& inputs) {
    std::stable_sort(inputs.begin(), inputs.end(), [](const AudioDevice& a, const AudioDevice& b) {
        // False sorts before true, so a default virtual input (false, true) still precedes a
        // non-default USB one (true, false).
        return std::pair(!a.is_default, a.kind == "virtual") < std::pair(!b.is_default, b.kind == "virtual");
    });
}

// The two lists are checked independently: a failure in one still lets the other report, and a
// non-empty list adds nothing.
void append_device_notes(AudioBackend& backend, std::vector<std::string>& lines) {
    auto inputs = backend.input_devices();
    if (!inputs) lines.push_back(fmt::format("Could not list microphones: {}", inputs.error().full()));
    else if (inputs->empty()) lines.push_back("No active microphone found.");
    auto outputs = backend.output_devices();
    if (!outputs) lines.push_back(fmt::format("Could not list output devices: {}", outputs.error().full()));
    else if (outputs->empty()) lines.push_back("No active output device found (system audio capture needs one).");
}

}  // namespace sorvik::audio
