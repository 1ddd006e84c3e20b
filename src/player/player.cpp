/*
 * Carries out playback commands by writing shared state that the audio thread picks up with its
 * next buffer. A command that starts or stops playback raises generation, which makes the renderer
 * read the playing flag again; a command that moves the position raises seek_count, which lets
 * position() jump backwards. The shared mutex is not recursive, so position() and start_output()
 * are called only while it is not held. Output failures surface in poll(), toggle() and
 * start_output(), which drop the dead stream and keep the position.
 */
#include "player/player.hpp"

#include <algorithm>
#include <cmath>

#include "util/log.hpp"

namespace sorvik::player {
namespace {
auto log() { return util::log::get("sorvik::player"); }
}  // namespace

Player::Player(AudioPlatform& platform, std::function<Instant()> now)
    : platform_(platform), now_(std::move(now)), shared_(std::make_shared<PlaybackShared>()) {
    // Replaces the default stamp, taken from the steady clock, so that position() subtracts times
    // of one clock even when `now` is injected.
    shared_->stamp = now_();
}

// A failed mix returns before install, so the earlier recording and its output stay as they were.
Status Player::load(const std::vector<audio::MixTrack>& tracks) {
    auto mixed = SORVIK_TRY(audio::mix_for_player(tracks, kSourceRate));
    install(std::move(mixed));
    return {};
}

void Player::install(std::vector<std::int16_t> samples) {
    // The open renderer holds the old buffer and cannot change it, so the output has to go; the
    // next play opens one on the new samples.
    close_output();
    buffer_ = std::make_shared<const std::vector<std::int16_t>>(std::move(samples));
    status_.reset();
    std::lock_guard lock(shared_->mutex);
    shared_->playing = false;
    shared_->stop_at.reset();
    // Makes position() report 0 at once, before a renderer exists to take the seek.
    shared_->pending_seek = 0.0;
    ++shared_->generation;
    ++shared_->seek_count;
}

void Player::unload() { buffer_.reset(); }

std::optional<double> Player::duration() const {
    if (!buffer_) return std::nullopt;
    return static_cast<double>(buffer_->size()) / kSourceRate;
}

float Player::speed() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->speed;
}

// Without a recording the upper bound is 0, so the result is 0. With 160000 samples (10 s), 12
// becomes 10 and -1 becomes 0.
double Player::clamp_time(double t) const {
    if (!std::isfinite(t)) return 0;
    return std::min(std::max(t, 0.0), duration().value_or(0.0));
}

// Freezes the position at what is being heard: the pending seek makes position() return p and the
// renderer resume there. stop_at is kept, so a range stopped halfway still ends at its end when
// toggle() resumes it.
void Player::stop_at_current_position() {
    const double p = position();
    std::lock_guard lock(shared_->mutex);
    if (!shared_->playing) return;
    shared_->pending_seek = p;
    shared_->playing = false;
    ++shared_->generation;
    ++shared_->seek_count;
}

void Player::play_from(double t) {
    if (!buffer_) return;
    const double from = clamp_time(t);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending_seek = from;
        // An end left by an earlier play_range would otherwise cut this playback short.
        shared_->stop_at.reset();
        shared_->playing = true;
        ++shared_->generation;
        ++shared_->seek_count;
    }
    start_output();
}

void Player::play_range(double start, double end) {
    if (!buffer_) return;
    const double a = clamp_time(start);
    const double b = clamp_time(end);
    // A range of 0.01 s or less, or a reversed one, only moves the position: 3.0 to 3.005 seeks to
    // 3.0 and leaves the playing state alone.
    if (a + 0.01 >= b) {
        seek(a);
        return;
    }
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending_seek = a;
        shared_->stop_at = b;
        shared_->playing = true;
        ++shared_->generation;
        ++shared_->seek_count;
    }
    start_output();
}

void Player::seek(double t) {
    if (!buffer_) return;
    const double to = clamp_time(t);
    std::lock_guard lock(shared_->mutex);
    shared_->pending_seek = to;
    // generation stays as it is, because a seek does not change whether playback runs.
    ++shared_->seek_count;
    // A seek to or past the end of the range drops that end, as the renderer would otherwise stop
    // at once. In a range of 2 to 5 s, a seek to 6 plays on to the end of the recording, while a
    // seek to 1 still stops at 5.
    if (shared_->stop_at && to >= *shared_->stop_at) shared_->stop_at.reset();
}

void Player::pause() {
    stop_at_current_position();
    close_output();
}

// Stopping here leaves the output open, so a quick restart need not open the device again; pause()
// closes it at once.
void Player::toggle() {
    if (poll()) {
        stop_at_current_position();
        return;
    }
    recover_failed_output();
    if (!buffer_) return;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->playing) return;
    }
    const double p = position();
    // Within 0.05 s of the end playback starts over: in a 10 s recording 9.96 gives 0, while 9.90
    // resumes at 9.90.
    const double target = p < *duration() - 0.05 ? p : 0.0;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->pending_seek = target;
        shared_->playing = true;
        ++shared_->generation;
        ++shared_->seek_count;
    }
    start_output();
}

