// The update feed, versions and the offer, and the check and the download against a real server
// on 127.0.0.1.
#include "update/update.hpp"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include "support/http_server.hpp"
#include "support/loopback_cases.hpp"
#include "support/testing.hpp"

namespace sorvik::update {
namespace {

namespace fs = std::filesystem;
using testing::HttpServer;
using testing::ScriptedResponse;

// ---- reading a feed --------------------------------------------------------------------------------

TEST(ReadFeed, RecordsInObjectAndArrayForms) {
    // Records come as objects or as arrays in field order: version, url, sha256, size for an
    // installer, and version, date, notes for a release. Unknown keys are skipped at the top,
    // inside an installer and inside a release, whatever value they hold.
    const auto feed = read_feed(R"({
      "extra": {"any": [1, null]},
      "latest": {
        "windows": {"version": "0.5.0", "url": "https://x/a.exe", "sha256": "ab", "size": 12, "signed": null},
        "mac": ["0.4.0", "https://x/b", "cd"],
        "linux": ["0.4.1", "https://x/c", "ef", 7]
      },
      "releases": [
        {"version": "0.5.0", "date": "2026-02-01", "notes": {"en": ["one"], "en": ["two", "three"], "ja": []}, "x": [{}]},
        ["0.4.0"],
        ["0.3.4", "", {"en": ["fix"]}]
      ]
    })");
    ASSERT_TRUE(feed) << feed.error().full();
    EXPECT_EQ(feed->latest.at("windows"), (Download{"0.5.0", "https://x/a.exe", "ab", 12}));
    // Three elements are enough for an installer; the missing size becomes 0, which the download
    // treats as not known.
    EXPECT_EQ(feed->latest.at("mac"), (Download{"0.4.0", "https://x/b", "cd", 0}));
    EXPECT_EQ(feed->latest.at("linux").size, 7u);
    ASSERT_EQ(feed->releases.size(), 3u);
    EXPECT_EQ(feed->releases[0].date, "2026-02-01");
    // Notes are a map, so a repeated language replaces the earlier list instead of adding to it:
    // "one" is gone.
    EXPECT_EQ(feed->releases[0].notes.at("en"), (std::vector<std::string>{"two", "three"}));
    // Only the version is required; date and notes start out empty.
    EXPECT_EQ(feed->releases[1], (Release{"0.4.0", "", {}}));
    EXPECT_EQ(feed->releases[2].notes.at("en"), std::vector<std::string>{"fix"});

    // Blanks around the document are accepted, and both top-level fields may be absent.
    const auto empty = read_feed(" {} \n");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, Feed{});
    // A repeated platform key keeps the later installer.
    const auto twice = read_feed(R"({"latest": {"windows": ["1", "u", "s"], "windows": ["2", "u", "s"]}})");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->latest.at("windows").version, "2");
}

