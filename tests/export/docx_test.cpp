/*
 * Builds WordprocessingML from small Markdown samples and compares exact fragments, then writes a
 * whole .docx and has outside tools read it. The fragment checks go from parsed blocks to body
 * markup in memory, so they need no disk. The package check writes to a temporary folder, reads
 * each zip entry back through libzip, gives it to xmllint and, where LibreOffice is installed,
 * converts the document to PDF. Since the expected strings hold the markup byte for byte, even a
 * changed attribute order fails a test.
 */
#include "export/export.hpp"

#include <gtest/gtest.h>

#include <zip.h>

#include <cstdlib>

#include "support/testing.hpp"

namespace ex = sorvik::export_;
namespace md = sorvik::markdown;

namespace {

// Parses the Markdown and renders it from level 0 into an empty string, so a result of "" means
// that the blocks produced no markup at all.
std::string body_of(const std::string& markdown) {
    std::string out;
    ex::docx_body(md::parse_blocks(markdown), 0, out);
    return out;
}

bool contains(const std::string& haystack, const std::string& needle) { return haystack.find(needle) != std::string::npos; }

// Paragraph properties of a list item one level down: the left indent is 720, twice the 360 of an
// outer item, while the hanging indent stays 300.
const std::string kNestedPara = "<w:pPr><w:ind w:left=\"720\" w:hanging=\"300\"/></w:pPr>";

}  // namespace

// Part order matters as well as size: names are compared by index, and the package test below
// relies on core.xml being the last of the six.
TEST(Docx, ConstantPartsHaveTheirSizes) {
    const auto parts = ex::docx_parts("", "t", "2026-01-01T00:00:00Z");
    ASSERT_EQ(parts.size(), 6u);
    // A size of 0 marks a part that is not measured here. The other four are pinned to the byte,
    // so an edit to one of those constant parts needs its number changed here too.
    const std::pair<const char*, std::size_t> expected[] = {
        {"[Content_Types].xml", 671}, {"_rels/.rels", 443}, {"word/_rels/document.xml.rels", 283},
        {"word/document.xml", 0},     {"word/styles.xml", 2446}, {"docProps/core.xml", 0}};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].name, expected[i].first);
        if (expected[i].second) EXPECT_EQ(parts[i].content.size(), expected[i].second) << parts[i].name;
    }
}

