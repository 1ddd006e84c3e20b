// The translation of the notes: the state of a meeting's translation as a table, the menu's
// entries, and the per-frame step against a meeting folder on disk (stored translations fresh
// and stale, the job's result, a failure and its retry, one job per meeting).
#include "ui/meetings/translation.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "support/testing.hpp"
#include "translate/translate.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/theme/palette.hpp"
#include "util/json.hpp"

namespace sorvik::ui::meetings {
namespace {

using namespace std::chrono;
using sorvik::testing::EnvGuard;
using sorvik::testing::TempDir;
using S = TranslationStep;

TEST(TranslationStepTest, StateOfAMeetingsTranslation) {
    struct Case {
        std::string why;
        TranslationFacts facts;
        S step;
    };
    // The rows settle which fact wins. The notes' own language beats a held translation, a held
    // translation beats a running job, and a job for the chosen language counts as running even
    // before the stored file was read. Facts about another language do not answer for the chosen
    // one. Start needs three things together: the stored file read, the choice settled and no job
    // in progress.
    const std::vector<Case> cases = {
        {"no language chosen", {.language = "", .written = "en"}, S::AsWritten},
        {"the notes' own language", {.language = "ru", .written = "ru", .translated = "ru"}, S::AsWritten},
        {"held", {.language = "ja", .written = "en", .translated = "ja", .job = "ja"}, S::Translated},
        {"held for another language only", {.language = "ja", .written = "en", .translated = "ko"}, S::LoadStored},
        {"failed", {.language = "ja", .written = "en", .failed = "ja", .settled = true}, S::Failed},
        {"a failure of another language", {.language = "ko", .written = "en", .failed = "ja", .stored_read = true,
                                            .settled = true}, S::Start},
        {"running", {.language = "ja", .written = "en", .job = "ja"}, S::Running},
        {"new choice reads the stored file first", {.language = "ja", .written = "en", .settled = true}, S::LoadStored},
        {"stale or missing, not settled", {.language = "ja", .written = "en", .stored_read = true}, S::Requested},
        {"stale or missing, settled", {.language = "ja", .written = "en", .stored_read = true, .settled = true},
         S::Start},
        {"another language's job is waited for", {.language = "ja", .written = "en", .job = "ko", .stored_read = true,
                                                  .settled = true}, S::Requested},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(translation_step(c.facts), c.step);
    }
}

TEST(TranslateMenuTest, EntriesLeaveOutTheNotesOwnLanguage) {
    const auto codes = [](const std::vector<TranslateMenuEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.code);
        return out;
    };
    // Six languages are on offer. Russian notes drop "ru", which leaves five and the original,
    // whose code is empty. German is not on offer, so nothing is dropped below.
    const auto ru = translate_menu_entries("ru", "");
    EXPECT_EQ(codes(ru), (std::vector<std::string>{"", "en", "ja", "ko", "zh", "uz"}));
    EXPECT_EQ(ru[0].label, "Original (Русский)");
    EXPECT_TRUE(ru[0].selected);
    EXPECT_EQ(ru[2].label, "日本語");
    EXPECT_EQ(ru[5].label, "Oʻzbekcha");

    const auto de = translate_menu_entries("de", "ja");
    EXPECT_EQ(codes(de), (std::vector<std::string>{"", "en", "ja", "ko", "zh", "ru", "uz"}));
    EXPECT_EQ(de[0].label, "Original (Deutsch)");
    EXPECT_FALSE(de[0].selected);
    EXPECT_TRUE(de[2].selected);

    EXPECT_EQ(shown_language("", "en"), "");
    // Choosing the language the notes are written in is the same as choosing none, so the menu
    // then marks the original.
    EXPECT_EQ(shown_language("en", "en"), "");
    EXPECT_EQ(shown_language("ja", "en"), "ja");
}

TEST(TranslateMenuTest, ALanguageClosesTheMenuTheCheckboxLeavesItOpen) {
    headless::FrameRunner runner;
    std::optional<NotesLanguageRequest> request;
    bool open_now = false;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            // True only in the frame of the click. That the menu is still there in later frames is
            // button_menu's doing, which is what makes closing it worth checking.
            open_now = widgets::button(g, "Language", {.id = "language"}).clicked;
            widgets::button_menu(g, "language-menu", open_now, [&] {
                translate_menu(g, {0, 0, 0, 255}, "", "Original (English)", request, "en", true);
            });
        });
    });
    runner.run(2);
    runner.click_id("language");
    runner.run(2);
    EXPECT_TRUE(runner.find_id("translate-menu/original").checked) << "as written is selected";
    EXPECT_FALSE(runner.log().find_id("translate-menu/en"));
    runner.click_id("translate-menu/show-original");
    // The menu was drawn with the box ticked, so a click asks for the opposite. The request is
    // never cleared between frames; the language chosen below simply replaces it.
    EXPECT_EQ(request, NotesLanguageRequest{false});
    runner.run(2);
    ASSERT_TRUE(runner.log().find_id("translate-menu/ja")) << "the checkbox leaves the menu open";
    runner.click_id("translate-menu/ja");
    EXPECT_EQ(request, NotesLanguageRequest{std::string("ja")});
    runner.run(2);
    EXPECT_FALSE(runner.log().find_id("translate-menu/ja")) << "a language closes it";
}

