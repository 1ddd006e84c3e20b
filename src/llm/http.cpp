/*
 * Sends HTTP requests through curl and turns the answers into bodies, stream events or error text.
 * An attempt drives a transfer until its headers are in and then hands it over inside a Response,
 * whose readers keep pumping that same transfer for the body. curl's callbacks fill the headers
 * and pending bytes that those readers take from. One entry point follows redirects for GET
 * requests, the other repeats failed attempts after a wait. Attempts made through one Agent share
 * its curl multi handle. Helpers for image attachments and URL checks stand beside this.
 */
#include "llm/http.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "activity/activity.hpp"
#include "base/utf8.hpp"
#include "util/atomic.hpp"
#include "util/log.hpp"
#include "util/redact.hpp"
#include "util/text.hpp"

namespace sorvik::llm::api::http {

namespace {

auto logger() { return util::log::get("sorvik::llm::api::http"); }

// Both the transfers and parse_url come through here, so whichever runs first initialises curl,
// exactly once across threads.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim_ws(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

// True for empty text as well; callers that need content must check for it themselves.
bool visible_ascii(std::string_view s, bool tabs) {
    return std::all_of(s.begin(), s.end(), [&](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 && u < 0x7F) || (tabs && u == '\t');
    });
}

// The first `limit` Unicode scalar values of valid UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t limit) {
    std::size_t seen = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted. The cut falls before
    // the lead byte of the first character too many: with limit 2, "aéb" is cut at byte 3 and
    // gives "aé".
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == limit) return text.substr(0, i);
    return text;
}

// Only whether a failure is Other decides about a retry; the remaining kinds are all worth another
// attempt.
enum class TransportKind { Protocol, Io, Timeout, Connect, Other };

// Codes not listed, such as a host name that does not resolve or a certificate that fails its
// check, become Other and are not retried.
TransportKind classify(CURLcode code) {
    switch (code) {
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
        case CURLE_BAD_CONTENT_ENCODING:
            return TransportKind::Protocol;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
            return TransportKind::Io;
        case CURLE_OPERATION_TIMEDOUT:
            return TransportKind::Timeout;
        case CURLE_COULDNT_CONNECT:
            return TransportKind::Connect;
        default:
            return TransportKind::Other;
    }
}

}  // namespace

void real_sleep(Seconds wait) {
    if (wait.count() > 0) std::this_thread::sleep_for(wait);
}

namespace detail {

// Owns the curl multi handle, which keeps connections open for reuse. The agent and each of its
// transfers hold it by shared pointer, so it outlives the last transfer even when the agent goes
// first. Copying is barred because two owners would clean up the same handle.
struct Connections {
    CURLM* multi = nullptr;
    Connections() {
        init_curl_once();
        multi = curl_multi_init();
    }
    ~Connections() {
        if (multi) curl_multi_cleanup(multi);
    }
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;
};

// The state of one request while curl works on it. curl holds raw pointers to this object and to
// its error buffer, so it must not move in memory; it lives behind a unique_ptr, and moving a
// Response moves only that pointer.
struct Transfer {
    std::shared_ptr<Connections> connections;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    char errbuf[CURL_ERROR_SIZE] = {};
    std::uint64_t timeout_secs = 0;
    std::uint64_t stall_secs = 0;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    // When a byte last arrived; curl's own low-speed check averages over several seconds, so a
    // stall is timed here, at every turn of the transfer.
    std::chrono::steady_clock::time_point last_byte = started;
    bool stalled = false;

    Headers headers;
    bool headers_done = false;
    std::string pending;  // body bytes received and not yet handed out
    bool finished = false;
    CURLcode code = CURLE_OK;
    int status = 0;

    // The easy handle must leave the multi handle before it is cleaned up, and the header list may
    // be freed only once the easy handle that refers to it is gone.
    ~Transfer() {
        if (easy) {
            curl_multi_remove_handle(connections->multi, easy);
            curl_easy_cleanup(easy);
        }
        if (header_list) curl_slist_free_all(header_list);
    }

