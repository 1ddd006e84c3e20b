/*
 * Checks how words are given to speakers around a change of voice: short runs are absorbed,
 * changes move to sentence ends, times map to windows and segments are split by speaker. The first
 * three tests call the helpers directly on labels, one per word, or on window midpoints. The last
 * two go through assign_speakers with a BoundaryInput, and the last also supplies an embedder that
 * records how much audio it is given.
 */
#include "transcribe/boundaries.hpp"

#include <gtest/gtest.h>

namespace sorvik::transcribe::diarize {
namespace {

// Words without a text become " w", which ends no sentence. The leading space marks a new word, as
// in the texts the tests pass in.
std::vector<EngineWord> words_at(const std::vector<std::pair<double, double>>& times, std::vector<std::string> texts = {}) {
    std::vector<EngineWord> w;
    for (std::size_t i = 0; i < times.size(); ++i)
        w.push_back({i < texts.size() ? texts[i] : " w", times[i].first, times[i].second});
    return w;
}

// Words of 0.4 s every half second.
std::vector<EngineWord> steady(std::size_t n, std::vector<std::string> texts = {}) {
    std::vector<std::pair<double, double>> t;
    for (std::size_t i = 0; i < n; ++i) t.emplace_back(0.5 * double(i), 0.5 * double(i) + 0.4);
    return words_at(t, std::move(texts));
}

TEST(BoundariesTest, Flickers) {
    struct Case {
        const char* name;
        std::vector<std::size_t> labels;
        std::vector<EngineWord> words;
        std::vector<std::size_t> expected;
    };
    // The length of a run decides: 0.3 s and 0.4 s are absorbed, 0.7 s stays. A short run at the
    // start has no run before it and takes the label that follows. With a single label there is no
    // neighbour to join, so those 0.3 s stay as they are.
    const std::vector<Case> cases = {
        {"one short word", {0, 0, 0, 1, 0, 0, 0}, words_at({{0, .4}, {.5, .9}, {1, 1.4}, {1.5, 1.8}, {2, 2.4}, {2.5, 2.9}, {3, 3.4}}),
         {0, 0, 0, 0, 0, 0, 0}},
        {"one long word", {0, 0, 0, 1, 0, 0, 0}, words_at({{0, .4}, {.5, .9}, {1, 1.4}, {1.5, 2.2}, {2.3, 2.4}, {2.5, 2.9}, {3, 3.4}}),
         {0, 0, 0, 1, 0, 0, 0}},
        {"a short start", {1, 1, 0, 0, 0}, words_at({{0, .2}, {.2, .4}, {1, 1.4}, {1.5, 1.9}, {2, 2.4}}), {0, 0, 0, 0, 0}},
        {"all one", {2, 2}, words_at({{0, .1}, {.2, .3}}), {2, 2}},
        // After one flicker goes, the next one is found against the grown run.
        {"chained", {0, 0, 0, 1, 2, 0, 0, 0},
         words_at({{0, .4}, {.5, .9}, {1, 1.4}, {1.5, 1.6}, {1.7, 1.8}, {1.9, 2.0}, {2.1, 2.9}, {3, 3.4}}),
         {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The function rewrites the labels in place, so each const case is copied first.
        auto labels = c.labels;
        remove_flickers(labels, c.words);
        EXPECT_EQ(labels, c.expected) << c.name;
    }
}

TEST(BoundariesTest, ChangesMoveToSentenceEnds) {
    struct Case {
        const char* name;
        std::vector<std::string> texts;
        std::vector<std::size_t> labels;
        std::vector<std::size_t> expected;
    };
    // In the first case the change stands before word 3 and " b." ends at word 1, so the change
    // moves to word 2, which takes the new label. In the second it moves two words on, past " d?".
    // In "too far" the only stop would pull the change back four words, or 2 s, and it stays.
    const std::vector<Case> cases = {
        {"earlier full stop", {" a", " b.", " c", " d"}, {0, 0, 0, 1}, {0, 0, 1, 1}},
        {"later question", {" a", " b", " c", " d?", " e"}, {0, 0, 1, 1, 1}, {0, 0, 0, 0, 1}},
        {"both sides: the earlier", {" a", " b.", " c", " d", " e.", " f"}, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 1, 1}},
        {"too far", {" a.", " b", " c", " d", " e", " f", " g"}, {0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 1, 1}},
        {"already there", {" a", " b!", " c", " d"}, {0, 0, 1, 1}, {0, 0, 1, 1}},
        {"wide marks", {" a", " b\u3002", " c", " d"}, {0, 0, 0, 1}, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        auto labels = c.labels;
        move_to_sentence_ends(labels, steady(c.texts.size(), c.texts));
        EXPECT_EQ(labels, c.expected) << c.name;
    }
    EXPECT_TRUE(ends_sentence("yes\u2026"));
    EXPECT_TRUE(ends_sentence("\uff1f"));
    // The mark has to be the last character, and here a space follows it.
    EXPECT_FALSE(ends_sentence("end. "));
    EXPECT_FALSE(ends_sentence(""));
}

TEST(BoundariesTest, NearestWindowByMidpoint) {
    const std::vector<double> mids = {1.0, 3.0, 5.0};
    struct Case {
        double t;
        std::size_t window;
    };
    // 2.0 and 4.0 lie halfway between two midpoints and go to the earlier window. Times before the
    // first midpoint or after the last take the window at that end.
    for (const Case& c : {Case{0.0, 0}, Case{1.0, 0}, Case{2.0, 0}, Case{2.1, 1}, Case{4.0, 1}, Case{9.0, 2}})
        EXPECT_EQ(nearest_window(mids, c.t), c.window) << c.t;
}

TEST(BoundariesTest, SegmentsAreSplitPerSpeaker) {
    const std::vector<Span> windows = {{0, 2}, {1.6, 3.6}, {3.6, 5.6}, {8, 10}};
    const std::vector<std::size_t> labels = {4, 9, 4, 9};
    // A speaker's number is the label's place in this list, so label 4 becomes L1 and label 9
    // becomes L2.
    const std::vector<std::size_t> order = {4, 9};
    BoundaryInput in;
    in.windows = windows;
    in.labels = labels;
    in.speaker_order = order;
    in.prefix = "L";

    EngineSegment three;
    three.text = "Hello there friend";
    three.lang = "en";
    three.confidence = 0.75f;
    // The windows' midpoints are 1, 2.6, 4.6 and 9. " Hello" (0.55) falls to window 0, the other
    // two words (2.55 and 2.95) to window 1, so the segment splits after its first word.
    three.words = words_at({{0.2, 0.9}, {2.3, 2.8}, {2.9, 3.0}}, {" Hello", " there", " friend"});
    EngineSegment spaces;
    spaces.words = words_at({{0, 0.7}, {2.2, 2.9}, {4.2, 4.9}}, {" Hi", "  ", " ok"});
    // It has no words, so its own times count: the midpoint 7.0 is 2.4 s from window 2 and 2.0 s
    // from window 3.
    EngineSegment in_gap;  // between windows 2 and 3, nearer to window 3 by midpoint
    in_gap.text = "hm";
    in_gap.start = 6.8;
    in_gap.end = 7.2;
    EngineSegment overlapping;  // mostly over window 1
    overlapping.text = "yes";
    overlapping.start = 1.9;
    overlapping.end = 3.5;

    const auto out = assign_speakers({three, spaces, in_gap, overlapping}, in);
    ASSERT_EQ(out.size(), 6u);
    // The text of a split piece is joined from its words and loses the leading space. Start and
    // end come from the words too, while language and confidence are carried over from the
    // segment.
    EXPECT_EQ(out[0].text, "Hello");
    EXPECT_EQ(out[0].speaker, "L1");
    EXPECT_EQ(out[0].words.size(), 1u);
    EXPECT_EQ(out[0].lang, "en");
    EXPECT_EQ(out[0].confidence, 0.75f);
    EXPECT_EQ(out[0].start, 0.2);
    EXPECT_EQ(out[0].end, 0.9);
    EXPECT_EQ(out[1].text, "there friend");
    EXPECT_EQ(out[1].speaker, "L2");
    EXPECT_EQ(out[1].start, 2.3);
    EXPECT_EQ(out[1].end, 3.0);
    // The run of spaces goes, with its word.
    EXPECT_EQ(out[2].text, "Hi");
    EXPECT_EQ(out[3].text, "ok");
    EXPECT_EQ(out[3].speaker, "L1");
    // "Hi" and "ok" are both L1 but stay two segments, because the blank word between them
    // belonged to L2 before it was dropped.
    EXPECT_EQ(out[2].words.size() + out[3].words.size(), 2u);
    EXPECT_EQ(out[4].text, "hm");
    EXPECT_EQ(out[4].speaker, "L2");
    EXPECT_EQ(out[5].speaker, "L2");

    // A run that is one zero-length word (its speaker goes on in the next segment) ends 0.1 s on.
    EngineSegment before;
    before.words = words_at({{4.0, 4.9}, {8.5, 8.5}}, {" So", " we"});
    EngineSegment after;
    after.words = words_at({{8.6, 9.0}, {9.1, 9.5}}, {" go", " on"});
    const auto zero = assign_speakers({before, after}, in);
    // " we" and the next segment form one run from 8.5 to 9.5 s, so " we" is not absorbed as a
    // flicker. The segments are still not joined, which makes three.
    ASSERT_EQ(zero.size(), 3u);
    EXPECT_EQ(zero[1].text, "we");
    EXPECT_EQ(zero[1].speaker, "L2");
    EXPECT_DOUBLE_EQ(zero[1].end, 8.6);

    // A segment whose words are all one speaker's stays whole, with the old speaker replaced.
    EngineSegment whole = three;
    whole.words = words_at({{0.2, 0.9}, {1.0, 1.2}}, {" Hello", " there"});
    whole.speaker = "old";
    const auto kept = assign_speakers({whole}, in);
    ASSERT_EQ(kept.size(), 1u);
    // The text is kept as it was, not rebuilt: it still has "friend", which the words no longer
    // contain.
    EXPECT_EQ(kept[0].text, whole.text);
    EXPECT_EQ(kept[0].speaker, "L1");
}

TEST(BoundariesTest, SentenceNextToAChangeFollowsTheCloserVoice) {
    // Windows: label 0 then label 1, centred embeddings along x and y.
    const std::vector<Span> windows = {{0, 2}, {0.75, 2.75}, {3, 5}, {3.75, 5.75}};
    const std::vector<std::size_t> labels = {0, 0, 2, 2};
    // The first two windows point along x and the last two along y. The mean is zero, so the
    // embedder's {0.1, 1.0} is compared as it stands and lies far closer to label 2.
    const std::vector<std::vector<float>> centred = {{1, 0}, {1, 0}, {0, 1}, {0, 1}};
    const std::vector<float> mean = {0, 0};
    const std::vector<std::size_t> order = {0, 2};
    // Six seconds at 16,000 samples a second. Silence will do, since the embedder below looks only
    // at the length.
    const std::vector<float> samples(16000 * 6, 0.0f);
    std::vector<std::size_t> sizes;
    const Embedder embed = [&](std::span<const float> s) -> Result<std::vector<float>> {
        sizes.push_back(s.size());
        return std::vector<float>{0.1f, 1.0f};  // sounds like speaker 2
    };
    BoundaryInput in{windows, labels, centred, mean, order, "S", &embed, samples};

    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> times;
        std::vector<std::string> texts;
        std::vector<std::size_t> embedded;   // sizes of the stretches embedded
        std::vector<std::string> speakers;   // per output segment
    };
    const std::vector<Case> cases = {
        // The sentence before the change, 0.4 s, widened by 0.2 s each side, joins speaker 2.
        {"short sentence moves", {{0, 1.5}, {1.6, 1.7}, {1.8, 2.0}, {2.1, 2.4}, {3.5, 4.5}}, {" A.", " b", " c.", " d", " e."},
         {12800}, {"S1", "S2"}},
        // Nine words before the change: not examined; the sentence after it agrees already.
        {"nine words", {{0, .2}, {.2, .4}, {.4, .6}, {.6, .8}, {.8, 1.0}, {1.0, 1.2}, {1.2, 1.4}, {1.4, 1.6}, {1.6, 2.0}, {3.5, 4.5}},
         {" a", " b", " c", " d", " e", " f", " g", " h", " i.", " j."}, {16000}, {"S1", "S2"}},
        // Four seconds of sentence on each side: neither is examined.
        {"long sentences", {{0, 0.5}, {0.5, 4.2}, {4.3, 5.0}, {5.0, 9.0}}, {" a", " b.", " c", " d."}, {}, {"S1", "S2"}},
    };
    for (const Case& c : cases) {
        // The embedder adds to this one vector through its capture, so it starts empty for each
        // case.
        sizes.clear();
        EngineSegment s;
        s.words = words_at(c.times, c.texts);
        std::vector<EngineSegment> segments;
        for (const auto& w : s.words) {  // one segment per sentence keeps the result readable
            if (segments.empty() || ends_sentence(segments.back().words.back().text)) segments.emplace_back();
            segments.back().words.push_back(w);
            segments.back().text += w.text;
        }
        const auto out = assign_speakers(segments, in);
        // In the first case 1.6 to 2.0 s is widened to 1.4 to 2.2 s, and 0.8 s is 12,800 samples.
        // In the second, the sentence from 3.5 to 4.5 s is long enough to be taken without
        // widening: 16,000 samples.
        EXPECT_EQ(sizes, c.embedded) << c.name;
        std::vector<std::string> speakers;
        // Neighbours with the same speaker count once, so the check is on the order of speakers
        // and not on the number of segments. Every output segment must have a speaker here.
        for (const auto& o : out)
            if (speakers.empty() || speakers.back() != *o.speaker) speakers.push_back(*o.speaker);
        EXPECT_EQ(speakers, c.speakers) << c.name;
    }
}

}  // namespace
}  // namespace sorvik::transcribe::diarize
