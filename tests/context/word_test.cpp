/*
 * Builds Word documents as XML strings or as real zip archives, extracts their text and compares
 * the result or the error message character by character. The helpers nest from the inside out:
 * runs go into paragraphs, paragraphs into cells, cells into rows. docx_text is fed bare XML,
 * word_text needs a file on disk written by write_zip, and Package is opened from archive bytes so
 * that its limits can be set per call. The tests for other formats replace PATH first, because a
 * converter found there changes the answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/office.hpp"
#include "support/testing.hpp"
#include "zip_fixture.hpp"

namespace sorvik::context::office {
namespace {

using context::testing::Entry;
using context::testing::word_xml;
using context::testing::write_zip;

// The text goes in unescaped, so a caller has to write an ampersand or angle bracket as XML. The
// space attribute marks edge blanks, like the one ending "Split ", as significant.
std::string run(const std::string& text) { return "<w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>"; }
std::string para(const std::string& inner, const std::string& props = "") {
    return "<w:p>" + (props.empty() ? "" : "<w:pPr>" + props + "</w:pPr>") + inner + "</w:p>";
}
std::string style(const std::string& id) { return "<w:pStyle w:val=\"" + id + "\"/>"; }
// Numbering without any paragraph style: the list case must be recognised from these properties
// alone, and comes out as a dash, not as a number.
const std::string kNumbered = R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
std::string cell(const std::string& inner) { return "<w:tc>" + inner + "</w:tc>"; }
std::string row(const std::string& inner) { return "<w:tr>" + inner + "</w:tr>"; }

TEST(DocxText, StructureBecomesMarkdownLines) {
    // One body holds all constructs, because their separators depend on what stands next to them.
    // "Heading 9" is capped at six hashes, and "headingX" has no level and stays plain. Deleted
    // text, field instructions, CDATA, the unknown entity and the tab outside a run add nothing,
    // while the tab inside a run becomes a tab character.
    const std::string body =
        para(run("Plan"), style("Heading2")) + para(run("Deep"), style("Heading 9")) +
        para(run("Plain"), style("headingX")) + para(run("one"), kNumbered) + para(run("two"), kNumbered) +
        para(run("styled"), style("ListBullet")) + para("", "<w:jc w:val=\"left\"/>") +
        para(run("Split ") + run("run") + "<w:r><w:tab/><w:t>A &amp; B&#x21;&unknown;</w:t></w:r><w:tab/>" +
             "<w:r><w:delText>gone</w:delText><w:instrText>FIELD</w:instrText><w:t><![CDATA[lost]]></w:t></w:r>") +
        para(run("host-before") + "<w:r><w:txbxContent>" + para(run("box")) + "</w:txbxContent></w:r>" + run("host-after")) +
        "<w:tbl>" + row(cell(para(run("Name"))) + cell(para(run("a|b")))) +
        row(cell(para(run("x")) + para(run("y"))) +
            cell("<w:tbl>" + row(cell(para(run("in")))) + "</w:tbl>")) +
        row(cell("<w:p/>") + cell("<w:p/>")) + "</w:tbl>" + para(run("After") + "<w:r><w:br/></w:r>" + run("line"));
    const auto text = docx_text(word_xml(body));
    ASSERT_TRUE(text) << text.error().full();
    // List items end with one line feed and other paragraphs with two, so the empty paragraph
    // after "- styled" adds two more. The paragraphs x and y of one cell are joined by a blank.
    // The inner table becomes "| in |" first and is then escaped like any cell text, giving "\| in
    // \|". The row of empty cells disappears.
    EXPECT_EQ(*text,
              "## Plan\n\n###### Deep\n\nPlain\n\n- one\n- two\n- styled\n\n\n"
              "Split run\tA & B!\n\nbox\n\nhost-after\n\n"
              "| Name | a\\|b |\n| x y | \\| in \\| |\n\n"
              "After\nline\n\n");
}

TEST(DocxText, MalformedXmlFails) {
    // The paragraph closes while its run is still open. The reader's message is passed on behind a
    // prefix, and no partial text is returned.
    const auto text = docx_text(word_xml("<w:p><w:r></w:p>"));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().full(), "bad document XML: end tag </w:p> does not match <w:r>");
}

TEST(WordText, SidePartsBecomeSectionsAndDamagedOnesAreSkipped) {
    sorvik::testing::TempDir dir;
    const auto path = dir / "notes.docx";
    write_zip(path, {{"word/document.xml", word_xml(para(run("Body")))},
                     {"word/footnotes.xml", word_xml(para(run(" Note one ")), "w:footnotes")},
                     {"word/endnotes.xml", "<w:endnotes><w:p>"},  // cut off: skipped
                     {"word/comments.xml", word_xml(para(run("A remark")), "w:comments")}});
    // The body keeps its own two line feeds and the section heading brings two more, hence four
    // before Footnotes. Note text is trimmed, and the damaged endnotes leave no heading behind.
    const auto text = word_text(path);
    ASSERT_TRUE(text) << text.error().full();
    EXPECT_EQ(*text, "Body\n\n\n\n## Footnotes\nNote one\n\n## Comments\nA remark");
}

TEST(WordText, Failures) {
    sorvik::testing::TempDir dir;
    sorvik::testing::write_file(dir / "plain.docx", "just text, not a zip");
    write_zip(dir / "empty.docx", {{"word/other.xml", "<x/>"}});
    write_zip(dir / "bad.docx", {{"word/document.xml", "<w:document><w:body>"}, {"word/x", ""}});
    write_zip(dir / "bad.docx", {{"word/document.xml", "<w:document></w:body>"}});
    write_zip(dir / "locked.docx", {{"word/document.xml", word_xml(para(run("secret"))), "pw"}});
    struct Case {
        std::string file;
        std::string message;
    };
    // The cases fail at successive stages: opening the file, reading it as a zip, finding the main
    // part, parsing it. The message has to show which stage it was.
    const std::vector<Case> cases{
        {"missing.docx", "opening " + (dir / "missing.docx").string() + ": No such file or directory"},
        {"plain.docx", (dir / "plain.docx").string() + " is not a valid Office/OpenDocument file (bad zip): Not a zip archive"},
        {"empty.docx", "word/document.xml missing"},
        {"bad.docx", "bad document XML: end tag </w:body> does not match <w:document>"},
        // A part that needs a password counts as absent.
        {"locked.docx", "word/document.xml missing"},
    };
    for (const auto& c : cases) {
        const auto text = word_text(dir / c.file);
        ASSERT_FALSE(text) << c.file;
        EXPECT_EQ(text.error().full(), c.message);
    }
}

TEST(Package, BoundsWhatOneArchiveMayCost) {
    sorvik::testing::TempDir dir;
    // 16 MiB of one letter deflates to a few KiB: a bomb, not a document.
    write_zip(dir / "bomb.docx", {{"word/document.xml", word_xml(para(run(std::string(16 << 20, 'a'))))}});
    // The default limits apply here. At 100 to 1, 16 MiB would need about 164 KiB of compressed
    // data, far more than this part has.
    const auto bomb = word_text(dir / "bomb.docx");
    ASSERT_FALSE(bomb);
    EXPECT_EQ(bomb.error().full(), "word/document.xml expands more than 100 times its compressed size");

    std::vector<Entry> many;
    for (int i = 0; i < 5; ++i) many.push_back({"part" + std::to_string(i), std::string(1000, 'x')});
    write_zip(dir / "many.zip", many);
    const std::string bytes = sorvik::testing::read_file(dir / "many.zip");
    std::string message;
    // The entry count is checked on opening, before any part is read. Five entries exceed the
    // limit by just one.
    EXPECT_FALSE(Package::open_bytes(bytes, message, {.max_entries = 4}));
    EXPECT_EQ(message, "the archive holds 5 entries, more than the 4 allowed");

    // The total is charged as parts are read, so opening succeeds although the five parts hold
    // 5000 bytes. part0 and part1 use 2000 of the 2500 bytes and part2 would make it 3000, so the
    // order of these reads matters. The limit in the message is in whole MiB, which makes 2500
    // bytes 0.
    auto package = Package::open_bytes(bytes, message, {.max_total_bytes = 2500});
    ASSERT_TRUE(package) << message;
    EXPECT_EQ(package->names(), (std::vector<std::string>{"part0", "part1", "part2", "part3", "part4"}));
    EXPECT_EQ(package->read("part0").bytes, std::string(1000, 'x'));
    EXPECT_EQ(package->read("PART1").status, PartRead::Status::Absent);  // names are exact
    EXPECT_EQ(package->read("part1").status, PartRead::Status::Ok);
    const PartRead third = package->read("part2");
    EXPECT_EQ(third.status, PartRead::Status::OverLimit);
    EXPECT_EQ(third.message, "the package expands to more than 0 MiB");

    // Unlike the total, the limit for one part shortens the result instead of failing: 10 of the
    // 1000 bytes come back.
    auto capped = Package::open_bytes(bytes, message, {.max_part_bytes = 10});
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->read("part3").bytes, std::string(10, 'x'));  // the rest is not read
}

TEST(Unsupported, RemarksTellHowToConvert) {
    // With no usable search path or home directory, a converter installed on the test machine
    // cannot be found and turn the .doc case into a success.
    sorvik::testing::EnvGuard path("PATH", "/nonexistent");
    sorvik::testing::EnvGuard home("HOME", "/nonexistent");
    struct Case {
        std::string ext;
        std::string remark;
    };
    const std::vector<Case> cases{
        {"doc", "legacy Word .doc is not supported here: save it as .docx or PDF"},
        {"ppt", "legacy PowerPoint .ppt is not supported: save it as .pptx or PDF"},
        {"key", "Apple iWork files are not supported: export to PDF, DOCX, PPTX or XLSX"},
        {"numbers", "Apple iWork files are not supported: export to PDF, DOCX, PPTX or XLSX"},
        {"xyz", "unsupported format"},
    };
    for (const auto& c : cases) {
        const Unsupported u = unsupported("/tmp/file." + c.ext, c.ext);
        EXPECT_EQ(u.text, "");
        EXPECT_EQ(u.remark, c.remark);
    }
}

TEST(Unsupported, LegacyWordGoesThroughTextutilWhenFound) {
    sorvik::testing::TempDir dir;
    sorvik::testing::write_file(dir / "textutil", "#!/bin/sh\nprintf 'converted %s %s %s\\n' \"$1\" \"$2\" \"$4\"\n");
    std::filesystem::permissions(dir / "textutil", std::filesystem::perms::owner_all);
    sorvik::testing::EnvGuard path("PATH", dir.path().string());
    // A relative name that starts with a dash could be taken for an option, so the converter must
    // receive the absolute path. The document need not exist, since the script only prints.
    const Unsupported u = unsupported("-old.doc", "doc");
    EXPECT_EQ(u.remark, std::nullopt);
    EXPECT_EQ(u.text, "converted -convert txt " + (std::filesystem::current_path() / "-old.doc").string() + "\n");
}

}  // namespace
}  // namespace sorvik::context::office