    // curl calls this once for each complete header line. Returning any count other than the one
    // received would make curl abort the transfer.
    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_ptr) {
        auto* self = static_cast<Transfer*>(self_ptr);
        self->last_byte = std::chrono::steady_clock::now();
        const std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new status line: an interim answer (100 Continue) is replaced by the final one.
            self->headers.clear();
            self->headers_done = false;
        } else if (line == "\r\n" || line == "\n") {
            // The blank line closes a header block. Codes below 200 are interim, so headers_done
            // stays false and the wait goes on to the final answer.
            long code = 0;
            curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) {
                self->status = static_cast<int>(code);
                self->headers_done = true;
            }
        } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
            self->headers.emplace_back(std::string(trim_ws(line.substr(0, colon))),
                                       std::string(trim_ws(line.substr(colon + 1))));
        }
        return size * count;
    }

    // Only stores the bytes; read_some and read_into hand them out later. Bytes may already be
    // waiting here when the attempt returns its Response.
    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self_ptr) {
        auto* self = static_cast<Transfer*>(self_ptr);
        self->last_byte = std::chrono::steady_clock::now();
        self->pending.append(data, size * count);
        return size * count;
    }

    bool retryable() const { return classify(code) != TransportKind::Other; }

    // The failure of a finished transfer, worded for messages.
    ErrorChain failure() const {
        // curl's own buffer holds the more specific text when it was filled; otherwise the general
        // text for the code is used.
        std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(code));
        // Tested before the timeout, because pump gives a stalled transfer the timeout code as
        // well and the two are worded differently. Both end up with the Timeout kind.
        if (stalled) text = fmt::format("no data received for {}s (stalled)", stall_secs);
        else if (code == CURLE_OPERATION_TIMEDOUT)
            text = fmt::format("timed out ({})", text);
        return ErrorChain::msg(std::move(text), code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::Timeout : ErrorKind::Http);
    }

    // Moves the transfer on, waiting up to 100 ms for the socket. Cancelled when the bound job
    // is cancelled.
    Status pump() {
        // Checked on every turn, and a turn waits at most about 100 ms, so a cancelled job ends
        // soon even when the server is silent.
        if (activity::is_cancelled_current()) return std::unexpected(activity::cancelled());
        // Taken before curl runs, to tell whether this turn brought headers or body bytes. If it
        // did, the wait below is skipped and the caller gets them at once.
        const bool had_headers = headers_done;
        const std::size_t had_pending = pending.size();
        int running = 0;
        CURLMcode mc = curl_multi_perform(connections->multi, &running);
        if (mc != CURLM_OK) return fail_fmt("HTTP client: {}", curl_multi_strerror(mc));
        int queued = 0;
        // The multi handle may carry other transfers of the same agent, so a completion message
        // counts only when it names this easy handle.
        while (CURLMsg* msg = curl_multi_info_read(connections->multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                finished = true;
                code = msg->data.result;
            }
        }
        if (!finished && had_headers == headers_done && had_pending == pending.size()) {
            curl_multi_poll(connections->multi, nullptr, 0, 100, nullptr);
            // A stall limit of 0 turns the check off. With a limit of 30, a transfer whose last
            // byte came 30 seconds ago is taken off the multi handle and finished as timed out;
            // each header line or body piece starts the count anew.
            if (stall_secs > 0 && std::chrono::steady_clock::now() - last_byte >= std::chrono::seconds(stall_secs)) {
                curl_multi_remove_handle(connections->multi, easy);
                finished = true;
                stalled = true;
                code = CURLE_OPERATION_TIMEDOUT;
            }
        }
        return {};
    }
};

}  // namespace detail

// An empty sleep function is replaced by real_sleep, so send_with_retry can call the agent's sleep
// without testing it.
Agent make_agent(std::uint64_t timeout_secs, std::uint64_t stall_secs, SleepFn sleep) {
    return Agent{.timeout_secs = timeout_secs,
                 .stall_secs = stall_secs,
                 .sleep = sleep ? std::move(sleep) : SleepFn(real_sleep),
                 .connections = std::make_shared<detail::Connections>()};
}

