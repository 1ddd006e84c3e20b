/*
 * Runs GLib's default main context on one dedicated thread and feeds it closures as one-shot
 * sources. shared() keeps only a weak pointer, so the holders decide how long the loop lives, and
 * a call after the last one let go starts a new loop.
 */
#include "ui/platform/detail/desktop_loop.hpp"

#include <glib.h>

#include <atomic>
#include <mutex>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "ui/platform/linux.hpp"
#include "util/thread.hpp"

namespace sorvik::ui::platform::detail {

struct DesktopLoop::State {
    GMainLoop* loop = nullptr;
    std::optional<util::JoinHandle> thread;
    std::atomic<std::thread::id> id{};
};

namespace {

gboolean run_work(gpointer data) {
    auto* work = static_cast<std::function<void()>*>(data);
    (*work)();
    return G_SOURCE_REMOVE;
}

// Called by GLib when the source is destroyed, so the closure is freed whether or not it ever ran.
void free_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

Result<std::shared_ptr<DesktopLoop>> DesktopLoop::shared() {
    static std::mutex mutex;
    static std::weak_ptr<DesktopLoop> current;
    std::lock_guard lock(mutex);
    if (auto loop = current.lock()) return loop;
    auto state = std::make_unique<State>();
    state->loop = g_main_loop_new(nullptr, FALSE);
    std::promise<void> running;
    auto started = running.get_future();
    State* raw = state.get();
    auto thread = util::spawn_named("desktop", [raw, &running] {
        raw->id = std::this_thread::get_id();
        // The loop owns GLib's default context from here on: sources attached to it by any
        // thread run on this one.
        g_main_context_acquire(g_main_context_default());
        running.set_value();
        g_main_loop_run(raw->loop);
        g_main_context_release(g_main_context_default());
    });
    if (!thread) {
        g_main_loop_unref(state->loop);
        return std::unexpected(std::move(thread.error()).context("starting the desktop thread"));
    }
    // The thread uses the local promise by reference, so this wait must come before any return. It
    // also ensures the thread id is stored before on_loop_thread can be asked.
    started.wait();
    state->thread = std::move(*thread);
    auto loop = std::shared_ptr<DesktopLoop>(new DesktopLoop(std::move(state)));
    current = loop;
    return loop;
}

DesktopLoop::DesktopLoop(std::unique_ptr<State> state) : state_(std::move(state)) {}

DesktopLoop::~DesktopLoop() {
    // Quitting is posted, not called directly: a quit that came before g_main_loop_run would be
    // lost, whereas a posted one waits for the loop. Work posted earlier is dispatched first.
    post([loop = state_->loop] { g_main_loop_quit(loop); });
    if (state_->thread) (void)state_->thread->join();
    g_main_loop_unref(state_->loop);
}

void DesktopLoop::post(std::function<void()> work) {
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority; this puts posted work level with ordinary events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_work, new std::function<void()>(std::move(work)), free_work);
    g_source_attach(source, g_main_context_default());
    // The context holds its own reference since the attach.
    g_source_unref(source);
}

bool DesktopLoop::on_loop_thread() const { return state_->id.load() == std::this_thread::get_id(); }

bool DesktopLoop::session_bus_known() { return platform::session_bus_known(); }

}  // namespace sorvik::ui::platform::detail
