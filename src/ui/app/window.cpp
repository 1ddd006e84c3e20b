// The window application the shell runs for `sorvik app` and `sorvik ui`.
#include "ui/app/app.hpp"

#include "ui/platform/linux.hpp"

namespace sorvik::ui::app {

namespace {

// Owns the App as long as the shell keeps the window, and passes each frame on to it.
class Window final : public gpu::WindowApp {
public:
    explicit Window(std::unique_ptr<App> app) : app_(std::move(app)) {}
    // The qualifier matters: a bare frame would find this member and not the free function.
    void frame(widgets::Gui& gui) override { app::frame(*app_, gui); }

private:
    std::unique_ptr<App> app_;
};

}  // namespace

gpu::WindowSetup window_setup(daemon::ServiceOptions service) {
    gpu::WindowSetup setup;
    setup.service = std::move(service);
    setup.services = platform::linux_services();
    // Runs later than window_setup: the gui, request and daemon slot come from the context the
    // callback is handed.
    setup.create_app = [](gpu::CreationContext& context) -> std::unique_ptr<gpu::WindowApp> {
        return std::make_unique<Window>(create_app(AppParts{context.gui, context.request, context.daemon_slot,
                                                            context.services, context.adapter,
                                                            player::sdl_platform()}));
    };
    return setup;
}

}  // namespace sorvik::ui::app
