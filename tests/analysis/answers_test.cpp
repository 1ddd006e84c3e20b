#include "analysis/answers.hpp"

#include <deque>
#include <mutex>

#include <gtest/gtest.h>

#include "support/testing.hpp"

namespace sorvik::analysis {
namespace {

using nlohmann::json;
using testing::EnvGuard;
using testing::TempDir;

// Answers from a script, one per call, and remembers what it was asked.
class ScriptedBackend : public llm::LlmBackend {
public:
    explicit ScriptedBackend(std::deque<Result<std::string>> answers) : answers_(std::move(answers)) {}
    std::string name() const override { return "openai:scripted"; }
    Result<std::string> complete(const llm::LlmRequest& request) const override {
        std::lock_guard lock(mutex_);
        asked.push_back(request);
        if (answers_.empty()) return fail_msg("no more answers");
        auto next = std::move(answers_.front());
        answers_.pop_front();
        return next;
    }
    mutable std::vector<llm::LlmRequest> asked;

private:
    mutable std::mutex mutex_;
    mutable std::deque<Result<std::string>> answers_;
};

TEST(Answers, ParsesWrappedFencedAndTrailingCommaAnswersAndRejectsTheRest) {
    struct Case {
        const char* answer;
        std::optional<json> expected;
    };
    const Case cases[] = {
        {R"({"a":1})", json{{"a", 1}}},
        {"Here you go:\n```json\n{\"a\": {\"b\": \"x}\"}}\n```\nHope it helps {not json", json{{"a", {{"b", "x}"}}}}},
        {"Here you go:\n```json\n{\"a\": {\"b\": \"say \\\"hi\\\"\"}}\n```\nDone.", json{{"a", {{"b", "say \"hi\""}}}}},
        {"{\"a\": [1, 2, ], \"b\": 3 ,\n }", json{{"a", {1, 2}}, {"b", 3}}},
        {"{\"a\": 1 \"b\": 2}", std::nullopt},   // missing comma
        {"{a: 1}", std::nullopt},                // unquoted key
        {"[{\"a\": 1}]", std::nullopt},          // an array is not an object
        {"[{\"a\": 1},]", std::nullopt},         // not even after the comma pass
        {"{\"a\": [1, 2", std::nullopt},         // truncated
        {"no json here", std::nullopt},
        {"} before {", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(parse_answer(c.answer), c.expected);
    }
}

TEST(Answers, RepairsOnceWithTheFirstAnswerAndKeepsProviderErrors) {
    TempDir home;
    EnvGuard env("SORVIK_HOME", home.path().string());
    llm::LlmRequest request{.system = "sys", .prompt = "p", .images = {"a.png"}, .work_dir = home.path(),
                            .max_tokens = 77, .wants_json = true};

    ScriptedBackend ok({std::string("ok {\"a\": 1,} ok")});
    EXPECT_EQ(parse_or_repair_json(ok, "notes", "1/2", "", request).value(), (json{{"a", 1}}));
    EXPECT_EQ(ok.asked.size(), 1u);

    ScriptedBackend repaired({std::string("[{\"a\": 1}]"), std::string("{\"a\": 2}")});
    EXPECT_EQ(parse_or_repair_json(repaired, "notes", "", request).value(), (json{{"a", 2}}));
    ASSERT_EQ(repaired.asked.size(), 2u);
    const llm::LlmRequest& fix = repaired.asked[1];
    EXPECT_EQ(fix.system, "You fix malformed JSON. Output only the corrected JSON object, nothing else.");
    EXPECT_EQ(fix.prompt,
              "The following was supposed to be a single valid JSON object but is malformed or wrapped in other "
              "text. Return the same content as one valid JSON object.\n\n[{\"a\": 1}]");
    EXPECT_TRUE(fix.images.empty());
    EXPECT_EQ(fix.work_dir, home.path());
    EXPECT_EQ(fix.max_tokens, 77u);
    EXPECT_TRUE(fix.wants_json);

    ScriptedBackend broken({fail_msg("HTTP 500: down")});
    auto error = parse_or_repair_json(broken, "refine", "", request);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().full(), "HTTP 500: down");
    EXPECT_EQ(broken.asked.size(), 1u);  // no repair for a failed request

    ScriptedBackend repair_fails({std::string("nope"), fail_msg("HTTP 429: slow down")});
    EXPECT_EQ(parse_or_repair_json(repair_fails, "notes", "", request).error().full(), "HTTP 429: slow down");
}

TEST(Answers, UnrepairableAnswerReportsItsFirst300Characters) {
    TempDir home;
    EnvGuard env("SORVIK_HOME", home.path().string());
    std::string japanese;
    for (int i = 0; i < 400; ++i) japanese += "議";
    ScriptedBackend backend({japanese, std::string("still nothing")});
    auto result = parse_or_repair_json(backend, "notes", "merge", {});
    ASSERT_FALSE(result);
    std::string start;
    for (int i = 0; i < 300; ++i) start += "議";
    EXPECT_EQ(result.error().full(), "the LLM did not return valid JSON. Start of answer: " + start);
    EXPECT_EQ(backend.asked.size(), 2u);
}

TEST(Answers, ReadsTimestamps) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"75", 75},       {"75.5", 75.5},     {"12:34", 754},      {"1:02:03", 3723}, {"[01:02:03]", 3723},
        {"(00:12)", 12},  {" [ 1 : 75 ] ", 135}, {"12:34.5", 754.5}, {"-1:30", -30},   {"1e2", 100},
        {"1:2:3:4", std::nullopt}, {"   ", std::nullopt}, {"soon", std::nullopt}, {"1::2", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_timestamp(c.text), c.seconds);
    }
}

