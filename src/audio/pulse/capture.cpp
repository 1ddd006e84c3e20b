/*
 * Records from the audio server on one thread per capture and sends timed blocks to the receiver
 * of the track. start_capture spawns the thread, which opens its own connection, lets a job open
 * its streams, reports the outcome and then calls the job's pass about every 50 ms. The three jobs
 * record a microphone, the monitor of an output, or the playback streams of chosen applications.
 * The thread runs the connection's loop itself, so read callbacks and passes do not overlap and
 * the jobs need no lock; what the caller's thread also touches lies in CaptureShared.
 */
#include "audio/pulse/capture.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include "audio/loopback_mix.hpp"
#include "audio/process_tree.hpp"
#include "audio/pulse/processes.hpp"
#include "audio/sender_slot.hpp"
#include "util/channel.hpp"
#include "util/log.hpp"

namespace sorvik::audio::pulse {

namespace {

const char* kLog = "sorvik::audio::pulse";
// The shortest time between two passes of a job. Data that arrives in between is taken when the
// connection is drained.
constexpr std::chrono::milliseconds kPass{50};
constexpr std::chrono::milliseconds kConnectTimeout{5000};
constexpr std::chrono::milliseconds kOpenTimeout{5000};
constexpr std::chrono::milliseconds kFragment{40};
// A stream clock older than this cannot be trusted.
constexpr std::chrono::seconds kOldestDeviceTime{2};
// A stream that delivered nothing for this long counts as silent.
constexpr std::chrono::milliseconds kIdleAfter{200};

using StartReport = std::variant<std::string, ErrorChain>;

// One record stream: a source, or the monitor of one playback stream. Samples arrive as 32-bit
// floats in the format asked for; the server converts.
class RecordStream {
public:
    using OnData = std::function<void(std::span<const float>, std::optional<Instant>)>;

    // Returns a stream that is ready, or an error. Every early return destroys the half-built
    // object, whose destructor unhooks the callbacks and releases the server stream.
    static Result<std::unique_ptr<RecordStream>> open(Client& client, const std::string& source,
                                                      std::optional<std::uint32_t> monitor_input, std::uint32_t rate,
                                                      std::uint16_t channels, OnData on_data) {
        // The callbacks registered below keep this address, so the object lives on the heap and is
        // handed on by pointer.
        std::unique_ptr<RecordStream> out(new RecordStream(std::move(on_data)));
        pa_sample_spec format{PA_SAMPLE_FLOAT32NE, rate, static_cast<std::uint8_t>(channels)};
        if (!pa_sample_spec_valid(&format)) return fail_fmt("unusable format {} Hz x{}", rate, channels);
        out->stream_ = pa_stream_new(client.context(), "sorvik capture", &format, nullptr);
        if (!out->stream_) return fail(ErrorChain::msg(client.last_error()).context("creating a record stream"));
        pa_stream_set_state_callback(out->stream_, on_state, out.get());
        pa_stream_set_read_callback(out->stream_, on_read, out.get());
        // Narrows the monitor source to the sound of one playback stream. The choice has to be
        // made before the stream connects.
        if (monitor_input && pa_stream_set_monitor_stream(out->stream_, *monitor_input) < 0)
            return fail(ErrorChain::msg(client.last_error()).context("choosing the playback stream to record"));
        pa_buffer_attr attr;
        // The largest value leaves a setting to the server. Of these settings a record stream uses
        // maxlength and fragsize; the others apply to playback.
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        // The piece size asked for, in bytes: 40 ms at 48000 Hz stereo are 1920 frames of 8 bytes,
        // so 15360.
        attr.fragsize = static_cast<std::uint32_t>(
            pa_usec_to_bytes(std::chrono::duration_cast<std::chrono::microseconds>(kFragment).count(), &format));
        // The timing flags keep the latency that on_read asks for up to date between server
        // answers. With PA_STREAM_DONT_MOVE the server does not carry the stream over to another
        // device, so a lost device shows as an ended stream and the job decides what to record
        // next.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(out->stream_, source.c_str(), &attr, flags) < 0)
            return fail(ErrorChain::msg(client.last_error()).context(fmt::format("recording from {}", source)));
        RecordStream* raw = out.get();
        // Runs the connection's loop from here, so samples can be delivered before this function
        // returns. The jobs' data callbacks cope with that: they drop what arrives before the job
        // is set up to take it.
        client.iterate_until([raw] { return raw->state() != PA_STREAM_CREATING; }, kOpenTimeout);
        if (raw->state() != PA_STREAM_READY) {
            // A stream that is still being created ran out of time, and the server has given no
            // error to quote for that.
            const std::string reason =
                raw->state() == PA_STREAM_CREATING ? "the server did not answer in time" : client.last_error();
            return fail(ErrorChain::msg(reason).context(fmt::format("recording from {}", source)));
        }
        return out;
    }

