/*
 * Pins how attachments become extracted documents: cutting text at a character limit, naming a
 * file, choosing its kind, reading one file, and sharing run-wide budgets over a list. Tests that
 * need files write them into their own temporary directory, using small helpers that build PNG and
 * Word data on the spot. The list tests rest on the rules checked before them, since a document
 * there can be cut by its own limit and again by what is left for the run. Notes are compared as
 * whole strings, so a change of wording fails here too.
 */
#include "context/extract.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <string>
#include <vector>

#include "support/pdf_bytes.hpp"
#include "support/testing.hpp"
#include "zip_fixture.hpp"

namespace sorvik::context::extract {
namespace {

namespace fs = std::filesystem;
using sorvik::testing::TempDir;
using sorvik::testing::write_file;

// Counts pieces, not bytes: a two-byte character repeated 55000 times gives 110000 bytes.
std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

// Callback for stb's writers, with the target string passed through ctx. It appends rather than
// assigns because a writer may deliver its output in several calls.
void append(void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); }

std::string png_bytes() {
    const std::vector<unsigned char> px(4 * 4 * 3, 200);
    std::string out;
    // The last argument is the row stride in bytes: 4 pixels of 3 channels, 12 bytes without
    // padding.
    stbi_write_png_to_func(append, &out, 4, 4, 3, px.data(), 4 * 3);
    return out;
}

// The body is the inner paragraph markup only; word_xml supplies the document around it. The
// package holds just two parts, which is enough for the text to be found.
void write_docx(const fs::path& path, const std::string& body) {
    testing::write_zip(path, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", testing::word_xml(body)}});
}

// The cut falls at the limit unless a line feed lies close before it; then the text ends ahead of
// that line feed. With "ab\ncd" the line feed has index 2: limit 3 puts it 1 character back,
// inside the window, while limit 4 puts it 2 back, outside. The marker comes on top of the limit,
// so a limit of 0 still yields the marker for non-empty text.
TEST(TruncateChars, CutsAtANearLineFeedOrMidLine) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool cut;
        std::string expected;
    };
    const std::string head = repeat("a", 59990);
    const std::string far_head = repeat("a", 58000);
    const std::vector<Case> cases{
        {"short", 5, false, "short"},
        {"", 0, false, ""},
        {"x", 0, true, "\n[... truncated ...]"},
        // The line feed 10 characters before the cut goes with its unfinished line.
        {head + "\n" + repeat("b", 100), 60000, true, head + "\n[... truncated ...]"},
        // 2000 characters back is outside the 1200-character window: cut inside the line.
        {far_head + "\n" + repeat("b", 3000), 60000, true, far_head + "\n" + repeat("b", 1999) + "\n[... truncated ...]"},
        // Counted in characters, never splitting one.
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 2, true, "\xC3\xA9\xC3\xA9\n[... truncated ...]"},
        {"ab\ncd", 4, true, "ab\nc\n[... truncated ...]"},  // window of 1: too far back
        {"ab\ncd", 3, true, "ab\n[... truncated ...]"},
    };
    for (const Case& c : cases) {
        // truncate_chars edits its argument in place and returns whether it cut, so it works on a
        // copy of the constant case.
        std::string text = c.text;
        EXPECT_EQ(truncate_chars(text, c.limit), c.cut) << c.text.size();
        EXPECT_EQ(text, c.expected) << c.text.size();
    }
}

TEST(DisplayName, FileNameOrWholePath) {
    EXPECT_EQ(display_name("/a/b/Report.pdf"), "Report.pdf");
    // A byte that is not valid UTF-8 becomes U+FFFD, which keeps the name usable as text.
    EXPECT_EQ(display_name("/a/b/bad\xFF.txt"), "bad\uFFFD.txt");
    // Paths that end in ".." or consist of the root have no usable file name, so the whole path is
    // shown.
    EXPECT_EQ(display_name("/a/.."), "/a/..");
    EXPECT_EQ(display_name("/"), "/");
}

