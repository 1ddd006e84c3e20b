#include "llm/llm.hpp"

#include <array>

#include "activity/activity.hpp"
#include "activity/gate.hpp"

namespace sorvik::llm {

namespace {

struct KindNames {
    std::string_view id;
    std::string_view label;
};

constexpr std::array<KindNames, kProviderKindCount> kKinds = {{
    {"claude-cli", "Claude Code CLI (subscription)"},
    {"codex-cli", "Codex CLI (ChatGPT subscription)"},
    {"copilot-cli", "GitHub Copilot CLI (subscription)"},
    {"gemini-cli", "Gemini CLI"},
    {"anthropic", "Anthropic API key"},
    {"openai", "OpenAI API key"},
    {"gemini", "Gemini API key"},
    {"openai-compatible", "OpenAI-compatible endpoint"},
}};

// Lower-cases what can turn into the ASCII letters of the four words: ASCII itself, the Kelvin
// sign (U+212A, which lower-cases to "k") and the capital I with dot (U+0130, "i" followed by a
// combining dot). Everything else is kept as it is, which cannot create or hide a match.
std::string lower_key(std::string_view key) {
    std::string out;
    out.reserve(key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
        else if (key.substr(i, 3) == "\xE2\x84\xAA") { out += 'k'; i += 2; }
        else if (key.substr(i, 2) == "\xC4\xB0") { out += "i\xCC\x87"; i += 1; }
        else out += static_cast<char>(c);
    }
    return out;
}

bool is_secret_key(std::string_view key) {
    const std::string lower = lower_key(key);
    for (std::string_view word : {"key", "token", "secret", "password"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace

std::string_view provider_id(ProviderKind kind) { return kKinds[static_cast<std::uint8_t>(kind)].id; }
std::string_view provider_label(ProviderKind kind) { return kKinds[static_cast<std::uint8_t>(kind)].label; }

std::optional<ProviderKind> parse_provider(std::string_view text) {
    for (std::uint8_t i = 0; i < kProviderKindCount; ++i)
        if (kKinds[i].id == text) return static_cast<ProviderKind>(i);
    return std::nullopt;
}

Result<std::string> complete_gated(const LlmBackend& backend, const LlmRequest& request) {
    std::optional<activity::GateSlot> slot = activity::wait_ai_slot();
    if (!slot) return std::unexpected(activity::cancelled());
    activity::set_task_status("", false);
    Result<std::string> outcome = backend.complete(request);
    // Asked after the call: the automatic chain names the back-end that answered last.
    write_health_file(backend.name(), outcome);
    return outcome;
}

namespace {

// A value under a secret key is hidden whole, also when it is an array of texts; tables inside
// arrays (arrays of tables) are walked like any other table.
void redact_value(config::Value& value, bool secret) {
    if (auto* text = value.get_if<std::string>()) {
        if (secret && !text->empty()) *text = "(hidden)";
    } else if (auto* nested = value.get_if<config::Table>()) {
        redact_secrets(*nested);
    } else if (auto* items = value.get_if<config::Array>()) {
        for (auto& item : *items) redact_value(item, secret);
    }
}

}  // namespace

void redact_secrets(config::Table& table) {
    for (auto& [key, value] : table) redact_value(value, is_secret_key(key));
}

}  // namespace sorvik::llm
