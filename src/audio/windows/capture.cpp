/*
 * Provides the steps of Windows audio capture: error texts, endpoint lookup and classification,
 * format parsing, sample conversion and the packet loop. activate_client takes an endpoint's mix
 * format and passes it to init_audio_client, which returns a CaptureClient that is ready but not
 * started. After start(), wait_for_wakeup blocks until an event fires, and read_packets, or
 * drain_packets on top of it, empties the queue and turns packets into interleaved floats. The
 * StreamFormat parsed at set-up is what the later conversion relies on.
 */
#include "audio/windows/capture.hpp"

#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "base/utf8.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace sorvik::audio::windows {

namespace {
// The cast lets failure codes, which have the top bit set, match the unsigned labels. Codes
// outside the list read "Unknown error", but win_error adds the hex value, so they can still be
// told apart.
std::string code_text(HResult hr) {
    switch (static_cast<std::uint32_t>(hr)) {
    case 0x80004005u: return "Unspecified error";
    case 0x80070005u: return "Access is denied.";
    case 0x80070490u: return "Element not found.";
    case 0x80010106u: return "Cannot change thread mode after it is set.";
    case 0x88890004u: return "The audio endpoint device has been unplugged, or the audio hardware or associated hardware resources have been reconfigured, disabled, removed, or otherwise made unavailable for use.";
    case 0x8889000Au: return "The device is already in use.";
    default: return "Unknown error";
    }
}
}  // namespace

ErrorChain win_error(HResult hr) {
    return ErrorChain::msg(fmt::format("{} (0x{:08X})", code_text(hr), static_cast<std::uint32_t>(hr)), ErrorKind::Os);
}

ErrorChain win_error_in(std::string operation, HResult hr) { return win_error(hr).context(std::move(operation)); }

// Writes the first field with its lowest byte first, so 3 becomes the bytes 03 00 00 00.
// parse_wave_format compares the result byte for byte with the device's sub_format.
Guid subformat_guid(std::uint32_t first_field) {
    Guid g{static_cast<std::uint8_t>(first_field), static_cast<std::uint8_t>(first_field >> 8),
           static_cast<std::uint8_t>(first_field >> 16), static_cast<std::uint8_t>(first_field >> 24),
           0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    return g;
}

}  // namespace sorvik::audio::windows

