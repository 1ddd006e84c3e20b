// The Gemini client: streaming content generation.
#include "llm/api.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "llm/detail/common.hpp"
#include "util/json.hpp"

namespace sorvik::llm::api {

namespace {

// attach_image compares this with the raw file size, before base64 makes the data a third longer:
// a file of exactly 7,000,000 bytes passes and becomes 9,333,336 characters in the request.
constexpr std::uint64_t kGeminiImageLimit = 7'000'000;
constexpr std::uint32_t kGeminiOutputTokens = 65536;

// Strips the prefix as often as it occurs, so "x", "models/x" and "models/models/x" all give "x".
// The request URL already holds a "models/" segment, which a prefix left in the name would double.
std::string model_path(std::string_view model) {
    while (model.starts_with("models/")) model.remove_prefix(7);
    return std::string(model);
}

// Builds a single user turn with the prompt as its first part and the images after it, in the
// order of the request. An image that attach_image turns down is left out and the request goes
// ahead without it.
nlohmann::json gemini_body(const LlmRequest& request) {
    nlohmann::json parts = nlohmann::json::array({{{"text", request.prompt}}});
    for (const auto& path : request.images)
        if (auto image = attach_image(path, kGeminiImageLimit))
            parts.push_back({{"inlineData", {{"mimeType", image->media_type}, {"data", image->data}}}});
    nlohmann::json generation{{"maxOutputTokens", kGeminiOutputTokens}};
    if (request.wants_json) generation["responseMimeType"] = "application/json";
    nlohmann::json body{{"contents", nlohmann::json::array({{{"role", "user"}, {"parts", std::move(parts)}}})},
                        {"generationConfig", std::move(generation)}};
    // A system text that is blank after trimming adds no systemInstruction member at all, rather
    // than an empty one.
    if (std::string system = detail::trim(request.system); !system.empty())
        body["systemInstruction"] = {{"parts", nlohmann::json::array({{{"text", std::move(system)}}})}};
    return body;
}

// The text goes into the message as it is, so the caller must have hidden the key in it already. A
// 400 counts as a rejected key only when its text mentions "API key"; other 400s end in the
// general message.
std::string status_message(const GeminiBackend& b, int status, const std::string& text) {
    if (status == 400 && text.find("API key") != std::string::npos) return fmt::format("Gemini API key rejected ({})", text);
    switch (status) {
        case 401:
        case 403: return fmt::format("Gemini API key rejected or lacks access ({})", text);
        case 404: return fmt::format("Gemini API: model '{}' not found ({}). Check llm.model.", model_path(b.model), text);
        case 429: return fmt::format("Gemini API rate limit or quota exceeded ({})", text);
        default: return fmt::format("Gemini API error: {}", text);
    }
}

bool is_block_finish(const std::optional<std::string>& reason) {
    if (!reason) return false;
    for (std::string_view r : {"SAFETY", "RECITATION", "BLOCKLIST", "PROHIBITED_CONTENT", "SPII"})
        if (*reason == r) return true;
    return false;
}

// Judges the finished state, in order of precedence: an error sent in the stream outranks a
// blocked prompt, and both outrank the text gathered so far. A blocking finish reason fails the
// call only when the answer is blank; otherwise the partial answer is returned.
Result<std::string> final_checks(const GeminiBackend& b, const GeminiStreamState& s) {
    if (s.stream_error) return fail_fmt("Gemini API stream error: {}", detail::hide_key(*s.stream_error, b.api_key));
    if (s.block_reason) return fail_fmt("Gemini blocked the request (blockReason: {})", *s.block_reason);
    const bool empty = detail::trim(s.answer).empty();
    if (is_block_finish(s.finish_reason) && empty)
        return fail_fmt("Gemini stopped without an answer (finishReason: {})", *s.finish_reason);
    if (s.finish_reason == "MAX_TOKENS")
        detail::api_logger()->warn("gemini: output hit maxOutputTokens; the answer may be cut off");
    // Trimming served only to test for blankness; the answer itself keeps its outer whitespace.
    if (!empty) return s.answer;
    return fail_fmt("Gemini returned an empty answer (finishReason: {})", s.finish_reason.value_or(""));
}

}  // namespace

std::string GeminiBackend::name() const { return gemini_name(*this); }
Result<std::string> GeminiBackend::complete(const LlmRequest& request) const { return gemini_complete(*this, request); }

std::string gemini_name(const GeminiBackend& b) { return fmt::format("gemini:{}", b.model); }

// Merges one response object into the state, for a stream event and for a whole body alike. Text
// is appended while reasons are overwritten, so objects must arrive in order and the last reason
// given stands. Members of an unexpected type are passed over, and only the first candidate is
// read.
void read_gemini_candidates(GeminiStreamState& state, const nlohmann::json& value) {
    if (!value.is_object()) return;
    if (auto feedback = value.find("promptFeedback"); feedback != value.end())
        if (auto reason = detail::string_member(*feedback, "blockReason")) state.block_reason = std::move(reason);
    auto candidates = value.find("candidates");
    if (candidates == value.end() || !candidates->is_array() || candidates->empty()) return;
    const nlohmann::json& candidate = (*candidates)[0];
    if (!candidate.is_object()) return;
    if (auto content = candidate.find("content"); content != candidate.end() && content->is_object()) {
        if (auto parts = content->find("parts"); parts != content->end() && parts->is_array()) {
            for (const auto& part : *parts) {
                if (!part.is_object()) continue;
                auto text = detail::string_member(part, "text");
                // Thought parts move the progress count but never enter the answer or the task's
                // stream. One without text still counts as 1, so that progress shows.
                if (auto thought = part.find("thought"); thought != part.end() && thought->is_boolean() && thought->get<bool>()) {
                    activity::add_task_progress(text ? detail::char_count(*text) : 1);
                } else if (text) {
                    state.answer += *text;
                    activity::append_task_stream(*text);
                }
            }
        }
    }
    // Assigned only when present, so a later chunk without a finish reason does not wipe an
    // earlier one.
    if (auto reason = detail::string_member(candidate, "finishReason")) state.finish_reason = std::move(reason);
}

http::Flow parse_gemini_stream_line(GeminiStreamState& state, std::string_view data) {
    nlohmann::json doc = nlohmann::json::parse(data, nullptr, false);
    // A piece of data that is not JSON is skipped, and the stream goes on.
    if (doc.is_discarded()) return http::Flow::Continue;
    if (doc.is_object() && doc.contains("error")) {
        state.stream_error = http::error_message(data);
        return http::Flow::Stop;
    }
    read_gemini_candidates(state, doc);
    return http::Flow::Continue;
}

Result<std::string> gemini_complete(const GeminiBackend& b, const LlmRequest& request) {
    http::Agent agent = http::make_agent(b.transport.timeout_secs, b.transport.stall_secs, b.transport.sleep);
    http::Request req{
        .url = fmt::format("{}/v1beta/models/{}:streamGenerateContent?alt=sse", b.base_url, model_path(b.model)),
        .headers = {{"x-goog-api-key", b.api_key}, {"content-type", "application/json"}},
        .body = detail::dump_body(gemini_body(request))};
    auto response = SORVIK_TRY(http::send_with_retry(agent, "gemini", req));
    if (response.status() != 200) {
        // Read before the move below, because error_text consumes the response. The key is hidden
        // in the text before status_message builds a message from it.
        const int status = response.status();
        return fail_msg(status_message(b, status, detail::hide_key(http::error_text(std::move(response)), b.api_key)));
    }
    GeminiStreamState state;
    // The answer's content type picks the reader, not the request: an event stream is parsed as it
    // arrives, anything else is read whole and parsed as one document. Both ways fill the same
    // state and end in final_checks.
    if (http::is_event_stream(response)) {
        SORVIK_TRY_VOID(http::read_event_stream(response, [&](std::string_view, std::string_view data) -> Result<http::Flow> {
            return parse_gemini_stream_line(state, data);
        }));
        return final_checks(b, state);
    }
    auto body = SORVIK_TRY(response.read_body(http::kWholeBodyLimit));
    auto doc = util::parse_json(body);
    if (!doc) return fail(std::move(doc.error()).context("Gemini API: unexpected response"));
    // A whole body may be an array of chunks; reading them in order joins their text just as the
    // stream would.
    if (doc->is_array()) {
        for (const auto& element : *doc) read_gemini_candidates(state, element);
    } else {
        read_gemini_candidates(state, *doc);
    }
    return final_checks(b, state);
}

}  // namespace sorvik::llm::api