// Each row pairs a Markdown sample with fragments that must all occur in its body. Fragments are
// searched for separately, so their order is checked only where one fragment spans several
// elements.
TEST(Docx, BodyTable) {
    struct Case {
        const char* markdown;
        std::vector<std::string> present;
    };
    // Some rows hold limits rather than plain mappings. Heading levels 4 and 6 both end up as
    // Heading3. A list starting at 3 keeps its own numbers, 3 and then 4. The table row with one
    // cell under a two-column header gets a second cell with an empty paragraph. The blank line
    // inside the code fence becomes an empty Code paragraph. The inline tag <x> vanishes but the
    // spaces on both sides stay, hence the two spaces before "it's".
    const Case cases[] = {
        {"# T\n\n#### four\n\n###### six",
         {"<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:r><w:t xml:space=\"preserve\">T</w:t></w:r></w:p>",
          "<w:pStyle w:val=\"Heading3\"/></w:pPr><w:r><w:t xml:space=\"preserve\">four",
          "<w:pStyle w:val=\"Heading3\"/></w:pPr><w:r><w:t xml:space=\"preserve\">six"}},
        {"- outer\n  - inner",
         {"<w:p><w:pPr><w:ind w:left=\"360\" w:hanging=\"300\"/></w:pPr><w:r><w:t xml:space=\"preserve\">\u2022 </w:t></w:r>"
          "<w:r><w:t xml:space=\"preserve\">outer</w:t></w:r></w:p>",
          "<w:p>" + kNestedPara + "<w:r><w:t xml:space=\"preserve\">\u2022 </w:t></w:r>"}},
        {"3. a\n4. b", {">3. </w:t>", ">4. </w:t>"}},
        {"- [x] done\n- [ ] open", {">\u2611 </w:t></w:r><w:r><w:t xml:space=\"preserve\">done", ">\u2610 </w:t>"}},
        // An item holding only a nested list writes the nested item first, then its marker.
        {"- - inner",
         {"<w:p>" + kNestedPara + "<w:r><w:t xml:space=\"preserve\">\u2022 </w:t></w:r><w:r><w:t xml:space=\"preserve\">inner"
          "</w:t></w:r></w:p><w:p><w:pPr><w:ind w:left=\"360\" w:hanging=\"300\"/></w:pPr><w:r><w:t "
          "xml:space=\"preserve\">\u2022 </w:t></w:r></w:p>"}},
        {"> quoted",
         {"<w:p><w:pPr><w:pStyle w:val=\"Quote\"/><w:ind w:left=\"360\" w:hanging=\"300\"/></w:pPr><w:r>"}},
        {"| a | b |\n|---|---|\n| 1 |",
         {"<w:tblGrid><w:gridCol/><w:gridCol/></w:tblGrid>",
          "<w:tr><w:trPr><w:tblHeader/></w:trPr><w:tc><w:tcPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F1F2F6\"/>"
          "</w:tcPr><w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">a",
          "<w:t xml:space=\"preserve\">1</w:t></w:r></w:p></w:tc><w:tc><w:tcPr></w:tcPr><w:p></w:p></w:tc></w:tr>",
          "</w:tbl><w:p/>"}},
        {"```\na\n\nb\n```",
         {"<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr><w:r><w:t xml:space=\"preserve\">a</w:t></w:r></w:p>"
          "<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr></w:p><w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr><w:r>"}},
        {"Tom & \"Jerry\" <x> it's",
         {"<w:t xml:space=\"preserve\">Tom &amp; &quot;Jerry&quot;  it's</w:t>"}},
        {"a\\\nb\n", {"<w:r><w:t xml:space=\"preserve\">a</w:t></w:r><w:r><w:br/></w:r><w:r><w:t xml:space=\"preserve\">b"}},
        {"**`x`** [`y`](http://z)",
         {"<w:rPr><w:b/><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/><w:color w:val=\"4F52DD\"/></w:rPr>",
          "<w:color w:val=\"4F52DD\"/><w:color w:val=\"2563EB\"/><w:u w:val=\"single\"/>"}},
        {"---", {"<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"D0D3DB\"/>"}},
    };
    for (const Case& c : cases) {
        const std::string body = body_of(c.markdown);
        for (const auto& p : c.present) EXPECT_TRUE(contains(body, p)) << c.markdown << "\nwant: " << p << "\nbody: " << body;
    }
    // Neither empty input nor an empty code fence may leave a stray paragraph behind.
    EXPECT_EQ(body_of(""), "");
    EXPECT_EQ(body_of("```\n```"), "");
}

// The grid takes the width of the widest row, not of the header: one header cell and a row of
// three give three gridCol elements.
TEST(Docx, LongerRowWidensTheGrid) {
    // The parser cuts rows at the header's width, so the tree is built by hand.
    md::Table table;
    table.header = {{{"h"}}};
    // The second row has no cells at all, and must come out padded with three empty ones, each
    // holding the empty paragraph checked below.
    table.rows = {{{{"1"}}, {{"2"}}, {{"3"}}}, {}};
    const md::Block block{table};
    std::string body;
    ex::docx_body(std::span(&block, 1), 0, body);
    EXPECT_TRUE(contains(body, "<w:tblGrid><w:gridCol/><w:gridCol/><w:gridCol/></w:tblGrid>")) << body;
    EXPECT_TRUE(contains(body, "<w:tr><w:tc><w:tcPr></w:tcPr><w:p></w:p></w:tc><w:tc><w:tcPr></w:tcPr><w:p></w:p></w:tc>"
                               "<w:tc><w:tcPr></w:tcPr><w:p></w:p></w:tc></w:tr></w:tbl><w:p/>"))
        << body;
}

// A line feed becomes a break in a run of its own, and every run repeats the italic property.
// "one\ntwo\n" therefore gives four runs: text, break, text, break, with no empty text run after
// the last feed.
TEST(Docx, RunsSplitAtLineFeeds) {
    const md::Span span{"one\ntwo\n", std::nullopt, false, true, false, false};
    EXPECT_EQ(ex::docx_runs(std::span(&span, 1), false),
              "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">one</w:t></w:r>"
              "<w:r><w:rPr><w:i/></w:rPr><w:br/></w:r>"
              "<w:r><w:rPr><w:i/></w:rPr><w:t xml:space=\"preserve\">two</w:t></w:r>"
              "<w:r><w:rPr><w:i/></w:rPr><w:br/></w:r>");
}