    // The callbacks are removed first, so that disconnecting cannot call into an object that is
    // being destroyed. The stream is null when its creation failed, and one that has already ended
    // needs no disconnect, just the release of the reference.
    ~RecordStream() {
        if (!stream_) return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

    // The stream was ended by the server: its device or its playback stream went away.
    bool ended() const { return !PA_STREAM_IS_GOOD(state()); }

private:
    explicit RecordStream(OnData on_data) : on_data_(std::move(on_data)) {}

    pa_stream_state_t state() const { return pa_stream_get_state(stream_); }

    // Nothing to do on a change: open and ended() read the state themselves.
    static void on_state(pa_stream*, void*) {}

    static void on_read(pa_stream* s, std::size_t, void* userdata) {
        auto* self = static_cast<RecordStream*>(userdata);
        // Takes all fragments that are waiting, since one callback can stand for several.
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            // Zero bytes means that the buffer is empty, and then there is no fragment to drop.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
            std::optional<Instant> start;
            pa_usec_t latency = 0;
            int negative = 0;
            const Instant now = Clock::now();
            // The fragment's first frame was captured `latency` ago.
            if (pa_stream_get_latency(s, &latency, &negative) == 0) {
                // A negative latency counts as an age of 0. With a latency of 30000 microseconds
                // the fragment starts 30 ms before now; with one of 3 seconds the start stays
                // unset and the receiver of the samples has to do without it.
                const std::chrono::microseconds age(negative ? 0 : latency);
                if (age <= kOldestDeviceTime && now.time_since_epoch() > age) start = now - age;
            }
            // A null pointer with a size is a hole in the recording. It is passed on as zeros of
            // the same length, so that later samples keep their place in time.
            self->buffer_.assign(bytes / sizeof(float), 0.0f);
            if (data) std::memcpy(self->buffer_.data(), data, self->buffer_.size() * sizeof(float));
            // The server's memory is valid until this call, so the samples are copied before it.
            // The span handed to the callback points into a buffer that the next fragment
            // overwrites, so receivers have to copy as well.
            pa_stream_drop(s);
            if (self->on_data_) self->on_data_(self->buffer_, start);
        }
    }

