/*
 * Checks how a meeting, its transcript and its analysis become text: times, speaker names, dates,
 * notes, transcripts and subtitles. Small builders make a shared meeting, transcript and analysis
 * with padded, blank and absent fields, and the golden tests compare whole documents made from
 * them. One test goes through the disk instead, adding JSON files to a temporary folder and
 * rewriting the documents in between. A value changed in a builder therefore shifts the expected
 * text of several tests.
 */
#include "render/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/testing.hpp"
#include "util/json.hpp"

namespace render = sorvik::render;
namespace model = sorvik::model;
using sorvik::meeting::MeetingEntry;

namespace {

// The instant is kept in UTC and the offset moves just what is displayed: 1741079700 is 09:15 UTC,
// so with an offset of 1 it prints as 10:15.
model::DateTime at(std::int64_t unix_seconds, int offset_hours) {
    return {std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(unix_seconds)),
            std::chrono::hours(offset_hours)};
}

// 2025-03-04 10:15 at +01:00, half an hour long, in Zoom; R2 is named Anna.
MeetingEntry fixture_meeting(const std::filesystem::path& dir = {}) {
    MeetingEntry m;
    m.dir = dir;
    m.meta.id = "m1";
    m.meta.title = "Weekly sync";
    m.meta.created_at = at(1741079700, 1);
    m.meta.duration_secs = 1865;
    m.meta.apps = {"Zoom"};
    m.meta.speaker_names = {{"R2", "Anna"}};
    return m;
}

model::Segment seg(std::string speaker, double start, double end, std::string text) {
    model::Segment s;
    s.speaker = std::move(speaker);
    s.start = start;
    s.end = end;
    s.text = std::move(text);
    return s;
}

// The two segments from ME lie 6 s apart and merge into one paragraph, the blank one from R2 gives
// none, and the jump to 3725.4 s leads past the hour.
model::Transcript fixture_transcript() {
    model::Transcript t;
    t.engine = "whisper";
    t.segments = {seg("ME", 0, 4, " Hello there. "), seg("ME", 10, 15, "Shall we start?"), seg("R2", 16, 20, "   "),
                  seg("R2", 59.6, 64, "Yes, <b>budget</b> first."), seg("R1", 3725.4, 3730, "Late note.")};
    return t;
}

model::Analysis fixture_analysis() {
    model::Analysis a;
    a.title = "ignored";
    a.summary = "  The team agreed on the budget.  ";
    // The urgency mark needs the exact spelling: "high" prints the red circle, "High" prints none.
    // The time is cut, not rounded, so 125.9 s shows as 02:05.
    a.action_items = {{"Send the plan", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                      {"Book room", "Anna", "Friday", "high", 125.9, " for Q2 "},
                      {"Tidy", std::nullopt, std::nullopt, "High", std::nullopt, std::nullopt}};
    a.follow_ups = {{"Hire", "done", " two people ", "Feb 1", std::nullopt, 3600.0}, {"Move", "later", {}, {}, {}, {}}};
    // An empty second field still prints its dash, with nothing behind it, while an absent one
    // prints no dash.
    a.decisions = {{"Budget fixed", "", 61.0}, {"Ship", std::nullopt, std::nullopt}};
    a.clarifications = {{"Which vendor?", " cost ", "Anna", -5.0}};
    a.key_points = {"One", "  "};
    a.risks = {"Late"};
    // R2 is shown under the meeting's name for it, Anna, not as Someone. An empty label cannot be
    // looked up, so Guest is printed as given.
    a.speakers = {{"R2", "Someone", "lead", " voice ", {"Budget"}}, {"", "Guest", std::nullopt, std::nullopt, {}}};
    // Out of time order: the notes keep this order in the timeline, while the transcript sorts
    // chapters before placing them.
    a.chapters = {{61.0, " Budget ", " Money talk "}, {0.0, "Opening", ""}};
    a.extra = {{"Empty", {}}, {" Parking lot ", {"Later"}}};
    a.transcript_issues = {"Noisy"};
    a.backend = "ollama";
    a.generated_at = at(1741083300, 9);
    return a;
}

}  // namespace