// A known extension decides the kind without regard to case and without opening anything: names
// such as "Notes.MD" are never created here. Otherwise the content decides, and an empty, missing
// or non-UTF-8 file falls to Other. In cut.unknown the letters fill offsets 0 to 8190, so the
// first byte of the two-byte character is byte 8192 and its second byte lies beyond the sample.
TEST(FileKind, ByExtensionThenBySniffing) {
    TempDir dir;
    write_file(dir / "README", "plain words\n");
    // The explicit length keeps the NUL and what follows it; without it the string would end after
    // "ab" and sniff as text.
    write_file(dir / "blob", std::string("ab\0cd", 5));
    // std::filesystem gives a name with only a leading dot no extension, so this one is sniffed as
    // well.
    write_file(dir / ".bashrc", "export A=1\n");
    write_file(dir / "archive.tar.gz", "\x1F\x8B\x08\x00\xFF\xFE binary");
    write_file(dir / "empty.zzz", "");
    // The sample ends inside a two-byte character: still text.
    write_file(dir / "cut.unknown", repeat("a", 8191) + "\xC3\xA9 more");
    // The lone E9 byte is followed by a space, which UTF-8 does not allow, so the sample is not
    // text.
    write_file(dir / "latin1.unknown", "caf\xE9 au lait");
    struct Case {
        fs::path path;
        ContextFileKind kind;
    };
    const std::vector<Case> cases{
        {"Notes.MD", ContextFileKind::Markdown},     {"Deck.PPTX", ContextFileKind::Slides},
        {"data.TSV", ContextFileKind::Spreadsheet},  {"x.numbers", ContextFileKind::Spreadsheet},
        {"a.heic", ContextFileKind::Image},          {"a.webm", ContextFileKind::Video},
        {"a.opus", ContextFileKind::Audio},          {"main.rs", ContextFileKind::Text},
        {"Dockerfile.dockerfile", ContextFileKind::Text}, {"x.pages", ContextFileKind::Word},
        {dir / "README", ContextFileKind::Text},     {dir / "blob", ContextFileKind::Other},
        {dir / ".bashrc", ContextFileKind::Text},    {dir / "archive.tar.gz", ContextFileKind::Other},
        {dir / "empty.zzz", ContextFileKind::Other}, {dir / "cut.unknown", ContextFileKind::Text},
        {dir / "latin1.unknown", ContextFileKind::Other}, {dir / "missing", ContextFileKind::Other},
        {dir / "name.", ContextFileKind::Other},
    };
    for (const Case& c : cases) EXPECT_EQ(file_kind(c.path), c.kind) << c.path;
    EXPECT_EQ(to_text(ContextFileKind::Spreadsheet), "Spreadsheet");
}

