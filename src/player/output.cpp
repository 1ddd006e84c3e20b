/*
 * Opens the output that playback runs on and records what goes wrong with it. open_output joins a
 * renderer to a device stream: the data callback passes device buffers to the renderer, and the
 * error callback reports through OutputFlags. Both callbacks share ownership of what they touch,
 * so neither depends on the returned PlayerOutput staying alive.
 */
#include "player/output.hpp"

#include "util/log.hpp"

namespace sorvik::player {

// Sorts errors by whether the stream can go on: a reroute is only noted for Player::start_output,
// RealtimeRefused and Underrun are ignored, and Other marks the output as failed.
void on_stream_error(OutputFlags& flags, StreamError error, const std::string& text) {
    switch (error) {
        case StreamError::Rerouted:
            flags.rerouted = true;
            return;
        case StreamError::RealtimeRefused:
        case StreamError::Underrun:
            return;
        case StreamError::Other:
            break;
    }
    {
        // If the window thread holds the lock, the text is dropped rather than waited for, and
        // output_status falls back to a general message.
        std::unique_lock lock(flags.text_mutex, std::try_to_lock);
        if (lock.owns_lock()) flags.error_text = fmt::format("Audio output stopped: {}", text);
    }
    // Set after the text, so a reader that sees the failure finds the text if it was stored at
    // all.
    flags.failed = true;
}

namespace {

template <class T>
void render_as(OutputRenderer& r, std::span<std::byte> bytes, std::uint64_t playback_ns, std::uint64_t callback_ns,
               const std::function<Instant()>& now) {
    // Whole samples only: 10 bytes of a 4-byte type give a span of 2.
    std::span<T> out(reinterpret_cast<T*>(bytes.data()), bytes.size() / sizeof(T));
    r.render_buffer(out, playback_ns, callback_ns, now());
}

}  // namespace

Result<PlayerOutput> open_output(AudioPlatform& platform, const std::shared_ptr<PlaybackShared>& shared,
                                 const Recording& buffer, double start_seconds, std::function<Instant()> now) {
    auto flags = std::make_shared<OutputFlags>();
    auto device = platform.default_device();
    if (!device) return fail_msg("No audio output device");
    auto config = platform.default_config();
    if (!config) return fail(std::move(config.error()).context("Audio output configuration"));
    util::log::get("sorvik::player")
        ->info("player: output {} \u2014 {} Hz, {} ch, {}", device->name.value_or("?"), config->sample_rate,
               config->channels, format_name(config->format));
    auto renderer = std::make_shared<OutputRenderer>(shared, buffer, config->sample_rate, config->channels,
                                                     start_seconds);
    DataCallback data;
    // The format is settled once here, so a callback goes straight to its own conversion.
    switch (config->format) {
#define SORVIK_FORMAT(F, T)                                                                  \
    case SampleFormat::F:                                                                    \
        data = [renderer, now](std::span<std::byte> b, std::uint64_t p, std::uint64_t c) { render_as<T>(*renderer, b, p, c, now); }; \
        break;
        SORVIK_FORMAT(F32, float)
        SORVIK_FORMAT(F64, double)
        SORVIK_FORMAT(I8, std::int8_t)
        SORVIK_FORMAT(U8, std::uint8_t)
        SORVIK_FORMAT(I16, std::int16_t)
        SORVIK_FORMAT(U16, std::uint16_t)
        SORVIK_FORMAT(I24, I24Sample)
        SORVIK_FORMAT(I32, std::int32_t)
        SORVIK_FORMAT(U32, std::uint32_t)
#undef SORVIK_FORMAT
        default:
            // I64 and U64 end here, as they have no convert_sample.
            return fail_fmt("Unsupported audio output sample format {}", format_name(config->format));
    }
    ErrorCallback error = [flags](StreamError e, const std::string& text) { on_stream_error(*flags, e, text); };
    auto stream = platform.build_stream(*config, std::move(data), std::move(error));
    if (!stream) return fail(std::move(stream.error()).context("Opening audio output"));
    // On failure the stream is destroyed on return, so the caller gets no half-started output.
    if (auto played = (*stream)->play(); !played)
        return fail(std::move(played.error()).context("Starting audio output"));
    return PlayerOutput{.stream = std::move(*stream),
                        .idle_since = std::nullopt,
                        .flags = std::move(flags),
                        .device_name = std::move(device->name),
                        .started = true};
}

}  // namespace sorvik::player