Response Response::from_transfer(std::unique_ptr<detail::Transfer> transfer) { return Response(std::move(transfer)); }
Response::Response(std::unique_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
// Defaulted here, where Transfer is a complete type, as the unique_ptr needs that to delete it.
Response::Response(Response&&) noexcept = default;
Response& Response::operator=(Response&&) noexcept = default;
Response::~Response() = default;

int Response::status() const { return transfer_->status; }

// Compares names without regard to case, and the first match wins when a header is repeated.
std::optional<std::string> Response::header(std::string_view name) const {
    const std::string wanted = ascii_lower(name);
    for (const auto& [k, v] : transfer_->headers)
        if (ascii_lower(k) == wanted) return v;
    return std::nullopt;
}

// Waits until it has bytes, the end or a failure; an empty optional means the body is complete.
// Pending bytes go out before the outcome is looked at, so whatever arrived ahead of a failure is
// still delivered and the failure comes with the next call.
Result<std::optional<std::string>> Response::read_some() {
    detail::Transfer& t = *transfer_;
    for (;;) {
        if (!t.pending.empty()) {
            std::string out = std::move(t.pending);
            // A string that was moved from has unspecified content; clearing it keeps old bytes
            // from being handed out again.
            t.pending.clear();
            return std::optional<std::string>(std::move(out));
        }
        if (t.finished) {
            if (t.code != CURLE_OK) return fail(t.failure());
            return std::optional<std::string>();
        }
        SORVIK_TRY_VOID(t.pump());
    }
}

// Copies as much as fits and keeps the rest for the next call: with 10 bytes pending and a buffer
// of 4, successive calls return 4, 4 and 2. Zero means the end of the body, so the buffer must not
// be empty.
Result<std::size_t> Response::read_into(std::span<char> buffer) {
    detail::Transfer& t = *transfer_;
    while (t.pending.empty()) {
        if (t.finished) {
            if (t.code != CURLE_OK) return fail(t.failure());
            return std::size_t{0};
        }
        SORVIK_TRY_VOID(t.pump());
    }
    const std::size_t n = std::min(buffer.size(), t.pending.size());
    std::copy_n(t.pending.data(), n, buffer.data());
    t.pending.erase(0, n);
    return n;
}

// curl fills this in because it does not follow redirects itself. The text belongs to curl's
// handle and is copied, so the result stays valid after the response is dropped.
std::optional<std::string> Response::redirect_url() const {
    char* target = nullptr;
    if (curl_easy_getinfo(transfer_->easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK || !target) return std::nullopt;
    return std::string(target);
}

Result<std::string> Response::read_body(std::size_t limit) {
    std::string body;
    for (;;) {
        auto piece = SORVIK_TRY(read_some());
        if (!piece) return body;
        // Checked before the piece is added, so the body never grows past the limit; one of
        // exactly that size is accepted.
        if (body.size() + piece->size() > limit) return fail_fmt("response body exceeds {} bytes", limit);
        body += *piece;
    }
}

namespace {

// One attempt; `retryable` tells whether a transport failure is of a kind worth another try.
Result<Response> attempt(Agent& agent, const Request& request, bool& retryable) {
    // Becomes true only for a transport failure before the headers were in. Failures to start,
    // cancellation and errors of the multi handle leave it false.
    retryable = false;
    if (!agent.connections) agent.connections = std::make_shared<detail::Connections>();
    auto t = std::make_unique<detail::Transfer>();
    t->connections = agent.connections;
    t->timeout_secs = agent.timeout_secs;
    t->stall_secs = agent.stall_secs;
    t->easy = curl_easy_init();
    // An early return is enough here, because the Transfer's destructor frees whatever was already
    // set up.
    if (!t->easy || !t->connections->multi) return fail_msg("HTTP client: cannot start a request");
    CURL* h = t->easy;
    for (const auto& [name, value] : request.headers)
        t->header_list = curl_slist_append(t->header_list, fmt::format("{}: {}", name, value).c_str());
    // Without this curl would hold large bodies back for a "100 Continue" first.
    t->header_list = curl_slist_append(t->header_list, "Expect:");

    // curl copies string options, so the request need not outlive this call. The header list is
    // not copied, which is why the transfer keeps it.
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps curl from using signals for its timeouts, which would not suit a program with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // Redirects are left to send, which can then check each target with allow_url before
    // connecting to it.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(agent.connect_secs));
    // For curl 0 means no limit on the whole transfer. Without an overall limit, a long stream
    // ends only by itself, by a stall or by cancellation.
    curl_easy_setopt(h, CURLOPT_TIMEOUT,
                     agent.overall_limit ? static_cast<long>(std::max(agent.timeout_secs, agent.min_timeout_secs)) : 0L);
    if (!agent.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, agent.user_agent.c_str());
    if (request.get) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        // The size must be set before COPYPOSTFIELDS, which copies at that moment; without it curl
        // would measure the body with strlen and stop at a NUL byte.
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, request.body.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, t->header_list);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t->errbuf);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &detail::Transfer::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, t.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &detail::Transfer::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, t.get());

    if (util::log::enabled("sorvik::llm::api::http", util::log::Level::Trace)) {
        std::string names;
        for (const auto& [name, value] : request.headers) names += (names.empty() ? "" : ", ") + name;
        // Header values may carry keys: only their names are logged. The body holds the prompt,
        // with the meeting's transcript and documents: only its size is, since logs are sent on
        // with crash reports and feedback.
        SORVIK_TRACE(logger(), "POST {} (headers: {}) {} bytes", util::redact_address(request.url), names,
                     request.body.size());
    }

    if (curl_multi_add_handle(t->connections->multi, h) != CURLM_OK) return fail_msg("HTTP client: cannot start a request");
    while (!t->headers_done && !t->finished) SORVIK_TRY_VOID(t->pump());
    // The transfer ended before any final header block. When curl still reports success, the
    // server closed without answering, and this case is not marked for retry.
    if (!t->headers_done) {
        if (t->code == CURLE_OK) return fail_msg("the server closed the connection without an answer");
        retryable = t->retryable();
        return fail(t->failure());
    }
    return Response::from_transfer(std::move(t));
}

}  // namespace

