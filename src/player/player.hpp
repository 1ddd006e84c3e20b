// The player of a meeting's recording: mixes the tracks once into a 16 kHz mono buffer, turns
// the window's commands into changes of the state it shares with the output renderer, computes
// the position being heard, and manages the life of the output (opened on play, paused 0.4 s
// after playback stops, closed after 30 s idle or on pause, reopened when the default device
// changed, dropped with a message when it fails).
//
// Thread-safety: a Player belongs to the window thread. Times are seconds of the recording;
// a time that is not finite counts as 0.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/mix.hpp"
#include "base/error.hpp"
#include "player/output.hpp"

namespace sorvik::player {

class Player {
public:
    // `now` is the monotonic clock (injected by tests); the platform outlives the player.
    explicit Player(AudioPlatform& platform, std::function<Instant()> now = Clock::now);

    Status load(const std::vector<audio::MixTrack>& tracks);
    // Installs an already mixed recording (what load does after mixing).
    void install(std::vector<std::int16_t> samples);
    void unload();
    std::optional<double> duration() const;
    float speed() const;
    void play_from(double t);
    void play_range(double start, double end);
    void toggle();
    void pause();
    void seek(double t);
    void set_speed(float x);
    double position();
    bool poll();
    std::optional<std::string> output_status() const;

    // For tests and the window's diagnostics.
    bool output_open() const { return output_.has_value(); }
    bool output_started() const { return output_ && output_->started; }
    const std::shared_ptr<PlaybackShared>& shared() const { return shared_; }

private:
    double clamp_time(double t) const;
    void stop_at_current_position();
    void start_output();
    void recover_failed_output();
    void close_output() { output_.reset(); }

    AudioPlatform& platform_;
    std::function<Instant()> now_;
    std::shared_ptr<PlaybackShared> shared_;
    Recording buffer_;
    std::optional<PlayerOutput> output_;
    std::optional<std::string> status_;
    std::uint64_t last_seek_count_ = 0;
    double last_position_ = 0;
};

}  // namespace sorvik::player