    pa_stream* stream_ = nullptr;
    OnData on_data_;
    std::vector<float> buffer_;
};

// Body of the capture thread. Each path through it sends one report, the description or an error,
// and start_capture waits for that. Afterwards the streams, the connection and the alive flag are
// given up in this order.
void run_capture(std::shared_ptr<CaptureShared> shared, std::shared_ptr<SenderSlot> slot,
                 util::Sender<StartReport> report, std::unique_ptr<CaptureJob> job) {
    auto log = util::log::get(kLog);
    auto client = Client::connect(Client::Loop::Inline, kConnectTimeout);
    if (!client) {
        (void)report.send(std::move(client.error()));
    } else {
        {
            // Published under the lock so that stop() can wake the loop. It is set back to null
            // under the same lock before the client is destroyed, so a wake-up cannot reach a
            // client that is gone.
            std::lock_guard lock(shared->mutex);
            shared->client = client->get();
        }
        Result<std::string> started = job->start(**client);
        if (!started) {
            (void)report.send(std::move(started.error()));
        } else {
            (void)report.send(*started);
            // Empty when the caller gave up waiting and revoked the sender; the thread then skips
            // the loop and cleans up without having sent a sample.
            if (std::optional<ChunkTx> tx = slot->take()) {
                // Created after the start has succeeded, so samples that arrived while the streams
                // were being opened are not part of the track.
                job->chunks.emplace(std::move(*tx), job->rate, job->channels, Clock::now());
                // One wake-up per pass, not one per fragment: the server hands a stream each piece
                // its device renders, as often as the shortest latency any of its clients asks
                // for (a call application's can be 10 ms), and each wake-up costs more than
                // taking the piece. What arrives meanwhile waits in the connection, and each
                // fragment keeps its own capture time.
                Instant last_pass = Clock::now();
                while (!shared->stop.load()) {
                    // The rest is rounded up to whole milliseconds: with 0.4 ms left it rests 1
                    // ms, where rounding down would give 0 and spin until the pass is due.
                    const auto left = last_pass + kPass - Clock::now();
                    if (left > Clock::duration::zero())
                        (*client)->rest(std::chrono::ceil<std::chrono::milliseconds>(left));
                    // On a stop too: what the server sent before it still reaches the track.
                    (*client)->drain();
                    if (shared->stop.load()) break;
                    if (!(*client)->alive()) {
                        log->warn("audio capture: the connection to the audio server was lost: {}",
                                  (*client)->last_error());
                        break;
                    }
                    const Instant now = Clock::now();
                    // A wake-up can end the rest early. The data is then already drained, but the
                    // job's pass waits until the full 50 ms are over.
                    if (now - last_pass < kPass) continue;
                    last_pass = now;
                    // A job ends its capture by returning false, and the capture also ends when
                    // nobody receives its chunks any more.
                    if (!job->pass(**client, now, *shared)) break;
                    if (job->chunks->consumer_gone()) break;
                }
            }
        }
        // Streams go before their connection.
        job.reset();
        {
            std::lock_guard lock(shared->mutex);
            shared->client = nullptr;
        }
        client->reset();
    }
    { auto dropped = std::move(report); }
    // Cleared last on every path, when the streams and the connection are already gone.
    shared->alive.store(false);
}

void set_description(CaptureShared& shared, std::string text) {
    std::lock_guard lock(shared.mutex);
    shared.description = std::move(text);
}

// Appends why a capture differs from what was asked for, in brackets; an empty reason leaves the
// text as it is.
std::string with_reason(std::string description, const std::string& reason) {
    if (reason.empty()) return description;
    return fmt::format("{} [{}]", description, reason);
}

std::optional<DeviceFacts> find_device(const std::vector<DeviceFacts>& devices, const std::string& name) {
    for (const DeviceFacts& d : devices)
        if (d.name == name) return d;
    return std::nullopt;
}

std::optional<DeviceFacts> find_device(const std::vector<DeviceFacts>& devices, std::uint32_t index) {
    for (const DeviceFacts& d : devices)
        if (d.index == index) return d;
    return std::nullopt;
}

// ---- Microphone ----------------------------------------------------------------------------

class MicJob final : public CaptureJob {
public:
    explicit MicJob(std::optional<EndpointRef> device) : device_(std::move(device)) {}

    // A device chosen by the user is opened by its id and must exist. Without one, the server's
    // current default is looked up, and pass follows it later.
    Result<std::string> start(Client& client) override {
        std::string name;
        if (device_) {
            name = device_->id;
        } else {
            const ServerFacts server = SORVIK_TRY(client.server());
            if (server.default_source.empty()) return fail_msg("no default microphone");
            name = server.default_source;
        }
        return open(client, name);
    }

    // Returning false ends the capture. That happens when the device disappears, whether it was
    // chosen or the default, and when a new default cannot be opened.
    bool pass(Client& client, Instant now, CaptureShared& shared) override {
        if (stream_->ended()) {
            util::log::get(kLog)->info("mic capture: device went away ({})", current_);
            return false;
        }
        // A chosen device is not exchanged for another. When following the default, the server is
        // asked about it at most once a second, not on every pass.
        if (device_ || now - last_check_ < std::chrono::seconds(1)) return true;
        last_check_ = now;
        auto server = client.server();
        // A failed query or an empty name is taken as no change, so a short disturbance does not
        // interrupt a stream that still runs.
        if (!server || server->default_source.empty() || server->default_source == current_) return true;
        util::log::get(kLog)->info("default input changed; reopening the microphone on {}", server->default_source);
        // The old stream is closed before the new one opens. If the new one fails, nothing is left
        // to record, which is why the capture ends there.
        stream_.reset();
        auto reopened = open(client, server->default_source);
        if (!reopened) {
            util::log::get(kLog)->warn("mic capture: cannot open the new default input: {}", reopened.error().full());
            return false;
        }
        // The sender still has the old format, and the new device can differ, for example 16000 Hz
        // mono after 48000 Hz stereo.
        chunks->set_format(rate, channels);
        set_description(shared, *reopened);
        return true;
    }

private:
    Result<std::string> open(Client& client, const std::string& name) {
        // Read afresh at each open, so a source that appeared since the last time is found with
        // its current rate and channels.
        const std::vector<DeviceFacts> sources = SORVIK_TRY(client.sources());
        std::optional<DeviceFacts> source = find_device(sources, name);
        if (!source) return fail_fmt("audio input {} not found", name);
        auto stream = RecordStream::open(client, source->name, std::nullopt, source->rate, source->channels,
                                         [this](std::span<const float> samples, std::optional<Instant> start) {
                                             // Unset until run_capture has taken the sender;
                                             // samples delivered during the start are dropped
                                             // here.
                                             if (!chunks) return;
                                             chunks->stamp_and_send({samples.begin(), samples.end()}, start,
                                                                    Clock::now());
                                         });
        if (!stream) return fail(std::move(stream.error()).context(fmt::format("opening microphone {}", source->description)));
        // The members change only after the open has succeeded, so they describe the stream that
        // is running.
        stream_ = std::move(*stream);
        current_ = source->name;
        rate = source->rate;
        channels = source->channels;
        last_check_ = Clock::now();
        return fmt::format("mic: {} @ {} Hz x{}", source->description, rate, channels);
    }