// The short and long forms cut to whole seconds, while the cue form rounds to milliseconds and
// carries: 59.9996 s is 00:59 in the one and 00:01:00,000 in the other. Negative and NaN inputs
// give zero. Huge input stops at the largest unsigned 64-bit number, taken as seconds for the
// first two forms and as milliseconds for cues, hence the two different hour counts.
TEST(RenderTimes, Table) {
    struct Case {
        double seconds;
        const char* short_form;
        const char* long_form;
        const char* srt;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {425.9, "07:05", "00:07:05", "00:07:05,900"},
        {3600.0, "01:00:00", "01:00:00", "01:00:00,000"},
        {3725.4, "01:02:05", "01:02:05", "01:02:05,400"},
        {-5, "00:00", "00:00:00", "00:00:00,000"},
        {nan, "00:00", "00:00:00", "00:00:00,000"},
        {1.0005, "00:01", "00:00:01", "00:00:01,001"},
        {59.9996, "00:59", "00:00:59", "00:01:00,000"},
        {360000, "100:00:00", "100:00:00", "100:00:00,000"},
        {1e300, "5124095576030431:00:15", "5124095576030431:00:15", "5124095576030:25:51,615"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render::short_time(c.seconds), c.short_form) << c.seconds;
        EXPECT_EQ(render::long_time(c.seconds), c.long_form) << c.seconds;
        EXPECT_EQ(render::cue_time(c.seconds, false), c.srt) << c.seconds;
    }
    EXPECT_EQ(render::cue_time(62.5, true), "00:01:02.500");
}

TEST(RenderNames, SpeakerNamesAndDates) {
    MeetingEntry m = fixture_meeting();
    model::Transcript t;
    // A transcript name is used when neither the meeting nor a voice gives one: R3 gets its name
    // here, R1 does not.
    t.speakers = {{"R3", "Transcript name"}, {"R1", "Voice loses"}, {"R4", "Not asked for a blank voice"}};
    // The blank voice name for R4 ends the search: what follows is the numbered fallback, not the
    // transcript's name.
    m.meta.voice_names = {{"R1", "Recognised"}, {"R4", "  "}};
    m.meta.speaker_names["R1"] = " ";
    // For ME a name set in the meeting beats the user's name, which beats the plain word. Each
    // assignment below adds a stronger source, so the order of the checks matters.
    EXPECT_EQ(render::speaker_label_name(t, m, "ME"), "Me");
    m.meta.user_name = "Kai";
    EXPECT_EQ(render::speaker_label_name(t, m, "ME"), "Kai");
    m.meta.speaker_names["ME"] = "Myself";
    EXPECT_EQ(render::speaker_label_name(t, m, "ME"), "Myself");
    EXPECT_EQ(render::speaker_label_name(t, m, "R2"), "Anna");
    EXPECT_EQ(render::speaker_label_name(t, m, "R1"), "Recognised");
    EXPECT_EQ(render::speaker_label_name(t, m, "R3"), "Transcript name");
    EXPECT_EQ(render::speaker_label_name(t, m, "R4"), "Remote speaker 4");
    // Names come trimmed: a bold run ending in a blank is no emphasis in Markdown.
    m.meta.speaker_names["R5"] = " Bo ";
    EXPECT_EQ(render::speaker_label_name(t, m, "R5"), "Bo");
    EXPECT_EQ(render::speaker_label_name(t, m, "R"), "Remote speaker");
    model::Transcript bare;
    bare.segments = {seg("S", 0, 2, "Hi."), seg("R", 3, 5, "Hello.")};
    const std::string md = render::transcript_markdown(m, bare);
    EXPECT_NE(md.find("**Speakers:** Speaker (S), Remote speaker (R)\n"), std::string::npos) << md;
    EXPECT_NE(md.find("`00:00:03` **Remote speaker**  \n"), std::string::npos) << md;

    EXPECT_EQ(render::format_date_time(m), "2025-03-04 10:15");
    // A time taken from a file is marked with ≈ as approximate, and a day given by the user is
    // shown without any time.
    m.meta.date_source = model::DateSource::FileTime;
    EXPECT_EQ(render::format_date_time(m), "2025-03-04 \u224810:15");
    m.meta.date_source = model::DateSource::UserDay;
    EXPECT_EQ(render::format_date_time(m), "2025-03-04");
    m.meta.date_source.reset();
    m.meta.source = model::Imported{"a.wav"};
    EXPECT_EQ(render::format_date_time(m), "2025-03-04 \u224810:15");
}

