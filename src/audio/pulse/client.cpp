/*
 * Connects to the PulseAudio server and turns its asynchronous queries into blocking calls that
 * return plain copies of the server's facts. A client runs either a threaded main loop, where
 * callers take the loop's lock and wait for a signal, or an inline loop that makes progress only
 * while its caller iterates it. A query passes a record on the caller's stack to the library; the
 * callbacks fill it, mark it done and signal, and the waiting call then returns the rows or an
 * error chain. A connection has to be ready before queries run, so connect hands out a client only
 * in that state.
 */
#include "audio/pulse/client.hpp"

#include <charconv>
#include <condition_variable>
#include <mutex>

#include <fmt/format.h>
#include <pulse/pulseaudio.h>

namespace sorvik::audio::pulse {

// After a successful connect one of the two loop pointers is set and the other stays null; the
// rest of the code tells the modes apart by testing them.
struct Client::Loops {
    pa_threaded_mainloop* threaded = nullptr;
    pa_mainloop* inline_loop = nullptr;
    std::mutex wake_mutex;  // wakeup() against the end of the inline loop, and the rest below
    std::condition_variable rested;
    // Sticky, so a wakeup that arrives before rest begins is not lost: the next rest returns at
    // once.
    bool woken = false;  // by wakeup(), until a rest sees it
    // Lets the destructor lock and stop only a loop whose thread really started; connect can fail
    // before that point.
    bool threaded_running = false;

