/*
 * Checks how spreadsheets become text: first single cells through cell_text, then whole .xlsx,
 * .ods and .xls files through spreadsheet_text. The builders produce the XML parts, write_zip
 * packs them into a temporary file, and the result is compared as one string, with a heading for
 * each sheet, comma-separated rows and notes on what was left out. The part limit test calls the
 * readers in detail directly, because it has to pass its own limits and look at the sheets before
 * they are rendered.
 */
#include "context/detail/sheet_cells.hpp"
#include "context/sheet.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "support/testing.hpp"
#include "zip_fixture.hpp"

namespace sorvik::context::extract {
namespace {

using context::testing::Entry;
using context::testing::write_zip;

TEST(CellText, Renderings) {
    struct Case {
        Cell cell;
        std::string expected;
    };
    // Commas and line breaks put a text in quotes, and quotes inside are doubled. Numbers are
    // written out without an exponent. A date cell holds days: 45000.5 is noon on 2023-03-15, and
    // 0.75, with no whole day, is the time 18:00:00 alone. Serials 59 and 61 are neighbouring
    // dates because the 1900 system counts a 29 February that did not exist. The second field asks
    // for a duration, so 1.5 days give 36:00:00; the third counts from 1904-01-01 as day 0.
    const std::vector<Case> cases{
        {EmptyCell{}, ""},
        {TextCell{"plain"}, "plain"},
        {TextCell{"1,5"}, "\"1,5\""},
        {TextCell{"say \"hi\", ok"}, "\"say \"\"hi\"\", ok\""},
        {TextCell{"two\nlines"}, "\"two\nlines\""},
        {std::int64_t{-42}, "-42"},
        {3.0, "3"},
        {2.50, "2.5"},
        {0.1, "0.1"},
        {1e20, "100000000000000000000"},
        {1.5e-7, "0.00000015"},
        {-1234.5678, "-1234.5678"},
        {true, "true"},
        {false, "false"},
        {ErrorCell{"#DIV/0!"}, "#DIV/0!"},
        {IsoTextCell{"PT12H30M00S"}, "PT12H30M00S"},
        {DateTimeCell{45000}, "2023-03-15"},
        {DateTimeCell{45000.5}, "2023-03-15 12:00"},
        {DateTimeCell{0.75}, "18:00:00"},
        {DateTimeCell{59}, "1900-02-28"},
        {DateTimeCell{61}, "1900-03-01"},
        {DateTimeCell{1, false, true}, "1904-01-02"},
        {DateTimeCell{1.5, true}, "36:00:00"},
        {DateTimeCell{90.0 / 86400, true}, "0:01:30"},
        {DateTimeCell{-1.5, true}, "-36:00:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(cell_text(c.cell), c.expected) << c.expected;
}

// The dimension claims the largest possible sheet whatever the rows hold. The expected texts cover
// just the cells in use, so the reader must not take its size from here.
std::string sheet_xml(const std::string& rows) {
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><dimension ref="A1:XFD1048576"/><sheetData>)" +
           rows + "</sheetData></worksheet>";
}

// An empty XML string stands for a sheet that the workbook lists but that has neither a
// relationship nor a part. The shared strings and styles are the same for each workbook, and the
// cells in the tests refer to them by index.
std::vector<Entry> workbook(const std::vector<std::pair<std::string, std::string>>& sheets, bool date1904 = false) {
    std::string book = R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)";
    book += date1904 ? R"(<workbookPr date1904="1"/>)" : "<workbookPr/>";
    book += "<sheets>";
    std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string id = "rId" + std::to_string(i + 1);
        book += "<sheet name=\"" + sheets[i].first + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"/>";
        if (sheets[i].second.empty()) continue;  // a sheet without its part
        rels += "<Relationship Id=\"" + id + "\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet" + std::to_string(i + 1) + ".xml\"/>";
        entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", sheets[i].second});
    }
    entries.push_back({"xl/workbook.xml", book + "</sheets></workbook>"});
    entries.push_back({"xl/_rels/workbook.xml.rels", rels + "</Relationships>"});
    // Index 0 is Item, 1 is Cost joined from two runs without the phonetic text, 2 is an empty
    // string, and 3 is 1,5, which needs quotes in the output.
    entries.push_back({"xl/sharedStrings.xml",
                       R"(<sst><si><t>Item</t></si><si><r><t>Co</t></r><r><t>st</t></r><rPh><t>reading</t></rPh></si><si><t/></si><si><t>1,5</t></si></sst>)"});
    // A cell's s attribute is an index into cellXfs, not into cellStyleXfs: 1 leads to format 14,
    // a built-in date, 2 to the elapsed time format 164, and 3 to the custom date 165. Format 166
    // has a d, but in quotes, and another in the colour name Red; neither makes it a date, so 3.0
    // with s="4" must print as 3.
    entries.push_back({"xl/styles.xml",
                       R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="[h]:mm:ss"/><numFmt numFmtId="165" formatCode="&quot;Day&quot; dd/mm/yyyy hh:mm"/><numFmt numFmtId="166" formatCode="0.00&quot;d&quot;;[Red]-0.00"/></numFmts>)"
                       R"(<cellStyleXfs><xf numFmtId="14"/></cellStyleXfs><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/></cellXfs></styleSheet>)"});
    return entries;
}

