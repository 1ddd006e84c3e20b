// The COM set-up every thread that uses the audio engine runs once for itself before its first
// engine call: a multithreaded apartment, or the single-threaded apartment the thread already
// has. Leaving is tied to the guard's lifetime, so declare it before the engine objects it must
// outlive.
//
// Thread-safety: a ComApartment belongs to the thread that entered it and is never moved to another.
#pragma once

#include "audio/windows/engine.hpp"
#include "base/error.hpp"

namespace sorvik::audio::windows::com {

class ComApartment {
public:
    // "CoInitializeEx failed: {}" for any result other than success or an existing
    // single-threaded apartment (which is reused and logged at debug level).
    static Result<ComApartment> enter(Engine& engine);

    ComApartment(ComApartment&& other) noexcept;
    ComApartment& operator=(ComApartment&&) = delete;
    ComApartment(const ComApartment&) = delete;
    ~ComApartment();

    // Whether leaving calls CoUninitialize (false for a reused single-threaded apartment).
    bool initialized() const { return initialized_; }

private:
    ComApartment(Engine& engine, bool initialized) : engine_(&engine), initialized_(initialized) {}
    Engine* engine_;
    bool initialized_;
};

}  // namespace sorvik::audio::windows::com