TEST(RenderNotes, GoldenDocument) {
    const std::vector<render::ExtractedFile> context = {{"plan.pdf", "2 pages"}, {"raw.txt", ""}, {"x.png", {}}};
    // Compared as one string, so blank lines and trailing spaces count too. The blank key point
    // still gives an empty bullet, and the speaker without points leaves an extra blank line.
    // Participants follow the order in which their labels first appear in the transcript.
    const std::string expected =
        "# Weekly sync\n\n"
        "**Date:** 2025-03-04 10:15 \u00B7 **Duration:** 31m 05s \u00B7 **App:** Zoom\n\n"
        "**Participants:** Me, Anna (R2), Remote speaker 1 (R1)\n\n"
        "## Summary\n\nThe team agreed on the budget.\n\n"
        "## Action items\n\n"
        "- [ ] Send the plan \u2014 *unassigned*\n"
        "- [ ] Book room \u2014 **Anna** (due Friday) \U0001F534 `02:05`\n"
        "  - _for Q2_\n"
        "- [ ] Tidy \u2014 *unassigned*\n\n"
        "## Follow-ups from previous meetings\n\n"
        "- \u2705 **Done** \u2014 Hire \u2014 two people _(from Feb 1)_ `01:00:00`\n"
        "- Move\n\n"
        "## Decisions\n\n- Budget fixed \u2014  `01:01`\n- Ship\n\n"
        "## Needs clarification\n\n- Which vendor? \u2192 **Anna** `00:00`\n  - cost\n\n"
        "## Key points\n\n- One\n- \n\n"
        "## Risks & concerns\n\n- Late\n\n"
        "## Who said what\n\n"
        "### Anna \u2014 lead\n\n_Identified by: voice_\n\n- Budget\n\n"
        "### Guest\n\n\n"
        "## Timeline\n\n- `01:01` **Budget** \u2014 Money talk\n- `00:00` **Opening** \u2014 \n\n"
        "## Parking lot\n\n- Later\n\n"
        "## Transcript caveats\n\n- Noisy\n\n"
        "## Context files\n\n- plan.pdf \u2014 2 pages\n- raw.txt \u2014 \n- x.png\n\n"
        "---\n*Written 2025-03-04 19:15 by ollama.*\n";
    EXPECT_EQ(render::notes_markdown(fixture_meeting(), fixture_transcript(), fixture_analysis(), context), expected);
}

TEST(RenderNotes, EmptyAnalysisAndTitleFallbacks) {
    MeetingEntry m = fixture_meeting();
    // The title falls back in steps: the meeting's, then the analysis's, then one made from the
    // date. Blank counts as missing.
    m.meta.title = " ";
    m.meta.duration_secs = 0;
    m.meta.apps.clear();
    model::Analysis a;
    a.summary = "  ";
    // Blank sections vanish with their headings, but the footer is printed even without a date and
    // a backend, which leaves the gaps.
    EXPECT_EQ(render::notes_markdown(m, {}, a, {}),
              "# Meeting \u2014 Mar 4, 10:15\n\n**Date:** 2025-03-04 10:15\n\n---\n*Written  by .*\n");
    a.title = "From the answer";
    EXPECT_EQ(render::notes_markdown(m, {}, a, {}).substr(0, 18), "# From the answer\n");
}