    std::optional<EndpointRef> device_;
    std::unique_ptr<RecordStream> stream_;
    std::string current_;
    Instant last_check_{};
};

// ---- Endpoint loopback -----------------------------------------------------------------------

class EndpointJob final : public CaptureJob {
public:
    EndpointJob(std::optional<EndpointRef> hint, std::string reason) : hint_(std::move(hint)), reason_(std::move(reason)) {}

    // A hinted output that cannot be opened is not an error: the hint is forgotten and the job
    // follows the default output from then on. The start fails only if the default cannot be
    // opened either.
    Result<std::string> start(Client& client) override {
        if (hint_) {
            auto opened = open(client, hint_->id);
            if (opened) return with_reason(*opened, reason_);
            util::log::get(kLog)->info("loopback on hinted device failed ({}); using the default output",
                                       opened.error().full());
            hint_.reset();
        }
        auto opened = open(client, std::nullopt);
        if (!opened) return fail(std::move(opened.error()));
        return with_reason(*opened, reason_);
    }

    // Does not end the capture by itself. While no output can be recorded, the track is filled
    // with silence and opening is tried again about every 500 ms.
    bool pass(Client& client, Instant now, CaptureShared& shared) override {
        auto log = util::log::get(kLog);
        if (stream_ && stream_->ended()) {
            log->info("endpoint loopback: output device went away; switching to the default output");
            stream_.reset();
            hint_.reset();
            // Set back by a second, so the 500 ms wait below counts as over and the default output
            // is opened in this same pass.
            last_attempt_ = now - std::chrono::seconds(1);
        }
        // The default is checked only without a hint: a hinted output stays in use until it goes
        // away, which also clears the hint.
        if (stream_ && !hint_ && now - last_check_ >= std::chrono::seconds(1)) {
            last_check_ = now;
            auto server = client.server();
            if (server && !server->default_sink.empty() && server->default_sink != current_) {
                log->info("default output changed; reopening loopback");
                stream_.reset();
                last_attempt_ = now - std::chrono::seconds(1);
            }
        }
        if (!stream_ && now - last_attempt_ >= std::chrono::milliseconds(500)) {
            last_attempt_ = now;
            auto opened = open(client, std::nullopt);
            if (!opened) {
                // failures_ does not yet count this attempt, so the 1st, 20th, 40th and so on are
                // logged. With two attempts a second that is a line about every ten seconds.
                if (failures_ == 0 || (failures_ + 1) % 20 == 0)
                    log->warn("endpoint loopback: no output device to capture yet: {}", opened.error().full());
                ++failures_;
            } else {
                log->info("{}", *opened);
                set_description(shared, with_reason(*opened, reason_));
                // The newly opened output can have another rate or channel count than the one the
                // sender was set up for.
                chunks->set_format(rate, channels);
                failures_ = 0;
            }
        }
        // Silence only while nothing arrives: a stream that delivers runs some latency behind now,
        // and filling up to now would push its blocks later and later.
        if (now - last_data_ > kIdleAfter) chunks->fill_silence_to_now(now);
        return true;
    }

private:
    // On the sink named `id`, or on the default output.
    Result<std::string> open(Client& client, std::optional<std::string> id) {
        // Noted before `id` is filled in below, because afterwards both cases look alike.
        const bool following = !id;
        if (!id) {
            auto server = client.server();
            if (!server || server->default_sink.empty())
                return fail(ErrorChain::msg("no default audio endpoint").context("no default output device"));
            id = server->default_sink;
        }
        const std::vector<DeviceFacts> sinks = SORVIK_TRY(client.sinks());
        std::optional<DeviceFacts> sink = find_device(sinks, *id);
        if (!sink) return fail_fmt("audio output {} not found", *id);
        // What an output plays is recorded from its monitor source, here in the output's own rate
        // and channel count.
        auto stream = RecordStream::open(client, sink->monitor_source, std::nullopt, sink->rate, sink->channels,
                                         [this](std::span<const float> samples, std::optional<Instant> start) {
                                             if (!chunks) return;
                                             // Marks the output as delivering, which holds back
                                             // the silence in pass for the next 200 ms.
                                             last_data_ = Clock::now();
                                             chunks->stamp_and_send({samples.begin(), samples.end()}, start,
                                                                    last_data_);
                                         });
        if (!stream) return fail(std::move(stream.error()).context(fmt::format("opening loopback on {}", sink->description)));
        stream_ = std::move(*stream);
        current_ = sink->name;
        rate = sink->rate;
        channels = sink->channels;
        const Instant now = Clock::now();
        // Restarts both waits, so neither the check of the default nor another attempt follows
        // right after an open.
        last_check_ = last_attempt_ = now;
        return fmt::format("system: endpoint loopback on {}{} @ {} Hz x{}", sink->description,
                           following ? " (following default output)" : "", rate, channels);
    }

