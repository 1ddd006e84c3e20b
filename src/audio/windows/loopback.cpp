/*
 * Opens an output for loopback and runs the loop that turns its packets into chunks until a stop,
 * a failed wait or a vanished consumer. start_endpoint_loopback gives endpoint_loopback_thread to
 * the shared thread starter, which waits for the start report. The thread opens the hinted
 * endpoint or the default output, sends that report, takes the chunk sender and enters
 * follow_output. There a lost stream or a changed default drops the open client, and a later step
 * of the same loop opens the default output again while silence fills the gap.
 */
#include "audio/windows/loopback.hpp"

#include <utility>
#include <vector>

#include <fmt/format.h>

#include "audio/windows/com.hpp"
#include "util/log.hpp"

namespace sorvik::audio::windows::loopback {

namespace {
const char* kLog = "sorvik::audio::windows::loopback";
using namespace std::chrono_literals;
}  // namespace

std::string with_reason(const std::string& description, const std::string& reason) {
    return reason.empty() ? description : fmt::format("{} [{}]", description, reason);
}

// The argument counts the failures before this one, hence the + 1: 19 gives 20 % 20 == 0 and logs
// the 20th. With attempts 500 ms apart, a long outage logs about one line in ten seconds.
bool warn_on_open_failure(std::uint32_t earlier_failures) {
    return earlier_failures == 0 || (earlier_failures + 1) % 20 == 0;
}

// With 3 earlier failures this is the fourth, and 4 % 4 == 0 asks for a new enumerator, about
// every two seconds at the loop's retry pace.
bool renew_enumerator_on_failure(std::uint32_t earlier_failures) { return (earlier_failures + 1) % 4 == 0; }

Result<OpenLoopback> open_endpoint_loopback(Engine& engine, DeviceEnumerator& enumerator,
                                            const std::optional<std::string>& id) {
    std::shared_ptr<Endpoint> endpoint;
    if (id) {
        endpoint = SORVIK_TRY(capture::endpoint_by_id(enumerator, *id));
    } else {
        auto found = enumerator.default_endpoint(Direction::Render, Role::Console);
        if (!found)
            return fail(std::move(found.error()).context("no default audio endpoint").context("no default output device"));
        endpoint = std::move(*found);
    }
    // The reference is read before activation because the error below names the device, and the
    // caller later compares its id with the current default.
    const EndpointRef ref = SORVIK_TRY(capture::device_id(*endpoint));
    auto opened = capture::activate_client(engine, *endpoint, kStreamLoopback);
    if (!opened) return fail(std::move(opened.error()).context(fmt::format("opening loopback on {}", ref.name)));
    capture::CaptureClient client = std::move(*opened);
    // The client is started here, so a returned OpenLoopback is already capturing; if the start
    // fails, the local client is destroyed on the way out.
    SORVIK_TRY_VOID(client.start());
    std::string description = fmt::format("system: endpoint loopback on {}{} @ {} Hz x{}", ref.name,
                                          id ? "" : " (following default output)", client.format.sample_rate,
                                          client.format.channels);
    return OpenLoopback{ref, std::move(description), std::move(client)};
}

namespace {

// The capture loop after a successful start; it ends only on stop, a failed wait or the consumer gone.
void follow_output(Engine& engine, capture::CaptureShared& shared, const std::string& reason,
                   std::shared_ptr<DeviceEnumerator> enumerator, std::optional<OpenLoopback> open, bool hinted,
                   ChunkSender& chunks) {
    auto log = util::log::get(kLog);
    std::vector<float> samples;
    auto last_check = Clock::now();
    auto last_attempt = Clock::now();
    std::uint32_t failures = 0;
    while (!shared.stop.load()) {
        // Rebuilt on each pass because a reopen brings a new client with its own event. With no
        // stream open the list is empty, and the 50 ms limit paces the retries and the silence.
        std::vector<std::shared_ptr<Event>> wake;
        if (open) wake.push_back(open->client.event);
        if (!capture::wait_for_wakeup(engine, shared, wake, 50ms)) {
            log->warn("endpoint loopback: wait failed");
            break;
        }
        // A stop may have arrived during the wait, so it is tested again before the engine is
        // touched.
        if (shared.stop.load()) break;
        if (open) {
            // A returned code means the stream is lost; an empty result means the loop can go on
            // with the same client.
            if (auto hr = capture::drain_packets(engine, open->client, samples, chunks, Clock::now())) {
                if (*hr == kDeviceInvalidated)
                    log->info("endpoint loopback: output device went away; switching to the default output");
                else
                    log->warn("endpoint loopback failed: {}; reopening", win_error(*hr).full());
                open.reset();
                // A hinted device that failed is given up for good: from here on the stream
                // follows the default output.
                hinted = false;
                // Backdating by 1 s makes the 500 ms test below pass at once, so the first reopen
                // happens in this same pass.
                last_attempt = Clock::now() - 1s;
            }
        }
        // A stream on a hinted device stays there when the default changes. The others compare ids
        // at most once a second rather than at every wake-up.
        if (open && !hinted && Clock::now() - last_check >= 1s) {
            last_check = Clock::now();
            auto current = capture::default_endpoint_id(*enumerator, Direction::Render, Role::Console);
            // When the default can't be read, the present stream is kept; only a known and
            // different id closes it.
            if (current && *current != open->endpoint.id) {
                log->info("default output changed; reopening loopback");
                open.reset();
                last_attempt = Clock::now() - 1s;
            }
        }
        if (!open && Clock::now() - last_attempt >= 500ms) {
            // Stamped before the attempt, so the 500 ms spacing runs from the start of one attempt
            // to the start of the next.
            last_attempt = Clock::now();
            auto reopened = open_endpoint_loopback(engine, *enumerator, std::nullopt);
            if (!reopened) {
                if (warn_on_open_failure(failures))
                    log->warn("endpoint loopback: no output device to capture yet: {}", reopened.error().full());
                // If no new enumerator can be made, the old one stays in use, so the pointer is
                // not left empty.
                if (renew_enumerator_on_failure(failures))
                    if (auto fresh = engine.create_enumerator()) enumerator = std::move(*fresh);
                // Counted after both tests above, which expect the number of earlier failures; a
                // successful reopen sets it back to 0.
                ++failures;
            } else {
                open.emplace(std::move(*reopened));
                log->info("{}", open->description);
                {
                    // The stream handle reads the description from other threads under this mutex.
                    std::lock_guard lock(shared.mutex);
                    shared.description = with_reason(open->description, reason);
                }
                // The new output may have another rate or channel count, so the chunk sender must
                // learn the format before the next drain passes it samples.
                chunks.set_format(open->client.format.sample_rate, open->client.format.channels);
                failures = 0;
            }
        }
        // Runs on every pass that gets this far, with or without an open stream, so the track
        // keeps up with the clock when no packets arrive.
        chunks.fill_silence_to_now(Clock::now());
        if (chunks.consumer_gone()) break;
    }
}

}  // namespace

// Body of the capture thread. It sends one start report, success or error, and releases its engine
// objects before the apartment object declared first in the block is destroyed.
void endpoint_loopback_thread(std::shared_ptr<Engine> engine, std::shared_ptr<capture::CaptureShared> shared,
                              std::string reason, std::optional<EndpointRef> hint,
                              std::shared_ptr<capture::SenderSlot> sender,
                              util::Sender<capture::StartReport> report) {
    auto log = util::log::get(kLog);
    {
        auto com = com::ComApartment::enter(*engine);
        bool scheduled = false;
        std::shared_ptr<DeviceEnumerator> enumerator;
        std::optional<OpenLoopback> open;
        // The empty message is a placeholder: when the apartment was entered, each branch below
        // replaces it with a description or a real error.
        Result<std::string> started = com ? fail_msg("") : fail(com.error());
        if (com) {
            if (auto made = engine->create_enumerator()) {
                enumerator = std::move(*made);
                Result<OpenLoopback> first = fail_msg("");
                if (hint) {
                    first = open_endpoint_loopback(*engine, *enumerator, hint->id);
                    if (!first) {
                        log->info("loopback on hinted device failed ({}); using the default output",
                                  first.error().full());
                        // Clearing the hint does two things: the next line opens the default
                        // output, and follow_output later gets hinted == false and so follows
                        // default changes.
                        hint.reset();
                    }
                }
                if (!hint) first = open_endpoint_loopback(*engine, *enumerator, std::nullopt);
                if (first) {
                    open.emplace(std::move(*first));
                    started = with_reason(open->description, reason);
                } else {
                    started = fail(std::move(first.error()));
                }
            } else {
                started = fail(std::move(made.error()).context("creating IMMDeviceEnumerator"));
            }
        }
        if (!started) {
            (void)report.send(std::move(started.error()));
        } else {
            (void)report.send(*started);
            scheduled = engine->mmcss_join("Audio");
            // The slot is empty when the starter timed out and revoked the sender; the thread then
            // skips capture and only cleans up.
            if (std::optional<ChunkTx> tx = sender->take()) {
                // The format is read from the open client here, before the next statement moves
                // that client into follow_output.
                ChunkSender chunks(std::move(*tx), open->client.format.sample_rate, open->client.format.channels,
                                   Clock::now());
                follow_output(*engine, *shared, reason, enumerator, std::move(open), hint.has_value(), chunks);
            }
        }
        // Moving from the optional leaves it engaged, so it is reset explicitly, and the
        // enumerator after it, while the apartment is still entered.
        open.reset();
        enumerator.reset();
        if (scheduled) engine->mmcss_leave();
    }
    { auto dropped = std::move(report); }
    // Cleared last, so a handle that reads false knows the engine objects of this block are
    // already released.
    shared->alive.store(false);
}

Result<std::unique_ptr<CaptureStream>> start_endpoint_loopback(std::shared_ptr<Engine> engine,
                                                               std::optional<EndpointRef> hint, std::string reason,
                                                               ChunkTx sender,
                                                               std::chrono::milliseconds start_timeout) {
    // Bound before the call because argument evaluation order is unspecified: the closure's move
    // could empty the pointer before *engine was evaluated in the same list.
    Engine& e = *engine;
    return capture::start_capture_thread(
        e, "sorvik-sys-endpoint", std::move(sender),
        [engine = std::move(engine), hint = std::move(hint), reason = std::move(reason)](
            std::shared_ptr<capture::CaptureShared> shared, std::shared_ptr<capture::SenderSlot> slot,
            util::Sender<capture::StartReport> report) {
            endpoint_loopback_thread(engine, std::move(shared), reason, hint, std::move(slot), std::move(report));
        },
        start_timeout);
}

}  // namespace sorvik::audio::windows::loopback
