// The audio back-end over the Windows audio engine layer (named after its engine): the lists of who
// uses the microphone and who plays audio and of the input and output devices, microphone and
// system-audio capture, the set-up notes of `diagnose` and the hint for a silent microphone.
//
// It owns its thread's COM set-up and one cached device enumerator; a list query or mute read
// that fails is run once more on a freshly made enumerator, which stays cached afterwards.
//
// Thread-safety: a back-end is built by one thread and used only there (it lives in that
// thread's apartment). The capture threads it starts set up COM for themselves.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/backend.hpp"
#include "audio/windows/com.hpp"
#include "audio/windows/engine.hpp"
#include "base/error.hpp"

namespace sorvik::audio::windows {

// The back-end over `engine`; fails like init_com, or for a missing engine.
Result<std::unique_ptr<AudioBackend>> make_backend(std::shared_ptr<Engine> engine);

}  // namespace sorvik::audio::windows

namespace sorvik::audio::windows::com {

inline constexpr const char* kMutedHint =
    "It is muted in Windows: unmute it in Settings \u2192 System \u2192 Sound \u2192 Input (or with the "
    "microphone mute key).";
inline constexpr const char* kMicrophoneAccessTip =
    "If your voice is missing from recordings, check Settings \u2192 Privacy & security \u2192 Microphone "
    "\u2192 \"Let desktop apps access your microphone\".";

class WindowsAudioBackend final : public AudioBackend {
public:
    WindowsAudioBackend(std::shared_ptr<Engine> engine, ComApartment apartment,
                        std::shared_ptr<DeviceEnumerator> enumerator, std::optional<std::uint32_t> windows_build);
    // Releases the enumerator, then leaves the apartment.
    ~WindowsAudioBackend() override;

    std::string name() override;
    Result<std::vector<AudioApp>> mic_users() override;
    Result<std::vector<AudioApp>> audio_players() override;
    Result<std::vector<AudioDevice>> input_devices() override;
    Result<std::vector<AudioDevice>> output_devices() override;
    Result<std::unique_ptr<CaptureStream>> open_mic(std::optional<EndpointRef> device, ChunkTx sender) override;
    Result<std::unique_ptr<CaptureStream>> open_system(SystemCaptureRequest request, ChunkTx sender) override;
    std::vector<std::string> diagnose() override;
    std::optional<std::string> mic_silence_hint(std::optional<EndpointRef> device) override;

    // The cached enumerator, or a new one that is then cached ("creating IMMDeviceEnumerator"
    // over the engine's error; nothing is cached then).
    Result<std::shared_ptr<DeviceEnumerator>> device_enumerator();

private:
    template <class T>
    Result<T> query_with_retry(const std::function<Result<T>(DeviceEnumerator&)>& query);

    std::shared_ptr<Engine> engine_;
    ComApartment apartment_;  // declared before the enumerator, so it is left after its release
    std::shared_ptr<DeviceEnumerator> enumerator_;
    std::optional<std::uint32_t> windows_build_;
};

// Sets up COM on this thread, makes the enumerator and reads the Windows build.
Result<std::unique_ptr<AudioBackend>> init_com(std::shared_ptr<Engine> engine);

}  // namespace sorvik::audio::windows::com