    std::optional<EndpointRef> hint_;
    std::string reason_;
    std::unique_ptr<RecordStream> stream_;
    std::string current_;
    Instant last_check_{};
    Instant last_attempt_{};
    // Starts at the clock's epoch, so a capture that has not delivered anything yet counts as idle
    // and is filled with silence.
    Instant last_data_{};
    std::uint32_t failures_ = 0;
};

// ---- Per-application capture -----------------------------------------------------------------

// A silent playback stream of our own on the output, asking for a short latency. An output renders
// as far ahead as the shortest latency its streams ask for; a player that writes seconds ahead
// (paplay's default buffer) would otherwise have its first seconds rendered the moment it
// connects, before a capture can attach to its new stream, and those seconds would never reach
// the capture. Our own stream is never captured (this program's streams are left out). It is never
// fed: a stream that does not wait for a first buffer keeps its latency while it runs dry, and
// feeding it silence would wake this thread every few milliseconds for as long as it is open.
class LatencyPin {
public:
    // Returns null when the stream cannot be set up, and the capture then runs without it. The
    // format matters just for turning the latency into bytes, since no samples are written.
    static std::unique_ptr<LatencyPin> open(Client& client, const std::string& sink) {
        std::unique_ptr<LatencyPin> pin(new LatencyPin());
        pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kMixRate, 1};
        pin->stream_ = pa_stream_new(client.context(), "sorvik capture latency", &format, nullptr);
        if (!pin->stream_) return nullptr;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(
            pa_usec_to_bytes(std::chrono::duration_cast<std::chrono::microseconds>(kPinLatency).count(), &format));
        attr.prebuf = 0;  // it plays (dry) without ever being written to
        attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
        // A null name lets the server choose the output, which is the case when its default could
        // not be read.
        if (pa_stream_connect_playback(pin->stream_, sink.empty() ? nullptr : sink.c_str(), &attr, flags, nullptr,
                                       nullptr) < 0)
            return nullptr;
        LatencyPin* raw = pin.get();
        client.iterate_until([raw] { return pa_stream_get_state(raw->stream_) != PA_STREAM_CREATING; }, kOpenTimeout);
        // An answer that does not come in time is treated like a refusal: the destructor of `pin`
        // gives the stream back.
        if (pa_stream_get_state(raw->stream_) != PA_STREAM_READY) return nullptr;
        return pin;
    }
    ~LatencyPin() {
        if (!stream_) return;
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
    }

private:
    // The output then renders about a quarter of this ahead, and a stream recorded from it is
    // handed each render as it happens: at 30 ms that was every 7.5 ms, and this thread woke
    // that often for every application stream it records. 100 ms holds the output to 25 ms
    // ahead (40 deliveries a second per stream), still well under what a capture takes to
    // attach to a new stream.
    static constexpr std::chrono::milliseconds kPinLatency{100};
    LatencyPin() = default;
    pa_stream* stream_ = nullptr;
};

// Records every wanted playback stream through a record stream of its own and mixes them into one
// track. The server's events just mark that something changed; the next pass looks for new
// streams, so all opening happens outside the callbacks.
class ProcessJob final : public CaptureJob {
public:
    ProcessJob(std::optional<std::vector<std::uint32_t>> targets, std::string label)
        : targets_(std::move(targets)), label_(std::move(label)), own_(static_cast<std::uint32_t>(::getpid())) {
        // All streams are requested in this one format and the server converts, so their queues
        // can be added sample by sample without resampling here.
        rate = kMixRate;
        channels = kMixChannels;
    }

