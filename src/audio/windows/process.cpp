/*
 * Records process trees through one loopback stream each and mixes them into a single track.
 * start_process_loopback hands a body to the shared start handshake; on the new thread,
 * process_loopback_thread opens the streams, reports the outcome, takes the chunk sender and runs
 * capture_loop. Each pass of the loop drains packets into one queue per stream, mixes the queues
 * and sends the result, and consults the silence detector while nothing has been heard. Clean-up
 * releases the streams first, then COM, then the report sender, and clears alive last.
 */
#include "audio/windows/process.hpp"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "audio/windows/com.hpp"
#include "audio/windows/mix.hpp"
#include "util/log.hpp"

namespace sorvik::audio::windows::loopback {

namespace {

const char* kLog = "sorvik::audio::windows::loopback";
using namespace std::chrono_literals;

struct RequestedFormat {
    const char* name;
    WaveFormat format;
};

// 48 kHz stereo (front left and right) in the extensible layout.
WaveFormat stereo_48k(bool is_float, std::uint16_t bits) {
    WaveFormat f;
    f.format_tag = kFormatExtensible;
    f.channels = 2;
    f.samples_per_sec = 48000;
    f.bits_per_sample = bits;
    // Bytes per frame over both channels: 2 * 32 / 8 = 8 for float, 2 * 16 / 8 = 4 for s16.
    f.block_align = static_cast<std::uint16_t>(2 * bits / 8);
    f.extension_size = 22;
    f.valid_bits = bits;
    f.channel_mask = 3;
    f.sub_format = subformat_guid(is_float ? 3 : 1);
    return f;
}

// The order is the preference: open_target returns the first format that initialises, so s16 is
// tried only after f32 was refused.
std::vector<RequestedFormat> requested_formats() { return {{"f32", stereo_48k(true, 32)}, {"s16", stereo_48k(false, 16)}}; }

struct TargetStream {
    TargetQueue queue;
    capture::CaptureClient client;
};

// One activation and set-up for one pair, trying each requested format.
Result<capture::CaptureClient> open_target(Engine& engine, std::uint32_t pid, std::uint32_t mode) {
    std::optional<ErrorChain> last;
    for (const RequestedFormat& requested : requested_formats()) {
        // Event and activation are made anew for each format, because the client is moved into
        // init_audio_client and none is left for a second try.
        auto done = engine.create_event();
        if (!done) return fail(std::move(done.error()).context("CreateEventW"));
        std::shared_ptr<ActivationOperation> op;
        if (HResult hr = engine.activate_process_loopback(pid, mode, *done, op); failed(hr) || !op)
            return fail(win_error_in("ActivateAudioInterfaceAsync(process loopback)", failed(hr) ? hr : kFail));
        const std::shared_ptr<Event> wait[] = {*done};
        // Activation completes asynchronously; a failed wait and a time-out after 5 s end in the
        // same error.
        auto waited = engine.wait_any(wait, 5000ms);
        if (!waited || !*waited) return fail_msg("process loopback activation did not complete");
        HResult activated = kOk;
        std::shared_ptr<AudioClient> client;
        if (HResult hr = op->result(activated, client); failed(hr)) return fail(win_error_in("GetActivateResult", hr));
        if (failed(activated)) return fail(win_error_in("process loopback activation failed", activated));
        if (!client) return fail_msg("process loopback activation returned no interface");
        auto initialised =
            capture::init_audio_client(engine, std::move(client), kStreamLoopback | kStreamAutoConvertPcm, &requested.format);
        // Only a refused initialisation moves on to the next format; every other failure in this
        // loop returns at once.
        if (!initialised) {
            util::log::get(kLog)->debug("process loopback init ({}) failed: {}", requested.name,
                                        initialised.error().full());
            last = std::move(initialised.error());
            continue;
        }
        SORVIK_TRY_VOID(initialised->start());
        return std::move(*initialised);
    }
    return fail(last ? std::move(*last) : ErrorChain::msg("process loopback init failed"));
}

// An absent list means one stream that leaves out this program's own tree; a list gives one stream
// per pid, and an empty list ends in the "no process to capture" error. Opening is all or nothing:
// one failed pid fails the call.
Result<std::vector<TargetStream>> open_targets(Engine& engine, const std::optional<std::vector<std::uint32_t>>& targets) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    if (targets)
        for (std::uint32_t pid : *targets) pairs.emplace_back(pid, kLoopbackIncludeTree);
    else
        pairs.emplace_back(engine.current_pid(), kLoopbackExcludeTree);
    if (pairs.size() > kMaxProcessStreams)
        return fail_fmt("process loopback: {} process trees requested, at most {} can be captured", pairs.size(),
                        kMaxProcessStreams);
    std::vector<TargetStream> streams;
    for (auto [pid, mode] : pairs) {
        auto client = open_target(engine, pid, mode);
        if (!client) return fail(std::move(client.error()).context(fmt::format("process loopback for pid {}", pid)));
        // The start time is a placeholder; capture_loop overwrites it when the first block reaches
        // the empty queue.
        streams.push_back({TargetQueue{{}, Clock::now(), std::nullopt}, std::move(*client)});
    }
    if (streams.empty()) return fail_msg("no process to capture");
    // capture_loop takes rate and channel count from the first stream and mixes all queues with
    // them, so a stream that differed would be misread.
    for (auto& s : streams)
        if (s.client.format.sample_rate != streams[0].client.format.sample_rate ||
            s.client.format.channels != streams[0].client.format.channels)
            return fail_msg("process loopback streams disagree on format");
    return streams;
}

std::string playing_on(Engine& engine) {
    auto enumerator = engine.create_enumerator();
    if (!enumerator) return "";
    auto endpoint = (*enumerator)->default_endpoint(Direction::Render, Role::Console);
    if (!endpoint) return "";
    auto ref = capture::device_id(**endpoint);
    return ref ? fmt::format(", playing on {}", ref->name) : "";
}

void capture_loop(Engine& engine, capture::CaptureShared& shared, std::vector<TargetStream>& streams,
                  const std::optional<std::vector<std::uint32_t>>& targets, const ProcessLoopbackOptions& options,
                  ChunkSender& chunks) {
    auto log = util::log::get(kLog);
    const std::uint32_t rate = streams[0].client.format.sample_rate;
    const std::uint16_t channels = streams[0].client.format.channels;
    SilentLoopbackRecord& record = options.record ? *options.record : silent_loopback_record();
    // The first silence check falls due one second after the loop starts. Without an enumerator
    // the checks find no endpoint and never reach a verdict.
    SilentDetector detector{Clock::now() + 1s, {}, targets, nullptr};
    if (auto made = engine.create_enumerator()) detector.enumerator = std::move(*made);
    bool heard = false;
    std::vector<float> samples;
    while (!shared.stop.load() && !streams.empty()) {
        std::vector<std::shared_ptr<Event>> wake;
        for (auto& s : streams) wake.push_back(s.client.event);
        if (!capture::wait_for_wakeup(engine, shared, wake, 50ms)) {
            log->warn("process loopback: wait failed");
            break;
        }
        if (shared.stop.load()) break;
        // One instant serves the whole pass, so the packets, mix and silence check of all streams
        // refer to the same time.
        const Instant pass = Clock::now();
        for (std::size_t i = 0; i < streams.size();) {
            TargetQueue& q = streams[i].queue;
            auto failed_with = capture::read_packets(
                engine, streams[i].client, samples, pass,
                [&](const std::vector<float>& block, std::uint32_t frames, std::optional<Instant> start) {
                    // The start belongs to the first queued sample, so it is set only while the
                    // queue is empty. Without a packet time it is counted back from the pass: 480
                    // frames at 48000 Hz give pass - 10 ms.
                    if (q.samples.empty()) {
                        const auto span = std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(static_cast<double>(frames) / rate));
                        q.start = start ? *start : pass - span;
                    }
                    if (options.test_silence) q.samples.insert(q.samples.end(), block.size(), 0.0f);
                    else q.samples.insert(q.samples.end(), block.begin(), block.end());
                    q.last_packet = pass;
                });
            if (failed_with) {
                log->warn("process loopback stream failed ({}): {}",
                          *failed_with == kDeviceInvalidated ? "invalidated" : "error", win_error(*failed_with).full());
                // The next stream slides into index i, so i is not advanced. The remaining streams
                // carry on, and the loop ends when none is left.
                streams.erase(streams.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
        std::vector<TargetQueue> queues;
        // The mix works on the queues in place; move them out and back.
        for (auto& s : streams) queues.push_back(std::move(s.queue));
        auto mixed = mix_queues(queues, rate, channels, pass, heard);
        bool all_empty = true;
        for (std::size_t i = 0; i < streams.size(); ++i) {
            streams[i].queue = std::move(queues[i]);
            all_empty = all_empty && streams[i].queue.samples.empty();
        }
        if (mixed) chunks.stamp_and_send(std::move(mixed->samples), mixed->time, pass);
        // Silence is filled in only when every queue is empty after the mix; samples still held
        // are left for a later pass.
        if (all_empty) chunks.fill_silence_to_now(Clock::now());
        if (chunks.consumer_gone()) break;
        // Checked only until something was heard; a verdict ends the loop with the output already
        // stored in the record.
        if (!heard && silent_loopback_check(engine, detector, pass, record)) break;
    }
}

}  // namespace

// Only the variable's presence counts, so setting it to 0 requests silence too.
bool silent_loopback_requested() { return std::getenv("SORVIK_TEST_SILENT_LOOPBACK") != nullptr; }

void process_loopback_thread(std::shared_ptr<Engine> engine, std::shared_ptr<capture::CaptureShared> shared,
                             std::string label, std::optional<std::vector<std::uint32_t>> targets,
                             ProcessLoopbackOptions options, std::shared_ptr<capture::SenderSlot> sender,
                             util::Sender<capture::StartReport> report) {
    {
        // Declared before the streams and so destroyed after them, since their clients need the
        // apartment.
        auto com = com::ComApartment::enter(*engine);
        bool scheduled = false;
        std::vector<TargetStream> streams;
        Result<std::string> started = com ? fail_msg("") : fail(com.error());
        if (com) {
            auto opened = open_targets(*engine, targets);
            if (opened) {
                streams = std::move(*opened);
                started = fmt::format("system: process loopback ({}) @ {} Hz x{}{}", label,
                                      streams[0].client.format.sample_rate, streams[0].client.format.channels,
                                      playing_on(*engine));
            } else {
                started = fail(std::move(opened.error()));
            }
        }
        if (!started) {
            (void)report.send(std::move(started.error()));
        } else {
            (void)report.send(*started);
            scheduled = engine->mmcss_join("Audio");
            // The slot is empty when the opener revoked the sender after a start time-out; capture
            // is then skipped and the thread goes straight to clean-up.
            if (std::optional<ChunkTx> tx = sender->take()) {
                ChunkSender chunks(std::move(*tx), streams[0].client.format.sample_rate,
                                   streams[0].client.format.channels, Clock::now());
                capture_loop(*engine, *shared, streams, targets, options, chunks);
            }
        }
        if (scheduled) engine->mmcss_leave();
        streams.clear();
    }
    { auto dropped = std::move(report); }
    // Cleared last, so whoever sees false knows that the streams and COM are released and the
    // report sender is dropped.
    shared->alive.store(false);
}

Result<std::unique_ptr<CaptureStream>> start_process_loopback(std::shared_ptr<Engine> engine,
                                                              std::optional<std::vector<std::uint32_t>> targets,
                                                              std::string label, ChunkTx sender,
                                                              ProcessLoopbackOptions options,
                                                              std::chrono::milliseconds start_timeout) {
    // Bound before the call because the lambda capture moves engine away, and the order in which
    // arguments are evaluated is unspecified.
    Engine& e = *engine;
    return capture::start_capture_thread(
        e, "sorvik-sys-proc", std::move(sender),
        [engine = std::move(engine), targets = std::move(targets), label = std::move(label), options](
            std::shared_ptr<capture::CaptureShared> shared, std::shared_ptr<capture::SenderSlot> slot,
            util::Sender<capture::StartReport> report) {
            process_loopback_thread(engine, std::move(shared), label, targets, options, std::move(slot),
                                    std::move(report));
        },
        start_timeout);
}

}  // namespace sorvik::audio::windows::loopback
