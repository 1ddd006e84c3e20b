// Scripted audio for tests of the finished program: when SORVIK_TEST_AUDIO names a scenario file
// (ignored on Windows), the emulated engine is built from it. It is never chosen in place of a
// real engine without that variable.
//
// The file is one JSON object; every member is optional:
//   "endpoints": [{"id", "direction": "capture"|"render", "name", "enumerator", "form_factor",
//                  "format": {"tag": "pcm"|"float"|"extensible-pcm"|"extensible-float",
//                             "rate", "channels", "bits", "container"},
//                  "muted", "tone_hz", "amplitude"}],
//   "defaults":  [{"direction", "role": "console"|"communications", "id"}],
//   "processes": [{"pid", "parent", "exe", "path"}],
//   "sessions":  [{"endpoint", "pid", "state": "active"|"inactive"|"expired", "system_sounds"}],
//   "pacing_ms": packets are delivered every so many milliseconds (0: never).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "audio/windows/emulated.hpp"
#include "base/error.hpp"

namespace sorvik::audio::windows {

inline constexpr const char* kTestAudioVariable = "SORVIK_TEST_AUDIO";

// The scenario file the environment names, if any.
std::optional<std::filesystem::path> test_audio_scenario();

Result<std::shared_ptr<EmulatedEngine>> parse_scenario(std::string_view text);
Result<std::shared_ptr<EmulatedEngine>> load_scenario(const std::filesystem::path& path);

}  // namespace sorvik::audio::windows
