#include "util/redact.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Case {
    std::string in;
    std::string out;
};

TEST(RedactAddress, UserinfoAndCredentialQueryValues) {
    const std::vector<Case> cases = {
        {"https://api.example.com/v1/chat", "https://api.example.com/v1/chat"},
        {"https://user:hunter2@api.example.com/v1", "https://api.example.com/v1"},
        {"https://token@api.example.com", "https://api.example.com"},
        {"http://a:b@c@host:8080/x?y=1", "http://host:8080/x?y=1"},
        {"https://host/path@not-userinfo", "https://host/path@not-userinfo"},
        {"https://host/v1?api_key=abc123&model=x", "https://host/v1?api_key=***&model=x"},
        {"https://host/v1?model=x&KEY=abc#frag", "https://host/v1?model=x&KEY=***#frag"},
        {"https://host/?apiKey=1&Api-Key=2&api%5Fkey=3", "https://host/?apiKey=***&Api-Key=***&api%5Fkey=***"},
        {"https://host/?token=t&access_token=a&refresh_token=r", "https://host/?token=***&access_token=***&refresh_token=***"},
        {"https://host/?secret=s&client_secret=c&password=p&pwd=q", "https://host/?secret=***&client_secret=***&password=***&pwd=***"},
        {"https://b.blob.example/f?sv=2020&sig=abc%2Bdef&X-Amz-Signature=ff&X-Amz-Credential=id",
         "https://b.blob.example/f?sv=2020&sig=***&X-Amz-Signature=***&X-Amz-Credential=***"},
        {"https://host/?auth=1&authorization=2&author=keep", "https://host/?auth=***&authorization=***&author=keep"},
        {"https://host/?key=&flag&key", "https://host/?key=&flag&key"},
        {"https://host/?q=token&page=2", "https://host/?q=token&page=2"},
        {"localhost:8080/v1?key=abc", "localhost:8080/v1?key=***"},
        {"user:pw@localhost", "user:pw@localhost"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sorvik::util::redact_address(c.in), c.out) << c.in;
}

TEST(RedactSecrets, FreeTextKeepsEverythingButTheSecrets) {
    const std::vector<Case> cases = {
        {"nothing secret here: 42", "nothing secret here: 42"},
        {"downloading https://u:p@models.example/m.bin?token=abc: connection refused",
         "downloading https://models.example/m.bin?token=***: connection refused"},
        {"checking for updates (https://feed.example/x.json?key=k)",
         "checking for updates (https://feed.example/x.json?key=***)"},
        {"see \"https://h/?api_key=zz\" and 'http://a:b@h2/'", "see \"https://h/?api_key=***\" and 'http://h2/'"},
        {"two: https://a/?key=1. https://b/?key=2,", "two: https://a/?key=***. https://b/?key=***,"},
        {"weird ://x?key=1 and 1http://x?key=2", "weird ://x?key=1 and 1http://x?key=***"},
        {"Authorization: Bearer abc.def.ghi\nnext line", "Authorization: ***\nnext line"},
        {"authorization:Basic dXNlcjpwYXNz", "authorization:***"},
        {"x-api-key: sk-ant-xxxxxxxxxxxxxxxxxxxx\r\nHost: h", "x-api-key: ***\r\nHost: h"},
        {"{\"Authorization\": \"Bearer abcdefghij\", \"Accept\": \"*/*\"}", "{\"Authorization\": \"***\", \"Accept\": \"*/*\"}"},
        {"x-goog-api-key: AIza0123", "x-goog-api-key: ***"},
        {"header authorization is missing", "header authorization is missing"},
        {"sent with bearer eyJhbGciOiJIUzI1NiJ9.e30.sig and more", "sent with bearer *** and more"},
        {"Bearer auth failed", "Bearer auth failed"},
        {"key sk-proj-abcdefghijklmnop1234 rejected", "key sk-*** rejected"},
        {"(sk-0123456789abcdefXYZ)", "(sk-***)"},
        {"task-0123456789abcdefghij and sk-short", "task-0123456789abcdefghij and sk-short"},
        {"gemini AIzaSyA1234567890abcdefghijklmnopqrstu", "gemini AIza***"},
        {"gh ghp_0123456789abcdefghijABCD, hf hf_0123456789abcdefghijXY",
         "gh ghp_***, hf hf_***"},
        {"path /tmp/Grüße/sk-file.txt", "path /tmp/Grüße/sk-file.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(sorvik::util::redact_secrets(c.in), c.out) << c.in;
}

TEST(RedactSecrets, SecretNames) {
    for (const char* name : {"key", "API_KEY", "apikey", "x-api-key", "token", "Access_Token", "secret", "password",
                             "passwd", "sig", "signature", "auth", "authorization", "credential", "subscription-key"})
        EXPECT_TRUE(sorvik::util::is_secret_name(name)) << name;
    for (const char* name : {"", "model", "q", "author", "page", "signal", "tokens_used", "keys"})
        EXPECT_FALSE(sorvik::util::is_secret_name(name)) << name;
}

}  // namespace