model::Analysis english_notes() {
    model::Analysis a;
    a.summary = "We planned the release.";
    a.key_points = {"Release on Friday"};
    return a;
}

// Shares no text with the English notes, so comparing the summary alone tells which of the two is
// shown.
model::Analysis japanese_notes() {
    model::Analysis a;
    a.summary = "リリースを計画しました。";
    a.key_points = {"金曜日にリリース"};
    return a;
}

// Builds the view by hand rather than loading it: the same notes in memory and on disk, and a home
// folder of its own. Each frame calls choose_shown_notes, the step under test. No job is started
// from its requests, so a test plays the window's part and puts one into the view itself.
class ShownNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        view_.entry.dir = dir_ / "meeting";
        std::filesystem::create_directories(view_.entry.dir);
        ASSERT_TRUE(util::write_json(meeting::analysis_path(view_.entry), english_notes()));
        view_.analysis = english_notes();
        // Read after the file is written, since this time stamps the notes and a job is later
        // matched against it.
        view_.analysis_modified = std::filesystem::last_write_time(meeting::analysis_path(view_.entry));
        notes_.language = "ja";
        runner_.on_frame([this](widgets::Gui& g) {
            requests_ = {};
            widgets::central_panel(g, {}, [&] { shown_ = choose_shown_notes(g, view_, notes_, requests_); });
        });
    }
    // source is the version of the notes the translation was made from; it is fresh only while
    // that equals version().
    void store(std::uint64_t source) const {
        const translate::Stored stored{"ja", source, japanese_notes()};
        ASSERT_TRUE(util::write_json(translate::translation_path(view_.entry.dir, "ja"), stored));
    }
    std::uint64_t version() const { return translate::analysis_version(view_.entry.dir).value(); }
    // A job for `language` that has already ended with `result`.
    void finished_job(std::string language, Result<model::Analysis> result) {
        // The job carries the time stamp of the notes it was made from, taken at this moment. A
        // test that wants an outdated job has to change the view's stamp afterwards.
        view_.translation_job = TranslationJob{
            std::move(language), view_.analysis_modified,
            jobs::JobSlot<Result<model::Analysis>>::spawn(repaint_, [result](const jobs::ProgressFn&) { return result; })};
        // The job ends on its own schedule, so the wait is what lets a test expect the very next
        // frame to collect the result.
        sorvik::testing::eventually([&] { return view_.translation_job->slot.has_result(); });
    }
    bool progress_shown() { return runner_.log().find_id("translation-progress") != nullptr; }

    TempDir dir_;
    // Declared after dir_, whose path it needs while it is being built.
    EnvGuard home_{"SORVIK_HOME", dir_.path().string()};
    MeetingView view_;
    config::NotesConfig notes_;
    PageRequests requests_;
    ShownNotes shown_;
    widgets::RepaintHandle repaint_ = std::make_shared<widgets::RecordingRepaint>();
    // Declared last and so destroyed first, while the members its callback refers to still exist.
    headless::FrameRunner runner_;
};

TEST_F(ShownNotesTest, AFreshStoredTranslationShowsAtOnceWithoutAJob) {
    store(version());
    // One frame does it all: the file is read, found fresh and shown, without waiting for the
    // choice to settle.
    runner_.run(1);
    ASSERT_TRUE(shown_.translated_into);
    EXPECT_EQ(*shown_.translated_into, "日本語");
    EXPECT_EQ(shown_.analysis->summary, japanese_notes().summary);
    // The same object, not an equal copy: the shown notes point into the view.
    EXPECT_EQ(shown_.original, &*view_.analysis) << "show_original is on by default";
    EXPECT_FALSE(requests_.translate_notes);
    EXPECT_FALSE(progress_shown());
    // Held now: the file is not read again.
    std::filesystem::remove(translate::translation_path(view_.entry.dir, "ja"));
    runner_.run(1);
    EXPECT_EQ(shown_.analysis->summary, japanese_notes().summary);

    notes_.show_original = false;
    notes_.language = "";
    runner_.run(1);
    EXPECT_FALSE(shown_.translated_into);
    EXPECT_EQ(shown_.analysis, &*view_.analysis);
}

