// Document formats: names, ids and file-name templates from example file names, the script
// guess, and a meeting's documents in display order.
#include "templates/templates.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <fmt/format.h>

#include "support/testing.hpp"

namespace sorvik::templates {
namespace {

namespace fs = std::filesystem;

// Only id and name are set; the other fields keep their defaults, since the tests that use this
// look at ids and names alone.
config::NoteTemplate format(std::string id, std::string name = "") {
    config::NoteTemplate t;
    t.id = std::move(id);
    t.name = std::move(name);
    return t;
}

TEST(Templates, BuiltInFormats) {
    const auto builtin = builtin_templates();
    ASSERT_EQ(builtin.size(), 4U);
    EXPECT_EQ(builtin[0].id, "minutes");
    EXPECT_EQ(builtin[0].name, "\u8b70\u4e8b\u9332 \u00b7 Client minutes");
    // Ten newlines and none at the end, so the text has eleven lines.
    EXPECT_EQ(std::count(builtin[0].instructions.begin(), builtin[0].instructions.end(), '\n'), 10);
    EXPECT_TRUE(builtin[0].instructions.starts_with("Formal meeting minutes that can be sent"));
    EXPECT_FALSE(builtin[0].instructions.ends_with("\n"));
    EXPECT_EQ(builtin[3].id, "transcript");
    for (const auto& t : builtin) {
        EXPECT_EQ(t.language, "auto");
        EXPECT_TRUE(t.example.empty() && t.file_name.empty() && !t.auto_);
    }
}

TEST(Templates, FormatFromAnExampleFileName) {
    // One example file name and what must come of it: the file-name template with the date
    // replaced by a pattern, the display name and the id. An empty file_name means that no date
    // was recognised.
    struct Case {
        const char* file;
        const char* file_name;
        const char* name;
        const char* id;
    };
    const std::vector<config::NoteTemplate> none;
    // The pattern follows the digits as written: "5" without a leading zero gives %-m, "07" gives
    // %d. A letter may touch the date (x2024-05-17) but another digit may not (12024-05-17), and
    // month 13 or the short year 99 is refused. The name is what remains without the date, with
    // separators as spaces, or "My format" when nothing remains. A name with no characters usable
    // in an id gets the id "format".
    const std::vector<Case> cases = {
        {"2024-05-17_Client minutes.docx", "{date:%Y-%m-%d}_Client minutes", "Client minutes", "client-minutes"},
        {"report-20240517-final.pdf", "report-{date:%Y%m%d}-final", "report final", "report-final"},
        {"\u8b70\u4e8b\u9332_2024\u5e745\u67087\u65e5.pdf", "\u8b70\u4e8b\u9332_{date:%Y\u5e74%-m\u6708%-d\u65e5}",
         "\u8b70\u4e8b\u9332", "format"},
        {"minutes 240517.docx", "minutes {date:%y%m%d}", "minutes", "minutes"},
        {"minutes 990517.docx", "", "minutes 990517", "minutes-990517"},
        {"2024-05/17.docx", "", "17", "17"},  // the slash is a folder; "17" alone is no date
        {"x2024-05-17.docx", "x{date:%Y-%m-%d}", "x", "x"},
        {"12024-05-17.docx", "", "12024 05 17", "12024-05-17"},
        {"2024-13-01 plan.docx", "", "2024 13 01 plan", "2024-13-01-plan"},
        {"2024-05-17.docx", "{date:%Y-%m-%d}", "My format", "my-format"},
        {"2024.5.07 notes.md", "{date:%Y.%-m.%d} notes", "notes", "notes"},
    };
    for (const auto& c : cases) {
        // With no formats taken, the ids come out without a number at the end.
        const auto t = template_from_example_text(c.file, "Example text", none);
        EXPECT_EQ(t.file_name, c.file_name) << c.file;
        EXPECT_EQ(t.name, c.name) << c.file;
        EXPECT_EQ(t.id, c.id) << c.file;
        EXPECT_EQ(t.instructions, kExampleInstructions);
        EXPECT_EQ(t.example, "Example text");
        EXPECT_EQ(t.language, "auto");
    }
    // Called directly because in the table above the slash cuts the name down to "17", so the
    // mixed separators never reach the date search there.
    EXPECT_EQ(find_stem_date("2024-05/17"), std::nullopt);  // two different separators
}

// The example's text comes from the extractor; its name and id still from the file name.
TEST(Templates, FormatFromAnExampleFile) {
    testing::TempDir dir;
    testing::write_file(dir / "2024-05-17_Client minutes.md", "\n  # Minutes\n\nAgreed on the plan.  \n\n");
    testing::write_file(dir / "blank.txt", " \n\t\n");
    // Takes the id the file name would give, so the new format has to become client-minutes-2.
    const std::vector<config::NoteTemplate> taken = {format("client-minutes")};

    auto t = template_from_example(dir / "2024-05-17_Client minutes.md", taken);
    ASSERT_TRUE(t) << t.error().full();
    // White space goes from both ends only; the blank line inside stays.
    EXPECT_EQ(t->example, "# Minutes\n\nAgreed on the plan.");
    EXPECT_EQ(t->file_name, "{date:%Y-%m-%d}_Client minutes");
    EXPECT_EQ(t->name, "Client minutes");
    EXPECT_EQ(t->id, "client-minutes-2");

    auto blank = read_example_text(dir / "blank.txt");
    ASSERT_FALSE(blank);
    // This message has the bare file name, while the one for a missing file has the full path.
    EXPECT_EQ(blank.error().full(), "no text found in blank.txt");
    auto missing = template_from_example(dir / "gone.docx", taken);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().full(), "file not found: " + (dir / "gone.docx").string());

