// The "desktop" thread: GLib's default main loop, where the tray's GTK menu, the indicator's
// bus objects and the appearance watch live. Work reaches it through post (asynchronous) and
// call (waits for the result).
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "base/error.hpp"

namespace sorvik::ui::platform::detail {

class DesktopLoop {
public:
    // The process's loop, started by the first caller that needs it and ended (joined) when the
    // last holder lets it go. Fails when the thread cannot be created.
    static Result<std::shared_ptr<DesktopLoop>> shared();
    ~DesktopLoop();  // quits the loop and joins the thread
    DesktopLoop(const DesktopLoop&) = delete;
    DesktopLoop& operator=(const DesktopLoop&) = delete;

    void post(std::function<void()> work);
    template <class F>
    auto call(F work) -> decltype(work()) {
        if (on_loop_thread()) return work();
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        post([&task] { task(); });
        return result.get();
    }
    bool on_loop_thread() const;

    // Whether a session bus can be reached without starting one (its address is known).
    static bool session_bus_known();

    struct State;

private:
    explicit DesktopLoop(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace sorvik::ui::platform::detail