    pa_mainloop_api* api() {
        return threaded ? pa_threaded_mainloop_get_api(threaded) : pa_mainloop_get_api(inline_loop);
    }
};

namespace {

// Wakes the wait in connect so that it looks at the context's state again.
void on_state(pa_context*, void* userdata) { static_cast<Client*>(userdata)->signal(); }

std::string prop(const pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

// Accepts only a complete decimal number: "1234" gives 1234, while "12a", an empty or missing
// property and a value beyond 32 bits give nullopt.
std::optional<std::uint32_t> prop_u32(const pa_proplist* list, const char* key) {
    const std::string text = prop(list, key);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// Lives on the stack of the call that waits for it, so that call must not return while a callback
// could still write here.
template <class T>
struct ListQuery {
    Client* client;
    std::vector<T> rows;
    bool failed = false;
    bool done = false;
};

// Works for sources and sinks alike because both info structs use the same field names. The
// strings are copied, since the library's memory is valid only during the callback.
template <class Info>
DeviceFacts device_facts(const Info* i) {
    DeviceFacts d;
    d.index = i->index;
    d.name = i->name ? i->name : "";
    // A null or empty description falls back to the name.
    d.description = i->description && *i->description ? i->description : d.name;
    d.rate = i->sample_spec.rate;
    d.channels = i->sample_spec.channels;
    d.muted = i->mute != 0;
    d.bus = prop(i->proplist, "device.bus");
    d.form_factor = prop(i->proplist, "device.form_factor");
    d.device_class = prop(i->proplist, "device.class");
    if (i->active_port && i->active_port->name) d.active_port = i->active_port->name;
    return d;
}

// The library calls this once per row with eol 0, then once more with a positive eol at the end of
// the list or a negative one on failure. Both endings set done, so a failed listing also releases
// the waiter, and failed tells them apart.
template <class T, class Info, class Fill>
void on_row(const Info* info, int eol, void* userdata, Fill fill) {
    auto* q = static_cast<ListQuery<T>*>(userdata);
    if (eol < 0) q->failed = true;
    if (eol != 0) {
        q->done = true;
        q->client->signal();
        return;
    }
    if (info) q->rows.push_back(fill(info));
}

void on_source(pa_context*, const pa_source_info* i, int eol, void* userdata) {
    on_row<DeviceFacts>(i, eol, userdata, [](const pa_source_info* s) {
        DeviceFacts d = device_facts(s);
        // Ordinary inputs carry PA_INVALID_INDEX here; monitor_of is filled only for the monitor
        // of an output.
        if (s->monitor_of_sink != PA_INVALID_INDEX) d.monitor_of = s->monitor_of_sink;
        return d;
    });
}

void on_sink(pa_context*, const pa_sink_info* i, int eol, void* userdata) {
    on_row<DeviceFacts>(i, eol, userdata, [](const pa_sink_info* s) {
        DeviceFacts d = device_facts(s);
        d.monitor_source = s->monitor_source_name ? s->monitor_source_name : "";
        return d;
    });
}

// The device index comes in as an argument because record streams keep it in the source field and
// playback streams in the sink field.
template <class Info>
StreamFacts stream_facts(const Info* i, std::uint32_t device) {
    StreamFacts s;
    s.index = i->index;
    s.device = device;
    s.pid = prop_u32(i->proplist, "application.process.id");
    s.binary = prop(i->proplist, "application.process.binary");
    s.corked = i->corked != 0;
    return s;
}

void on_source_output(pa_context*, const pa_source_output_info* i, int eol, void* userdata) {
    on_row<StreamFacts>(i, eol, userdata, [](const pa_source_output_info* s) { return stream_facts(s, s->source); });
}

void on_sink_input(pa_context*, const pa_sink_input_info* i, int eol, void* userdata) {
    on_row<StreamFacts>(i, eol, userdata, [](const pa_sink_input_info* s) { return stream_facts(s, s->sink); });
}

struct ServerQuery {
    Client* client;
    std::optional<ServerFacts> facts;
    bool done = false;
};

// A null info means the query failed: done is still set so the waiter returns, and the empty facts
// become the error in server().
void on_server(pa_context* c, const pa_server_info* i, void* userdata) {
    auto* q = static_cast<ServerQuery*>(userdata);
    if (i) {
        ServerFacts f;
        f.name = i->server_name ? i->server_name : "";
        f.version = i->server_version ? i->server_version : "";
        const char* address = pa_context_get_server(c);
        f.address = address ? address : "";
        f.default_sink = i->default_sink_name ? i->default_sink_name : "";
        f.default_source = i->default_source_name ? i->default_source_name : "";
        q->facts = std::move(f);
    }
    q->done = true;
    q->client->signal();
}

}  // namespace

Client::Client() : loops_(std::make_unique<Loops>()) {}

// The context goes before the loop it is attached to. With a running threaded loop the disconnect
// needs the lock, as callbacks may be active on the loop's thread.
Client::~Client() {
    if (loops_->threaded && loops_->threaded_running) pa_threaded_mainloop_lock(loops_->threaded);
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loops_->threaded) {
        if (loops_->threaded_running) {
            // The lock must be released before the stop, which joins the loop's thread; that
            // thread needs the lock to finish.
            pa_threaded_mainloop_unlock(loops_->threaded);
            pa_threaded_mainloop_stop(loops_->threaded);
        }
        pa_threaded_mainloop_free(loops_->threaded);
    }
    if (loops_->inline_loop) {
        // A wakeup from another thread either completes before the loop is freed or sees the null
        // pointer and leaves the loop alone.
        std::lock_guard guard(loops_->wake_mutex);
        pa_mainloop_free(loops_->inline_loop);
        loops_->inline_loop = nullptr;
    }
}

// Every early return destroys the client, and its destructor cleans up whatever exists by then,
// from a bare loop to a running thread.
Result<std::unique_ptr<Client>> Client::connect(Loop loop, std::chrono::milliseconds timeout) {
    std::unique_ptr<Client> client(new Client());
    Loops& loops = *client->loops_;
    if (loop == Loop::Threaded) loops.threaded = pa_threaded_mainloop_new();
    else loops.inline_loop = pa_mainloop_new();
    if (!loops.threaded && !loops.inline_loop) return fail_msg("cannot create the audio main loop");

    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "sorvik");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "sorvik");
    client->context_ = pa_context_new_with_proplist(loops.api(), "sorvik", props);
    pa_proplist_free(props);
    if (!client->context_) return fail_msg("cannot create the audio server connection");
    pa_context_set_state_callback(client->context_, on_state, client.get());

