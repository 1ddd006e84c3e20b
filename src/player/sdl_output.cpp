// SDL2 behind the playback platform interface.
#include <SDL2/SDL.h>

#include <chrono>

#include "player/output.hpp"

namespace sorvik::player {
namespace {

std::uint64_t steady_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

std::optional<SampleFormat> from_sdl(SDL_AudioFormat f) {
    switch (f) {
        case AUDIO_F32SYS: return SampleFormat::F32;
        case AUDIO_S8: return SampleFormat::I8;
        case AUDIO_U8: return SampleFormat::U8;
        case AUDIO_S16SYS: return SampleFormat::I16;
        case AUDIO_U16SYS: return SampleFormat::U16;
        case AUDIO_S32SYS: return SampleFormat::I32;
        default: return std::nullopt;
    }
}

SDL_AudioFormat to_sdl(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8: return AUDIO_S8;
        case SampleFormat::U8: return AUDIO_U8;
        case SampleFormat::I16: return AUDIO_S16SYS;
        case SampleFormat::U16: return AUDIO_U16SYS;
        case SampleFormat::I32: return AUDIO_S32SYS;
        default: return AUDIO_F32SYS;
    }
}

// What the callback holds; SDL calls it with a plain pointer.
struct CallbackState {
    DataCallback data;
    std::uint32_t rate = 1;
    std::uint32_t frame_bytes = 1;
};

void sdl_callback(void* user, Uint8* stream, int len) {
    auto* state = static_cast<CallbackState*>(user);
    const std::uint64_t now = steady_ns();
    // SDL reports no play-out time; one device buffer ahead is the closest figure it gives.
    const std::uint64_t frames = static_cast<std::uint64_t>(len) / state->frame_bytes;
    const std::uint64_t ahead = frames * 1'000'000'000ULL / state->rate;
    state->data(std::span<std::byte>(reinterpret_cast<std::byte*>(stream), static_cast<std::size_t>(len)), now + ahead,
                now);
}

class SdlStream final : public OutputStream {
public:
    SdlStream(SDL_AudioDeviceID id, std::unique_ptr<CallbackState> state) : id_(id), state_(std::move(state)) {}
    ~SdlStream() override { SDL_CloseAudioDevice(id_); }
    Status play() override {
        SDL_PauseAudioDevice(id_, 0);
        return {};
    }
    Status pause() override {
        SDL_PauseAudioDevice(id_, 1);
        return {};
    }

private:
    SDL_AudioDeviceID id_;
    std::unique_ptr<CallbackState> state_;
};

class SdlPlatform final : public AudioPlatform {
public:
    SdlPlatform() { ok_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }
    ~SdlPlatform() override {
        if (ok_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::optional<Device> default_device() override {
        if (!ok_) return std::nullopt;
        char* name = nullptr;
        SDL_AudioSpec device_format{};
        if (SDL_GetDefaultAudioInfo(&name, &device_format, 0) == 0) {
            Device d{name ? std::optional<std::string>(name) : std::nullopt};
            SDL_free(name);
            return d;
        }
        // Drivers without a device list (the disk and dummy ones) still open a default device.
        if (SDL_GetNumAudioDevices(0) != 0) return Device{};
        return std::nullopt;
    }

    Result<OutputConfig> default_config() override {
        if (!ok_) return fail_msg(SDL_GetError());
        OutputConfig c;
        char* name = nullptr;
        SDL_AudioSpec device_format{};
        if (SDL_GetDefaultAudioInfo(&name, &device_format, 0) == 0) {
            SDL_free(name);
            if (device_format.freq > 0) c.sample_rate = static_cast<std::uint32_t>(device_format.freq);
            if (device_format.channels > 0) c.channels = device_format.channels;
            if (auto f = from_sdl(device_format.format)) c.format = *f;
        }
        return c;
    }

    Result<std::unique_ptr<OutputStream>> build_stream(const OutputConfig& config, DataCallback data,
                                                       ErrorCallback) override {
        // SDL2 reports a lost device only through its event queue and the device status; the
        // player sees such a stream stop producing sound, not a callback.
        auto state = std::make_unique<CallbackState>();
        state->data = std::move(data);
        state->rate = std::max<std::uint32_t>(config.sample_rate, 1);
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(config.sample_rate);
        want.channels = static_cast<Uint8>(config.channels);
        want.format = to_sdl(config.format);
        want.samples = 1024;
        want.callback = sdl_callback;
        want.userdata = state.get();
        state->frame_bytes = static_cast<std::uint32_t>(SDL_AUDIO_BITSIZE(want.format) / 8 * config.channels);
        SDL_AudioSpec have{};
        const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (id == 0) return fail_msg(SDL_GetError());
        return std::unique_ptr<OutputStream>(std::make_unique<SdlStream>(id, std::move(state)));
    }

private:
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<AudioPlatform> sdl_platform() { return std::make_unique<SdlPlatform>(); }

}  // namespace sorvik::player
