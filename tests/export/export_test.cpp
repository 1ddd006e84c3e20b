// Text exports of a prepared meeting in every format, their failures, the refusal to overwrite
// the meeting's own files, and the offered file names.
#include "export/export.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "i18n/i18n.hpp"
#include "markdown/markdown.hpp"
#include "project/project.hpp"
#include "render/render.hpp"
#include "support/testing.hpp"
#include "translate/translate.hpp"
#include "util/json.hpp"

namespace sorvik::export_ {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The seconds fix the instant in UTC and the offset only changes how it reads: 1714550400 is 08:00
// UTC, which is 10:00 at +2 and 03:00 at -5.
model::DateTime at(std::int64_t unix_seconds, int offset_hours) {
    return {std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::seconds(unix_seconds)),
            std::chrono::hours(offset_hours)};
}

// 2024-05-01 10:00 at +02:00 ("Weekly sync"), with what each test asks for on disk.
struct PreparedMeeting {
    // Root of everything a test writes. The meeting lives two levels below it, which leaves the
    // root free for output files that are outside the meeting folder.
    testing::TempDir dir;
    meeting::MeetingEntry m;

    // The folder has to exist before the meeting is saved into it. EXPECT is used because the
    // ASSERT macros return from the function, which a constructor does not allow.
    PreparedMeeting() {
        m.dir = dir / "meetings" / "2024-05-01_100000_weekly-sync";
        m.meta.id = "2024-05-01_100000_weekly-sync";
        m.meta.title = "Weekly sync";
        m.meta.created_at = at(1714550400, 2);
        m.meta.duration_secs = 65;
        m.meta.apps = {"Zoom"};
        m.meta.status = model::MeetingStatus::Analyzed;
        fs::create_directories(m.dir);
        EXPECT_TRUE(meeting::save(m));
    }
    // Static and built afresh on each call, so a test can render the same transcript itself and
    // compare that with what the export read from disk. The speakers ME and R1 appear in the cues
    // as "Me" and "Remote speaker 1".
    static model::Transcript transcript() {
        model::Transcript t;
        t.engine = "whisper";
        t.segments = {{.start = 1, .end = 3.5, .speaker = "ME", .text = "Hello all."},
                      {.start = 4, .end = 6.25, .speaker = "R1", .text = "Budget first."}};
        return t;
    }
    // The file name can be changed so that a test can store only the raw transcript and check the
    // fallback to it.
    void write_transcript(const std::string& file = "transcript.json") {
        ASSERT_TRUE(util::write_json(m.dir / file, transcript()));
    }
    // Notes exist for the exporter once this file does. Tests that need a meeting without notes
    // simply leave this call out.
    void write_analysis() {
        model::Analysis a;
        a.summary = "We agreed on the budget.";
        a.key_points = {"Budget fixed"};
        ASSERT_TRUE(util::write_json(m.dir / "analysis.json", a));
    }
    // The id is the file name without its extension, and it is the same id that
    // ExportTarget::document_with_id takes.
    void write_document(const std::string& id, const std::string& text) {
        fs::create_directories(m.dir / "documents");
        testing::write_file(m.dir / "documents" / (id + ".md"), text);
    }
    // Gives a path beside the "meetings" folder, never inside the meeting, where an export would
    // be refused.
    fs::path out(const std::string& name) const { return dir / name; }
};

// Exports to out.<extension> and returns the bytes written. A repeated call with the same format
// writes to the same path again, so each result has to be taken before the next call. A failure is
// recorded with ADD_FAILURE, since a function that returns a value cannot use ASSERT, and the
// caller then gets an empty string.
std::string exported(const PreparedMeeting& p, const ExportTarget& target, ExportFormat format) {
    const fs::path out = p.out(fmt::format("out.{}", extension(format)));
    auto status = export_(p.m, target, format, out);
    if (!status) {
        ADD_FAILURE() << status.error().full();
        return {};
    }
    return testing::read_file(out);
}

