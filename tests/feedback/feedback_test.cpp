// The feedback bundle (its entries, order, cuts and redaction) and the upload to a real server on
// 127.0.0.1, with the endpoint rules that keep feedback off plain http and off foreign hosts.
#include "feedback/feedback.hpp"

#include <regex>

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "crash/crash.hpp"
#include "i18n/i18n.hpp"
#include "paths/paths.hpp"
#include "support/http_server.hpp"
#include "support/loopback_cases.hpp"
#include "support/testing.hpp"
#include "support/zip_entries.hpp"

namespace sorvik::feedback {
namespace {

namespace fs = std::filesystem;
using testing::EnvGuard;
using testing::HttpServer;
using testing::ScriptedResponse;
using testing::TempDir;

using Entries = testing::ZipEntries;
using testing::unzip;

std::vector<std::string> names_of(const Entries& entries) { return testing::zip_names(entries); }

struct Feedback : ::testing::Test {
    TempDir home;
    EnvGuard sorvik_home{"SORVIK_HOME", (home / "data").string()};
    EnvGuard endpoint{"SORVIK_FEEDBACK_URL", std::nullopt};
    fs::path logs = paths::logs_dir();

    void SetUp() override {
        fs::create_directories(logs);
        i18n::set_current_ui_language(i18n::UiLanguage::English);
    }
    void put(const fs::path& path, const std::string& bytes, int age_secs = 0) const {
        testing::write_file(path, bytes);
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_secs));
    }
};

TEST_F(Feedback, CollectsOrdinaryLogsThenTheFiveNewestCrashReports) {
    for (const char* name : {"daemon.log", "app.log.1", "app.log", "notes.bin", "Crash-upper.txt"}) put(logs / name, "x");
    // Newest first: crash-d.dmp (kept out, yet one of the five), then panic-a ... by age.
    const std::pair<const char*, int> crashes[] = {
        {"crash-d.dmp", 1},   {"panic-a.txt", 2},  {"crash-b.txt", 3}, {"panic-c.txt", 4},
        {"crash-e.txt", 5},   {"panic-f.txt", 6},  {"crash-g.txt", 7}, {"panic-h.txt", 8}, {"crash-i.txt", 9},
    };
    for (const auto& [name, age] : crashes) put(logs / name, "boom", age);
    fs::create_directories(logs / "sub.log");

    std::vector<std::string> got;
    for (const auto& entry : collect_logs(std::nullopt)) got.push_back(entry.name);
    EXPECT_EQ(got, (std::vector<std::string>{"logs/Crash-upper.txt", "logs/app.log", "logs/app.log.1", "logs/daemon.log",
                                             "logs/panic-a.txt", "logs/crash-b.txt", "logs/panic-c.txt", "logs/crash-e.txt"}));

    const fs::path meeting = home / "meeting";
    fs::create_directories(meeting);
    EXPECT_EQ(collect_logs(meeting).size(), got.size());  // no log.txt: no entry, no error
    put(meeting / "log.txt", "stamped");
    EXPECT_EQ(collect_logs(meeting).back(), (LogEntry{"meeting-log.txt", meeting / "log.txt"}));

    fs::remove_all(logs);
    EXPECT_EQ(collect_logs(meeting), (std::vector<LogEntry>{{"meeting-log.txt", meeting / "log.txt"}}));
}