// One bad value anywhere fails the whole feed, so a caller never gets a half-read one.
TEST(ReadFeed, FaultsFailTheWholeFeedAndSayWhere) {
    struct Case {
        std::string text;
        std::string message;  // the start of the message
    };
    // The required fields in valid form, so that a row built on it fails only for what it adds.
    const std::string d = R"("version": "1", "url": "u", "sha256": "s")";
    // A null does not stand for a missing field. 18446744073709551616 is one more than 64 bits can
    // hold, so it is read as a floating point number. Arrays that are too short report their
    // length, and those that are too long report trailing characters. Repeated record fields are
    // refused, unlike repeated map keys. The nested brackets sit under an unknown key, so skipped
    // values are bound by the depth limit too.
    const Case cases[] = {
        {R"({"latest": {"windows": {)" + d + R"(, "size": -1}}})", "invalid value: integer `-1`, expected u64"},
        {R"({"latest": {"windows": {)" + d + R"(, "size": 1.5}}})", "invalid type: floating point `1.5`, expected u64"},
        {R"({"latest": {"windows": {)" + d + R"(, "size": "12"}}})", "invalid type: string \"12\", expected u64"},
        {R"({"latest": {"windows": {)" + d + R"(, "size": null}}})", "invalid type: null, expected u64"},
        {R"({"latest": {"windows": {)" + d + R"(, "size": 18446744073709551616}}})", "invalid type: floating point"},
        {R"({"latest": {"windows": {"version": "1", "sha256": "s"}}})", "missing field `url`"},
        {R"({"latest": {"windows": {)" + d + R"(, "url": "v"}}})", "duplicate field `url`"},
        {R"({"latest": {"windows": ["1", "u"]}})", "invalid length 2, expected struct Download with 4 elements"},
        {R"({"latest": {"windows": ["1", "u", "s", 1, 2]}})", "trailing characters"},
        {R"({"releases": [[]]})", "invalid length 0, expected struct Release with 3 elements"},
        {R"({"releases": [{"date": "x"}]})", "missing field `version`"},
        {R"({"releases": [{"version": "1", "date": null}]})", "invalid type: null, expected a string"},
        {R"({"releases": [{"version": "1", "notes": {"en": "x"}}]})", "invalid type: string \"x\", expected a sequence"},
        {R"({"releases": {}})", "invalid type: map, expected a sequence"},
        {R"({"latest": null})", "invalid type: null, expected a map"},
        {R"({"latest": {"windows": 3}})", "invalid type: integer `3`, expected struct Download"},
        {R"("feed")", "invalid type: string \"feed\", expected struct Feed"},
        {R"({"latest": {}, "latest": {}})", "duplicate field `latest`"},
        {"{} {}", "trailing characters"},
        {R"({"releases": [)", ""},
        {"", ""},
        {R"({"x": )" + std::string(200, '[') + std::string(200, ']') + "}", ""},
    };
    for (const auto& c : cases) {
        const auto feed = read_feed(c.text);
        ASSERT_FALSE(feed) << c.text;
        const std::string message = feed.error().full();
        // An empty expected start matches every message; those rows ask only for a failure that
        // carries a position.
        EXPECT_TRUE(message.starts_with(c.message)) << c.text << " -> " << message;
        EXPECT_NE(message.find(" at line "), std::string::npos) << message;
    }
    // Columns count from 1 on the second line: the quoted key takes 1 to 8, the colon 9, the blank
    // 10, so the value stands at 11.
    EXPECT_EQ(read_feed("{\n\"latest\": 1}").error().full(), "invalid type: integer `1`, expected a map at line 2 column 11");
}

// ---- versions and the offer ----------------------------------------------------------------------

TEST(Versions, ParseAndCompare) {
    using V = std::vector<std::uint64_t>;
    // Parsing never fails; a part that is not a number, is empty or overflows 64 bits becomes 0.
    // Outer blanks and leading lower-case v's are dropped, but not a capital V, so "V1.2" gives 0
    // and 2. Everything from a '-' or '+' on is cut off, which leaves "+1" empty and thus 0.
    const std::pair<const char*, V> parsed[] = {
        {"v0.3.4", {0, 3, 4}},        {" 2.10\t", {2, 10}},  {"", {0}},
        {"1.2.", {1, 2, 0}},          {"1..2", {1, 0, 2}},  {"1.x.3", {1, 0, 3}},
        {"V1.2", {0, 2}},             {"vv1.2", {1, 2}},    {"1.4.0-beta.2", {1, 4, 0}},
        {"1.4.0+7", {1, 4, 0}},       {"18446744073709551616.1", {0, 1}},
        {"18446744073709551615", {18446744073709551615u}}, {"+1", {0}},
    };
    for (const auto& [text, numbers] : parsed) EXPECT_EQ(parse_version(text), numbers) << text;

    struct Order {
        const char* a;
        const char* b;
        bool newer;
        bool same;
    };
    // Parts compare as numbers from the left, so 0.10 is above 0.9. When one list is the start of
    // the other, the longer is newer: 1.2.0 beats 1.2, and the two are not the same version. A
    // suffix does not count, so a release candidate equals its release.
    const Order orders[] = {
        {"0.3.5", "0.3.4", true, false}, {"0.3.4", "0.3.5", false, false}, {"0.10", "0.9", true, false},
        {"1.2.0", "1.2", true, false},    {"1.2", "1.2.0", false, false},   {"v0.3.4", "0.3.4", false, true},
        {"0.3.4-rc1", "0.3.4", false, true}, {"0.3.4.0", "0.3.4", true, false},
    };
    for (const auto& o : orders) {
        EXPECT_EQ(is_newer(o.a, o.b), o.newer) << o.a << " vs " << o.b;
        EXPECT_EQ(same_version(o.a, o.b), o.same) << o.a << " vs " << o.b;
    }
}

