// Float samples (full scale ±1) to signed 16-bit PCM, the one place of both rules in use: the
// recorder's tracks, the mixes and the block writer round; a whole file written at once
// (write_wav_i16) and the audio sent to the remote transcription service truncate toward zero.
//
// Thread-safety: pure functions; any thread may call them at once. Real-time safe.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sorvik::audio {

// x × 32767 rounded half away from zero, limited to -32768..32767; NaN gives 0. Inputs below -1
// can reach -32768 (clamp x first for a symmetric range).
inline std::int16_t pcm16_rounded(float x) {
    if (std::isnan(x)) return 0;
    return static_cast<std::int16_t>(std::clamp(std::round(x * 32767.0f), -32768.0f, 32767.0f));
}

// x clamped to -1..1, × 32767, truncated toward zero; NaN gives 0.
inline std::int16_t pcm16_truncated(float x) {
    if (std::isnan(x)) return 0;
    return static_cast<std::int16_t>(std::clamp(x, -1.0f, 1.0f) * 32767.0f);
}

}  // namespace sorvik::audio
