/*
 * Exercises the Windows capture helpers against an emulated audio engine: format parsing, sample
 * conversion, endpoint naming and choice, error texts, packet draining, waiting and client set-up.
 * The pure functions run over tables of inputs and expected results. Tests that need a device
 * register endpoints on an EmulatedEngine first, fetch them through its enumerator and then script
 * packets or failures. DrainFixture goes further and holds a started client, so a test queues
 * packets, delivers them and drains them in that order, on its own thread.
 */
#include "audio/windows/capture.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "audio/devices.hpp"
#include "audio/windows/emulated.hpp"

namespace sorvik::audio::windows::capture {
namespace {

TEST(WaveFormat, ParsesEveryLayoutAndRefusesTheRest) {
    WaveFormat short_ext = extensible_format(true, 48000, 2, 32, 4);
    // An extensible header needs 22 extension bytes. At 21 it is one short, so the format is
    // refused by its tag, 0xfffe, although its sub-format is a valid float one.
    short_ext.extension_size = 21;
    WaveFormat odd_guid = extensible_format(true, 48000, 2, 32, 4);
    // The number lands in the first field of the GUID, which is why the expected error begins with
    // 00000007 while the rest is the usual audio suffix.
    odd_guid.sub_format = subformat_guid(7);
    // Only the rate is zero here. Channels and alignment are fine, so the rate alone must be
    // enough for a refusal.
    WaveFormat degenerate = pcm_format(kFormatPcm, 0, 2, 16, 2);
    struct Case {
        WaveFormat format;
        // Empty means the format must be refused, and then the error below is compared in full.
        std::optional<SampleKind> kind;
        std::string error;
    };
    // The last argument of the builders is bytes per sample, not per frame: the degenerate case
    // passes 2 with two channels and its error reports align 4. Storage size selects the integer
    // kind, so 24 bits in 3 bytes give I24, while 24 bits in 4 bytes are read as I32.
    const Case cases[] = {
        {pcm_format(kFormatFloat, 48000, 2, 32, 4), SampleKind::F32, ""},
        {pcm_format(kFormatFloat, 48000, 2, 64, 8), SampleKind::F64, ""},
        {pcm_format(kFormatPcm, 44100, 1, 8, 1), SampleKind::U8, ""},
        {pcm_format(kFormatPcm, 44100, 1, 16, 2), SampleKind::I16, ""},
        {pcm_format(kFormatPcm, 44100, 2, 24, 3), SampleKind::I24, ""},
        {extensible_format(false, 96000, 2, 24, 4), SampleKind::I32, ""},
        {extensible_format(false, 96000, 2, 32, 4), SampleKind::I32, ""},
        {extensible_format(true, 48000, 8, 32, 4), SampleKind::F32, ""},
        {short_ext, std::nullopt, "unsupported wave format tag 0xfffe"},
        {pcm_format(0x55, 44100, 2, 16, 2), std::nullopt, "unsupported wave format tag 0x55"},
        {odd_guid, std::nullopt, "unsupported wave subformat 00000007-0000-0010-8000-00aa00389b71"},
        {degenerate, std::nullopt, "degenerate wave format (2 ch, 0 Hz, align 4)"},
        {pcm_format(kFormatFloat, 48000, 2, 16, 2), std::nullopt,
         "unsupported sample layout (float=true, 16 bits, 2 bytes/sample)"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_wave_format(&c.format);
        if (c.kind) {
            // A failed ASSERT leaves the test, so the fields below are not read from a result that
            // holds an error.
            ASSERT_TRUE(parsed) << parsed.error().full();
            EXPECT_EQ(parsed->kind, *c.kind);
            EXPECT_EQ(parsed->block_align, c.format.block_align);
            EXPECT_EQ(parsed->channels, c.format.channels);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error().full(), c.error);
        }
    }
    // A null pointer is an ordinary error for the parser, not a precondition of the caller.
    EXPECT_EQ(parse_wave_format(nullptr).error().full(), "null wave format");
}

TEST(ConvertBuffer, ScalesEachSampleKind) {
    // Builds a mono format, where a frame is one sample, so the frame count is simply the bytes
    // divided by the sample size.
    auto convert = [](SampleKind kind, std::uint32_t bytes_per_sample, std::vector<std::uint8_t> bytes) {
        StreamFormat f{bytes_per_sample, 48000, 1, kind};
        std::vector<float> out{9.0f};  // appended to, never cleared
        convert_buffer(f, bytes.data(), bytes.size(), static_cast<std::uint32_t>(bytes.size() / bytes_per_sample), out);
        // Removes the 9.0 put there beforehand. Had the conversion cleared the vector, this would
        // remove the first real sample instead and the comparison would fail.
        out.erase(out.begin());
        return out;
    };
    // Bytes are little-endian: 00 80 is -32768 and gives exactly -1, while FF 7F is 32767 and
    // stays just below 1 because both are divided by 32768.
    EXPECT_EQ(convert(SampleKind::I16, 2, {0x00, 0x80, 0xFF, 0x7F}), (std::vector<float>{-1.0f, 32767.0f / 32768}));
    // Unsigned 8-bit audio is centred on 128: (128-128)/128 = 0, (0-128)/128 = -1 and
    // (255-128)/128 = 127/128.
    EXPECT_EQ(convert(SampleKind::U8, 1, {128, 0, 255}), (std::vector<float>{0.0f, -1.0f, 127.0f / 128}));
    // 00 00 80 is 0x800000, which must be sign-extended from 24 bits to -8388608 to give -1.
    // Without that it would come out as +1. The second sample is the smallest step, 1/8388608.
    EXPECT_EQ(convert(SampleKind::I24, 3, {0x00, 0x00, 0x80, 0x01, 0x00, 0x00}),
              (std::vector<float>{-1.0f, 1.0f / 8388608}));
    // 0x80000000 is the lowest value and gives -1, and 0x40000000 is 2^30, which divided by 2^31
    // is 0.5.
    EXPECT_EQ(convert(SampleKind::I32, 4, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40}),
              (std::vector<float>{-1.0f, 0.5f}));
    std::vector<std::uint8_t> f64(8);
    // 0.25 has an exact float value, so narrowing from double loses nothing and the results can be
    // compared for equality.
    const double d = 0.25;
    std::memcpy(f64.data(), &d, 8);
    EXPECT_EQ(convert(SampleKind::F64, 8, f64), (std::vector<float>{0.25f}));
    std::vector<std::uint8_t> f32(4);
    const float x = -0.75f;
    std::memcpy(f32.data(), &x, 4);
    EXPECT_EQ(convert(SampleKind::F32, 4, f32), (std::vector<float>{-0.75f}));

