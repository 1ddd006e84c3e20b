/*
 * Runs capture threads and the microphone stream built on them. start_capture_thread spawns a
 * body, waits for its one start report and returns a CaptureThread handle, or an error after
 * joining or detaching the thread. The chunk sender travels through a SenderSlot, so either the
 * running thread takes it or a timed-out starter revokes it. CaptureShared carries the stop flag,
 * stop event, alive flag and description between the handle and the thread. The microphone body
 * opens one device and drains it until a stop, a failure or the loss of the consumer.
 */
#include "audio/windows/mic.hpp"

#include <utility>

#include <fmt/format.h>

#include "audio/windows/com.hpp"
#include "util/log.hpp"

namespace sorvik::audio::windows::capture {

namespace {
const char* kLog = "sorvik::audio::windows::capture";
}

// Whoever comes first gets the sender; later calls get nothing. The reset is needed because a
// moved-from optional still counts as holding a value.
std::optional<ChunkTx> SenderSlot::take() {
    std::lock_guard lock(mutex_);
    std::optional<ChunkTx> out = std::move(tx_);
    tx_.reset();
    return out;
}

void SenderSlot::revoke() {
    // Declared before the lock, so it is destroyed after the unlock and the sender's destructor
    // does not run under the mutex.
    std::optional<ChunkTx> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::move(tx_);
    tx_.reset();
}

CaptureThread::CaptureThread(std::shared_ptr<CaptureShared> shared, util::JoinHandle thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

// Blocks until the thread has ended, unless the handle was detached or already stopped.
CaptureThread::~CaptureThread() { join_capture_thread(); }

bool CaptureThread::is_alive() const { return shared_->alive.load(); }

std::string CaptureThread::description() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->description;
}

void CaptureThread::stop() { join_capture_thread(); }

void CaptureThread::detach() {
    if (thread_) thread_->detach();
    // With the handle gone, a later join_capture_thread still signals the stop but returns without
    // waiting.
    thread_.reset();
}

void CaptureThread::join_capture_thread() {
    // The flag is set before the event is signalled, so a thread woken by the event finds the stop
    // already requested.
    shared_->stop.store(true);
    shared_->stop_event->signal();
    // Makes repeated calls harmless, as when stop() is followed by the destructor.
    if (!thread_) return;
    Status ended = thread_->join();
    thread_.reset();
    if (!ended) util::log::get(kLog)->warn("audio capture thread panicked");
}

Result<std::unique_ptr<CaptureStream>> start_capture_thread(Engine& engine, const std::string& name, ChunkTx sender,
                                                            CaptureBody body, std::chrono::milliseconds start_timeout) {
    // Created before the thread, so a failure here has nothing to undo.
    auto stop_event = engine.create_event();
    if (!stop_event) return fail(std::move(stop_event.error()).context("CreateEventW"));
    auto shared = std::make_shared<CaptureShared>(name, std::move(*stop_event));
    auto slot = std::make_shared<SenderSlot>(std::move(sender));
    auto [report_tx, report_rx] = util::make_channel<StartReport>();
    // The report sender is moved into the thread and on into the body, with no copy kept here; if
    // the body ends without a report, the wait below sees a disconnect instead of running to its
    // time-out. The lambda is mutable to allow that second move.
    auto thread = util::spawn_named(name, [shared, slot, body = std::move(body), tx = std::move(report_tx)]() mutable {
        body(shared, slot, std::move(tx));
    });
    if (!thread) return fail(std::move(thread.error()).context("spawning capture thread"));
    // From here on, leaving the function with the handle still attached joins the thread.
    auto handle = std::make_unique<CaptureThread>(shared, std::move(*thread));

    StartReport report;
    switch (report_rx.recv_timeout(report, start_timeout)) {
    case util::RecvStatus::Item:
        // A string in the report means success and is the stream's description; an ErrorChain
        // means the start failed.
        if (auto* description = std::get_if<std::string>(&report)) {
            std::lock_guard lock(shared->mutex);
            shared->description = *description;
            return std::unique_ptr<CaptureStream>(std::move(handle));
        }
        // The body reports an error on its way out, so the thread is joined before the error goes
        // to the caller.
        handle->join_capture_thread();
        return fail(std::get<ErrorChain>(std::move(report)));
    case util::RecvStatus::Disconnected:
        handle->join_capture_thread();
        return fail_fmt("{}: capture thread exited during startup", name);
    case util::RecvStatus::Timeout:
        break;
    }
    // The thread may be stuck in a driver call: tell it to stop, take the track's sender back so
    // the writer can still end, and leave the thread to end by itself.
    shared->stop.store(true);
    shared->stop_event->signal();
    // A thread that gets through its opening later finds the slot empty and skips capture. If it
    // took the sender just before this, the stop flag set above ends its loop.
    slot->revoke();
    // Must come before the return: the handle's destructor would otherwise join and block on the
    // stuck thread.
    handle->detach();
    return fail_fmt("{}: timed out starting audio capture", name);
}


namespace {

// The stream's start-up, steps that can fail; what it opened stays in `client`.
Result<std::string> start_mic(Engine& engine, const std::optional<EndpointRef>& device,
                              std::optional<CaptureClient>& client) {
    auto enumerator = engine.create_enumerator();
    if (!enumerator) return fail(std::move(enumerator.error()).context("creating IMMDeviceEnumerator"));
    std::shared_ptr<Endpoint> endpoint;
    if (device) {
        // A requested device that can't be found is an error; there is no fall-back to the default
        // microphone.
        endpoint = SORVIK_TRY(endpoint_by_id(**enumerator, device->id));
    } else {
        auto found = default_microphone(**enumerator);
        if (!found) return fail(std::move(found.error()).context("no default microphone"));
        endpoint = std::move(*found);
    }
    const EndpointRef ref = SORVIK_TRY(device_id(*endpoint));
    auto opened = activate_client(engine, *endpoint, 0);
    if (!opened) return fail(std::move(opened.error()).context(fmt::format("opening microphone {}", ref.name)));
    // Stored in the caller's optional before the start, so even after a failed start the thread
    // releases the client in its own clean-up order.
    client.emplace(std::move(*opened));
    SORVIK_TRY_VOID(client->start());
    return fmt::format("mic: {} @ {} Hz x{}", ref.name, client->format.sample_rate, client->format.channels);
}

}  // namespace

// Body of the microphone thread. Unlike endpoint loopback it does not reopen: a failed drain ends
// the loop, and the owner sees that through the alive flag.
void mic_capture_thread(std::shared_ptr<Engine> engine, std::shared_ptr<CaptureShared> shared,
                        std::optional<EndpointRef> device, std::shared_ptr<SenderSlot> sender,
                        util::Sender<StartReport> report) {
    auto log = util::log::get(kLog);
    {
        // Declared first in the block, so it is destroyed last, after the client has been
        // released.
        auto com = com::ComApartment::enter(*engine);
        std::optional<CaptureClient> client;
        bool scheduled = false;
        Result<std::string> started = com ? start_mic(*engine, device, client) : fail(com.error());
        if (!started) {
            (void)report.send(std::move(started.error()));
        } else {
            (void)report.send(*started);
            scheduled = engine->mmcss_join("Audio");
            // Empty when the starter gave up waiting and revoked the sender; the capture loop is
            // then skipped.
            std::optional<ChunkTx> tx = sender->take();
            if (tx) {
                ChunkSender chunks(std::move(*tx), client->format.sample_rate, client->format.channels, Clock::now());
                std::vector<float> samples;
                // A fixed array is enough because this client, and so its event, stays the same
                // for the whole loop.
                const std::shared_ptr<Event> wake[] = {client->event};
                while (!shared->stop.load()) {
                    // The 200 ms limit brings the loop round to the stop and consumer tests even
                    // when the device delivers nothing.
                    if (!wait_for_wakeup(*engine, *shared, wake, std::chrono::milliseconds(200))) {
                        log->warn("mic capture: wait failed");
                        break;
                    }
                    if (shared->stop.load()) break;
                    // A code means the stream can't go on. An unplugged device is expected and
                    // logged as information, other codes as warnings.
                    if (auto hr = drain_packets(*engine, *client, samples, chunks, Clock::now())) {
                        if (*hr == kDeviceInvalidated) log->info("mic capture: device invalidated (unplugged / disconnected)");
                        else log->warn("mic capture failed: {}", win_error(*hr).full());
                        break;
                    }
                    if (chunks.consumer_gone()) break;
                }
            }
        }
        // Released by hand so the client is gone before the thread leaves the multimedia scheduler
        // and the apartment.
        client.reset();
        if (scheduled) engine->mmcss_leave();
    }
    { auto dropped = std::move(report); }
    shared->alive.store(false);
}

Result<std::unique_ptr<CaptureStream>> open_mic(std::shared_ptr<Engine> engine, std::optional<EndpointRef> device,
                                                ChunkTx sender, std::chrono::milliseconds start_timeout) {
    // Taken before the closure moves the pointer, since the order in which the call's arguments
    // are evaluated is unspecified.
    Engine& e = *engine;
    return start_capture_thread(
        e, "sorvik-mic", std::move(sender),
        [engine = std::move(engine), device = std::move(device)](std::shared_ptr<CaptureShared> shared,
                                                                  std::shared_ptr<SenderSlot> slot,
                                                                  util::Sender<StartReport> report) {
            // The closure is not mutable, so engine and device are copied into the call, while the
            // three per-thread objects are moved.
            mic_capture_thread(engine, std::move(shared), device, std::move(slot), std::move(report));
        },
        start_timeout);
}

}  // namespace sorvik::audio::windows::capture
