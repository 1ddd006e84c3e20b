/*
 * Runs a small scripted HTTP/1.1 server over loopback sockets. One thread accepts connections and
 * gives each its own worker, which parses a request, records it, wakes waiting callers, then sends
 * back either the responder's answer or the next scripted one. Connections share the script, the
 * request log and the stop flag under one mutex, and one condition variable announces both new
 * requests and shutdown. Descriptors stay in a shared list until the destructor has joined the
 * threads, so workers only shut connections down and never close them.
 */
#include "support/http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <fmt/format.h>

namespace sorvik::testing {

namespace {

// Folds only ASCII letters, so the result does not depend on the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Codes outside the table get a neutral word, so the status line still carries a phrase.
std::string_view reason_for(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 422: return "Unprocessable Entity";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Status";
    }
}

// A send may take only part of the bytes, so the view shrinks by what was accepted until nothing
// is left.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a departed client into an error return; without it SIGPIPE
        // could end the whole test process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Reads from the connection into `buffer` until it holds at least `size` bytes; false when the
// peer closed or the connection failed first.
bool fill(int fd, std::string& buffer, std::size_t size) {
    // May read past `size`; the surplus stays in `buffer` for the next parsing step.
    char chunk[16384];
    while (buffer.size() < size) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
}

// Reads until `marker` is in the buffer at or after `from`; its position, or nothing.
std::optional<std::size_t> fill_until(int fd, std::string& buffer, std::string_view marker, std::size_t from) {
    for (;;) {
        // Searching again from `from` after each read also finds a marker that was split between
        // two reads.
        const std::size_t at = buffer.find(marker, from);
        if (at != std::string::npos) return at;
        // Asking for one byte more than is held means waiting for any new data at all.
        if (!fill(fd, buffer, buffer.size() + 1)) return std::nullopt;
    }
}

}  // namespace

ScriptedResponse ScriptedResponse::text(int status, std::string body,
                                        std::vector<std::pair<std::string, std::string>> headers) {
    ScriptedResponse r;
    r.status = status;
    r.headers = std::move(headers);
    r.body.push_back({std::move(body), std::chrono::milliseconds(0)});
    return r;
}

ScriptedResponse ScriptedResponse::events(std::vector<std::string> pieces, std::chrono::milliseconds delay) {
    ScriptedResponse r;
    r.headers = {{"Content-Type", "text/event-stream"}};
    r.chunked = true;
    // The delay applies before each piece, the first included.
    for (auto& p : pieces) r.body.push_back({std::move(p), delay});
    return r;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lower(name);
    for (const auto& [k, v] : headers)
        if (lower(k) == wanted) return v;
    return std::nullopt;
}

HttpServer::HttpServer(std::vector<ScriptedResponse> script) : HttpServer(std::move(script), 0) {}

HttpServer::HttpServer(Responder responder) : HttpServer(std::vector<ScriptedResponse>{}, 0) {
    // The delegated constructor has already started the accepting thread, so the responder must be
    // stored under the lock.
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

HttpServer::HttpServer(std::vector<ScriptedResponse> script, std::uint16_t port) : script_(script.begin(), script.end()) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("test server: socket failed");
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 lets the system pick a free port; getsockname then reports the one chosen.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    socklen_t len = sizeof addr;
    // A constructor that throws here gets no destructor call, so the failure branch closes the
    // socket itself.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 64) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_fd_);
        throw std::runtime_error("test server: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, once the socket is listening and the port is known, because the thread uses
    // the listening socket at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpServer::~HttpServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Shutdown wakes workers blocked in recv or send, while the notification below wakes those
        // waiting in pause. Both are needed for the joins to finish.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    changed_.notify_all();
    acceptor_.join();
    for (auto& t : workers_) t.join();  // no new workers once the acceptor has ended
    // Closed only after the joins: a number closed earlier could be reused while a worker still
    // held it.
    for (int fd : open_fds_) ::close(fd);
    ::close(listen_fd_);
}

void HttpServer::push(ScriptedResponse response) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(response));
}

std::string HttpServer::url() const { return fmt::format("http://127.0.0.1:{}", port_); }

std::vector<RecordedRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

bool HttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// Takes the mutex itself, so the caller must not hold it. The script is shared by all connections,
// so responses go out in the order workers ask for them.
std::optional<ScriptedResponse> HttpServer::next_response() {
    std::lock_guard lock(mutex_);
    if (script_.empty()) return std::nullopt;
    ScriptedResponse r = std::move(script_.front());
    script_.pop_front();
    return r;
}

bool HttpServer::pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, so a full delay gives false, negated here to true.
    return !changed_.wait_for(lock, delay, [&] { return stopping_; });
}

void HttpServer::accept_loop() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        pollfd p{listen_fd_, POLLIN, 0};
        // The 20 ms limit bounds how long the loop can go without looking at the stop flag.
        if (::poll(&p, 1, 20) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // Stopping may have begun since the check above. The destructor has then already walked
        // the descriptor list, so a connection added now would not be shut down and its worker
        // could block the join.
        if (stopping_) {
            ::close(fd);
            return;
        }
        open_fds_.push_back(fd);
        workers_.emplace_back([this, fd] { serve(fd); });
    }
}

