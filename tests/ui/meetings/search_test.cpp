// The meeting list's search over a small data folder: what the index text holds and when it is
// built again, the list's rule with its snippets (case in every script, accents kept apart), the
// snippet's cut, and the kept rows narrowing as the user types.
#include "ui/meetings/search.hpp"

#include <gtest/gtest.h>

#include "model/model.hpp"
#include "support/testing.hpp"

namespace sorvik::ui::meetings {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;

void write_file(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    sorvik::testing::write_file(file, text);
}

model::Transcript transcript(std::vector<std::string> lines, std::map<std::string, std::string> speakers) {
    model::Transcript t;
    std::uint64_t id = 0;
    for (std::string& line : lines) t.segments.push_back({.id = ++id, .speaker = "R1", .text = std::move(line)});
    t.speakers = std::move(speakers);
    return t;
}

void write_transcript(const meeting::MeetingEntry& m, const fs::path& file, const model::Transcript& t) {
    write_file(m.dir / file, model::serialize_transcript(t).dump(2));
}

struct SearchFolder : ::testing::Test {
    TempDir home;
    EnvGuard sorvik_home{"SORVIK_HOME", home.path().string()};
    config::Config config = config::default_config();
    std::vector<meeting::MeetingEntry> meetings;

    meeting::MeetingEntry add(const std::string& title, const std::string& when) {
        auto m = meeting::create_at(config, title, model::Recorded{}, "", *model::parse_datetime(when));
        EXPECT_TRUE(m.has_value());
        meetings.push_back(*m);
        return *m;
    }

    void SetUp() override {
        // Weekly sync: its notes field, notes and a written document.
        meeting::MeetingEntry weekly = add("Weekly sync", "2025-03-05T14:00:00Z");
        weekly.meta.notes = "agenda: budget";
        weekly.meta.apps = {"Zoom"};
        meetings[0] = weekly;
        write_file(meeting::notes_path(weekly), "# Notes\nQuarterly REVIEW of the Café prices\n");
        write_file(meeting::documents_dir(weekly) / "brief.md", "Brief: hiring plan for İstanbul");
        // Planning: only a transcript, in Russian, with a named speaker; the raw one is not read.
        const meeting::MeetingEntry planning = add("Planning", "2025-03-04T09:00:00Z");
        write_transcript(planning, "transcript.json", transcript({"Мы обсудили БЮДЖЕТ", "и сроки"}, {{"R1", "Ünal"}}));
        write_transcript(planning, "transcript.raw.json", transcript({"raw words"}, {}));
        // Offsite: only a raw transcript.
        const meeting::MeetingEntry offsite = add("Offsite", "2025-03-03T09:00:00Z");
        write_transcript(offsite, "transcript.raw.json", transcript({"the raw transcript line"}, {}));
        // Empty: nothing but its record.
        add("Empty", "2025-03-02T09:00:00Z");
    }

    SearchIndex build() {
        SearchIndex index;
        merge_index(index, refresh_entries(meetings, {}, config.notes.templates));
        return index;
    }
};

TEST_F(SearchFolder, TheIndexHoldsNotesDocumentsAndTranscriptsAndIsBuiltAgainOnlyWhenTheyChange) {
    SearchIndex index = build();
    ASSERT_EQ(index.size(), 4u);
    EXPECT_EQ(index.at(meetings[0].meta.id).text,
              "agenda: budget\n# Notes\nQuarterly REVIEW of the Café prices\n\nBrief: hiring plan for İstanbul\n");
    EXPECT_EQ(index.at(meetings[1].meta.id).text, "\nМы обсудили БЮДЖЕТ\nи сроки\nÜnal\n");
    EXPECT_EQ(index.at(meetings[2].meta.id).text, "\nthe raw transcript line\n");
    EXPECT_EQ(index.at(meetings[3].meta.id).text, "\n");
    EXPECT_FALSE(index.at(meetings[3].meta.id).stamp) << "no stamped file";
    EXPECT_EQ(index.at(meetings[1].meta.id).lower, "\nмы обсудили бюджет\nи сроки\nünal\n");

    // Nothing changed: nothing is read again, the empty meeting included.
    EXPECT_TRUE(refresh_entries(meetings, known_stamps(index), config.notes.templates).empty());
    // A new notes.md alone does not count (it is not stamped); a transcript does.
    write_file(meeting::notes_path(meetings[3]), "late notes");
    EXPECT_TRUE(refresh_entries(meetings, known_stamps(index), config.notes.templates).empty());
    write_transcript(meetings[3], "transcript.json", transcript({"finally words"}, {}));
    const IndexUpdate update = refresh_entries(meetings, known_stamps(index), config.notes.templates);
    ASSERT_EQ(update.size(), 1u);
    EXPECT_EQ(update[0].first, meetings[3].meta.id);
    EXPECT_EQ(update[0].second.text, "\nlate notes\nfinally words\n");
    // A meeting whose files cannot be read gets a shorter text, not an error.
    fs::remove_all(meetings[0].dir);
    const IndexUpdate gone = refresh_entries({meetings[0]}, {}, config.notes.templates);
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].second.text, "agenda: budget\n");
}