namespace sorvik::audio::windows::capture {

namespace {

const char* kLog = "sorvik::audio::windows::capture";

// The first three fields are read as little-endian numbers and the last eight bytes in memory
// order: subformat_guid(3) prints as 00000003-0000-0010-8000-00aa00389b71.
std::string guid_text(const Guid& g) {
    auto u16 = [&](int at) { return static_cast<unsigned>(g[at] | (g[at + 1] << 8)); };
    // g[3] is widened to unsigned before its shift, because a byte of 0x80 or more moved up by 24
    // would reach the sign bit of an int.
    const std::uint32_t d1 = g[0] | (g[1] << 8) | (g[2] << 16) | (static_cast<std::uint32_t>(g[3]) << 24);
    return fmt::format("{:08x}-{:04x}-{:04x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", d1, u16(4), u16(6),
                       g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
}

// Uses the match count of a case-insensitive replace as a search; the replaced text is thrown
// away.
bool contains_folded(const std::string& text, std::string_view word) {
    return util::replace_ignore_case(text, word, "").count > 0;
}

}  // namespace

// A missing default and a failed id read both give nullopt, so a caller cannot tell them apart.
std::optional<std::string> default_endpoint_id(DeviceEnumerator& enumerator, Direction direction, Role role) {
    auto endpoint = enumerator.default_endpoint(direction, role);
    if (!endpoint) return std::nullopt;
    auto id = (*endpoint)->id();
    if (!id) return std::nullopt;
    return *id;
}

// A property of nothing but spaces counts as missing, which lets device_id fall back to the id.
std::optional<std::string> endpoint_string_property(Endpoint& endpoint, Property key) {
    auto value = endpoint.string_property(key);
    if (!value) return std::nullopt;
    std::string trimmed(base::trim_unicode_space(*value));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

std::optional<std::uint32_t> endpoint_u32_property(Endpoint& endpoint) {
    return endpoint.u32_property(Property::FormFactor);
}

Result<EndpointRef> device_id(Endpoint& endpoint) {
    auto id = endpoint.id();
    if (!id) return fail(std::move(id.error()).context("IMMDevice::GetId"));
    // The name starts as a copy of the id, so a device without a friendly name still has something
    // to show. Only a failed id read is an error.
    EndpointRef ref{*id, *id};
    if (auto name = endpoint_string_property(endpoint, Property::FriendlyName)) ref.name = *name;
    return ref;
}

Result<std::shared_ptr<Endpoint>> endpoint_by_id(DeviceEnumerator& enumerator, const std::string& id) {
    auto endpoint = enumerator.endpoint(id);
    if (!endpoint) return fail(std::move(endpoint.error()).context(fmt::format("audio endpoint {} not found", id)));
    return endpoint;
}

Result<std::shared_ptr<Endpoint>> default_microphone(DeviceEnumerator& enumerator) {
    // Any failure for the communications role leads on to the console role, and only the console
    // error is reported.
    if (auto e = enumerator.default_endpoint(Direction::Capture, Role::Communications)) return e;
    auto console = enumerator.default_endpoint(Direction::Capture, Role::Console);
    if (!console) return fail(std::move(console.error()).context("no default audio endpoint"));
    return console;
}

Result<bool> endpoint_muted(const std::optional<std::string>& id, DeviceEnumerator& enumerator) {
    auto endpoint = SORVIK_TRY(id ? endpoint_by_id(enumerator, *id) : default_microphone(enumerator));
    std::shared_ptr<EndpointVolume> volume;
    if (HResult hr = endpoint->activate_endpoint_volume(volume); failed(hr))
        return fail(win_error_in("IMMDevice::Activate(IAudioEndpointVolume)", hr));
    // A success code without an interface becomes an error before the pointer is used.
    if (!volume) return fail(win_error_in("IMMDevice::Activate(IAudioEndpointVolume)", kFail));
    bool muted = false;
    if (HResult hr = volume->get_mute(muted); failed(hr)) return fail(win_error_in("IAudioEndpointVolume::GetMute", hr));
    return muted;
}

// The order of the tests decides. A bus name that settles the kind wins over the form factor, so
// "USB" with a digital display stays "usb". HDAUDIO is left for last because it can carry both
// kinds: with a digital display it is "hdmi", otherwise "builtin".
std::string kind_from(std::optional<std::string> enumerator_name, std::optional<std::uint32_t> form_factor) {
    std::string name = enumerator_name.value_or("");
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (name == "SW" || name == "SWD" || name == "ROOT" || name == "MMDEVAPI") return "virtual";
    if (name == "USB") return "usb";
    if (name == "PCI" || name == "ACPI" || name == "SNDW" || name == "AVSBUS" || name == "INTELAUDIO") return "builtin";
    if (name == "BTHENUM" || name == "BTHLE" || name == "BTHHFENUM" || name == "BTHLEDEVICE") return "bluetooth";
    // An empty form factor never equals the constant, so a missing value falls through to the last
    // line.
    if (form_factor == kFormFactorDigitalDisplay) return "hdmi";
    return name == "HDAUDIO" ? "builtin" : "unknown";
}

std::string endpoint_kind(Endpoint& endpoint) {
    auto name = endpoint_string_property(endpoint, Property::EnumeratorName);
    std::string upper = name.value_or("");
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Asking without a form factor shows whether the bus name is enough. Two cases stay open:
    // "unknown", and HDAUDIO, whose "builtin" may still turn into "hdmi".
    const std::string kind = kind_from(name, std::nullopt);
    // The form factor is read only where it can change the answer.
    if (kind != "unknown" && upper != "HDAUDIO") return kind;
    return kind_from(name, endpoint_u32_property(endpoint));
}

bool is_loopback_input(const std::string& friendly_name, const std::string& kind,
                       std::optional<std::uint32_t> form_factor) {
    static constexpr std::string_view kWords[] = {
        "stereo mix", "stereomix", "ステレオ ミキサー", "ステレオミキサー", "立体声混音", "立體聲混音",
        "스테레오 믹스", "mezcla estéreo", "mixage stéréo", "stereomischung", "missaggio stereo",
        "mixagem estéreo", "стерео микшер", "what u hear", "wave out mix", "blackhole", "soundflower",
        "loopback audio"};
    // A word may stand anywhere in the name, so "Stereo Mix (Some Card)" matches through "stereo
    // mix".
    for (auto word : kWords)
        if (contains_folded(friendly_name, word)) return true;
    // A form factor that could not be read is nullopt, which differs from kFormFactorUnknown, so a
    // failed read does not turn a built-in microphone into a loopback input.
    return kind == "builtin" && form_factor == kFormFactorUnknown;
}

Result<StreamFormat> parse_wave_format(const WaveFormat* f) {
    if (f == nullptr) return fail_msg("null wave format");
    bool is_float = false;
    if (f->format_tag == kFormatPcm) {
        is_float = false;
    } else if (f->format_tag == kFormatFloat) {
        is_float = true;
    } else if (f->format_tag == kFormatExtensible && f->extension_size >= 22) {
        // sub_format is read only when the extension is at least 22 bytes long, the size that
        // includes it; a shorter one ends in the unsupported tag error below.
        if (f->sub_format == subformat_guid(3)) is_float = true;
        else if (f->sub_format == subformat_guid(1)) is_float = false;
        else return fail_fmt("unsupported wave subformat {}", guid_text(f->sub_format));
    } else {
        return fail_fmt("unsupported wave format tag {:#x}", f->format_tag);
    }
    // Zero channels would make the division below fail, and a zero rate or block size describes no
    // usable stream.
    if (f->channels == 0 || f->samples_per_sec == 0 || f->block_align == 0)
        return fail_fmt("degenerate wave format ({} ch, {} Hz, align {})", f->channels, f->samples_per_sec,
                        f->block_align);
    // The space one sample takes, which can be larger than its bit count: block_align 8 with 2
    // channels gives 4 bytes, even for 24-bit samples.
    const unsigned bytes = f->block_align / f->channels;
    const unsigned bits = f->bits_per_sample;
    std::optional<SampleKind> kind;
    if (is_float) {
        if (bits == 32 && bytes == 4) kind = SampleKind::F32;
        if (bits == 64 && bytes == 8) kind = SampleKind::F64;
    } else {
        if (bits == 8 && bytes == 1) kind = SampleKind::U8;
        if (bits == 16 && bytes == 2) kind = SampleKind::I16;
        if (bits == 24 && bytes == 3) kind = SampleKind::I24;
        // 24 bits in a 4-byte slot are read as one whole 32-bit integer and scaled like it; packed
        // 24-bit samples take the I24 path above.
        if ((bits == 24 || bits == 32) && bytes == 4) kind = SampleKind::I32;
    }
    if (!kind) return fail_fmt("unsupported sample layout (float={}, {} bits, {} bytes/sample)", is_float, bits, bytes);
    return StreamFormat{f->block_align, f->samples_per_sec, f->channels, *kind};
}

// Appends to out without clearing it, so the caller empties it first. Float input is copied
// without clipping; integer input is scaled so that its lowest value becomes -1.0.
void convert_buffer(const StreamFormat& format, const std::uint8_t* data, std::size_t bytes, std::uint32_t frames,
                    std::vector<float>& out) {
    // Takes the smaller of the two sizes: 480 frames of 8 bytes allow 3840 bytes, even if the
    // buffer claims more. The loops also leave out an incomplete sample at the end.
    bytes = std::min<std::size_t>(bytes, static_cast<std::size_t>(frames) * format.block_align);
    const std::uint8_t* p = data;
    switch (format.kind) {
    case SampleKind::F32:
        for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
            float v;
            // Copied bytewise because the buffer is a plain byte pointer with no promise of float
            // alignment.
            std::memcpy(&v, p + i, 4);
            out.push_back(v);
        }
        break;
    case SampleKind::F64:
        for (std::size_t i = 0; i + 8 <= bytes; i += 8) {
            double v;
            std::memcpy(&v, p + i, 8);
            out.push_back(static_cast<float>(v));
        }
        break;
    case SampleKind::I16:
        for (std::size_t i = 0; i + 2 <= bytes; i += 2) {
            // The cast to 16 bits restores the sign: the bytes 00 80 give 32768, which becomes
            // -32768 and then -1.0.
            const auto v = static_cast<std::int16_t>(p[i] | (p[i + 1] << 8));
            out.push_back(static_cast<float>(v) * (1.0f / 32768.0f));
        }
        break;
    case SampleKind::I24:
        for (std::size_t i = 0; i + 3 <= bytes; i += 3) {
            std::int32_t v = p[i] | (p[i + 1] << 8) | (p[i + 2] << 16);
            // Extends the sign from bit 23: FF FF FF reads as 16777215, and minus 16777216 that is
            // -1.
            if (v & 0x800000) v -= 0x1000000;
            out.push_back(static_cast<float>(v) * (1.0f / 8388608.0f));
        }
        break;
    case SampleKind::I32:
        for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
            std::int32_t v;
            std::memcpy(&v, p + i, 4);
            // Rounding to float happens at the end, so the largest value, 2147483647, comes out as
            // exactly 1.0.
            out.push_back(static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0)));
        }
        break;
    case SampleKind::U8:
        // Unsigned samples have their silence at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives
        // 0.9921875.
        for (std::size_t i = 0; i < bytes; ++i) out.push_back((static_cast<float>(p[i]) - 128.0f) * (1.0f / 128.0f));
        break;
    }
}