    auto no_server = [&](std::string reason) {
        return fail(ErrorChain::msg(std::move(reason)).context("no audio server is running"));
    };
    // NOAUTOSPAWN makes a missing server an error instead of having the library launch one.
    if (pa_context_connect(client->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return no_server(pa_strerror(pa_context_errno(client->context_)));

    auto state = [&] { return pa_context_get_state(client->context_); };
    // Settled means ready or failed for good; the states in between, such as connecting and
    // authorizing, keep the wait going.
    auto settled = [&] {
        const pa_context_state_t s = state();
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    };
    if (loops.threaded) {
        pa_threaded_mainloop_set_name(loops.threaded, "sorvik-pulse");
        // Taken before the thread starts, so nothing is dispatched until the wait below gives the
        // lock up; no state change can slip in between the check and the wait.
        pa_threaded_mainloop_lock(loops.threaded);
        if (pa_threaded_mainloop_start(loops.threaded) < 0) {
            pa_threaded_mainloop_unlock(loops.threaded);
            return fail_msg("cannot start the audio main loop thread");
        }
        loops.threaded_running = true;
        // The threaded loop's wait has no time-out of its own: a timer on the loop wakes it.
        bool timed_out = false;
        // Stays on this stack frame, so the timer that points to it is freed before the function
        // goes on.
        struct Deadline {
            Client* client;
            bool* timed_out;
        } deadline{client.get(), &timed_out};
        timeval when{};
        // Milliseconds to microseconds: a timeout of 10000 becomes 10000000.
        pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(timeout.count()) * 1000);
        pa_mainloop_api* api = loops.api();
        pa_time_event* timer = api->time_new(
            api, &when,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
                auto* d = static_cast<Deadline*>(userdata);
                *d->timed_out = true;
                d->client->signal();
            },
            &deadline);
        while (!settled() && !timed_out) pa_threaded_mainloop_wait(loops.threaded);
        // Freed under the lock, so the timer's callback cannot be running at this moment.
        if (timer) api->time_free(timer);
        const pa_context_state_t s = state();
        pa_threaded_mainloop_unlock(loops.threaded);
        if (s != PA_CONTEXT_READY) {
            // A state that is still good but not ready means the time ran out; otherwise the
            // context's own error gives the reason.
            if (PA_CONTEXT_IS_GOOD(s)) return no_server("the server did not answer in time");
            return no_server(pa_strerror(pa_context_errno(client->context_)));
        }
    } else {
        client->iterate_until(settled, timeout);
        const pa_context_state_t s = state();
        if (s != PA_CONTEXT_READY) {
            if (PA_CONTEXT_IS_GOOD(s)) return no_server("the server did not answer in time");
            return no_server(pa_strerror(pa_context_errno(client->context_)));
        }
    }
    return client;
}

// True while the connection is still being set up as well as when it is ready; false once it has
// failed or been terminated.
bool Client::alive() const { return PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }

std::string Client::last_error() const { return pa_strerror(pa_context_errno(context_)); }

// Does nothing for an inline loop, whose callbacks run on the thread that iterates it.
void Client::lock() {
    if (loops_->threaded) pa_threaded_mainloop_lock(loops_->threaded);
}

void Client::unlock() {
    if (loops_->threaded) pa_threaded_mainloop_unlock(loops_->threaded);
}

// Needed only by the threaded loop, whose waiters sleep on its condition; an inline waiter checks
// again after each iteration. The 0 means the signalling side does not wait for the waiter to
// acknowledge.
void Client::signal() {
    if (loops_->threaded) pa_threaded_mainloop_signal(loops_->threaded, 0);
}

// One pass of the inline loop: prepare, poll for at most max_wait, dispatch the callbacks. A
// wakeup ends the poll early. Does nothing on a threaded client.
void Client::iterate(std::chrono::milliseconds max_wait) {
    pa_mainloop* m = loops_->inline_loop;
    if (!m) return;
    // The library takes the wait in microseconds, so 100 ms is passed as 100000.
    if (pa_mainloop_prepare(m, static_cast<int>(max_wait.count()) * 1000) < 0) return;
    if (pa_mainloop_poll(m) < 0) return;
    pa_mainloop_dispatch(m);
}

// Sleeps without running the loop, so no callbacks are dispatched meanwhile. Ends at the time-out
// or on a wakeup, and consumes the flag so that the following rest sleeps again.
void Client::rest(std::chrono::milliseconds max_wait) {
    std::unique_lock lock(loops_->wake_mutex);
    loops_->rested.wait_for(lock, max_wait, [this] { return loops_->woken; });
    loops_->woken = false;
}