TEST_F(SearchFolder, MatchesWithSnippetsInEveryCaseButNoAccentFolding) {
    const SearchIndex index = build();
    struct Case {
        std::string typed;
        std::vector<std::string> titles;        // the meetings listed, in list order
        std::optional<std::string> first_snippet;
    };
    const Case cases[] = {
        {"", {"Weekly sync", "Planning", "Offsite", "Empty"}, std::nullopt},
        {"   ", {"Weekly sync", "Planning", "Offsite", "Empty"}, std::nullopt},
        {"WEEKLY", {"Weekly sync"}, std::nullopt},            // the title: no snippet
        {"zoom", {"Weekly sync"}, std::nullopt},              // the applications
        // The notes field, then notes.md and the document: 64 characters and "…".
        {"budget", {"Weekly sync"}, "agenda: budget # Notes Quarterly REVIEW of the Café prices  Brie…"},
        // 30 characters before the hit, the rest to the text's end.
        {"  CAFÉ ", {"Weekly sync"}, "…Notes Quarterly REVIEW of the Café prices  Brief: hiring plan for İstanbul "},
        {"İSTANBUL", {"Weekly sync"}, "…rices  Brief: hiring plan for İstanbul "},
        {"cafe", {}, std::nullopt},                           // no accent folding
        {"бюджет", {"Planning"}, " Мы обсудили БЮДЖЕТ и сроки Ünal "},
        {"ÜNAL", {"Planning"}, " Мы обсудили БЮДЖЕТ и сроки Ünal "},
        {"raw", {"Offsite"}, " the raw transcript line "},    // the raw transcript when there is no other
        {"raw words", {}, std::nullopt},                      // the raw one is not read beside transcript.json
        {"nothing like this", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::vector<MeetingListRow> rows = visible_rows(meetings, std::nullopt, search_query(c.typed), index);
        std::vector<std::string> titles;
        for (const MeetingListRow& row : rows) titles.push_back(row.meeting->meta.title);
        EXPECT_EQ(titles, c.titles);
        if (!rows.empty()) {
            EXPECT_EQ(rows[0].snippet, c.first_snippet);
        }
    }
}

TEST_F(SearchFolder, TheProjectFilterAndTheArrowKeysSeeTheSameMeetings) {
    meetings[1].meta.project = "p1";
    meetings[2].meta.project = "p1";
    const SearchIndex index = build();
    const std::vector<MeetingListRow> rows = visible_rows(meetings, std::string("p1"), search_query("raw"), index);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].meeting->meta.title, "Offsite");
    for (const meeting::MeetingEntry& m : meetings)
        EXPECT_EQ(matches_search("raw", index, m), m.meta.title == "Offsite") << m.meta.title;
}

TEST(Snippet, CutsThirtyBeforeAndFiftyAfterTheHit) {
    const std::string long_tail = "0123456789" + std::string(100, 'x');
    const std::string hundred = std::string(100, 'a') + "HIT" + std::string(17, 'b');
    struct Case {
        std::string text;
        std::size_t hit;
        std::size_t length;
        std::string expected;
    };
    const Case cases[] = {
        {long_tail, 10, 3, "0123456789" + std::string(53, 'x') + "…"},
        {hundred, 100, 3, "…" + std::string(30, 'a') + "HIT" + std::string(17, 'b')},
        {"one\ntwo\r\nthree", 4, 3, "one two\r three"},
        {"Встреча: бюджет на год", 9, 6, "Встреча: бюджет на год"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(snippet_at(c.text, c.hit, c.length), c.expected);
    }
}

TEST_F(SearchFolder, KeptRowsNarrowAsTheUserTypesAndFollowTheIndex) {
    SearchIndex index = build();
    ListFilter filter;
    std::uint64_t version = 1;
    for (const std::string typed : {"r", "ra", "raw", "r", "", "sync"}) {
        SCOPED_TRACE(typed);
        const auto& kept = filter.rows(meetings, 1, std::nullopt, search_query(typed), index, version);
        const auto fresh = visible_rows(meetings, std::nullopt, search_query(typed), index);
        ASSERT_EQ(kept.size(), fresh.size());
        for (std::size_t i = 0; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i].meeting, fresh[i].meeting);
            EXPECT_EQ(kept[i].snippet, fresh[i].snippet);
        }
    }
    // A new index version is searched anew: the empty meeting's late transcript is found.
    EXPECT_TRUE(filter.rows(meetings, 1, std::nullopt, "finally", index, version).empty());
    write_transcript(meetings[3], "transcript.json", transcript({"finally words"}, {}));
    merge_index(index, refresh_entries(meetings, known_stamps(index), config.notes.templates));
    EXPECT_EQ(filter.rows(meetings, 1, std::nullopt, "finally", index, ++version).size(), 1u);
}

}  // namespace
}  // namespace sorvik::ui::meetings
