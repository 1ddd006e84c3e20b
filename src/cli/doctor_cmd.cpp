/*
 * Builds the health report as text and prints it section by section. doctor() loads the settings
 * first, prints the version and the folders, runs the tone test when asked, then hands the results
 * of the health checks to checklist_text and the opened back-end to backend_text. Those two return
 * strings instead of printing, and the terminal treatment is applied in one place, the print
 * lambda.
 */
#include "cli/doctor_cmd.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "cli/terminal.hpp"
#include "audio/platform/platform.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "paths/paths.hpp"
#include "winsys/platform.hpp"

namespace sorvik::cli {

namespace {

// Unknown and any value outside the enumeration both end at "?".
std::string_view mark(health::HealthLevel level) {
    switch (level) {
        case health::HealthLevel::Ok: return "\u2713";
        case health::HealthLevel::Warning: return "!";
        case health::HealthLevel::Problem: return "\u2717";
        case health::HealthLevel::Unknown: break;
    }
    return "?";
}

}  // namespace

// Turns a fix into the line shown after its arrow, mostly a command to type. The payload's meaning
// depends on the action: a URL to open, a model's name, or for the sound settings the complete
// text to show. The AI settings action leaves the switch and gets the final return.
std::string fix_command(const health::HealthFix& fix) {
    using health::FixAction;
    switch (fix.action) {
        case FixAction::OpenUrl: return fmt::format("open \"{}\"", fix.payload);
        case FixAction::TestSystemAudio: return "sorvik doctor --test-audio";
        // These two models get a sentence instead of a command; for another payload such as
        // "small" the result is "sorvik models download small".
        case FixAction::DownloadModel:
            if (fix.payload == "vad" || fix.payload == "speaker")
                return "downloads automatically on first use, or from the setup screen";
            return "sorvik models download " + fix.payload;
        case FixAction::EnableAutostart: return "sorvik autostart enable";
        case FixAction::StartService: return "sorvik daemon";
        case FixAction::EnableAutoRecording: return "sorvik autorecord on";
        case FixAction::RecordToPrompt: return "sorvik doctor";
        case FixAction::OpenSoundSettings: return fix.payload;
        case FixAction::OpenAiSettings: break;
    }
    return "sorvik llm";
}

std::string checklist_text(const std::vector<health::HealthCheck>& rows) {
    struct Group {
        std::string_view id;
        std::string_view title;
    };
    // The order here is the order of the sections. A row whose group id is not in this table does
    // not appear in the report, so a new group of checks needs an entry.
    constexpr Group kGroups[] = {{"permissions", "Permissions"},
                                 {"recording", "Recording"},
                                 {"transcription", "Transcription"},
                                 {"ai", "AI notes"},
                                 {"system", "System"}};
    std::string out;
    for (const Group& group : kGroups) {
        // The title is written with the first matching row, which is why a group without rows
        // leaves no empty heading.
        bool first = true;
        for (const health::HealthCheck& r : rows) {
            if (r.group != group.id) continue;
            if (first) out += fmt::format("\n{}\n", group.title);
            first = false;
            out += fmt::format("  {} {}\n      {}\n", mark(r.level), r.title, r.message);
            for (const health::HealthFix& f : r.fixes) out += fmt::format("      \u2192 {}: {}\n", f.label, fix_command(f));
        }
    }
    return out;
}

std::string backend_text(Result<std::unique_ptr<audio::AudioBackend>> backend) {
    // A back-end that failed to open becomes a line of the report rather than an error, so
    // doctor() still succeeds.
    if (!backend) return "\nAudio backend: UNAVAILABLE \u2014 " + backend.error().full() + "\n";
    std::string out = fmt::format("\nAudio backend details ({}):\n", (*backend)->name());
    for (const std::string& line : (*backend)->diagnose()) out += "  - " + line + "\n";
    return out;
}

Status doctor(bool test_audio) {
    const config::Config settings = SORVIK_TRY(config::load());
    // The checks quote what servers, programs and devices answered.
    auto print = [](const std::string& text) { write_out(outside_text(Stream::Out, text, util::Controls::KeepLines)); };
    print(fmt::format("Sorvik {} \u2014 {}\n\n", SORVIK_VERSION, winsys::platform_word(winsys::kPlatform)));
    print(fmt::format("Config:   {}\nMeetings: {}\nModels:   {}\n", (paths::app_dir() / "config.toml").string(),
                      meeting::meetings_dir(settings).string(), paths::models_dir().string()));
    if (test_audio) {
        print("\nTesting system audio (playing a short quiet tone)...\n");
        // Three outcomes are told apart: the test could not run, it ran and heard the tone, or it
        // ran and captured only silence. None of them stops the report.
        auto heard = health::system_audio_test();
        if (!heard) print("  \u2717 test failed: " + heard.error().full() + "\n");
        else if (*heard) print("  \u2713 system audio was captured\n");
        else
            print("  \u2717 only silence was captured \u2014 check that sound plays on the output Sorvik records (the "
                  "default output in the desktop's sound settings) and that it is not muted\n");
    }
    print(checklist_text(health::run_checks(settings)));
    print(backend_text(audio::platform::open_backend()));
    return {};
}

}  // namespace sorvik::cli