// The expected numbers are positions in the lists as given, not in a filtered or sorted copy: when
// blank segment 1 is skipped, the next paragraph holds segment 2.
TEST(RenderTranscript, GroupingTable) {
    struct Case {
        const char* name;
        std::vector<model::Segment> segments;
        std::vector<model::Chapter> chapters;
        // per paragraph: segment positions and chapter positions
        std::vector<std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A segment joins the paragraph before it when the speaker is the same, no chapter opens in
    // between and it starts less than 30 s after the previous end: 61.999 - 32 = 29.999 joins, 31
    // - 1 = 30 does not. A NaN gap fails that comparison and splits. A chapter opens at the first
    // non-blank segment whose start plus 1 s reaches it, so 60.5 opens at 59.6 but 61.0 waits for
    // the segment at 60.
    const Case cases[] = {
        {"gap of 6 s joins, 35 s does not",
         {seg("R1", 0, 4, "a"), seg("R1", 10, 15, "b"), seg("R1", 50, 55, "c")}, {}, {{{0, 1}, {}}, {{2}, {}}}},
        {"only neighbours join", {seg("R1", 0, 1, "a"), seg("R2", 1, 2, "b"), seg("R1", 2, 3, "c")}, {},
         {{{0}, {}}, {{1}, {}}, {{2}, {}}}},
        {"30 s splits, 29.999 s joins", {seg("R1", 0, 1, "a"), seg("R1", 31, 32, "b"), seg("R1", 61.999, 62, "c")}, {},
         {{{0}, {}}, {{1, 2}, {}}}},
        {"overlap joins, NaN gap splits", {seg("R1", 0, 10, "a"), seg("R1", 5, 6, "b"), seg("R1", nan, 7, "c")}, {},
         {{{0, 1}, {}}, {{2}, {}}}},
        {"blank segment skipped, its chapter waits",
         {seg("R1", 0, 1, "a"), seg("R1", 5, 6, " "), seg("R1", 7, 8, "b")}, {{5, "c", ""}}, {{{0}, {}}, {{2}, {0}}}},
        {"a chapter up to 1 s ahead opens before the segment",
         {seg("R1", 0, 1, "a"), seg("R1", 59.6, 60, "b"), seg("R1", 60, 61, "c")}, {{60.5, "x", ""}, {61.0, "y", ""}},
         {{{0}, {}}, {{1}, {0}}, {{2}, {1}}}},
        {"chapters sorted stably, late ones go to the last paragraph",
         {seg("R1", 0, 1, "a"), seg("R2", 10, 11, "b")},
         {{100, "late", ""}, {10, "second", ""}, {-0.0, "neg zero", ""}, {0.0, "zero", ""}, {10, "third", ""}},
         {{{0}, {2, 3}}, {{1}, {1, 4, 0}}}},
        {"no paragraphs drops the chapters", {seg("R1", 0, 1, "")}, {{0, "x", ""}}, {}},
    };
    const MeetingEntry m = fixture_meeting();
    for (const Case& c : cases) {
        model::Transcript t;
        t.segments = c.segments;
        const auto paragraphs = render::group_paragraphs(m, t, c.chapters);
        ASSERT_EQ(paragraphs.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            EXPECT_EQ(paragraphs[i].segments, c.expected[i].first) << c.name << " paragraph " << i;
            EXPECT_EQ(paragraphs[i].chapters, c.expected[i].second) << c.name << " paragraph " << i;
        }
    }
}

// No space is added where kanji, kana or full-width characters meet each other; Hangul and mixed
// pairs get one. An empty text takes the piece without a leading space, but an empty piece still
// leaves a space behind.
TEST(RenderTranscript, JoiningTable) {
    struct Case {
        const char* text;
        const char* piece;
        const char* joined;
    };
    const Case cases[] = {
        {"", "a", "a"},          {"hello", "world", "hello world"}, {"今日は", "晴れ", "今日は晴れ"},
        {"カタカナ", "。", "カタカナ。"}, {"word", "漢字", "word 漢字"},     {"안녕", "하세요", "안녕 하세요"},
        {"ｈａｌｆ", "ｗｉｄｅ", "ｈａｌｆｗｉｄｅ"}, {"a", "", "a "},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        render::append_joined(text, c.piece);
        EXPECT_EQ(text, c.joined) << c.text << " + " << c.piece;
    }
}

TEST(RenderTranscript, GoldenDocumentAndRewrite) {
    sorvik::testing::TempDir dir;
    const MeetingEntry m = fixture_meeting(dir.path());
    const model::Transcript t = fixture_transcript();

    // Without a transcript nothing is written; without an analysis only transcript.md.
    ASSERT_TRUE(render::rewrite_meeting_files(m));
    EXPECT_FALSE(std::filesystem::exists(dir / "transcript.md"));
    ASSERT_TRUE(sorvik::util::write_json(dir / "transcript.json", t));
    ASSERT_TRUE(render::rewrite_meeting_files(m));
    EXPECT_TRUE(std::filesystem::exists(dir / "transcript.md"));
    EXPECT_FALSE(std::filesystem::exists(dir / "notes.md"));
    const std::string without_chapters = sorvik::testing::read_file(dir / "transcript.md");
    EXPECT_EQ(without_chapters.find("## "), std::string::npos);

    ASSERT_TRUE(sorvik::util::write_json(dir / "analysis.json", fixture_analysis()));
    std::filesystem::create_directories(dir / "context");
    sorvik::testing::write_file(dir / "context" / "plan.pdf", "x");
    ASSERT_TRUE(render::rewrite_meeting_files(m));
    // The chapter at 61.0 s is 1.4 s after the segment at 59.6 s, more than the 1 s allowed, so
    // Budget opens before the segment at 3725.4 s instead.
    const std::string expected =
        "# Transcript \u2014 Weekly sync\n\n"
        "**Date:** 2025-03-04 10:15 \u00B7 **Duration:** 31m 05s \u00B7 **App:** Zoom\n\n"
        "**Speakers:** Me, Anna (R2), Remote speaker 1 (R1)\n\n"
        "---\n\n"
        "## `00:00` Opening\n\n"
        "`00:00:00` **Me**  \nHello there. Shall we start?\n\n"
        "`00:00:59` **Anna**  \nYes, <b>budget</b> first.\n\n"
        "## `01:01` Budget\n\n_Money talk_\n\n"
        "`01:02:05` **Remote speaker 1**  \nLate note.\n\n"
        "---\n*Transcribed with whisper.*\n";
    EXPECT_EQ(sorvik::testing::read_file(dir / "transcript.md"), expected);
    const std::string notes = sorvik::testing::read_file(dir / "notes.md");
    EXPECT_NE(notes.find("## Context files\n\n- plan.pdf\n\n---\n"), std::string::npos) << notes;

    model::Transcript empty;
    EXPECT_EQ(render::transcript_markdown(fixture_meeting(), empty),
              "# Transcript \u2014 Weekly sync\n\n"
              "**Date:** 2025-03-04 10:15 \u00B7 **Duration:** 31m 05s \u00B7 **App:** Zoom\n\n"
              "---\n\n---\n*Transcribed with Sorvik.*\n");
}

TEST(RenderCues, SubRipAndWebVtt) {
    model::Transcript t;
    // A segment with no text keeps its cue and its number. Inner blank lines are dropped, because
    // in both formats a blank line ends a cue.
    t.segments = {seg("R2", 1.0005, 2.5, " Tom & <i>Jerry</i> --> end "), seg("ME", 3, 4, ""),
                  seg("R1", 5, 6, "line one\n\n  \nline two")};
    const MeetingEntry m = fixture_meeting();
    EXPECT_EQ(render::subtitle_cues(m, t, false),
              "1\n00:00:01,001 --> 00:00:02,500\nAnna: Tom & <i>Jerry</i> --> end\n\n"
              "2\n00:00:03,000 --> 00:00:04,000\nMe: \n\n"
              "3\n00:00:05,000 --> 00:00:06,000\nRemote speaker 1: line one\nline two\n\n");
    // WebVTT reads markup in cue text, so ampersands and angle brackets become entities, and an
    // arrow in the speech cannot pass for a timing line. SubRip above keeps these characters as
    // they are.
    EXPECT_EQ(render::subtitle_cues(m, t, true),
              "WEBVTT\n\n"
              "00:00:01.001 --> 00:00:02.500\nAnna: Tom &amp; &lt;i&gt;Jerry&lt;/i&gt; --&gt; end\n\n"
              "00:00:03.000 --> 00:00:04.000\nMe: \n\n"
              "00:00:05.000 --> 00:00:06.000\nRemote speaker 1: line one\nline two\n\n");
    EXPECT_EQ(render::subtitle_cues(m, {}, false), "");
    EXPECT_EQ(render::subtitle_cues(m, {}, true), "WEBVTT\n\n");
}
