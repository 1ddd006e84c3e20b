// The language-model interface: one request record, one back-end interface behind which every
// provider stands, the provider kinds, the gated request through which the analysis sends every
// request, the provider health record ("ai-health.json") and the blanking of secret settings.
//
// Thread-safety: every function may be called from any thread. Back-ends must accept concurrent
// calls of both operations. The health file's read-change-write is serialised by one lock per
// process; between processes the last whole-file write wins.
// Failures: values (Result); a back-end's failure is returned to the caller unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/tree.hpp"
#include "base/error.hpp"

namespace sorvik::llm {

// The numeric order is the order of probing and of the automatic chain. Kinds below
// kFirstHttpKind run a command-line tool; the others talk to an HTTP API.
enum class ProviderKind : std::uint8_t {
    ClaudeCli = 0,
    CodexCli = 1,
    CopilotCli = 2,
    GeminiCli = 3,
    Anthropic = 4,
    OpenAi = 5,
    Gemini = 6,
    OpenAiCompatible = 7,
};
inline constexpr std::uint8_t kFirstHttpKind = 4;
inline constexpr std::uint8_t kProviderKindCount = 8;

inline bool is_http_kind(ProviderKind kind) { return static_cast<std::uint8_t>(kind) >= kFirstHttpKind; }
// "claude-cli", ..., "openai-compatible": the `provider` setting, the health key, the first
// part of a back-end's name.
std::string_view provider_id(ProviderKind kind);
// "Claude Code CLI (subscription)", ..., "OpenAI-compatible endpoint".
std::string_view provider_label(ProviderKind kind);
// The kind whose identifier equals `text` byte for byte; nothing otherwise ("auto", "" too).
std::optional<ProviderKind> parse_provider(std::string_view text);

// One request, lent to the back-end for the duration of the call.
struct LlmRequest {
    std::string system;
    std::string prompt;
    std::vector<std::filesystem::path> images;
    std::optional<std::filesystem::path> work_dir;
    std::uint32_t max_tokens = 0;
    bool wants_json = false;
};

// The result of probing one provider kind.
struct ProviderStatus {
    ProviderKind kind = ProviderKind::ClaudeCli;
    bool usable = false;
    // The command line's and the log's words.
    std::string text;
    // The window's words for it, in the interface language; empty where `text` is only data
    // (a program's path and version) or another program's own message.
    std::string shown;
};

class LlmBackend {
public:
    virtual ~LlmBackend() = default;
    // The kind's identifier, alone or followed by ":" and the model.
    virtual std::string name() const = 0;
    virtual Result<std::string> complete(const LlmRequest& request) const = 0;
};

// The one way the analysis sends a request: waits for a slot of the AI-request gate (Cancelled,
// with nothing sent or recorded, when the bound job is cancelled meanwhile), clears the row's
// status line, calls the back-end, records the outcome in the health file under the back-end's
// name (asked after the call), then gives the slot back and returns the outcome unchanged.
Result<std::string> complete_gated(const LlmBackend& backend, const LlmRequest& request);

// Blanks secret settings before they go into a feedback bundle: a non-empty text whose key,
// lower-cased, contains "key", "token", "secret" or "password" becomes "(hidden)", and so does
// every non-empty text in an array under such a key; nested tables are entered, also the tables
// of an array of tables.
void redact_secrets(config::Table& table);

// ---------------------------------------------------------------------------------------------
// Provider health

using SystemTime = std::chrono::system_clock::time_point;

struct Health {
    bool ok = false;
    bool login = false;     // the last failure was a login or key problem
    std::string message;    // the first line of the last failure
    SystemTime at{};        // when the record was written
    bool operator==(const Health&) const = default;
};

// Provider identifier -> its record; keys in ascending byte order.
using HealthMap = std::map<std::string, Health>;

inline constexpr std::string_view kHealthFileName = "ai-health.json";
inline constexpr std::chrono::seconds kHealthSuccessInterval{300};

// Whether a failure reads as a login or key problem: its whole chain, lower-cased, contains
// "is not logged in", "login has expired", "installed but broken", "no api key",
// "invalid api key" or "unauthorized", or the status number 401 standing alone (not inside a
// longer number or word).
bool is_login_error(const ErrorChain& error);

// Records an outcome in "ai-health.json" of the data folder under the name's part before its
// first ":". Cancellations are not recorded; a success is written at most once per 300 seconds
// while the provider keeps succeeding. Never fails: a write that fails leaves the old file.
void write_health_file(std::string_view backend_name, const Result<std::string>& outcome);
// The same on a given file at a given time.
void write_health_record(const std::filesystem::path& file, std::string_view backend_name,
                         const Result<std::string>& outcome, SystemTime now);

// The map in the data folder's file; empty when it is missing or unreadable.
HealthMap read_health();

// The file form: a pretty-printed object of records {"ok", "login", "message", "at"}, "at" as
// RFC 3339 text with the local offset. Reading requires all four keys of every record (others
// are ignored) and fails on a missing, duplicated or mistyped key, naming "struct Health".
Status write_json_ai_health(const std::filesystem::path& file, const HealthMap& map);
Result<HealthMap> read_json_ai_health(const std::filesystem::path& file);

// RFC 3339 text of an instant in the local time zone ("Z" when the offset is zero, fractional
// seconds only when there are any), and its reader (an offset is required).
std::string format_rfc3339_local(SystemTime at);
std::optional<SystemTime> parse_rfc3339(std::string_view text);

}  // namespace sorvik::llm
