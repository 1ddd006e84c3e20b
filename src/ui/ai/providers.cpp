/*
 * Feeds the provider cards from AiPageState. Once per frame refresh_ai_page takes finished
 * detections and tests, starts what is due, rereads the health records and refreshes the model
 * listing; the other functions work out from that state what a card shows, or write a choice into
 * the settings. The provider probe and the search for a local server are separate jobs, so their
 * results can arrive in different frames. The order inside the frame step matters: statuses are
 * stored before the test queue is read, because a queued kind is tested only if it is usable.
 */
#include "ui/ai/providers.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "util/local_time.hpp"

namespace sorvik::ui::ai {

namespace {

using llm::ProviderKind;

// Only `probe_job` holds back the next detection, so the local search may still be running when
// this is called again. The settings are captured by copy because the probe runs on after this
// call returns.
void start_detection(AiPageState& state, const widgets::RepaintHandle& repaint, const config::LlmConfig& llm,
                     widgets::Instant now) {
    state.probe_job.emplace(jobs::JobSlot<std::vector<llm::ProviderStatus>>::spawn(
        repaint, [llm](const jobs::ProgressFn&) { return jobs::probe_providers_job(llm); }));
    // A previous local detection still running is dropped; its result is lost with its slot.
    state.local_job.emplace(jobs::JobSlot<std::optional<llm::LocalServer>>::spawn(
        repaint, [](const jobs::ProgressFn&) { return jobs::detect_local_llm_job(); }));
    state.probed_at = now;
}

// Brings two spellings of an address to one form for comparing: " a// " becomes "a". Letter case
// is left alone, so "A" and "a" stay different.
std::string trimmed_address(std::string_view url) {
    std::string_view s = base::trim_unicode_space(url);
    while (!s.empty() && s.back() == '/') s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

void refresh_ai_page(AiPageState& state, const widgets::RepaintHandle& repaint, const config::LlmConfig& llm,
                     widgets::Instant now) {
    if (state.probe_job) {
        if (auto found = state.probe_job->take_result()) {
            state.statuses = std::move(*found);
            state.probe_job.reset();
            // The life is counted from the end of the detection, replacing the start time set by
            // start_detection: one that ended at 50 s is repeated from 171 s on.
            state.probed_at = now;
        }
    }
    if (!state.probe_job && (!state.probed_at || now - *state.probed_at >= kProbeLife))
        start_detection(state, repaint, llm, now);
    if (state.local_job) {
        if (auto found = state.local_job->take_result()) {
            state.local_server = std::move(*found);
            state.local_job.reset();
        }
    }
    // Finished tests leave `running_tests` before the queue is read, so a kind whose test has just
    // ended can be started again in the same frame.
    format_provider_test_result(state);
    if (state.statuses) {
        // The queue waits until the first detection has delivered. Then it is emptied in one go: a
        // kind that is not usable or is already being tested is dropped, not kept for a later
        // frame.
        for (ProviderKind kind : std::exchange(state.test_queue, {}))
            if (usable(state, kind) && !state.running_tests.contains(kind)) start_provider_test(state, repaint, kind);
    }
    if (!state.health_read_at || now - *state.health_read_at >= kHealthLife) {
        state.health = llm::read_health();
        state.health_read_at = now;
    }
    refresh_model_list(state, now);
}

void start_provider_test(AiPageState& state, const widgets::RepaintHandle& repaint, ProviderKind kind) {
    if (state.running_tests.contains(kind)) return;
    // The test uses what is saved, which is what the notes would be written with.
    config::LlmConfig llm = [] {
        if (Result<config::Config> loaded = config::load()) return loaded->llm;
        return config::default_config().llm;
    }();
    state.test_outcomes.erase(kind);
    state.running_tests.emplace(kind, jobs::JobSlot<Result<llm::TestReply>>::spawn(
                                          repaint, [llm = std::move(llm), kind](const jobs::ProgressFn&) {
                                              return jobs::provider_test_job(llm, kind);
                                          }));
}

ProviderTestOutcome test_outcome(const Result<llm::TestReply>& result) {
    if (!result) return {.works = false, .text = result.error().full()};
    const std::string reply(base::utf8_prefix(result->reply, 40));
    const std::string secs = fmt::format("{:.1f}", static_cast<float>(result->elapsed.count()));
    return {.works = true,
            .text = i18n::tr_args("Works — replied “{reply}” in {secs} s", {{"reply", reply}, {"secs", secs}})};
}

void format_provider_test_result(AiPageState& state) {
    for (auto it = state.running_tests.begin(); it != state.running_tests.end();) {
        if (auto result = it->second.take_result()) {
            state.test_outcomes[it->first] = test_outcome(*result);
            it = state.running_tests.erase(it);
        } else {
            ++it;
        }
    }
}

// The pointer leads into `state.statuses`, so it must not be kept across a refresh, which may
// replace that list.
const llm::ProviderStatus* status_of(const AiPageState& state, ProviderKind kind) {
    if (!state.statuses) return nullptr;
    for (const llm::ProviderStatus& s : *state.statuses)
        if (s.kind == kind) return &s;
    return nullptr;
}

bool usable(const AiPageState& state, ProviderKind kind) {
    const llm::ProviderStatus* s = status_of(state, kind);
    return s && s->usable;
}

std::string health_time(const llm::Health& record) {
    return util::local_time_text(std::chrono::floor<std::chrono::seconds>(record.at), "%Y-%m-%d %H:%M");
}

// The first matching case wins, so a provider that is not usable reads "not set up" even when an
// earlier request of its succeeded. `record` may be null and is read only after that has been
// ruled out.
std::optional<StatusChip> status_chip(bool detected, bool is_usable, const llm::Health* record) {
    using Tone = StatusChip::Tone;
    if (!detected) return std::nullopt;
    if (!is_usable) return StatusChip{std::string(i18n::tr("not set up")), Tone::Plain, {}};
    if (!record) return StatusChip{std::string(i18n::tr("installed — not tested yet")), Tone::Plain, {}};
    if (record->ok)
        return StatusChip{"\uE182 " + std::string(i18n::tr("works")), Tone::Green,
                          i18n::tr_args("Last request succeeded: {when}", {{"when", health_time(*record)}})};
    const std::string tooltip = health_time(*record) + " — " + record->message;
    if (record->login) return StatusChip{"\uE4E2 " + std::string(i18n::tr("needs login")), Tone::Red, tooltip};
    return StatusChip{std::string(i18n::tr("last request failed")), Tone::Amber, tooltip};
}

// The order of the detected statuses decides. With A and B usable in that order and a login
// failure recorded for A alone, B is chosen; with failures recorded for both, the result is A.
std::optional<ProviderKind> effective_provider(const AiPageState& state, const config::LlmConfig& llm) {
    if (std::optional<ProviderKind> kind = llm::parse_provider(llm.provider)) return kind;
    if (!state.statuses) return std::nullopt;
    std::optional<ProviderKind> first;
    for (const llm::ProviderStatus& s : *state.statuses) {
        if (!s.usable) continue;
        if (!first) first = s.kind;
        if (!llm::has_login_problem(state.health, s.kind)) return s.kind;
    }
    return first;
}

void use_local_server(AiPageState& state, config::LlmConfig& llm, const llm::LocalServer& server) {
    llm.compatible_base_url = server.base_url;
    // A model name already entered is kept, and the check for an empty list guards front().
    if (base::is_blank(llm.compatible_model) && !server.models.empty()) llm.compatible_model = server.models.front();
    llm.provider = std::string(llm::provider_id(ProviderKind::OpenAiCompatible));
    state.probed_at.reset();
}

std::vector<std::string> detected_models(const AiPageState& state, const config::LlmConfig& llm) {
    if (!state.local_server) return {};
    if (trimmed_address(llm.compatible_base_url) != trimmed_address(state.local_server->base_url)) return {};
    return state.local_server->models;
}

}  // namespace sorvik::ui::ai
