// The HTTP API back-ends: the OpenAI chat-completions client (also for any compatible server),
// the Gemini client and the Anthropic messages client, with what they share above the HTTP
// frame: key sources, provider status, the JSON-only instruction and the output-token limit.
//
// The fixed service addresses can be pointed at a test server through SORVIK_OPENAI_BASE_URL,
// SORVIK_ANTHROPIC_BASE_URL and SORVIK_GEMINI_BASE_URL (scheme, host and port; each request's
// path stays its own). The override is honoured only for a loopback host, so nothing can send a
// key elsewhere that way.
//
// API keys never appear in messages or logs: where a server echoes one, it is replaced by
// "(hidden)".
//
// Thread-safety: back-end records never change after construction; one back-end may serve
// several calls at once on different threads, each with its own agent. A call blocks its thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.hpp"
#include "net/http.hpp"
#include "llm/llm.hpp"

namespace sorvik::llm::api {

// The API clients speak through the program's one HTTP client.
namespace http = net::http;

struct ImageAttachment {
    std::string media_type;  // "image/jpeg", "image/png", "image/gif" or "image/webp"
    std::string data;        // base64 of the whole file
};
// Nothing for an unreadable file or one of another type (silently), or one larger than
// `limit` bytes (with a warning).
std::optional<ImageAttachment> attach_image(const std::filesystem::path& path, std::uint64_t limit);

std::string base64(std::string_view bytes);

inline constexpr std::string_view kJsonOnlyLine = "Respond with only valid JSON: no prose, no Markdown code fences.";

// "API key from config", "API key from env {name}", or nothing.
std::optional<std::string> key_source(std::string_view setting, const std::vector<std::string>& env_names);
// The key itself from the same sources, trimmed.
std::optional<std::string> key_from(std::string_view setting, const std::vector<std::string>& env_names);
// What probing shows for an HTTP kind; computed from the settings and the environment alone.
ProviderStatus api_provider_status(ProviderKind kind, const config::LlmConfig& llm);
// The request's system text, trimmed, with the JSON-only line added when JSON is wanted.
std::string json_only_instruction(const LlmRequest& request);
// min(max(max_tokens, 64000), 128000)
std::uint32_t output_token_limit(std::uint32_t max_tokens);

// The service address of an HTTP kind (OpenAI with its "/v1"), or the loopback override.
std::string service_base_url(ProviderKind kind);

// What every HTTP back-end record carries besides its own fields.
struct Transport {
    std::uint64_t timeout_secs = 900;
    std::uint64_t stall_secs = 300;  // no byte for this long ends an attempt; 0: never
    http::SleepFn sleep = http::real_sleep;
};

// ---------------------------------------------------------------------------------------------
// OpenAI and compatible servers

struct OpenAiStreamState {
    std::optional<std::string> stream_error;
    std::string answer;
    std::string refusal;
    std::optional<std::string> finish_reason;
};

class OpenAiBackend final : public LlmBackend {
public:
    std::string base_url;  // without a trailing "/"
    std::string model;
    std::optional<std::string> api_key;
    bool compatible = false;
    Transport transport;

    std::string name() const override;
    Result<std::string> complete(const LlmRequest& request) const override;
};

std::string openai_name(const OpenAiBackend& backend);
Result<std::string> openai_complete(const OpenAiBackend& backend, const LlmRequest& request);
http::Flow parse_openai_stream_event(OpenAiStreamState& state, std::string_view data);

// ---------------------------------------------------------------------------------------------
// Gemini

struct GeminiStreamState {
    std::optional<std::string> stream_error;
    std::string answer;
    std::optional<std::string> block_reason;
    std::optional<std::string> finish_reason;
};

class GeminiBackend final : public LlmBackend {
public:
    std::string base_url;  // the service address, or the loopback override
    std::string api_key;
    std::string model;
    Transport transport;

    std::string name() const override;
    Result<std::string> complete(const LlmRequest& request) const override;
};

std::string gemini_name(const GeminiBackend& backend);
Result<std::string> gemini_complete(const GeminiBackend& backend, const LlmRequest& request);
http::Flow parse_gemini_stream_line(GeminiStreamState& state, std::string_view data);
void read_gemini_candidates(GeminiStreamState& state, const nlohmann::json& value);

// ---------------------------------------------------------------------------------------------
// Anthropic

struct AnthropicStreamError {
    std::string message;
    bool retryable = false;
};

struct AnthropicStreamState {
    std::string answer;
    std::optional<std::string> stop_reason;
    std::optional<AnthropicStreamError> stream_error;
};

class AnthropicBackend final : public LlmBackend {
public:
    std::string base_url;  // the service address, or the loopback override
    std::string api_key;
    std::string model;
    Transport transport;

    std::string name() const override;
    Result<std::string> complete(const LlmRequest& request) const override;
};

std::string anthropic_name(const AnthropicBackend& backend);
Result<std::string> anthropic_complete(const AnthropicBackend& backend, const LlmRequest& request);
http::Flow parse_anthropic_stream_event(AnthropicStreamState& state, std::string_view event, std::string_view data);

}  // namespace sorvik::llm::api
