// Translation of notes against a real model server on 127.0.0.1: the request, the stored file,
// the version check and the failures that must leave earlier files alone.
#include "translate/translate.hpp"

#include <gtest/gtest.h>

#include "analysis/answers.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"

namespace sorvik::translate {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::EnvGuard;
using testing::HttpServer;
using testing::ScriptedResponse;
using testing::TempDir;

// Builds a chat-completion reply with a single finished choice. The content is a string, so notes
// JSON passed in here is encoded a second time and the client has to parse twice to reach it.
std::string model_reply(const std::string& content) {
    return json{{"choices", json::array({{{"message", {{"content", content}}}, {"finish_reason", "stop"}}})}}.dump();
}

// Gives equal notes on each call, which lets tests compare a loaded result with a fresh copy.
// Optional fields are partly left null, and the lists are long enough that a test can drop an
// action item (5 to 4) or add a chapter (2 to 3). The project and backend are set although the
// prompt must not contain them, so a correct result has to take them from the notes.
model::Analysis sample_notes() {
    model::Analysis a;
    a.title = "Weekly sync";
    a.summary = "We planned the release.";
    a.key_points = {"Release on Friday"};
    for (int i = 0; i < 5; ++i)
        a.action_items.push_back({.task = fmt::format("Task {}", i), .owner = "Ann", .due = std::nullopt,
                                  .priority = "high", .at = 60.0 * i, .context = "we must"});
    a.decisions = {{.decision = "Ship it", .by = "Bob", .at = 30.0}};
    a.clarifications = {{.question = "Which build?", .why = std::nullopt, .ask = "Bob", .at = 45.0}};
    a.risks = {"Late QA"};
    a.chapters = {{.start = 0, .title = "Intro", .summary = "Hello"}, {.start = 125, .title = "Plan", .summary = "Plan"}};
    a.speakers = {{.label = "ME", .name = "Ann", .role = std::nullopt, .evidence = std::nullopt, .contributions = {"led"}}};
    a.follow_ups = {{.item = "Budget", .status = "open", .update = std::nullopt, .from = std::nullopt, .owner = std::nullopt, .at = 10.0}};
    a.project = "apollo";
    a.extra = {{.title = "Numbers", .items = {"42"}}};
    a.backend = "openai-compatible:m";
    return a;
}

// What a model might answer: everything translated, and also some things it must not touch.
json translated_answer(const model::Analysis& notes) {
    // Starting from the same value the prompt is built from keeps the structure and list lengths
    // right, so the changes below are the only differences the merge has to deal with.
    json v = analysis::analysis_to_prompt_value(notes);
    // Erasing a key that is absent is no error in nlohmann::json, so this holds whether or not the
    // prompt value has a project.
    v.erase("project");
    v["title"] = "Wöchentliches Treffen";
    // Only white space: the merge must treat this as no translation and keep the original summary.
    v["summary"] = "   ";
    for (auto& item : v["action_items"]) {
        item["task"] = "Aufgabe";
        item["priority"] = "hoch";
        // Read as a time this would be 3599 seconds for each item, far from the 0 to 240 seconds
        // in the notes, so a time taken from the answer would show at once.
        item["at"] = "59:59";
    }
    v["chapters"][1]["start"] = "00:01";
    v["chapters"][1]["title"] = "Plan (de)";
    v["speakers"][0]["label"] = "ICH";
    v["follow_ups"][0]["status"] = "offen";
    // An emptied risk list is tolerated and the original one kept, unlike action items and
    // chapters, where a changed length fails the whole translation.
    v["risks"] = json::array();
    // Two sections stand against one in the notes. The merge then keeps the original list whole,
    // so not even the title "Zahlen" is taken over.
    v["extra"] = json::array({{{"title", "Zahlen"}, {"items", {"42"}}}, {{"title", "Mehr"}, {"items", json::array()}}});
    // A project the model made up, shaped like a path. The merged notes must still say "apollo".
    v["project"] = "../../etc";
    return v;
}

// Members are built in the order they are declared: home comes first because the environment value
// and the meeting folder are paths inside it. The server queues replies, so a test calls answer()
// before the translation that will use it.
struct Translation : ::testing::Test {
    TempDir home;
    EnvGuard sorvik_home{"SORVIK_HOME", (home / "data").string()};
    HttpServer server;
    config::Config config;
    meeting::MeetingEntry meeting;