    // The context belongs to the client, which outlives the job, so an event arriving later would
    // otherwise reach a destroyed object. It is null if the job was not started.
    ~ProcessJob() override {
        if (context_) pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    }

    Result<std::string> start(Client& client) override {
        context_ = client.context();
        // Registered before the first scan, so a stream that appears during the scan marks a
        // change and is found by the first pass.
        pa_context_set_subscribe_callback(context_, on_event, this);
        if (pa_operation* op = pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
            pa_operation_unref(op);
        // A wanted stream that cannot be recorded fails the start, and start_system_capture then
        // falls back to recording the whole output.
        SORVIK_TRY_VOID(rescan(client, true));
        std::string playing_on;
        auto server = client.server();
        auto sinks = client.sinks();
        // Only adds to the description, so a failed query leaves the text shorter and does not
        // fail the start.
        if (server && sinks)
            if (auto sink = find_device(*sinks, server->default_sink)) playing_on = ", playing on " + sink->description;
        // Without it a new stream's start can be lost; capture still works, only less well.
        pin_ = LatencyPin::open(client, server ? server->default_sink : std::string());
        return fmt::format("system: process loopback ({}) @ {} Hz x{}{}", label_, rate, channels, playing_on);
    }

    bool pass(Client& client, Instant now, CaptureShared&) override {
        // The stream and its queue are erased at the same index to keep both lists parallel. The
        // next entry then moves to this index, so `i` stays where it is.
        for (std::size_t i = 0; i < targets_streams_.size();) {
            if (targets_streams_[i].stream->ended()) {
                targets_streams_.erase(targets_streams_.begin() + static_cast<std::ptrdiff_t>(i));
                queues_.erase(queues_.begin() + static_cast<std::ptrdiff_t>(i));
                // The rescan below records the playback stream again if the server still lists it.
                changed_ = true;
            } else {
                ++i;
            }
        }
        if (changed_) {
            // Cleared before the scan, because the scan runs the connection's loop: an event that
            // arrives during it sets the flag again and leads to another scan in the next pass.
            changed_ = false;
            if (auto scanned = rescan(client, false); !scanned)
                util::log::get(kLog)->warn("process loopback: {}", scanned.error().full());
        }
        if (auto block = mix_queues(queues_, rate, channels, now, heard_))
            chunks->stamp_and_send(std::move(block->samples), block->time, now);
        // Silence only while no target delivers (see the endpoint loopback's pass).
        const bool idle = std::all_of(queues_.begin(), queues_.end(), [&](const TargetQueue& q) {
            return q.samples.empty() && now - q.last_packet > kIdleAfter;
        });
        if (idle) chunks->fill_silence_to_now(now);
        return true;
    }

private:
    struct Target {
        std::uint32_t input = 0;
        std::unique_ptr<RecordStream> stream;
    };

    // Called for new, changed and removed playback streams alike. It only sets the flag, because
    // opening a stream waits on the connection's loop, and this callback runs inside that loop.
    static void on_event(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* userdata) {
        static_cast<ProcessJob*>(userdata)->changed_ = true;
    }

    // Opens a monitor stream for every playback stream of the targets not captured yet. At the
    // start a stream that cannot be opened fails the capture; later it is only logged.
    Status rescan(Client& client, bool starting) {
        const std::vector<StreamFacts> inputs = SORVIK_TRY(client.sink_inputs());
        // The outputs and the process table are read at most once per scan, and only when a stream
        // in the list needs them.
        std::optional<std::vector<DeviceFacts>> sinks;
        std::optional<ProcessTable> table;
        for (const StreamFacts& input : inputs) {
            if (std::any_of(targets_streams_.begin(), targets_streams_.end(),
                            [&](const Target& t) { return t.input == input.index; }))
                continue;
            // A stream is judged once and the answer kept under its index, so the many events of
            // streams already known do not read the process table again.
            auto known = decided_.find(input.index);
            if (known == decided_.end()) {
                if (!table) table = process_table();
                known = decided_.emplace(input.index, wanted(input, *table)).first;
            }
            if (!known->second) continue;
            // Only reached for a wanted stream that is not being recorded yet, which is rare after
            // the start.
            if (!sinks) sinks = SORVIK_TRY(client.sinks());
            std::optional<DeviceFacts> sink = find_device(*sinks, input.device);
            Status opened = sink ? open_target(client, input.index, sink->monitor_source)
                                 : Status(fail_fmt("output {} not found", input.device));
            if (!opened) {
                ErrorChain error = std::move(opened.error()).context(fmt::format("process loopback for pid {}", *input.pid));
                if (starting) return fail(std::move(error));
                util::log::get(kLog)->warn("{}", error.full());
            }
        }
        return {};
    }

    // With targets, a stream is wanted when its process lies in one of their trees. Without them,
    // everything outside this program's own tree is wanted, so the sound of its child processes is
    // left out too. A stream without a process id is not captured in either case.
    bool wanted(const StreamFacts& input, const ProcessTable& table) const {
        if (!input.pid || *input.pid == 0) return false;
        if (targets_) return in_target_tree(targets_, table, *input.pid);
        return !in_target_tree(std::vector<std::uint32_t>{own_}, table, *input.pid);
    }

    Status open_target(Client& client, std::uint32_t input, const std::string& monitor) {
        auto stream = RecordStream::open(client, monitor, input, rate, channels,
                                         [this, input](std::span<const float> samples, std::optional<Instant> start) {
                                             on_samples(input, samples, start);
                                         });
        if (!stream) return fail(std::move(stream.error()));
        TargetQueue queue;
        // Counts as a packet just received, so a new stream has 200 ms to deliver before it is
        // taken as silent.
        queue.last_packet = Clock::now();
        // Both lists grow together and only after the open succeeded. Samples that arrive during
        // the open find no entry in on_samples and are dropped.
        queues_.push_back(std::move(queue));
        targets_streams_.push_back(Target{input, std::move(*stream)});
        return {};
    }

    void on_samples(std::uint32_t input, std::span<const float> samples, std::optional<Instant> start) {
        // Looks the stream up by its server index, since its position in the list shifts when an
        // earlier stream ends.
        for (std::size_t i = 0; i < targets_streams_.size(); ++i) {
            if (targets_streams_[i].input != input) continue;
            TargetQueue& q = queues_[i];
            const Instant now = Clock::now();
            // The queue keeps the time of its first sample alone, so later fragments do not change
            // it. Without a device time the start is reckoned back from now: 1920 samples in 2
            // channels at 48000 Hz are 960 frames, so 20 ms earlier.
            if (q.samples.empty()) {
                const auto duration = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(samples.size() / channels) / rate));
                q.start = start ? *start : now - duration;
            }
            q.samples.insert(q.samples.end(), samples.begin(), samples.end());
            q.last_packet = now;
            return;
        }
    }