// Expected values come partly from calling the renderers directly and partly from literals. The
// first kind shows that the export picks the right renderer and adds nothing; the second pins the
// text itself.
TEST(Export, EachTextFormatOfThePreparedMeeting) {
    PreparedMeeting p;
    p.write_transcript();
    p.write_analysis();
    p.write_document("minutes", "# Minutes\n\n- **Budget** fixed\n");
    const auto t = PreparedMeeting::transcript();
    const std::string transcript_md = render::transcript_markdown(p.m, t);
    // Guards the comparisons that follow: if the renderer returned nothing, an empty export would
    // match it.
    ASSERT_THAT(transcript_md, HasSubstr("Budget first."));

    EXPECT_EQ(exported(p, ExportTarget::transcript(), ExportFormat::Markdown), transcript_md);
    EXPECT_EQ(exported(p, ExportTarget::transcript(), ExportFormat::Text), markdown::to_plain_text(transcript_md));
    EXPECT_EQ(exported(p, ExportTarget::document_with_id("minutes"), ExportFormat::Markdown),
              "# Minutes\n\n- **Budget** fixed\n");
    // The plain text drops the bold marks, turns the list dash into a bullet and underlines the
    // heading with one "=" for each of the seven letters of "Minutes".
    EXPECT_EQ(exported(p, ExportTarget::document_with_id("minutes"), ExportFormat::Text), "Minutes\n=======\n\n• Budget fixed\n");
    EXPECT_EQ(exported(p, ExportTarget::transcript(), ExportFormat::Html),
              html_page("Weekly sync", transcript_md));

    // Cues are the transcript's whatever the target, the document included.
    const std::string srt = "1\n00:00:01,000 --> 00:00:03,500\nMe: Hello all.\n\n"
                            "2\n00:00:04,000 --> 00:00:06,250\nRemote speaker 1: Budget first.\n\n";
    // No document "x" is on disk, so this also shows that a cue format does not look for the
    // target's own record.
    for (const auto& target : {ExportTarget::transcript(), ExportTarget::notes(), ExportTarget::document_with_id("x")})
        EXPECT_EQ(exported(p, target, ExportFormat::Srt), srt);
    EXPECT_EQ(exported(p, ExportTarget::notes(), ExportFormat::WebVtt), render::subtitle_cues(p.m, t, true));
    EXPECT_THAT(render::subtitle_cues(p.m, t, true), HasSubstr("WEBVTT"));

    // Notes: the notes renderer with the transcript and without the context-files section.
    fs::create_directories(p.m.dir / "context");
    testing::write_file(p.m.dir / "context" / "brief.txt", "attached");
    // The context folder is filled before this export, so the missing file name is a decision of
    // the exporter and not the result of an empty folder.
    const std::string notes = exported(p, ExportTarget::notes(), ExportFormat::Markdown);
    EXPECT_THAT(notes, HasSubstr("We agreed on the budget."));
    EXPECT_THAT(notes, Not(HasSubstr("brief.txt")));

    // Word: a zip package.
    EXPECT_TRUE(exported(p, ExportTarget::notes(), ExportFormat::Word).starts_with("PK"));
}

