/*
 * Drives the HTTP client against a local server that plays back scripted answers: retries, error
 * texts, event streams, whole bodies and redirects. Each answer serves one request, in order, so
 * the request count shows how often the client really sent. Waits between tries go to a recorder
 * instead of the clock, which lets the tests compare exact durations. Cancellation reaches the
 * client through a job bound to the current scope, not through an argument.
 */
#include "net/http.hpp"

#include <gtest/gtest.h>

#include "activity/activity.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"

namespace sorvik::net::http {
namespace {

using namespace std::chrono_literals;
using testing::HttpServer;
using testing::ScriptedResponse;

// Stands in for the agent's sleep and returns at once, so a 120-second wait costs no time. The
// function from fn() holds a pointer to this object, which must therefore outlive every use of the
// agent. The wait is stored before on_wait runs, so the hook sees the current wait already
// counted.
struct Recorder {
    std::vector<double> waits;
    std::function<void()> on_wait;
    SleepFn fn() {
        return [this](Seconds s) {
            waits.push_back(s.count());
            if (on_wait) on_wait();
        };
    }
};

Request post(const HttpServer& server) { return Request{.url = server.url() + "/x", .headers = {}, .body = "{}"}; }

// A Retry-After that reads as a decimal number sets the wait, clamped to 0 through 120 seconds:
// "500" gives 120, "-3" gives 0 and "1.5" stays. A date, NaN or hex value falls back to the fixed
// waits of 2 and then 8 seconds. There are at most three tries.
TEST(Retry, StatusesAndRetryAfterDecideTheWaits) {
    struct Case {
        const char* name;
        std::vector<int> statuses;
        std::optional<std::string> retry_after;
        std::vector<double> waits;
        int final_status;
    };
    const Case cases[] = {
        {"429 after 0", {429, 200}, "0", {0.0}, 200},
        {"500 after 500 is clamped", {500, 200}, "500", {120.0}, 200},
        {"fraction kept", {429, 200}, "1.5", {1.5}, 200},
        {"negative clamped", {429, 200}, "-3", {0.0}, 200},
        {"infinite", {429, 200}, "inf", {120.0}, 200},
        {"date means fixed waits", {503, 503, 503}, "Wed, 21 Oct 2099 07:28:00 GMT", {2.0, 8.0}, 503},
        {"NaN ignored", {502, 200}, "NaN", {2.0}, 200},
        {"hex is no decimal", {502, 200}, "0x10", {2.0}, 200},
        {"no header", {408, 409, 200}, std::nullopt, {2.0, 8.0}, 200},
        {"501 not retried", {501}, std::nullopt, {}, 501},
        {"400 not retried", {400}, "1", {}, 400},
        {"520 retried", {520, 200}, std::nullopt, {2.0}, 200},
        {"529 retried", {529, 200}, std::nullopt, {2.0}, 200},
        {"530 not retried", {530}, std::nullopt, {}, 530},
    };
    for (const auto& c : cases) {
        HttpServer server;
        for (int status : c.statuses) {
            testing::ScriptedResponse r = ScriptedResponse::text(status, "body");
            if (c.retry_after) r.headers.emplace_back("Retry-After", *c.retry_after);
            server.push(r);
        }
        Recorder rec;
        Agent agent = make_agent(900, 0, rec.fn());
        auto response = send_with_retry(agent, "openai", post(server));
        // Running out of tries on a bad status is not an error: the last response is handed back,
        // as with the third 503, and the caller has to look at its status.
        ASSERT_TRUE(response.has_value()) << c.name << ": " << response.error().full();
        EXPECT_EQ(response->status(), c.final_status) << c.name;
        EXPECT_EQ(rec.waits, c.waits) << c.name;
        EXPECT_EQ(server.request_count(), c.statuses.size()) << c.name;
    }
}

TEST(Retry, AConnectionThatCannotBeOpenedIsTriedThreeTimes) {
    std::string url;
    {
        // The server lives only for this block, so the URL then points to a port where nothing
        // listens.
        HttpServer gone;
        url = gone.url() + "/x";
    }
    Recorder rec;
    Agent agent = make_agent(900, 0, rec.fn());
    auto r = send_with_retry(agent, "anthropic", Request{.url = url, .headers = {}, .body = "{}"});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().full().starts_with("anthropic: request failed: ")) << r.error().full();
    // Two waits mean three tries, with the same fixed waits as for a retried status.
    EXPECT_EQ(rec.waits, (std::vector<double>{2.0, 8.0}));
}

TEST(Retry, NonRetriedTransportFailuresEndAtOnce) {
    Recorder rec;
    Agent agent = make_agent(900, 0, rec.fn());
    // An unsupported scheme and an unclosed IPv6 bracket would fail the same way again, so neither
    // is worth a wait, unlike a refused connection.
    for (const char* url : {"ftp://127.0.0.1/x", "http://[::1/x"}) {
        auto r = send_with_retry(agent, "gemini", Request{.url = url, .headers = {}, .body = "{}"});
        ASSERT_FALSE(r.has_value()) << url;
        EXPECT_TRUE(r.error().full().starts_with("gemini: request failed: ")) << r.error().full();
    }
    EXPECT_TRUE(rec.waits.empty());
}

TEST(Retry, ACancelDuringAWaitSendsNoFurtherRequest) {
    HttpServer server({ScriptedResponse::text(503, ""), ScriptedResponse::text(503, ""), ScriptedResponse::text(200, "")});
    activity::Job job = activity::new_job();
    // Makes the job current for the rest of the test; send_with_retry takes no job and can only
    // find the cancel flag this way.
    activity::BindingScope bound(activity::JobBinding{job.entry, job.control, std::nullopt});
    Recorder rec;
    rec.on_wait = [&] {
        if (rec.waits.size() == 2) job.control->cancel = true;  // during the 8-second wait
    };
    Agent agent = make_agent(900, 0, rec.fn());
    auto r = send_with_retry(agent, "openai", post(server));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(activity::is_cancelled(r.error()));
    // The third scripted answer is a 200, so a client that missed the cancel would succeed and
    // count three requests.
    EXPECT_EQ(server.request_count(), 2u);
}

TEST(ErrorText, MessagesFromJsonBodiesOrTheBodysStart) {
    struct Case {
        int status;
        std::string body;
        std::string text;
    };
    // The body is cut to 500 characters before it is trimmed, so the two leading spaces use up
    // part of the limit and 498 x's remain. Trimming first would leave 500.
    const std::string long_body = "  " + std::string(2000, 'x');
    // The label is "type" if that key is present, otherwise "status". A null "type" still counts
    // as present, so "S" is not used and the message stands bare. With a type but no message, the
    // label and its colon remain. JSON of another shape is shown as it came.
    const Case cases[] = {
        {429, R"({"error": "quota"})", "HTTP 429: quota"},
        {400, R"({"error": {"message": "bad", "type": "invalid_request_error"}})", "HTTP 400: invalid_request_error: bad"},
        {400, R"([{"error": {"message": "m", "status": "INVALID_ARGUMENT"}}])", "HTTP 400: INVALID_ARGUMENT: m"},
        {400, R"({"error": {"message": "bare", "type": null, "status": "S"}})", "HTTP 400: bare"},
        {500, R"({"error": {"type": "t"}})", "HTTP 500: t:"},
        {500, R"({"error": 5})", "HTTP 500: {\"error\": 5}"},
        {502, R"([])", "HTTP 502: []"},
        {503, long_body, "HTTP 503: " + std::string(498, 'x')},
        {404, "  not found \n", "HTTP 404: not found"},
    };
    for (const auto& c : cases) {
        HttpServer server({ScriptedResponse::text(c.status, c.body)});
        Agent agent = make_agent(900);
        auto r = send(agent, post(server));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(error_text(std::move(*r)), c.text) << c.body;
    }
}

struct Event {
    std::string name;
    std::string data;
    bool operator==(const Event&) const = default;
};

// Plays one scripted answer through the event reader and collects copies of the events, since the
// callback gets only views. If reading fails, the error is returned and the events gathered so far
// are dropped. With stop_after set, the callback ends the reading once that many events have
// arrived.
Result<std::vector<Event>> stream_of(ScriptedResponse scripted, std::optional<std::size_t> stop_after = std::nullopt) {
    HttpServer server({std::move(scripted)});
    Agent agent = make_agent(900);
    auto r = SORVIK_TRY(send(agent, post(server)));
    std::vector<Event> events;
    SORVIK_TRY_VOID(read_event_stream(r, [&](std::string_view name, std::string_view data) -> Result<Flow> {
        events.push_back({std::string(name), std::string(data)});
        return stop_after && events.size() == *stop_after ? Flow::Stop : Flow::Continue;
    }));
    return events;
}

TEST(EventStream, FieldsLinesAndEventsAsTheServerSplitsThem) {
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        std::vector<Event> events;
    };
    // One space after the colon is dropped and further ones are kept, so two spaces give " y". All
    // carriage returns at a line's end go, not just one. A bare "data" line adds nothing; taken as
    // an empty data line it would give "\nb". An event name without data still makes an event, and
    // so does data left over when the stream ends.
    const Case cases[] = {
        {"two data lines make one event", {"data: a\ndata: b\n\n"}, {{"", "a\nb"}}},
        {"no space and two spaces", {"data:x\n\ndata:  y\n\n"}, {{"", "x"}, {"", " y"}}},
        {"comments and other fields", {": keep-alive\nid: 7\nretry: 5\ndata: z\n\n"}, {{"", "z"}}},
        {"event names", {"event: ping\n\nevent: a\ndata: 1\n\n"}, {{"ping", ""}, {"a", "1"}}},
        {"CRLF", {"data: a\r\n\r\ndata: b\r\r\n\r\n"}, {{"", "a"}, {"", "b"}}},
        {"split anywhere", {"da", "ta: hel", "lo\n", "\n", "data: w\n\n"}, {{"", "hello"}, {"", "w"}}},
        {"last event without blank line", {"data: a\n\ndata: tail"}, {{"", "a"}, {"", "tail"}}},
        {"field without colon", {"data\ndata: b\n\n"}, {{"", "b"}}},
        {"empty lines alone", {"\n\n\n"}, {}},
    };
    for (const auto& c : cases) {
        auto events = stream_of(ScriptedResponse::events(c.pieces));
        ASSERT_TRUE(events.has_value()) << c.name << ": " << events.error().full();
        EXPECT_EQ(*events, c.events) << c.name;
    }
    // All three events arrive in one piece, so stopping must also hold back what has already been
    // received, and it counts as success.
    auto stopped = stream_of(ScriptedResponse::events({"data: 1\n\ndata: 2\n\ndata: 3\n\n"}), 2);
    EXPECT_EQ(stopped.value().size(), 2u);
}