TEST_F(Feedback, TheBundleHidesSecretsEverywhereAndKeepsOnlyLogTails) {
    const std::string api_key = "sk-test-aaaaaaaaaaaaaaaa1234";
    const std::string password = "pa55word-xyz";
    const std::string profile_token = "tok-zzzzzzzzzzzz";
    const std::string bearer = "Zq9Xw8Vu7Ts6Rp5";
    const std::string env_secret = "envsecret-123456789";
    EnvGuard env_key{"MY_SERVICE_API_KEY", env_secret};
    testing::write_file(config::path(), fmt::format(R"(user_name = "Ann"
[llm]
provider = "openai-compatible"
compatible_base_url = "https://bob:{1}@llm.example/v1?api_key=qwertyuiop123"
openai_api_key = "{0}"
anthropic_api_key = ""

[extra]
note = "pasted {0} here"
headers = ["Authorization: Bearer {3}"]
tokens = ["{2}"]

[[extra.profiles]]
name = "work"
token = "{2}"
)",
                                                    api_key, password, profile_token, bearer));
    put(logs / "app.log", fmt::format("calling https://bob:{1}@llm.example/v1\nkey {0} used\nenv {4}\n"
                                      "Authorization: Bearer {3}\nthe token {2}\n",
                                      api_key, password, profile_token, bearer, env_secret));
    std::string big;
    big.reserve(5'000'000);
    for (std::size_t i = 0; i < 5'000'000; ++i) big += (i % 101 == 100) ? '\n' : static_cast<char>('a' + i % 26);
    put(logs / "big.log", big);
    put(logs / "small.log", std::string(100, 's'));
    const fs::path meeting = home / "meeting";
    fs::create_directories(meeting);
    put(meeting / "log.txt", "processing started");

    const Entries entries = unzip(build_logs_zip(meeting).value());
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"system.txt", "settings.toml", "logs/app.log", "logs/big.log",
                                                           "logs/small.log", "meeting-log.txt"}));
    for (const auto& [name, content] : entries)
        for (const auto& secret : {api_key, password, profile_token, bearer, env_secret, std::string("qwertyuiop123")})
            EXPECT_EQ(content.find(secret), std::string::npos) << secret << " in " << name << ":\n" << content.substr(0, 2000);

    const std::string& settings = entries[1].second;
    EXPECT_NE(settings.find("openai_api_key = \"(hidden)\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("anthropic_api_key = \"\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("provider = \"openai-compatible\""), std::string::npos) << settings;
    EXPECT_NE(settings.find("[[extra.profiles]]"), std::string::npos) << settings;
    EXPECT_EQ(entries[3].second, big.substr(big.size() - 2'000'000));
    EXPECT_EQ(entries[4].second, std::string(100, 's'));
    EXPECT_EQ(entries[5].second, "processing started");

    const std::string& system = entries[0].second;
    EXPECT_TRUE(system.starts_with(crash::report_header() + "\nlocale: ")) << system;
    EXPECT_TRUE(std::regex_search(system, std::regex(R"(\nfeedback written: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}){1,3})?(Z|[+-]\d\d:\d\d)\n$)")))
        << system;
}

TEST_F(Feedback, SendsSixTextPartsExactlyAndReturnsTheReference) {
    HttpServer server({ScriptedResponse::text(200, R"({"ok": true, "id": "F-12"})")});
    EnvGuard url{"SORVIK_FEEDBACK_URL", server.url() + "/sorvik/feedback"};
    const FeedbackRequest request{.kind = FeedbackKind::Idea, .message = "\n\n  It crashed\ntwice  \n", .email = "  "};
    EXPECT_EQ(send_feedback(request).value(), "F-12");

    const auto got = server.requests().at(0);
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.target, "/sorvik/feedback");
    EXPECT_EQ(got.header("User-Agent"), fmt::format("Sorvik/{} (linux)", crash::kProgramVersion));
    const std::string type = got.header("Content-Type").value_or("");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(type, match, std::regex("multipart/form-data; boundary=(sorvik-[0-9a-f]{32})"))) << type;
    const std::string b = match[1];
    const std::string os = fmt::format("linux {}", crash::processor_word());
    EXPECT_EQ(got.body, "--" + b + "\r\nContent-Disposition: form-data; name=\"kind\"\r\n\r\nidea\r\n" +
                            "--" + b + "\r\nContent-Disposition: form-data; name=\"message\"\r\n\r\nIt crashed\ntwice\r\n" +
                            "--" + b + "\r\nContent-Disposition: form-data; name=\"email\"\r\n\r\n\r\n" +
                            "--" + b + "\r\nContent-Disposition: form-data; name=\"app_version\"\r\n\r\n" +
                            std::string(crash::kProgramVersion) + "\r\n" +
                            "--" + b + "\r\nContent-Disposition: form-data; name=\"os\"\r\n\r\n" + os + "\r\n" +
                            "--" + b + "\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nen\r\n" +
                            "--" + b + "--\r\n");
}

TEST_F(Feedback, SendsTheScreenshotAndTheBundleEvenWithUnreadableSettings) {
    HttpServer server({ScriptedResponse::text(200, R"({"ok": true})")});
    EnvGuard url{"SORVIK_FEEDBACK_URL", server.url() + "/f"};
    testing::write_file(config::path(), "this is [not toml");
    put(logs / "app.log", "line");
    const std::string png("\x89PNG\r\n\x1a\n\0\x01", 10);
    const FeedbackRequest request{.kind = FeedbackKind::Problem, .message = "m", .email = "a@b.c", .screenshot = png,
                                  .meeting_dir = home / "none", .include_logs = true};
    EXPECT_EQ(send_feedback(request).value(), "");

    const std::string body = server.requests().at(0).body;
    const std::string b = body.substr(2, body.find("\r\n") - 2);
    const std::string shot = "--" + b + "\r\nContent-Disposition: form-data; name=\"screenshot\"; filename=\"screenshot.png\"\r\n"
                                        "Content-Type: image/png\r\n\r\n" + png + "\r\n";
    const std::string zip_head = "--" + b + "\r\nContent-Disposition: form-data; name=\"logs\"; filename=\"logs.zip\"\r\n"
                                            "Content-Type: application/zip\r\n\r\n";
    const std::size_t at_shot = body.find(shot);
    const std::size_t at_zip = body.find(zip_head);
    ASSERT_NE(at_shot, std::string::npos);
    ASSERT_NE(at_zip, std::string::npos);
    EXPECT_LT(at_shot, at_zip);
    const std::string tail = "\r\n--" + b + "--\r\n";
    ASSERT_TRUE(body.ends_with(tail));
    const std::size_t zip_start = at_zip + zip_head.size();
    const Entries entries = unzip(body.substr(zip_start, body.size() - tail.size() - zip_start));
    EXPECT_EQ(names_of(entries), (std::vector<std::string>{"system.txt", "settings.toml", "logs/app.log"}));
    EXPECT_EQ(entries.at(1).second, "");
}

