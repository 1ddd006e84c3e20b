// The list of meetings and meeting references.
#include <spdlog/sinks/ostream_sink.h>

#include "fixture.hpp"
#include "util/log.hpp"

namespace sorvik::meeting::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> ids(const std::vector<MeetingEntry>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.meta.id);
    return out;
}

TEST_F(Store, ListSortsByInstantAndSkipsWhatIsNoMeeting) {
    put("a-0930z", "2025-03-05T09:30:00Z");
    put("b-1000+02", "2025-03-05T10:00:00+02:00");  // 08:00 UTC: older than 09:30Z
    put("c-newest", "2025-03-06T00:00:00.5Z");
    put("d-half-second-older", "2025-03-06T00:00:00Z");
    fs::create_directories(root() / "2025-03-07_000000_no-record" / "context");
    put_file(root() / "stray.txt", "");
    put_file(root() / "e-damaged" / "meeting.json", "{ not json");

    std::ostringstream logged;
    util::log::install({{std::make_shared<spdlog::sinks::ostream_sink_mt>(logged), util::log::Level::Warning}}, false);
    auto list = list_all(config);
    util::log::install({}, false);

    EXPECT_EQ(ids(list), (std::vector<std::string>{"c-newest", "d-half-second-older", "a-0930z", "b-1000+02"}));
    const std::string log = logged.str();
    EXPECT_EQ(std::ranges::count(log, '\n'), 1) << log;
    EXPECT_NE(log.find("[WARN] skipping " + (root() / "e-damaged").string() + ": parsing "), std::string::npos) << log;
    // The skipped folder is counted, for the lists to say so.
    const MeetingList counted = list_all_counted(config);
    EXPECT_EQ(ids(counted.meetings), ids(list));
    EXPECT_EQ(counted.unreadable, 1u);
}

// A reread with the records of the last read loads only the records whose file changed: a record
// planted in the cache under an unchanged file stands for it, a changed or new file is read, a
// removed folder leaves the list and the cache.
TEST_F(Store, ListWithACacheReadsOnlyChangedRecords) {
    put("a", "2025-03-05T09:00:00Z", "First");
    MeetingEntry b = put("b", "2025-03-05T10:00:00Z", "Second");
    put("c", "2025-03-05T11:00:00Z", "Third");
    ListCache cache;
    ASSERT_EQ(ids(list_all_counted(config, cache).meetings), (std::vector<std::string>{"c", "b", "a"}));
    ASSERT_EQ(cache.known.size(), 3u);
    // What the cache holds is used while the file is unchanged.
    cache.known.at(root() / "a").entry.meta.title = "From the cache";
    b.meta.title = "Second, renamed at more length";
    ASSERT_TRUE(save(b));
    fs::remove_all(root() / "c");
    put("d", "2025-03-05T12:00:00Z", "Fourth");
    const std::vector<MeetingEntry> list = list_all_counted(config, cache).meetings;
    std::vector<std::string> titles;
    for (const MeetingEntry& m : list) titles.push_back(m.meta.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Fourth", "Second, renamed at more length", "From the cache"}));
    EXPECT_EQ(cache.known.size(), 3u);
    EXPECT_FALSE(cache.known.contains(root() / "c"));
    EXPECT_EQ(ids(list_all(config)), (std::vector<std::string>{"d", "b", "a"})) << "without a cache: every record read";
}

TEST_F(Store, ListKeepsEnumerationOrderForEqualInstants) {
    for (const char* id : {"x1", "x2", "x3", "x4", "x5"}) put(id, "2025-03-05T09:30:00+01:00");
    std::vector<std::string> enumerated;
    for (const auto& e : fs::directory_iterator(root())) enumerated.push_back(e.path().filename().string());
    EXPECT_EQ(ids(list_all(config)), enumerated);
    config::Config missing = config;
    missing.storage_dir = (tmp / "nowhere").string();
    EXPECT_TRUE(list_all(missing).empty());
}

TEST_F(Store, ProjectFilterIsExact) {
    auto a = put("a", "2025-03-05T09:30:00Z");
    a.meta.project = "atlas";
    ASSERT_TRUE(save(a).has_value());
    put("b", "2025-03-05T09:31:00Z");
    EXPECT_EQ(ids(list_in_project(config, "atlas")), std::vector<std::string>{"a"});
    EXPECT_TRUE(list_in_project(config, "Atlas").empty());
}

TEST_F(Store, ResolveEveryForm) {
    put("2025-03-05_140307_standup", "2025-03-05T14:03:07Z");
    put("2025-03-05_140307_standup-2", "2025-03-05T14:03:08Z");
    put("2025-02-01_090000_review", "2025-02-01T09:00:00Z");
    put("Last-year", "2024-01-01T09:00:00Z");
    auto outside = put("../elsewhere", "2020-01-01T00:00:00Z");

    struct Case {
        std::string reference;
        std::string id_or_error;
    };
    const std::vector<Case> cases = {
        {"latest", "2025-03-05_140307_standup-2"},
        {"last", "2025-03-05_140307_standup-2"},
        {"2025-03-05_140307_standup", "2025-03-05_140307_standup"},  // exact id over the longer one
        {"2025-03-05_140307_standup-", "2025-03-05_140307_standup-2"},
        {"2025-02", "2025-02-01_090000_review"},
        {"Last", "Last-year"},  // not the newest: an id prefix
        {"2025-03-05",
         "error: '2025-03-05' is ambiguous: 2025-03-05_140307_standup-2, 2025-03-05_140307_standup"},
        {"2026", "error: no meeting matching '2026' (try `sorvik list`)"},
        {"", "error: no meeting matching '' (try `sorvik list`)"},
        {" \t", "error: no meeting matching ' \t' (try `sorvik list`)"},
        {(root() / "2025-02-01_090000_review").string(), "2025-02-01_090000_review"},
        {outside.dir.string(), "../elsewhere"},  // a folder outside the store, loaded directly
    };
    for (const auto& c : cases) {
        auto m = resolve(config, c.reference);
        EXPECT_EQ(m ? m->meta.id : "error: " + m.error().full(), c.id_or_error) << "'" << c.reference << "'";
    }
    // A path keeps its form; a damaged record there is the load's error, not a lookup.
    auto by_path = resolve(config, outside.dir.string());
    ASSERT_TRUE(by_path.has_value());
    EXPECT_EQ(by_path->dir, outside.dir);
    put_file(outside.dir / "meeting.json", "[");
    auto damaged = resolve(config, outside.dir.string());
    ASSERT_FALSE(damaged.has_value());
    EXPECT_TRUE(damaged.error().full().starts_with("parsing ")) << damaged.error().full();
}

TEST_F(Store, ResolveBlankNeverPicksTheWorkingFolderOrTheOnlyMeeting) {
    put("only", "2025-03-05T14:03:07Z");
    const fs::path old_cwd = fs::current_path();
    fs::current_path(root() / "only");
    auto blank = resolve(config, "");
    fs::current_path(old_cwd);
    EXPECT_FALSE(blank.has_value());
    config::Config empty = config;
    empty.storage_dir = (tmp / "empty").string();
    auto none = resolve(empty, "latest");
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().full(), "no meetings yet");
}

}  // namespace
}  // namespace sorvik::meeting::test
