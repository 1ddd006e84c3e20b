#include "audio/devices.hpp"

#include <algorithm>
#include <utility>

namespace sorvik::audio {

void sort_capture_preference(std::vector<AudioDevice>& inputs) {
    std::stable_sort(inputs.begin(), inputs.end(), [](const AudioDevice& a, const AudioDevice& b) {
        return std::pair(!a.is_default, a.kind == "virtual") < std::pair(!b.is_default, b.kind == "virtual");
    });
}

}  // namespace sorvik::audio