// Notes nested far deeper than any real ones (an AI answer is stored as it came) still export
// in every format: the nesting is capped, the words stay.
TEST(Export, DeeplyNestedNotesExportInEveryFormat) {
    PreparedMeeting p;
    model::Analysis a;
    // A hundred thousand quote marks open the summary. Handling that recurses once per level
    // without a cap could use up the stack here.
    a.summary = std::string(100'000, '>') + " deep summary";
    for (int i = 0; i < 50'000; ++i) a.summary += "- ";
    a.summary += "deep list";
    ASSERT_TRUE(util::write_json(p.m.dir / "analysis.json", a));
    // Word and HTML only have to finish with some output, while plain text is also searched for
    // the words at both ends of the summary.
    for (ExportFormat format : {ExportFormat::Markdown, ExportFormat::Text, ExportFormat::Word, ExportFormat::Html}) {
        SCOPED_TRACE(extension(format));
        const std::string out = exported(p, ExportTarget::notes(), format);
        EXPECT_FALSE(out.empty());
        if (format == ExportFormat::Text) {
            EXPECT_THAT(out, HasSubstr("deep summary"));
            EXPECT_THAT(out, HasSubstr("deep list"));
        }
    }
}

// The notes go out in the language the user reads them in, but only from a translation of the
// notes as they are now; every other case exports them as written.
TEST(Export, NotesInTheReadersLanguageComeFromTheCurrentStoredTranslation) {
    // Settings are looked up through SORVIK_HOME, so an empty folder there means a user without a
    // settings file and keeps the real settings out of the test. The folder is declared before the
    // guard and so outlives it.
    testing::TempDir home;
    testing::EnvGuard env("SORVIK_HOME", home.path().string());
    PreparedMeeting p;
    p.write_analysis();
    model::Analysis ja;
    ja.summary = "予算について合意しました。";
    ja.key_points = {"予算確定"};
    // Writes a translation file for one language. The source number records which version of the
    // notes it was made from, and that is what the exporter compares with the present version. An
    // ASSERT in here leaves only the lambda, not the test.
    const auto store = [&](std::string_view code, std::uint64_t source) {
        const translate::Stored stored{std::string(code), source, ja};
        ASSERT_TRUE(util::write_json(translate::translation_path(p.m.dir, code), stored));
    };
    // Starts from the default configuration each time, so the language of an earlier step never
    // carries over.
    const auto settings = [&](std::string_view language) {
        config::Config c = config::default_config();
        c.notes.language = std::string(language);
        ASSERT_TRUE(config::save(c));
    };
    // Has to be taken after write_analysis, because it is the version of the analysis stored on
    // disk. A later change to that file would make every translation stored with this number out
    // of date.
    const std::uint64_t current = translate::analysis_version(p.m.dir).value();
    // Renders anew on each call, so it sees the settings and translations as they are at that
    // moment.
    const auto notes_md = [&] { return render_markdown(p.m, ExportTarget::notes()).value(); };

    // No settings file: as written, and none is created.
    store("ja", current);
    // A current Japanese translation is already stored here, so the original text shows that a
    // translation alone does not switch the language.
    EXPECT_THAT(notes_md(), HasSubstr("We agreed on the budget."));
    EXPECT_FALSE(fs::exists(config::path()));

    settings("ja");
    EXPECT_THAT(notes_md(), HasSubstr("予算について合意しました。"));
    EXPECT_THAT(notes_md(), Not(HasSubstr("We agreed on the budget.")));
    // Goes through a file export too, to show that export_ makes the same choice of language as
    // render_markdown.
    EXPECT_THAT(exported(p, ExportTarget::notes(), ExportFormat::Text), HasSubstr("予算確定"));

    struct Case {
        std::string language;
        std::string stored;
        std::uint64_t source;
        std::string why;
    };
    // The rows share one meeting, so translation files pile up from row to row. The last row
    // replaces the current Japanese file with one whose source number is 1000 lower, which leaves
    // the version as the only reason to turn it down.
    const std::vector<Case> as_written = {
        {"", "ja", current, "no language chosen"},
        {"en", "en", current, "the notes' own language, even with a file for it"},
        {"ko", "ja", current, "no translation into it"},
        {"ja", "ja", current - 1000, "made from older notes"},
    };
    for (const Case& c : as_written) {
        SCOPED_TRACE(c.why);
        settings(c.language);
        store(c.stored, c.source);
        EXPECT_THAT(notes_md(), HasSubstr("We agreed on the budget."));
    }
}

TEST(Export, JsonDocumentsKeepMembersSortedAndPretty) {
    PreparedMeeting p;
    p.write_document("minutes", "# M\n");
    // The exact string fixes the layout: two-space indent, names in ascending order and no line
    // feed at the end.
    EXPECT_EQ(exported(p, ExportTarget::document_with_id("minutes"), ExportFormat::Json),
              "{\n  \"document\": \"minutes\",\n  \"markdown\": \"# M\\n\"\n}");

    // Without records: the transcript document is null, the notes hold "analysis": null.
    EXPECT_EQ(exported(p, ExportTarget::transcript(), ExportFormat::Json), "null");
    // Taken before any record is written: JSON notes succeed with a null analysis, where Markdown
    // notes of the same meeting fail.
    const std::string bare = exported(p, ExportTarget::notes(), ExportFormat::Json);
    EXPECT_TRUE(bare.starts_with("{\n  \"analysis\": null,\n  \"meeting\": {\n")) << bare;

    p.write_analysis();
    p.write_transcript();
    const std::string notes = exported(p, ExportTarget::notes(), ExportFormat::Json);
    // The ordered parser keeps members as they stand in the text. The plain nlohmann::json type
    // sorts its keys, so the check below would pass whatever the file held.
    const auto tree = util::parse_json_ordered(notes);
    ASSERT_TRUE(tree) << notes;
    // Names ascend at every depth, as they stand in the file.
    auto sorted_everywhere = [](const auto& self, const nlohmann::ordered_json& v) -> bool {
        if (v.is_object()) {
            std::string previous;
            for (auto it = v.begin(); it != v.end(); ++it) {
                // The first member has no predecessor and is let through; from then on each name
                // must be strictly greater than the one before, compared byte by byte.
                if (it != v.begin() && !(previous < it.key())) return false;
                previous = it.key();
                // The lambda receives itself as an argument because it cannot call itself by name,
                // and so descends into the values of objects and the elements of arrays.
                if (!self(self, it.value())) return false;
            }
        }
        if (v.is_array())
            for (const auto& e : v)
                if (!self(self, e)) return false;
        return true;
    };
    EXPECT_TRUE(sorted_everywhere(sorted_everywhere, *tree)) << notes;
    EXPECT_EQ((*tree)["analysis"]["summary"], "We agreed on the budget.");
    // Repeats the check on the raw text, without the parser: "created_at" has to stand before
    // "id".
    EXPECT_LT(notes.find("\"created_at\""), notes.find("\"id\""));
    EXPECT_FALSE(notes.ends_with("\n"));
    EXPECT_TRUE(exported(p, ExportTarget::transcript(), ExportFormat::Json).starts_with("{\n  \"engine\": \"whisper\""));
}

TEST(Export, MissingRecordsFailWithTheirMessages) {
    PreparedMeeting p;
    struct Case {
        ExportTarget target;
        ExportFormat format;
        std::string message;
    };
    // The message follows the record that the format needs, not just the target. Subtitles ask for
    // the transcript even when the target is the notes or a document. The PDF row expects the
    // missing document to be named whether or not a browser is installed.
    const std::vector<Case> cases = {
        {ExportTarget::notes(), ExportFormat::Markdown, "this meeting has no notes yet"},
        {ExportTarget::notes(), ExportFormat::Html, "this meeting has no notes yet"},
        {ExportTarget::notes(), ExportFormat::Word, "this meeting has no notes yet"},
        {ExportTarget::transcript(), ExportFormat::Text, "this meeting has no transcript yet"},
        {ExportTarget::notes(), ExportFormat::Srt, "this meeting has no transcript yet"},
        {ExportTarget::document_with_id("minutes"), ExportFormat::WebVtt, "this meeting has no transcript yet"},
        {ExportTarget::document_with_id("minutes"), ExportFormat::Json, "this document has not been written yet"},
        {ExportTarget::document_with_id("minutes"), ExportFormat::Pdf, "this document has not been written yet"},
    };
    for (const auto& c : cases) {
        auto status = export_(p.m, c.target, c.format, p.out("out"));
        ASSERT_FALSE(status) << c.message;
        // The short form is the outermost message alone, the sentence shown to a user; the causes
        // behind it appear only in full().
        EXPECT_EQ(status.error().short_form(), c.message);
        // A failed export must not leave an empty or partial file, so the path is checked after
        // every row.
        EXPECT_FALSE(fs::exists(p.out("out"))) << c.message;
    }
    // The read error is kept as the cause.
    auto status = export_(p.m, ExportTarget::document_with_id("minutes"), ExportFormat::Markdown, p.out("out"));
    EXPECT_THAT(status.error().full(), HasSubstr("this document has not been written yet: "));
    EXPECT_THAT(status.error().full(), HasSubstr("No such file"));

    // Notes without a transcript still export; the transcript falls back to the raw one.
    p.write_analysis();
    EXPECT_THAT(exported(p, ExportTarget::notes(), ExportFormat::Markdown), HasSubstr("We agreed"));
    // Both files exist now, and the main one does not parse. A damaged transcript.json therefore
    // counts like a missing one and the raw transcript is used.
    p.write_transcript("transcript.raw.json");
    testing::write_file(p.m.dir / "transcript.json", "{ damaged");
    EXPECT_THAT(exported(p, ExportTarget::transcript(), ExportFormat::Markdown), HasSubstr("Budget first."));
}

// A folder that does not exist is the system's error, not created behind the user's back.
TEST(Export, AMissingOutputFolderIsTheSystemsError) {
    // Both records are written so that only the output path can make these exports fail.
    PreparedMeeting p;
    p.write_transcript();
    p.write_analysis();
    for (const ExportFormat format : {ExportFormat::Markdown, ExportFormat::Json, ExportFormat::Word}) {
        auto status = export_(p.m, ExportTarget::notes(), format, p.out("gone") / "notes.out");
        ASSERT_FALSE(status);
        // Full equality means that the error is the bare system message with nothing put before
        // it, and it must be the same for Markdown, JSON and Word.
        EXPECT_EQ(status.error().full(), ErrorChain::os_errno(ENOENT).full());
        EXPECT_FALSE(fs::exists(p.out("gone")));
    }
    testing::write_file(p.out("plain"), "x");
    // Here the parent exists but is a regular file, which the system reports as ENOTDIR instead of
    // ENOENT.
    auto status = export_(p.m, ExportTarget::notes(), ExportFormat::Markdown, p.out("plain") / "notes.md");
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().full(), ErrorChain::os_errno(ENOTDIR).full());
}

TEST(Export, NeverReplacesTheMeetingsOwnFiles) {
    PreparedMeeting p;
    p.write_transcript();
    p.write_analysis();
    testing::write_file(p.m.dir / "mic.wav", "RIFF-audio");
    // Kept for comparison at the end, since one of the refused outputs is the meeting's own
    // meeting.json.
    const std::string meta_before = testing::read_file(meeting::meta_path(p.m));
    // A hard link is the same file under a second name, and its path gives no hint of the meeting
    // folder. Only the identity of the file shows it, which is why it gets a message of its own.
    fs::create_hard_link(p.m.dir / "mic.wav", p.out("linked.wav"));
    // A symlink has to be followed before paths are compared, as its own location is outside the
    // meeting folder.
    fs::create_symlink(p.m.dir / "analysis.json", p.out("via-link.json"));

    struct Case {
        fs::path output;
        std::string says;
    };
    // The rows reach the folder by different routes: directly, through a file that does not exist
    // yet, through a path with ".." that leads back in, and through links. The new.md row shows
    // that the whole folder is closed, not just the files already there.
    const std::vector<Case> cases = {
        {p.m.dir / "mic.wav", "inside the meeting folder"},
        {p.m.dir / "meeting.json", "inside the meeting folder"},
        {p.m.dir / "documents" / "new.md", "inside the meeting folder"},
        {p.m.dir / ".." / p.m.dir.filename() / "transcript.json", "inside the meeting folder"},
        {p.out("via-link.json"), "inside the meeting folder"},
        {p.out("linked.wav"), "one of the meeting's own files"},
    };
    // The notes are present and JSON needs nothing else, so without the refusal these exports
    // would have no other reason to stop.
    for (const auto& c : cases) {
        auto status = export_(p.m, ExportTarget::notes(), ExportFormat::Json, c.output);
        ASSERT_FALSE(status) << c.output;
        EXPECT_THAT(status.error().full(), HasSubstr(c.says)) << c.output;
    }
    EXPECT_EQ(testing::read_file(p.m.dir / "mic.wav"), "RIFF-audio");
    EXPECT_EQ(testing::read_file(meeting::meta_path(p.m)), meta_before);
    // The documents folder was never made either, so a refused export must not have created it on
    // the way.
    EXPECT_FALSE(fs::exists(p.m.dir / "documents" / "new.md"));
    // A file beside the meeting folder whose name merely starts like it is fine.
    EXPECT_TRUE(export_(p.m, ExportTarget::notes(), ExportFormat::Json, p.m.dir.string() + "-copy.json"));
}

TEST(Export, UnwritableOutputIsTheWritersError) {
    PreparedMeeting p;
    p.write_transcript();
    testing::write_file(p.out("file"), "x");
    auto status = export_(p.m, ExportTarget::transcript(), ExportFormat::Markdown, p.out("file") / "out.md");
    ASSERT_FALSE(status);
    // The regular file that stood in the way of the output path keeps its content.
    EXPECT_EQ(testing::read_file(p.out("file")), "x");
}

// ---- file names ---------------------------------------------------------------------------------

TEST(ExportFileName, TemplateExpansion) {
    const auto start = at(1714550400, 2);  // 2024-05-01 10:00 at +02:00, a Wednesday
    struct Case {
        std::string file_template;
        std::string title;
        std::string project;
        std::string expected;
    };
    // A blank template falls back to date, title and format. An empty project takes the dash next
    // to it along, so "{title} – {project}" gives just the title. Unusable date patterns, such as
    // an empty one, "%Q" or a lone "%" at the end, give the plain ISO date, and this holds for
    // {time:} too. Names are case-sensitive, and unknown ones stay as typed. Runs of white space
    // shrink to one space, and a result of separators alone becomes empty.
    const std::vector<Case> cases = {
        {"{date} {title} \u2013 {format}", "Weekly sync", "", "2024-05-01 Weekly sync \u2013 Notes"},
        {"   ", "Weekly sync", "", "2024-05-01 Weekly sync \u2013 Notes"},
        {"", "Weekly sync", "", "2024-05-01 Weekly sync \u2013 Notes"},
        {"{title} \u2013 {project}", "Weekly sync", "", "Weekly sync"},
        {"{title} \u2013 {project}", "Weekly sync", "Apollo", "Weekly sync \u2013 Apollo"},
        {"{date:%d.%m.%Y}", "", "", "01.05.2024"},
        {"{date:}|{time:}", "", "", "2024-05-01|2024-05-01"},
        {"{time}", "", "", "10-00"},
        {"{time:%H:%M %p}", "", "", "10:00 AM"},
        {"{date:%A %-d %B}", "", "", "Wednesday 1 May"},
        {"{date:%Q}", "", "", "2024-05-01"},
        {"{date:100%}", "", "", "2024-05-01"},
        {"{Title} {size} {date:{x}}", "T", "", "{Title} {size} {date:{x}}"},
        {"  {title}\t\t{format}  ", "A   B", "", "A B Notes"},
        {"\u2014 - _ {project} _ - \u2013", "", "", ""},
    };
    // Colons from a pattern such as %H:%M are still present at this stage; replacing them is left
    // to sanitize_file_name.
    for (const auto& c : cases)
        EXPECT_EQ(expand_file_name_template(c.file_template, start, c.title, "Notes", c.project), c.expected)
            << c.file_template;
    // The time is that of the stored offset, not of the machine.
    EXPECT_EQ(format_start_time(at(1714550400, -5), "%Y-%m-%d %H:%M %z"), "2024-05-01 03:00 -0500");
}

TEST(ExportFileName, SanitizedNames) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Each forbidden or control character becomes one underscore, so the six after "c" give six.
    // Dots and spaces are stripped from both ends, and an empty rest becomes "meeting". Windows
    // device names get an underscore before the first dot, as in nul_.tar, but only when the whole
    // stem matches: "Lpt1 notes", "COM0" and "console" stay. The limit is 80 characters, not
    // bytes: 79 letters and one "é" are 81 bytes and still fit.
    const std::vector<Case> cases = {
        {"Plan: a/b\\c*?\"<>|", "Plan_ a_b_c______.md"},
        {"  ..hidden name. .  ", "hidden name.md"},
        {"../../etc/passwd", "_.._etc_passwd.md"},
        {"tab\there\x7f and \xc2\x85", "tab_here_ and _.md"},
        {" - . ", "-.md"},
        {"", "meeting.md"},
        {" . . ", "meeting.md"},
        {"CON", "CON_.md"},
        {"nul.tar", "nul_.tar.md"},
        {"com7", "com7_.md"},
        {"Lpt1 notes", "Lpt1 notes.md"},
        {"COM0", "COM0.md"},
        {"console", "console.md"},
        {std::string(200, 'x'), std::string(80, 'x') + ".md"},
        {std::string(100, 'a') + "\u00e9", std::string(80, 'a') + ".md"},
        {std::string(79, 'a') + "\u00e9\u00e9", std::string(79, 'a') + "\u00e9.md"},
    };
    // The extension is added after the shortening, so the longest name here is 83 characters with
    // ".md".
    for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.text, "md"), c.expected) << c.text;
}

