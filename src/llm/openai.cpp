// The chat-completions client, for the OpenAI API and for compatible servers.
#include "llm/api.hpp"

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "base/ascii.hpp"
#include "llm/detail/common.hpp"
#include "net/url.hpp"
#include "util/json.hpp"
#include "util/redact.hpp"

namespace sorvik::llm::api {

namespace {

// Passed to attach_image for each picture; a picture for which it returns nothing is left out and
// the request still goes ahead.
constexpr std::uint64_t kOpenAiImageLimit = 15'000'000;

// Has to stay equal to the identifiers in provider_id's table, because the health record is kept
// under the part of the back-end's name before the first ":". With model "m" the name is
// "openai:m" and the record's key is "openai".
std::string_view provider_of(const OpenAiBackend& b) { return b.compatible ? "openai-compatible" : "openai"; }
std::string_view display_of(const OpenAiBackend& b) { return b.compatible ? "OpenAI-compatible endpoint" : "OpenAI API"; }

using base::ascii_lower;

// Builds the JSON body for one attempt. The two flags are separate from the request so that
// openai_complete can drop a feature the server rejected and build again; the image files are
// attached anew each time.
nlohmann::json openai_body(const OpenAiBackend& b, const LlmRequest& request, bool send_format, bool send_images) {
    nlohmann::json messages = nlohmann::json::array();
    if (std::string system = json_only_instruction(request); !system.empty())
        messages.push_back({{"role", "system"}, {"content", std::move(system)}});
    std::vector<ImageAttachment> images;
    if (send_images)
        for (const auto& path : request.images)
            if (auto image = attach_image(path, kOpenAiImageLimit)) images.push_back(std::move(*image));
    nlohmann::json user{{"role", "user"}};
    // Tests what was attached, not what was requested: if no picture could be attached, the
    // content is a plain string as in a text-only request.
    if (images.empty()) {
        user["content"] = request.prompt;
    } else {
        // With pictures the content becomes an array of parts, the prompt first and then each
        // picture embedded as a base64 data URL.
        nlohmann::json content = nlohmann::json::array({{{"type", "text"}, {"text", request.prompt}}});
        for (const auto& image : images)
            content.push_back({{"type", "image_url"},
                               {"image_url", {{"url", fmt::format("data:{};base64,{}", image.media_type, image.data)}}}});
        user["content"] = std::move(content);
    }
    messages.push_back(std::move(user));

    nlohmann::json body{{"model", b.model}, {"messages", std::move(messages)}, {"stream", true}};
    // The two services take the output limit under different names. OpenAI gets one on every
    // request, worked out by output_token_limit; a compatible server gets one only when the caller
    // set it, so 0 leaves the choice to the server.
    if (!b.compatible) body["max_completion_tokens"] = output_token_limit(request.max_tokens);
    else if (request.max_tokens != 0) body["max_tokens"] = request.max_tokens;
    if (send_format) body["response_format"] = {{"type", "json_object"}};
    return body;
}

// Expects text from which the key is already hidden, since it goes into the message unchanged. 400
// and 422 arrive here once nothing is left to drop, and take the default wording.
std::string status_message(const OpenAiBackend& b, int status, const std::string& text) {
    const auto d = display_of(b);
    switch (status) {
        case 401: return fmt::format("{}: API key rejected ({})", d, text);
        case 403: return fmt::format("{}: permission denied ({})", d, text);
        case 404: return fmt::format("{}: model '{}' or endpoint not found ({}). Check llm.model / base URL.", d, b.model, text);
        case 429: return fmt::format("{}: rate limit or quota exceeded ({})", d, text);
        default: return fmt::format("{} error: {}", d, text);
    }
}

// Turns the collected state into the outcome, for streamed and whole replies alike. The order
// matters: a stream error wins even over a partial answer, while a refusal or a content filter
// counts only if the answer is blank.
Result<std::string> final_checks(const OpenAiBackend& b, const OpenAiStreamState& s) {
    const auto d = display_of(b);
    if (s.stream_error) return fail_fmt("{} stream error: {}", d, detail::hide_key(*s.stream_error, b.api_key));
    const std::string refusal = detail::trim(s.refusal);
    const bool empty = detail::trim(s.answer).empty();
    if (!refusal.empty() && empty) return fail_fmt("the model declined to answer: {}", refusal);
    // Only a warning, so a cut-off answer is still returned; a blank one falls through to the
    // empty-answer failure.
    if (s.finish_reason == "length") detail::api_logger()->warn("{}: output hit the token limit; the answer may be cut off", d);
    else if (s.finish_reason == "content_filter" && empty) return fail_fmt("{}: answer blocked by the content filter", d);
    // Trimming serves only the blank test; the answer goes back with its whitespace intact.
    if (!empty) return s.answer;
    return fail_fmt("{} returned an empty answer", d);
}

}  // namespace

std::string OpenAiBackend::name() const { return openai_name(*this); }
Result<std::string> OpenAiBackend::complete(const LlmRequest& request) const { return openai_complete(*this, request); }

std::string openai_name(const OpenAiBackend& b) { return fmt::format("{}:{}", provider_of(b), b.model); }

// Folds one event into the state, which must be the same object for the whole stream. Pieces "Hel"
// and "lo" leave "Hello" in the answer.
http::Flow parse_openai_stream_event(OpenAiStreamState& state, std::string_view data) {
    if (detail::trim(data) == "[DONE]") return http::Flow::Stop;
    // Parses without exceptions; data that is not valid JSON is skipped and the stream goes on.
    nlohmann::json doc = nlohmann::json::parse(data, nullptr, false);
    if (doc.is_discarded()) return http::Flow::Continue;
    if (doc.is_object()) {
        if (auto it = doc.find("error"); it != doc.end()) {
            if (auto message = detail::string_member(*it, "message")) state.stream_error = std::move(*message);
            else state.stream_error = detail::dump_body(*it);
            return http::Flow::Stop;
        }
        auto choices = doc.find("choices");
        if (choices != doc.end() && choices->is_array() && !choices->empty()) {
            const nlohmann::json& choice = (*choices)[0];
            if (choice.is_object()) {
                if (auto delta = choice.find("delta"); delta != choice.end()) {
                    if (auto content = detail::string_member(*delta, "content")) {
                        activity::append_task_stream(*content);
                        state.answer += *content;
                    }
                    if (auto refusal = detail::string_member(*delta, "refusal")) state.refusal += *refusal;
                }
                // Assigned only when a string is present, so an event with a null or absent reason
                // does not erase one already seen.
                if (auto reason = detail::string_member(choice, "finish_reason")) state.finish_reason = std::move(reason);
            }
        }
    }
    return http::Flow::Continue;
}

// Sends the request, repeating it with fewer features if the server rejects one. Each flag only
// goes from true to false, so the loop builds at most three bodies: full, without response_format,
// without images as well.
Result<std::string> openai_complete(const OpenAiBackend& b, const LlmRequest& request) {
    const auto d = display_of(b);
    if (b.compatible && b.api_key) {
        auto parts = net::parse_url(b.base_url);
        if (parts && parts->scheme == "http" && !net::is_loopback_url(b.base_url))
            detail::api_logger()->warn("{}: the API key goes to {} over plain http, unencrypted", d,
                                       util::redact_address(b.base_url));
    }
    http::Agent agent = http::make_agent(b.transport.timeout_secs, b.transport.stall_secs, b.transport.sleep);
    bool send_format = request.wants_json;
    bool send_images = !request.images.empty();

    for (;;) {
        http::Request req{.url = b.base_url + "/chat/completions",
                          .headers = {{"content-type", "application/json"}},
                          .body = detail::dump_body(openai_body(b, request, send_format, send_images))};
        // Without a key the header is left out altogether.
        if (b.api_key) req.headers.emplace_back("authorization", fmt::format("Bearer {}", *b.api_key));
        auto response = SORVIK_TRY(http::send_with_retry(agent, provider_of(b), req));

        if (response.status() != 200) {
            const int status = response.status();
            // Hides the key before the text can reach the log or the returned error. The status
            // was read first because the response is moved from here.
            const std::string text = detail::hide_key(http::error_text(std::move(response)), b.api_key);
            if (status == 400 || status == 422) {
                const std::string lower = ascii_lower(text);
                // A compatible server's wording is not relied on, so any 400 or 422 drops the
                // format; OpenAI's message must mention it. The format goes before the images, one
                // feature per round.
                if (send_format && (b.compatible || lower.find("response_format") != std::string::npos ||
                                    lower.find("json") != std::string::npos)) {
                    detail::api_logger()->warn("{}: retrying without response_format ({})", d, text);
                    send_format = false;
                    continue;
                }
                if (send_images && (b.compatible || lower.find("image") != std::string::npos)) {
                    detail::api_logger()->warn("{}: retrying without images ({})", d, text);
                    send_images = false;
                    continue;
                }
            }
            return fail_msg(status_message(b, status, text));
        }

        // Both reply forms fill this one state, so final_checks applies the same rules to each.
        OpenAiStreamState state;
        if (http::is_event_stream(response)) {
            SORVIK_TRY_VOID(http::read_event_stream(response, [&](std::string_view, std::string_view data) -> Result<http::Flow> {
                return parse_openai_stream_event(state, data);
            }));
        } else {
            // Handles a reply that is not an event stream although streaming was requested: the
            // text is then under "message" instead of "delta". If there are no choices the state
            // stays blank and final_checks reports an empty answer.
            auto body = SORVIK_TRY(response.read_body(http::kWholeBodyLimit));
            auto doc = util::parse_json(body);
            if (!doc) return fail(std::move(doc.error()).context(fmt::format("{}: unexpected response", d)));
            auto choices = doc->is_object() ? doc->find("choices") : doc->end();
            if (doc->is_object() && choices != doc->end() && choices->is_array() && !choices->empty()) {
                const nlohmann::json& choice = (*choices)[0];
                if (choice.is_object()) {
                    if (auto message = choice.find("message"); message != choice.end()) {
                        state.answer = detail::string_member(*message, "content").value_or("");
                        state.refusal = detail::string_member(*message, "refusal").value_or("");
                    }
                    state.finish_reason = detail::string_member(choice, "finish_reason");
                }
            }
        }
        return final_checks(b, state);
    }
}

}  // namespace sorvik::llm::api
