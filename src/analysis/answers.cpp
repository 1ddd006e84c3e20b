/*
 * Turns a language model's text answer into JSON and meeting notes, and notes back into JSON for a
 * prompt. An answer that does not parse gets one repair request before the call fails. Notes are
 * then normalised in place, timestamps first and loose shapes and filler words next, before
 * conversion to the model type. Both directions share one recursive walk over timestamp members
 * and differ only in the visitor passed to it.
 */
#include "analysis/answers.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace sorvik::analysis {
namespace {

using nlohmann::json;

// A fixed ASCII set, independent of the locale and well defined for the negative char values that
// UTF-8 bytes can have.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Commas directly before a closing bracket (white space between allowed) go, in one pass.
std::string drop_trailing_commas(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ',') {
            std::size_t j = i + 1;
            while (j < text.size() && is_space(text[j])) ++j;
            // The white space goes along with the comma: "[1, ]" becomes "[1]". Only the last
            // comma before the bracket is dropped, so "[1,,]" becomes "[1,]" and still fails to
            // parse.
            if (j < text.size() && (text[j] == '}' || text[j] == ']')) {
                out += text[j];
                i = j + 1;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

std::optional<double> parse_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    // std::from_chars accepts no leading plus, so one is removed here; a second sign, as in "+-5",
    // makes the text invalid.
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    // The whole text must be a number. "12:30" stops at the colon and yields nothing, which lets
    // parse_timestamp go on to split it.
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the magnitude saturates as in ordinary reading.
        const std::string copy(body);
        return std::strtod(copy.c_str(), nullptr);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

// Blank text counts as a placeholder, and case and outer white space are ignored, so " N/A "
// matches. Values that are not strings never match.
bool is_placeholder(const json& v, bool person_words) {
    if (!v.is_string()) return false;
    const std::string word = base::ascii_lower(trim(v.get_ref<const std::string&>()));
    if (word.empty() || word == "n/a" || word == "null" || word == "none") return true;
    return person_words && (word == "unknown" || word == "unassigned");
}

void wrap_bare_strings(json& root, const char* member, const char* field) {
    auto it = root.find(member);
    if (it == root.end() || !it->is_array()) return;
    // An element "Send report" under action_items becomes {"task": "Send report"}; elements that
    // are already objects stay as they are.
    for (json& element : *it)
        if (element.is_string()) element = json::object({{field, std::move(element)}});
}

Result<std::string> ask(const llm::LlmBackend& backend, std::string_view kind, std::string_view part,
                        std::string label, const llm::LlmRequest& request) {
    return activity::enter_activity(std::string(kind), std::string(part), std::move(label), backend.name(),
                                    [&] { return llm::complete_gated(backend, request); });
}

}  // namespace

std::optional<json> parse_answer(std::string_view answer) {
    const auto span = util::extract_json_span(trim(answer));
    if (!span) return std::nullopt;
    auto first = util::parse_json(*span);
    if (first) {
        // Valid JSON of another type, such as [1, 2], is rejected at once, since removing commas
        // could not make it an object.
        if (first->is_object()) return std::move(*first);
        return std::nullopt;
    }
    // Commas are removed only after strict parsing has failed, so a valid answer is never altered.
    auto second = util::parse_json(drop_trailing_commas(*span));
    if (second && second->is_object()) return std::move(*second);
    return std::nullopt;
}

// A request that fails is returned as an error without a repair; the repair is only for an answer
// that arrived but did not parse.
Result<json> parse_or_repair_json(const llm::LlmBackend& backend, std::string_view kind, std::string_view part,
                                  std::string_view label, const llm::LlmRequest& request) {
    auto first = ask(backend, kind, part, std::string(label), request);
    if (!first) return std::unexpected(std::move(first.error()));
    const std::string& answer = *first;
    if (auto parsed = parse_answer(answer)) return std::move(*parsed);

    util::log::get("sorvik::analysis")->warn("{}", kRepairWarning);
    // The repair carries the faulty answer but not the original prompt, and keeps the caller's
    // work directory and token limit.
    llm::LlmRequest repair;
    repair.system = std::string(kRepairSystem);
    repair.prompt = fmt::format("{}\n\n{}", kRepairPrompt, answer);
    repair.work_dir = request.work_dir;
    repair.max_tokens = request.max_tokens;
    repair.wants_json = true;
    auto second = ask(backend, kind, part, "JSON repair", repair);
    if (!second) return std::unexpected(std::move(second.error()));
    if (auto parsed = parse_answer(*second)) return std::move(*parsed);
    // The error quotes the start of the first answer, not of the repaired one.
    return fail_msg(fmt::format("{}{}", kNotJsonError, base::utf8_prefix(answer, 300)));
}

Result<json> parse_or_repair_json(const llm::LlmBackend& backend, std::string_view kind, std::string_view label,
                                  const llm::LlmRequest& request) {
    return parse_or_repair_json(backend, kind, "", label, request);
}

// Visits "at" and "start" members at any depth. An empty result from the visitor leaves the value
// alone, and a visited member is not searched further, even if it holds an object or array.
// Replacing values during the loop is fine because no keys are added or removed.
void walk_json_entries(json& value, const TimestampVisitor& visit) {
    if (value.is_array()) {
        for (json& element : value) walk_json_entries(element, visit);
    } else if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            if (key == "at" || key == "start") {
                if (auto replacement = visit(key, member)) member = std::move(*replacement);
            } else {
                walk_json_entries(member, visit);
            }
        }
    }
}