    // The meeting folder is created empty. Until write_notes() runs the meeting has no notes, a
    // state the failure test uses for its first check.
    void SetUp() override {
        config.llm.provider = "openai-compatible";
        config.llm.compatible_base_url = server.url() + "/v1";
        config.llm.compatible_model = "m";
        meeting.dir = home / "meeting";
        meeting.meta.id = "m-1";
        fs::create_directories(meeting.dir);
    }
    void write_notes(const model::Analysis& notes) const {
        // A failed ASSERT returns from this helper only; the calling test goes on and would then
        // fail at a later step for want of notes.
        ASSERT_TRUE(util::write_json(meeting::analysis_path(meeting), notes).has_value());
    }
    void answer(const json& value) {
        server.push(ScriptedResponse::text(200, model_reply(value.dump()), {{"Content-Type", "application/json"}}));
    }
    fs::path stored(std::string_view code) const { return translation_path(meeting.dir, code); }
};

// Follows one translation from the request to the returned notes, the stored file and the reload,
// with an answer that mixes good translations and values the merge must ignore.
TEST_F(Translation, SendsTheExactPromptStoresTheMergedNotesAndLoadsThemBack) {
    const model::Analysis notes = sample_notes();
    write_notes(notes);
    answer(translated_answer(notes));

    const model::Analysis got = translate_notes(config, meeting, "de").value();

    ASSERT_EQ(server.request_count(), 1u);
    const json body = json::parse(server.requests().at(0).body);
    // The client adds its own JSON reminder after the system text.
    EXPECT_TRUE(body["messages"][0]["content"].get<std::string>().starts_with(
        "You translate meeting notes for business readers. Output only one JSON object.\n"));
    EXPECT_EQ(body["max_tokens"], 32000);
    EXPECT_EQ(body["response_format"]["type"], "json_object");
    // The user message is checked in two parts: a fixed head compared character by character, then
    // the notes JSON, which has to fill all the rest.
    const std::string prompt = body["messages"][1]["content"];
    const std::string head =
        "Translate every human-readable text value in the JSON below into German (de).\n"
        "Rules:\n"
        "- Keep exactly the same structure: the same keys, the same number of items in every list, in the same order.\n"
        "- Do not translate or change keys, timestamps (\"mm:ss\"), or the values of \"label\", \"status\" and \"priority\".\n"
        "- Keep the names of people, companies and products as they are written. Keep numbers, amounts, dates, code and "
        "file names exactly. Keep Markdown and any [mm:ss] references inside the texts.\n"
        "- Quotes (\"context\") are what someone said: translate them too, faithfully.\n"
        "- Write naturally, the way a colleague who speaks German (de) would write these notes, not word by word.\n"
        "\n";
    // This must be an ASSERT: the cut below at head.size() is only meaningful, and only sure not
    // to throw, when the prompt really begins with the head.
    ASSERT_EQ(prompt.substr(0, head.size()), head);
    const std::string notes_json = prompt.substr(head.size());
    const json sent = json::parse(notes_json);
    EXPECT_FALSE(sent.contains("project"));
    EXPECT_FALSE(sent.contains("backend"));
    // The prompt writes times as mm:ss: 125 seconds are 2 minutes and 5 seconds.
    EXPECT_EQ(sent["chapters"][1]["start"], "02:05");
    EXPECT_EQ(util::to_pretty_json(sent).value(), notes_json);  // two-space pretty form, nothing around it
    EXPECT_TRUE(fs::is_directory(meeting.dir / "work" / "translate"));

    // Translated texts come from the answer; what must not change comes from the notes.
    EXPECT_EQ(got.title, "Wöchentliches Treffen");
    EXPECT_EQ(got.summary, notes.summary);
    EXPECT_EQ(got.action_items[3].task, "Aufgabe");
    EXPECT_EQ(got.action_items[3].priority, "high");
    // Item 3 was built with 60.0 * 3 = 180 seconds; the answer's "59:59" must not reach it.
    EXPECT_EQ(got.action_items[3].at, 180.0);
    EXPECT_EQ(got.chapters[1].start, 125.0);
    EXPECT_EQ(got.chapters[1].title, "Plan (de)");
    EXPECT_EQ(got.speakers[0].label, "ME");
    EXPECT_EQ(got.follow_ups[0].status, "open");
    EXPECT_EQ(got.risks, notes.risks);
    EXPECT_EQ(got.extra, notes.extra);
    EXPECT_EQ(got.project, "apollo");
    EXPECT_EQ(got.backend, notes.backend);

    const std::string file = testing::read_file(stored("de"));
    const std::uint64_t version = analysis_version(meeting.dir).value();
    // Doubled braces are literal ones in fmt. The check fixes the member order lang, source,
    // analysis and ties source to the version of the notes file as it is now, which later decides
    // whether the translation is stale.
    EXPECT_TRUE(file.starts_with(fmt::format("{{\n  \"lang\": \"de\",\n  \"source\": {},\n  \"analysis\": {{\n    \"", version)))
        << file.substr(0, 80);
    EXPECT_TRUE(file.ends_with("\n}"));
    // The whole record is compared, so project and backend, which were never sent to the model,
    // must also survive in the stored file.
    EXPECT_EQ(load_translated_analysis(meeting.dir, "de"), got);
}

// A stored translation is loaded only while its source equals the current version of the notes and
// its lang equals the requested code. Each step below breaks one of these conditions.
TEST_F(Translation, ARewriteOfTheNotesMakesTheStoredTranslationStale) {
    write_notes(sample_notes());
    answer(translated_answer(sample_notes()));
    ASSERT_TRUE(translate_notes(config, meeting, "ja").has_value());
    ASSERT_TRUE(load_translated_analysis(meeting.dir, "ja").has_value());

    // A new analysis: its file gets a later time (set, so a coarse clock cannot hide it).
    write_notes(sample_notes());
    const fs::path notes_file = meeting::analysis_path(meeting);
    fs::last_write_time(notes_file, fs::last_write_time(notes_file) + std::chrono::seconds(3));
    // A stale translation stays on disk; loading refuses it but does not delete it.
    EXPECT_TRUE(fs::exists(stored("ja")));
    EXPECT_FALSE(load_translated_analysis(meeting.dir, "ja").has_value());

    // Only the file of the wanted code counts, and only when its record names that code.
    Stored wrong{.lang = "ko", .source = analysis_version(meeting.dir).value(), .analysis = sample_notes()};
    // The source is up to date here, so the foreign code "ko" inside the file for "ja" is the only
    // reason left to refuse it.
    ASSERT_TRUE(util::write_json(stored("ja"), wrong).has_value());
    EXPECT_FALSE(load_translated_analysis(meeting.dir, "ja").has_value());
    EXPECT_FALSE(load_translated_analysis(meeting.dir, "ko").has_value());
    wrong.lang = "ja";
    ASSERT_TRUE(util::write_json(stored("ja"), wrong).has_value());
    // Only lang changed since the refusal above, which confirms that the code was the cause.
    EXPECT_EQ(load_translated_analysis(meeting.dir, "ja"), sample_notes());

    // Without a notes file there is no version to compare with, so even a matching translation is
    // not loaded.
    fs::remove(notes_file);
    EXPECT_FALSE(load_translated_analysis(meeting.dir, "ja").has_value());
}

TEST_F(Translation, FailuresSendNothingOrWriteNothing) {
    // No notes, or a code that cannot be a file name: refused before the model is asked.
    EXPECT_EQ(translate_notes(config, meeting, "ja").error().full(), "this meeting has no notes yet");
    // From here on the meeting has notes, so the refusals in the loop can only come from the code.
    write_notes(sample_notes());
    for (const char* code : {"../x", "a", "de_DE", "toolongcode", "ja/", ""}) {
        SCOPED_TRACE(code);
        auto result = translate_notes(config, meeting, code);
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().full().find("is not a language code"), std::string::npos) << result.error().full();
        // Loading applies the same refusal, so a bad code is never turned into a path on the read
        // side either.
        EXPECT_FALSE(load_translated_analysis(meeting.dir, code).has_value());
    }
    // Covers the call without notes as well as all the bad codes: the model was asked nothing.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(is_valid_language_code("pt-BR"));