TEST_F(ShownNotesTest, AStaleTranslationStartsOneJobOnceTheChoiceHasSettled) {
    // A version that differs from the one on disk makes the file stale, so it is read but not
    // shown.
    store(version() - 1000);
    runner_.run(1);
    EXPECT_EQ(shown_.analysis, &*view_.analysis) << "the notes as written until then";
    EXPECT_TRUE(progress_shown());
    EXPECT_FALSE(requests_.translate_notes) << "paging through meetings starts nothing";
    // Time moves only when the test says so. The same view that asked for nothing a frame ago now
    // asks for a job.
    runner_.advance(kTranslationSettle);
    runner_.run(1);
    EXPECT_EQ(requests_.translate_notes, "ja");

    // The window started it; when it ends, its translation is collected and shown.
    finished_job("ja", japanese_notes());
    runner_.run(1);
    EXPECT_EQ(shown_.analysis->summary, japanese_notes().summary);
    EXPECT_FALSE(view_.translation_job);
    // The frame that collects the result must not ask again, or each finished job would start
    // another.
    EXPECT_FALSE(requests_.translate_notes);
}

TEST_F(ShownNotesTest, AFailureStaysUntilTryAgainWhichAsksForANewJobInTheSameFrame) {
    runner_.advance(kTranslationSettle);
    finished_job("ja", std::unexpected(ErrorChain::msg("the AI is not reachable")));
    runner_.run(1);
    ASSERT_TRUE(view_.translation_error);
    EXPECT_TRUE(runner_.log().find("Could not translate the notes into 日本語: the AI is not reachable"));
    runner_.advance(seconds(10));
    runner_.run(1);
    EXPECT_FALSE(requests_.translate_notes) << "a failure is not retried by itself";

    runner_.click_id("translation-retry");
    // requests_ is emptied at the start of each frame, so the request seen here was made in the
    // last frame the click ran, with the error already cleared.
    EXPECT_EQ(requests_.translate_notes, "ja");
    EXPECT_FALSE(view_.translation_error);
    runner_.run(1);
    // No job was started in answer, yet the translation is still wanted, so progress takes the
    // place of the error.
    EXPECT_TRUE(progress_shown());
    EXPECT_FALSE(runner_.log().find_id("translation-error"));
}

TEST_F(ShownNotesTest, AnotherLanguagesJobIsWaitedForAndAResultOfOldNotesIsDropped) {
    // A job for Korean runs while Japanese is chosen: no second job. It ends when the test lets it.
    std::promise<void> release;
    view_.translation_job = TranslationJob{
        "ko", view_.analysis_modified,
        jobs::JobSlot<Result<model::Analysis>>::spawn(
            repaint_, [ended = release.get_future().share()](const jobs::ProgressFn&) -> Result<model::Analysis> {
                ended.wait();
                return japanese_notes();
            })};
    runner_.run(1);
    runner_.advance(kTranslationSettle);
    runner_.run(1);
    // The same steps lead to a request when no job is there; here the Korean job holds it back.
    EXPECT_FALSE(requests_.translate_notes);
    EXPECT_TRUE(progress_shown());
    release.set_value();
    // Frames until one takes the finished job's result.
    ASSERT_TRUE(sorvik::testing::eventually([&] {
        // The job ends on another thread, so the number of frames needed is not known. The loop
        // stops at the frame that took the result, and the checks below look at that frame's
        // requests.
        runner_.run(1);
        return view_.translated_notes.has_value();
    }));
    EXPECT_EQ(view_.translated_notes->language, "ko");
    EXPECT_EQ(requests_.translate_notes, "ja") << "the Japanese job starts once the other ended";

    // A job made from notes that were written again meanwhile: its result is not shown.
    view_.translated_notes.reset();
    finished_job("ja", japanese_notes());
    // Has to come after finished_job, which copied the old stamp. The two now differ by 5 seconds,
    // so the result is dropped although its language is right, and a new job is asked for in the
    // same frame.
    view_.analysis_modified = *view_.analysis_modified + seconds(5);
    runner_.run(1);
    EXPECT_FALSE(view_.translated_notes);
    EXPECT_EQ(requests_.translate_notes, "ja");
}

}  // namespace
}  // namespace sorvik::ui::meetings
