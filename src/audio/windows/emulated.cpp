/*
 * Simulates the Windows audio engine in memory, with scripted endpoints, packets, failures and
 * hangs. One State, shared by the engine and the objects it hands out, holds everything behind a
 * single mutex; those objects keep an endpoint id and look it up again on use, which is how an
 * unplug reaches them. Audio enters through deliver(), called directly or by the pacing thread,
 * which queues packets on running clients and signals their events for the reader to collect.
 * State::call, Event::signal and EmClient's constructor and destructor lock the mutex themselves,
 * so they must not run with it held.
 */
#include "audio/windows/emulated.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <numbers>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "audio/windows/capture.hpp"

namespace sorvik::audio::windows {

// The block size comes from the container, not the sample bits: 2 channels of 24-bit samples in
// 4-byte containers give a block of 8 bytes, while packed 3-byte containers give 6.
WaveFormat pcm_format(std::uint16_t tag, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                      std::uint16_t container_bytes) {
    WaveFormat f;
    f.format_tag = tag;
    f.channels = channels;
    f.samples_per_sec = rate;
    f.block_align = static_cast<std::uint16_t>(channels * container_bytes);
    f.bits_per_sample = bits;
    return f;
}

// Here `bits` is also stored as the valid bits, so a container wider than the sample can be
// described. The sub-format tells float (3) from integer PCM (1), which the tag alone no longer
// does; encode() relies on it.
WaveFormat extensible_format(bool is_float, std::uint32_t rate, std::uint16_t channels, std::uint16_t bits,
                             std::uint16_t container_bytes) {
    WaveFormat f = pcm_format(kFormatExtensible, rate, channels, bits, container_bytes);
    f.extension_size = 22;
    f.valid_bits = bits;
    f.sub_format = subformat_guid(is_float ? 3 : 1);
    return f;
}

namespace {

// Named ahead because State keeps weak pointers to it, which do not need the complete type.
struct ClientState;

}  // namespace

struct EmulatedEngine::State {
    mutable std::mutex mutex;
    std::condition_variable events_cv;  // every event of this engine signals through it
    std::condition_variable hang_cv;
    std::vector<EmulatedEndpoint> endpoints;
    // Keyed by direction and role. An entry may name an endpoint that has been unplugged since;
    // the lookup then answers as if no default were set.
    std::map<std::pair<int, int>, std::string> defaults;
    struct Process {
        std::uint32_t parent;
        std::string exe;
        std::optional<std::string> path;
    };
    std::map<std::uint32_t, Process> processes;
    bool snapshot_fails = false;
    struct Session {
        std::string endpoint;
        std::optional<std::uint32_t> pid;
        SessionState state;
        bool system;
        std::optional<float> peak;
    };
    std::vector<Session> sessions;
    std::uint32_t own_pid = 4242;
    // One injected failure, used up by the first call that matches. Without an endpoint it matches
    // that site on any endpoint.
    struct Fault {
        CallSite site;
        HResult hr;
        std::optional<std::string> endpoint;
    };
    std::vector<Fault> faults;
    std::vector<CallSite> hangs;
    // Raised by each release_hangs, so a parked call can tell that its own hang was released even
    // if a new one is set before it wakes.
    std::uint64_t hang_generation = 0;
    // Packets still to be queued on an endpoint before its streams fail. The count belongs to the
    // endpoint, so two running clients use it up twice as fast.
    std::map<std::string, int> invalidate_after;
    std::map<std::string, std::deque<EmulatedPacket>> scripted;
    // Weak, so this list does not keep a released stream alive; code that walks it must lock each
    // entry and skip the expired ones.
    std::vector<std::weak_ptr<ClientState>> clients;
    std::vector<std::string> log;
    int open_clients = 0;
    // Atomic because events are created and destroyed without taking the mutex.
    std::atomic<int> open_events{0};
    bool stop_pacing = false;
    std::thread pacer;
    std::condition_variable pacing_cv;
    // Zero point of the emulated device clock. Packet positions and qpc_now both count from it,
    // which makes them comparable.
    Clock::time_point epoch = Clock::now();

    // The caller must hold the mutex, and keep it for as long as it uses the pointer: adding or
    // unplugging an endpoint can move the vector's elements.
    const EmulatedEndpoint* find(const std::string& id) const {
        for (auto& e : endpoints)
            if (e.id == id) return &e;
        return nullptr;
    }

