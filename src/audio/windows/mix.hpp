// The per-process loopback mix lives in audio/loopback_mix.hpp; these names keep the loopback
// code's spelling.
#pragma once

#include "audio/loopback_mix.hpp"

namespace sorvik::audio::windows::loopback {
using audio::MixedBlock;
using audio::mix_queues;
using audio::TargetQueue;
}  // namespace sorvik::audio::windows::loopback