Release release(std::string version, std::string date = {}) { return Release{std::move(version), std::move(date), {}}; }
// Address, checksum and size are fixed, so two offers of the same version compare equal.
Download offer(std::string version) { return Download{std::move(version), "https://x/i.exe", "00", 0}; }

// The date is appended after an @ when there is one, which lets tests tell apart entries of the
// same version.
std::vector<std::string> versions(const std::vector<Release>& releases) {
    std::vector<std::string> out;
    for (const auto& r : releases) out.push_back(r.version + (r.date.empty() ? "" : "@" + r.date));
    return out;
}

TEST(Select, OffersOnlyANewerInstallerAndTheReleasesUpToIt) {
    // Deliberately out of order, and with 0.6.0 above the offered 0.5.0.
    Feed feed{.latest = {{"windows", offer("0.5.0")}},
              .releases = {release("0.3.4"), release("0.4.0"), release("0.6.0"), release("0.5.0"), release("0.4.1")}};
    UpdateInfo info = select_update(feed, "0.3.4");
    EXPECT_EQ(info.available, offer("0.5.0"));
    // Kept are the releases above the running version and not above the offer, newest first. 0.6.0
    // drops out because its installer is not on offer, and 0.3.4 because it is already running.
    EXPECT_EQ(versions(info.new_releases), (std::vector<std::string>{"0.5.0", "0.4.1", "0.4.0"}));
    EXPECT_EQ(info.current_release, release("0.3.4"));

    // Equal versions keep their feed order; the first entry of the running version is current.
    feed.releases = {release("0.4.0", "a"), release("0.3.4", "first"), release("v0.4.0", "b"), release("0.3.4", "second")};
    info = select_update(feed, "0.3.4");
    // The leading v does not affect the comparison, so both entries tie at 0.4.0. They are both
    // kept, spelled as in the feed, and the sort must not swap them.
    EXPECT_EQ(versions(info.new_releases), (std::vector<std::string>{"0.4.0@a", "v0.4.0@b"}));
    EXPECT_EQ(info.current_release->date, "first");

    // Without a newer installer there are no new releases either, although the feed still lists
    // 0.4.0. The notes of the running version stay available.
    for (const char* same_or_older : {"0.3.4", "v0.3.4", "0.3.3"}) {
        feed.latest = {{"windows", offer(same_or_older)}};
        info = select_update(feed, "0.3.4");
        EXPECT_FALSE(info.available) << same_or_older;
        EXPECT_TRUE(info.new_releases.empty());
        EXPECT_TRUE(info.current_release);
    }
    // The extra zero part makes this version longer and therefore newer than 0.3.4.
    feed.latest = {{"windows", offer("0.3.4.0")}};
    EXPECT_TRUE(select_update(feed, "0.3.4").available);

    // Only the platform key counts, compared exactly.
    feed.latest = {{"Windows", offer("9")}, {"mac", offer("9")}};
    // "Windows" with a capital does not match the key "windows", however high its version is.
    info = select_update(feed, "0.3.4");
    EXPECT_FALSE(info.available);
    EXPECT_TRUE(info.new_releases.empty());
    EXPECT_EQ(info.current_release->date, "first");

    // An empty feed is a normal result with nothing in it, not an error.
    info = select_update(Feed{}, "0.3.4");
    EXPECT_FALSE(info.available);
    EXPECT_TRUE(info.new_releases.empty());
    EXPECT_FALSE(info.current_release);
}