// The two failures that a user can resolve in the settings get advice, with the system text kept
// in brackets; other codes give just the operation and that text.
ErrorChain describe_capture_error(HResult hr, const std::string& operation) {
    const std::string system = win_error(hr).full();
    switch (static_cast<std::uint32_t>(hr)) {
    case 0x8889000Au:
        return ErrorChain::msg(fmt::format(
            "{}: another app uses this device exclusively ({}). Turn off \"Allow applications to take exclusive "
            "control of this device\" in Control Panel → Sound → Recording → the microphone → Properties → Advanced",
            operation, system));
    case 0x80070005u:
        return ErrorChain::msg(fmt::format(
            "{}: access denied ({}). Check Settings → Privacy & security → Microphone → \"Let desktop apps access "
            "your microphone\"",
            operation, system));
    default:
        return ErrorChain::msg(fmt::format("{}: {}", operation, system));
    }
}

CaptureClient::CaptureClient(StreamFormat f, std::shared_ptr<CaptureService> c, std::shared_ptr<AudioClient> cl,
                             std::shared_ptr<Event> e, std::int64_t qpc)
    : format(f), capture(std::move(c)), client(std::move(cl)), event(std::move(e)), qpc_frequency(qpc) {}

CaptureClient::~CaptureClient() {
    // Stops only a stream that start() got running. The client is tested too, since moving a
    // shared_ptr out leaves it null. A failed stop is ignored, as a destructor has no way to
    // report it.
    if (started && client) (void)client->stop();
}

