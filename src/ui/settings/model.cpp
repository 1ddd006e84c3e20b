// The plain values of the Settings page: tab labels, drop-down entries, list splitting, the model
// table and the texts of the model rows and the graphics line.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/meetings/language.hpp"
#include "ui/settings/settings.hpp"
#include "util/text.hpp"

namespace sorvik::ui::settings {

// Turns settings and status values into the texts and entries the page shows, without drawing
// anything. A Choice pairs the value that is stored with the text that is shown, so a saved
// setting does not depend on the interface language. The split and join functions are counterparts
// for editing a list as text. Apart from set_usual_language, which edits the caller's list, the
// functions leave their arguments unchanged.
std::size_t problem_count(std::span<const health::HealthCheck> checks) {
    return static_cast<std::size_t>(std::count_if(checks.begin(), checks.end(), [](const health::HealthCheck& c) {
        return c.level == health::HealthLevel::Problem;
    }));
}

// An entry's position is its tab number: settings_window stores the clicked index in ctx.tab and
// settings_page casts it to SettingsTab, so the order here must match that enum. With 2 problems
// the label reads "Permissions (2)" and the glyph changes too; with 0 the label stays plain.
std::vector<TabEntry> tab_entries(std::size_t problems) {
    std::string permissions(i18n::tr("Permissions"));
    if (problems > 0) permissions += fmt::format(" ({})", problems);
    return {
        {"\uE4C2", std::string(i18n::tr("General"))},
        {"\uE3EE", std::string(i18n::tr("Recording"))},
        {"\uE802", std::string(i18n::tr("Transcription"))},
        {"\uE6A2", std::string(i18n::tr("AI & notes"))},
        {"\uE23A", std::string(i18n::tr("Documents"))},
        {"\uE2A0", std::string(i18n::tr("Storage"))},
        {problems > 0 ? "\uE4E2" : "\uE40C", std::move(permissions)},
        {"\uE2CE", std::string(i18n::tr("About"))},
    };
}

namespace {

// The five interface languages, shown by their own names (not translated).
constexpr std::string_view kInterfaceLanguages[] = {"en", "ja", "ru", "uz", "ko"};

}  // namespace

// An empty setting and "auto" both read as the system default. Another tag is first resolved to a
// known language and named by that language's code, not by the raw tag; an unknown tag gives an
// empty text.
std::string language_closed_text(std::string_view ui_language) {
    if (ui_language.empty() || ui_language == "auto") return std::string(i18n::tr("System default"));
    const auto language = ui::ui_language_from_tag(ui_language);
    if (!language) return {};
    const std::string_view code = ui::ui_language_code(*language);
    return meetings::language_name(code);
}

std::vector<Choice<std::string>> language_choices() {
    std::vector<Choice<std::string>> out{{"auto", std::string(i18n::tr("System default"))}};
    for (std::string_view code : kInterfaceLanguages) out.push_back({std::string(code), meetings::language_name(code)});
    return out;
}

std::vector<Choice<config::SystemAudioScope>> system_audio_scope_choices() {
    return {{config::SystemAudioScope::All, std::string(i18n::tr("all apps"))},
            {config::SystemAudioScope::MeetingApp, std::string(i18n::tr("only the meeting app"))}};
}

std::vector<Choice<std::string>> shared_mic_choices() {
    return {{"auto", std::string(i18n::tr("Detect automatically"))},
            {"me", std::string(i18n::tr("Only me"))},
            {"room", std::string(i18n::tr("Several people (meeting room)"))}};
}

std::vector<Choice<std::uint64_t>> beam_size_choices() {
    return {{1, std::string(i18n::tr("Fast"))}, {5, std::string(i18n::tr("Most accurate (about 2× slower)"))}};
}

// The number in brackets is for display only: with automatic = 3 the entry reads "Automatic (3)",
// but choosing it stores 0.
std::vector<Choice<std::uint64_t>> parallel_transcription_choices(std::uint64_t automatic) {
    return {{0, fmt::format("{} ({})", i18n::tr("Automatic"), automatic)}, {1, "1"}, {2, "2"}, {3, "3"}, {4, "4"}};
}

namespace {

std::string joined(std::span<const std::string> items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each item except the first, so nothing trails the last one and
        // an empty list gives an empty string.
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

}  // namespace

// The flag adds line breaks to the comma as separators. Trimming removes the space that join_list
// puts after each comma. An item that itself holds a comma comes back as two, so this pair suits
// only values without commas.
std::vector<std::string> split_list(std::string_view text, bool lines) {
    return util::split_trimmed(text, lines ? ",\n\r" : ",");
}
std::string join_list(std::span<const std::string> items) { return joined(items, ", "); }
// A comma does not separate here, so "Costs, budget" stays one entry.
std::vector<std::string> split_lines(std::string_view text) { return util::split_trimmed(text, "\n\r"); }
std::string join_lines(std::span<const std::string> items) { return joined(items, "\n"); }

// The array is static, so the returned span stays valid after the call.
std::span<const std::string_view> language_codes() {
    static constexpr std::string_view kCodes[] = {"en", "ja", "ru", "uz", "ko", "zh", "de", "fr",
                                                  "es", "tr", "kk", "ar", "hi", "pt", "it", "uk"};
    return kCodes;
}

bool automatic_language(std::string_view language) { return language.empty() || language == "auto"; }

// Switching on appends without looking for the code first, so the caller has to keep duplicates
// out. Switching off erases every equal entry.
void set_usual_language(std::vector<std::string>& languages, std::string_view code, bool on) {
    if (on) {
        languages.emplace_back(code);
        return;
    }
    std::erase(languages, std::string(code));
}

// Progress takes precedence over a known size, and with neither of them the default ModelActions
// is returned.
ModelActions model_actions(std::optional<float> progress, bool cancelling, std::optional<std::uint64_t> size) {
    if (progress) {
        // The finite test is needed because clamp alone would let NaN through. NaN and infinity
        // become 0, while 1.2 becomes 1.
        const float f = std::isfinite(*progress) ? std::clamp(*progress, 0.0f, 1.0f) : 0.0f;
        return {.kind = ModelActions::Kind::Progress, .fraction = f, .cancelling = cancelling};
    }
    // These are decimal megabytes, and integer division drops the fraction: 1,533,700,000 bytes
    // shows as "1533 MB".
    if (size) return {.kind = ModelActions::Kind::Present, .size_text = fmt::format("{} MB", *size / 1'000'000)};
    return {};
}

// The order of the tests decides the text: a chosen device wins even when gpu_blocked is set, and
// the last text is reached only with no device and no block.
std::string gpu_line(const transcribe::whisper::GpuChoice& choice, bool gpu_blocked) {
    if (choice.device) return i18n::tr_args("Transcribing on the GPU: {name}", {{"name", choice.device->second}});
    if (gpu_blocked)
        return std::string(i18n::tr("The graphics driver crashed Sorvik while transcribing on the GPU, so Sorvik "
                                    "transcribes on the processor until the driver is updated."));
    return std::string(i18n::tr("No dedicated GPU found: transcribing on the processor. That is slower, so it runs in "
                                "the background at low priority."));
}

bool offer_integrated(const transcribe::whisper::GpuChoice& choice, bool use_gpu) {
    return use_gpu && choice.integrated_name.has_value();
}

std::string voices_title(std::size_t count) {
    return fmt::format("{} ({})", i18n::tr("Voices Sorvik recognizes"), count);
}

}  // namespace sorvik::ui::settings
