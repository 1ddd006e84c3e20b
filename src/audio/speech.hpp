// The sample rate of all speech work: recognition, speech detection, speaker separation, the
// audio sent to the remote transcription service and the track of an imported recording are
// mono at this rate.
#pragma once

#include <cstdint>

namespace sorvik::audio {

inline constexpr std::uint32_t kSpeechRateHz = 16000;

}  // namespace sorvik::audio