Status CaptureClient::start() {
    const HResult hr = client->start();
    if (failed(hr)) return fail(win_error_in("IAudioClient::Start", hr));
    started = true;
    return {};
}

// Follows the order WASAPI asks for: initialize, then the event handle, then the capture service.
// The stream is left stopped, and the caller must call start() on the result.
Result<CaptureClient> init_audio_client(Engine& engine, std::shared_ptr<AudioClient> client, std::uint32_t extra_flags,
                                        const WaveFormat* format) {
    // Parsing first rejects a null or unsupported format before the client is initialized, which
    // also makes the dereference of format below valid.
    const StreamFormat parsed = SORVIK_TRY(parse_wave_format(format));
    // The event flag is added for every caller, because the stream signals its packets through the
    // event set below.
    if (HResult hr = client->initialize(extra_flags | kStreamEventCallback, 2'000'000, *format); failed(hr))
        return fail(describe_capture_error(hr, "IAudioClient::Initialize"));
    auto event = engine.create_event();
    if (!event) return fail(std::move(event.error()).context("CreateEventW"));
    if (HResult hr = client->set_event_handle(*event); failed(hr))
        return fail(win_error_in("IAudioClient::SetEventHandle", hr));
    std::shared_ptr<CaptureService> service;
    // Success without a service is reported as kFail, so a returned CaptureClient always holds
    // one.
    if (HResult hr = client->capture_service(service); failed(hr) || !service)
        return fail(win_error_in("GetService(IAudioCaptureClient)", failed(hr) ? hr : kFail));
    return CaptureClient(parsed, std::move(service), std::move(client), std::move(*event),
                         engine.qpc_frequency().value_or(0));
}