void Client::drain() {
    pa_mainloop* m = loops_->inline_loop;
    if (!m) return;
    // Each round reads what was ready when it began; a server that keeps sending cannot hold
    // the thread here.
    for (int round = 0; round < 64; ++round)
        if (pa_mainloop_iterate(m, 0, nullptr) <= 0) break;
}

// Called from other threads. It covers both places the owner may be waiting: the poll inside
// iterate and the sleep inside rest.
void Client::wakeup() {
    std::lock_guard guard(loops_->wake_mutex);
    if (loops_->inline_loop) pa_mainloop_wakeup(loops_->inline_loop);
    loops_->woken = true;
    loops_->rested.notify_all();
}

namespace {

// Waits for `op` with the client locked (threaded) or by iterating (inline). False when the
// operation could not start or the connection failed meanwhile.
template <class Done>
bool wait_for(Client& client, bool threaded, pa_operation* op, Done done, void (*wait)(Client&)) {
    // A null operation means the request was never sent, so no callback will come and waiting
    // would not end.
    if (!op) return false;
    while (!done() && pa_operation_get_state(op) == PA_OPERATION_RUNNING && client.alive()) wait(client);
    // Drops only this reference; it does not cancel the operation.
    pa_operation_unref(op);
    (void)threaded;
    // Judged by the callback's own flag, since an operation can also stop running because it was
    // cancelled when the connection broke.
    return done();
}

}  // namespace

template <class T, class Start>
Result<std::vector<T>> Client::list(const char* what, Start start) {
    ListQuery<T> query{this, {}, false, false};
    lock();
    // Started under the lock, so on a threaded client the callbacks cannot run until the wait
    // releases it.
    pa_operation* op = start(context_, &query);
    const bool threaded = loops_->threaded != nullptr;
    // The waiting step is a lambda written here because it needs the private loops_, which the
    // free function wait_for cannot reach.
    const bool ok = wait_for(*this, threaded, op, [&] { return query.done; }, [](Client& c) {
        if (c.loops_->threaded) pa_threaded_mainloop_wait(c.loops_->threaded);
        else c.iterate(std::chrono::milliseconds(100));
    });
    // Read before unlocking, so that later activity on the loop's thread cannot replace the error.
    const std::string reason = last_error();
    unlock();
    // Covers a request that did not start or lost its connection as well as a listing the server
    // ended with an error; rows received before that are dropped.
    if (!ok || query.failed) return fail(ErrorChain::msg(reason).context(fmt::format("listing {}", what)));
    return std::move(query.rows);
}

Result<std::vector<DeviceFacts>> Client::sources() {
    return list<DeviceFacts>("audio inputs", [](pa_context* c, ListQuery<DeviceFacts>* q) {
        return pa_context_get_source_info_list(c, on_source, q);
    });
}

Result<std::vector<DeviceFacts>> Client::sinks() {
    return list<DeviceFacts>("audio outputs", [](pa_context* c, ListQuery<DeviceFacts>* q) {
        return pa_context_get_sink_info_list(c, on_sink, q);
    });
}

Result<std::vector<StreamFacts>> Client::source_outputs() {
    return list<StreamFacts>("record streams", [](pa_context* c, ListQuery<StreamFacts>* q) {
        return pa_context_get_source_output_info_list(c, on_source_output, q);
    });
}

Result<std::vector<StreamFacts>> Client::sink_inputs() {
    return list<StreamFacts>("playback streams", [](pa_context* c, ListQuery<StreamFacts>* q) {
        return pa_context_get_sink_input_info_list(c, on_sink_input, q);
    });
}

// Follows the same steps as list, but the answer is one callback with no end marker, so it has its
// own record and on_server.
Result<ServerFacts> Client::server() {
    ServerQuery query{this, std::nullopt, false};
    lock();
    pa_operation* op = pa_context_get_server_info(context_, on_server, &query);
    const bool ok = wait_for(*this, loops_->threaded != nullptr, op, [&] { return query.done; }, [](Client& c) {
        if (c.loops_->threaded) pa_threaded_mainloop_wait(c.loops_->threaded);
        else c.iterate(std::chrono::milliseconds(100));
    });
    const std::string reason = last_error();
    unlock();
    if (!ok || !query.facts) return fail(ErrorChain::msg(reason).context("reading the audio server's facts"));
    return std::move(*query.facts);
}

}  // namespace sorvik::audio::pulse
