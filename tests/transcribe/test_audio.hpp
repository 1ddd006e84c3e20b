// Audio for the engine tests: seeded noise at 16 kHz, so every run decodes the same input.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace sorvik::transcribe::testing_audio {

inline std::vector<float> noise(double seconds, unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> d(0.0f, 0.1f);
    std::vector<float> s(std::size_t(seconds * 16000));
    for (auto& x : s) x = d(rng);
    return s;
}

}  // namespace sorvik::transcribe::testing_audio
