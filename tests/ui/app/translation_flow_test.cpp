// The notes shown in another language through the whole window, against a model server on
// 127.0.0.1: nothing is sent while the Notes tab is not shown, one request once the choice has
// settled there, the translation shown and stored, and the exported notes in that language.
#include <gtest/gtest.h>

#include "analysis/answers.hpp"
#include "export/export.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"
#include "translate/translate.hpp"
#include "ui/meetings/translation.hpp"
#include "app_fixture.hpp"
#include "util/json.hpp"

namespace sorvik::ui::app {
namespace {

using namespace std::chrono;
using nlohmann::json;
using testing::AppFixture;
using testing::kSettledConfig;
using sorvik::testing::HttpServer;
using sorvik::testing::ScriptedResponse;

model::Analysis english_notes() {
    model::Analysis a;
    a.summary = "We planned the release.";
    a.key_points = {"Release on Friday"};
    a.backend = "openai-compatible:m";
    return a;
}

std::string model_reply(const json& notes) {
    return json{{"choices", json::array({{{"message", {{"content", notes.dump()}}}, {"finish_reason", "stop"}}})}}.dump();
}

TEST(NotesTranslation, TranslatesOnceOnTheNotesTabAndExportsTheTranslation) {
    HttpServer server;
    json answer = analysis::analysis_to_prompt_value(english_notes());
    answer["summary"] = "リリースを計画しました。";
    answer["key_points"] = json::array({"金曜日にリリース"});
    server.push(ScriptedResponse::text(200, model_reply(answer), {{"Content-Type", "application/json"}}));

    AppFixture f(std::string(kSettledConfig) + "\n[llm]\nprovider = \"openai-compatible\"\ncompatible_base_url = \"" +
                 server.url() + "/v1\"\ncompatible_model = \"m\"\n\n[notes]\nlanguage = \"ja\"\n");
    const meeting::MeetingEntry m = f.add_meeting("Weekly sync", "2025-03-05T14:00:00Z");
    ASSERT_TRUE(util::write_json(meeting::analysis_path(m), english_notes()));
    App& app = f.start({.meeting = m.meta.id, .tab = "transcript"});
    f.runner.run(2);
    f.runner.advance(seconds(5));
    f.runner.run(2);
    EXPECT_EQ(server.request_count(), 0u) << "nothing is translated while the notes are not shown";

    f.runner.click_id("tab-notes");
    f.runner.run(1);
    EXPECT_TRUE(f.runner.log().find_id("translation-progress")) << f.runner.log().dump();
    EXPECT_FALSE(app.meeting_page.meeting->translation_job);
    f.runner.advance(meetings::kTranslationSettle);
    f.runner.run(1);
    ASSERT_TRUE(app.meeting_page.meeting->translation_job);
    ASSERT_TRUE(sorvik::testing::eventually([&] { return app.meeting_page.meeting->translation_job->slot.has_result(); }));
    f.runner.run(2);
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_NE(f.runner.log().dump().find("リリースを計画しました"), std::string::npos) << f.runner.log().dump();
    EXPECT_FALSE(f.runner.log().find_id("translation-progress"));
    EXPECT_TRUE(translate::load_translated_analysis(m.dir, "ja")) << "kept with the meeting";

    // More frames send nothing more; the exported notes are in Japanese.
    f.runner.advance(seconds(5));
    f.runner.run(2);
    EXPECT_EQ(server.request_count(), 1u);
    const std::string exported = export_::render_markdown(m, export_::ExportTarget::notes()).value();
    EXPECT_NE(exported.find("金曜日にリリース"), std::string::npos) << exported;
}

}  // namespace
}  // namespace sorvik::ui::app