namespace {
// Leaves out other 3xx codes such as 304, which do not ask for the same request at another
// address.
bool is_redirect_status(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}
}  // namespace

// Makes a request without retries. Only GET follows redirects; the answer to a POST is returned as
// it stands, even if it is a redirect. allow_url, when set, sees the first address and each
// redirect target before a connection is made to it.
Result<Response> send(Agent& agent, const Request& request) {
    bool retryable = false;
    if (agent.allow_url) SORVIK_TRY_VOID(agent.allow_url(request.url));
    auto response = SORVIK_TRY(attempt(agent, request, retryable));
    if (!request.get) return response;
    Request next = request;
    for (std::uint64_t followed = 0; is_redirect_status(response.status()); ++followed) {
        auto target = response.redirect_url();
        if (!target) return response;
        // Counts redirects already followed: with a maximum of 2, the third redirect is an error.
        // A maximum of 0 means that redirects are not followed, and the redirect answer itself is
        // returned.
        if (followed == agent.max_redirects) {
            if (agent.max_redirects == 0) return response;
            return fail_fmt("more than {} redirects", agent.max_redirects);
        }
        if (agent.allow_url) SORVIK_TRY_VOID(agent.allow_url(*target));
        { Response dropped = std::move(response); }  // unread
        next.url = std::move(*target);
        response = SORVIK_TRY(attempt(agent, next, retryable));
    }
    return response;
}

// Other server errors, such as 501, are not repeated.
bool is_retried_status(int status) {
    switch (status) {
        case 408: case 409: case 429: case 500: case 502: case 503: case 504: return true;
        default: return status >= 520 && status <= 529;
    }
}