TEST(Answers, WritesTimestampText) {
    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{59.9, "00:59"},         {3599, "59:59"},        {3600, "01:00:00"}, {-5, "00:00"},
                          {7, "00:07"},            {43389, "12:03:09"},    {360000, "100:00:00"},
                          {1e30, "5124095576030431:00:15"}};
    for (const auto& c : cases) EXPECT_EQ(timestamp_text(c.seconds), c.text) << c.seconds;
}

TEST(Answers, TimestampKeysAreConvertedAndNeverDescendedInto) {
    json notes = json::parse(R"({
        "chapters": [{"start": "", "title": "a"}, {"start": null}, {"start": "[01:02:03]"}],
        "decisions": [{"at": "soon"}, {"at": null}, {"at": 95}, {"at": "inf"}],
        "extra": {"at": {"start": "1:00"}, "when": "1:00"}
    })");
    walk_json_entries(notes, timestamp_text_to_seconds);
    EXPECT_EQ(notes["chapters"][0]["start"], 0.0);
    EXPECT_EQ(notes["chapters"][1]["start"], 0.0);
    EXPECT_EQ(notes["chapters"][2]["start"], 3723.0);
    EXPECT_TRUE(notes["decisions"][0]["at"].is_null());
    EXPECT_TRUE(notes["decisions"][1]["at"].is_null());
    EXPECT_EQ(notes["decisions"][2]["at"], 95);
    EXPECT_TRUE(notes["decisions"][3]["at"].is_null());
    EXPECT_EQ(notes["extra"]["at"], (json{{"start", "1:00"}}));  // an object under "at" is left alone
    EXPECT_EQ(notes["extra"]["when"], "1:00");
}

TEST(Answers, NormalisesLooseNotesShapes) {
    json notes = json::parse(R"({
        "action_items": ["Send the deck",
                         {"task": "Call", "owner": " Unassigned", "due": " N/A ", "priority": "unknown",
                          "context": "  keep  "},
                         {"task": "Ship", "owner": "Platform team"}],
        "decisions": ["Go ahead"],
        "clarifications": ["Which region?"],
        "follow_ups": [{"item": "Budget", "status": "  Not Discussed ", "owner": "unknown", "from": "none",
                        "update": "N/A"},
                       {"item": "Hiring", "status": "in-progress"}]
    })");
    auto analysis = normalize_notes_json(notes);
    ASSERT_TRUE(analysis) << analysis.error().full();
    ASSERT_EQ(analysis->action_items.size(), 3u);
    EXPECT_EQ(analysis->action_items[0].task, "Send the deck");
    EXPECT_FALSE(analysis->action_items[0].owner.has_value());
    EXPECT_FALSE(analysis->action_items[1].owner.has_value());
    EXPECT_FALSE(analysis->action_items[1].due.has_value());
    EXPECT_FALSE(analysis->action_items[1].priority.has_value());
    EXPECT_EQ(analysis->action_items[1].context, "  keep  ");
    EXPECT_EQ(analysis->action_items[2].owner, "Platform team");
    ASSERT_EQ(analysis->decisions.size(), 1u);
    EXPECT_EQ(analysis->decisions[0].decision, "Go ahead");
    ASSERT_EQ(analysis->clarifications.size(), 1u);
    EXPECT_EQ(analysis->clarifications[0].question, "Which region?");
    EXPECT_EQ(notes["follow_ups"][0]["status"], "not_discussed");
    EXPECT_EQ(notes["follow_ups"][0]["owner"], "unknown");  // only action items clear that word
    EXPECT_TRUE(notes["follow_ups"][0]["from"].is_null());
    EXPECT_TRUE(notes["follow_ups"][0]["update"].is_null());
    EXPECT_EQ(notes["follow_ups"][1]["status"], "in_progress");

    json wrong = json::parse(R"({"title": 5})");
    auto error = normalize_notes_json(wrong);
    ASSERT_FALSE(error);
    EXPECT_TRUE(error.error().full().starts_with("the LLM answer did not match the expected notes structure"))
        << error.error().full();
}

TEST(Answers, PromptValueDropsBookkeepingAndWritesTimestampsAsText) {
    json notes = json::parse(R"({"title": "T", "chapters": [{"start": "1:02:03", "title": "c"}],
                                 "decisions": [{"decision": "d", "at": "00:59"}], "backend": "x"})");
    auto analysis = normalize_notes_json(notes);
    ASSERT_TRUE(analysis) << analysis.error().full();
    const json prompt = analysis_to_prompt_value(*analysis);
    EXPECT_FALSE(prompt.contains("backend"));
    EXPECT_FALSE(prompt.contains("generated_at"));
    EXPECT_EQ(prompt["chapters"][0]["start"], "01:02:03");
    EXPECT_EQ(prompt["decisions"][0]["at"], "00:59");
}

}  // namespace
}  // namespace sorvik::analysis
