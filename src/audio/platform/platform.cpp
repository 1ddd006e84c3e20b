/*
 * Asks for a test scenario before it turns to the audio server; a scenario that is named but fails
 * to load ends the open with an error and does not fall back to the server.
 */
#include "audio/platform/platform.hpp"

#include <fmt/format.h>

#include "audio/pulse/pulse.hpp"
#include "audio/windows/backend.hpp"
#include "audio/windows/scenario.hpp"

namespace sorvik::audio::platform {

Result<std::unique_ptr<AudioBackend>> open_backend() {
    if (std::optional<std::filesystem::path> scenario = windows::test_audio_scenario()) {
        auto engine = windows::load_scenario(*scenario);
        if (!engine)
            return fail(std::move(engine.error()).context(fmt::format("loading the test audio scenario {}", scenario->string())));
        return windows::make_backend(std::move(*engine));
    }
    return pulse::open_backend();
}

}  // namespace sorvik::audio::platform
