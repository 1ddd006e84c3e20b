/*
 * Connects the AudioBackend interface to the engine layer: list queries go to activity, microphone
 * capture to capture and system audio to loopback. make_backend hands the engine to init_com,
 * which enters the COM apartment before it creates the enumerator and then gives both to the new
 * back-end. List and mute queries pass through query_with_retry and share the cached enumerator_,
 * while the two open calls work from the engine instead.
 */
#include "audio/windows/backend.hpp"

#include <utility>

#include <fmt/format.h>

#include "audio/devices.hpp"
#include "audio/windows/activity.hpp"
#include "audio/windows/capture.hpp"
#include "audio/windows/mic.hpp"
#include "audio/windows/silent.hpp"
#include "audio/windows/system.hpp"
#include "util/log.hpp"
#include "winsys/registry.hpp"

namespace sorvik::audio::windows {

Result<std::unique_ptr<AudioBackend>> make_backend(std::shared_ptr<Engine> engine) {
    // init_com dereferences the engine unchecked, so a null one has to be stopped here.
    if (!engine) return fail_msg("no audio engine");
    return com::init_com(std::move(engine));
}

}  // namespace sorvik::audio::windows

namespace sorvik::audio::windows::com {

WindowsAudioBackend::WindowsAudioBackend(std::shared_ptr<Engine> engine, ComApartment apartment,
                                         std::shared_ptr<DeviceEnumerator> enumerator,
                                         std::optional<std::uint32_t> windows_build)
    : engine_(std::move(engine)),
      apartment_(std::move(apartment)),
      enumerator_(std::move(enumerator)),
      windows_build_(windows_build) {}

// The body runs ahead of the member destructors. A copy still held from device_enumerator() would
// keep the object alive past this point, so callers must drop theirs first.
WindowsAudioBackend::~WindowsAudioBackend() { enumerator_.reset(); }

Result<std::shared_ptr<DeviceEnumerator>> WindowsAudioBackend::device_enumerator() {
    if (enumerator_) return enumerator_;
    auto made = engine_->create_enumerator();
    if (!made) return fail(std::move(made.error()).context("creating IMMDeviceEnumerator"));
    enumerator_ = std::move(*made);
    return enumerator_;
}

// The query may run twice, so it must not use up anything it captures. The second result is
// returned as it is, error included.
template <class T>
Result<T> WindowsAudioBackend::query_with_retry(const std::function<Result<T>(DeviceEnumerator&)>& query) {
    auto enumerator = SORVIK_TRY(device_enumerator());
    auto first = query(*enumerator);
    // Any error leads to the second run, not just a stale enumerator: looking up an id that does
    // not exist is also tried twice.
    if (first) return first;
    util::log::get("sorvik::audio::windows")
        ->debug("audio endpoint query failed ({}); recreating the device enumerator", first.error().full());
    // Both references must go. With the member still set, device_enumerator() would hand back the
    // same object, and the local copy would keep the old one alive while the new one is made.
    enumerator.reset();
    enumerator_.reset();
    auto fresh = SORVIK_TRY(device_enumerator());
    return query(*fresh);
}

std::string WindowsAudioBackend::name() { return engine_->name(); }

Result<std::vector<AudioApp>> WindowsAudioBackend::mic_users() {
    // The result type is spelled out because it cannot be deduced from a lambda. Capturing this is
    // fine as the query runs before the call returns.
    return query_with_retry<std::vector<AudioApp>>(
        [this](DeviceEnumerator& e) { return activity::scan_sessions(*engine_, e, Direction::Capture); });
}

Result<std::vector<AudioApp>> WindowsAudioBackend::audio_players() {
    return query_with_retry<std::vector<AudioApp>>(
        [this](DeviceEnumerator& e) { return activity::scan_sessions(*engine_, e, Direction::Render); });
}

Result<std::vector<AudioDevice>> WindowsAudioBackend::input_devices() {
    return query_with_retry<std::vector<AudioDevice>>(
        [this](DeviceEnumerator& e) { return activity::scan_devices(*engine_, e, Direction::Capture); });
}

Result<std::vector<AudioDevice>> WindowsAudioBackend::output_devices() {
    return query_with_retry<std::vector<AudioDevice>>(
        [this](DeviceEnumerator& e) { return activity::scan_devices(*engine_, e, Direction::Render); });
}

Result<std::unique_ptr<CaptureStream>> WindowsAudioBackend::open_mic(std::optional<EndpointRef> device,
                                                                     ChunkTx sender) {
    return capture::open_mic(engine_, std::move(device), std::move(sender));
}

Result<std::unique_ptr<CaptureStream>> WindowsAudioBackend::open_system(SystemCaptureRequest request,
                                                                        ChunkTx sender) {
    // Chosen anew for each request from its process ids; the targets and label are then moved into
    // start, so chosen must not be read after that.
    loopback::SystemTargets chosen = loopback::choose_targets(*engine_, request.target_pids);
    const loopback::SystemCaptureStart start{windows_build_, std::move(chosen.targets), std::move(chosen.label),
                                             std::move(request.output)};
    return loopback::start_system_capture(start, std::move(sender), loopback::silent_loopback_record(),
                                          loopback::engine_starters(engine_));
}

std::vector<std::string> WindowsAudioBackend::diagnose() {
    std::vector<std::string> lines;
    lines.push_back(loopback::build_diagnosis(windows_build_));
    // A text from the consent check replaces the general tip, so the list holds one of the two and
    // not both.
    lines.push_back(winsys::microphone_consent().value_or(kMicrophoneAccessTip));
    append_device_notes(*this, lines);
    return lines;
}

std::optional<std::string> WindowsAudioBackend::mic_silence_hint(std::optional<EndpointRef> device) {
    // Consent comes first: when it already explains the silence, the mute state is not read and no
    // enumerator is needed.
    if (auto denied = winsys::microphone_consent()) return denied;
    // Left empty when no device is given, which makes endpoint_muted look at the default
    // microphone.
    std::optional<std::string> id;
    if (device) id = device->id;
    // Any failure to read the state gives no hint: the caller has its own general one.
    auto muted = query_with_retry<bool>([&id](DeviceEnumerator& e) { return capture::endpoint_muted(id, e); });
    if (muted && *muted) return std::string(kMutedHint);
    return std::nullopt;
}

Result<std::unique_ptr<AudioBackend>> init_com(std::shared_ptr<Engine> engine) {
    // Has to come before create_enumerator, since COM objects need the thread's apartment.
    auto apartment = SORVIK_TRY(ComApartment::enter(*engine));
    // A failed enumerator leaves the apartment as the guard ends.
    auto enumerator = engine->create_enumerator();
    if (!enumerator) return fail(std::move(enumerator.error()).context("creating IMMDeviceEnumerator"));
    // The engine is moved only here, after the last call that uses it through this pointer.
    return std::unique_ptr<AudioBackend>(std::make_unique<WindowsAudioBackend>(
        std::move(engine), std::move(apartment), std::move(*enumerator), winsys::windows_build()));
}

}  // namespace sorvik::audio::windows::com