    std::optional<std::vector<std::uint32_t>> targets_;
    std::string label_;
    std::uint32_t own_;
    pa_context* context_ = nullptr;
    std::vector<Target> targets_streams_;
    std::vector<TargetQueue> queues_;  // parallel to targets_streams_
    std::unique_ptr<LatencyPin> pin_;
    // Whether the playback stream with this index is wanted. Entries stay after a stream has
    // ended.
    std::map<std::uint32_t, bool> decided_;
    bool changed_ = false;
    bool heard_ = false;
};

}  // namespace

PulseCapture::PulseCapture(std::shared_ptr<CaptureShared> shared, util::JoinHandle thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

// Waits for the thread to end, unless it was detached or joined before.
PulseCapture::~PulseCapture() { stop(); }

bool PulseCapture::is_alive() const { return shared_->alive.load(); }

std::string PulseCapture::description() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->description;
}

// Can be called more than once; later calls find no thread to join. The flag is set before the
// wake-up, so the woken thread sees it and does not go back to rest.
void PulseCapture::stop() {
    shared_->stop.store(true);
    {
        std::lock_guard lock(shared_->mutex);
        // Null while the thread is still connecting and after it has cleaned up; the flag alone
        // then has to do.
        if (shared_->client) shared_->client->wakeup();
    }
    if (!thread_) return;
    // Joined outside the lock: the thread takes the same mutex to clear its client pointer, so
    // holding it here would block both for good.
    Status ended = thread_->join();
    thread_.reset();
    if (!ended) util::log::get(kLog)->warn("audio capture thread failed: {}", ended.error().full());
}