TEST(EventStream, ReadFailuresComeBackUnderTheirContext) {
    ScriptedResponse cut = ScriptedResponse::events({"data: a\n\n", "data: b"});
    cut.cut = true;
    auto r = stream_of(cut);
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().full().starts_with("reading response stream: ")) << r.error().full();

    // The bytes FF and FE never occur in UTF-8, so the text is refused instead of being passed on
    // altered.
    auto bad = stream_of(ScriptedResponse::events({"data: \xFF\xFE\n\n"}));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().full(), "reading response stream: stream did not contain valid UTF-8");
}

TEST(EventStream, ACancelStopsTheReadingWhileTheServerIsSilent) {
    ScriptedResponse slow = ScriptedResponse::events({"data: a\n\n"});
    // The second piece is held back for 30 seconds, so the client is left waiting on an open
    // connection.
    slow.body.push_back({"data: late\n\n", 30s});
    HttpServer slow_server({slow});
    activity::Job job = activity::new_job();
    activity::BindingScope bound(activity::JobBinding{job.entry, job.control, std::nullopt});
    Agent agent = make_agent(900);
    auto response = send(agent, post(slow_server));
    ASSERT_TRUE(response.has_value());
    int seen = 0;
    auto start = std::chrono::steady_clock::now();
    auto r = read_event_stream(*response, [&](std::string_view, std::string_view) -> Result<Flow> {
        ++seen;
        job.control->cancel = true;  // the user cancels while the rest is awaited
        // The callback asks to go on, so only the cancel flag can end the reading.
        return Flow::Continue;
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(activity::is_cancelled(r.error()));
    EXPECT_EQ(seen, 1);
    // Ten seconds leaves room for a slow machine yet stays well below the 30 that waiting for the
    // late piece would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST(EventStream, AStalledStreamEndsAfterTheStallLimit) {
    ScriptedResponse stalled = ScriptedResponse::events({"data: a\n\n"});
    stalled.body.push_back({"data: late\n\n", 30s});
    HttpServer server({stalled});
    // The second argument is the stall limit in seconds, which the error text below repeats as 1s.
    Agent agent = make_agent(900, 1);
    auto response = send(agent, post(server));
    ASSERT_TRUE(response.has_value());
    auto r = read_event_stream(*response, [](std::string_view, std::string_view) -> Result<Flow> { return Flow::Continue; });
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full(), "reading response stream: no data received for 1s (stalled)");
}

TEST(EventStream, ContentTypeDecidesWhetherItIsAStream) {
    struct Case {
        std::optional<std::string> type;
        bool stream;
    };
    // Parameters after the type are accepted, but the comparison is case-sensitive.
    const Case cases[] = {{"text/event-stream; charset=utf-8", true}, {"application/json", false}, {std::nullopt, false},
                          {"TEXT/EVENT-STREAM", false}};
    for (const auto& c : cases) {
        ScriptedResponse s = ScriptedResponse::text(200, "{}");
        if (c.type) s.headers.emplace_back("Content-Type", *c.type);
        HttpServer server({s});
        Agent agent = make_agent(900);
        auto r = send(agent, post(server));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(is_event_stream(*r), c.stream) << c.type.value_or("(none)");
        // Asking for the type must not use up the body, because the caller picks a way to read it
        // afterwards.
        EXPECT_EQ(r->read_body(kWholeBodyLimit).value_or(""), "{}");
    }
}

TEST(WholeBody, CompressedAnswersAreDecodedAndACutBodyFails) {
    // The length is given because the data holds zero bytes; without it the string would end
    // before the first one.
    const std::string zipped(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\xce\xc8\xcf\x4c\x4e\x2d\x56\xb2\x8a\xae\x56\xca\x4d\x2d"
        "\x2e\x4e\x4c\x4f\x55\xb2\xaa\x56\x4a\xce\xcf\x2b\x49\xcd\x2b\x51\xb2\x52\xaa\xca\x2c\x28\x48\x4d\x51\xaa\xad"
        "\x8d\xad\x05\x00\x97\x6d\x5d\x18\x2e\x00\x00\x00",
        66);
    ScriptedResponse cut = ScriptedResponse::text(200, "abc");
    cut.cut = true;
    HttpServer server({ScriptedResponse::text(200, zipped, {{"Content-Encoding", "gzip"}}), cut,
                       ScriptedResponse::text(200, std::string(100, 'x'))});
    Agent agent = make_agent(900);
    auto r = send(agent, post(server));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->read_body(kWholeBodyLimit).value_or(""), R"({"choices":[{"message":{"content":"zipped"}}]})");
    EXPECT_NE(server.requests().at(0).header("Accept-Encoding").value_or("").find("gzip"), std::string::npos);

    auto partial = send(agent, post(server));
    ASSERT_TRUE(partial.has_value());
    // Unlike a download to a file, a body read whole gives no partial result when it is cut short.
    EXPECT_FALSE(partial->read_body(kWholeBodyLimit).has_value());

    auto large = send(agent, post(server));
    ASSERT_TRUE(large.has_value());
    // The body has 100 bytes, one over the limit, and the result is an error, not the first 99
    // bytes.
    EXPECT_EQ(large->read_body(99).error().full(), "response body exceeds 99 bytes");
}