TEST(Select, NotesInTheLanguageElseEnglish) {
    const Release r{"1", "", {{"en", {"fixed"}}, {"ja", {}}, {"ru", {"исправлено"}}}};
    EXPECT_EQ(notes_for_language(r, "ru"), std::vector<std::string>{"исправлено"});
    // An empty list counts as no notes, so Japanese falls back to English just as the unlisted
    // Korean does.
    EXPECT_EQ(notes_for_language(r, "ja"), std::vector<std::string>{"fixed"});
    EXPECT_EQ(notes_for_language(r, "ko"), std::vector<std::string>{"fixed"});
    // The fallback goes to English only; notes in some other language are not offered in its
    // place.
    EXPECT_TRUE(notes_for_language(Release{"1", "", {{"ja", {"x"}}}}, "en").empty());
}

TEST(FileNames, TheVersionCannotLeaveTheFolder) {
    EXPECT_EQ(installer_file_name("1.4.0"), "sorvik-1.4.0.exe");
    // Separators, reserved characters and the line break each become one underscore: the eight
    // after the 3 give eight. Dots stay, but with no separator left they are merely part of one
    // file name.
    EXPECT_EQ(installer_file_name("1/2\\3:*?\"<>|\n.."), "sorvik-1_2_3________...exe");
}

// ---- addresses -------------------------------------------------------------------------------------

TEST(Addresses, HttpsOrLoopbackOnlyAndTheOverrideOnlyForLoopback) {
    // https is accepted for any host, plain http only for the loopback ones.
    for (const char* ok : {"https://example.com/u.json", "http://127.0.0.1:8080/x", "http://localhost/x", "https://[::1]/"}) {
        EXPECT_TRUE(allowed_address(ok)) << ok;
    }
    // The fourth address merely begins like a loopback one; the whole host has to match. Text that
    // is no address at all gets the same refusal.
    for (const char* refused : {"http://example.com/u.json", "ftp://example.com/x", "file:///etc/passwd",
                                "http://127.0.0.1.example.com/x", "not a url"}) {
        const auto status = allowed_address(refused);
        ASSERT_FALSE(status) << refused;
        EXPECT_EQ(status.error().full(), fmt::format("refusing {}: updates are fetched over https only", refused));
    }

    // The lambda limits the guard to this one read, so the variable is unset only while the
    // built-in address is fetched.
    const std::string builtin = [] {
        testing::EnvGuard unset("SORVIK_UPDATE_URL", std::nullopt);
        return feed_address();
    }();
    EXPECT_TRUE(builtin.starts_with("https://"));
    EXPECT_TRUE(builtin.ends_with("/sorvik/updates.json"));
    // An empty value counts as unset, and an address outside loopback is ignored even over https.
    // Blanks around a loopback address do not stop it from being accepted, but they are returned
    // with it, untrimmed.
    const std::pair<const char*, std::string> overrides[] = {
        {"", builtin},
        {"https://mirror.example.com/sorvik/updates.json", builtin},
        {"http://127.0.0.1:9/feed", "http://127.0.0.1:9/feed"},
        {" http://127.0.0.1:9/feed\t", " http://127.0.0.1:9/feed\t"},
    };
    for (const auto& [value, expected] : overrides) {
        testing::EnvGuard env("SORVIK_UPDATE_URL", value);
        EXPECT_EQ(feed_address(), expected) << value;
    }
}

// ---- the check against a server ------------------------------------------------------------------

