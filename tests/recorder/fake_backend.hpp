// A scriptable audio back-end for the recorder's tests: the test says who uses the microphone,
// which inputs exist and which opens fail, and feeds samples into the streams the recorder opened.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/backend.hpp"

namespace sorvik::recorder::test {

// One opened stream, shared by the test (through FakeAudio) and the handle the recorder owns. A
// stream counts as open while it has a sender; after closing, the rest stays readable, so a test
// can still see which device was asked for.
struct FakeStream {
    std::optional<audio::ChunkTx> sender;
    std::string description;
    bool alive = true;
    std::optional<audio::EndpointRef> device;               // microphone streams
    std::optional<audio::SystemCaptureRequest> request;  // system streams
};

// The script and the log in one object. The back-end reads it through a shared pointer on each
// call, so a change made in the middle of a test takes effect at the recorder's next query or
// open.
struct FakeAudio {
    std::vector<audio::AudioApp> mic_users;
    bool mic_users_fail = false;
    std::vector<audio::AudioApp> players;
    std::vector<audio::AudioDevice> inputs;
    std::vector<std::string> failing_mics;  // endpoint ids ("" = the default input)
    bool system_fails = false;
    std::vector<std::shared_ptr<FakeStream>> mics;     // every microphone stream opened, in order
    std::vector<std::shared_ptr<FakeStream>> systems;  // every system stream opened

    // Searches from the back because closed streams stay in the list: after a reopen the newest
    // one with a sender is the live one. Null means the recorder has no microphone open.
    std::shared_ptr<FakeStream> open_mic_stream() const {
        for (auto it = mics.rbegin(); it != mics.rend(); ++it) {
            if ((*it)->sender) return *it;
        }
        return nullptr;
    }
    std::shared_ptr<FakeStream> open_system_stream() const {
        for (auto it = systems.rbegin(); it != systems.rend(); ++it) {
            if ((*it)->sender) return *it;
        }
        return nullptr;
    }
};

class FakeHandle : public audio::CaptureStream {
public:
    explicit FakeHandle(std::shared_ptr<FakeStream> s) : s_(std::move(s)) {}
    // Dropping the handle closes the stream, so the recorder may either call stop() or just
    // release it. Running stop() twice is harmless, since the second reset finds nothing.
    ~FakeHandle() override { stop(); }
    // A test can clear alive to make a stream look dead while its sender still exists; stop()
    // clears both.
    bool is_alive() const override { return s_->alive && s_->sender.has_value(); }
    std::string description() const override { return s_->description; }
    void stop() override {
        // Destroying the sender gives up this stream's end of the channel, and feed() then ignores
        // the stream.
        s_->sender.reset();
        s_->alive = false;
    }

private:
    std::shared_ptr<FakeStream> s_;
};

class FakeBackend : public audio::AudioBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeAudio> audio) : a_(std::move(audio)) {}
    std::string name() override { return "fake"; }
    Result<std::vector<audio::AudioApp>> mic_users() override {
        if (a_->mic_users_fail) return fail_msg("session query failed");
        return a_->mic_users;
    }
    Result<std::vector<audio::AudioApp>> audio_players() override { return a_->players; }
    Result<std::vector<audio::AudioDevice>> input_devices() override { return a_->inputs; }
    Result<std::vector<audio::AudioDevice>> output_devices() override { return std::vector<audio::AudioDevice>{}; }
    Result<std::unique_ptr<audio::CaptureStream>> open_mic(std::optional<audio::EndpointRef> device,
                                                           audio::ChunkTx sender) override {
        // No device means the default input and maps to the empty id, which is how failing_mics
        // names it.
        const std::string id = device ? device->id : std::string();
        for (const auto& f : a_->failing_mics) {
            // Returns before anything is logged, so mics holds successful opens and its size does
            // not count refused attempts.
            if (f == id) return fail_fmt("device {} refused", id.empty() ? "default" : id);
        }
        auto s = std::make_shared<FakeStream>();
        s->sender = std::move(sender);
        s->description = device ? device->name : "default input";
        s->device = device;
        // The log and the handle share the same FakeStream, so samples fed by the test reach the
        // recorder's channel and a stop by the recorder is visible to the test.
        a_->mics.push_back(s);
        return std::unique_ptr<audio::CaptureStream>(new FakeHandle(s));
    }
    Result<std::unique_ptr<audio::CaptureStream>> open_system(audio::SystemCaptureRequest request,
                                                              audio::ChunkTx sender) override {
        if (a_->system_fails) return fail_msg("loopback refused");
        auto s = std::make_shared<FakeStream>();
        s->sender = std::move(sender);
        // A request with target pids is described as application audio, one without as the whole
        // system's.
        s->description = request.target_pids ? "meeting app audio" : "all system audio";
        s->request = request;
        a_->systems.push_back(s);
        return std::unique_ptr<audio::CaptureStream>(new FakeHandle(s));
    }
    std::vector<std::string> diagnose() override { return {}; }
    std::optional<std::string> mic_silence_hint(std::optional<audio::EndpointRef>) override { return std::nullopt; }

private:
    std::shared_ptr<FakeAudio> a_;
};

// `seconds` of a constant-amplitude signal at 16 kHz mono from `at`.
inline void feed(FakeStream& s, audio::Instant at, double seconds, float amplitude) {
    // Feeding a closed stream does nothing, so a test that depends on the samples should first
    // check that the stream is open.
    if (!s.sender) return;
    // The fraction of a frame is cut off; 25.0 s gives 400000 frames, all sent as a single chunk.
    const std::size_t frames = static_cast<std::size_t>(seconds * 16000);
    audio::AudioChunk c;
    c.samples.assign(frames, amplitude);
    // Flipping the odd samples keeps the magnitude at the amplitude while the signal averages to
    // about zero, so it is a tone and not a constant offset.
    for (std::size_t i = 1; i < frames; i += 2) c.samples[i] = -amplitude;
    c.start = at;
    c.sample_rate = 16000;
    c.channels = 1;
    s.sender->send(std::move(c));
}

}  // namespace sorvik::recorder::test