TEST(Redirects, FollowedOnlyForAGetTheAgentAllowsAndEachAddressIsAsked) {
    const auto moved = [] { return ScriptedResponse::text(302, "", {{"Location", "/next"}}); };
    // The allowed GET uses the first three answers, the POST the fourth and the plain agent the
    // fifth.
    HttpServer server({moved(), moved(), ScriptedResponse::text(200, "there"), moved(), moved()});
    Agent agent = make_agent(900);
    // Exactly enough for the two hops before the 200.
    agent.max_redirects = 2;
    std::vector<std::string> asked;
    agent.allow_url = [&](std::string_view url) -> Status {
        asked.emplace_back(url);
        return {};
    };
    auto r = send(agent, Request{.url = server.url() + "/first", .get = true});
    ASSERT_TRUE(r) << r.error().full();
    EXPECT_EQ(r->read_body(100).value_or(""), "there");
    // The first address is asked about too, and the relative Location is made absolute before the
    // check sees it. A repeated address is asked about again on each hop.
    EXPECT_EQ(asked, (std::vector<std::string>{server.url() + "/first", server.url() + "/next", server.url() + "/next"}));

    // A POST gets the 3xx answer itself, as does an agent that follows none.
    auto posted = send(agent, post(server));
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status(), 302);
    Agent plain = make_agent(900);
    auto got = send(plain, Request{.url = server.url() + "/x", .get = true});
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status(), 302);
    EXPECT_EQ(server.request_count(), 5u);
}

}  // namespace
}  // namespace sorvik::net::http
