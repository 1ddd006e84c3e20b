/*
 * Checks how a MeetingMeta is read from the text of meeting.json and written back, as text and as
 * a JSON value. Most cases start from kMinimal, change one piece of it through with(), and compare
 * either the record or the exact error message. Reading turns times into the local zone, so tests
 * that look at times set TZ first. Two further tests save through util::write_json and make sure a
 * record that cannot be written leaves the disk as it was.
 */
#include <limits>

#include <gtest/gtest.h>

#include "model/model.hpp"
#include "support/testing.hpp"
#include "util/atomic.hpp"

namespace sorvik::model {
namespace {

using sorvik::testing::EnvGuard;

// A file that cannot be read is noted as a failure under its name, and the empty text returned
// then makes the caller's own check fail as well.
std::string fixture(const std::string& name) {
    auto text = util::read_file(std::filesystem::path(SORVIK_TEST_DATA) / "model" / name);
    EXPECT_TRUE(text.has_value()) << name;
    return text ? *text : "";
}

// Gives "(read)" for a success, so an input that should have been refused shows up as a text
// mismatch and error() is not called on a good result.
std::string error_of(const Result<MeetingMeta>& r) { return r ? "(read)" : r.error().full(); }

TEST(MeetingMeta, RoundTripsTheFileByteForByte) {
    // Times are written with the offset of the local zone, so the text can match byte for byte
    // only in the zone the sample was written for.
    EnvGuard tz("TZ", "Europe/Berlin");
    const std::string text = fixture("meeting.json");
    auto meta = deserialize_meeting_meta(text);
    ASSERT_TRUE(meta) << meta.error().full();
    EXPECT_EQ(std::get<Imported>(meta->source).original, "/home/ana/Recordings/sync \"final\".m4a");
    EXPECT_EQ(meta->date_source, DateSource::UserDay);
    // The remainder after whole seconds is the fraction in nanoseconds. All nine digits must
    // survive reading, or the written text would differ.
    EXPECT_EQ(meta->edited_at->instant.time_since_epoch().count() % 1'000'000'000, 123'456'789);
    auto written = meeting_meta_to_text(*meta);
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, text);
}

// The five required keys and nothing else.
constexpr const char* kMinimal =
    R"({"id":"m","title":"","created_at":"2025-01-01T00:00:00Z","source":{"type":"recorded"},"status":"recorded"})";

TEST(MeetingMeta, MissingKeysTakeDefaultsAndDateSourceIsTheOnlyKeyLeftOut) {
    EnvGuard tz("TZ", "UTC");
    auto meta = deserialize_meeting_meta(kMinimal);
    ASSERT_TRUE(meta) << meta.error().full();
    EXPECT_TRUE(meta->notes.empty() && meta->tags.empty() && meta->tracks.empty() && meta->speaker_names.empty());
    EXPECT_FALSE(meta->date_source);
    auto text = meeting_meta_to_text(*meta);
    ASSERT_TRUE(text);
    // Most empty optional fields are written as null, not left out; a whole number in a floating
    // point field gets ".0".
    EXPECT_NE(text->find("\"ended_at\": null,"), std::string::npos);
    EXPECT_NE(text->find("\"duration_secs\": 0.0,"), std::string::npos);
    // edited_at closes the file here only because there is no date source; when one is set, that
    // key comes after it.
    EXPECT_TRUE(text->ends_with("  \"edited_at\": null\n}")) << *text;
    auto again = deserialize_meeting_meta(*text);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *meta);
}

// Changes the first match only, and the searched piece has to occur in kMinimal. "recorded" stands
// there twice, as source type and as status, so callers pass a longer piece such as the whole
// status pair to hit the right one.
std::string with(std::string_view replace, std::string_view by) {
    std::string s = kMinimal;
    const size_t at = s.find(replace);
    EXPECT_NE(at, std::string::npos) << replace;
    s.replace(at, replace.size(), by);
    return s;
}

TEST(MeetingMeta, ReadsWhatTheFormAllows) {
    EnvGuard tz("TZ", "UTC");
    struct Case {
        std::string text;
        std::string check;  // what the read record must show
    };
    const std::string tail = R"(,"status":"recorded"})";
    // Each text bends one rule that the reader tolerates, and the word beside it picks the checks
    // in the loop below. A new word without a matching branch there would test no more than that
    // the text can be read.
    const std::vector<Case> cases = {
        {with(R"("status":"recorded")", R"("status":{"recorded":null})"), "status"},
        {with(R"(2025-01-01T00:00:00Z)", "2025-01-01 00:00:00utc"), "created"},
        {with(R"(2025-01-01T00:00:00Z)", "2025-01-01t01:00:00+01:00"), "created"},
        {with(R"({"type":"recorded"})", R"({"original":5,"type":"recorded","x":[1]})"), "recorded"},
        {with(R"("id":"m",)", R"("id":"m","error":null,"future":{"a":[{"b":1,"b":2}]},)"), "unknown"},
        {with(R"("id":"m",)", R"("id":"m","speaker_names":{"S1":"A","S1":"B"},)"), "later"},
        {with(R"("id":"m",)", R"("id":"m","duration_secs":12,"tracks":[["mic","mic.wav",48000]],)"), "track"},
        {with(R"("id":"m",)", R"("id":"m","date_source":{"file_name_day":null},"events":[[1.5,"hi"]],)"), "day"},
        {R"(["m","",  "2025-01-01T00:00:00Z",null,0,["imported","/x.wav"],[],[],[],"recorded"])", "array"},
    };
    for (const auto& c : cases) {
        auto meta = deserialize_meeting_meta(c.text);
        ASSERT_TRUE(meta) << c.text << ": " << meta.error().full();
        if (c.check == "status") {
            EXPECT_EQ(meta->status, MeetingStatus::Recorded);
        }
        // Both the form with a space and small "utc" and the one with an offset name the same
        // instant: 01:00 at +01:00 is midnight UTC.
        if (c.check == "created") {
            EXPECT_EQ(format_datetime(meta->created_at), "2025-01-01T00:00:00Z");
        }
        // Once the type says recorded, the other keys of the source are skipped, so a number under
        // "original" does no harm.
        if (c.check == "recorded") {
            EXPECT_TRUE(std::holds_alternative<Recorded>(meta->source));
        }
        // Unknown keys are skipped whatever they hold, even an object with the same key twice.
        if (c.check == "unknown") {
            EXPECT_FALSE(meta->error);
        }
        // In a map of names a repeated key is allowed and the last value wins, whereas a repeated
        // field of the record itself is refused.
        if (c.check == "later") {
            EXPECT_EQ(meta->speaker_names.at("S1"), "B");
        }
        if (c.check == "track") {
            EXPECT_EQ(meta->tracks.at(0), (TrackInfo{TrackKind::Mic, "mic.wav", 48000, 0}));
            EXPECT_NE(meeting_meta_to_text(*meta)->find("\"duration_secs\": 12.0,"), std::string::npos);
        }
        // An enum value may also come as an object with the variant as its key and null inside.
        if (c.check == "day") {
            EXPECT_EQ(meta->date_source, DateSource::FileNameDay);
            EXPECT_EQ(meta->events.at(0), (RecEvent{1.5, "hi"}));
            EXPECT_TRUE(meeting_meta_to_text(*meta)->ends_with("\"date_source\": \"file_name_day\"\n}"));
        }
        // The array form needs its first ten elements, since the required status is the tenth;
        // those after it take defaults. The same array cut to nine is among the refused cases.
        if (c.check == "array") {
            EXPECT_EQ(std::get<Imported>(meta->source).original, "/x.wav");
        }
    }
}

TEST(MeetingMeta, RefusesWithTheReadersMessages) {
    EnvGuard tz("TZ", "UTC");
    struct Case {
        std::string text;
        std::string message;
    };
    // Deep enough to pass the nesting limit even under an unknown key, whose content is otherwise
    // just skipped. Fourteen characters stand before the first bracket, so column 142 in the
    // expected message is the 128th opening one.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    const std::vector<Case> cases = {
        {with(R"(,"status":"recorded")", ""), "missing field `status` at line 1 column 86"},
        {with(R"("title":"")", R"("title":"","title":"")"), "duplicate field `title` at line 1 column 29"},
        {with(R"("id":"m",)", R"("id":"m","notes":null,)"), "invalid type: null, expected a string at line 1 column 22"},
        {with(R"("status":"recorded")", R"("status":"Recorded")"),
         "unknown variant `Recorded`, expected one of `recording`, `recorded`, `transcribing`, `transcribed`, "
         "`analyzing`, `analyzed`, `failed` at line 1 column 105"},
        {with(R"("status":"recorded")", R"("status":null)"), "expected value at line 1 column 96"},
        {with(R"("status":"recorded")", R"("status":{"recorded":1})"), "invalid type: integer `1`, expected unit at line 1 column 108"},
        {with("2025-01-01T00:00:00Z", "2025-01-01T00:00:00"), "premature end of input at line 1 column 55"},
        {with(R"("2025-01-01T00:00:00Z")", "5"), "invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 35"},
        {with(R"("id":"m",)", R"("id":"m","tracks":[{"kind":"mic","file":"a","sample_rate":16000.5}],)"),
         "invalid type: floating point `16000.5`, expected u32 at line 1 column 66"},
        {with(R"("id":"m",)", R"("id":"m","tracks":[{"kind":"mic","file":"a","sample_rate":-1}],)"),
         "invalid value: integer `-1`, expected u32 at line 1 column 61"},
        {with(R"("id":"m",)", R"("id":"m","tracks":[{"kind":"speaker","file":"a","sample_rate":1}],)"),
         "unknown variant `speaker`, expected one of `mic`, `system`, `mixed` at line 1 column 37"},
        {with(R"("id":"m",)", R"("id":"m","tracks":[{"kind":"mic","sample_rate":1}],)"), "missing field `file` at line 1 column 50"},
        {with(R"({"type":"recorded"})", R"({"type":"imported"})"), "missing field `original` at line 1 column 85"},
        {with(R"({"type":"recorded"})", R"({"type":"x"})"), "unknown variant `x`, expected `recorded` or `imported` at line 1 column 77"},
        {with(R"({"type":"recorded"})", R"("recorded")"), "invalid type: string \"recorded\", expected internally tagged enum Source at line 1 column 76"},
        {with(R"({"type":"recorded"})", R"(["imported"])"), "invalid length 0, expected struct variant Source::Imported with 1 element at line 1 column 78"},
        {R"(["m","","2025-01-01T00:00:00Z",null,0,["recorded"],[],[],[]])", "invalid length 9, expected struct MeetingMeta with 24 elements at line 1 column 60"},
        {"5", "invalid type: integer `5`, expected struct MeetingMeta at line 1 column 1"},
        {"\xEF\xBB\xBF" + std::string(kMinimal), "expected value at line 1 column 1"},
        {std::string(kMinimal) + " {}", "trailing characters at line 1 column 108"},
        {with(R"("id":"m",)", R"("id":"m","x":)" + deep + ","), "recursion limit exceeded at line 1 column 142"},
        {"{\n  \"id\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 9"},
    };
    // The columns are counted in the changed text, so any edit to kMinimal shifts them. A wrong
    // value is reported at its last character: in the notes case null fills columns 19 to 22 and
    // the message says 22. A missing field is reported at the closing brace, as with column 86 for
    // the status.
    for (const auto& c : cases) EXPECT_EQ(error_of(deserialize_meeting_meta(c.text)), c.message) << c.text;
}