TEST(SpreadsheetText, XlsxCellsRowsAndSheets) {
    sorvik::testing::TempDir dir;
    // The used cells start at B2, so the output has no line for row 1 and no field for column A.
    // D3 is absent and leaves an empty field between its neighbours. Cells in row 5 without a
    // reference follow the previous one, which puts them in C5, D5 and E5. B7 has just a style and
    // C9 an empty shared string, so rows 7 and 9 do not extend the sheet.
    const std::string budget = sheet_xml(
        R"(<row r="2"><c r="B2" t="s"><v>0</v></c><c r="C2" t="s"><v>1</v></c><c r="D2" t="s" s="1"><v>2</v></c></row>)"
        R"(<row r="3"><c r="B3" t="inlineStr"><is><t>Rent &amp; power</t></is></c><c r="C3"><v>1200.50</v></c><c r="E3" s="1"><v>45000</v></c></row>)"
        R"(<row r="4"><c r="C4" t="s"><v>3</v></c><c r="D4" t="b"><v>1</v></c><c r="E4" t="e"><v>#N/A</v></c></row>)"
        R"(<row r="5"><c r="B5" s="2"><v>1.5</v></c><c s="3"><v>45000.25</v></c><c s="4"><v>3.0</v></c><c t="str"><f>A1</f><v>formula</v></c></row>)"
        R"(<row r="7"><c r="B7" s="1"/></row><row r="9"><c r="C9" t="s"><v>2</v></c></row>)");
    write_zip(dir / "book.xlsx", workbook({{"Budget", budget}, {"Empty", sheet_xml("")}, {"Gone", ""}, {"Bad", "<worksheet><sheetData>"
                                                                                                               "</worksheet>"}}));
    const auto result = spreadsheet_text(dir / "book.xlsx");
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_FALSE(result->cut);
    // A sheet that cannot be read gets its reason in place of rows, and the call as a whole still
    // succeeds. The empty D2 at the end of the first line leaves no trailing comma.
    EXPECT_EQ(result->text,
              "## Sheet: Budget\n"
              "Item,Cost\n"
              "Rent & power,1200.5,,2023-03-15\n"
              ",\"1,5\",true,#N/A\n"
              "36:00:00,2023-03-15 06:00,3,formula\n"
              "\n"
              "## Sheet: Empty\n(empty)\n\n"
              "## Sheet: Gone\n(could not read: the workbook names no part for this sheet)\n\n"
              "## Sheet: Bad\n(could not read: end tag </worksheet> does not match <sheetData>)\n\n");
}

TEST(SpreadsheetText, LargeSheetsAreCutToTheWindow) {
    sorvik::testing::TempDir dir;
    std::string rows;
    // The rows begin at row 5 in column C. The expected text still starts with 1 in the first
    // field, so the 2000 rows are counted from the first used cell and not from A1.
    for (int r = 1; r <= 2001; ++r) rows += "<row r=\"" + std::to_string(r + 4) + "\"><c r=\"C" + std::to_string(r + 4) + "\"><v>" + std::to_string(r) + "</v></c></row>";
    std::string wide = "<row r=\"1\">";
    // With 51 columns the sheet is one over the limit of 50, and these cells carry no reference,
    // so their position comes from counting.
    for (int c = 0; c < 51; ++c) wide += "<c><v>" + std::to_string(c) + "</v></c>";
    wide += "</row>";
    write_zip(dir / "big.xlsx", workbook({{"Long", sheet_xml(rows)}, {"Wide", sheet_xml(wide)}}, true));
    const auto result = spreadsheet_text(dir / "big.xlsx");
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_TRUE(result->cut);
    std::string expected = "## Sheet: Long\n";
    for (int r = 1; r <= 2000; ++r) expected += std::to_string(r) + "\n";
    expected += "[... 1 more rows not shown]\n\n## Sheet: Wide\n";
    for (int c = 0; c < 50; ++c) expected += (c ? "," : "") + std::to_string(c);
    expected += "\n[... 1 more columns not shown]\n\n";
    EXPECT_EQ(result->text, expected);
}

