/*
 * Pins down the exact text of the doctor command: the grouped checklist, the command suggested for
 * each fix, and the section on the audio back-end. Health checks are built by hand and passed
 * straight to the formatting functions, so neither the state of the machine nor a sound server
 * plays a part. Strings are compared whole, which makes spacing, marks and the order of groups
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include "cli/doctor_cmd.hpp"

namespace sorvik::cli {
namespace {

using health::FixAction;
using health::HealthCheck;
using health::HealthLevel;

// A back-end that only names itself and diagnoses.
class DiagnoseOnly : public audio::AudioBackend {
public:
    std::string name() override { return "diagnose-only"; }
    Result<std::vector<audio::AudioApp>> mic_users() override { return fail_fmt("unused"); }
    Result<std::vector<audio::AudioApp>> audio_players() override { return fail_fmt("unused"); }
    Result<std::vector<audio::AudioDevice>> input_devices() override { return fail_fmt("unused"); }
    Result<std::vector<audio::AudioDevice>> output_devices() override { return fail_fmt("unused"); }
    Result<std::unique_ptr<audio::CaptureStream>> open_mic(std::optional<audio::EndpointRef>, audio::ChunkTx) override {
        return fail_fmt("unused");
    }
    Result<std::unique_ptr<audio::CaptureStream>> open_system(audio::SystemCaptureRequest, audio::ChunkTx) override {
        return fail_fmt("unused");
    }
    // These two lines become the bullets of the back-end section expected below.
    std::vector<std::string> diagnose() override { return {"line one", "line two"}; }
    std::optional<std::string> mic_silence_hint(std::optional<audio::EndpointRef>) override { return std::nullopt; }
};

TEST(Doctor, ChecklistLayoutAndFixCommands) {
    // Row "c" is in a group the checklist does not print, so it is left out of the expected text
    // even though its level is Problem.
    std::vector<HealthCheck> rows = {
        {.id = "a", .group = "permissions", .title = "Microphone access", .level = HealthLevel::Ok, .message = "fine"},
        {.id = "b", .group = "transcription", .title = "Voice activity model", .level = HealthLevel::Warning,
         .message = "missing",
         .fixes = {{.label = "Download", .action = FixAction::DownloadModel, .payload = "vad"},
                   {.label = "Download", .action = FixAction::DownloadModel, .payload = "base"}}},
        {.id = "c", .group = "elsewhere", .title = "Hidden", .level = HealthLevel::Problem, .message = "x"},
        {.id = "d", .group = "system", .title = "Free disk space", .level = HealthLevel::Unknown, .message = "?"},
    };
    // The two Download fixes differ only in their payload: "vad" gives a sentence, as that model
    // is fetched on first use, while "base" gives a command to type.
    EXPECT_EQ(checklist_text(rows),
              "\nPermissions\n  \u2713 Microphone access\n      fine\n"
              "\nTranscription\n  ! Voice activity model\n      missing\n"
              "      \u2192 Download: downloads automatically on first use, or from the setup screen\n"
              "      \u2192 Download: sorvik models download base\n"
              "\nSystem\n  ? Free disk space\n      ?\n");
    // The payload of OpenUrl comes back in double quotes; the three fixes after it carry no
    // payload and map to fixed commands.
    EXPECT_EQ(fix_command({.action = FixAction::OpenUrl, .payload = "ms-settings:sound"}), "open \"ms-settings:sound\"");
    EXPECT_EQ(fix_command({.action = FixAction::TestSystemAudio}), "sorvik doctor --test-audio");
    EXPECT_EQ(fix_command({.action = FixAction::StartService}), "sorvik daemon");
    EXPECT_EQ(fix_command({.action = FixAction::EnableAutoRecording}), "sorvik autorecord on");

    // The function takes the outcome of opening a back-end, so a failure is passed in directly and
    // its message ends up on the single line.
    EXPECT_EQ(backend_text(fail_fmt("no audio server")), "\nAudio backend: UNAVAILABLE \u2014 no audio server\n");
    EXPECT_EQ(backend_text(std::unique_ptr<audio::AudioBackend>(std::make_unique<DiagnoseOnly>())),
              "\nAudio backend details (diagnose-only):\n  - line one\n  - line two\n");
}

}  // namespace
}  // namespace sorvik::cli
