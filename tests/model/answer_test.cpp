/*
 * Checks how analysis_from_value turns an already parsed JSON value into an Analysis. The tests go
 * from the shapes it accepts, through the looser forms of follow-up entries, to the inputs it
 * refuses, where the exact message counts. A parsed value no longer knows its place in the text,
 * so these messages carry no line or column.
 */
#include <gtest/gtest.h>

#include "model/model.hpp"

namespace sorvik::model {
namespace {

using nlohmann::json;

// An accepted input gives "(read)", so a case that should have been refused fails as a plain text
// mismatch. The text itself must be valid JSON, because json::parse throws otherwise.
std::string read_error(const char* text) {
    auto a = analysis_from_value(json::parse(text));
    return a ? "(read)" : a.error().full();
}

TEST(AnswerReader, AcceptsEveryShapeTheRecordCanHold) {
    // Keys are matched by exact case, so "Task" is unknown and skipped while "task" counts.
    // Neither the time nor the priority is checked for sense: -5 and "whenever" are stored as they
    // come.
    auto a = analysis_from_value(json::parse(R"({
        "title": "T", "project": null, "generated_at": null, "follow_ups": null,
        "action_items": [["Plan", "Bo"], {"Task": "ignored", "task": "Call", "at": -5, "priority": "whenever"}],
        "speakers": [{"label": "S1", "name": "Ana", "role": null}],
        "chapters": [{"title": "Intro"}, [75, "Next"]],
        "unknown": {"deep": [[[[true]]]]}
    })"));
    ASSERT_TRUE(a) << a.error().full();
    EXPECT_EQ(a->title, "T");
    EXPECT_TRUE(a->follow_ups.empty());
    // An array fills the fields in their declared order and may stop early; what is left keeps its
    // default.
    EXPECT_EQ(a->action_items.at(0), (ActionItem{.task = "Plan", .owner = "Bo"}));
    EXPECT_EQ(a->action_items.at(1), (ActionItem{.task = "Call", .priority = "whenever", .at = -5.0}));
    EXPECT_FALSE(a->speakers.at(0).role);
    EXPECT_EQ(a->chapters.at(0).start, 0.0);
    // The integer 75 is taken as a floating point start, and the absent third element leaves the
    // summary empty.
    EXPECT_EQ(a->chapters.at(1), (Chapter{75, "Next", ""}));

    for (const char* empty : {"{}", "[]"}) EXPECT_EQ(*analysis_from_value(json::parse(empty)), Analysis{});
    auto pair = analysis_from_value(json::parse(R"(["Title", "Summary"])"));
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->summary, "Summary");
}

TEST(AnswerReader, FollowUpEntries) {
    auto a = analysis_from_value(json::parse(R"({"follow_ups": ["Send invoice", {}, [], {"item": "x", "status": "waiting"}]})"));
    ASSERT_TRUE(a) << a.error().full();
    // A bare string becomes the item. Both {} and [] count as entries with everything at its
    // default, so they are kept in the list and not dropped.
    EXPECT_EQ(a->follow_ups, (std::vector<FollowUp>{{.item = "Send invoice"}, {}, {}, {.item = "x", .status = "waiting"}}));

    // The reason found inside an entry is not passed on: a wrong type, a wrong field and one
    // element too many all end in the same sentence.
    for (const char* bad : {R"({"follow_ups": [1]})", R"({"follow_ups": [true]})", R"({"follow_ups": [null]})",
                            R"({"follow_ups": [{"item": 5}]})", R"({"follow_ups": [["a","b",null,null,null,null,null]]})"}) {
        EXPECT_EQ(read_error(bad), "data did not match any variant of untagged enum Either") << bad;
    }
}

TEST(AnswerReader, RefusesWhatTheRecordCannotHold) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {R"("notes")", "invalid type: string \"notes\", expected struct Analysis"},
        {"null", "invalid type: null, expected struct Analysis"},
        {R"({"title": null})", "invalid type: null, expected a string"},
        {R"({"key_points": null})", "invalid type: null, expected a sequence"},
        {R"({"key_points": "one"})", "invalid type: string \"one\", expected a sequence"},
        {R"({"key_points": [1]})", "invalid type: integer `1`, expected a string"},
        {R"({"action_items": [{"owner": 3}]})", "invalid type: integer `3`, expected a string"},
        {R"({"action_items": [{"due": 1.5}]})", "invalid type: floating point `1.5`, expected a string"},
        {R"({"decisions": [{"at": "01:15"}]})", "invalid type: string \"01:15\", expected f64"},
        {R"({"chapters": [{"start": null}]})", "invalid type: null, expected f64"},
        {R"({"speakers": [{"name": null}]})", "invalid type: null, expected a string"},
        {R"({"action_items": ["do it"]})", "invalid type: string \"do it\", expected struct ActionItem"},
        {R"({"action_items": [[1, 2, 3, 4, 5, 6, 7]]})", "invalid length 7, expected fewer elements in array"},
        {R"([1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16])", "invalid length 16, expected fewer elements in array"},
        {R"({"title": 1, "action_items": 2})", "invalid type: integer `2`, expected a sequence"},
        {R"({"extra": [{"items": [false]}]})", "invalid type: boolean `false`, expected a string"},
        {R"({"generated_at": 5})", "invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
        {R"({"generated_at": "yesterday"})", "input contains invalid characters"},
        {R"({"follow_ups": {}})", "invalid type: map, expected a sequence"},
    };
    // Two results depend on order. With both "title" and "action_items" wrong, the latter is
    // reported, since the parsed object keeps its keys sorted. An array that is too long is
    // refused for its length before its elements are looked at: the seven numbers give "invalid
    // length 7", although 1 is not a valid task either.
    for (const auto& [text, message] : cases) EXPECT_EQ(read_error(text), message) << text;
}

}  // namespace
}  // namespace sorvik::model