Result<CaptureClient> activate_client(Engine& engine, Endpoint& endpoint, std::uint32_t extra_flags) {
    std::shared_ptr<AudioClient> client;
    if (HResult hr = endpoint.activate_client(client); failed(hr))
        return fail(describe_capture_error(hr, "IMMDevice::Activate(IAudioClient)"));
    auto format = client->mix_format();
    if (!format) return fail(std::move(format.error()).context("IAudioClient::GetMixFormat"));
    // The read can succeed and still hold no format; the null then comes back as "null wave
    // format". The pointer leads into the local format, which lives until this call ends.
    return init_audio_client(engine, std::move(client), extra_flags, *format ? &**format : nullptr);
}

std::optional<HResult> drain_packets(Engine& engine, CaptureClient& client, std::vector<float>& samples,
                                     ChunkSender& sender, Instant now) {
    return read_packets(engine, client, samples, now,
                        [&](const std::vector<float>& block, std::uint32_t, std::optional<Instant> start) {
                            // The sender gets its own copy, because the block is the samples
                            // buffer that the next packet overwrites.
                            sender.stamp_and_send(std::vector<float>(block.begin(), block.end()), start, now);
                        });
}

// Returns nullopt once the queue is empty, or the first failed code. Packets passed on before a
// failure stay delivered, and samples is scratch space whose old content is lost.
std::optional<HResult> read_packets(Engine& engine, CaptureClient& client, std::vector<float>& samples, Instant now,
                                    const PacketSink& on_packet) {
    for (;;) {
        std::uint32_t size = 0;
        if (HResult hr = client.capture->next_packet_size(size); failed(hr)) return hr;
        if (size == 0) return std::nullopt;
        Packet packet;
        if (HResult hr = client.capture->get_buffer(packet); failed(hr)) return hr;
        // WASAPI can report success with an empty buffer; there is then nothing to release.
        if (packet.frames == 0) return std::nullopt;
        samples.clear();
        const std::size_t wanted = static_cast<std::size_t>(packet.frames) * client.format.channels;
        if (packet.data != nullptr && (packet.flags & kBufferSilent) == 0)
            convert_buffer(client.format, packet.data,
                           std::min(packet.bytes, static_cast<std::size_t>(packet.frames) * client.format.block_align),
                           packet.frames, samples);
        // Silent packets and those without data were not converted, so this fills them with zeros;
        // a short one is padded. The sink therefore gets frames times channels values, such as 960
        // for 480 stereo frames, and silence keeps its length.
        samples.resize(wanted, 0.0f);
        // Released once the data is copied, so a slow sink does not hold the device buffer. The
        // result is checked after on_packet, which means a failed release does not lose this
        // packet.
        const HResult released = client.capture->release_buffer(packet.frames);
        if (packet.flags & kBufferDataDiscontinuity) {
            ++client.discontinuities;
            // Logs the first three gaps and then each hundredth, so a stream with many gaps does
            // not flood the log.
            if (client.discontinuities < 4 || client.discontinuities % 100 == 0)
                util::log::get(kLog)->debug("WASAPI data discontinuity (#{})", client.discontinuities);
        }
        std::optional<Instant> start;
        // With the timestamp error flag set, the position cannot be used and the sink gets an
        // empty start.
        if ((packet.flags & kBufferTimestampError) == 0)
            start = device_time(client.qpc_frequency, packet.qpc_position, engine.qpc_now(), now);
        on_packet(samples, packet.frames, start);
        if (failed(released)) return released;
    }
}

bool wait_for_wakeup(Engine& engine, const CaptureShared& shared, std::span<const std::shared_ptr<Event>> events,
                     std::chrono::milliseconds timeout) {
    std::vector<std::shared_ptr<Event>> all;
    all.reserve(events.size() + 1);
    // Waiting on the stop event as well lets a stop request end the wait at once. The result tells
    // only that some event fired, not which, so the caller must check for a stop itself.
    all.push_back(shared.stop_event);
    all.insert(all.end(), events.begin(), events.end());
    return engine.wait_any(all, timeout).has_value();
}

}  // namespace sorvik::audio::windows::capture