    // A list that changed its length fails and leaves the earlier translation as it was.
    testing::write_file(stored("ja"), "earlier");
    json fewer = translated_answer(sample_notes());
    // Four items are left of five. Matching them by position would put texts on the wrong entries,
    // so the whole answer is refused.
    fewer["action_items"].erase(fewer["action_items"].begin());
    answer(fewer);
    EXPECT_EQ(translate_notes(config, meeting, "ja").error().full(),
              "the AI changed the number of action items while translating (5 → 4); please try again");
    json more_chapters = translated_answer(sample_notes());
    // A longer list is refused just like a shorter one: three chapters against two.
    more_chapters["chapters"].push_back(more_chapters["chapters"][0]);
    answer(more_chapters);
    EXPECT_EQ(translate_notes(config, meeting, "ja").error().full(),
              "the AI changed the number of chapters while translating (2 → 3); please try again");
    // The text "earlier" is no valid record, only a mark. Finding it unchanged after both failures
    // shows that nothing was written over it.
    EXPECT_EQ(testing::read_file(stored("ja")), "earlier");
}

TEST(StoredRecord, ReadsMembersInAnyOrderAndNamesTheRecordInErrors) {
    const std::string notes = util::to_pretty_json(sample_notes()).value();
    // The members come in reverse order with an unknown one in front, which the reader has to
    // skip.
    EXPECT_EQ(parse_stored(fmt::format(R"({{"extra": [1], "analysis": {}, "source": 7, "lang": "ja"}})", notes)).value(),
              (Stored{.lang = "ja", .source = 7, .analysis = sample_notes()}));
    struct Case {
        std::string text;
        std::string error;
    };
    // Each text breaks one rule: a missing member, a repeated one, a negative number for an
    // unsigned field, and a top level that is not an object.
    const Case cases[] = {
        {R"({"lang": "ja", "source": 7})", "missing field `analysis` of struct Stored"},
        {fmt::format(R"({{"lang": "ja", "lang": "ko", "source": 7, "analysis": {}}})", notes), "duplicate field `lang` in struct Stored"},
        {fmt::format(R"({{"lang": "ja", "source": -1, "analysis": {}}})", notes), "invalid type: expected u64 for `source` of struct Stored"},
        {"[]", "invalid type: expected struct Stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto result = parse_stored(c.text);
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().full().find(c.error), std::string::npos) << result.error().full();
    }
}

}  // namespace
}  // namespace sorvik::translate
