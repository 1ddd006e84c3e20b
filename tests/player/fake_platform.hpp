// A scriptable audio platform: the test drives the data and error callbacks itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "player/output.hpp"

namespace sorvik::player::testing {

// Shared by the platform and the streams it builds: tests set the failure flags or the config
// before a command and read the counters after it. Left at the defaults, opening succeeds on a
// mono 16 kHz float device.
struct FakeState {
    std::optional<AudioPlatform::Device> device = AudioPlatform::Device{"Speakers"};
    OutputConfig config{16000, 1, SampleFormat::F32};
    bool fail_config = false;
    bool fail_build = false;
    bool fail_play = false;
    int opened = 0;
    int plays = 0;
    int pauses = 0;
    int live_streams = 0;
    // Set by build_stream and cleared when the stream is destroyed, so a test may call them only
    // while the output is open.
    DataCallback data;
    ErrorCallback error;
};

class FakeStream final : public OutputStream {
public:
    explicit FakeStream(FakeState& s) : s_(s) { ++s_.live_streams; }
    // An old stream has to be destroyed before its successor is built, as this would otherwise
    // clear the successor's callbacks.
    ~FakeStream() override {
        --s_.live_streams;
        s_.data = nullptr;
        s_.error = nullptr;
    }
    Status play() override {
        // Attempts are counted, including one that fails.
        ++s_.plays;
        if (s_.fail_play) return fail_msg("device busy");
        return {};
    }
    Status pause() override {
        ++s_.pauses;
        return {};
    }

private:
    FakeState& s_;
};

class FakePlatform final : public AudioPlatform {
public:
    FakeState s;
    std::optional<Device> default_device() override { return s.device; }
    Result<OutputConfig> default_config() override {
        if (s.fail_config) return fail_msg("no output support");
        return s.config;
    }
    Result<std::unique_ptr<OutputStream>> build_stream(const OutputConfig&, DataCallback data,
                                                       ErrorCallback error) override {
        if (s.fail_build) return fail_msg("device gone");
        ++s.opened;
        s.data = std::move(data);
        s.error = std::move(error);
        return std::unique_ptr<OutputStream>(std::make_unique<FakeStream>(s));
    }
};

}  // namespace sorvik::player::testing