// Numbers pass unchanged and "01:30" becomes 90. A missing or unreadable time differs by key:
// "start" falls back to 0, while "at" is null.
std::optional<json> timestamp_text_to_seconds(std::string_view key, const json& value) {
    const bool start = key == "start";
    if (value.is_null()) return start ? std::optional<json>(0.0) : std::nullopt;
    if (!value.is_string()) return std::nullopt;
    const auto seconds = parse_timestamp(value.get_ref<const std::string&>());
    if (!seconds) return start ? json(0.0) : json(nullptr);
    // Text such as "1e999" reads as infinity, which JSON cannot represent, so either key becomes
    // null.
    if (!std::isfinite(*seconds)) return json(nullptr);
    return json(*seconds);
}

std::optional<json> seconds_to_timestamp_text(std::string_view, const json& value) {
    if (!value.is_number()) return std::nullopt;
    return json(timestamp_text(value.get<double>()));
}

// Fractions are cut, not rounded: 59.9 gives "00:59". From one hour on, the hours are added, so
// 3725 gives "01:02:05". NaN and negative values give "00:00".
std::string timestamp_text(double seconds) {
    std::uint64_t s = 0;
    if (std::isnan(seconds) || seconds <= 0) {
        s = 0;
    } else if (seconds >= 18446744073709551616.0) {
        // Converting a double beyond the integer's range is undefined behaviour, so such values
        // saturate.
        s = std::numeric_limits<std::uint64_t>::max();
    } else {
        s = static_cast<std::uint64_t>(seconds);
    }
    const std::uint64_t minutes = (s % 3600) / 60;
    if (s < 3600) return fmt::format("{:02}:{:02}", minutes, s % 60);
    return fmt::format("{:02}:{:02}:{:02}", s / 3600, minutes, s % 60);
}

std::optional<double> parse_timestamp(std::string_view text) {
    text = trim(text);
    auto bracket = [](char c) { return c == '[' || c == ']' || c == '(' || c == ')'; };
    while (!text.empty() && bracket(text.front())) text.remove_prefix(1);
    while (!text.empty() && bracket(text.back())) text.remove_suffix(1);
    // Trimmed again because white space may sit inside the brackets, as in "[ 01:30 ]".
    text = trim(text);
    if (text.empty()) return std::nullopt;
    // A plain number is taken as seconds, so "95" is 95.
    if (auto whole = parse_number(text)) return whole;

    std::vector<double> pieces;
    std::size_t from = 0;
    while (true) {
        const std::size_t colon = text.find(':', from);
        auto piece = parse_number(trim(text.substr(from, colon == std::string_view::npos ? colon : colon - from)));
        // One bad or empty piece rejects the whole text, as in "1:" or "1::3".
        if (!piece) return std::nullopt;
        pieces.push_back(*piece);
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    // Pieces are not limited to 59: "75:30" is 75 * 60 + 30 = 4530 seconds.
    if (pieces.size() == 2) return pieces[0] * 60 + pieces[1];
    if (pieces.size() == 3) return pieces[0] * 3600 + pieces[1] * 60 + pieces[2];
    return std::nullopt;
}

// Changes the caller's value in place, and those changes remain even when the conversion at the
// end fails. A value that is not an object skips the clean-up and goes straight to the conversion.
Result<model::Analysis> normalize_notes_json(json& value) {
    walk_json_entries(value, timestamp_text_to_seconds);
    if (value.is_object()) {
        wrap_bare_strings(value, "action_items", "task");
        wrap_bare_strings(value, "decisions", "decision");
        wrap_bare_strings(value, "clarifications", "question");

        if (auto it = value.find("follow_ups"); it != value.end() && it->is_array()) {
            for (json& item : *it) {
                if (!item.is_object()) continue;
                if (auto status = item.find("status"); status != item.end() && status->is_string()) {
                    // Trimming comes before the replacement so that outer spaces do not turn into
                    // underscores: " In Progress " becomes "in_progress".
                    std::string word = base::ascii_lower(trim(status->get_ref<const std::string&>()));
                    for (char& c : word)
                        if (c == ' ' || c == '-') c = '_';
                    *status = std::move(word);
                }
                // In follow-ups "unknown" and "unassigned" are kept as text; in action items they
                // become null too. Absent fields are not added.
                for (const char* field : {"update", "from", "owner"})
                    if (auto f = item.find(field); f != item.end() && is_placeholder(*f, false)) *f = nullptr;
            }
        }
        if (auto it = value.find("action_items"); it != value.end() && it->is_array()) {
            for (json& item : *it) {
                if (!item.is_object()) continue;
                for (const char* field : {"owner", "due", "priority", "context"})
                    if (auto f = item.find(field); f != item.end() && is_placeholder(*f, true)) *f = nullptr;
            }
        }
    }
    auto analysis = model::analysis_from_value(value);
    if (!analysis) return std::unexpected(std::move(analysis.error()).context(std::string(kNotNotesError)));
    return analysis;
}

json analysis_to_prompt_value(const model::Analysis& analysis) {
    auto serialised = model::analysis_to_value(analysis);
    // A failed serialisation gives JSON null instead of an error, and the steps below leave null
    // untouched.
    json value = serialised ? std::move(*serialised) : json(nullptr);
    if (value.is_object()) {
        value.erase("backend");
        value.erase("generated_at");
    }
    // Seconds become text that parse_timestamp can read back, less the fraction: 90.7 is written
    // as "01:30" and returns as 90.
    walk_json_entries(value, seconds_to_timestamp_text);
    return value;
}

}  // namespace sorvik::analysis
