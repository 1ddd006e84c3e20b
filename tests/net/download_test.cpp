/*
 * Downloads bodies from a scripted local server and checks both the file on disk and the reported
 * result, then checks the text built for a multipart form. The download tests go through one
 * helper, which sends a GET and streams the answer into a path inside a temporary directory. A
 * body that ends early still counts as a saved file, while a refused chunk or an unusable path
 * comes back as an error.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "net/http.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"

namespace sorvik::net::http {
namespace {

namespace fs = std::filesystem;
using testing::HttpServer;
using testing::ScriptedResponse;

Result<Saved> fetch(HttpServer& server, const fs::path& partial, const ChunkCheck& check = {}) {
    Agent agent = make_agent(10);
    auto response = SORVIK_TRY(send(agent, Request{.url = server.url() + "/f", .get = true}));
    return save_to_partial(response, partial, check);
}

TEST(SaveToPartial, WritesTheBodyForThisUserOnlyAndSaysWhetherItWasWhole) {
    testing::TempDir dir;
    const std::string body(300'000, 'b');
    ScriptedResponse cut = ScriptedResponse::text(200, body);
    // The cut answer announces one byte more than it sends: 300,001 promised, 300,000 delivered.
    cut.cut = true;
    ScriptedResponse chunked = ScriptedResponse::text(200, body);
    chunked.chunked = true;
    struct Case {
        const char* name;
        ScriptedResponse response;
        std::uint64_t bytes;
        std::optional<std::uint64_t> length;
        bool complete;
    };
    const Case cases[] = {
        {"with its length", ScriptedResponse::text(200, body), body.size(), body.size(), true},
        {"without a length", chunked, body.size(), std::nullopt, true},
        {"one byte short of its length", cut, body.size(), body.size() + 1, false},
    };
    for (const auto& c : cases) {
        HttpServer server({c.response});
        const fs::path partial = dir / "f.part";
        auto saved = fetch(server, partial);
        // A short body is no error here, so callers have to ask complete() before they use the
        // file.
        ASSERT_TRUE(saved) << c.name << ": " << saved.error().full();
        EXPECT_EQ(saved->bytes, c.bytes) << c.name;
        EXPECT_EQ(saved->length, c.length) << c.name;
        EXPECT_EQ(saved->complete(), c.complete) << c.name;
        EXPECT_EQ(testing::read_file(partial), body) << c.name;
        struct stat st {};
        ASSERT_EQ(::stat(partial.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << c.name;
        // Every case shares this path, so removing the file makes the next one create it, and set
        // its mode, afresh.
        fs::remove(partial);
    }
}

TEST(SaveToPartial, ARefusedChunkOrALinkInThePathLeavesNothingBehind) {
    testing::TempDir dir;
    {
        HttpServer server({ScriptedResponse::text(200, "too much")});
        // The check's own error comes back with no context added, and the partial file is gone
        // afterwards.
        auto saved = fetch(server, dir / "a.part", [](std::string_view, std::uint64_t, auto) -> Status {
            return fail_msg("larger than allowed");
        });
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().full(), "larger than allowed");
        EXPECT_FALSE(fs::exists(dir / "a.part"));
    }
    {
        // A link planted where the partial file goes is not followed: its target stays as it was.
        testing::write_file(dir / "target", "mine");
        fs::create_symlink(dir / "target", dir / "b.part");
        HttpServer server({ScriptedResponse::text(200, "body")});
        auto saved = fetch(server, dir / "b.part");
        ASSERT_FALSE(saved);
        // The prefix shows that the failure comes from creating the file, before any of the body
        // could reach the link's target.
        EXPECT_TRUE(saved.error().full().starts_with("creating ")) << saved.error().full();
        EXPECT_EQ(testing::read_file(dir / "target"), "mine");
    }
}

TEST(Multipart, PartsInOrderAndNamesThatCannotEndTheirHeader) {
    Multipart body("b0undary");
    body.add_text("kind", "idea");
    // A raw quote would end the quoted name and a raw CR LF would end the header line, so they
    // become %22, %0D and %0A.
    body.add_file("lo\"gs", "a\r\nb.zip", "application/zip", "PK");
    EXPECT_EQ(body.content_type(), "multipart/form-data; boundary=b0undary");
    EXPECT_EQ(body.body(),
              "--b0undary\r\nContent-Disposition: form-data; name=\"kind\"\r\n\r\nidea\r\n"
              "--b0undary\r\nContent-Disposition: form-data; name=\"lo%22gs\"; filename=\"a%0D%0Ab.zip\"\r\n"
              "Content-Type: application/zip\r\n\r\nPK\r\n"
              "--b0undary--\r\n");
}

}  // namespace
}  // namespace sorvik::net::http
