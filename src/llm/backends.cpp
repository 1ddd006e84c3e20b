// Back-end resolution, the automatic chain with its fall-over, provider statuses, the
// connectivity test and the detection of local AI servers.
#include "llm/backends.hpp"

#include <algorithm>
#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "activity/activity.hpp"
#include "base/utf8.hpp"
#include "llm/api.hpp"
#include "llm/cli.hpp"
#include "net/http.hpp"
#include "net/url.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace sorvik::llm {

namespace fs = std::filesystem;

namespace {

// Turns the AI settings into a back-end that can answer requests. resolve_backends builds either
// the one provider named in the settings or, through resolve_automatic, a BackendChain of the
// usable ones, with those known to have login problems at the end. The chain's complete moves on
// to the next back-end when one fails and remembers the move in an atomic index that its
// concurrent calls share. Outcomes of chain calls and of test_backend go to the health file, and
// automatic resolution reads the health records for its ordering. Separately, detect_local_servers
// looks for an AI server running on this computer.
auto logger() { return util::log::get("sorvik::llm"); }

std::string trim(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

constexpr std::string_view kOllamaBase = "http://127.0.0.1:11434/v1";

// The sleep function is not set here, so it keeps Transport's default, the real sleep.
api::Transport transport_of(const config::LlmConfig& llm) {
    return api::Transport{.timeout_secs = llm.timeout_secs, .stall_secs = llm.stall_secs};
}

}  // namespace

// The configured key is passed along with the variable names, so this covers the settings as well
// as the environment. GOOGLE_API_KEY counts too, though the error in make_backend names only
// GEMINI_API_KEY.
std::optional<std::string> gemini_key_from_env(const config::LlmConfig& llm) {
    return api::key_from(llm.gemini_api_key, {"GEMINI_API_KEY", "GOOGLE_API_KEY"});
}

// Kinds that are not HTTP go to the command-line maker. For the HTTP kinds, missing settings are
// reported before anything is built, and no request is sent here, so success does not mean that
// the key or model works.
Result<std::unique_ptr<LlmBackend>> make_backend(ProviderKind kind, const config::LlmConfig& llm) {
    if (!is_http_kind(kind)) return cli::make_backend(kind, llm);
    const std::string model = trim(llm.model);
    // A model of blanks only counts as unset, because model was trimmed first; each service then
    // gets its own default.
    auto or_default = [&](std::string_view fallback) { return model.empty() ? std::string(fallback) : model; };
    switch (kind) {
        case ProviderKind::Anthropic: {
            auto key = api::key_from(llm.anthropic_api_key, {"ANTHROPIC_API_KEY"});
            if (!key) return fail_msg("no Anthropic API key: set llm.anthropic_api_key or the ANTHROPIC_API_KEY env var");
            auto b = std::make_unique<api::AnthropicBackend>();
            b->base_url = api::service_base_url(kind);
            b->api_key = *key;
            b->model = or_default(kDefaultAnthropicModel);
            b->transport = transport_of(llm);
            return std::unique_ptr<LlmBackend>(std::move(b));
        }
        case ProviderKind::OpenAi: {
            auto key = api::key_from(llm.openai_api_key, {"OPENAI_API_KEY"});
            if (!key) return fail_msg("no OpenAI API key: set llm.openai_api_key or the OPENAI_API_KEY env var");
            auto b = std::make_unique<api::OpenAiBackend>();
            b->base_url = api::service_base_url(kind);
            b->api_key = *key;
            b->model = or_default(kDefaultOpenAiModel);
            b->transport = transport_of(llm);
            return std::unique_ptr<LlmBackend>(std::move(b));
        }
        case ProviderKind::Gemini: {
            auto key = gemini_key_from_env(llm);
            if (!key) return fail_msg("no Gemini API key: set llm.gemini_api_key or the GEMINI_API_KEY env var");
            auto b = std::make_unique<api::GeminiBackend>();
            b->base_url = api::service_base_url(kind);
            b->api_key = *key;
            b->model = or_default(kDefaultGeminiModel);
            b->transport = transport_of(llm);
            return std::unique_ptr<LlmBackend>(std::move(b));
        }
        // Serves the compatible kind, which needs an address and a model but has no default for
        // either. The model comes from compatible_model, then from the general model setting, and
        // if both are blank the call fails.
        default: {
            std::string base = trim(llm.compatible_base_url);
            while (!base.empty() && base.back() == '/') base.pop_back();
            if (base.empty()) return fail_fmt("set llm.compatible_base_url (e.g. {})", kOllamaBase);
            std::string chosen = trim(llm.compatible_model);
            if (chosen.empty()) chosen = model;
            if (chosen.empty()) return fail_fmt("choose the model served by {} (AI & models \u2192 Local AI)", base);
            auto b = std::make_unique<api::OpenAiBackend>();
            b->base_url = std::move(base);
            b->model = std::move(chosen);
            // The key is optional here. A blank one leaves api_key without a value, which is
            // different from holding an empty string.
            if (std::string key = trim(llm.compatible_api_key); !key.empty()) b->api_key = std::move(key);
            b->compatible = true;
            b->transport = transport_of(llm);
            return std::unique_ptr<LlmBackend>(std::move(b));
        }
    }
}

std::vector<ProviderStatus> provider_statuses(const config::LlmConfig& llm) {
    std::vector<ProviderKind> kinds;
    // The cast relies on the enumerators being numbered from 0 to kProviderKindCount - 1 without
    // gaps.
    for (std::uint8_t i = 0; i < kProviderKindCount; ++i) kinds.push_back(static_cast<ProviderKind>(i));
    return cli::probe_providers(kinds, llm);
}

// A provider with no health record has no known problem, so one that was never tried is not moved
// back. A failure that is not about login does not count either.
bool has_login_problem(const HealthMap& health, ProviderKind kind) {
    auto it = health.find(std::string(provider_id(kind)));
    return it != health.end() && !it->second.ok && it->second.login;
}

// Ordering for the sort: true only when a has no login problem and b has one. Two providers in the
// same state compare as equal, as a strict weak ordering requires.
bool login_problems_last(const HealthMap& health, ProviderKind a, ProviderKind b) {
    return !has_login_problem(health, a) && has_login_problem(health, b);
}

Result<std::unique_ptr<LlmBackend>> resolve_automatic(const std::vector<ProviderStatus>& statuses,
                                                      const HealthMap& health, const config::LlmConfig& llm) {
    std::vector<ProviderKind> usable;
    for (const auto& s : statuses)
        if (s.usable) usable.push_back(s.kind);
    if (usable.empty())
        return fail_msg("No AI available. Install the Claude Code, Codex, Copilot or Gemini CLI, or set an API key (AI & models).");
    // The sort must be stable to keep the given order within each group: A, B, C with a login
    // problem on A becomes B, C, A.
    std::stable_sort(usable.begin(), usable.end(),
                     [&](ProviderKind a, ProviderKind b) { return login_problems_last(health, a, b); });
    std::vector<std::unique_ptr<LlmBackend>> built;
    // A provider whose back-end can't be built is left out without an error. The chain needs at
    // least one entry, hence the check that follows.
    for (ProviderKind kind : usable)
        if (auto b = make_backend(kind, llm)) built.push_back(std::move(*b));
    if (built.empty()) return fail_msg("No AI available.");
    return std::unique_ptr<LlmBackend>(std::make_unique<BackendChain>(std::move(built)));
}

// A provider named in the settings is used alone, with no fall-over to others, and an unknown name
// is an error instead of a silent switch to the automatic choice.
Result<std::unique_ptr<LlmBackend>> resolve_backends(const config::LlmConfig& llm) {
    const std::string provider = trim(llm.provider);
    if (!provider.empty() && llm.provider != "auto") {
        auto kind = parse_provider(provider);
        if (!kind) return fail_fmt("unknown llm.provider '{}'", llm.provider);
        return make_backend(*kind, llm);
    }
    return resolve_automatic(provider_statuses(llm), read_health(), llm);
}

// Takes ownership of the back-ends, in fall-over order. The list must not be empty: name and
// complete compute size() - 1, which would wrap around at zero.
BackendChain::BackendChain(std::vector<std::unique_ptr<LlmBackend>> backends) : backends_(std::move(backends)) {}

// Names the back-end in use at this moment; the answer can change when a call on another thread
// switches.
std::string BackendChain::name() const { return backends_[std::min(index_.load(), backends_.size() - 1)]->name(); }

std::vector<std::string> BackendChain::names() const {
    std::vector<std::string> out;
    for (const auto& b : backends_) out.push_back(b->name());
    return out;
}

// Starts at the back-end the chain has reached, so later calls don't retry the ones already given
// up. It only moves forward, and if the last one fails, that one's error is returned.
Result<std::string> BackendChain::complete(const LlmRequest& request) const {
    std::size_t i = std::min(index_.load(), backends_.size() - 1);
    while (true) {
        Result<std::string> outcome = backends_[i]->complete(request);
        const std::string name = backends_[i]->name();
        write_health_file(name, outcome);
        // A cancelled request ends here, since trying another provider would carry on work that
        // was called off.
        if (outcome || activity::is_cancelled(outcome.error()) || i + 1 >= backends_.size()) return outcome;
        const std::size_t j = i + 1;
        const std::string next = backends_[j]->name();
        logger()->warn("{} can't be used ({}); switching to {}", name, outcome.error().full(), next);
        const char* reason = is_login_error(outcome.error()) ? "is logged out" : "failed";
        activity::set_task_status(fmt::format("{} {} \u2014 using {} instead", name, reason, next), true);
        std::size_t expected = i;
        // Moves the shared index only if it still equals i. If two calls fail on back-end 0 and
        // one has already moved the index to 2, the other leaves it there instead of pulling it
        // back to 1. The exchange overwrites expected when it fails, so i is kept apart.
        index_.compare_exchange_strong(expected, j);
        i = j;
    }
}

// Sends one tiny request to a single provider, without fall-over. If the back-end can't be built,
// it returns at once and records no health.
Result<TestReply> test_backend(ProviderKind kind, const config::LlmConfig& llm) {
    std::unique_ptr<LlmBackend> backend = SORVIK_TRY(make_backend(kind, llm));
    // One folder per test: the settings page may test several providers at once.
    std::error_code ec;
    const fs::path folder = fs::temp_directory_path(ec) / fmt::format("sorvik-llm-test-{}-{}", ::getpid(), util::random_uuid());
    // Runs only if the temporary folder was found; a successful create would clear ec and hide the
    // earlier error.
    if (!ec) fs::create_directories(folder, ec);
    if (ec) return fail(ErrorChain::os(ec));
    const auto start = std::chrono::steady_clock::now();
    const LlmRequest request{.system = "You are a connectivity check.", .prompt = "Reply with exactly: OK",
                             .work_dir = folder, .max_tokens = 50, .wants_json = false};
    Result<std::string> outcome = backend->complete(request);
    // Stored under the provider id, the key has_login_problem looks up. It must come before the
    // error is moved out of outcome below.
    write_health_file(provider_id(kind), outcome);
    // Done before the outcome is checked, so the folder is removed after a failed request too. A
    // failure to remove it is ignored.
    fs::remove_all(folder, ec);
    if (!outcome) return fail(std::move(outcome).error());
    const auto elapsed = std::max(std::chrono::steady_clock::duration::zero(), std::chrono::steady_clock::now() - start);
    return TestReply{.reply = trim(*outcome), .elapsed = elapsed};
}

// Built on the first call and kept until the program ends, so the reference stays valid. The order
// matters: detection stops at the first server that answers.
const std::vector<LocalServerPlace>& local_server_places() {
    static const std::vector<LocalServerPlace> places = {
        {"Ollama", std::string(kOllamaBase)},
        {"LM Studio", "http://127.0.0.1:1234/v1"},
    };
    return places;
}

std::optional<LocalServer> detect_local_servers(const std::vector<LocalServerPlace>& places) {
    for (const auto& place : places) {
        std::string base = trim(place.base_url);
        while (!base.empty() && base.back() == '/') base.pop_back();
        net::http::Agent agent = net::http::make_agent(3);
        agent.min_timeout_secs = 0;
        agent.connect_secs = 2;
        Result<net::http::Response> response = net::http::send(agent, {.url = base + "/models", .get = true});
        if (!response || response->status() >= 400) continue;
        Result<std::string> body = response->read_body(10'485'760);
        if (!body) continue;
        // With exceptions turned off, a reply that isn't JSON gives a discarded value instead of
        // throwing.
        const nlohmann::json doc = nlohmann::json::parse(*body, nullptr, false);
        if (doc.is_discarded()) continue;
        LocalServer server{.name = place.name, .base_url = base};
        // Each level is checked first because the const lookup must not be used on a missing key.
        // Items without a text id are skipped, and without a data list the server is still
        // returned, with no models.
        if (doc.is_object() && doc.contains("data") && doc["data"].is_array())
            for (const auto& item : doc["data"])
                if (item.is_object() && item.contains("id") && item["id"].is_string())
                    server.models.push_back(item["id"].get<std::string>());
        // Gives the same order whatever order the server used; the comparison is by bytes, so "Z"
        // comes before "a".
        std::sort(server.models.begin(), server.models.end());
        return server;
    }
    return std::nullopt;
}

std::optional<LocalServer> detect_local_servers() { return detect_local_servers(local_server_places()); }

bool is_local_base_url(ProviderKind kind, std::string_view url) {
    if (kind != ProviderKind::OpenAiCompatible) return false;
    auto parts = net::parse_url(url);
    if (!parts) return false;
    return parts->host == "localhost" || parts->host == "127.0.0.1" || parts->host == "::1" || parts->host == "0.0.0.0";
}

}  // namespace sorvik::llm
