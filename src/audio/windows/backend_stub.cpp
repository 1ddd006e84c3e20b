// Stands in until the engine-layer back-end is built.
#include "audio/windows/backend.hpp"

namespace sorvik::audio::windows {

Result<std::unique_ptr<AudioBackend>> make_backend(std::shared_ptr<Engine>) {
    return fail_msg("the audio back-end over the engine layer is not built yet");
}

}  // namespace sorvik::audio::windows
