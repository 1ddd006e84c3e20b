// `export` through the real program: what reaches standard output, the "wrote" lines, the
// default names, the error lines and exit codes; and its two word readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/export_cmd.hpp"

#include <cmath>

#include "audio/writer.hpp"
#include "meeting/meeting.hpp"
#include "render/render.hpp"
#include "support/testing.hpp"
#include "util/json.hpp"
#include "winsys/process.hpp"

namespace sorvik {
namespace {

namespace fs = std::filesystem;
using export_::ExportFormat;
using ::testing::HasSubstr;

// The readers drop surrounding blanks and leading dots and ignore case, so " ..MD\t" is read as
// "md". A blank inside the word stays, which is why "m d" matches nothing. "notes" is no format to
// this reader, although the command accepts it after --format: that word has to be handled apart
// from it.
TEST(ExportWords, FormatWordsAreReadLeniently) {
    struct Case {
        std::string word;
        std::optional<ExportFormat> format;
    };
    const std::vector<Case> cases = {
        {"md", ExportFormat::Markdown}, {"Markdown", ExportFormat::Markdown}, {" ..MD\t", ExportFormat::Markdown},
        {"txt", ExportFormat::Text},    {"TEXT", ExportFormat::Text},         {"docx", ExportFormat::Word},
        {"word", ExportFormat::Word},   {".PDF ", ExportFormat::Pdf},         {"htm", ExportFormat::Html},
        {"html", ExportFormat::Html},   {"srt", ExportFormat::Srt},           {"vtt", ExportFormat::WebVtt},
        {"WebVTT", ExportFormat::WebVtt}, {"json", ExportFormat::Json},       {"odt", std::nullopt},
        {"", std::nullopt},             {"m d", std::nullopt},                {"notes", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::parse_export_format(c.word), c.format) << c.word;

    EXPECT_EQ(cli::parse_audio_format(" .WAVE"), cli::AudioFormat::Wav);
    // "aac" is the name of a codec, accepted here as another word for M4A. Document formats such
    // as "md" are not audio words, so the two readers stay separate.
    EXPECT_EQ(cli::parse_audio_format("aac"), cli::AudioFormat::M4a);
    EXPECT_EQ(cli::parse_audio_format("md"), std::nullopt);
    // The message quotes the word as it was typed, with its leading blank and capital letter, and
    // not the form that was compared.
    EXPECT_EQ(cli::export_format_or_error(std::nullopt, " Odt").error().full(),
              "unknown format ' Odt' (md, txt, docx, pdf, html, srt, vtt, json)");
    EXPECT_EQ(cli::audio_format_or_error(std::nullopt, "mp3").error().full(), "unknown audio format 'mp3' (m4a, wav)");
}

// Every test starts from a fresh temporary folder with one stored meeting that has a transcript
// and an analysis but no audio. The real program then runs as a child process, and the test looks
// at its two streams, its exit code and the files it left in "cwd". Tests that need audio,
// documents or damaged records add them to the meeting folder before the run.
class ExportCommand : public ::testing::Test {
protected:
    void SetUp() override {
        m.dir = dir / "data" / "meetings" / "2024-05-01_100000_weekly-sync";
        m.meta.id = "2024-05-01_100000_weekly-sync";
        m.meta.title = "Weekly sync";
        // Ten o'clock at +02:00 is 08:00 in UTC, the zone of the child, so the date is 2024-05-01
        // in both and the offered file names can be spelled out in full.
        m.meta.created_at = model::parse_datetime("2024-05-01T10:00:00+02:00").value();
        m.meta.apps = {"Zoom"};
        // This also makes the meeting folder above "documents", where the record files below are
        // written.
        fs::create_directories(m.dir / "documents");
        fs::create_directories(dir / "cwd");
        fs::create_directories(dir / "tmp");
        // A fatal failure here keeps the test body from running, so no test goes on with a
        // half-made meeting.
        ASSERT_TRUE(meeting::save(m));
        transcript.engine = "whisper";
        // The markup in the text tells the formats apart: subtitles must pass it on as it is, HTML
        // must escape it. The speaker is stored as "ME" and printed as "Me".
        transcript.segments = {{.start = 1, .end = 2, .speaker = "ME", .text = "Hello <b>all</b>."}};
        ASSERT_TRUE(util::write_json(m.dir / "transcript.json", transcript));
        model::Analysis a;
        a.summary = "Budget agreed.";
        ASSERT_TRUE(util::write_json(m.dir / "analysis.json", a));
    }

    // All folders handed to the child lie inside the temporary one, so a run cannot touch the
    // store of whoever runs the tests. TMPDIR is set apart so that a forgotten scratch file can be
    // seen, and "cwd" so that files written under an offered name have a known place.
    testing::ProgramRun sorvik(std::vector<std::string> args) {
        args.insert(args.begin(), testing::sorvik_exe());
        return testing::run_program(args,
                                    {{"SORVIK_HOME", (dir / "data").string()},
                                     {"SORVIK_SECRET_KEY_FILE", (dir / "key").string()},
                                     {"TMPDIR", (dir / "tmp").string()},
                                     {"TZ", "UTC"}},
                                    std::nullopt, dir / "cwd");
    }

    testing::TempDir dir;
    meeting::MeetingEntry m;
    model::Transcript transcript;
};

TEST_F(ExportCommand, TextToStandardOutput) {
    // With neither --what nor --format the command exports the transcript as Markdown.
    auto run = sorvik({"export", "latest"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The renderer is called in this process for comparison, so anything the command added of its
    // own, such as a "wrote" line, would show up as a difference.
    EXPECT_EQ(run.out, render::transcript_markdown(m, transcript));

    // "notes" as the format means the notes as Markdown, whatever WHAT says.
    run = sorvik({"export", "latest", "--format", "notes", "--what", "transcript"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Budget agreed."));

    run = sorvik({"export", "latest", "--format", "SRT"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The segment runs from second 1 to second 2, which SRT writes as 00:00:01,000 -->
    // 00:00:02,000. Cues are numbered from 1 and end with an empty line.
    EXPECT_EQ(run.out, "1\n00:00:01,000 --> 00:00:02,000\nMe: Hello <b>all</b>.\n\n");

    // A document without a final line feed comes out as it is.
    testing::write_file(m.dir / "documents" / "minutes.md", "# Minutes\n\nno line feed");
    // A document is asked for by its file name without the ".md".
    run = sorvik({"export", "latest", "--what", "minutes"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "# Minutes\n\nno line feed");

    // The scratch file went with its private folder.
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(ExportCommand, FilesAndTheirLines) {
    auto run = sorvik({"export", "latest", "--format", "vtt", "-o", "sub.vtt"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The line repeats the path as it was given, while the file itself lands in the child's
    // working folder.
    EXPECT_EQ(run.out, "wrote sub.vtt\n");
    // The last argument asks the renderer for the WebVTT form of the cues.
    EXPECT_EQ(testing::read_file(dir / "cwd" / "sub.vtt"), render::subtitle_cues(m, transcript, true));

    // Word without --output: the offered name, in the current folder.
    run = sorvik({"export", "latest", "--format", "word", "--what", "notes"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "wrote 2024-05-01 Weekly sync \u2013 Notes.docx\n");
    EXPECT_TRUE(fs::exists(dir / "cwd" / "2024-05-01 Weekly sync \u2013 Notes.docx"));

    // HTML without --output goes to standard output.
    run = sorvik({"export", "latest", "--format", "html"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("<!doctype html>"));
    EXPECT_THAT(run.out, HasSubstr("Hello &lt;b&gt;all&lt;/b&gt;."));
}

TEST_F(ExportCommand, FailuresPrintOneErrorLineAndWriteNothing) {
    // Four bytes are enough here: the file serves only to show whether an export wrote over a
    // stored track.
    testing::write_file(m.dir / "mic.wav", "RIFF");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // An unknown format stays an error when -o names a file with that very ending. "Notes" with a
    // capital does not mean the notes, which this meeting has; WHAT is matched by case and the
    // word is taken for a document that does not exist. The last case aims at a file inside the
    // meeting folder, which must not be overwritten.
    const std::vector<Case> cases = {
        {{"--format", "odt"}, "error: unknown format 'odt' (md, txt, docx, pdf, html, srt, vtt, json)"},
        {{"--format", "odt", "-o", "x.odt"}, "error: unknown format 'odt' (md, txt, docx, pdf, html, srt, vtt, json)"},
        {{"--what", "audio", "--format", "mp3"}, "error: unknown audio format 'mp3' (m4a, wav)"},
        {{"--what", "Notes"}, "error: this document has not been written yet: "},
        {{"--what", "notes", "-o", m.dir.string() + "/mic.wav"}, "error: refusing to write "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"export", "latest"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = sorvik(args);
        EXPECT_EQ(run.exit_code, 1) << c.error;
        EXPECT_EQ(run.out, "") << c.error;
        // Only the beginning is compared, because some of these messages go on with details such
        // as a path.
        EXPECT_THAT(run.err, ::testing::StartsWith(c.error)) << run.err;
    }
    // Checked once after the loop: a file left behind by any of the cases would still be here.
    EXPECT_TRUE(fs::is_empty(dir / "cwd"));
    EXPECT_EQ(testing::read_file(m.dir / "mic.wav"), "RIFF");

    auto run = sorvik({"export", "nothing-like-this"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, HasSubstr("no meeting matching 'nothing-like-this'"));
}

// A damaged record is named as damaged: "no notes yet" once sent the user to write notes that
// were there; a damaged cleaned transcript gives way to the raw one with a warning.
TEST_F(ExportCommand, DamagedRecordsAreSaidToBeDamaged) {
    // The JSON stops in the middle, as after an interrupted write, so the file is there but cannot
    // be parsed.
    testing::write_file(m.dir / "analysis.json", "{\"summary\": ");
    auto run = sorvik({"export", "latest", "--what", "notes"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, ::testing::StartsWith("error: analysis.json is damaged: parsing ")) << run.err;

    model::Transcript raw = transcript;
    // The raw transcript gets words of its own, so the output shows which of the two files was
    // used.
    raw.segments[0].text = "Raw words.";
    ASSERT_TRUE(util::write_json(m.dir / "transcript.raw.json", raw));
    testing::write_file(m.dir / "transcript.json", "[");
    run = sorvik({"export", "latest"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("Raw words."));
    EXPECT_THAT(run.err, HasSubstr("transcript.json is damaged (parsing "));
    // An empty file is not valid JSON either. With both transcripts unreadable there is nothing to
    // fall back on, and the error names transcript.json, not the raw file.
    testing::write_file(m.dir / "transcript.raw.json", "");
    run = sorvik({"export", "latest"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(run.err, HasSubstr("error: transcript.json is damaged: parsing ")) << run.err;
}

TEST_F(ExportCommand, AudioAndTracks) {
    // One second of sound at 16 kHz. A step of 0.17 radians per sample gives 0.17 * 16000 / 6.283,
    // about 433 Hz. Both tracks get the same samples, so even a plain sum peaks at 0.6 and stays
    // clear of clipping.
    std::vector<float> samples(16000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.3f * float(std::sin(double(i) * 0.17));
    ASSERT_TRUE(audio::write_wav_i16(m.dir / "mic.wav", samples, 16000));
    ASSERT_TRUE(audio::write_wav_i16(m.dir / "system.wav", samples, 16000));

    // M4A by default, under the offered name in the current folder.
    auto run = sorvik({"export", "latest", "--what", "audio"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "wrote 2024-05-01 Weekly sync \u2013 audio.m4a\n");
    EXPECT_EQ(run.err, "");
    // The bytes of an encoded file are not fixed, so the test asks only for more than an empty or
    // nearly empty file.
    EXPECT_GT(fs::file_size(dir / "cwd" / "2024-05-01 Weekly sync \u2013 audio.m4a"), 100u);

    run = sorvik({"export", "latest", "--what", "audio", "--format", "WAV", "-o", "mix.wav"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "wrote mix.wav\n");
    // "RIFF" is the tag at the start of a WAV file; it shows that the format word was obeyed and
    // not just the file name.
    EXPECT_TRUE(testing::read_file(dir / "cwd" / "mix.wav").starts_with("RIFF"));

    // The folder is made when missing; one line per track, in track order.
    run = sorvik({"export", "latest", "--what", "tracks", "--format", "wave", "-o", "out/sub"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "wrote out/sub/2024-05-01 Weekly sync \u2013 microphone.wav\n"
              "wrote out/sub/2024-05-01 Weekly sync \u2013 computer audio.wav\n");
    // A track stored as WAV and exported as WAV must come out byte for byte the same.
    EXPECT_EQ(testing::read_file(dir / "cwd" / "out" / "sub" / "2024-05-01 Weekly sync \u2013 microphone.wav"),
              testing::read_file(m.dir / "mic.wav"));

    // Without its two tracks the same meeting has nothing to export, so the command must fail and
    // print no "wrote" line.
    fs::remove(m.dir / "mic.wav");
    fs::remove(m.dir / "system.wav");
    run = sorvik({"export", "latest", "--what", "tracks", "-o", "empty"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("this meeting has no audio"));
}

TEST_F(ExportCommand, PdfByChromiumUnderTheOfferedName) {
    // Chromium makes the PDF, so the test needs it. Once it is there, pdftotext is required as
    // well, since the result could not be read without it.
    if (!winsys::locate_program("chromium")) SORVIK_SKIP_WITHOUT_TOOL("chromium is not installed");
    auto pdftotext = winsys::locate_program("pdftotext");
    ASSERT_TRUE(pdftotext);
    auto run = sorvik({"export", "latest", "--what", "notes", "--format", ".PDF "});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "wrote 2024-05-01 Weekly sync \u2013 Notes.pdf\n");
    const fs::path pdf = dir / "cwd" / "2024-05-01 Weekly sync \u2013 Notes.pdf";
    // The "-" makes pdftotext print to standard output. The time limit turns a tool that hangs
    // into a failed test.
    auto text = winsys::run_with_timeout({.program = *pdftotext, .args = {pdf.string(), "-"}}, std::nullopt,
                                         std::chrono::seconds(30));
    ASSERT_TRUE(text) << text.error().full();
    EXPECT_THAT(text->stdout, HasSubstr("Weekly sync"));
    EXPECT_THAT(text->stdout, HasSubstr("Budget agreed."));
}

}  // namespace
}  // namespace sorvik