constexpr const char* kFeed = R"({
  "latest": {"windows": {"version": "0.5.0", "url": "https://x/sorvik-0.5.0.exe", "sha256": "00"}},
  "releases": [{"version": "0.5.0", "notes": {"en": ["new"]}}, {"version": "0.3.4", "date": "2026-01-02"}]
})";

// Sends each check to a local server through the environment override. Tests queue responses with
// push, and the checks use them up in that order. The guard is declared after the server, so the
// variable is put back before the server goes away.
class Check : public ::testing::Test {
protected:
    HttpServer server;
    std::optional<testing::EnvGuard> env;
    std::string address() const { return server.url() + "/sorvik/updates.json"; }
    // The guard is made here because its value contains the running server's address.
    void SetUp() override { env.emplace("SORVIK_UPDATE_URL", address()); }
};

TEST_F(Check, FetchesTheFeedWithTheAgentsHeaders) {
    server.push(ScriptedResponse::text(200, kFeed));
    // Taken before the call, as the lower bound for the time stamped on the result.
    const auto before = model::DateTime::now();
    const auto info = check_for_update();
    ASSERT_TRUE(info) << info.error().full();
    EXPECT_EQ(info->available->version, "0.5.0");
    EXPECT_EQ(versions(info->new_releases), std::vector<std::string>{"0.5.0"});
    // This date belongs to the 0.3.4 entry of kFeed, so the test relies on the program running as
    // 0.3.4. The feed text has to follow when that version changes.
    EXPECT_EQ(info->current_release->date, "2026-01-02");
    EXPECT_GE(info->checked_at.instant, before.instant);

    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/sorvik/updates.json");
    // The header names the running version, not the offered one.
    EXPECT_EQ(request.header("user-agent"), fmt::format("Sorvik/{} (windows)", kCurrentVersion));
}

TEST_F(Check, FollowsLoopbackRedirectsAndRefusesPlainHttpElsewhere) {
    server.push(ScriptedResponse::text(302, "", {{"Location", "/moved.json"}}));
    server.push(ScriptedResponse::text(200, kFeed));
    const auto info = check_for_update();
    ASSERT_TRUE(info) << info.error().full();
    // The Location had no host, so it was resolved against the server that sent it.
    EXPECT_EQ(server.requests().at(1).target, "/moved.json");

    server.push(ScriptedResponse::text(301, "", {{"Location", "http://updates.example.com/feed.json"}}));
    const auto refused = check_for_update();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().full(), fmt::format("checking for updates ({}): refusing http://updates.example.com/feed.json: "
                                                  "updates are fetched over https only",
                                                  address()));
    // Two requests from the first check and one from the refused one: the refusal is final and not
    // retried.
    EXPECT_EQ(server.request_count(), 3u);

    // Eleven redirects in a row are one too many.
    for (int i = 0; i < 11; ++i) server.push(ScriptedResponse::text(307, "", {{"Location", "/again"}}));
    // Ten redirects are followed; the eleventh response asks for one more and ends the check.
    const auto looping = check_for_update();
    ASSERT_FALSE(looping);
    EXPECT_EQ(looping.error().full(), fmt::format("checking for updates ({}): more than 10 redirects", address()));
}

TEST_F(Check, TheOverrideIsUsedWithItsBlanks) {
    // Covers the fixture's guard until the end of this test.
    testing::EnvGuard blanks("SORVIK_UPDATE_URL", " " + address() + " ");
    const auto info = check_for_update();
    ASSERT_FALSE(info);
    // The blanks show up inside the parentheses, which proves that the value was used as it stood.
    // Only the start is compared, because the rest is the transport's own wording.
    EXPECT_TRUE(info.error().full().starts_with(fmt::format("checking for updates ( {} ): ", address()))) << info.error().full();
}

