// The one HTTP client of the program (the AI services, transcription, updates, feedback, model
// downloads): an agent with its time limits, one attempt, the send-and-retry loop, retry-after,
// error texts, whole bodies, event streams, multipart bodies and the download to a partial file.
// Built on libcurl; no libcurl type appears here.
//
// The agent: TLS peer and host verification on, only http and https, no redirects followed
// unless the agent allows some, compressed answers accepted, a connection limit of 30 s, an
// overall limit per attempt of max(time-out, 30) s (or none) and, when a stall limit is given, an
// end to any attempt that receives no byte for that long. Every status comes back as a Response.
//
// Thread-safety: an Agent and its Responses belong to the thread that made them; they are never
// shared. The transfer runs on that thread, so the job bound to it (activity) is what cancels it:
// a cancel is seen at least every 100 ms while a response is awaited or read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace sorvik::net::http {

using Seconds = std::chrono::duration<double>;
// The retry waits go through this, so tests can record them instead of waiting.
using SleepFn = std::function<void(Seconds)>;
void real_sleep(Seconds wait);

using Headers = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::uint64_t kConnectSecs = 30;
inline constexpr std::uint64_t kMinTimeoutSecs = 30;
inline constexpr std::size_t kErrorBodyLimit = 10'485'760;
inline constexpr std::size_t kWholeBodyLimit = 67'108'864;
// An event stream may be long, but a server that never stops is cut off here.
inline constexpr std::size_t kStreamLimit = 268'435'456;
inline constexpr int kMaxRetries = 2;
inline constexpr double kMaxRetryAfterSecs = 120.0;

namespace detail {
struct Connections;
struct Transfer;
}  // namespace detail

struct Agent {
    std::uint64_t timeout_secs = 900;  // the overall limit is max(this, 30) per attempt
    std::uint64_t stall_secs = 0;      // 0: no stall limit
    std::uint64_t connect_secs = kConnectSecs;
    std::uint64_t min_timeout_secs = kMinTimeoutSecs;  // a quick look at a local server lowers it
    SleepFn sleep = real_sleep;
    std::shared_ptr<detail::Connections> connections;  // reused between the attempts of one call
    // false: no limit on the whole transfer (a download of any length); the stall limit is then
    // what ends a server that stopped sending.
    bool overall_limit = true;
    std::string user_agent;  // empty: no User-Agent header
    // Redirects (301, 302, 303, 307, 308) that `send` follows for a GET; 0 hands the 3xx answer
    // back. Following them is ours rather than the client's, so every address passes `allow_url`.
    std::uint64_t max_redirects = 0;
    // Asked by `send` before the first request and before each redirect; its failure is the
    // request's failure. Empty: every http and https address is allowed.
    std::function<Status(std::string_view url)> allow_url;
    // Asked instead of `allow_url` before each redirect, when set: a download that may start on
    // a test's own plain-http server and must then stay on https.
    std::function<Status(std::string_view url)> allow_redirect;
};

Agent make_agent(std::uint64_t timeout_secs, std::uint64_t stall_secs = 0, SleepFn sleep = real_sleep);

struct Request {
    std::string url;
    Headers headers;  // sent as given, names in the case given
    std::string body;
    bool get = false;  // a GET without a body instead of the POST
};

// An answer whose status and headers have arrived; the body is read on demand.
class Response {
public:
    Response(Response&&) noexcept;
    Response& operator=(Response&&) noexcept;
    ~Response();

    int status() const;
    // The first header of that name (ASCII case ignored), its value trimmed.
    std::optional<std::string> header(std::string_view name) const;

    // The next bytes of the body, or nothing at its end.
    Result<std::optional<std::string>> read_some();
    // The whole rest of the body; fails when it is longer than `limit`.
    Result<std::string> read_body(std::size_t limit);
    // The next bytes of the body copied into `buffer` (at most its size): their count, 0 at its
    // end. For long bodies streamed through one buffer.
    Result<std::size_t> read_into(std::span<char> buffer);
    // Where a 3xx answer points, resolved against the request's address; nothing without one.
    std::optional<std::string> redirect_url() const;

private:
public:
    // For the sender only.
    static Response from_transfer(std::unique_ptr<detail::Transfer> transfer);

private:
    explicit Response(std::unique_ptr<detail::Transfer> transfer);
    std::unique_ptr<detail::Transfer> transfer_;
};