void HttpServer::serve(int fd) {
    // Outlives each request: bytes read beyond one request are the start of the next on the same
    // connection.
    std::string buffer;
    for (;;) {
        auto head_end = fill_until(fd, buffer, "\r\n\r\n", 0);
        if (!head_end) return;
        RecordedRequest req;
        // Keeps the closing blank line, so the last header line also ends in a line break that the
        // loop below can find.
        const std::string head = buffer.substr(0, *head_end + 4);
        std::size_t line_end = head.find("\r\n");
        {
            const std::string_view line(head.data(), line_end);
            // For "GET /v1 HTTP/1.1" the spaces are at 3 and 7, giving the method "GET" and the
            // 3-character target "/v1".
            const std::size_t sp1 = line.find(' ');
            const std::size_t sp2 = line.find(' ', sp1 + 1);
            req.method = std::string(line.substr(0, sp1));
            req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        }
        for (std::size_t at = line_end + 2; at < *head_end;) {
            const std::size_t end = head.find("\r\n", at);
            const std::string_view line(head.data() + at, end - at);
            const std::size_t colon = line.find(':');
            req.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim(colon == std::string_view::npos ? "" : line.substr(colon + 1))));
            at = end + 2;
        }
        // A client that sent this header may hold its body back until the interim reply arrives.
        if (lower(req.header("expect").value_or("")) == "100-continue") send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");

        // From here `pos` marks the end of what has been parsed, and finally the end of the whole
        // request.
        std::size_t pos = *head_end + 4;
        if (lower(req.header("transfer-encoding").value_or("")) == "chunked") {
            for (;;) {
                auto size_end = fill_until(fd, buffer, "\r\n", pos);
                if (!size_end) return;
                // Chunk sizes are hexadecimal: "1a" means 26 bytes. Parsing stops at the first
                // non-hex character, so a chunk extension after ";" is ignored.
                const std::size_t size = std::stoul(buffer.substr(pos, *size_end - pos), nullptr, 16);
                pos = *size_end + 2;
                if (size == 0) {
                    auto trailer_end = fill_until(fd, buffer, "\r\n", pos);  // no trailers are expected
                    if (!trailer_end) return;
                    pos = *trailer_end + 2;
                    break;
                }
                // The 2 extra bytes are the line break after the chunk data. For "5\r\nhello\r\n"
                // at position 0, the data starts at 3 and the next size line at 10.
                if (!fill(fd, buffer, pos + size + 2)) return;
                req.body += buffer.substr(pos, size);
                pos += size + 2;
            }
        } else if (auto length = req.header("content-length")) {
            const std::size_t size = std::stoul(*length);
            if (!fill(fd, buffer, pos + size)) return;
            req.body = buffer.substr(pos, size);
            pos += size;
        }
        req.raw = buffer.substr(0, pos);
        buffer.erase(0, pos);
        // Read before the request is stored, since storing may move it away.
        const bool client_closes = lower(req.header("connection").value_or("")) == "close";
        Responder responder;
        {
            std::lock_guard lock(mutex_);
            // Copied so that it runs without the mutex; otherwise a slow responder would block
            // other connections and the recording calls.
            responder = responder_;
            if (responder) requests_.push_back(req);
            else requests_.push_back(std::move(req));
        }
        // Announced before answering, so a waiting test sees the request even while its response
        // is delayed.
        changed_.notify_all();

        ScriptedResponse r = responder ? responder(req)
                                       : next_response().value_or(ScriptedResponse::text(500, "no scripted response"));
        std::string out = fmt::format("HTTP/1.1 {} {}\r\n", r.status, r.reason.empty() ? reason_for(r.status) : r.reason);
        bool has_length = false;
        for (const auto& [k, v] : r.headers) {
            out += fmt::format("{}: {}\r\n", k, v);
            has_length = has_length || lower(k) == "content-length";
        }
        std::size_t total = 0;
        for (const auto& p : r.body) total += p.bytes.size();
        // Chunked wins over unsized, and both over a counted length. With `cut`, a 5-byte body is
        // announced as 6, leaving the client waiting for a byte that never comes.
        if (r.chunked) out += "Transfer-Encoding: chunked\r\n";
        else if (r.unsized) out += "Connection: close\r\n";
        else if (!has_length) out += fmt::format("Content-Length: {}\r\n", total + (r.cut ? 1 : 0));
        out += "\r\n";
        if (!send_all(fd, out)) return;
        for (const auto& p : r.body) {
            if (p.delay.count() > 0 && !pause(p.delay)) return;
            // An empty piece still costs its delay but is not sent: as a chunk its size would be
            // 0, which ends the body.
            if (p.bytes.empty()) continue;
            const std::string piece = r.chunked ? fmt::format("{:x}\r\n{}\r\n", p.bytes.size(), p.bytes) : p.bytes;
            if (!send_all(fd, piece)) return;
        }
        if (r.endless && !r.body.empty()) {
            const auto& last = r.body.back().bytes;
            const std::string piece = r.chunked ? fmt::format("{:x}\r\n{}\r\n", last.size(), last) : last;
            // Ends when a send fails, either because the client left or because the destructor
            // shut the connection down.
            while (!last.empty() && send_all(fd, piece)) {
            }
            return;
        }
        // Leaving before the final chunk is written is what makes a chunked body incomplete.
        if (r.cut || r.unsized) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        if (r.chunked && !send_all(fd, "0\r\n\r\n")) return;
        if (client_closes) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
}

}  // namespace sorvik::testing
