// Documents written by a real office suite, not by our fixtures: LibreOffice (installed by the
// setup script for the export tests) converts one HTML page to docx and odt, and both read back
// to the same structure (compared after the tidying every extracted text gets).
#include <gtest/gtest.h>

#include <string>

#include "context/office.hpp"
#include "context/text.hpp"
#include "support/testing.hpp"
#include "winsys/process.hpp"

namespace sorvik::context::office {
namespace {

std::optional<std::filesystem::path> convert(const sorvik::testing::TempDir& dir, const std::string& filter, const std::string& ext) {
    const auto soffice = winsys::locate_program("soffice");
    if (!soffice) return std::nullopt;
    const auto run = sorvik::testing::run_program(
        {soffice->string(), "--headless", "--norestore", "--convert-to", filter, "--outdir", dir.path().string(), (dir / "page.html").string()},
        {{"HOME", dir.path().string()}});
    const auto out = dir / ("page." + ext);
    if (run.exit_code != 0 || !std::filesystem::exists(out)) return std::nullopt;
    return out;
}

TEST(OfficeSuiteFiles, WordAndOpenDocumentFromLibreOffice) {
    sorvik::testing::TempDir dir;
    sorvik::testing::write_file(dir / "page.html",
                                "<html><body><h1>Plan</h1><p>First paragraph with <b>bold</b> text &amp; more.</p>"
                                "<ul><li>one</li><li>two</li></ul><table border=\"1\"><tr><td>A</td><td>B</td></tr>"
                                "<tr><td>1</td><td>2</td></tr></table></body></html>");
    const auto docx = convert(dir, "docx:MS Word 2007 XML", "docx");
    if (!docx) SORVIK_SKIP_WITHOUT_TOOL("LibreOffice is not installed");
    const auto word = word_text(*docx);
    ASSERT_TRUE(word) << word.error().full();
    EXPECT_EQ(text::tidy(*word), "# Plan\n\nFirst paragraph with bold text & more.\n\n- one\n- two\n| A | B |\n| 1 | 2 |");
    const auto odt = convert(dir, "odt", "odt");
    ASSERT_TRUE(odt);
    const auto text = odf_text(*odt, false);
    ASSERT_TRUE(text) << text.error().full();
    // Writer stores the heading as a paragraph with a heading style, and lists get no marks.
    EXPECT_EQ(text::tidy(*text), "Plan\nFirst paragraph with bold text & more.\none\ntwo\nA | B |\n1 | 2 |");
}

}  // namespace
}  // namespace sorvik::context::office