std::string ods_content(const std::string& tables) {
    return R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body><office:spreadsheet>)" + tables +
           "</office:spreadsheet></office:body></office:document-content>";
}

// A sheet part larger than what is read of a part (64 MiB; here 64 KiB) once failed with the XML
// error at the cut ("unclosed tag <c>"); the rows before the cut are the sheet.
TEST(SpreadsheetText, ASheetPastThePartLimitEndsAtTheCut) {
    sorvik::testing::TempDir dir;
    std::string rows;
    // 200,000 bytes is about three times the limit of 65,536 set below, so the cut falls among the
    // rows, far from the closing tags.
    for (int r = 1; rows.size() < 200'000; ++r) rows += fmt::format("<row r=\"{0}\"><c r=\"A{0}\"><v>{0}</v></c></row>", r);
    auto entries = workbook({{"Huge", sheet_xml(rows)}});
    for (auto& e : entries) e.stored = true;  // stored, so the part does not count as a zip bomb
    write_zip(dir / "huge.xlsx", entries);
    std::string table;
    for (int r = 1; table.size() < 200'000; ++r) {
        table += fmt::format("<table:table-row><table:table-cell><text:p>{}</text:p></table:table-cell></table:table-row>", r);
    }
    write_zip(dir / "huge.ods", {{"content.xml", ods_content("<table:table table:name=\"Huge\">" + table + "</table:table>"),
                                  std::nullopt, true}});
    const office::PackageLimits limits{.max_part_bytes = 64 * 1024};
    for (const char* name : {"huge.xlsx", "huge.ods"}) {
        std::vector<std::string> seen;
        std::uint64_t row_count = 0;
        // Records the sheet name on success and the error text on failure. The one comparison with
        // "Huge" therefore checks that a single sheet arrived and that it was not reported as an
        // error.
        const auto sink = [&](const std::string& sheet, Result<detail::SheetCells> cells) {
            seen.push_back(cells ? sheet : cells.error().full());
            if (cells) row_count = cells->row_count();
        };
        const auto read = std::string_view(name).ends_with("xlsx") ? detail::read_xlsx(dir / name, sink, limits)
                                                                    : detail::read_ods(dir / name, sink, limits);
        ASSERT_TRUE(read) << name << ": " << read.error().full();
        EXPECT_EQ(seen, std::vector<std::string>{"Huge"}) << name;
        // A four-digit row takes 48 bytes in the .xlsx part and 93 in the .ods part, so the limit
        // leaves roughly 1,400 and 700 rows.
        EXPECT_GT(row_count, 500u) << name;  // about 64 KiB of rows
        EXPECT_LT(row_count, 3000u) << name;
    }
}


TEST(SpreadsheetText, OdsValuesAndRepeats) {
    sorvik::testing::TempDir dir;
    // In the Plan table the paragraphs of a cell join with a line break, text:s with a count of 2
    // becomes two spaces, and the annotation is ignored. The value attribute wins over the
    // displayed text, so 3.00 prints as 3. Dates and times keep their ISO form. The last row
    // repeats empty cells down to the end of the sheet and must neither add lines nor count as
    // cut.
    const std::string tables =
        R"(<table:table table:name="Plan"><table:table-column table:number-columns-repeated="3"/>)"
        R"(<table:table-row><table:table-cell office:value-type="string"><text:p>Two</text:p><text:p>lines<text:s text:c="2"/>x</text:p>)"
        R"(<office:annotation><text:p>comment</text:p></office:annotation></table:table-cell>)"
        R"(<table:table-cell office:value-type="float" office:value="3"><text:p>3.00</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="percentage" office:value="0.25"/><table:table-cell office:value-type="date" office:date-value="2023-03-15T12:00:00"/>)"
        R"(<table:table-cell office:value-type="time" office:time-value="PT36H00M00S"/><table:table-cell office:value-type="boolean" office:boolean-value="false"/></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="2"><table:table-cell table:number-columns-repeated="2"/><table:table-cell><text:p>rep</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="1048570"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
        "</table:table>"
        R"(<table:table table:name="Flood"><table:table-row table:number-rows-repeated="1048576"><table:table-cell table:number-columns-repeated="16384" office:value-type="float" office:value="1"/></table:table-row></table:table>)";
    write_zip(dir / "plan.ods", {{"content.xml", ods_content(tables)}});
    const auto result = spreadsheet_text(dir / "plan.ods");
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_TRUE(result->cut);
    // The Flood table describes 1048576 x 16384 filled cells, about 17 billion, in a single
    // element, so repeats cannot be expanded one by one. Past the window remain 1048576 - 2000 =
    // 1046576 rows and 16384 - 50 = 16334 columns.
    std::string flood = "## Sheet: Flood\n";
    std::string line;
    for (int c = 0; c < 50; ++c) line += c ? ",1" : "1";
    for (int r = 0; r < 2000; ++r) flood += line + "\n";
    flood += "[... 1046576 more rows not shown]\n[... 16334 more columns not shown]\n\n";
    EXPECT_EQ(result->text,
              "## Sheet: Plan\n\"Two\nlines  x\",3,0.25,2023-03-15T12:00:00,PT36H00M00S,false\n,,rep\n,,rep\n\n" + flood);
}

TEST(SpreadsheetText, Failures) {
    sorvik::testing::TempDir dir;
    sorvik::testing::write_file(dir / "fake.xlsx", "not a zip");
    sorvik::testing::write_file(dir / "fake.xls", "not a workbook either");
    write_zip(dir / "nobook.xlsx", {{"xl/other.xml", "<x/>"}});
    write_zip(dir / "bad.ods", {{"content.xml", "<office:document-content><table:table>"}, {"x", ""}});
    write_zip(dir / "bad.ods", {{"content.xml", "<a></b>"}});
    sorvik::testing::write_file(dir / "book.xlsb", "");
    // The messages contain the full path, which is different for each temporary directory, so they
    // are put together at run time. For the bad zip the path occurs twice, once from the outer
    // context and once from the error below it.
    const auto path = [&](const char* name) { return (dir / name).string(); };
    const struct {
        std::string file, message;
    } cases[]{
        {"fake.xlsx", "opening spreadsheet " + path("fake.xlsx") + ": " + path("fake.xlsx") +
                          " is not a valid Office/OpenDocument file (bad zip): Not a zip archive"},
        {"nobook.xlsx", "opening spreadsheet " + path("nobook.xlsx") + ": xl/workbook.xml missing"},
        {"bad.ods", "opening spreadsheet " + path("bad.ods") + ": bad content.xml: end tag </b> does not match <a>"},
        {"fake.xls", "opening spreadsheet " + path("fake.xls") + ": not a legacy Excel workbook, or a damaged one"},
        {"missing.xls", "opening spreadsheet " + path("missing.xls") + ": the file cannot be opened"},
        {"book.xlsb", "opening spreadsheet " + path("book.xlsb") + ": binary .xlsb workbooks cannot be read: save it as .xlsx"},
    };
    for (const auto& c : cases) {
        const auto result = spreadsheet_text(dir / c.file);
        ASSERT_FALSE(result) << c.file;
        EXPECT_EQ(result.error().full(), c.message);
    }
}

}  // namespace
}  // namespace sorvik::context::extract