    // Takes the lock itself; returns the injected code for this call, or S_OK.
    HResult call(CallSite site, std::string what, const std::string& endpoint = {}) {
        // The mutex is not recursive, so emulated calls come here first and lock again afterwards
        // for their own work. State may change between the two, which is why they look their
        // endpoint up under the second lock.
        std::unique_lock lock(mutex);
        // Logged before any hang or failure, so a call that is stuck or refused still shows in the
        // log.
        log.push_back(std::move(what));
        if (std::find(hangs.begin(), hangs.end(), site) != hangs.end()) {
            const auto generation = hang_generation;
            // Waiting gives up the mutex, so the rest of the engine keeps working while this call
            // hangs. After its release the call can still meet an injected failure below.
            hang_cv.wait(lock, [&] { return hang_generation != generation; });
        }
        // Faults are tried in the order they were added and removed on use: two faults for one
        // site fail two calls, and the third succeeds.
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->site == site && (!it->endpoint || *it->endpoint == endpoint)) {
                const HResult hr = it->hr;
                faults.erase(it);
                return hr;
            }
        }
        return kOk;
    }
};

namespace {

using State = EmulatedEngine::State;

// Behaves as an auto-reset event: signal sets the flag and the wait that sees it clears it, so
// several signals before a wait count as one. Waits on different events share one condition
// variable, so signal must notify all of them; waking just one could pick a thread that waits for
// something else.
class EmEvent final : public Event {
public:
    // No lock here: the last owner of a client's event may be the engine itself, while it holds
    // its mutex (a client released by its thread during a delivery).
    explicit EmEvent(std::shared_ptr<State> s) : state_(std::move(s)) { ++state_->open_events; }
    ~EmEvent() override { --state_->open_events; }
    void signal() override {
        {
            std::lock_guard lock(state_->mutex);
            signalled = true;
        }
        state_->events_cv.notify_all();
    }
    bool signalled = false;  // guarded by the engine's mutex

private:
    std::shared_ptr<State> state_;
};

// A stream's state, shared by its EmClient and EmCapture. deliver() appends to `ready`, and
// get_buffer moves the front packet to `held`. The two failure flags differ in timing:
// `invalidated` refuses reads at once, even with packets queued, while `invalid_once_drained` lets
// the queue run empty first.
struct ClientState {
    std::string endpoint;
    std::optional<WaveFormat> format;
    std::shared_ptr<Event> event;
    bool running = false;
    bool loopback = false;
    bool invalidated = false;
    bool invalid_once_drained = false;  // packets delivered before the failure are still read
    std::deque<EmulatedPacket> ready;
    std::optional<EmulatedPacket> held;  // handed out by GetBuffer, not yet released
    // Tone position in radians, kept between packets so the sine does not jump where one packet
    // ends and the next begins.
    double phase = 0.0;
};

void encode(const WaveFormat& f, double value, std::vector<std::uint8_t>& out) {
    const unsigned bytes = f.block_align / std::max<unsigned>(f.channels, 1);
    const bool is_float = f.format_tag == kFormatFloat ||
                          (f.format_tag == kFormatExtensible && f.sub_format == subformat_guid(3));
    std::uint8_t b[8]{};
    if (is_float && bytes == 8) {
        std::memcpy(b, &value, 8);
    } else if (is_float) {
        const float v = static_cast<float>(value);
        std::memcpy(b, &v, 4);
    } else if (bytes == 1) {
        b[0] = static_cast<std::uint8_t>(std::lround(128 + value * 127));
    } else {
        // The largest positive value of the width, so 1.0 does not overflow. For 2 bytes it is
        // 32767: 0.5 gives 16383.5, rounded to 16384, and the loop writes it low byte first as 00
        // 40.
        const std::int64_t scale = (std::int64_t{1} << (bytes * 8 - 1)) - 1;
        const auto v = static_cast<std::int64_t>(std::llround(value * static_cast<double>(scale)));
        for (unsigned i = 0; i < bytes && i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    out.insert(out.end(), b, b + std::min(bytes, 8u));
}

// Reads the queue of one stream. It shares the ClientState, so it stays usable after its EmClient
// is gone, although no new packets arrive then.
class EmCapture final : public CaptureService {
public:
    EmCapture(std::shared_ptr<State> s, std::shared_ptr<ClientState> c) : state_(std::move(s)), client_(std::move(c)) {}
    HResult next_packet_size(std::uint32_t& frames) override {
        if (HResult hr = state_->call(CallSite::NextPacketSize, "GetNextPacketSize", client_->endpoint); failed(hr))
            return hr;
        std::lock_guard lock(state_->mutex);
        if (client_->invalidated || (client_->invalid_once_drained && client_->ready.empty()))
            return kDeviceInvalidated;
        // Zero tells the reader that the queue is empty, so a queued packet with 0 frames is
        // reported as 1; otherwise the reader would stop in front of it and never take it out.
        frames = client_->ready.empty() ? 0 : std::max<std::uint32_t>(client_->ready.front().frames, 1);
        return kOk;
    }
    HResult get_buffer(Packet& packet) override {
        if (HResult hr = state_->call(CallSite::GetBuffer, "GetBuffer", client_->endpoint); failed(hr)) return hr;
        std::lock_guard lock(state_->mutex);
        if (client_->invalidated) return kDeviceInvalidated;
        if (client_->ready.empty()) return kFail;
        // The packet moves to `held` because the caller gets a pointer into its bytes. The pointer
        // is good until release_buffer or the next get_buffer drops the packet.
        client_->held = std::move(client_->ready.front());
        client_->ready.pop_front();
        const EmulatedPacket& p = *client_->held;
        const std::int64_t now_100ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - state_->epoch).count() / 100;
        const std::int64_t rate = client_->format ? client_->format->samples_per_sec : 1;
        packet.data = p.null_data ? nullptr : p.bytes.data();
        packet.bytes = p.bytes.size();
        packet.frames = p.frames;
        packet.flags = p.flags;
        // The position is the time of the packet's first frame: now, less its duration, plus the
        // scripted skew, in units of 100 ns. At 48000 Hz, 480 frames lie 480 * 10,000,000 / 48000
        // = 100,000 units (10 ms) back. The floor of 1 keeps a packet read just after the epoch
        // from turning negative and wrapping to a huge unsigned value.
        packet.qpc_position =
            static_cast<std::uint64_t>(std::max<std::int64_t>(1, now_100ns - p.frames * 10'000'000LL / rate + p.skew_100ns));
        return kOk;
    }
    HResult release_buffer(std::uint32_t) override {
        HResult hr = state_->call(CallSite::ReleaseBuffer, "ReleaseBuffer", client_->endpoint);
        std::lock_guard lock(state_->mutex);
        // The packet is dropped even when a failure was injected, so a failed release does not
        // leave it held.
        client_->held.reset();
        return hr;
    }

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<ClientState> client_;
};

class EmClient final : public AudioClient {
public:
    // The stream is registered at once but receives nothing until it has a format and is started.
    EmClient(std::shared_ptr<State> s, std::string endpoint) : state_(std::move(s)) {
        client_ = std::make_shared<ClientState>();
        client_->endpoint = std::move(endpoint);
        std::lock_guard lock(state_->mutex);
        ++state_->open_clients;
        state_->clients.push_back(client_);
    }
    // An EmCapture may still hold the ClientState, so clearing `running` is what stops deliver()
    // from filling a stream whose client is gone.
    ~EmClient() override {
        std::lock_guard lock(state_->mutex);
        client_->running = false;
        --state_->open_clients;
    }
    // Distinguishes a missing endpoint, a format call that is set to fail, and success without a
    // format, which comes back as an empty optional.
    Result<std::optional<WaveFormat>> mix_format() override {
        if (HResult hr = state_->call(CallSite::GetMixFormat, "GetMixFormat", client_->endpoint); failed(hr))
            return fail(win_error(hr));
        std::lock_guard lock(state_->mutex);
        const EmulatedEndpoint* e = state_->find(client_->endpoint);
        if (e == nullptr) return fail(win_error(kDeviceInvalidated));
        if (e->mix_format_fails) return fail(win_error(kFail));
        return e->mix_format;
    }
    // Keeps its own copy of the format, which deliver() then encodes in. Of the flags, just the
    // loopback bit has an effect; the buffer duration is ignored.
    HResult initialize(std::uint32_t flags, std::int64_t, const WaveFormat& format) override {
        if (HResult hr = state_->call(CallSite::Initialize, "Initialize " + client_->endpoint, client_->endpoint);
            failed(hr))
            return hr;
        std::lock_guard lock(state_->mutex);
        client_->format = format;
        client_->loopback = (flags & kStreamLoopback) != 0;
        return kOk;
    }
    HResult set_event_handle(std::shared_ptr<Event> event) override {
        if (HResult hr = state_->call(CallSite::SetEventHandle, "SetEventHandle", client_->endpoint); failed(hr))
            return hr;
        std::lock_guard lock(state_->mutex);
        client_->event = std::move(event);
        return kOk;
    }
    HResult capture_service(std::shared_ptr<CaptureService>& out) override {
        if (HResult hr = state_->call(CallSite::GetService, "GetService", client_->endpoint); failed(hr)) return hr;
        out = std::make_shared<EmCapture>(state_, client_);
        return kOk;
    }
    HResult start() override {
        if (HResult hr = state_->call(CallSite::Start, "Start " + client_->endpoint, client_->endpoint); failed(hr))
            return hr;
        std::lock_guard lock(state_->mutex);
        // Catches an endpoint unplugged between activation and start.
        if (state_->find(client_->endpoint) == nullptr) return kDeviceInvalidated;
        client_->running = true;
        return kOk;
    }
    // Logged by hand instead of through call(), so a stop can neither fail nor hang. Packets
    // already queued stay readable.
    HResult stop() override {
        std::lock_guard lock(state_->mutex);
        state_->log.push_back("Stop " + client_->endpoint);
        client_->running = false;
        return kOk;
    }

private:
    std::shared_ptr<State> state_;
    std::shared_ptr<ClientState> client_;
};

// Lists the scripted sessions of one endpoint, then adds one for each of its running streams under
// the engine's own process id. A caller that looks for other programs' sessions therefore has to
// tell its own apart by pid.
class EmSessions final : public SessionManager {
public:
    EmSessions(std::shared_ptr<State> s, std::string endpoint) : state_(std::move(s)), endpoint_(std::move(endpoint)) {}
    Result<std::vector<std::optional<SessionInfo>>> sessions() override {
        std::lock_guard lock(state_->mutex);
        std::vector<std::optional<SessionInfo>> out;
        for (auto& s : state_->sessions) {
            if (s.endpoint != endpoint_) continue;
            out.push_back(SessionInfo{s.state, true, s.system, s.pid, s.peak});
        }
        // Streams this program runs show up as its own sessions.
        for (auto& weak : state_->clients)
            if (auto c = weak.lock(); c && c->running && c->endpoint == endpoint_)
                out.push_back(SessionInfo{SessionState::Active, true, false, state_->own_pid, 0.5f});
        return out;
    }

private:
    std::shared_ptr<State> state_;
    std::string endpoint_;
};

// Reads the mute state afresh on each call, so a later set_muted is seen and an unplugged endpoint
// gives an error.
class EmVolume final : public EndpointVolume {
public:
    EmVolume(std::shared_ptr<State> s, std::string endpoint) : state_(std::move(s)), endpoint_(std::move(endpoint)) {}
    HResult get_mute(bool& muted) override {
        if (HResult hr = state_->call(CallSite::GetMute, "GetMute " + endpoint_, endpoint_); failed(hr)) return hr;
        std::lock_guard lock(state_->mutex);
        const EmulatedEndpoint* e = state_->find(endpoint_);
        if (e == nullptr) return kDeviceInvalidated;
        muted = e->muted;
        return kOk;
    }

private:
    std::shared_ptr<State> state_;
    std::string endpoint_;
};

// A handle that holds just the id. After an unplug id() still answers, while the properties turn
// empty and activating a client or the volume reports an invalidated device.
class EmEndpoint final : public Endpoint {
public:
    EmEndpoint(std::shared_ptr<State> s, std::string id) : state_(std::move(s)), id_(std::move(id)) {}
    Result<std::string> id() override { return id_; }
    std::optional<std::string> string_property(Property key) override {
        std::lock_guard lock(state_->mutex);
        const EmulatedEndpoint* e = state_->find(id_);
        if (e == nullptr) return std::nullopt;
        if (key == Property::FriendlyName) return e->friendly_name;
        if (key == Property::EnumeratorName) return e->enumerator_name;
        return std::nullopt;
    }
    std::optional<std::uint32_t> u32_property(Property key) override {
        std::lock_guard lock(state_->mutex);
        const EmulatedEndpoint* e = state_->find(id_);
        if (e == nullptr || key != Property::FormFactor) return std::nullopt;
        return e->form_factor;
    }
    HResult activate_client(std::shared_ptr<AudioClient>& out) override {
        if (HResult hr = state_->call(CallSite::Activate, "Activate " + id_, id_); failed(hr)) return hr;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->find(id_) == nullptr) return kDeviceInvalidated;
        }
        out = std::make_shared<EmClient>(state_, id_);
        return kOk;
    }
    Result<std::shared_ptr<SessionManager>> activate_session_manager() override {
        if (HResult hr = state_->call(CallSite::SessionManager, "Activate(IAudioSessionManager2) " + id_, id_);
            failed(hr))
            return fail(win_error_in("Activate(IAudioSessionManager2)", hr));
        return std::shared_ptr<SessionManager>(std::make_shared<EmSessions>(state_, id_));
    }
    HResult activate_endpoint_volume(std::shared_ptr<EndpointVolume>& out) override {
        if (HResult hr = state_->call(CallSite::ActivateVolume, "Activate(IAudioEndpointVolume) " + id_, id_);
            failed(hr))
            return hr;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->find(id_) == nullptr) return kDeviceInvalidated;
        }
        out = std::make_shared<EmVolume>(state_, id_);
        return kOk;
    }

