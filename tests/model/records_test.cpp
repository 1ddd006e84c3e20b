/*
 * Checks the other stored records, namely transcripts, analyses, projects and voice profiles, and
 * the date functions they rely on. Each kind is read from short JSON texts and compared with the
 * expected fields or the exact error, position included; written() shows what would be saved.
 * Sample files are also read and saved again, and must come out unchanged. Times are shown in the
 * local zone, so tests that compare them set TZ before they read.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "model/model.hpp"
#include "support/testing.hpp"
#include "util/atomic.hpp"

namespace sorvik::model {
namespace {

using sorvik::testing::EnvGuard;

// Supplies the expected bytes for the round trip. A file that cannot be read is reported by name
// and yields an empty text.
std::string fixture(const std::string& name) {
    auto text = util::read_file(std::filesystem::path(SORVIK_TEST_DATA) / "model" / name);
    EXPECT_TRUE(text.has_value()) << name;
    return text ? *text : "";
}

// Works for any record type. Success gives "(read)", so an input wrongly accepted fails the
// comparison with a clear text.
template <class T>
std::string error_of(const Result<T>& r) {
    return r ? "(read)" : r.error().full();
}

// Puts a failed conversion into the returned text, so the comparison that follows shows the reason
// and there is no access to an empty result.
template <class T>
std::string written(const T& record) {
    auto text = util::to_pretty_json(record);
    return text ? *text : "(failed: " + text.error().full() + ")";
}

TEST(RecordFiles, RoundTripByteForByte) {
    testing::TempDir dir;
    struct Case {
        std::string file;
        std::string zone;
    };
    // The zone belongs to the sample: offsets are written for the local zone, so another one would
    // change the text of any time in the file.
    const std::vector<Case> cases = {
        {"transcript.json", "UTC"},
        {"analysis.json", "Asia/Tokyo"},
        {"project.json", "Europe/Berlin"},
        {"voices.json", "UTC"},
    };
    // The pointer only tells the compiler which record type to use; it is null and is not read. A
    // fatal ASSERT in here leaves the lambda alone, so the remaining files are still checked.
    const auto round_trip = [&]<class T>(const Case& c, T*) {
        const std::string text = fixture(c.file);
        auto record = util::read_json<T>(std::filesystem::path(SORVIK_TEST_DATA) / "model" / c.file);
        ASSERT_TRUE(record) << record.error().full();
        ASSERT_TRUE(util::write_json(dir / c.file, *record));
        EXPECT_EQ(*util::read_file(dir / c.file), text) << c.file;
    };
    for (const auto& c : cases) {
        // Set inside the loop, because each file needs its own zone in place both while it is read
        // and while it is written.
        EnvGuard tz("TZ", c.zone);
        if (c.file == "transcript.json") round_trip(c, static_cast<Transcript*>(nullptr));
        if (c.file == "analysis.json") round_trip(c, static_cast<Analysis*>(nullptr));
        if (c.file == "project.json") round_trip(c, static_cast<Project*>(nullptr));
        if (c.file == "voices.json") round_trip(c, static_cast<MeetingVoices*>(nullptr));
    }
}

TEST(Transcript, WritesOnlyTheKeysALineHas) {
    // Fields that are not set here, such as the confidence, must not appear in the text at all,
    // unlike the null that other records write. Whole seconds still get ".0", so 12 becomes 12.0.
    Segment line{.id = 7, .start = 12, .end = 13.5, .speaker = "S", .track = TrackKind::Mixed, .text = "x"};
    EXPECT_EQ(written(line),
              "{\n  \"id\": 7,\n  \"start\": 12.0,\n  \"end\": 13.5,\n  \"speaker\": \"S\",\n  \"track\": \"mixed\",\n"
              "  \"text\": \"x\"\n}");
    // A confidence that is present but not a number is different from an absent one: the key is
    // written, with null as its value.
    line.confidence = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(written(line).ends_with("\"confidence\": null\n}"));
    auto back = deserialize_segment(written(line));
    ASSERT_TRUE(back);
    // Null reads back as no confidence, so such a value does not survive a save and a load.
    EXPECT_FALSE(back->confidence);
}

TEST(Transcript, ReadsDefaultsAndArrayForms) {
    // The first segment is an array with the six required values in order; the second is an object
    // with the track in its long form and an unknown key "who", which is skipped.
    auto t = deserialize_transcript(R"({"segments":[[1,0,1,"ME","mic","a"],
        {"id":2,"start":1,"end":2,"speaker":"R","track":{"system":null},"text":"b","confidence":null,"who":1}],
        "language":null})");
    ASSERT_TRUE(t) << t.error().full();
    EXPECT_EQ(t->segments.size(), 2u);
    EXPECT_EQ(t->segments[1].track, TrackKind::System);
    EXPECT_FALSE(t->language);
    EXPECT_TRUE(written(*t).ends_with("\"language\": null,\n  \"engine\": \"\",\n  \"speakers\": {}\n}"));
    // The outer array stands for the transcript and the inner one for its segments, the only
    // required field. A plain [] would lack it.
    auto empty = deserialize_transcript(R"([[]])");
    ASSERT_TRUE(empty);
    EXPECT_EQ(written(*empty), "{\n  \"segments\": [],\n  \"language\": null,\n  \"engine\": \"\",\n  \"speakers\": {}\n}");
}

TEST(Transcript, RefusesWithTheReadersMessages) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"segments":[{"id":1,"start":0,"end":1,"speaker":"S","text":""}]})", "missing field `track` at line 1 column 63"},
        {R"({"segments":[{"id":-1}]})", "invalid value: integer `-1`, expected u64 at line 1 column 21"},
        {R"({"segments":[{"id":1.5}]})", "invalid type: floating point `1.5`, expected u64 at line 1 column 22"},
        {R"({"segments":[[1,0,1,"S","mixed"]]})", "invalid length 5, expected struct Segment with 10 elements at line 1 column 32"},
        {R"({"segments":[{"id":1,"start":"0"}]})", "invalid type: string \"0\", expected f64 at line 1 column 32"},
        {R"({"segments":[{"corrected":1}]})", "invalid type: integer `1`, expected a boolean at line 1 column 27"},
        {R"({"language":"en"})", "missing field `segments` at line 1 column 17"},
        {R"({"segments":[],"speakers":{"S1":null}})", "invalid type: null, expected a string at line 1 column 36"},
        {R"({"segments":[]} x)", "trailing characters at line 1 column 17"},
        {R"("t")", "invalid type: string \"t\", expected struct Transcript at line 1 column 3"},
    };
    // The position is part of the check. For the segment without a track, column 63 is the closing
    // brace, the first place where the reader can know that the key will not come. The array of
    // five values is one short of the required six, even though the message names all ten fields.
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(deserialize_transcript(text)), message) << text;
}

TEST(Transcript, ValueTreeSortsKeysAndWidensTheConfidence) {
    Transcript t;
    t.segments.push_back(Segment{.id = 1, .speaker = "S1", .text = "a", .confidence = 0.93f});
    t.speakers = {{"R2", "Cy"}, {"L1", "Bo"}};
    // The value form holds numbers as double, so 0.93f shows up as about 0.930000007. The text
    // form writes the shortest number that gives the same float, which is 0.93.
    const nlohmann::json v = serialize_transcript(t);
    EXPECT_EQ(v["segments"][0].begin().key(), "confidence");
    EXPECT_EQ(v["segments"][0]["confidence"].get<double>(), static_cast<double>(0.93f));
    EXPECT_EQ(v["speakers"].begin().key(), "L1");
    EXPECT_NE(written(t).find("\"confidence\": 0.93\n"), std::string::npos);
    // R2 was put in first, but the names come out sorted by label, so saving the same speakers
    // gives the same text whatever order they were added in.
    EXPECT_LT(written(t).find("\"L1\""), written(t).find("\"R2\""));
}

TEST(Transcript, SpeakerDisplayNames) {
    // L, R or S followed by digits is spelled out with the digits copied as they are, so "L07"
    // keeps its zero. No digits at all also passes and leaves a space at the end. Anything else
    // after the letter, as in "L2b" or the last case, whose extra character is not an ASCII digit,
    // returns the label unchanged. ME must match exactly.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"ME", "Me"}, {"L2", "Room speaker 2"}, {"R10", "Remote speaker 10"}, {"S3", "Speaker 3"},
        {"L07", "Room speaker 07"}, {"L", "Room speaker "}, {"S", "Speaker "}, {"L2b", "L2b"}, {"me", "me"},
        {"ME1", "ME1"}, {"X1", "X1"}, {"S\xD9\xA3", "S\xD9\xA3"},
    };
    for (const auto& [label, name] : cases) EXPECT_EQ(speaker_display_name(label), name) << label;
}

TEST(AnalysisFile, EmptyObjectAndArrayWriteAllFifteenKeys) {
    // The third text has nothing usable in it: null follow-ups mean an empty list, "Title" differs
    // in case from the real key, and unknown content is skipped at any depth. It must give the
    // same record as the two empty ones.
    for (const char* text : {"{}", "[]", R"({"follow_ups":null,"Title":5,"extra_":{"deep":[[[true]]]}})"}) {
        auto a = deserialize_analysis_text(text);
        ASSERT_TRUE(a) << text << ": " << a.error().full();
        EXPECT_EQ(*a, Analysis{});
        const std::string out = written(*a);
        // Unlike a segment, an analysis writes every key, so empty lists and null values appear in
        // the file.
        EXPECT_NE(out.find("\"follow_ups\": [],\n  \"project\": null,"), std::string::npos);
        EXPECT_TRUE(out.ends_with("\"backend\": \"\",\n  \"generated_at\": null\n}"));
    }
}

TEST(AnalysisFile, ReadsLenientShapes) {
    auto a = deserialize_analysis_text(R"({
        "follow_ups": ["Send invoice", ["Call", "done", null, "2025-01-02"], {}],
        "action_items": [{"priority": "urgent"}, ["Plan", "Bo"]],
        "chapters": [{"title": "Intro"}],
        "decisions": [["Ship", null, 75]]})");
    ASSERT_TRUE(a) << a.error().full();
    EXPECT_EQ(a->follow_ups.at(0), (FollowUp{.item = "Send invoice"}));
    // The array gives item, status, update and from in that order; null leaves the update empty,
    // and the last two fields are not reached.
    EXPECT_EQ(a->follow_ups.at(1), (FollowUp{.item = "Call", .status = "done", .from = "2025-01-02"}));
    EXPECT_EQ(a->follow_ups.at(2), FollowUp{});
    EXPECT_EQ(a->action_items.at(0).priority, "urgent");
    EXPECT_EQ(a->action_items.at(1), (ActionItem{.task = "Plan", .owner = "Bo"}));
    // The third position of a decision is its time, so 75 lands in "at" while null leaves the
    // second one empty.
    EXPECT_EQ(a->decisions.at(0).at, 75.0);
    const std::string out = written(*a);
    EXPECT_NE(out.find("\"start\": 0.0,"), std::string::npos);
    // A bare string is not written back as one: the saved entry is a full object, with an empty
    // status and a null update.
    EXPECT_NE(out.find("\"item\": \"Send invoice\",\n      \"status\": \"\",\n      \"update\": null,"), std::string::npos);
}

TEST(AnalysisFile, RefusesWithTheReadersMessages) {
    // Any mismatch inside a follow-up entry gives this one sentence, and only the position tells
    // the cases apart. Broken JSON is different: the trailing comma keeps its own message.
    const char* either = "data did not match any variant of untagged enum Either";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"follow_ups":[5]})", fmt::format("{} at line 1 column 16", either)},
        {R"({"follow_ups":[{"item":5}]})", fmt::format("{} at line 1 column 24", either)},
        {R"({"follow_ups":[{"item":"a","item":"b"}]})", fmt::format("{} at line 1 column 34", either)},
        {R"({"follow_ups":[["a","b",null,null,null,null,null]]})", fmt::format("{} at line 1 column 44", either)},
        {R"({"follow_ups":[{"item":"a",}]})", "trailing comma at line 1 column 28"},
        {R"({"follow_ups":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 17"},
        {R"({"key_points":null})", "invalid type: null, expected a sequence at line 1 column 18"},
        {R"({"title":null})", "invalid type: null, expected a string at line 1 column 13"},
        {R"({"action_items":["do it"]})", "invalid type: string \"do it\", expected struct ActionItem at line 1 column 24"},
        {R"({"decisions":[{"at":"00:01"}]})", "invalid type: string \"00:01\", expected f64 at line 1 column 27"},
        {R"({"chapters":[{"start":null}]})", "invalid type: null, expected f64 at line 1 column 26"},
        {R"({"title":"a","title":"a"})", "duplicate field `title` at line 1 column 21"},
        {R"([1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1])", "invalid type: integer `1`, expected a string at line 1 column 2"},
        {R"(["","",[],[],[],[],[],[],[],[],[],null,[],"",null,1])", "trailing characters at line 1 column 51"},
        {R"({"generated_at":"2025-03-04 10:00"})", "premature end of input at line 1 column 34"},
        {R"({"speakers":[{"name":null}]})", "invalid type: null, expected a string at line 1 column 25"},
    };
    // This reader works through the text from the front, so it names the first problem it meets.
    // Sixteen ones fail on the first, because a title must be a string, not on the length as when
    // reading a parsed value. With fifteen good elements, the sixteenth at column 51 counts as
    // trailing characters.
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(deserialize_analysis_text(text)), message) << text;
}

TEST(AnalysisFile, ReadsAsOneMemberOfALargerFile) {
    // The analysis sits between two other members, so the test shows that the reader takes exactly
    // its own value and leaves the rest to the caller.
    util::JsonPull pull(R"({"language": "de", "analysis": {"title": "Haushalt"}, "after": 1})");
    ASSERT_TRUE(pull.begin_object());
    std::string key;
    std::optional<Analysis> found;
    // next_key gives false at the end of the object, which ends the loop. After each key its value
    // has to be used up, by read_analysis or by skip, before the next key can be asked for.
    while (*pull.next_key(key)) {
        if (key == "analysis") {
            auto a = read_analysis(pull);
            ASSERT_TRUE(a) << a.error().full();
            found = *a;
        } else {
            ASSERT_TRUE(pull.skip());
        }
    }
    // The closing check would fail if the analysis reader had stopped too early or gone too far.
    EXPECT_TRUE(pull.finish());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "Haushalt");
}

TEST(AnalysisFile, GeneratedAtCarriesTheLocalOffsetAndAFractionOnlyWhenNonZero) {
    EnvGuard tz("TZ", "Asia/Tokyo");
    auto a = deserialize_analysis_text(R"({"generated_at":"2025-03-04T01:00:00Z"})");
    ASSERT_TRUE(a);
    // 01:00 UTC is 10:00 in Tokyo, and with no fraction of a second none is written.
    EXPECT_EQ(format_datetime(*a->generated_at), "2025-03-04T10:00:00+09:00");
    // Only the instant is moved; the offset stored beside it stays, so the text still ends in
    // +09:00.
    a->generated_at->instant += std::chrono::milliseconds(500);
    EXPECT_EQ(format_datetime(*a->generated_at), "2025-03-04T10:00:00.500+09:00");
    auto v = analysis_to_value(*a);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->begin().key(), "action_items");
    EXPECT_EQ((*v)["generated_at"], "2025-03-04T10:00:00.500+09:00");
}

TEST(ProjectFile, ReadsDefaultsAndRefusesBadValues) {
    EnvGuard tz("TZ", "UTC");
    // "Name" is unknown because of its capital letter and does not clash with "name"; were the two
    // treated alike, this would be a duplicate field.
    auto only = deserialize_project(R"({"id":"acme","Name":"x","name":"Acme","extra":{"a":[{"b":[]}]}})");
    ASSERT_TRUE(only) << only.error().full();
    EXPECT_EQ(only->name, "Acme");
    // Not given in the text, so the default colour applies. No field of a project is required,
    // which is why {} gives a default Project below.
    EXPECT_EQ(only->color, "#5b8def");
    EXPECT_FALSE(only->archived || only->created_at);
    EXPECT_EQ(*deserialize_project("{}"), Project{});
    auto arr = deserialize_project(R"(["a","A","d"])");
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->description, "d");
    // An explicit null is accepted for the creation time, as it is optional, while the same null
    // for the name is refused in the cases below.
    EXPECT_FALSE(deserialize_project(R"({"created_at":null})")->created_at);
    EXPECT_EQ(format_datetime(*deserialize_project(R"({"created_at":"2024-05-06T09:30:00Z"})")->created_at),
              "2024-05-06T09:30:00Z");

    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"created_at":"soon"})", "input contains invalid characters at line 1 column 20"},
        {R"({"name":null})", "invalid type: null, expected a string at line 1 column 12"},
        {R"({"participants":"Ana"})", "invalid type: string \"Ana\", expected a sequence at line 1 column 21"},
        {R"({"name":"a","name":"a"})", "duplicate field `name` at line 1 column 19"},
        {R"({"archived":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 17"},
        {R"(["","","",[],[],"","",false,null,[],""])", "trailing characters at line 1 column 37"},
        {"[]x", "trailing characters at line 1 column 3"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    // An array may be shorter than the ten fields but not longer: the eleventh element, at column
    // 37, is trailing text. A repeated name is refused even when both values agree. An empty text
    // is reported at column 0, since not one character was read.
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(deserialize_project(text)), message) << text;
}

TEST(VoicesFile, RefusesProfilesItCannotHold) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"speakers":{"ME":{"embedding":[0.5,"x"],"secs":1}}})", "invalid type: string \"x\", expected f32 at line 1 column 39"},
        {R"({"speakers":{"ME":{"embedding":[]}}})", "missing field `secs` at line 1 column 34"},
        {R"({})", "missing field `speakers` at line 1 column 2"},
    };
    // Profiles have few defaults. The length in seconds is required even when the embedding is
    // empty, and a file without speakers is refused where an empty project would be accepted.
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(deserialize_meeting_voices(text)), message) << text;
}

TEST(Dates, FormAndParse) {
    using namespace std::chrono;
    const auto at = sys_days{2025y / 3 / 4} + 9h + 15min + 30s;
    // Each pair is an instant and an offset, and the text shows the local time: 09:15:30 less 5:30
    // is 03:45:30. A fraction is written with three, six or nine digits, whichever is the fewest
    // that loses nothing: 250 ms gives .250, 5 microseconds .000005, and 123456700 ns needs all
    // nine.
    const std::vector<std::pair<DateTime, std::string>> forms = {
        {{at, 1h}, "2025-03-04T10:15:30+01:00"},
        {{at + 250ms, 1h}, "2025-03-04T10:15:30.250+01:00"},
        {{at + 123456700ns, 0s}, "2025-03-04T09:15:30.123456700Z"},
        {{at + 5us, -(5h + 30min)}, "2025-03-04T03:45:30.000005-05:30"},
    };
    for (const auto& [t, text] : forms) EXPECT_EQ(format_datetime(t), text);

    EnvGuard tz("TZ", "UTC");
    // Reading is loose about the separator and the case of "UTC", but not about the rest. A tenth
    // digit of the fraction is cut off, not rounded; 29 February is refused because 2025 is no
    // leap year; and a time without an offset ends too early.
    const std::vector<std::pair<std::string, std::string>> parses = {
        {"2025-03-04T10:15:30+01:00", "2025-03-04T09:15:30Z"},
        {"2025-03-04 09:15:30.1234567891Z", "2025-03-04T09:15:30.123456789Z"},
        {"2025-03-04t09:15:30UtC", "2025-03-04T09:15:30Z"},
        {"2025-03-04T09:15:30", "premature end of input"},
        {"2025-02-29T09:15:30Z", "input is out of range"},
        {"2025-03-04T09:15:30Zz", "trailing input"},
        {"2025-03-04X09:15:30Z", "input contains invalid characters"},
        // Only what the clock can hold (1677 to 2262 in nanoseconds): beyond, it once wrapped
        // round to another century.
        {"9999-12-31T23:59:59Z", "input is out of range"},
        {"0001-01-01T00:00:00Z", "input is out of range"},
        {"2262-04-12T00:00:00+01:00", "input is out of range"},
        {"2261-12-31T23:59:59.5Z", "2261-12-31T23:59:59.500Z"},
        {"1678-01-01T00:00:00-12:00", "1678-01-01T12:00:00Z"},
    };
    for (const auto& [text, want] : parses) {
        auto t = parse_datetime(text);
        // The error is compared as bare text. The line and column seen in the file tests are added
        // by the JSON reader, not by the date parser.
        EXPECT_EQ(t ? format_datetime(*t) : t.error(), want) << text;
    }
}

TEST(Dates, LocalOffsetFollowsDaylightSavingChanges) {
    EnvGuard tz("TZ", "Europe/Berlin");
    // The first two instants are one second apart, yet the clock jumps from 01:59:59 to 03:00:00.
    // The last two are an hour apart and both read 02:30, so only the offset tells them apart. The
    // offset has to be looked up for each instant; one fixed for the zone would fail here.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2025-03-30T00:59:59Z", "2025-03-30T01:59:59+01:00"},
        {"2025-03-30T01:00:00Z", "2025-03-30T03:00:00+02:00"},
        {"2025-10-26T00:30:00Z", "2025-10-26T02:30:00+02:00"},
        {"2025-10-26T01:30:00Z", "2025-10-26T02:30:00+01:00"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(format_datetime(*parse_datetime(text)), want) << text;
}

}  // namespace
}  // namespace sorvik::model