// Repeats an attempt while its index is below kMaxRetries, so at most kMaxRetries + 1 requests are
// sent. Transport failures wait 2 seconds after the first attempt and 8 after later ones; for a
// status worth retrying, the server's Retry-After takes the place of that wait.
Result<Response> send_with_retry(Agent& agent, std::string_view provider_id, const Request& request) {
    for (int attempt_index = 0;; ++attempt_index) {
        // Stands at the head of the loop, so it also runs after each sleep and before the next
        // request goes out.
        SORVIK_TRY_VOID(activity::checkpoint_current());
        bool retryable = false;
        auto response = attempt(agent, request, retryable);
        const Seconds fixed_wait(attempt_index == 0 ? 2.0 : 8.0);
        if (!response) {
            // Returned unwrapped, so that callers can still recognise the cancellation.
            if (activity::is_cancelled(response.error())) return response;
            const std::string text = response.error().short_form();
            if (retryable && attempt_index < kMaxRetries) {
                logger()->warn("{}: {}, retrying in {}s", provider_id, text, static_cast<int>(fixed_wait.count()));
                agent.sleep(fixed_wait);
                continue;
            }
            // The new message replaces the chain, so the Timeout kind is carried over by hand for
            // callers that test for it.
            return fail(ErrorChain::msg(fmt::format("{}: request failed: {}", provider_id, text),
                                        response.error().has(ErrorKind::Timeout) ? ErrorKind::Timeout : ErrorKind::Http));
        }
        // After the last retry the response is returned like any other; callers must check the
        // status themselves.
        if (is_retried_status(response->status()) && attempt_index < kMaxRetries) {
            const Seconds wait = retry_after(*response).value_or(fixed_wait);
            logger()->warn("{}: HTTP {}, retrying in {}s", provider_id, response->status(),
                           static_cast<std::uint64_t>(wait.count()));
            { Response dropped = std::move(*response); }  // unread
            agent.sleep(wait);
            continue;
        }
        return response;
    }
}

std::optional<Seconds> retry_after(const Response& response) {
    auto value = response.header("retry-after");
    if (!value || !visible_ascii(*value, true)) return std::nullopt;
    const std::string text(trim_ws(*value));
    if (text.empty()) return std::nullopt;
    // A decimal number only: strtod would also take hexadecimal forms.
    for (char c : text)
        if (c == 'x' || c == 'X' || c == '(' || c == 'p' || c == 'P') return std::nullopt;
    char* end = nullptr;
    const double secs = std::strtod(text.c_str(), &end);
    // The number must use up the whole text; "5 seconds" is refused rather than read as 5.
    if (end != text.c_str() + text.size()) return std::nullopt;
    if (std::isnan(secs)) return std::nullopt;
    // A number too large for a double, such as "1e999", comes out of strtod as infinity and gets
    // the longest wait.
    if (std::isinf(secs)) return Seconds(kMaxRetryAfterSecs);
    return Seconds(std::clamp(secs, 0.0, kMaxRetryAfterSecs));
}

