// The records every transcription engine hands to the rest of transcription, and the progress
// callback of every long step. They live in memory only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::transcribe {

// One word with its times, in seconds from the start of the track; `end` is never before
// `start`. A word that follows a space keeps that leading space.
struct EngineWord {
    std::string text;
    double start = 0.0;
    double end = 0.0;

    bool operator==(const EngineWord&) const = default;
};

// One transcript line. `text` is trimmed and never empty when an engine builds it; `words` is
// empty when the engine gives no word times.
struct EngineSegment {
    std::string text;
    std::vector<EngineWord> words;
    std::optional<std::string> speaker;
    std::optional<std::string> lang;
    std::optional<float> confidence;  // 0 to 1
    double start = 0.0;
    double end = 0.0;

    bool operator==(const EngineSegment&) const = default;
};

// A stage text and a fraction meant to lie in 0..1. Called only on the thread that runs the
// step, synchronously.
using TranscribeProgress = std::function<void(std::string_view stage, float fraction)>;

}  // namespace sorvik::transcribe
