/*
 * Checks the speakers tab at three levels: the pure helpers behind it, the write request that
 * stores the names, and the drawn tab itself. The helpers get transcripts built in memory.
 * SaveNames works on a meeting folder instead: a test edits the loaded view, turns it into a
 * request, runs that job and reads the folder back into the same view. The drawing tests run
 * headless frames and look items up in the frame log by id, so the widget ids are part of what is
 * checked.
 */
#include "ui/meetings/speakers_tab.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "meeting_fixture.hpp"
#include "ui/headless/frame_runner.hpp"
#include "transcribe/voices.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::meetings {
namespace {

// R1 talks 4 + 6 + 6 = 16 seconds. The lines at 10 and at 20 both last 6 seconds, and longest
// names the later one by its position in segments, 3, not by its id, 4.
TEST(SpeakerStats, TalkTimeAndLongestLine) {
    model::Transcript t;
    t.segments = {line(1, "R1", 0, 4), line(2, "ME", 4, 10), line(3, "R1", 10, 16), line(4, "R1", 20, 26)};
    const SpeakerStats r1 = speaker_stats(&t, "R1");
    EXPECT_EQ(r1.lines, 3u);
    EXPECT_DOUBLE_EQ(r1.talk_seconds, 16);
    EXPECT_EQ(r1.longest, 3u) << "of two equally long lines the later one";
    const SpeakerStats none = speaker_stats(&t, "L1");
    EXPECT_EQ(none.lines, 0u);
    EXPECT_FALSE(none.longest);
    EXPECT_EQ(speaker_stats(nullptr, "R1").lines, 0u);
    EXPECT_EQ(speaker_stats_line("R1", r1), "remote · 3 lines · 16s");
    // 185 seconds are 3 * 60 + 5. Seconds are padded to two digits behind minutes but stand bare
    // below one minute, and a count of one takes the singular.
    EXPECT_EQ(speaker_stats_line("L1", {.lines = 1, .talk_seconds = 185}), "in the room · 1 line · 3m 05s");
    EXPECT_EQ(speaker_stats_line("S1", none), "in the recording · 0 lines · 0s");
}

TEST(SpeakerStats, VoiceSampleIsAtMostTwelveSeconds) {
    EXPECT_EQ(voice_sample(line(1, "R1", 100, 105)), (PlayRequest{100, 105}));
    // 40 seconds are cut at 100 + 12 = 112; the shorter line above keeps its own end.
    EXPECT_EQ(voice_sample(line(1, "R1", 100, 140)), (PlayRequest{100, 112}));
}

TEST(SpeakerSources, ByTheLabelsKind) {
    for (const auto& [label, source] : std::vector<std::pair<std::string, std::string>>{
             {"ME", "you"}, {"R2", "remote"}, {"L1", "in the room"}, {"S3", "in the recording"}, {"", "in the recording"}})
        EXPECT_EQ(speaker_source_label(label), source) << label;
}

TEST(SpeakerMerges, SameNameMergesIntoTheLongestTalker) {
    model::Transcript t;
    t.segments = {line(1, "R1", 0, 5), line(2, "R2", 5, 35), line(3, "S1", 40, 50), line(4, "R3", 50, 51)};
    const std::vector<std::pair<std::string, std::string>> speakers = {
        {"R1", "Dana"}, {"R2", "Dana"}, {"S1", "Dana "}, {"R3", "Remote speaker 3"}};
    // Talk times are R2 30, S1 10 and R1 5 seconds, so R2 is the target and the others follow by
    // falling talk time. The blank at the end of S1's name does not keep it out of the group.
    EXPECT_EQ(speaker_merges(speakers, &t), (std::vector<SpeakerMerge>{{"S1", "R2"}, {"R1", "R2"}}));
    // Names are compared as typed (case kept); a generic name is never grouped.
    EXPECT_TRUE(speaker_merges({{"R1", "dana"}, {"R2", "Dana"}, {"R3", "Remote speaker 3"}, {"R4", "Remote speaker 3"}},
                               &t)
                    .empty());
    // Without a transcript every talk time is 0 and the list's order stands.
    EXPECT_EQ(speaker_merges(speakers, nullptr), (std::vector<SpeakerMerge>{{"R2", "R1"}, {"S1", "R1"}}));
}

TEST(SpeakerMerges, WhichVoicesAreLearned) {
    struct Case {
        std::string label, name, user;
        bool learn, me;
    };
    // A generic or blank name teaches nothing. The user's own name is matched whole and without
    // outer blanks, so "Kim " is the user and "Kimberly" is not, while ME is the user under
    // whatever name is typed.
    const Case cases[] = {
        {"R2", "Remote speaker 2", "", false, false}, {"R2", "  ", "", false, false},
        {"R2", "Dana", "Kim", true, false},           {"L1", "Kim ", " Kim", true, true},
        {"ME", "Anyone", "", true, true},             {"L1", "Kimberly", "Kim", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label + "/" + c.name);
        const LearnChoice choice = learn_choice(c.label, c.name, c.user);
        EXPECT_EQ(choice.learn, c.learn);
        EXPECT_EQ(choice.me, c.me);
    }
}

class SaveNames : public MeetingFolderTest {
protected:
    // What the window does with the request: store it, then read the view again.
    void store(const jobs::MeetingWrite& write) {
        EXPECT_EQ(write.done_text, "Speaker names saved. Rewrite the notes to use them.");
        ASSERT_TRUE(jobs::write_meeting_job(write));
        // The tick belongs to the view, not to the stored meeting, so it is carried over the
        // reload by hand and a test's own choice still holds afterwards.
        const bool remember = view_->remember_voices;
        reload_meeting_view(*view_, {});
        view_->remember_voices = remember;
    }
    // R2 talks 30 seconds against R1's 5, which settles who survives a merge. The two embeddings
    // are orthogonal, so the voices have nothing in common and only equal names can join them.
    void SetUp() override {
        make_meeting(model::MeetingStatus::Recorded, {line(1, "R1", 0, 5), line(2, "R2", 5, 35)});
        model::MeetingVoices voices;
        voices.speakers["R1"] = {.embedding = {1, 0}, .secs = 5};
        voices.speakers["R2"] = {.embedding = {0, 1}, .secs = 30};
        ASSERT_TRUE(
            transcribe::voices::write_json_meeting_voices(transcribe::voices::meeting_voices_path(entry_.dir), voices));
        load_view();
    }
};

TEST_F(SaveNames, NamesAreStoredTheSameNameIsMergedAndVoicesLearned) {
    ASSERT_EQ(view_->speakers.size(), 2u);
    view_->speakers[0].second = "Dana";
    view_->speakers[1].second = "Dana";
    store(speaker_names_write(*view_));
    // The two voices became one, the one that talked longer.
    ASSERT_TRUE(view_->transcript);
    // R1's line must have been relabelled on disk too, since the view was read again from the
    // folder.
    for (const model::Segment& s : view_->transcript->segments) EXPECT_EQ(s.speaker, "R2");
    EXPECT_EQ(view_->speakers, (std::vector<std::pair<std::string, std::string>>{{"R2", "Dana"}}));
    const std::vector<transcribe::Voice> known = transcribe::voices::load_known_voices();
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].name, "Dana");
}