// Finds the message in the shapes that servers use: "error" as a plain string or as an object,
// either of them also inside an array, whose first element is then taken. Returns nothing when the
// body has no such member.
std::optional<std::string> error_message(std::string_view body) {
    nlohmann::json doc = nlohmann::json::parse(trim_ws(body), nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    if (doc.is_array()) {
        if (doc.empty() || !doc[0].is_object()) return std::nullopt;
        // The assignment takes its argument by value, so the element is copied out before the
        // array that holds it is released.
        doc = doc[0];
    }
    if (!doc.is_object()) return std::nullopt;
    auto it = doc.find("error");
    if (it == doc.end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (!it->is_object()) return std::nullopt;
    const nlohmann::json& e = *it;
    std::string message;
    if (auto m = e.find("message"); m != e.end() && m->is_string()) message = m->get<std::string>();
    const nlohmann::json* qualifier = nullptr;
    // "type" is preferred and "status" is looked at only when there is no "type". An error with
    // status "X" and message "bad" gives "X: bad".
    if (auto t = e.find("type"); t != e.end()) qualifier = &*t;
    else if (auto s = e.find("status"); s != e.end()) qualifier = &*s;
    if (qualifier && qualifier->is_string() && !qualifier->get_ref<const std::string&>().empty())
        return fmt::format("{}: {}", qualifier->get<std::string>(), message);
    return message;
}

// Takes the response by value and so uses it up, reading no more than needed. If reading fails,
// the partial body is dropped and the result holds the status alone, so this function itself never
// fails.
std::string error_text(Response response) {
    std::string body;
    for (;;) {
        auto piece = response.read_some();
        if (!piece) {
            body.clear();
            break;
        }
        if (!*piece) break;
        body += **piece;
        if (body.size() >= kErrorBodyLimit) {
            body.resize(kErrorBodyLimit);
            break;
        }
    }
    // Done after the cut above, which may have split a character; first_chars relies on valid
    // UTF-8.
    body = base::utf8_lossy(body);
    // A body without a recognised error member, such as an HTML page, is quoted by its first 500
    // characters.
    std::string message = error_message(body).value_or(std::string(first_chars(body, 500)));
    return fmt::format("HTTP {}: {}", response.status(), trim_ws(message));
}

// Every started group of 3 bytes gives 4 characters, so 4 bytes need 4 * (6 / 3) = 8. The encoder
// also writes a closing NUL, which lands on the string's own terminator. The input length must fit
// an int.
std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Returns nothing when the file cannot be read, is too large or is of no known image type, so
// callers can simply leave it out. The size is checked before reading, to avoid loading a huge
// file.
std::optional<ImageAttachment> attach_image(const std::filesystem::path& path, std::uint64_t limit) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    if (size > limit) {
        logger()->warn("skipping image {} ({} bytes > {})", base::display(path), size, limit);
        return std::nullopt;
    }
    auto bytes = util::read_file(path);
    if (!bytes) return std::nullopt;
    const std::string& b = *bytes;
    if (b.size() > limit) {  // grew since its size was taken
        logger()->warn("skipping image {} ({} bytes > {})", base::display(path), b.size(), limit);
        return std::nullopt;
    }
    // The type comes from the leading bytes and not from the file name. In WebP the "WEBP" mark
    // stands at byte 8, after "RIFF" and a four-byte length.
    std::string type;
    if (b.size() >= 3 && b.compare(0, 3, "\xFF\xD8\xFF") == 0) type = "image/jpeg";
    else if (b.size() >= 8 && b.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) type = "image/png";
    else if (b.size() >= 6 && (b.compare(0, 6, "GIF87a") == 0 || b.compare(0, 6, "GIF89a") == 0)) type = "image/gif";
    else if (b.size() >= 13 && b.compare(0, 4, "RIFF") == 0 && b.compare(8, 4, "WEBP") == 0) type = "image/webp";
    else return std::nullopt;
    return ImageAttachment{.media_type = std::move(type), .data = base64(b)};
}

// Searches within the value, so parameters after the type, as in "text/event-stream;
// charset=utf-8", do no harm.
bool is_event_stream(const Response& response) {
    auto type = response.header("content-type");
    return type && visible_ascii(*type, false) && type->find("text/event-stream") != std::string::npos;
}

// Splits the body into lines and gathers them into events, calling the handler at each blank line.
// Returns normally at the end of the body or when the handler asks to stop; cancellation, read
// failures, invalid UTF-8, an oversized stream and handler errors end it with an error.
Status read_event_stream(Response& response, const EventHandler& handler) {
    std::string data;
    std::string event;
    std::string buffer;
    std::size_t total = 0;
    bool at_end = false;
    auto in_stream = [](ErrorChain e) { return std::move(e).context("reading response stream"); };

    // Handles one line; Stop ends the reading.
    auto handle_line = [&](std::string_view line) -> Result<Flow> {
        if (activity::is_cancelled_current()) return std::unexpected(activity::cancelled());
        // Checked on whole lines, because a received piece may end in the middle of a character,
        // whereas a line feed never occurs inside one.
        if (!base::is_valid_utf8(line)) return fail(in_stream(ErrorChain::msg("stream did not contain valid UTF-8")));
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) {
            // Repeated blank lines cause no empty calls, while an event that has a name but no
            // data is still delivered.
            if (data.empty() && event.empty()) return Flow::Continue;
            auto flow = handler(event, data);
            data.clear();
            event.clear();
            return flow;
        }
        // Lines that begin with a colon are comments, which servers send to keep the connection
        // alive.
        if (line.front() == ':') return Flow::Continue;
        const std::size_t colon = line.find(':');
        const std::string_view field = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        // Only one space belongs to the syntax; further ones are part of the value.
        if (value.starts_with(' ')) value.remove_prefix(1);
        if (field == "data") {
            // Several data lines make up one event, joined by line feeds: "data: a" and "data: b"
            // reach the handler as "a\nb".
            if (!data.empty()) data += '\n';
            data += value;
        } else if (field == "event") {
            event = std::string(value);
        }
        return Flow::Continue;
    };

    while (!at_end) {
        auto piece = response.read_some();
        if (!piece) {
            // Passed on without added context, as cancellation is not a stream error.
            if (activity::is_cancelled(piece.error())) return fail(std::move(piece.error()));
            return fail(in_stream(std::move(piece.error())));
        }
        if (!*piece) {
            at_end = true;
        } else {
            // Counts all bytes received, not just those still buffered, so the limit covers the
            // whole stream.
            total += (*piece)->size();
            if (total > kStreamLimit) return fail(in_stream(ErrorChain::msg(fmt::format("the stream exceeds {} bytes", kStreamLimit))));
            buffer += **piece;
        }
        std::size_t start = 0;
        // The buffer is left unchanged while its lines are viewed and is shortened only after the
        // loop. An unfinished last line stays in it and is completed by the next piece.
        for (std::size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
            auto flow = SORVIK_TRY(handle_line(std::string_view(buffer).substr(start, nl - start)));
            if (flow == Flow::Stop) return {};
        }
        buffer.erase(0, start);
    }
    // At the end of the body a last line without a line feed is still handled.
    if (!buffer.empty()) {
        auto flow = SORVIK_TRY(handle_line(buffer));
        if (flow == Flow::Stop) return {};
    }
    // Delivers a last event that no blank line closed. Its flow does not matter, since nothing is
    // left to read.
    if (!data.empty()) SORVIK_TRY(handler(event, data));
    return {};
}

