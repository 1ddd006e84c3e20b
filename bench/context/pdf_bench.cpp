// The text of a 200-page PDF (45 lines of about 80 characters a page): our reader, as the
// analysis calls it (poppler in the program started again as its helper, the text piped back;
// the program's own start counts), against the pdftotext
// program writing the same file's text to the null device. Each run is a child of its own, so
// its wall time and peak memory belong to it alone; the reader's helper counts with its parent.
#include <benchmark/benchmark.h>

#include <fstream>

#include "../audio/measure.hpp"
#include "context/pdf.hpp"
#include "support/pdf_bytes.hpp"

namespace {

using namespace sorvik;
namespace fs = std::filesystem;

constexpr int kPages = 200;

fs::path pages_pdf() {
    const fs::path path = bench::data_dir() / "pages-200.pdf";
    if (fs::exists(path)) return path;
    std::vector<std::vector<std::string>> pages;
    for (int p = 0; p < kPages; ++p) {
        std::vector<std::string> lines;
        for (int l = 0; l < 45; ++l) {
            lines.push_back(fmt::format("Page {} line {}: the quarterly review covers revenue, hiring, the roadmap "
                                        "and open risks.", p + 1, l + 1));
        }
        pages.push_back(std::move(lines));
    }
    const fs::path tmp = bench::data_dir() / "pages-200.tmp.pdf";
    std::ofstream(tmp, std::ios::binary) << testing::pdf_bytes(pages);
    fs::rename(tmp, path);
    return path;
}

void report(benchmark::State& state, const bench::ChildRun& run) {
    if (!run.ok) state.SkipWithError("extraction failed");
    state.SetIterationTime(run.wall_secs);
    state.counters["peak_MiB"] = run.peak_mib;
    state.counters["pages_per_s"] = kPages / run.wall_secs;
}

void BM_PdfTextOurReader(benchmark::State& state) {
    const auto file = pages_pdf();
    for (auto _ : state) {
        report(state, bench::in_child([&] {
                   context::office::PdfOptions o;
                   o.locate_pdftotext = [] { return std::optional<fs::path>(); };  // the reader alone
                   o.helper = winsys::Command{.program = SORVIK_EXE, .args = {"__pdf-text"}};
                   auto r = context::office::pdf_text(file, o);
                   return r && r->text.size() > std::size_t{kPages} * 45 * 80;
               }));
    }
}

void BM_PdfTextInProcessPoppler(benchmark::State& state) {
    const auto file = pages_pdf();
    for (auto _ : state) {
        report(state, bench::in_child([&] {
                   auto r = context::office::poppler_text(file);
                   return r && r->size() > std::size_t{kPages} * 45 * 80;
               }));
    }
}

void BM_PdfTextPdftotextProgram(benchmark::State& state) {
    const auto file = pages_pdf();
    for (auto _ : state) {
        report(state, bench::run_program({"pdftotext", "-layout", "-enc", "UTF-8", file.string(), "-"}));
    }
}

}  // namespace

BENCHMARK(BM_PdfTextOurReader)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PdfTextInProcessPoppler)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_PdfTextPdftotextProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
// The program's main is in context_bench.cpp.
