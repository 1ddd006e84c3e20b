// The first-run onboarding: five cards (welcome, permissions, speech-to-text, the notes AI and
// automatic recording) shown instead of the window's normal content until "Finish". Only
// Finish sets `onboarded`, so nothing is recorded on its own before the user has seen the
// automatic-recording card; "Continue" writes the settings, "Back" and "Skip setup" write
// nothing.
//
// The page sits below the window's state: it takes the settings and its own state and returns
// requests (write the settings, finish), which the window carries out.
//
// Thread-safety: the window thread; checks, detection and tests run on jobs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "health/health.hpp"
#include "llm/backends.hpp"
#include "llm/llm.hpp"
#include "ui/ai/models.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::onboarding {

inline constexpr std::uint32_t kLastStep = 4;

struct TestOutcome {
    bool ok = false;
    std::string text;  // "OK (2.4 s)", or the error chain
    friend bool operator==(const TestOutcome&, const TestOutcome&) = default;
};

struct OnboardingState {
    std::uint32_t step = 0;
    std::optional<TestOutcome> test_result;
    std::vector<health::HealthCheck> checks;  // empty: the checks must run
    std::optional<jobs::JobSlot<std::vector<health::HealthCheck>>> checks_job;
    std::vector<llm::ProviderStatus> providers;  // empty: the detection must run
    std::optional<jobs::JobSlot<std::vector<llm::ProviderStatus>>> probe_job;
    std::optional<std::pair<llm::ProviderKind, jobs::JobSlot<Result<llm::TestReply>>>> test_job;
    std::optional<jobs::JobSlot<Result<bool>>> audio_test_job;
    std::optional<jobs::JobSlot<Result<std::string>>> fix_job;
    bool record_automatically = true;
    bool start_at_login = true;
    // The work of the jobs (replaced in tests); none: the system's.
    std::function<std::vector<health::HealthCheck>()> run_checks;
    std::function<std::vector<llm::ProviderStatus>(const config::LlmConfig&)> probe;
    std::function<Result<llm::TestReply>(llm::ProviderKind)> test;
};

// The footer's moves. Continue and Finish ask for the settings to be written first.
enum class Move : std::uint8_t { Back, Continue, Skip, Finish };
struct MoveOutcome {
    bool save = false;
    bool finish = false;
    friend bool operator==(const MoveOutcome&, const MoveOutcome&) = default;
};
// The state machine of the cards: Back from cards 1-4, Continue from 0-3, Skip from card 0 to the
// last card, Finish from the last card. A move not offered on the current card does nothing.
MoveOutcome move(OnboardingState& state, Move what);
// The footer's buttons on a card.
struct FooterButtons {
    bool back = false;
    bool skip = false;
    bool finish = false;  // otherwise "Continue"
    friend bool operator==(const FooterButtons&, const FooterButtons&) = default;
};
FooterButtons footer_buttons(std::uint32_t step);

// The closing message of Finish.
std::string finish_message(bool record_automatically);
// "OK (2.4 s)" of a successful test.
std::string test_success_text(const llm::TestReply& reply);
// The rows card 1 shows: those of the permissions group.
std::vector<health::HealthCheck> permission_checks(const std::vector<health::HealthCheck>& checks);

// A Whisper model the speech-to-text card offers as a card: the id stored in the settings, a
// badge and a description (English keys, translated when drawn).
struct ModelCard {
    std::string_view id;
    std::string_view badge;
    std::string_view description;
};
// The three cards in their order, each a model of transcribe::models::offered_models().
std::vector<ModelCard> model_cards();
// What a model card shows at its right edge.
struct ModelDownloadState {
    enum class Kind : std::uint8_t { Nothing, Progress, Downloaded, DownloadButton };
    Kind kind = Kind::Nothing;
    float fraction = 0;  // Progress: clamped to 0..1
    friend bool operator==(const ModelDownloadState&, const ModelDownloadState&) = default;
};
// From the model's running download (its fraction), whether its file is in the models folder,
// and whether its card is the chosen one (only that one offers the download).
ModelDownloadState model_download_state(std::optional<float> progress, bool present, bool chosen);

struct OnboardingMessage {
    std::string text;
    bool error = false;
};
struct OnboardingRequests {
    bool save = false;
    bool finish = false;
    std::vector<OnboardingMessage> messages;
};

struct OnboardingContext {
    config::Config& config;
    OnboardingState& state;
    ai::AiPageState& ai;
};

// The page: step bars, the card in a scroll area, the footer.
OnboardingRequests show_page(widgets::Gui& g, OnboardingContext& ctx);

}  // namespace sorvik::ui::onboarding
