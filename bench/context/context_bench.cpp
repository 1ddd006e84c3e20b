// Reading attachments: a 50-slide deck (pptx, and the same deck as odp beside it) and a
// 10,000-row spreadsheet (xlsx, ods and xls of the same cells side by side). Each benchmark
// reports the process's peak resident memory; run one at a time (--benchmark_filter) to read
// each one's own peak.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "context/office.hpp"
#include "context/sheet.hpp"
#include "zip_fixture.hpp"

namespace sorvik::context {
namespace {

namespace fs = std::filesystem;
using testing::Entry;
using testing::write_zip;

// Generated office files are read back as text, and the time, the text's length and the process's
// peak memory are reported. Each file is built on first use by a function holding its path in a
// static, so repeated calls of a benchmark reuse it, and the path is fetched before the timed loop
// so that building is not timed. All files go into one temporary folder named after the process,
// which main deletes once the benchmarks have run. The builders write only the XML parts and
// attributes listed here, not complete documents as an office program would save them.
constexpr int kSlides = 50;
// The Python script in sheet_xls repeats this count and kColumns as literals (range(1, 10001) and
// range(8)), so a change here has to be made there too.
constexpr int kRows = 10'000;
constexpr int kColumns = 8;

// The static runs the lambda once, so the folder is created on the first call and later calls
// return the same path. The process id keeps two runs at the same time apart.
const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("sorvik-bench-context-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// One slide holds a title placeholder, a body of six points and a table of 4 rows by 3 columns.
// Cells are numbered row by row: row 2, column 1 is "cell 7".
std::string pptx_slide(int n) {
    std::string s = R"(<p:sld xmlns:a="a" xmlns:p="p"><p:cSld><p:spTree><p:sp><p:nvSpPr><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:txBody><a:p><a:r><a:t>Quarterly review part )" +
                    std::to_string(n) + "</a:t></a:r></a:p></p:txBody></p:sp><p:sp><p:nvSpPr><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr><p:txBody>";
    for (int b = 0; b < 6; ++b) s += "<a:p><a:r><a:t>Point " + std::to_string(b) + " about revenue, hiring and the roadmap for the next quarter</a:t></a:r></a:p>";
    s += "</p:txBody></p:sp><p:graphicFrame><a:graphic><a:graphicData><a:tbl>";
    for (int r = 0; r < 4; ++r) {
        s += "<a:tr>";
        for (int c = 0; c < 3; ++c) s += "<a:tc><a:txBody><a:p><a:r><a:t>cell " + std::to_string(r * 3 + c) + "</a:t></a:r></a:p></a:txBody></a:tc>";
        s += "</a:tr>";
    }
    return s + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame></p:spTree></p:cSld></p:sld>";
}

const fs::path& deck_pptx() {
    static const fs::path path = [] {
        std::vector<Entry> entries;
        std::string order = R"(<p:presentation xmlns:p="p" xmlns:r="r"><p:sldIdLst>)";
        std::string rels = "<Relationships>";
        for (int n = 1; n <= kSlides; ++n) {
            const std::string id = "rId" + std::to_string(n);
            // Slide ids start at 256, the lowest the format allows. The r:id is what leads to the
            // slide: rId7 here is looked up in the relationships, which name slides/slide7.xml.
            order += "<p:sldId id=\"" + std::to_string(255 + n) + "\" r:id=\"" + id + "\"/>";
            rels += "<Relationship Id=\"" + id + "\" Type=\"x/slide\" Target=\"slides/slide" + std::to_string(n) + ".xml\"/>";
            entries.push_back({"ppt/slides/slide" + std::to_string(n) + ".xml", pptx_slide(n)});
            // Nothing in the package but the number in the file name ties these notes to their
            // slide.
            entries.push_back({"ppt/notesSlides/notesSlide" + std::to_string(n) + ".xml",
                               R"(<p:notes xmlns:a="a" xmlns:p="p"><p:sp><p:nvPr><p:ph type="body"/></p:nvPr><p:txBody><a:p><a:r><a:t>Say hello to the team and thank them.</a:t></a:r></a:p></p:txBody></p:sp></p:notes>)"});
        }
        entries.push_back({"ppt/presentation.xml", order + "</p:sldIdLst></p:presentation>"});
        entries.push_back({"ppt/_rels/presentation.xml.rels", rels + "</Relationships>"});
        const fs::path p = folder() / "deck.pptx";
        write_zip(p, entries);
        return p;
    }();
    return path;
}

// Carries the same titles, points, table cells and notes as deck_pptx, but all slides sit in a
// single content.xml and the title is the page's name attribute instead of a text box. Text
// changed in one deck has to be changed in the other to keep them comparable.
const fs::path& deck_odp() {
    static const fs::path path = [] {
        std::string c = R"(<office:document-content xmlns:office="o" xmlns:draw="d" xmlns:text="t" xmlns:presentation="p" xmlns:table="b"><office:body><office:presentation>)";
        for (int n = 1; n <= kSlides; ++n) {
            c += "<draw:page draw:name=\"Quarterly review part " + std::to_string(n) + "\"><draw:frame><draw:text-box>";
            for (int b = 0; b < 6; ++b) c += "<text:p>Point " + std::to_string(b) + " about revenue, hiring and the roadmap for the next quarter</text:p>";
            c += "</draw:text-box></draw:frame><draw:frame><table:table>";
            for (int r = 0; r < 4; ++r) {
                c += "<table:table-row>";
                for (int k = 0; k < 3; ++k) c += "<table:table-cell><text:p>cell " + std::to_string(r * 3 + k) + "</text:p></table:table-cell>";
                c += "</table:table-row>";
            }
            c += "</table:table></draw:frame><presentation:notes><text:p>Say hello to the team and thank them.</text:p></presentation:notes></draw:page>";
        }
        const fs::path p = folder() / "deck.odp";
        write_zip(p, {{"content.xml", c + "</office:presentation></office:body></office:document-content>"}});
        return p;
    }();
    return path;
}

// The remainder makes the labels repeat every 97 rows, giving 97 * 3 = 291 different strings: rows
// 1 and 98 both start with "item 1-0".
std::string label(int r, int c) { return "item " + std::to_string(r % 97) + "-" + std::to_string(c); }

const fs::path& sheet_xlsx() {
    static const fs::path path = [] {
        // The order of this table matters, because cells refer to it by position: label(r, c) has
        // to sit at index r * 3 + c.
        std::string strings = "<sst>";
        for (int r = 0; r < 97; ++r) {
            for (int c = 0; c < 3; ++c) strings += "<si><t>" + label(r, c) + "</t></si>";
        }
        std::string sheet = "<worksheet><sheetData>";
        for (int r = 1; r <= kRows; ++r) {
            sheet += "<row r=\"" + std::to_string(r) + "\">";
            for (int c = 0; c < kColumns; ++c) {
                // Row 100, column 2 gives 100 % 97 = 3 and index 3 * 3 + 2 = 11, which is "item
                // 3-2". The cells carry no reference of their own, so their column follows from
                // their order in the row.
                if (c < 3) sheet += "<c t=\"s\"><v>" + std::to_string((r % 97) * 3 + c) + "</v></c>";
                else if (c == 3) sheet += "<c s=\"1\"><v>" + std::to_string(45000 + r % 365) + "</v></c>";
                else sheet += "<c><v>" + std::to_string(r * 1.25 + c) + "</v></c>";
            }
            sheet += "</row>";
        }
        const fs::path p = folder() / "sheet.xlsx";
        write_zip(p, {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
                      {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Type="x/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
                      {"xl/sharedStrings.xml", strings + "</sst>"},
                      {"xl/styles.xml", R"(<styleSheet><cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>)"},
                      {"xl/worksheets/sheet1.xml", sheet + "</sheetData></worksheet>"}});
        return p;
    }();
    return path;
}

const fs::path& sheet_ods() {
    static const fs::path path = [] {
        std::string c = R"(<office:document-content xmlns:office="o" xmlns:table="t" xmlns:text="x"><office:body><office:spreadsheet><table:table table:name="Data">)";
        for (int r = 1; r <= kRows; ++r) {
            c += "<table:table-row>";
            for (int k = 0; k < kColumns; ++k) {
                if (k < 3) c += "<table:table-cell office:value-type=\"string\"><text:p>" + label(r, k) + "</text:p></table:table-cell>";
                else if (k == 3) c += "<table:table-cell office:value-type=\"date\" office:date-value=\"2023-03-15\"><text:p>15/03/23</text:p></table:table-cell>";
                else c += "<table:table-cell office:value-type=\"float\" office:value=\"" + std::to_string(r * 1.25 + k) + "\"><text:p>x</text:p></table:table-cell>";
            }
            c += "</table:table-row>";
        }
        const fs::path p = folder() / "sheet.ods";
        write_zip(p, {{"content.xml", c + "</table:table></office:spreadsheet></office:body></office:document-content>"}});
        return p;
    }();
    return path;
}

// The legacy workbook is written by python3-xlwt when it is installed; nothing else here can.
std::optional<fs::path> sheet_xls() {
    // The empty result is kept as well, so a failed attempt is not repeated when the benchmark
    // function is called again.
    static const std::optional<fs::path> path = []() -> std::optional<fs::path> {
        const fs::path p = folder() / "sheet.xls";
        const std::string script = folder() / "make_xls.py";
        FILE* f = std::fopen(script.c_str(), "w");
        if (!f) return std::nullopt;
        // Writes the same labels and numbers as the other two sheets. r runs from 1 as it does
        // there, while xlwt counts rows from 0, hence r - 1.
        std::fputs("import sys, datetime, xlwt\nwb = xlwt.Workbook(); ws = wb.add_sheet('Data')\n"
                   "d = xlwt.easyxf(num_format_str='YYYY-MM-DD')\n"
                   "for r in range(1, 10001):\n"
                   "    for c in range(8):\n"
                   "        if c < 3: ws.write(r - 1, c, 'item %d-%d' % (r % 97, c))\n"
                   "        elif c == 3: ws.write(r - 1, c, datetime.date(2023, 3, 15), d)\n"
                   "        else: ws.write(r - 1, c, r * 1.25 + c)\n"
                   "wb.save(sys.argv[1])\n",
                   f);
        // Closing flushes the script to the file; Python would otherwise start on an empty or
        // partial one.
        std::fclose(f);
        const std::string command = "/usr/bin/python3 '" + script + "' '" + p.string() + "' 2>/dev/null";
        // A nonzero status covers a missing interpreter, a failed import of xlwt and an error
        // while saving alike.
        if (std::system(command.c_str()) != 0) return std::nullopt;
        return p;
    }();
    return path;
}

void report_peak(benchmark::State& state, std::size_t chars) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 51,200 becomes 50 MiB. It is the highest value since the
    // process started, so building the input files and earlier benchmarks count towards it.
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["chars"] = static_cast<double>(chars);
}

void BM_Deck50Pptx(benchmark::State& state) {
    // Builds the deck on the first call, ahead of the loop and so outside the measured time.
    const fs::path& path = deck_pptx();
    std::size_t chars = 0;
    for (auto _ : state) {
        auto text = office::presentation_text(path);
        if (!text) state.SkipWithError(text.error().full().c_str());
        else chars = text->size();
        benchmark::DoNotOptimize(text);
    }
    report_peak(state, chars);
}

void BM_Deck50Odp(benchmark::State& state) {
    const fs::path& path = deck_odp();
    std::size_t chars = 0;
    for (auto _ : state) {
        auto text = office::odf_text(path, true);
        if (!text) state.SkipWithError(text.error().full().c_str());
        else chars = text->size();
        benchmark::DoNotOptimize(text);
    }
    report_peak(state, chars);
}

// Shared by the three formats. The caller's path argument is evaluated before this starts, so
// making the workbook is not timed.
void spreadsheet(benchmark::State& state, const fs::path& path) {
    std::size_t chars = 0;
    for (auto _ : state) {
        auto text = extract::spreadsheet_text(path);
        if (!text) state.SkipWithError(text.error().full().c_str());
        else chars = text->text.size();
        benchmark::DoNotOptimize(text);
    }
    report_peak(state, chars);
}

void BM_Sheet10kXlsx(benchmark::State& state) { spreadsheet(state, sheet_xlsx()); }
void BM_Sheet10kOds(benchmark::State& state) { spreadsheet(state, sheet_ods()); }
void BM_Sheet10kXls(benchmark::State& state) {
    const auto path = sheet_xls();
    if (!path) {
        state.SkipWithError("python3-xlwt is not installed");
        // A benchmark skipped before its loop gets no iterations, so the body never runs. The
        // return then keeps the empty path from being dereferenced below.
        for (auto _ : state) {
        }
        return;
    }
    spreadsheet(state, *path);
}

BENCHMARK(BM_Deck50Pptx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deck50Odp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sheet10kXlsx)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sheet10kOds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sheet10kXls)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik::context

// Written out instead of using BENCHMARK_MAIN so that the folder can be removed after the last
// benchmark. It also runs the benchmarks of pdf_bench.cpp, which belong to the same program.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // If no benchmark asked for the folder, this call creates it and removes it at once. The error
    // code keeps a failed removal from throwing, and the exit status stays 0.
    std::filesystem::remove_all(sorvik::context::folder(), ec);
    return 0;
}