private:
    std::shared_ptr<State> state_;
    std::string id_;
};

// Creates endpoint handles while holding the mutex, which works because EmEndpoint's constructor
// does not lock.
class EmEnumerator final : public DeviceEnumerator {
public:
    explicit EmEnumerator(std::shared_ptr<State> s) : state_(std::move(s)) {}
    Result<std::shared_ptr<Endpoint>> default_endpoint(Direction direction, Role role) override {
        if (HResult hr = state_->call(CallSite::DefaultEndpoint, "GetDefaultAudioEndpoint"); failed(hr))
            return fail(win_error(hr));
        std::lock_guard lock(state_->mutex);
        auto it = state_->defaults.find({static_cast<int>(direction), static_cast<int>(role)});
        // No default set and a default that has been unplugged give the same error, so callers
        // cannot tell them apart.
        if (it == state_->defaults.end() || state_->find(it->second) == nullptr) return fail(win_error(kNotFound));
        return std::shared_ptr<Endpoint>(std::make_shared<EmEndpoint>(state_, it->second));
    }
    Result<std::shared_ptr<Endpoint>> endpoint(const std::string& id) override {
        if (HResult hr = state_->call(CallSite::GetDevice, "GetDevice " + id, id); failed(hr)) return fail(win_error(hr));
        std::lock_guard lock(state_->mutex);
        if (state_->find(id) == nullptr) return fail(win_error(kNotFound));
        return std::shared_ptr<Endpoint>(std::make_shared<EmEndpoint>(state_, id));
    }
    Result<std::vector<std::shared_ptr<Endpoint>>> active_endpoints(Direction direction) override {
        if (HResult hr = state_->call(CallSite::EnumEndpoints, "EnumAudioEndpoints"); failed(hr))
            return fail(win_error_in("EnumAudioEndpoints", hr));
        std::lock_guard lock(state_->mutex);
        std::vector<std::shared_ptr<Endpoint>> out;
        for (auto& e : state_->endpoints)
            if (e.direction == direction) out.push_back(std::make_shared<EmEndpoint>(state_, e.id));
        return out;
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace

EmulatedEngine::EmulatedEngine() : state_(std::make_shared<State>()) {}

// The pacing thread uses the engine through `this`, so it is joined before anything goes away.
// Hung calls are then let go; the objects they run on own the State jointly and can outlast the
// engine.
EmulatedEngine::~EmulatedEngine() {
    stop_pacing();
    release_hangs();
}

void EmulatedEngine::add_endpoint(EmulatedEndpoint endpoint) {
    std::lock_guard lock(state_->mutex);
    state_->endpoints.push_back(std::move(endpoint));
}

// Without an id the default for that role is removed. The id is not checked here, so a default may
// be set before its endpoint is added.
void EmulatedEngine::set_default(Direction direction, Role role, std::optional<std::string> id) {
    std::lock_guard lock(state_->mutex);
    const std::pair key{static_cast<int>(direction), static_cast<int>(role)};
    if (id) state_->defaults[key] = *id;
    else state_->defaults.erase(key);
}

// Removes the endpoint and marks its streams invalid, then signals their events so that a waiting
// thread wakes and meets the error on its next read instead of sleeping until its time-out. The
// endpoint's defaults and scripted sessions are kept.
void EmulatedEngine::unplug(const std::string& id) {
    std::vector<std::shared_ptr<Event>> wake;
    {
        std::lock_guard lock(state_->mutex);
        std::erase_if(state_->endpoints, [&](const EmulatedEndpoint& e) { return e.id == id; });
        for (auto& weak : state_->clients)
            if (auto c = weak.lock(); c && c->endpoint == id) {
                c->invalidated = true;
                if (c->event) wake.push_back(c->event);
            }
    }
    for (auto& e : wake) e->signal();
}

void EmulatedEngine::set_muted(const std::string& id, bool muted) {
    std::lock_guard lock(state_->mutex);
    for (auto& e : state_->endpoints)
        if (e.id == id) e.muted = muted;
}

// Matters to loopback streams alone: while nothing plays they get neither packets nor signals,
// whereas a muted endpoint still delivers packets of silence.
void EmulatedEngine::set_playing(const std::string& id, bool playing) {
    std::lock_guard lock(state_->mutex);
    for (auto& e : state_->endpoints)
        if (e.id == id) e.playing = playing;
}

bool EmulatedEngine::muted(const std::string& id) const {
    std::lock_guard lock(state_->mutex);
    const EmulatedEndpoint* e = state_->find(id);
    return e != nullptr && e->muted;
}

void EmulatedEngine::add_process(std::uint32_t pid, std::uint32_t parent, std::string exe_file,
                                 std::optional<std::string> image_path) {
    std::lock_guard lock(state_->mutex);
    state_->processes[pid] = {parent, std::move(exe_file), std::move(image_path)};
}

void EmulatedEngine::fail_snapshot(bool fail) {
    std::lock_guard lock(state_->mutex);
    state_->snapshot_fails = fail;
}

void EmulatedEngine::add_session(const std::string& endpoint_id, std::optional<std::uint32_t> pid, SessionState state,
                                 bool system_sounds, std::optional<float> peak) {
    std::lock_guard lock(state_->mutex);
    state_->sessions.push_back({endpoint_id, pid, state, system_sounds, peak});
}

void EmulatedEngine::set_own_pid(std::uint32_t pid) {
    std::lock_guard lock(state_->mutex);
    state_->own_pid = pid;
}

// Each added fault fails one call; add it several times for a run of failures.
void EmulatedEngine::fail_call(CallSite site, HResult hr, std::optional<std::string> endpoint_id) {
    std::lock_guard lock(state_->mutex);
    state_->faults.push_back({site, hr, std::move(endpoint_id)});
}

// Stays in force for each later call at that site until release_hangs, unlike a fault, which is
// used up.
void EmulatedEngine::hang_call(CallSite site) {
    std::lock_guard lock(state_->mutex);
    state_->hangs.push_back(site);
}

// Lifts the hangs for the calls now parked and for later ones. Both changes are made under the
// mutex, so a call that is just about to wait cannot miss them.
void EmulatedEngine::release_hangs() {
    {
        std::lock_guard lock(state_->mutex);
        state_->hangs.clear();
        ++state_->hang_generation;
    }
    state_->hang_cv.notify_all();
}

// A count of 0 fails the streams at the next packet. The entry outlives the failure, so streams
// opened later on this endpoint fail too until a new count is set.
void EmulatedEngine::invalidate_after(const std::string& endpoint_id, int packets) {
    std::lock_guard lock(state_->mutex);
    state_->invalidate_after[endpoint_id] = packets;
}

void EmulatedEngine::queue_packet(const std::string& endpoint_id, EmulatedPacket packet) {
    std::lock_guard lock(state_->mutex);
    state_->scripted[endpoint_id].push_back(std::move(packet));
}

// Gives each eligible stream of the endpoint the scripted packets or, without a script, one packet
// of `frames` frames of its tone. Returns how many events were signalled, so a stream without an
// event gets its packets but is not counted; an unknown endpoint gives 0.
int EmulatedEngine::deliver(const std::string& endpoint_id, std::uint32_t frames) {
    std::vector<std::shared_ptr<Event>> wake;
    {
        std::lock_guard lock(state_->mutex);
        const EmulatedEndpoint* endpoint = state_->find(endpoint_id);
        if (endpoint == nullptr) return 0;
        // Taken out before the streams are looked at, so a script is used up by this one delivery
        // even when no stream is running. Each stream then gets its own copy, which it can consume
        // independently.
        std::deque<EmulatedPacket> script = std::move(state_->scripted[endpoint_id]);
        state_->scripted.erase(endpoint_id);
        for (auto& weak : state_->clients) {
            auto c = weak.lock();
            if (!c || !c->running || c->endpoint != endpoint_id || !c->format) continue;
            if (c->loopback && !endpoint->playing) continue;
            std::deque<EmulatedPacket> packets = script;
            if (packets.empty()) {
                EmulatedPacket p;
                p.frames = frames;
                const WaveFormat& f = *c->format;
                const double step = 2 * std::numbers::pi * endpoint->tone_hz / f.samples_per_sec;
                p.bytes.reserve(static_cast<std::size_t>(frames) * f.block_align);
                for (std::uint32_t i = 0; i < frames; ++i) {
                    // A muted endpoint produces zeros, but the phase still advances, so the tone
                    // resumes where it would have been.
                    const double v = endpoint->muted ? 0.0 : endpoint->amplitude * std::sin(c->phase);
                    // Wrapping at a full turn keeps the phase small, so precision does not fade in
                    // a long run.
                    c->phase = std::fmod(c->phase + step, 2 * std::numbers::pi);
                    for (std::uint16_t ch = 0; ch < f.channels; ++ch) encode(f, v, p.bytes);
                }
                packets.push_back(std::move(p));
            }
            for (auto& p : packets) {
                auto left = state_->invalidate_after.find(endpoint_id);
                // The count drops with each packet tried. With 2 and one stream, the first packet
                // sees 2 and the second sees 1, and both are queued; the third sees 0, is
                // discarded with the rest of the batch and marks the stream to fail once drained.
                if (left != state_->invalidate_after.end() && left->second-- <= 0) {
                    c->invalid_once_drained = true;
                    break;
                }
                c->ready.push_back(std::move(p));
            }
            // Signalled even when the batch was cut short, so the reader wakes to find the
            // failure.
            if (c->event) wake.push_back(c->event);
        }
    }
    // Signalled after the lock is gone, since signal() takes the same mutex. The shared pointers
    // in `wake` keep the events alive until then, even if their streams are released meanwhile.
    for (auto& e : wake) e->signal();
    return static_cast<int>(wake.size());
}

// Restarts cleanly if a pacer is already running: the old thread is joined before the flag is
// reset, so two never deliver at once. The new thread blocks on the mutex until this function
// returns.
void EmulatedEngine::start_pacing(std::chrono::milliseconds period) {
    stop_pacing();
    std::lock_guard lock(state_->mutex);
    state_->stop_pacing = false;
    state_->pacer = std::thread([this, period] {
        std::unique_lock lock(state_->mutex);
        auto next = Clock::now();
        while (!state_->stop_pacing) {
            // Deadlines are added up from the start time rather than from each wake-up, so the
            // time spent delivering does not make the pace drift.
            next += period;
            state_->pacing_cv.wait_until(lock, next, [&] { return state_->stop_pacing; });
            if (state_->stop_pacing) break;
            std::vector<std::pair<std::string, std::uint32_t>> targets;
            // Frames are worked out per endpoint from its mix rate: 44100 Hz with a 10 ms period
            // gives 441. Fractions are cut, so 11025 Hz gives 110, not 110.25. Endpoints without a
            // format or a rate are left out.
            for (auto& e : state_->endpoints)
                if (e.mix_format && e.mix_format->samples_per_sec > 0)
                    targets.emplace_back(e.id, static_cast<std::uint32_t>(e.mix_format->samples_per_sec *
                                                                          period.count() / 1000));
            // deliver() locks the mutex itself. The targets are copies, so an endpoint unplugged
            // in this gap just delivers nothing.
            lock.unlock();
            for (auto& [id, frames] : targets) deliver(id, frames);
            lock.lock();
        }
    });
}

// Can be called repeatedly or without a running pacer; there is then no thread to join.
void EmulatedEngine::stop_pacing() {
    std::thread pacer;
    {
        std::lock_guard lock(state_->mutex);
        state_->stop_pacing = true;
        // The thread is moved out under the lock but joined outside it, because the pacer needs
        // the mutex to see the flag and leave. Joining with it held would deadlock.
        pacer = std::move(state_->pacer);
    }
    state_->pacing_cv.notify_all();
    if (pacer.joinable()) pacer.join();
}

std::vector<std::string> EmulatedEngine::call_log() const {
    std::lock_guard lock(state_->mutex);
    return state_->log;
}

// Counts client objects alive, started or not, so a stream that was not released shows up here.
int EmulatedEngine::open_clients() const {
    std::lock_guard lock(state_->mutex);
    return state_->open_clients;
}

int EmulatedEngine::open_events() const {
    std::lock_guard lock(state_->mutex);
    return state_->open_events;
}

// An unplugged or failed stream still counts until it is stopped or its client is released.
int EmulatedEngine::running_streams(const std::string& endpoint_id) const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    for (auto& weak : state_->clients)
        if (auto c = weak.lock(); c && c->running && c->endpoint == endpoint_id) ++n;
    return n;
}

std::string EmulatedEngine::name() const { return "emulated-wasapi"; }

HResult EmulatedEngine::co_initialize() { return state_->call(CallSite::CoInitialize, "CoInitializeEx"); }
void EmulatedEngine::co_uninitialize() { state_->call(CallSite::CoInitialize, "CoUninitialize"); }

namespace {
// Holds a finished activation. The return value is about fetching the result, which succeeds,
// while `activated` carries the outcome of the activation itself, so callers must check both.
class EmActivation final : public ActivationOperation {
public:
    EmActivation(HResult activated, std::shared_ptr<AudioClient> client) : activated_(activated), client_(std::move(client)) {}
    HResult result(HResult& activated, std::shared_ptr<AudioClient>& client) override {
        activated = activated_;
        client = client_;
        return kOk;
    }

private:
    HResult activated_;
    std::shared_ptr<AudioClient> client_;
};
}  // namespace

// Reports failures through the operation, not the return value, and is finished by the time it
// returns. The operation is stored before the event is signalled, so a woken waiter can read it.
HResult EmulatedEngine::activate_process_loopback(std::uint32_t pid, std::uint32_t mode, std::shared_ptr<Event> done,
                                                  std::shared_ptr<ActivationOperation>& op) {
    // A process tree is modelled as an endpoint with a made-up id: pid 1200 is "process:1200", or
    // "process:-1200" when the tree is excluded. An endpoint with that id must have been added, or
    // the activation ends in kNotFound.
    const std::string id = fmt::format("process:{}{}", mode == kLoopbackExcludeTree ? "-" : "", pid);
    HResult activated = state_->call(CallSite::ActivateProcess, "ActivateAudioInterfaceAsync " + id, id);
    std::shared_ptr<AudioClient> client;
    if (!failed(activated)) {
        bool known = false;
        {
            std::lock_guard lock(state_->mutex);
            known = state_->find(id) != nullptr;
        }
        if (known) client = std::make_shared<EmClient>(state_, id);
        else activated = kNotFound;
    }
    op = std::make_shared<EmActivation>(activated, std::move(client));
    done->signal();
    return kOk;
}

Result<std::shared_ptr<DeviceEnumerator>> EmulatedEngine::create_enumerator() {
    if (HResult hr = state_->call(CallSite::CreateEnumerator, "CoCreateInstance(MMDeviceEnumerator)"); failed(hr))
        return fail(win_error(hr));
    return std::shared_ptr<DeviceEnumerator>(std::make_shared<EmEnumerator>(state_));
}

Result<std::shared_ptr<Event>> EmulatedEngine::create_event() {
    if (HResult hr = state_->call(CallSite::CreateEvent, "CreateEventW"); failed(hr)) return fail(win_error(hr));
    return std::shared_ptr<Event>(std::make_shared<EmEvent>(state_));
}

// Waits until one of the events is signalled and returns its index, or an empty optional on
// time-out. If several are set, the lowest index wins and just that one is cleared, so the others
// are found by the next wait; the order of `events` is thus their priority.
Result<std::optional<std::size_t>> EmulatedEngine::wait_any(std::span<const std::shared_ptr<Event>> events,
                                                            std::chrono::milliseconds timeout) {
    {
        std::lock_guard lock(state_->mutex);
        // Wait faults are searched here instead of through call(), so waits do not fill the log
        // and cannot be hung. The check is made once on entry: a fault added during a wait hits
        // the next one.
        for (auto it = state_->faults.begin(); it != state_->faults.end(); ++it)
            if (it->site == CallSite::Wait) {
                const HResult hr = it->hr;
                state_->faults.erase(it);
                return fail(win_error_in("WaitForMultipleObjects", hr));
            }
    }
    std::unique_lock lock(state_->mutex);
    std::optional<std::size_t> hit;
    auto ready = [&] {
        for (std::size_t i = 0; i < events.size(); ++i) {
            // The cast is unchecked, so the events must come from this engine's create_event.
            auto* e = static_cast<EmEvent*>(events[i].get());
            if (e->signalled) {
                e->signalled = false;
                hit = i;
                return true;
            }
        }
        return false;
    };
    // The condition is tested before sleeping, so an event signalled earlier, even between the two
    // locks above, is noticed at once and a zero time-out works as a poll.
    state_->events_cv.wait_for(lock, timeout, ready);
    return hit;
}

// Ten million ticks a second make one tick 100 ns, so qpc_now and the packet positions share a
// unit and need no conversion.
std::optional<std::int64_t> EmulatedEngine::qpc_frequency() { return 10'000'000; }

std::int64_t EmulatedEngine::qpc_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - state_->epoch).count() / 100;
}

// Entries come out in ascending pid order, as the map keeps them. The failure switch stays on
// until it is cleared.
std::optional<std::vector<ProcessEntry>> EmulatedEngine::process_snapshot() {
    std::lock_guard lock(state_->mutex);
    state_->log.push_back("CreateToolhelp32Snapshot");
    if (state_->snapshot_fails) return std::nullopt;
    std::vector<ProcessEntry> out;
    for (auto& [pid, p] : state_->processes) out.push_back({pid, p.parent, p.exe});
    return out;
}

// An unknown process and one added without a path both give an empty result.
std::optional<std::string> EmulatedEngine::process_image_path(std::uint32_t pid) {
    std::lock_guard lock(state_->mutex);
    state_->log.push_back(fmt::format("OpenProcess {}", pid));
    auto it = state_->processes.find(pid);
    if (it == state_->processes.end()) return std::nullopt;
    return it->second.path;
}

std::uint32_t EmulatedEngine::current_pid() {
    std::lock_guard lock(state_->mutex);
    return state_->own_pid;
}

bool EmulatedEngine::mmcss_join(const std::string&) { return true; }
void EmulatedEngine::mmcss_leave() {}

}  // namespace sorvik::audio::windows
