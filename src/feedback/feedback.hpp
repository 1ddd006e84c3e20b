// Feedback from the user: the description of the computer ("system.txt"), the diagnostic bundle
// ("logs.zip": that description, the settings with every secret hidden and the tails of the
// recent logs, scrubbed of credentials) and the one multipart request that sends a message, a
// reply address, an optional screenshot and the bundle to the feedback endpoint. Nothing of the
// user's audio, transcripts or notes is collected; a meeting's own "log.txt" may be.
//
// The endpoint is the built-in https address, or SORVIK_FEEDBACK_URL when it names an address on
// this computer (for tests and local relays); anything else is refused before a byte is sent,
// and plain http is accepted only for such local addresses.
//
// Thread-safety: the functions share nothing and may run on any thread. send_feedback blocks for
// up to its time limits (20 s to connect, 120 s in all): the window runs it as a background job.
// Failures: values; collect_logs, split_crash_reports and system_info cannot fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace sorvik::feedback {

enum class FeedbackKind : std::uint8_t { Problem, Idea, Other };

// "problem", "idea", "other".
std::string_view kind_text(FeedbackKind kind);

struct FeedbackRequest {
    FeedbackKind kind = FeedbackKind::Problem;
    std::string message;
    std::string email;                              // may be empty
    std::optional<std::string> screenshot;          // PNG bytes of the window
    std::optional<std::filesystem::path> meeting_dir;  // its "log.txt" goes into the bundle
    bool include_logs = false;
};

// The endpoint's answer as read; every field may be missing.
struct FeedbackReply {
    std::optional<bool> ok;
    std::optional<std::string> id;
    std::optional<std::string> error;
};

// A file of the bundle: its name inside the archive and its path on disk.
struct LogEntry {
    std::string name;
    std::filesystem::path path;
    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

struct SplitFiles {
    std::vector<std::filesystem::path> crash_reports;
    std::vector<std::filesystem::path> others;
};

inline constexpr std::string_view kBuiltinEndpoint = "https://feedback.sorvik.invalid/sorvik/feedback";
inline constexpr std::string_view kEndpointVariable = "SORVIK_FEEDBACK_URL";
inline constexpr std::size_t kLogTailBytes = 2'000'000;
inline constexpr std::size_t kMaxCrashReports = 5;
inline constexpr std::string_view kHidden = "(hidden)";

// Sends the feedback and returns the endpoint's reference id (possibly empty). The bundle, when
// asked for, is built first: its failure is returned before any network access. A transport
// failure reads "sending to {endpoint}: ..."; a refusal by the endpoint is its "error" text, else
// "the server answered {status}".
Result<std::string> send_feedback(const FeedbackRequest& request);

// The bytes of "logs.zip": "system.txt", "settings.toml", then the entries of collect_logs, each
// holding at most the last 2,000,000 bytes of its file. Fails only when the zip writer does.
Result<std::string> build_logs_zip(const std::optional<std::filesystem::path>& meeting_dir);

// The logs folder's ".log", ".log.1" and ".txt" files as "logs/{name}" (other files in path order,
// then of the five newest crash reports those with such a name), and "meeting-log.txt" for the
// meeting's "log.txt" when it exists.
std::vector<LogEntry> collect_logs(const std::optional<std::filesystem::path>& meeting_dir);

// Files named "panic-..." or "crash-..." are crash reports; each list keeps the input order.
SplitFiles split_crash_reports(const std::vector<std::filesystem::path>& files);

// Three lines: the crash reports' header, "locale: {first preferred language}" and
// "feedback written: {local time, RFC 3339}".
std::string system_info();

// ---- the pieces, for the window's saved bundle and for tests ---------------------------------

// The endpoint to use now, or the refusal of a SORVIK_FEEDBACK_URL that does not point to this
// computer.
Result<std::string> feedback_endpoint();

// The secret texts to scrub from everything in the bundle: the values of secret settings found
// in `settings_text` (as stored and as read) and of secret-looking environment variables, longest
// first. Values shorter than 8 bytes are left out: they would match ordinary words.
std::vector<std::string> known_secrets(std::string_view settings_text);

// `text` with every known secret, credential in a URL, bearer token, credential header and
// well-known key shape masked.
std::string scrub_text(std::string_view text, const std::vector<std::string>& secrets);

// The settings text with secrets hidden, as written into "settings.toml"; empty when the text is
// no TOML.
std::string redacted_settings(std::string_view settings_text, const std::vector<std::string>& secrets);

// One text part and one file part of the multipart body.
struct TextField {
    std::string name;
    std::string value;
};
struct FileField {
    std::string name;
    std::string file_name;
    std::string content_type;
    std::string_view bytes;
};
std::string multipart_body(std::string_view boundary, const std::vector<TextField>& texts,
                           const std::vector<FileField>& files);

// The outcome of a reply with this status and body.
Result<std::string> read_reply(int status, std::string_view body);

// "2026-03-05T14:30:00.250+01:00": local time, the fraction in 0, 3, 6 or 9 digits.
std::string rfc3339_local_now();

}  // namespace sorvik::feedback