namespace sorvik::context::extract {
namespace {

// Legacy .xls files are written by Debian's python3-xlwt: nothing else here writes BIFF.
TEST(SpreadsheetText, XlsThroughFreexl) {
    sorvik::testing::TempDir dir;
    // xlwt counts rows and columns from 0, so the data starts at B2 and the blank margin is
    // trimmed as for .xlsx. The seconds of 12:30:45 are dropped next to a date, whereas the time
    // without a date prints as 18:00:00.
    const std::string script = R"(
import datetime, sys
import xlwt
wb = xlwt.Workbook()
ws = wb.add_sheet('Data')
ws.write(1, 1, 'Name'); ws.write(1, 2, 'Amount')
ws.write(2, 1, 'a,b'); ws.write(2, 2, 42); ws.write(2, 3, 2.5)
ws.write(3, 1, datetime.date(2023, 3, 15), xlwt.easyxf(num_format_str='YYYY-MM-DD'))
ws.write(3, 2, datetime.datetime(2023, 3, 15, 12, 30, 45), xlwt.easyxf(num_format_str='YYYY-MM-DD HH:MM'))
ws.write(3, 3, datetime.time(18, 0), xlwt.easyxf(num_format_str='HH:MM:SS'))
wb.add_sheet('Blank')
wb.save(sys.argv[1])
)";
    const auto run = sorvik::testing::run_program({"/usr/bin/python3", "-c", script, (dir / "old.xls").string()});
    // A missing module skips the test. Another failure of the script goes on to the assertion
    // below and shows its error output.
    if (run.exit_code != 0 && run.err.find("No module named 'xlwt'") != std::string::npos) SORVIK_SKIP_WITHOUT_TOOL("python3-xlwt is not installed");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto result = spreadsheet_text(dir / "old.xls");
    ASSERT_TRUE(result) << result.error().full();
    EXPECT_FALSE(result->cut);
    EXPECT_EQ(result->text,
              "## Sheet: Data\nName,Amount\n\"a,b\",42,2.5\n2023-03-15,2023-03-15 12:30,18:00:00\n\n## Sheet: Blank\n(empty)\n\n");
}

}  // namespace
}  // namespace sorvik::context::extract
