// A real HTTP/1.1 server on 127.0.0.1 for tests of code that talks HTTP. It listens on a free
// port chosen by the system, records every request exactly as its bytes arrived, and answers
// each request with the next response of a script: status, headers, body pieces sent one by
// one after a delay each, optionally chunked, optionally cut off before the body is complete.
// Instead of a script it may take a responder that answers each request from its content, for
// clients that send several requests at once in no fixed order.
//
// Thread-safety: the server runs its own threads (one accepting, one per connection); every
// member function may be called from the test's thread while they run. Destroying the server
// closes every connection and waits for its threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace sorvik::testing {

struct ScriptedResponse {
    struct Piece {
        std::string bytes;
        std::chrono::milliseconds delay{0};  // waited before the piece is sent
    };

    int status = 200;
    std::string reason;  // empty: a standard phrase for the status
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<Piece> body;
    // Sends the body with "Transfer-Encoding: chunked", one chunk per piece; otherwise a
    // "Content-Length" of the whole body is sent (unless the headers name one already).
    bool chunked = false;
    // Closes the connection after the last piece instead of finishing the body: a chunked body
    // lacks its last chunk, a counted one is one byte short of its length.
    bool cut = false;
    // Sends neither a length nor chunks: the body ends where the server closes the connection,
    // so a client cannot tell a cut from the end.
    bool unsized = false;
    // After the pieces, sends the last piece again and again until the client goes away or the
    // server stops: a server that never ends its body.
    bool endless = false;

    // A complete response with one body piece.
    static ScriptedResponse text(int status, std::string body,
                                 std::vector<std::pair<std::string, std::string>> headers = {});
    // A 200 "text/event-stream" response sent chunked, one piece per event text.
    static ScriptedResponse events(std::vector<std::string> pieces,
                                   std::chrono::milliseconds delay = std::chrono::milliseconds(0));
};

struct RecordedRequest {
    std::string raw;  // request line, headers and body, exactly as received
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;                                          // decoded when it came chunked

    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string> header(std::string_view name) const;
};

// Called on the connection's thread, possibly on several at once.
using Responder = std::function<ScriptedResponse(const RecordedRequest&)>;

class HttpServer {
public:
    explicit HttpServer(std::vector<ScriptedResponse> script = {});
    explicit HttpServer(Responder responder);
    // On a given port of 127.0.0.1; throws std::runtime_error when the port is taken.
    HttpServer(std::vector<ScriptedResponse> script, std::uint16_t port);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Appends to the script. Requests beyond the script get a 500 with the body "no scripted
    // response".
    void push(ScriptedResponse response);

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}"
    std::string url() const;

    // Copies of the requests received so far, in order of arrival.
    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;
    // Waits until at least `count` requests have arrived or `limit` has passed.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

private:
    void accept_loop();
    void serve(int fd);
    std::optional<ScriptedResponse> next_response();
    // Waits `delay` unless the server is being stopped; false when it is.
    bool pause(std::chrono::milliseconds delay);

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<ScriptedResponse> script_;
    Responder responder_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    bool stopping_ = false;
    std::thread acceptor_;
};

}  // namespace sorvik::testing
