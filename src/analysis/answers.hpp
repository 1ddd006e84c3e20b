// Turning the language model's free-text answers into JSON, with one repair request when the
// first answer does not parse, and the timestamp conventions the prompts share: "mm:ss" below an
// hour, "hh:mm:ss" from an hour on, in both directions.
//
// Thread-safety: every function is free of shared state and may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "llm/llm.hpp"
#include "model/model.hpp"

namespace sorvik::analysis {

inline constexpr std::string_view kRepairSystem =
    "You fix malformed JSON. Output only the corrected JSON object, nothing else.";
inline constexpr std::string_view kRepairPrompt =
    "The following was supposed to be a single valid JSON object but is malformed or wrapped in other "
    "text. Return the same content as one valid JSON object.";
inline constexpr std::string_view kRepairWarning = "LLM answer was not valid JSON; asking for a repair";
inline constexpr std::string_view kNotJsonError = "the LLM did not return valid JSON. Start of answer: ";
inline constexpr std::string_view kNotNotesError = "the LLM answer did not match the expected notes structure";

// The JSON object in an answer: the span from the first "{" or "[" to the matching last closer,
// parsed strictly, then once more with commas before a closing bracket removed. Only an object
// counts; nothing otherwise.
std::optional<nlohmann::json> parse_answer(std::string_view answer);

// Sends `request` to `backend` as an AI task of the current job (its step `kind`, the `part` of a
// split job it serves or empty, its `label` and the backend's name) and returns the answer's JSON
// object. An answer that does not parse gets one repair request (label "JSON repair", same part);
// provider and cancellation errors pass unchanged.
Result<nlohmann::json> parse_or_repair_json(const llm::LlmBackend& backend, std::string_view kind,
                                            std::string_view part, std::string_view label,
                                            const llm::LlmRequest& request);
// The same for a request that is no part of a split job.
Result<nlohmann::json> parse_or_repair_json(const llm::LlmBackend& backend, std::string_view kind,
                                            std::string_view label, const llm::LlmRequest& request);

// Normalises a parsed notes object in place (timestamps to seconds, bare strings to items,
// placeholder words to null) and reads it into an Analysis.
Result<model::Analysis> normalize_notes_json(nlohmann::json& value);

// The Analysis as prompt JSON: no "backend" or "generated_at", timestamps as text.
nlohmann::json analysis_to_prompt_value(const model::Analysis& analysis);

// Offered every member keyed "at" or "start"; returns a replacement or nothing to keep the value.
using TimestampVisitor = std::function<std::optional<nlohmann::json>(std::string_view key, const nlohmann::json& value)>;

// Visits arrays element by element and objects member by member in key order; a timestamp member
// is offered to `visit` and never descended into.
void walk_json_entries(nlohmann::json& value, const TimestampVisitor& visit);

std::optional<nlohmann::json> timestamp_text_to_seconds(std::string_view key, const nlohmann::json& value);
std::optional<nlohmann::json> seconds_to_timestamp_text(std::string_view key, const nlohmann::json& value);

// "mm:ss" or "hh:mm:ss" of `seconds` clamped to at least 0 and truncated (saturating).
std::string timestamp_text(double seconds);

// Seconds from "75", "75.5", "12:34", "1:02:03", "[12:34]" or "(00:12)"; nothing otherwise.
std::optional<double> parse_timestamp(std::string_view text);

}  // namespace sorvik::analysis