TEST_F(Check, FailuresSayWhatWasBeingDone) {
    struct Case {
        ScriptedResponse response;
        std::string message;
    };
    // The prefix tells the stages apart: a bad status belongs to the check, a bad or oversized
    // body to the reading. Column 39 is the closing brace of the installer record, where the
    // missing field is noticed. The last body is a single byte over the limit.
    const Case cases[] = {
        {ScriptedResponse::text(404, "Not Found"), fmt::format("checking for updates ({}): HTTP 404: Not Found", address())},
        {ScriptedResponse::text(200, R"({"latest": {"windows": {"version": "1"}}})"),
         "reading the update information: missing field `url` at line 1 column 39"},
        {ScriptedResponse::text(200, "<html>"), "reading the update information: "},
        {ScriptedResponse::text(200, std::string(kFeedLimit + 1, ' ')),
         "reading the update information: response body exceeds 10485760 bytes"},
    };
    for (const auto& c : cases) {
        server.push(c.response);
        const auto info = check_for_update();
        ASSERT_FALSE(info) << c.message;
        EXPECT_TRUE(info.error().full().starts_with(c.message)) << info.error().full();
    }
}

// A feed that trickles in a byte a second once held `update` for as long as it lasted.
TEST_F(Check, AFeedThatTricklesInIsGivenUpOnAtTheLimit) {
    // Twenty blanks at half a second each take about ten seconds, and something arrives all the
    // time, so a limit on silence alone would not end it. The body closes with a valid empty feed,
    // so a check that waited to the end would succeed and fail this test.
    ScriptedResponse slow = ScriptedResponse::text(200, "");
    slow.body.clear();
    for (int i = 0; i < 20; ++i) slow.body.push_back({" ", std::chrono::milliseconds(500)});
    slow.body.push_back({"{}", std::chrono::milliseconds(0)});
    server.push(slow);
    const auto started = std::chrono::steady_clock::now();
    const auto info = check_for_update(std::chrono::seconds(2));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(info);
    EXPECT_TRUE(info.error().full().starts_with(fmt::format("checking for updates ({}): ", address()))) << info.error().full();
    EXPECT_TRUE(info.error().has(ErrorKind::Timeout)) << info.error().full();
    // Well above the two-second limit to allow for slow machines, but below the ten seconds that
    // the whole body needs.
    EXPECT_LT(took, std::chrono::seconds(8));
}

// ---- the download ----------------------------------------------------------------------------------

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out;
    for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
    return out;
}

