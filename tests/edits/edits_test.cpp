/*
 * Runs the transcript edits against a small meeting saved in a temporary folder. Each test changes
 * the meeting through the edit functions, then reads the raw and the cleaned transcript back from
 * disk, so what is checked is what was saved. The two files share line ids but not all lines,
 * which lets the tests show that an edit reaches both and copes with an id found in one. The last
 * two tests cover locking: two threads editing at once, and edits refused while another holder has
 * the transcript or the whole meeting.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "edits/edits.hpp"
#include "render/render.hpp"
#include "support/testing.hpp"
#include "util/file_lock.hpp"
#include "util/json.hpp"

namespace fs = std::filesystem;

namespace sorvik::edits {
namespace {

model::Segment seg(std::uint64_t id, double start, double end, std::string speaker, std::string text) {
    model::Segment s;
    s.id = id;
    s.start = start;
    s.end = end;
    s.speaker = std::move(speaker);
    s.text = std::move(text);
    return s;
}

class Edits : public ::testing::Test {
protected:
    sorvik::testing::TempDir tmp;
    sorvik::testing::EnvGuard tz{"TZ", "UTC"};
    meeting::MeetingEntry m;

    void SetUp() override {
        m.dir = tmp / "2025-01-01_100000_sync";
        m.meta.id = "2025-01-01_100000_sync";
        m.meta.title = "Widget sync";
        m.meta.created_at = *model::parse_datetime("2025-01-01T10:00:00Z");
        m.meta.speaker_names = {{"S1", "Ana"}};
        fs::create_directories(m.dir);
        // A fatal failure here keeps the test body from running, so no test starts on a half-made
        // meeting.
        ASSERT_TRUE(meeting::save(m).has_value());
        model::Transcript raw;
        raw.segments = {seg(1, 0, 2, "S1", "hello wrld"), seg(2, 2, 4, "S2", "a widget"), seg(3, 4, 6, "S2", "more"),
                        seg(4, 6, 8, "S1", "bye")};
        write(meeting::raw_transcript_path(m), raw);
        // Starting from a copy keeps ids, times and speakers equal in both files; edits find a
        // line by its id, not by its position.
        model::Transcript clean = raw;
        clean.segments.erase(clean.segments.begin() + 2);  // the clean-up merged 3 away
        clean.speakers = {{"S2", "Widget Bob"}};
        write(meeting::transcript_path(m), clean);
    }
    // A failed ASSERT returns from this helper only; the calling test is marked failed but goes
    // on.
    static void write(const fs::path& p, const model::Transcript& t) { ASSERT_TRUE(util::write_json(p, t).has_value()); }
    model::Transcript raw() const { return *util::read_json<model::Transcript>(meeting::raw_transcript_path(m)); }
    model::Transcript clean() const { return *util::read_json<model::Transcript>(meeting::transcript_path(m)); }
    // Turns each line into id:speaker:text with a star when it is flagged as edited, as in
    // "1:S1:Hello world*", so one comparison covers order, ids, labels, text and flags.
    static std::vector<std::string> texts(const model::Transcript& t) {
        std::vector<std::string> out;
        for (auto& s : t.segments) out.push_back(fmt::format("{}:{}:{}{}", s.id, s.speaker, s.text, s.edited ? "*" : ""));
        return out;
    }
    using Lines = std::vector<std::string>;
};

TEST_F(Edits, EditLineJoinsCollapsesAndFlagsOnlyChangedLines) {
    // One id takes the whole text: the three input lines are trimmed, the blank one is dropped and
    // the other two are joined by a space, giving "Hello world".
    ASSERT_TRUE(edit_line(m, {1}, "  Hello   \n\n world ").has_value());
    EXPECT_EQ(texts(raw()), (Lines{"1:S1:Hello world*", "2:S2:a widget", "3:S2:more", "4:S1:bye"}));
    EXPECT_EQ(texts(clean()), (Lines{"1:S1:Hello world*", "2:S2:a widget", "4:S1:bye"}));
    EXPECT_TRUE(meeting::load(m.dir)->meta.edited_at.has_value());
    EXPECT_TRUE(has_user_edits(m));

    ASSERT_TRUE(edit_line(m, {2, 4}, "a widget\nciao").has_value());  // same text: no flag
    EXPECT_EQ(texts(clean()), (Lines{"1:S1:Hello world*", "2:S2:a widget", "4:S1:ciao*"}));

    std::string joined;
    // No space goes between the two Japanese pieces, but one does where Japanese meets "and" and
    // between the English words.
    for (auto l : {"日本", "語です", "and", "more"}) render::append_joined(joined, l);
    EXPECT_EQ(joined, "日本語です and more");

    // White space alone counts as empty. The number of ids chooses the wording: "line" for one,
    // "passage" for more.
    EXPECT_EQ(edit_line(m, {1}, " \n ").error().full(), "the line is empty \xE2\x80\x94 to remove it, delete it instead");
    EXPECT_EQ(edit_line(m, {1, 2}, "").error().full(),
              "the passage is empty \xE2\x80\x94 to remove it, delete its lines instead");
}

TEST_F(Edits, PassageKeepsFirstLineWithLatestEndAndRemovesTheOthers) {
    ASSERT_TRUE(edit_line(m, {2, 3, 4}, "one passage").has_value());
    auto r = raw();
    EXPECT_EQ(texts(r), (Lines{"1:S1:hello wrld", "2:S2:one passage*"}));
    EXPECT_EQ(r.segments[1].end, 8);
    EXPECT_EQ(texts(clean()), (Lines{"1:S1:hello wrld", "2:S2:one passage*"}));

    // The first id only in the cleaned transcript still removes the others from the raw one.
    model::Transcript c = clean();
    c.segments.push_back(seg(9, 8, 9, "S1", "late"));
    write(meeting::transcript_path(m), c);
    ASSERT_TRUE(edit_line(m, {9, 1}, "x").has_value());
    EXPECT_EQ(texts(raw()), (Lines{"2:S2:one passage*"}));
}

TEST_F(Edits, SpeakerDeleteAndTheNoTranscriptCase) {
    ASSERT_TRUE(set_lines_speaker(m, {1, 2}, "S1").has_value());
    EXPECT_EQ(texts(clean()), (Lines{"1:S1:hello wrld", "2:S1:a widget*", "4:S1:bye"}));
    ASSERT_TRUE(delete_lines(m, {2, 3}).has_value());
    EXPECT_EQ(texts(raw()), (Lines{"1:S1:hello wrld", "4:S1:bye"}));
    EXPECT_EQ(distinct_labels(raw().segments), (Lines{"S1"}));

    // Both files have to go: with just the raw one left, the meeting still has a transcript to
    // edit.
    fs::remove(meeting::raw_transcript_path(m));
    fs::remove(meeting::transcript_path(m));
    EXPECT_EQ(delete_lines(m, {1}).error().full(), "this meeting has no transcript");
    // Without a transcript there are no user edits to report, even though this meeting was edited
    // above.
    EXPECT_FALSE(has_user_edits(m));
}

TEST_F(Edits, MergeMovesLinesNamesNotesAndVoices) {
    model::Analysis a;
    a.speakers = {{.label = "S1", .name = "Ana", .contributions = {"a1"}},
                  {.label = "S2", .name = "Bob", .contributions = {"b1", "b2"}}};
    ASSERT_TRUE(util::write_json(meeting::analysis_path(m), a).has_value());
    model::MeetingVoices v;
    // The two voices point in different directions and have unequal lengths of speech, so the
    // merged vector shows how much each one weighed.
    v.speakers["S1"] = {.embedding = {1, 0}, .secs = 10};
    v.speakers["S2"] = {.embedding = {0, 1}, .secs = 30};
    ASSERT_TRUE(util::write_json(meeting::voices_path(m), v).has_value());

    EXPECT_EQ(merge_speakers(m, "S2", "S2").error().full(), "pick another speaker");
    EXPECT_EQ(*merge_speakers(m, "S2", "S1"), 1u);  // one S2 line in transcript.json
    EXPECT_EQ(texts(raw()), (Lines{"1:S1:hello wrld", "2:S1:a widget", "3:S1:more", "4:S1:bye"}));
    // S1 had no name in the cleaned transcript, so it takes over S2's there. In the metadata S1
    // already has a name and keeps it.
    EXPECT_EQ(clean().speakers, (std::map<std::string, std::string>{{"S1", "Widget Bob"}}));
    EXPECT_EQ(meeting::load(m.dir)->meta.speaker_names, (std::map<std::string, std::string>{{"S1", "Ana"}}));

    auto notes = *meeting::load_analysis(m);
    ASSERT_EQ(notes.speakers.size(), 1u);
    // The target's own contributions come first, followed by those of the speaker merged into it.
    EXPECT_EQ(notes.speakers[0].contributions, (Lines{"a1", "b1", "b2"}));

    auto merged = util::read_json<model::MeetingVoices>(meeting::voices_path(m))->speakers;
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged["S1"].secs, 40);
    // The weights are the seconds of speech: 10 of 40 and 30 of 40 give (0.25, 0.75). Dividing by
    // its length, about 0.791, makes a unit vector of about (0.316, 0.949).
    EXPECT_NEAR(merged["S1"].embedding[0], 0.25 / std::hypot(0.25, 0.75), 1e-6);
    EXPECT_NEAR(merged["S1"].embedding[1], 0.75 / std::hypot(0.25, 0.75), 1e-6);
}

TEST_F(Edits, ReplaceEverywhereCountsEachPlaceAndSkipsLabels) {
    ASSERT_TRUE(util::write_atomic(meeting::analysis_path(m),
                                   R"({"summary": "WIDGET and widget", "label": "widget", "project": "widget"})")
                    .has_value());
    fs::create_directories(meeting::documents_dir(m));
    sorvik::testing::write_file(meeting::documents_dir(m) / "brief.md", "# widget\n");

    EXPECT_EQ(*replace_everywhere(m, "  widget ", "Gadget"), (ReplaceCounts{.transcript = 3, .notes = 2, .documents = 1}));
    EXPECT_EQ(texts(clean()), (Lines{"1:S1:hello wrld", "2:S2:a Gadget*", "4:S1:bye"}));
    EXPECT_EQ(clean().speakers.at("S2"), "Gadget Bob");
    EXPECT_EQ(meeting::load(m.dir)->meta.title, "Gadget sync");
    EXPECT_EQ(sorvik::testing::read_file(meeting::analysis_path(m)),
              "{\n  \"label\": \"widget\",\n  \"project\": \"widget\",\n  \"summary\": \"Gadget and Gadget\"\n}");
    EXPECT_EQ(sorvik::testing::read_file(meeting::documents_dir(m) / "brief.md"), "# Gadget\n");

    // Finding nothing is a success with zero counts, while a blank search is an error.
    EXPECT_EQ(*replace_everywhere(m, "nowhere", "x"), ReplaceCounts{});
    EXPECT_EQ(replace_everywhere(m, "  ", "x").error().full(), "type what to replace");

    fs::remove(meeting::transcript_path(m));  // only the raw one: its count is the transcript's
    EXPECT_EQ(replace_everywhere(m, "more", "less")->transcript, 1u);
}

TEST_F(Edits, EditsAndReplacementsRenderTheTranscriptFileAgain) {
    const fs::path md = meeting::transcript_md_path(m);
    // The file must be absent at first, or finding it later would not prove that the edit rendered
    // it.
    ASSERT_FALSE(fs::exists(md));
    ASSERT_TRUE(edit_line(m, {1}, "hello world").has_value());
    auto text = util::read_file(md);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("hello world"), std::string::npos);

    ASSERT_TRUE(replace_everywhere(m, "widget", "gadget").has_value());
    text = util::read_file(md);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find("widget"), std::string::npos);
    EXPECT_NE(text->find("gadget"), std::string::npos);
}

TEST_F(Edits, AssignNamedSpeakerReusesShownNameOrMakesNextLabel) {
    EXPECT_EQ(*assign_named_speaker(m, {4}, " widget bob ", 2), "S2");
    EXPECT_EQ(texts(clean()).back(), "4:S2:bye*");

    auto again = meeting::load(m.dir);
    again->meta.speaker_names["R2"] = "Old";
    ASSERT_TRUE(meeting::save(*again).has_value());
    model::Transcript r = raw();
    r.segments[0].speaker = "R1";
    write(meeting::raw_transcript_path(m), r);
    // R1 is taken only by a line of the raw transcript and R2 only by the saved metadata, which m
    // has not seen. Getting R3 shows that both are consulted on disk, not just the caller's copy.
    EXPECT_EQ(*assign_named_speaker(m, {1}, "Cleo", 1), "R3");
    EXPECT_EQ(meeting::load(m.dir)->meta.speaker_names.at("R3"), "Cleo");
    EXPECT_EQ(texts(clean()).front(), "1:R3:hello wrld*");
    EXPECT_EQ(assign_named_speaker(m, {1}, " ", 1).error().full(), "type a name");
}

// Two editors at once (the window and `sorvik edit`), each with its own copy of the meeting and
// each editing lines of its own: every edit either was told had been made is in both files
// afterwards. Without the transcript lock, one's write of a copy read before the other's write
// dropped that edit.
TEST_F(Edits, EditsOfTwoEditorsAtOnceAreAllKept) {
    constexpr int kLines = 40;
    model::Transcript t;
    for (int i = 0; i < kLines; ++i) t.segments.push_back(seg(i + 1, i, i + 1, "S1", "line"));
    write(meeting::raw_transcript_path(m), t);
    write(meeting::transcript_path(m), t);
    std::vector<std::thread> editors;
    for (int first : {0, 1})
        editors.emplace_back([this, first] {
            // With a copy each, the threads share nothing but the files on disk. One edits ids 1,
            // 3 up to 39, the other 2, 4 up to 40.
            meeting::MeetingEntry copy = m;
            for (int i = first; i < kLines; i += 2)
                EXPECT_TRUE(edit_line(copy, {std::uint64_t(i + 1)}, fmt::format("edited {}", i)).has_value());
        });
    for (auto& e : editors) e.join();
    for (const auto& file : {raw(), clean()}) {
        // Has to be fatal, because the loop below indexes all forty lines.
        ASSERT_EQ(file.segments.size(), std::size_t(kLines));
        for (int i = 0; i < kLines; ++i) EXPECT_EQ(file.segments[i].text, fmt::format("edited {}", i));
    }
    EXPECT_FALSE(fs::exists(meeting::transcript_lock_path(m))) << "the lock file goes with its last holder";

    // Held past the wait by another program: a clear error, and neither file changes.
    auto held = util::FileLock::take(meeting::transcript_lock_path(m), std::nullopt);
    // The outer result tells whether taking the lock failed, the inner optional whether it was
    // obtained. The lock stays held to the end of the test, so the edit below cannot get it.
    ASSERT_TRUE(held && *held);
    auto late = edit_line(m, {1}, "late");
    ASSERT_FALSE(late.has_value());
    EXPECT_EQ(late.error().full(), "the transcript of " + m.meta.id +
                                       " is being changed by another program; nothing was changed, try again in a moment");
    EXPECT_EQ(raw().segments[0].text, "edited 0");
}

TEST_F(Edits, EveryEditIsRefusedWhileAJobHoldsTheMeeting) {
    // This is the lock of the whole meeting, not the transcript's lock from the test above, and
    // its refusal has a message of its own.
    auto lock = meeting::try_lock(m);
    ASSERT_TRUE(lock.has_value() && lock->has_value());
    const std::string busy = m.meta.id + " is being processed; edit the transcript when the processing is done";
    EXPECT_EQ(edit_line(m, {1}, "x").error().full(), busy);
    EXPECT_EQ(set_lines_speaker(m, {1}, "S2").error().full(), busy);
    EXPECT_EQ(delete_lines(m, {1}).error().full(), busy);
    EXPECT_EQ(merge_speakers(m, "S2", "S1").error().full(), busy);
    EXPECT_EQ(replace_everywhere(m, "widget", "x").error().full(), busy);
    EXPECT_EQ(assign_named_speaker(m, {1}, "Ana", 0).error().full(), busy);
    EXPECT_EQ(texts(raw()), (Lines{"1:S1:hello wrld", "2:S2:a widget", "3:S2:more", "4:S1:bye"}));
    // The same deletion that was refused above succeeds once the lock is released, so the lock
    // alone was the reason.
    meeting::release_lock(std::move(**lock));
    EXPECT_TRUE(delete_lines(m, {1}).has_value());
}

}  // namespace
}  // namespace sorvik::edits