// Only a missing file or a folder is an error. An unsupported type, an empty text or a cut still
// gives a document, with a note that tells why its text is absent or short.
TEST(ExtractFile, FailuresAndRemarksPerKind) {
    TempDir dir;
    // Not created here, so the image written below also shows that the directory is made on
    // demand.
    const fs::path work = dir / "work";
    const config::ContextConfig settings;
    write_file(dir / "empty.txt", "");
    write_file(dir / "long.txt", repeat("z", 70000));
    write_file(dir / "archive.tar.gz", "\x1F\x8B\x08\x00\xFF\xFE binary");
    write_file(dir / "photo.png", png_bytes());
    write_docx(dir / "blank.docx", "<w:p></w:p>");
    write_docx(dir / "memo.docx", "<w:p><w:r><w:t>Budget approved</w:t></w:r></w:p>");
    fs::create_directory(dir / "folder");

    auto missing = extract_file(dir / "gone.txt", work, settings);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().full(), "file not found: " + (dir / "gone.txt").string());
    auto folder = extract_file(dir / "folder", work, settings);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().full(), (dir / "folder").string() + " is a folder, not a file");

    struct Case {
        std::string name;
        ContextFileKind kind;
        // No value means no remark at all. The photo has no text either, yet gets no "no text
        // found", because its content is the image.
        std::optional<std::string> note;
        bool truncated;
    };
    const std::vector<Case> cases{
        {"empty.txt", ContextFileKind::Text, "no text found", false},
        {"long.txt", ContextFileKind::Text, "truncated to 60000 characters", true},
        {"archive.tar.gz", ContextFileKind::Other, "unsupported file type (.gz)", false},
        {"photo.png", ContextFileKind::Image, std::nullopt, false},
        {"blank.docx", ContextFileKind::Word, "no text found", false},
        {"memo.docx", ContextFileKind::Word, std::nullopt, false},
    };
    for (const Case& c : cases) {
        auto doc = extract_file(dir / c.name, work, settings);
        // The streamed part runs only when the assertion fails, so error() is not called on a
        // successful result.
        ASSERT_TRUE(doc) << c.name << ": " << doc.error().full();
        EXPECT_EQ(doc->name, c.name);
        EXPECT_EQ(doc->path, dir / c.name);
        EXPECT_EQ(doc->kind, c.kind) << c.name;
        EXPECT_EQ(doc->note, c.note) << c.name;
        EXPECT_EQ(doc->truncated, c.truncated) << c.name;
    }
    auto long_doc = extract_file(dir / "long.txt", work, settings);
    EXPECT_TRUE(long_doc->text.ends_with("\n[... truncated ...]"));
    // The 60000 kept characters plus the 20 bytes of the marker with its leading line feed. The
    // input has no line feed, so the cut falls exactly on the limit.
    EXPECT_EQ(long_doc->text.size(), 60000 + 20);
    auto photo = extract_file(dir / "photo.png", work, settings);
    ASSERT_EQ(photo->images.size(), 1U);
    EXPECT_TRUE(fs::exists(photo->images[0]));
    EXPECT_EQ(photo->images[0].parent_path(), work);
    EXPECT_TRUE(photo->text.empty());
    EXPECT_EQ(extract_file(dir / "memo.docx", work, settings)->text, "Budget approved");
}

// With the default limits each text of 55000 characters is below the 60000 per file. Three use
// 165000 of the total, the fourth gets the 35000 that remain of 200000, and the fifth gets
// nothing.
TEST(ExtractAll, CharacterBudgetIsSpentInListOrder) {
    TempDir dir;
    std::vector<fs::path> files;
    // Two-byte characters: budgets count characters, not bytes.
    for (int i = 0; i < 5; ++i) {
        files.push_back(dir / fmt::format("part{}.txt", i));
        write_file(files.back(), repeat("\xC3\xA9", 55000));
    }
    files.push_back(dir / "photo.png");
    write_file(files.back(), png_bytes());
    // Neither "run" nor "work" exists yet, so the parents must be created too.
    const fs::path work = dir / "run" / "work";

    const auto docs = extract_all(files, work, config::ContextConfig{});
    ASSERT_EQ(docs.size(), 6U);
    EXPECT_TRUE(fs::is_directory(work));
    for (int i = 0; i < 3; ++i) {
        // 55000 characters of two bytes each, untouched. A budget counted in bytes would already
        // have cut the first file.
        EXPECT_EQ(docs[i].text.size(), 110000U);
        EXPECT_FALSE(docs[i].truncated);
        EXPECT_EQ(docs[i].note, std::nullopt);
    }
    EXPECT_EQ(docs[3].text, repeat("\xC3\xA9", 35000) + "\n[... truncated ...]");
    EXPECT_TRUE(docs[3].truncated);
    EXPECT_EQ(docs[3].note, "truncated to 35000 characters (total context budget)");
    // With nothing left the text is dropped whole, without even the marker, and only the note and
    // the flag tell of it.
    EXPECT_EQ(docs[4].text, "");
    EXPECT_TRUE(docs[4].truncated);
    EXPECT_EQ(docs[4].note, "text omitted: total context budget used up");
    // No text to cut, so no remark; its image still counts.
    EXPECT_EQ(docs[5].note, std::nullopt);
    EXPECT_FALSE(docs[5].truncated);
    EXPECT_EQ(docs[5].images.size(), 1U);

    // The work directory is made even when there is nothing to extract.
    EXPECT_TRUE(extract_all({}, dir / "only-work", config::ContextConfig{}).empty());
    EXPECT_TRUE(fs::is_directory(dir / "only-work"));
}

