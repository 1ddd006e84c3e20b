// The emulated audio engine both service programs run on: a process named like a meeting
// application holds the microphone, so the service records by itself.
#pragma once

namespace sorvik::testing {

inline constexpr const char* kMeetingAppScenario = R"({
 "endpoints": [{"id": "{m}", "direction": "capture", "name": "Desk Mic", "tone_hz": 440, "amplitude": 0.5,
                "format": {"tag": "float", "rate": 48000, "channels": 2, "bits": 32}},
               {"id": "{s}", "direction": "render", "name": "Speakers", "tone_hz": 660, "amplitude": 0.4,
                "format": {"tag": "pcm", "rate": 44100, "channels": 2, "bits": 16}}],
 "defaults": [{"direction": "capture", "role": "console", "id": "{m}"},
              {"direction": "capture", "role": "communications", "id": "{m}"},
              {"direction": "render", "role": "console", "id": "{s}"},
              {"direction": "render", "role": "communications", "id": "{s}"}],
 "processes": [{"pid": 9, "exe": "zoom.exe", "path": "C:\\Zoom\\zoom.exe"}],
 "sessions": [{"endpoint": "{m}", "pid": 9}, {"endpoint": "{s}", "pid": 9}],
 "pacing_ms": 10})";

}  // namespace sorvik::testing