    // More bytes than the frames hold are cut to the frames.
    StreamFormat i16{4, 48000, 2, SampleKind::I16};
    // Twelve bytes are three stereo frames of 4 bytes. Only two frames are announced, so 2 x 2 = 4
    // samples may come out.
    std::vector<std::uint8_t> three_frames(12, 0);
    std::vector<float> out;
    convert_buffer(i16, three_frames.data(), three_frames.size(), 2, out);
    EXPECT_EQ(out.size(), 4u);
}

TEST(Endpoints, KindAndLoopbackRules) {
    struct Case {
        std::optional<std::string> enumerator;
        std::optional<std::uint32_t> form_factor;
        std::string kind;
    };
    // The enumerator is matched without regard to case. Form factor 9 turns HDAUDIO from builtin
    // into hdmi and also decides for an unfamiliar enumerator, but SWD stays virtual despite it.
    // With neither value the kind is unknown.
    const Case cases[] = {
        {"usb", std::nullopt, "usb"},        {"SWD", 9, "virtual"},          {"HDAUDIO", 9, "hdmi"},
        {"HDAUDIO", 4, "builtin"},           {"HdAudio", std::nullopt, "builtin"},
        {"BthHFEnum", std::nullopt, "bluetooth"}, {"IntelAudio", std::nullopt, "builtin"},
        {"Vendor", 9, "hdmi"},               {std::nullopt, std::nullopt, "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(kind_from(c.enumerator, c.form_factor), c.kind) << c.enumerator.value_or("-");

    // A telling name is enough by itself, whatever the kind or form factor, and it may be in
    // capitals, followed by other text or in another language.
    EXPECT_TRUE(is_loopback_input("STEREO MIX (Realtek)", "usb", 4));
    EXPECT_TRUE(is_loopback_input("Mixage stéréo", "unknown", std::nullopt));
    EXPECT_TRUE(is_loopback_input("СТЕРЕО МИКШЕР", "unknown", std::nullopt));
    // Without such a name, a builtin device with the unknown form factor still counts as loopback.
    // The next two lines change one condition each, kind and then form factor, and both must give
    // false.
    EXPECT_TRUE(is_loopback_input("Microphone Array", "builtin", kFormFactorUnknown));
    EXPECT_FALSE(is_loopback_input("Microphone Array", "usb", kFormFactorUnknown));
    EXPECT_FALSE(is_loopback_input("Headset Microphone", "builtin", 4));
}

TEST(Endpoints, NamesDefaultsAndLookup) {
    EmulatedEngine engine;
    engine.add_endpoint({.id = "{mic-a}", .friendly_name = "  Desk Mic \n", .enumerator_name = "USB"});
    engine.add_endpoint({.id = "{mic-b}"});
    // Only the console role gets a default at first, so the fallback further down can be seen.
    engine.set_default(Direction::Capture, Role::Console, "{mic-b}");
    auto enumerator = *engine.create_enumerator();

    auto a = *endpoint_by_id(*enumerator, "{mic-a}");
    // Surrounding spaces and the line break are trimmed from the friendly name.
    EXPECT_EQ(*device_id(*a), (EndpointRef{"{mic-a}", "Desk Mic"}));
    auto b = *endpoint_by_id(*enumerator, "{mic-b}");
    EXPECT_EQ(*device_id(*b), (EndpointRef{"{mic-b}", "{mic-b}"}));  // no name: the id

    auto missing = endpoint_by_id(*enumerator, "{gone}");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().short_form(), "audio endpoint {gone} not found");

    // No communications default: the console one.
    EXPECT_EQ(*(*default_microphone(*enumerator))->id(), "{mic-b}");
    // With both roles set, the communications default wins over the console one.
    engine.set_default(Direction::Capture, Role::Communications, "{mic-a}");
    EXPECT_EQ(*(*default_microphone(*enumerator))->id(), "{mic-a}");
    engine.set_default(Direction::Capture, Role::Communications, std::nullopt);
    engine.set_default(Direction::Capture, Role::Console, std::nullopt);
    EXPECT_EQ(default_microphone(*enumerator).error().short_form(), "no default audio endpoint");
    // With no default this lookup returns an empty value, where default_microphone returns an
    // error.
    EXPECT_EQ(default_endpoint_id(*enumerator, Direction::Capture, Role::Console), std::nullopt);
}

TEST(Devices, CapturePreferenceOrder) {
    auto dev = [](std::string id, std::string kind, bool is_default) {
        AudioDevice d;
        d.id = std::move(id);
        d.kind = std::move(kind);
        d.is_default = is_default;
        return d;
    };
    std::vector<AudioDevice> list{dev("A", "virtual", false), dev("B", "builtin", false), dev("C", "virtual", true),
                                  dev("D", "usb", true), dev("E", "usb", false)};
    // Defaults come first (D, C), and virtual devices come last within both the default and the
    // other group. B and E also keep their order from the list.
    sort_capture_preference(list);
    std::string order;
    for (auto& d : list) order += d.id;
    EXPECT_EQ(order, "DCBEA");
}

TEST(CaptureErrors, UserFacingTexts) {
    // rfind with position 0 can only match at the very start, so a result of 0 is a prefix test.
    EXPECT_EQ(describe_capture_error(kAccessDenied, "IAudioClient::Initialize").full().rfind(
                  "IAudioClient::Initialize: access denied (", 0),
              0u);
    EXPECT_NE(describe_capture_error(kAccessDenied, "x").full().find("\"Let desktop apps access your microphone\""),
              std::string::npos);
    EXPECT_NE(describe_capture_error(kDeviceInUse, "IMMDevice::Activate(IAudioClient)")
                  .full()
                  .find("IMMDevice::Activate(IAudioClient): another app uses this device exclusively"),
              std::string::npos);
    // A code without its own hint gets the system's message and the number in hex.
    EXPECT_EQ(describe_capture_error(kFail, "op").full(), "op: Unspecified error (0x80004005)");
}

// A started client on an emulated endpoint, drained by hand.
struct DrainFixture : ::testing::Test {
    std::shared_ptr<EmulatedEngine> engine = std::make_shared<EmulatedEngine>();
    std::shared_ptr<Endpoint> endpoint;
    std::optional<CaptureClient> client;

    void SetUp() override {
        engine->add_endpoint({.id = "mic", .mix_format = pcm_format(kFormatPcm, 48000, 2, 16, 2)});
        endpoint = *(*engine->create_enumerator())->endpoint("mic");
        // A fatal failure in SetUp keeps the test body from running, so tests may use the client
        // without checking it.
        auto c = activate_client(*engine, *endpoint, 0);
        ASSERT_TRUE(c) << c.error().full();
        client.emplace(std::move(*c));
        ASSERT_TRUE(client->start());
    }
    // Writes interleaved stereo samples, low byte first. The default value converts to 16384/32768
    // = 0.5, and 480 frames become 960 samples.
    static EmulatedPacket packet(std::uint32_t frames, std::uint32_t flags, std::int16_t value = 16384) {
        EmulatedPacket p;
        p.frames = frames;
        p.flags = flags;
        for (std::uint32_t i = 0; i < frames * 2; ++i) {
            p.bytes.push_back(static_cast<std::uint8_t>(value));
            p.bytes.push_back(static_cast<std::uint8_t>(value >> 8));
        }
        return p;
    }
};

TEST_F(DrainFixture, EachPacketFlag) {
    auto [tx, rx] = util::make_channel<AudioChunk>();
    const Instant started = Clock::now();
    ChunkSender sender(tx, 48000, 2, started);
    engine->queue_packet("mic", packet(480, 0));
    // The packet still carries 0.5 in its bytes, but the silent flag outranks them and zeros are
    // expected.
    engine->queue_packet("mic", packet(480, kBufferSilent));
    // Missing data without the silent flag must also become silence of the packet's length: 240
    // frames give 480 zeros.
    EmulatedPacket null_data = packet(240, 0);
    null_data.null_data = true;
    engine->queue_packet("mic", null_data);
    engine->queue_packet("mic", packet(480, kBufferDataDiscontinuity | kBufferTimestampError));
    // The 64 extra bytes must not turn into samples: 100 frames give 200 samples.
    EmulatedPacket oversized = packet(100, 0);
    oversized.bytes.resize(oversized.bytes.size() + 64, 0x7F);
    engine->queue_packet("mic", oversized);
    EmulatedPacket skewed = packet(480, 0);
    skewed.skew_100ns = -50'000'000;  // five seconds in the past: the device clock is not trusted
    engine->queue_packet("mic", skewed);
    // The result is 1 although six packets were queued, so it does not count packets.
    ASSERT_EQ(engine->deliver("mic", 480), 1);

    std::vector<float> scratch;
    // An empty result means the drain ended without an error code.
    EXPECT_EQ(drain_packets(*engine, *client, scratch, sender, Clock::now()), std::nullopt);
    std::vector<AudioChunk> chunks;
    AudioChunk chunk;
    while (rx.try_recv(chunk) == util::RecvStatus::Item) chunks.push_back(std::move(chunk));
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_EQ(chunks[0].samples, std::vector<float>(960, 0.5f));
    EXPECT_EQ(chunks[1].samples, std::vector<float>(960, 0.0f));
    EXPECT_EQ(chunks[2].samples, std::vector<float>(480, 0.0f));
    EXPECT_EQ(chunks[3].samples.size(), 960u);
    EXPECT_EQ(chunks[4].samples, std::vector<float>(200, 0.5f));
    EXPECT_EQ(chunks[5].samples.size(), 960u);
    EXPECT_EQ(client->discontinuities, 1u);
    // Start times must not run backwards, even across the packet with the timestamp error and the
    // one dated five seconds back.
    for (std::size_t i = 1; i < chunks.size(); ++i) EXPECT_GE(chunks[i].start, chunks[i - 1].start);
}

TEST_F(DrainFixture, FailuresEndTheDrainAfterTheReleasedChunkIsSent) {
    auto [tx, rx] = util::make_channel<AudioChunk>();
    ChunkSender sender(tx, 48000, 2, Clock::now());
    std::vector<float> scratch;
    engine->queue_packet("mic", packet(480, 0));
    engine->deliver("mic", 480);
    // Release fails when the samples have already been read, so the code is returned but the chunk
    // must still reach the receiver.
    engine->fail_call(CallSite::ReleaseBuffer, kFail);
    EXPECT_EQ(drain_packets(*engine, *client, scratch, sender, Clock::now()), kFail);
    AudioChunk chunk;
    EXPECT_EQ(rx.try_recv(chunk), util::RecvStatus::Item);

    engine->fail_call(CallSite::NextPacketSize, kDeviceInvalidated);
    EXPECT_EQ(drain_packets(*engine, *client, scratch, sender, Clock::now()), kDeviceInvalidated);
}

TEST(Wakeup, TimeOutCountsAsAWakeUpAndAFailedWaitDoesNot) {
    EmulatedEngine engine;
    CaptureShared shared("t", *engine.create_event());
    // Nothing signals this event, so the wait can only end by its 1 ms limit.
    const std::shared_ptr<Event> never[] = {*engine.create_event()};
    EXPECT_TRUE(wait_for_wakeup(engine, shared, never, std::chrono::milliseconds(1)));
    engine.fail_call(CallSite::Wait, kFail);
    EXPECT_FALSE(wait_for_wakeup(engine, shared, never, std::chrono::milliseconds(1)));
}

TEST(InitAudioClient, FailuresLeaveNothingOpen) {
    struct Case {
        CallSite site;
        HResult hr;
        std::string text;
    };
    const Case cases[] = {
        {CallSite::Activate, kDeviceInUse, "IMMDevice::Activate(IAudioClient): another app uses this device"},
        {CallSite::GetMixFormat, kFail, "IAudioClient::GetMixFormat: Unspecified error"},
        {CallSite::Initialize, kAccessDenied, "IAudioClient::Initialize: access denied"},
        {CallSite::CreateEvent, kFail, "CreateEventW: "},
        {CallSite::SetEventHandle, kFail, "IAudioClient::SetEventHandle: "},
        {CallSite::GetService, kFail, "GetService(IAudioCaptureClient): "},
    };
    // A new engine for each case keeps scripted failures and open counts from leaking into the
    // next one.
    for (const auto& c : cases) {
        EmulatedEngine engine;
        engine.add_endpoint({.id = "mic", .mix_format = pcm_format(kFormatFloat, 48000, 1, 32, 4)});
        auto endpoint = *(*engine.create_enumerator())->endpoint("mic");
        // Scripted after the endpoint has been fetched, so the failure meets activate_client and
        // not the preparation.
        engine.fail_call(c.site, c.hr);
        auto client = activate_client(engine, *endpoint, 0);
        ASSERT_FALSE(client);
        EXPECT_EQ(client.error().full().rfind(c.text, 0), 0u) << client.error().full();
        // When SetEventHandle fails, for instance, the client and its event already exist. Both
        // must be closed by the time the error is returned.
        EXPECT_EQ(engine.open_clients(), 0);
        EXPECT_EQ(engine.open_events(), 0);
    }
}

}  // namespace
}  // namespace sorvik::audio::windows::capture