// No counter is raised, since the renderer reads the speed whenever it syncs.
void Player::set_speed(float x) {
    if (!std::isfinite(x)) return;
    std::lock_guard lock(shared_->mutex);
    shared_->speed = std::min(std::max(x, 0.5f), 2.0f);
}

// A pending seek wins over the published values, which still describe the old place. Otherwise the
// position is extrapolated from the last published stamp: base 4.0, rate 1.5 and 0.2 s elapsed
// give 4.3, or 4.2 if limit is 4.2.
double Player::position() {
    double p;
    std::uint64_t seeks;
    bool playing;
    {
        std::lock_guard lock(shared_->mutex);
        const PlaybackShared& s = *shared_;
        if (s.pending_seek) {
            p = *s.pending_seek;
        } else if (s.rate <= 0) {
            p = s.base;
        } else {
            const Instant now = now_();
            // The stamp may lie in the future when the sound after a seek has not reached the
            // listener yet; base then holds until that time.
            const double e = now > s.stamp ? std::chrono::duration<double>(now - s.stamp).count() : 0.0;
            p = std::max(std::min(s.base + s.rate * e, s.limit), s.base);
        }
        seeks = s.seek_count;
        playing = s.playing;
    }
    // A newly published estimate can fall slightly behind the last one, so while playing without a
    // new seek the position is kept from moving back.
    if (seeks == last_seek_count_ && playing) p = std::max(p, last_position_);
    const double r = std::min(duration().value_or(0.0), std::max(p, 0.0));
    last_seek_count_ = seeks;
    last_position_ = r;
    return r;
}

bool Player::poll() {
    recover_failed_output();
    bool playing;
    {
        std::lock_guard lock(shared_->mutex);
        playing = shared_->playing;
    }
    if (output_) {
        if (playing) {
            output_->idle_since.reset();
        } else {
            const Instant now = now_();
            // Idle time counts from the first poll that finds playback stopped, so both timeouts
            // depend on poll being called repeatedly.
            if (!output_->idle_since) output_->idle_since = now;
            const auto idle = now - *output_->idle_since;
            if (idle >= std::chrono::seconds(30)) {
                close_output();
            } else if (output_->started && idle >= std::chrono::milliseconds(400)) {
                (void)output_->stream->pause();  // a failed pause request is ignored
                output_->started = false;
            }
        }
    }
    // Read again, because the audio thread may have reached the end since the first read.
    std::lock_guard lock(shared_->mutex);
    return shared_->playing;
}

void Player::start_output() {
    recover_failed_output();
    bool kept = false;
    if (output_) {
        const auto device = platform_.default_device();
        const std::optional<std::string> name = device ? device->name : std::nullopt;
        // The stream has already moved to the new device, so only the remembered name is updated;
        // reopening is not needed. The exchange consumes the notice.
        if (output_->flags->rerouted.exchange(false)) {
            output_->device_name = name;
            kept = true;
        } else if (name && (!output_->device_name || *output_->device_name != *name)) {
            log()->info("player: default output device changed, reopening");
            close_output();
        } else {
            kept = true;
        }
    }
    if (!output_) {
        if (!buffer_) return;
        // The caller has just set a pending seek, so position() yields the requested start.
        auto opened = open_output(platform_, shared_, buffer_, position(), now_);
        if (!opened) {
            const std::string text = opened.error().full();
            log()->warn("player: cannot open audio output: {}", text);
            status_ = text;
            // Clears the playing flag that the caller set before calling, and keeps the position
            // for another attempt.
            stop_at_current_position();
            return;
        }
        output_ = std::move(*opened);
        status_.reset();
    }
    if (kept) {
        output_->idle_since.reset();
        if (output_->started) return;
        if (auto played = output_->stream->play(); played) {
            output_->started = true;
        } else {
            status_ = fmt::format("Audio output: {}", played.error().full());
            close_output();
            stop_at_current_position();
        }
    }
}

void Player::recover_failed_output() {
    if (!output_ || !output_->flags->failed) return;
    // Must come before close_output, which releases the player's hold on the flags the text is
    // read from.
    const std::optional<std::string> text = output_status();
    close_output();
    log()->warn("player: output stream died: {}", text.value_or("?"));
    status_ = text;
    stop_at_current_position();
}

// A stored message comes first; a failure not yet handled by recover_failed_output is read from
// the flags, with a general text when the lock is busy or no text was kept.
std::optional<std::string> Player::output_status() const {
    if (status_) return status_;
    if (!output_ || !output_->flags->failed) return std::nullopt;
    std::unique_lock lock(output_->flags->text_mutex, std::try_to_lock);
    if (lock.owns_lock() && output_->flags->error_text) return output_->flags->error_text;
    return std::string("Audio output stopped");
}

}  // namespace sorvik::player