// One attempt (a POST unless the request asks for a GET), following the agent's redirects for a
// GET. A transport failure is of kind Http (Timeout for a time-out); a cancel of the bound job
// gives Cancelled; a redirect beyond the agent's count gives "more than {} redirects".
Result<Response> send(Agent& agent, const Request& request);

// Statuses that are tried again: 408, 409, 429, 500, 502, 503, 504 and 520 to 529.
bool is_retried_status(int status);

// Up to three attempts: a cancellation checkpoint before each, waits of 2 s and 8 s (or the
// server's retry-after) between them. Transport failures are tried again when they are a
// protocol error, an input/output error, a time-out or a connection that could not be opened;
// a name that does not resolve, TLS and certificate errors and bad addresses are not. Note that
// a retried POST may reach the server twice. A transport failure that is not retried, or still fails
// after the third attempt, gives "{id}: request failed: {text}".
Result<Response> send_with_retry(Agent& agent, std::string_view provider_id, const Request& request);

// The "retry-after" header as a wait: visible ASCII, a decimal number, clamped to 0..120 s
// (infinite counts as 120). Nothing for an absent, non-numeric (an HTTP date) or NaN value.
std::optional<Seconds> retry_after(const Response& response);

// "HTTP {status}: {message}": the message of the JSON body's "error", else the body's first 500
// characters, trimmed. Reads at most 10 MiB of the body.
std::string error_text(Response response);
std::optional<std::string> error_message(std::string_view body);

// The "content-type" is visible ASCII and contains "text/event-stream".
bool is_event_stream(const Response& response);

enum class Flow { Continue, Stop };
using EventHandler = std::function<Result<Flow>(std::string_view event, std::string_view data)>;

// Reads the body as server-sent events and hands each complete (event, data) pair to the
// handler; a cancel is checked before each line. Read failures (text that is not UTF-8, a cut
// connection, a stall) come back under "reading response stream".
Status read_event_stream(Response& response, const EventHandler& handler);

// The Content-Length when it is visible ASCII and an unsigned decimal number ("+" allowed first).
std::optional<std::uint64_t> content_length(const Response& response);

// ---- Multipart bodies -------------------------------------------------------------------------
//
// A "multipart/form-data" body built in memory with the caller's boundary, so a retried request
// sends the very same bytes. Field and file names are ours; a quote, CR or LF in them is written
// as %22, %0D or %0A, so no name can end its header early.
class Multipart {
public:
    explicit Multipart(std::string boundary) : boundary_(std::move(boundary)) {}
    void add_text(std::string_view name, std::string_view value);
    void add_file(std::string_view name, std::string_view file_name, std::string_view content_type,
                  std::string_view bytes);
    // "multipart/form-data; boundary={boundary}", for the Content-Type header.
    std::string content_type() const;
    // The parts so far and the closing boundary.
    std::string body() const;

private:
    std::string boundary_;
    std::string parts_;
};

// ---- Downloads to a partial file --------------------------------------------------------------

// Called with every piece of the body before it is written, with the bytes written before it and
// the length the server announced; a failure ends the download with it.
using ChunkCheck = std::function<Status(std::string_view chunk, std::uint64_t written, std::optional<std::uint64_t> length)>;

struct Saved {
    std::uint64_t bytes = 0;               // written to the partial file
    std::optional<std::uint64_t> length;   // the Content-Length, when the server gave one
    // Whether the body was whole: as long as announced (a body cut short of its length, however
    // the connection ended, is not).
    bool complete() const { return !length || bytes == *length; }
};

// Writes the rest of `response`'s body to `partial`, created anew for this user only (never
// through a symbolic link), flushed to the disk. A failure (the file, a write, `check`, a read
// error other than a cut that Saved shows, a cancel) removes the partial file and names it for
// file errors ("creating {}"); a read error comes back as it is. The caller renames the file
// once it accepted it, and removes it otherwise.
Result<Saved> save_to_partial(Response& response, const std::filesystem::path& partial, const ChunkCheck& check = {});

}  // namespace sorvik::net::http
