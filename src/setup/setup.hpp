// The fix actions of the setup check list: what a button on a health-check row does.
//
// The model downloads and the system-audio test belong to modules above this one, so the caller
// passes them in (FixServices); the other kinds are performed here.
//
// Thread-safety: run holds no lock and shares nothing; it runs on the calling thread and blocks
// until the work is done (a download runs to its end).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <variant>

#include "base/error.hpp"

namespace sorvik::setup {

namespace fix {
struct Open {
    std::string target;  // a settings page, a link or a file
};
struct CheckAgain {};
struct TestSystemAudio {};
struct Download {
    std::string model;  // "vad", "speaker" or the name of a Whisper model
};
struct EnableAutostart {};
struct StartService {};
struct HandledByWindow {};
}  // namespace fix

using FixAction = std::variant<fix::Open, fix::CheckAgain, fix::TestSystemAudio, fix::Download, fix::EnableAutostart,
                               fix::StartService, fix::HandledByWindow>;

// Progress of a download: the downloader's label and a percentage.
using Progress = std::function<void(const std::string& label, double percent)>;

struct FixServices {
    std::function<Status()> system_audio_test;
    std::function<Status(const Progress&)> ensure_vad_model;
    std::function<Status(const Progress&)> ensure_speaker_model;
    std::function<Status(const std::string& name, const Progress&)> ensure_whisper_model;
    // Opens a target with the system's default handler; xdg-open when not set.
    std::function<Status(const std::string& target)> open_target;
    // Starts the running program again, detached, as `app --hidden`; when not set, the real one.
    std::function<Status()> start_service;
    // Turns start at login on; autostart::enable when not set.
    std::function<Status()> enable_autostart;
};

Status run(const FixAction& action, const FixServices& services);

}  // namespace sorvik::setup