TEST(Docx, XmlEscapeDropsWhatXmlCannotHold) {
    // The double quote is escaped but the apostrophe is not, which is enough for attributes
    // written in double quotes.
    EXPECT_EQ(ex::xml_escape("a&<>\"'b"), "a&amp;&lt;&gt;&quot;'b");
    // The length of 10 takes in the literal's nine characters and its closing NUL, so NUL is
    // tested among the dropped control characters. Tab, line feed and carriage return stay, as XML
    // 1.0 allows them. U+FFFE and the lone byte 0xFF leave a single U+FFFD between them.
    EXPECT_EQ(ex::xml_escape(std::string("x\x01\x0B\x0C\x1F\ty\n\r", 10) + "\xEF\xBF\xBE" + "\xFF" + "é"),
              "x\ty\n\r\uFFFDé");
}

TEST(Docx, PackageIsWellFormedAndOpens) {
    sorvik::testing::TempDir dir;
    const auto out = dir / "notes.docx";
    // The vertical tab is there on purpose: were it copied into document.xml, xmllint would reject
    // that part.
    const std::string markdown =
        "# Title & <more>\n\nText with \x0B vertical tab, **bold** and *it*.\n\n> quote\n> - item\n\n"
        "1. one\n2. two\n   - [x] done\n\n| h1 | h2 |\n|---|---|\n| a | b |\n\n```\ncode\n```\n\n---\n";
    ASSERT_TRUE(ex::write_docx(markdown, "A \"title\" & co", out));
    // Every part read back with the zip reader, checked by xmllint; Deflate and the zero date.
    int error = 0;
    zip_t* archive = zip_open(out.c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);
    ASSERT_EQ(zip_get_num_entries(archive, 0), 6);
    std::filesystem::create_directories(dir / "parts");
    // The entry number also names the extracted file, which keeps slashes in part names out of the
    // path.
    for (zip_uint64_t i = 0; i < 6; ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(archive, i, 0, &st), 0);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
        // tm_year counts from 1900, so 80 is 1980, the first year a zip timestamp can hold.
        const std::tm* tm = std::localtime(&st.mtime);
        EXPECT_EQ(tm->tm_year, 80) << st.name;
        // None of these fields can be negative here, so a sum of 0 means that each is 0: midnight
        // on 1 January.
        EXPECT_EQ(tm->tm_yday + tm->tm_hour + tm->tm_min + tm->tm_sec, 0) << st.name;
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(archive, i, 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(zip_fread(f, bytes.data(), bytes.size()), static_cast<zip_int64_t>(bytes.size()));
        zip_fclose(f);
        const auto path = dir.path() / "parts" / std::to_string(i);
        sorvik::testing::write_file(path, bytes);
        // A missing xmllint also gives a non-zero exit status, so the test then fails instead of
        // being skipped.
        EXPECT_EQ(std::system(fmt::format("xmllint --noout '{}'", path.string()).c_str()), 0) << st.name;
        // Entry 5 is docProps/core.xml, where the title passed to write_docx must arrive escaped.
        if (i == 5) EXPECT_TRUE(contains(bytes, "<dc:title>A &quot;title&quot; &amp; co</dc:title>")) << bytes;
    }
    zip_close(archive);

    if (std::system("command -v soffice >/dev/null 2>&1") != 0) SORVIK_SKIP_WITHOUT_TOOL("LibreOffice is not installed");
    // HOME points into the temporary folder so that LibreOffice keeps its profile there and
    // neither reads nor changes the user's own.
    const std::string convert = fmt::format(
        "cd '{0}' && HOME='{0}' soffice --headless --convert-to pdf notes.docx >/dev/null 2>&1", dir.path().string());
    ASSERT_EQ(std::system(convert.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(dir / "notes.pdf"));
}

TEST(Docx, UncreatableOutputIsReported) {
    sorvik::testing::TempDir dir;
    sorvik::testing::write_file(dir / "file", "x");
    // The parent of the output is a regular file, so creation fails whatever the user's rights,
    // even for root.
    const auto out = dir / "file" / "notes.docx";
    const auto written = ex::write_docx("x", "t", out);
    ASSERT_FALSE(written);
    EXPECT_TRUE(contains(written.error().full(), "creating " + out.string())) << written.error().full();
}
