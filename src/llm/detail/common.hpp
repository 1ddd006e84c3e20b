// Helpers the three API clients share; not part of the module's interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "util/log.hpp"

namespace sorvik::llm::api::detail {

inline auto api_logger() { return util::log::get("sorvik::llm::api"); }

// Every occurrence of the key in a text that goes into a message or a log replaced by
// "(hidden)": servers echo keys, whole or in part, in their error bodies.
std::string hide_key(std::string text, std::string_view key);
inline std::string hide_key(std::string text, const std::string& key) { return hide_key(std::move(text), std::string_view(key)); }
inline std::string hide_key(std::string text, const std::optional<std::string>& key) {
    return key ? hide_key(std::move(text), std::string_view(*key)) : text;
}

// Unicode scalar values of UTF-8 text.
std::uint64_t char_count(std::string_view text);

// The compact JSON text of a request body; object keys in ascending byte order, text that is
// not UTF-8 replaced rather than refused.
std::string dump_body(const nlohmann::json& body);

std::string trim(std::string_view text);

// The string member `key` of an object, or nothing.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view key);

}  // namespace sorvik::llm::api::detail