// The thread shares ownership of its state and holds its own job, so it can go on after this
// object is destroyed.
void PulseCapture::detach() {
    if (thread_) thread_->detach();
    thread_.reset();
}

// Returns once the job has started, has failed, or the timeout has passed. On success the caller
// owns the running thread through the returned stream.
Result<std::unique_ptr<CaptureStream>> start_capture(const std::string& thread_name, ChunkTx sender,
                                                     std::unique_ptr<CaptureJob> job,
                                                     std::chrono::milliseconds start_timeout) {
    auto shared = std::make_shared<CaptureShared>();
    shared->description = thread_name;
    // Shared with the thread so that the sender can be taken back from here if the start takes too
    // long.
    auto slot = std::make_shared<SenderSlot>(std::move(sender));
    auto [report_tx, report_rx] = util::make_channel<StartReport>();
    auto thread = util::spawn_named(thread_name, [shared, slot, job = std::move(job), tx = std::move(report_tx)]() mutable {
        run_capture(shared, slot, std::move(tx), std::move(job));
    });
    if (!thread) return fail(std::move(thread.error()).context("spawning capture thread"));
    // Owns the thread before the wait begins, so each way out below either returns it, stops it or
    // detaches it.
    auto handle = std::make_unique<PulseCapture>(shared, std::move(*thread));

    StartReport report;
    switch (report_rx.recv_timeout(report, start_timeout)) {
    case util::RecvStatus::Item:
        if (auto* description = std::get_if<std::string>(&report)) {
            set_description(*shared, *description);
            return std::unique_ptr<CaptureStream>(std::move(handle));
        }
        // The thread is already on its way out after an error, so this join waits just for its
        // cleanup.
        handle->stop();
        return fail(std::get<ErrorChain>(std::move(report)));
    // The thread ended and dropped its end of the channel without having sent a report.
    case util::RecvStatus::Disconnected:
        handle->stop();
        return fail_fmt("{}: capture thread exited during startup", thread_name);
    case util::RecvStatus::Timeout:
        break;
    }
    // The server may hang: tell the thread to stop, take the track's sender back so the writer
    // can still end, and leave the thread to end by itself.
    shared->stop.store(true);
    {
        std::lock_guard lock(shared->mutex);
        if (shared->client) shared->client->wakeup();
    }
    slot->revoke();
    // Detached before `handle` is destroyed: its destructor would otherwise join a thread that may
    // be stuck waiting for the server.
    handle->detach();
    return fail_fmt("{}: timed out starting audio capture", thread_name);
}

Result<std::unique_ptr<CaptureStream>> open_mic(std::optional<EndpointRef> device, ChunkTx sender,
                                                std::chrono::milliseconds start_timeout) {
    return start_capture("sorvik-mic", std::move(sender), std::make_unique<MicJob>(std::move(device)), start_timeout);
}

Result<std::unique_ptr<CaptureStream>> open_endpoint_loopback(std::optional<EndpointRef> hint, std::string reason,
                                                              ChunkTx sender, std::chrono::milliseconds start_timeout) {
    return start_capture("sorvik-sys-endpoint", std::move(sender),
                         std::make_unique<EndpointJob>(std::move(hint), std::move(reason)), start_timeout);
}

Result<std::unique_ptr<CaptureStream>> open_process_capture(std::optional<std::vector<std::uint32_t>> targets,
                                                            std::string label, ChunkTx sender,
                                                            std::chrono::milliseconds start_timeout) {
    return start_capture("sorvik-sys-proc", std::move(sender),
                         std::make_unique<ProcessJob>(std::move(targets), std::move(label)), start_timeout);
}

Result<std::unique_ptr<CaptureStream>> start_system_capture(std::optional<std::vector<std::uint32_t>> targets,
                                                            std::string label, std::optional<EndpointRef> hint,
                                                            ChunkTx sender) {
    // The sender is passed as a copy, because the fallback below still needs it. The hint is not
    // used here: application streams are recorded on whatever output they play.
    auto process = open_process_capture(std::move(targets), std::move(label), sender);
    if (process) return process;
    util::log::get(kLog)->warn("process loopback unavailable, falling back to endpoint loopback: {}",
                               process.error().full());
    // The fallback cannot tell applications apart, so the target list no longer applies; the
    // reason text puts that into the capture's description.
    return open_endpoint_loopback(std::move(hint), "process loopback unavailable; captures everything played on this device",
                                  std::move(sender));
}

}  // namespace sorvik::audio::pulse