// Returns scheme and host in lower case, or nothing when curl refuses the text or either part is
// absent. Using curl's parser means that the address is read here in the same way as when a
// request is sent.
std::optional<UrlParts> parse_url(std::string_view url) {
    init_curl_once();
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<UrlParts> parts;
    const std::string text(url);
    if (curl_url_set(u, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK) {
        // Start as null because the second call is skipped when the first fails; curl_free accepts
        // null.
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string h = ascii_lower(host);
            // Takes the brackets off an IPv6 host, so "[::1]" becomes "::1", the form
            // is_loopback_url compares with.
            if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
            parts = UrlParts{.scheme = ascii_lower(scheme), .host = std::move(h)};
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return parts;
}

// Goes by the text of the host alone, with no name lookup: apart from "localhost", a name that
// happens to resolve to this machine is not accepted. Only http and https count.
bool is_loopback_url(std::string_view url) {
    auto parts = parse_url(url);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return false;
    const std::string& h = parts->host;
    if (h == "localhost" || h == "::1") return true;
    // A dotted IPv4 address with four decimal parts of at most 255, the first 127.
    unsigned parts_seen = 0, value = 0, digits = 0, first = 0;
    for (std::size_t i = 0; i <= h.size(); ++i) {
        if (i == h.size() || h[i] == '.') {
            // Refuses empty parts, as in "127..1", and values such as 256.
            if (digits == 0 || value > 255) return false;
            if (parts_seen == 0) first = value;
            ++parts_seen;
            value = digits = 0;
        } else if (h[i] >= '0' && h[i] <= '9' && digits < 3) {
            // The limit of three digits keeps the value at 999 or less, so it cannot overflow
            // before the range check.
            value = value * 10 + static_cast<unsigned>(h[i] - '0');
            ++digits;
        } else {
            return false;
        }
    }
    return parts_seen == 4 && first == 127;
}

}  // namespace sorvik::llm::api::http