// The word for {format} comes from the target: a fixed word for notes and transcript, the
// template's name for a document, or the document's id when no template has it. A document's own
// file name template is used before the general one.
TEST(ExportFileName, ChoosesWordAndTemplateByTarget) {
    testing::TempDir home;
    // Projects are stored under SORVIK_HOME, so the fresh folder holds none until the test saves
    // one.
    testing::EnvGuard env("SORVIK_HOME", home.path().string());
    // "Notes" and "Transcript" in the expected names are interface texts, so the language has to
    // be fixed first.
    i18n::set_current_ui_language(i18n::UiLanguage::English);
    PreparedMeeting p;
    config::NotesConfig notes;
    notes.file_name = "{date} {title} \u2013 {format}";
    // The id is written "Minutes" here while the targets below ask for "minutes", so ids have to
    // match without regard to case. The second template's blank file name falls back to the
    // general one, with "Follow-up email" as its {format}.
    notes.templates = {{.id = "Minutes", .name = "Meeting minutes", .file_name = "{format} {project}"},
                       {.id = "email", .name = "Follow-up email", .file_name = "   "}};
    struct Case {
        ExportTarget target;
        ExportFormat format;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {ExportTarget::notes(), ExportFormat::Markdown, "2024-05-01 Weekly sync \u2013 Notes.md"},
        {ExportTarget::transcript(), ExportFormat::Pdf, "2024-05-01 Weekly sync \u2013 Transcript.pdf"},
        {ExportTarget::document_with_id("minutes"), ExportFormat::Word, "Meeting minutes.docx"},
        {ExportTarget::document_with_id("email"), ExportFormat::Html, "2024-05-01 Weekly sync \u2013 Follow-up email.html"},
        {ExportTarget::document_with_id("memo"), ExportFormat::Json, "2024-05-01 Weekly sync \u2013 memo.json"},
    };
    for (const auto& c : cases) EXPECT_EQ(export_file_name(p.m, c.target, c.format, notes), c.expected) << c.expected;

    // The project's name fills {project}; a project that cannot be read leaves it empty.
    p.m.meta.project = "apollo";
    EXPECT_EQ(export_file_name(p.m, ExportTarget::document_with_id("minutes"), ExportFormat::Srt, notes),
              "Meeting minutes.srt");
    model::Project project;
    project.id = "apollo";
    // The colon in the name shows that project names are sanitized like the rest: the result
    // contains "Apollo_ phase 2".
    project.name = "Apollo: phase 2";
    ASSERT_TRUE(project::save(project));
    EXPECT_EQ(export_file_name(p.m, ExportTarget::document_with_id("minutes"), ExportFormat::WebVtt, notes),
              "Meeting minutes Apollo_ phase 2.vtt");
}

}  // namespace
}  // namespace sorvik::export_