TEST_F(Feedback, RepliesOtherThanOkTrueAreFailures) {
    struct Case {
        int status;
        std::string body;
        Result<std::string> expected;
    };
    const std::vector<Case> cases = {
        {200, R"({"ok": true, "id": "F-12", "more": 1})", std::string("F-12")},
        {200, "{\"ok\": true, \"id\": 7}\n ", std::string()},
        {200, R"({"ok": false, "error": "too many reports"})", fail_msg("too many reports")},
        {429, R"({"ok": true, "error": "slow down"})", fail_msg("slow down")},
        {500, "<html><body>oops</body></html>", fail_msg("the server answered 500")},
        {200, "not json", fail_msg("the server answered 200")},
        {200, R"({"ok": true} {"ok": true})", fail_msg("the server answered 200")},
        {201, R"({"ok": "true"})", fail_msg("the server answered 201")},
        {200, R"(["ok"])", fail_msg("the server answered 200")},
    };
    HttpServer server;
    for (const auto& c : cases) server.push(ScriptedResponse::text(c.status, c.body));
    EnvGuard url{"SORVIK_FEEDBACK_URL", server.url() + "/f"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto got = send_feedback(FeedbackRequest{.message = "m"});
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            EXPECT_EQ(*got, *c.expected);
        } else {
            EXPECT_EQ(got.error().full(), c.expected.error().full());
        }
    }
}

TEST_F(Feedback, TheEndpointIsHttpsOrOnThisComputer) {
    struct Case {
        std::optional<std::string> env;
        std::string expected;  // the endpoint, or a part of the refusal
        bool refused;
    };
    const Case cases[] = {
        {std::nullopt, std::string(kBuiltinEndpoint), false},
        {"", std::string(kBuiltinEndpoint), false},
        {"http://127.0.0.1:9/f", "http://127.0.0.1:9/f", false},
        {"https://[::1]:8443/f", "https://[::1]:8443/f", false},
        {"http://localhost/f", "http://localhost/f", false},
        {"http://feedback.example.com/f", "over https only; refusing the plain http address http://feedback.example.com/f", true},
        {"https://feedback.example.com/f", "SORVIK_FEEDBACK_URL is honoured only for an address on this computer", true},
        {"http://localhost.example.com/f", "plain http", true},
        {"ftp://127.0.0.1/f", "is honoured only", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env.value_or("(unset)"));
        EnvGuard url{"SORVIK_FEEDBACK_URL", c.env};
        auto got = feedback_endpoint();
        ASSERT_EQ(got.has_value(), !c.refused);
        if (got) {
            EXPECT_EQ(*got, c.expected);
        } else {
            EXPECT_NE(got.error().full().find(c.expected), std::string::npos) << got.error().full();
        }
        if (c.refused) {
            EXPECT_FALSE(send_feedback(FeedbackRequest{.message = "m"}).has_value());
        }
    }
    EXPECT_TRUE(std::string_view(kBuiltinEndpoint).starts_with("https://"));
    EXPECT_TRUE(std::string_view(kBuiltinEndpoint).ends_with("/sorvik/feedback"));

    std::string closed;
    {
        HttpServer gone;
        closed = gone.url() + "/f";
    }
    EnvGuard url{"SORVIK_FEEDBACK_URL", closed};
    auto got = send_feedback(FeedbackRequest{.message = "m"});
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().full().starts_with("sending to " + closed + ": ")) << got.error().full();
}

TEST(Endpoint, TheOverrideIsHonouredExactlyForTheLoopbackTable) {
    for (const auto& c : testing::kLoopbackCases) {
        EnvGuard url{"SORVIK_FEEDBACK_URL", std::string(c.url)};
        const auto got = feedback_endpoint();
        EXPECT_EQ(got && *got == c.url, c.loopback) << c.url;
    }
}

}  // namespace
}  // namespace sorvik::feedback