TEST(MeetingMeta, ReadingReexpressesTheInstantInTheLocalZone) {
    EnvGuard tz("TZ", "UTC");
    auto meta = deserialize_meeting_meta(with("2025-01-01T00:00:00Z", "2025-01-01T10:15:30+01:00"));
    ASSERT_TRUE(meta);
    // 10:15:30 at +01:00 is 09:15:30 in UTC. The offset found in the file is not kept.
    EXPECT_NE(meeting_meta_to_text(*meta)->find("\"created_at\": \"2025-01-01T09:15:30Z\""), std::string::npos);
}

TEST(MeetingMeta, AnOriginalPathThatIsNotUtf8IsNotWritten) {
    testing::TempDir dir;
    MeetingMeta meta;
    // A path may hold any bytes on Linux, but JSON text must be valid UTF-8, and the byte FF
    // cannot occur in that.
    meta.source = Imported{std::filesystem::path("/x/\xFF.wav")};
    auto written = util::write_json(dir / "meeting.json", meta);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().full(), "path contains invalid UTF-8 characters");
    // The record is turned into text before a file is made, so the refusal leaves no empty or
    // partial meeting.json.
    EXPECT_FALSE(std::filesystem::exists(dir / "meeting.json"));
    EXPECT_FALSE(serialize_meeting_meta(meta));
}

