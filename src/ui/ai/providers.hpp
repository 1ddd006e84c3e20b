// The AI providers as the window's pages show them: detection of the usable providers and of a
// local server, the connectivity tests, the health records, and the plain values of a provider
// card (its status chip, its test's wording, what "Use" allows, what "Use {name}" writes).
//
// Detection and tests run on job threads; refresh_ai_page, called once per frame while a tab
// that shows providers is drawn, starts them and takes their results into AiPageState. Nothing
// here waits for a tool, a server or the network on the window thread; the health file is read
// at most every kHealthLife.
//
// Thread-safety: the window thread only; the jobs touch only their own slots.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "llm/backends.hpp"
#include "llm/llm.hpp"
#include "ui/ai/models.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::ai {

// A detection older than this runs again while a provider tab is shown.
inline constexpr std::chrono::seconds kProbeLife{121};
// How long the health records read from "ai-health.json" are shown before they are read again.
inline constexpr std::chrono::seconds kHealthLife{4};

// The detection's, the tests' and the health file's step of the frame, then the model listing.
void refresh_ai_page(AiPageState& state, const widgets::RepaintHandle& repaint, const config::LlmConfig& llm,
                     widgets::Instant now);

// Starts a connectivity test of `kind` over the settings as saved on disk (the defaults when the
// file cannot be read), unless one runs already; drops the kind's last outcome.
void start_provider_test(AiPageState& state, const widgets::RepaintHandle& repaint, llm::ProviderKind kind);
// Moves the finished tests into `test_outcomes`.
void format_provider_test_result(AiPageState& state);
// The outcome of a finished test: "Works — replied “{reply}” in {secs} s" (the reply cut to 40
// characters, the seconds with one decimal), or the whole error chain.
ProviderTestOutcome test_outcome(const Result<llm::TestReply>& result);

// The status record of a kind, when the detection has produced one.
const llm::ProviderStatus* status_of(const AiPageState& state, llm::ProviderKind kind);
bool usable(const AiPageState& state, llm::ProviderKind kind);

// The status chip of a card: none before the first detection; else its words (translated), its
// colour role and its hover text (empty: none).
struct StatusChip {
    enum class Tone : std::uint8_t { Green, Red, Amber, Plain };
    std::string text;
    Tone tone = Tone::Plain;
    std::string tooltip;
    friend bool operator==(const StatusChip&, const StatusChip&) = default;
};
std::optional<StatusChip> status_chip(bool detected, bool usable, const llm::Health* record);
// "%Y-%m-%d %H:%M" of a record's time in local time.
std::string health_time(const llm::Health& record);

// "Use" is enabled while the provider is usable or the current one.
inline bool use_enabled(bool usable, bool current) { return usable || current; }

// The kind whose AI writes the notes now as far as the window knows: the configured kind; in
// automatic mode none before the first detection, else the first usable kind without a login
// failure on record, else the first usable kind; none when no kind is usable.
std::optional<llm::ProviderKind> effective_provider(const AiPageState& state, const config::LlmConfig& llm);

// "Use {name}" of a detected local server: enabled only when it serves a model. Applying it
// points the compatible provider at the server, fills in its first model when none is entered,
// makes it the provider and asks for a new detection.
inline bool local_server_usable(const llm::LocalServer& server) { return !server.models.empty(); }
void use_local_server(AiPageState& state, config::LlmConfig& llm, const llm::LocalServer& server);
// The detected server's models when the compatible address names it (blanks and a trailing "/"
// aside); none otherwise.
std::vector<std::string> detected_models(const AiPageState& state, const config::LlmConfig& llm);

}  // namespace sorvik::ui::ai
