/*
 * Writes the device report through a caller-supplied output function, so the same code can serve a
 * terminal or a string. print_devices runs straight down: it asks the back-end for one list,
 * prints it, then asks for the next, and leaves at the first failure. The meeting rules and the
 * settings loader are passed in as functions; devices() binds them to the real back-end, the
 * recorder's own rules and standard output.
 */
#include "cli/devices_cmd.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "cli/terminal.hpp"
#include "audio/platform/platform.hpp"
#include "recorder/apps.hpp"

namespace sorvik::cli {

namespace {

// Widths count characters, not bytes; a longer text is kept whole.
std::size_t characters(std::string_view text) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é", two bytes long,
    // counts as one.
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string pad_right(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t n = characters(text);
    // The comparison guards the unsigned subtraction: without it a text wider than the column
    // would ask for a huge padding.
    if (n < width) out.append(width - n, ' ');
    return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
    const std::size_t n = characters(text);
    std::string out = n < width ? std::string(width - n, ' ') : std::string();
    out += text;
    return out;
}

}  // namespace

void print_device_table(const Out& out, std::string_view title, const std::vector<audio::AudioDevice>& devices) {
    out(fmt::format("{}:\n", title));
    for (const audio::AudioDevice& d : devices) {
        const std::string rate = d.sample_rate ? std::to_string(*d.sample_rate) : "?";
        const std::string channels = d.channels ? std::to_string(*d.channels) : "?";
        out(fmt::format("  {} {} {} {} Hz x{}  {}\n", d.is_default ? "*" : " ", pad_right(d.name, 40),
                        pad_right(d.kind, 10), pad_left(rate, 6), channels, d.in_use.value_or(false) ? "in use" : ""));
    }
    out("\n");
}

Status print_devices(audio::AudioBackend& backend, const std::function<Result<config::Config>()>& load_settings,
                     const MeetingAppRules& rules, const Out& out) {
    out(fmt::format("Audio backend: {}\n\n", backend.name()));
    const auto inputs = SORVIK_TRY(backend.input_devices());
    print_device_table(out, "Inputs", inputs);
    const auto outputs = SORVIK_TRY(backend.output_devices());
    print_device_table(out, "Outputs", outputs);
    // Settings are read only after both tables are out, so an unreadable settings file still
    // leaves the user with the device lists.
    const config::Config settings = SORVIK_TRY(load_settings());

    out("Apps using a microphone now:\n");
    const auto users = SORVIK_TRY(backend.mic_users());
    if (users.empty()) out("  (none)\n");
    for (const audio::AudioApp& app : users) {
        const bool ignored = !rules.is_meeting_app(settings, app.name, app.path);
        out(fmt::format("  {} (pid {}) {} → {}{}\n", rules.display_name(app), app.pid, app.path.value_or(""),
                        app.device ? app.device->name : "default input", ignored ? "  [ignored by config]" : ""));
    }

    out("\nApps playing audio now:\n");
    const auto players = SORVIK_TRY(backend.audio_players());
    if (players.empty()) out("  (none)\n");
    for (const audio::AudioApp& app : players)
        out(fmt::format("  {} (pid {}) → {}\n", app.name, app.pid, app.device ? app.device->name : "default output"));
    return {};
}

Status devices() {
    auto backend = SORVIK_TRY(audio::platform::open_backend());
    // Device and application names come from the sound server and the applications.
    const Out out = [](std::string_view text) { write_out(outside_text(Stream::Out, text, util::Controls::KeepLines)); };
    // The recorder's own functions serve as the rules, so the "[ignored by config]" mark follows
    // the recorder's decision.
    return print_devices(*backend, [] { return config::load(); }, MeetingAppRules{recorder::meeting_app_name, recorder::is_meeting_app}, out);
}

}  // namespace sorvik::cli