TEST(MeetingMeta, ANonFiniteDurationFailsTheSaveAndKeepsTheFile) {
    testing::TempDir dir;
    MeetingMeta meta;
    // A good record is saved first so that there is something to lose when the next save fails.
    ASSERT_TRUE(util::write_json(dir / "meeting.json", meta));
    const std::string before = *util::read_file(dir / "meeting.json");
    // JSON has no way to write infinity. The save has to stop with an error that names the field,
    // and the earlier text must still be there in full.
    meta.events.push_back(RecEvent{std::numeric_limits<double>::infinity(), "x"});
    auto written = util::write_json(dir / "meeting.json", meta);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().full(), "`at_secs` is not a finite number");
    EXPECT_EQ(*util::read_file(dir / "meeting.json"), before);
}

TEST(MeetingMeta, ValueFormListsKeysAlphabetically) {
    EnvGuard tz("TZ", "UTC");
    auto meta = deserialize_meeting_meta(kMinimal);
    ASSERT_TRUE(meta);
    auto value = serialize_meeting_meta(*meta);
    ASSERT_TRUE(value);
    // The value form sorts its keys, so it runs from apps to voice_names, while the text form
    // keeps the record's own order and ends with edited_at or date_source.
    EXPECT_EQ(value->begin().key(), "apps");
    EXPECT_EQ(std::prev(value->end()).key(), "voice_names");
    // Both forms follow the same rule for empty fields: the date source is left out, the end is
    // present as null.
    EXPECT_FALSE(value->contains("date_source"));
    EXPECT_EQ((*value)["source"], (nlohmann::json{{"type", "recorded"}}));
    EXPECT_TRUE((*value)["ended_at"].is_null());
}

TEST(MeetingMeta, EnumTextsConvertBothWaysAndOnlyExactly) {
    EXPECT_EQ(to_text(MeetingStatus::Transcribed), "transcribed");
    EXPECT_EQ(date_source_from_text("file_time"), DateSource::FileTime);
    EXPECT_EQ(track_kind_from_text("system"), TrackKind::System);
    // Matching is by exact case: "Failed" is not "failed", and the result is empty rather than a
    // nearby value.
    EXPECT_FALSE(meeting_status_from_text("Failed"));
}

}  // namespace
}  // namespace sorvik::model