TEST_F(SaveNames, WithoutRememberTheKnownVoicesAreNotTouched) {
    view_->speakers[0].second = "Dana";
    // Cleared before the request is built, because the request takes what it needs from the view.
    view_->remember_voices = false;
    store(speaker_names_write(*view_));
    EXPECT_FALSE(std::filesystem::exists(transcribe::voices::known_voices_path()));
    EXPECT_EQ(view_->speakers[0].second, "Dana");
}

// Speakers of every kind, whose icons and labels differ in width, have their name fields in one
// column.
TEST_F(MeetingFolderTest, SpeakerNameFieldsStandInOneColumn) {
    make_meeting(model::MeetingStatus::Recorded, {line(1, "ME", 0, 5), line(2, "R12", 5, 10), line(3, "L1", 10, 15)});
    load_view();
    headless::FrameRunner runner;
    PageRequests requests;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] { speakers_tab(g, *view_, theme::palette(false), requests); });
    });
    runner.run(2);
    // The first label sets the column and the later ones are held against it, so no pixel position
    // is fixed here.
    std::optional<float> column;
    for (const char* label : {"ME", "R12", "L1"}) {
        const widgets::Item* field = runner.log().find_id(std::string("speaker-name-") + label);
        ASSERT_TRUE(field) << label << "\n" << runner.log().dump();
        if (!column) column = field->rect.x;
        EXPECT_FLOAT_EQ(field->rect.x, *column) << label;
    }
}

TEST_F(SaveNames, SamePersonQueuesOneMergeIntoTheChosenSpeaker) {
    headless::FrameRunner runner;
    PageRequests requests;
    std::vector<TranscriptEdit> queued;
    bool busy = false;
    runner.on_frame([&](widgets::Gui& g) {
        widgets::central_panel(g, {}, [&] {
            // Emptied at the start of each frame, so busy has to be set again after it and the
            // edits are gathered in queued, which outlives the frame.
            requests = {};
            requests.busy = busy;
            speakers_tab(g, *view_, theme::palette(false), requests);
            for (auto& e : requests.edits) queued.push_back(e);
        });
    });
    runner.run(2);
    runner.click_id("same-person-R1");
    runner.run(1);  // the menu settles where it is shown
    EXPECT_TRUE(runner.log().find("Move all of Remote speaker 1's lines to:")) << runner.log().dump();
    EXPECT_FALSE(runner.log().find_id("merge-into-R1")) << "only the other speaker is listed";
    runner.click_id("merge-into-R2");
    // Exactly one: a click that queued its edit again in a following frame would show up here.
    ASSERT_EQ(queued.size(), 1u) << runner.log().dump();
    const auto& merge = std::get<MergeSpeakers>(queued[0]);
    EXPECT_EQ(merge.from, "R1");
    EXPECT_EQ(merge.into, "R2");
    runner.run(1);
    EXPECT_FALSE(runner.log().find_id("merge-into-R2")) << "the menu closed";

    // The callback holds busy by reference, so the next frames see the change without being
    // registered again.
    busy = true;
    runner.run(2);
    EXPECT_FALSE(runner.log().find_id("same-person-R1")) << "no merging while the meeting is processed";
}

}  // namespace
}  // namespace sorvik::ui::meetings