// Results keep the order and number of the inputs, so failures and omissions must take a slot of
// their own and not stop the run. The missing file and the archive spend neither characters nor
// images.
TEST(ExtractAll, BudgetsAndRemarksOnMixedAttachments) {
    TempDir dir;
    write_file(dir / "Agenda.MD", "# Agenda\n\n" + repeat("w", 90));  // 100 characters
    write_file(dir / "slides.pdf", sorvik::testing::pdf_bytes({{"Quarterly numbers"}}));
    write_file(dir / "a.png", png_bytes());
    write_file(dir / "b.png", png_bytes());
    write_file(dir / "c.png", png_bytes());
    write_file(dir / "data.TSV", "k\tv\n1\t2");
    write_file(dir / "archive.tar.gz", "\x1F\x8B\x08\x00\xFF\xFE binary");
    write_file(dir / "long.txt", repeat("q", 500));
    write_file(dir / "late.txt", "after the budget");
    const std::vector<fs::path> files{dir / "Agenda.MD", dir / "slides.pdf",     dir / "a.png",
                                      dir / "b.png",     dir / "missing.docx",   dir / "c.png",
                                      dir / "data.TSV",  dir / "archive.tar.gz", dir / "long.txt",
                                      dir / "late.txt"};
    config::ContextConfig settings;
    // Spent by a.png and b.png in list order, so c.png keeps its entry and kind but loses its
    // image.
    settings.max_images = 2;
    settings.max_chars_per_file = 300;
    // The first three terms are the lengths of Agenda.MD, the PDF's "Quarterly numbers" and
    // data.TSV, 124 together. Changing any of these texts means changing its term here, or
    // long.txt is cut elsewhere.
    settings.max_total_chars = 100 + 17 + 7 + 250;  // the last 250 go to long.txt
    const auto docs = extract_all(files, dir / "work", settings);
    ASSERT_EQ(docs.size(), files.size());

    struct Expect {
        ContextFileKind kind;
        std::optional<std::string> note;
        bool truncated;
        std::size_t images;
    };
    const std::vector<Expect> expected{
        {ContextFileKind::Markdown, std::nullopt, false, 0},
        {ContextFileKind::Pdf, std::nullopt, false, 0},
        {ContextFileKind::Image, std::nullopt, false, 1},
        {ContextFileKind::Image, std::nullopt, false, 1},
        {ContextFileKind::Word, "could not read: file not found: " + (dir / "missing.docx").string(), false, 0},
        {ContextFileKind::Image, "1 image(s) omitted (image limit 2)", false, 0},
        {ContextFileKind::Spreadsheet, std::nullopt, false, 0},
        {ContextFileKind::Other, "unsupported file type (.gz)", false, 0},
        // Cut by its own limit first, then by what is left of the run's budget.
        {ContextFileKind::Text, "truncated to 300 characters; truncated to 250 characters (total context budget)", true, 0},
        {ContextFileKind::Text, "text omitted: total context budget used up", true, 0},
    };
    // Pairs files, docs and expected by index, so a file added to the list needs a row at the same
    // position.
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        EXPECT_EQ(docs[i].name, files[i].filename().string());
        EXPECT_EQ(docs[i].kind, expected[i].kind);
        EXPECT_EQ(docs[i].note, expected[i].note);
        EXPECT_EQ(docs[i].truncated, expected[i].truncated);
        EXPECT_EQ(docs[i].images.size(), expected[i].images);
    }
    EXPECT_EQ(docs[1].text, "Quarterly numbers");
    EXPECT_EQ(docs[6].text, "k\tv\n1\t2");
    // One marker only: the second cut, at 250, removes the one the first cut had put after
    // character 300.
    EXPECT_EQ(docs[8].text, repeat("q", 250) + "\n[... truncated ...]");
    EXPECT_TRUE(docs[4].text.empty());
}

}  // namespace
}  // namespace sorvik::context::extract
