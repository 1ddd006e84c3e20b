/*
 * Pairs a successful COM initialisation with one uninitialise when the guard dies. A thread
 * already in the other mode is reused and left alone, and a moved-from guard gives up its duty, so
 * the balance survives returning the guard by value.
 */
#include "audio/windows/com.hpp"

#include "util/log.hpp"

namespace sorvik::audio::windows::com {

Result<ComApartment> ComApartment::enter(Engine& engine) {
    const HResult co = engine.co_initialize();
    if (co == kChangedMode) {
        util::log::get("sorvik::audio::windows::com")->debug("COM already initialized as STA on this thread; reusing it");
        return ComApartment(engine, false);
    }
    if (failed(co)) return fail_fmt("CoInitializeEx failed: {}", win_error(co).full());
    return ComApartment(engine, true);
}

ComApartment::ComApartment(ComApartment&& other) noexcept
    : engine_(other.engine_), initialized_(other.initialized_) {
    other.initialized_ = false;
}

ComApartment::~ComApartment() {
    if (initialized_) engine_->co_uninitialize();
}

}  // namespace sorvik::audio::windows::com