    // Every read's scratch folder is gone afterwards.
    const std::string prefix = fmt::format("sorvik-example-{}-", ::getpid());
    // The prefix holds this process's id, so folders of test programs running at the same time do
    // not count.
    for (const auto& entry : fs::directory_iterator(fs::temp_directory_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(prefix)) << entry.path();
}

TEST(Templates, UniqueIdsAndNames) {
    const std::vector<config::NoteTemplate> taken = {format("minutes", "Minutes"), format("minutes-2", "Two"),
                                                     format("Minutes", "Upper")};
    // The slug "minutes" and then "minutes-2" are taken, so counting goes on to 3. The entry
    // "Minutes" has the same slug and adds no further number.
    EXPECT_EQ(unique_template_id("Minutes", taken), "minutes-3");
    // No character survives into the slug, so the fallback id is used.
    EXPECT_EQ(unique_template_id("!!!", taken), "format");
    EXPECT_EQ(unique_template_id("Brief", taken), "brief");
    // Two formats with the same slug: the first in the list names the document.
    EXPECT_EQ(template_name("minutes", taken), "Minutes");
    // An id that no format has comes back as its own name.
    EXPECT_EQ(template_name("other", taken), "other");
}

TEST(Templates, LanguageOfAText) {
    // Digits and punctuation alone give no script to judge by.
    EXPECT_EQ(detect_language("12:30 -- 45%"), "auto");
    std::string ideographs;
    for (int i = 0; i < 40; ++i) ideographs += "\u4e2d";
    EXPECT_EQ(detect_language("\u3042" + ideographs), "Japanese");  // one kana among ideographs
    EXPECT_EQ(detect_language(ideographs), "Chinese");
    EXPECT_EQ(detect_language("\ud55cab"), "Korean");           // exactly one third
    // Two of seven letters are ideographs, under a third; in the next line two of five are enough.
    EXPECT_EQ(detect_language("\u4e2d\u6587abcde"), "auto");    // ideographs below a third
    EXPECT_EQ(detect_language("\u4e2d\u6587abc"), "Chinese");
    EXPECT_EQ(detect_language("\u041f\u0440\u0438\u0432\u0435\u0442 hi"), "Russian");
    EXPECT_EQ(detect_language("Hello there"), "auto");

    model::MeetingMeta m;
    model::Analysis a;
    a.summary = "Summary in English";
    EXPECT_EQ(notes_language(m, a), "en");
    // German is accepted because the notes are in Latin letters, which fit it; the text itself is
    // not recognised as English.
    m.language = "de";
    EXPECT_EQ(notes_language(m, a), "de");
    m.language = "ja";  // the notes are not Japanese, so the spoken language does not decide
    EXPECT_EQ(notes_language(m, a), "en");
    a.action_items.push_back({.task = "\u8cc7\u6599\u3092\u9001\u308b"});
    // The Japanese task is now the only text in the notes, and it contains kana, so "ja" agrees
    // with them.
    a.summary.clear();
    EXPECT_EQ(notes_language(m, a), "ja");
    // A listed code gives the language's own name; the next line shows another code coming back
    // unchanged.
    EXPECT_EQ(translation_languages("uz"), "O\u02bbzbekcha");
    EXPECT_EQ(translation_languages("fr"), "fr");
}

TEST(Templates, DocumentsOfAMeeting) {
    testing::TempDir dir;
    EXPECT_TRUE(list_documents(dir.path(), {}).empty());  // no documents folder
    const fs::path docs = documents_dir(dir.path());
    fs::create_directories(docs);
    // Two of the eight are no documents: notes.MD for its upper-case extension and .md for having
    // no name before it.
    for (const char* f : {"zeta.md", "email.md", "brief.md", "notes.MD", ".md", "minutes.md", "alpha.md", "al.md"})
        testing::write_file(docs / f, "x");
    const std::vector<config::NoteTemplate> configured = {format("Minutes"), format("email"), format("brief")};
    std::vector<std::string> ids;
    for (const auto& d : list_documents(dir.path(), configured)) {
        ids.push_back(d.id);
        EXPECT_TRUE(d.modified);
    }
    // Configured formats come first in their configured order, not by alphabet, and "Minutes"
    // matches minutes.md through its slug. The others follow by name.
    EXPECT_EQ(ids, (std::vector<std::string>{"minutes", "email", "brief", "al", "alpha", "zeta"}));

    // A link leaves the meeting folder (documents/passwd.md to /etc/passwd): it is no document,
    // and neither is a "documents" folder that is a link.
    testing::TempDir outside;
    testing::write_file(outside / "secret.md", "secret");
    fs::create_symlink(outside / "secret.md", docs / "passwd.md");
    ids.clear();
    for (const auto& d : list_documents(dir.path(), configured)) ids.push_back(d.id);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "passwd"), 0);
    // Here the file itself is the link; further down secret.md is a regular file reached through a
    // linked folder, and it is refused as well.
    EXPECT_FALSE(is_document_file(docs / "passwd.md"));
    EXPECT_TRUE(is_document_file(docs / "zeta.md"));
    testing::TempDir linked;
    fs::create_directory_symlink(outside.path(), documents_dir(linked.path()));
    EXPECT_TRUE(list_documents(linked.path(), configured).empty());
    EXPECT_FALSE(is_document_file(documents_dir(linked.path()) / "secret.md"));
}

}  // namespace
}  // namespace sorvik::templates