std::string upper(std::string s) {
    // toupper is undefined for negative values other than EOF, hence the detour through unsigned
    // char.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Gives each download test its own data folder and server. The order of the members matters: the
// home guard is built from dir, so dir has to come first.
class Fetch : public ::testing::Test {
protected:
    testing::TempDir dir;
    testing::EnvGuard home{"SORVIK_HOME", (dir / "data").string()};
    HttpServer server;
    std::vector<float> fractions;
    // Appends over all downloads of one test and is never cleared, so a test with several
    // downloads sees their fractions together.
    DownloadProgress progress = [this](float f) { fractions.push_back(f); };

    fs::path updates() const { return dir / "data" / "updates"; }
    // Sorted because directory iteration has no fixed order. The iterator throws when the folder
    // does not exist, so callers have to know that it does.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(updates())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Describes the body correctly; tests then spoil a single field to provoke a single fault.
    Download download(std::string version, std::string_view body) const {
        return Download{std::move(version), server.url() + "/installer", sha256_hex(body), body.size()};
    }
};

TEST_F(Fetch, StreamsVerifiesAndRenamesIntoAnEmptiedFolder) {
    fs::create_directories(updates());
    // Must be gone afterwards, since the folder is emptied for the new installer.
    testing::write_file(updates() / "sorvik-0.4.0.exe", "an older installer");

    // Three full chunks and a remainder of 17 bytes, so the last, partly filled chunk is covered
    // as well.
    std::string body(3 * kChunkSize + 17, '\0');
    // A body of one repeated byte could hide lost or swapped pieces. This pattern runs 0, 7, 14
    // and so on, and starts over only after 251 bytes.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
    Download d = download("1.4.0", body);
    // The comparison has to ignore letter case and blanks or line ends around the checksum.
    d.sha256 = " " + upper(d.sha256) + "\r\n";
    server.push(ScriptedResponse::text(200, body));

    const auto path = download_update(d, progress);
    ASSERT_TRUE(path) << path.error().full();
    EXPECT_EQ(*path, fs::absolute(updates() / "sorvik-1.4.0.exe"));
    // Neither the older installer nor a temporary file may remain beside the result.
    EXPECT_EQ(folder(), std::vector<std::string>{"sorvik-1.4.0.exe"});
    // A plain comparison keeps the large binary body out of the failure message.
    EXPECT_TRUE(testing::read_file(*path) == body);
    ASSERT_GE(fractions.size(), 2u);
    // Progress never goes back, starts below the whole and ends at exactly 1.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0f);
    EXPECT_LT(fractions.front(), 1.0f);
    EXPECT_EQ(server.requests().at(0).header("user-agent"), fmt::format("Sorvik/{} (windows)", kCurrentVersion));
}

TEST_F(Fetch, WithoutAnyTotalOnlyTheFinalFractionIsReported) {
    ScriptedResponse chunked;
    chunked.chunked = true;
    chunked.body = {{"first "}, {"second"}};
    server.push(chunked);
    Download d = download("1/2\\3", "first second");
    // Chunked transfer sends no length, and 0 removes the feed's size too, so there is no total to
    // divide by.
    d.size = 0;
    const auto path = download_update(d, progress);
    ASSERT_TRUE(path) << path.error().full();
    EXPECT_EQ(path->filename(), "sorvik-1_2_3.exe");
    EXPECT_EQ(folder(), std::vector<std::string>{"sorvik-1_2_3.exe"});
    EXPECT_EQ(fractions, std::vector<float>{1.0f});
}

// Whatever the fault, no file may stay behind that could later be taken for a finished installer.
TEST_F(Fetch, ABodyThatFailsItsChecksOrRunsPastItsSizeIsDeleted) {
    const std::string kDamaged = "the downloaded update is damaged (checksum mismatch); please try again";
    const std::string kIncomplete = "the download was incomplete; please try again";
    struct Case {
        const char* name;
        std::string served;
        // Alters the description after it was built from the right body; what is served is set
        // separately.
        std::function<void(Download&)> change;
        std::string message;
    };
    const std::string body = "installer bytes";
    // "other bytes!!!!" has the same 15 bytes as the right body, so only the checksum can tell
    // them apart. Five bytes out of 15 break both checks and are reported as damaged, so the
    // checksum fault goes first. In the last two rows the checksum is right and the size is off by
    // one, either way.
    const Case cases[] = {
        {"another body", "other bytes!!!!", [](Download&) {}, kDamaged},
        {"an empty sha256 never matches", body, [](Download& d) { d.sha256 = ""; }, kDamaged},
        {"ends early", body.substr(0, 5), [](Download&) {}, kDamaged},
        {"the feed's size is too large", body, [&](Download& d) { d.size = body.size() + 1; }, kIncomplete},
        {"the body runs past the feed's size", body, [&](Download& d) { d.size = body.size() - 1; }, kIncomplete},
    };
    for (const auto& c : cases) {
        ScriptedResponse r;
        r.chunked = true;  // no Content-Length: curl takes the body as it comes
        r.body = {{c.served}};
        server.push(r);
        Download d = download("2.0.0", body);
        c.change(d);
        const auto path = download_update(d, progress);
        ASSERT_FALSE(path) << c.name;
        EXPECT_EQ(path.error().full(), c.message) << c.name;
        EXPECT_TRUE(folder().empty()) << c.name;
    }
}

// Nothing is downloaded without bound: a server that never ends its body, or names a length or a
// feed size beyond the limit, is refused and leaves nothing behind.
TEST_F(Fetch, AnInstallerBeyondTheLimitIsRefused) {
    // Passed in place of the default limit, so that even the endless bodies are cut off after a
    // few chunks.
    constexpr std::uint64_t kLimit = 4 * kChunkSize;
    const std::string message = fmt::format("the update is larger than {} bytes", kLimit);
    struct Case {
        const char* name;
        ScriptedResponse served;
        std::uint64_t feed_size;
    };
    ScriptedResponse endless;
    endless.unsized = true;
    endless.endless = true;
    endless.body = {{std::string(65536, 'x')}};
    // The same endless body with only the framing changed, so the limit is shown to hold for both
    // ways of sending without a length.
    ScriptedResponse endless_chunked = endless;
    endless_chunked.unsized = false;
    endless_chunked.chunked = true;
    // The first two rows have no announced size, so the bytes have to be counted as they arrive.
    // The last two announce too much while only "small" is served; the announcement alone is
    // enough for the refusal.
    const Case cases[] = {
        {"a body without a length that never ends", endless, 0},
        {"a chunked body that never ends", endless_chunked, 0},
        {"a Content-Length beyond the limit", ScriptedResponse::text(200, "small", {{"Content-Length", "1000000000000000"}}), 0},
        {"a feed size beyond the limit", ScriptedResponse::text(200, "small"), kLimit + 1},
    };
    for (const auto& c : cases) {
        server.push(c.served);
        Download d = download("3.0.0", "small");
        // A zero leaves the server's data as the only thing that can exceed the limit.
        d.size = c.feed_size;
        const auto path = download_update(d, progress, kLimit);
        ASSERT_FALSE(path) << c.name;
        EXPECT_EQ(path.error().full(), message) << c.name;
        // The refusal may come before the folder is made, and folder() would throw on a missing
        // one.
        EXPECT_TRUE(!fs::exists(updates()) || folder().empty()) << c.name;
    }
}

TEST_F(Fetch, RequestFailuresNameTheAddress) {
    server.push(ScriptedResponse::text(404, "gone"));
    Download d = download("1.0.0", "x");
    auto path = download_update(d, progress);
    ASSERT_FALSE(path);
    // The start of the response body is part of the message, after the status.
    EXPECT_EQ(path.error().full(), fmt::format("downloading {}: HTTP 404: gone", d.url));

    server.push(ScriptedResponse::text(302, "", {{"Location", "http://downloads.example.com/i.exe"}}));
    path = download_update(d, progress);
    ASSERT_FALSE(path);
    // Both addresses appear: the one asked for first, then the redirect target that was refused.
    EXPECT_EQ(path.error().full(), fmt::format("downloading {}: refusing http://downloads.example.com/i.exe: "
                                               "updates are fetched over https only",
                                               d.url));

    d.url = "http://downloads.example.com/i.exe";
    path = download_update(d, progress);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().full(), "downloading http://downloads.example.com/i.exe: refusing "
                                   "http://downloads.example.com/i.exe: updates are fetched over https only");
    // Only the 404 and the redirect reached the server; the third address was refused before any
    // request went out.
    EXPECT_EQ(server.request_count(), 2u);
    // None of the three failures got as far as reporting progress.
    EXPECT_TRUE(fractions.empty());
}

TEST(CurrentExe, IsTheRunningTestProgram) {
    const auto path = current_exe_path();
    ASSERT_TRUE(path) << path.error().full();
    EXPECT_TRUE(path->is_absolute());
    // Tied to the name of the test program; renaming that target means changing this text.
    EXPECT_EQ(path->filename(), "test_update");
}

// Checks both directions against the shared table: a loopback address is returned exactly as
// given, and any other leaves a different address in force.
TEST(Addresses, TheFeedOverrideIsHonouredExactlyForTheLoopbackTable) {
    for (const auto& c : testing::kLoopbackCases) {
        testing::EnvGuard env("SORVIK_UPDATE_URL", std::string(c.url));
        EXPECT_EQ(feed_address() == c.url, c.loopback) << c.url;
    }
}

}  // namespace
}  // namespace sorvik::update
