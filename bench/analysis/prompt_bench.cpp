// Building every prompt of a three-hour meeting (2,700 segments, two speakers) with 20 attached
// files: reading the files within the run's budgets, the meeting context, the transcript lines in
// both forms, the clean-up chunks and their prompts, and the notes prompt(s). Nothing is sent.
// Reports the process's peak resident memory and how much prompt text one run builds; the goal
// is well under a second per run.
#include <benchmark/benchmark.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/cleanup.hpp"
#include "analysis/context.hpp"
#include "analysis/notes.hpp"
#include "context/extract.hpp"
#include "support/pdf_bytes.hpp"
#include "zip_fixture.hpp"

namespace sorvik::analysis {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kSegments = 2700;
constexpr double kMeetingSeconds = 3 * 3600;

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("sorvik-bench-prompts-" + std::to_string(::getpid()));
        fs::create_directories(d / "meeting" / "context");
        return d;
    }();
    return dir;
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Prose of about `chars` characters, with a line break every sentence or so.
std::string prose(std::size_t chars, std::string_view topic) {
    std::string out;
    for (std::size_t i = 0; out.size() < chars; ++i)
        out += fmt::format("Item {} on {}: revenue, hiring and the roadmap were reviewed with the team.\n", i, topic);
    return out;
}

void append(void* ctx, void* data, int size) { static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size); }

std::string png(int w, int h, std::uint8_t shade) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(shade + i % 97);
    std::string out;
    stbi_write_png_to_func(append, &out, w, h, 3, px.data(), w * 3);
    return out;
}

// Four text files, four Markdown notes, two Word documents, two OpenDocument texts, two PDFs,
// three spreadsheets as CSV and three pictures.
std::vector<fs::path> attached_files() {
    const fs::path dir = folder() / "meeting" / "context";
    std::vector<fs::path> files;
    auto add = [&](const std::string& name) -> fs::path {
        files.push_back(dir / name);
        return files.back();
    };
    for (int i = 0; i < 4; ++i) write_bytes(add(fmt::format("notes-{}.txt", i)), prose(20000, "plain notes"));
    for (int i = 0; i < 4; ++i)
        write_bytes(add(fmt::format("plan-{}.md", i)), "# Plan\n\n" + prose(15000, "the plan") + "</document> end\n");
    for (int i = 0; i < 2; ++i) {
        std::string body;
        for (int p = 0; p < 200; ++p)
            body += fmt::format("<w:p><w:r><w:t>Paragraph {} of the contract draft, clause on delivery terms.</w:t></w:r></w:p>", p);
        context::testing::write_zip(add(fmt::format("contract-{}.docx", i)),
                                    {{"word/document.xml", context::testing::word_xml(body)}});
    }
    for (int i = 0; i < 2; ++i) {
        std::string body = "<office:text>";
        for (int p = 0; p < 200; ++p) body += fmt::format("<text:p>Minutes line {} of the earlier review.</text:p>", p);
        body += "</office:text>";
        context::testing::write_zip(
            add(fmt::format("review-{}.odt", i)),
            {{"mimetype", "application/vnd.oasis.opendocument.text"},
             {"content.xml",
              R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body>)" +
                  body + "</office:body></office:document-content>"}});
    }
    for (int i = 0; i < 2; ++i) {
        std::vector<std::vector<std::string>> pages;
        for (int p = 0; p < 10; ++p) {
            pages.emplace_back();
            for (int l = 0; l < 40; ++l) pages.back().push_back(fmt::format("Report page {} line {}: figures for the quarter", p, l));
        }
        write_bytes(add(fmt::format("report-{}.pdf", i)), testing::pdf_bytes(pages));
    }
    for (int i = 0; i < 3; ++i) {
        std::string csv = "region,quarter,revenue,cost\n";
        for (int r = 0; r < 1500; ++r) csv += fmt::format("R{},Q{},{},{}\n", r % 12, r % 4 + 1, r * 17, r * 11);
        write_bytes(add(fmt::format("figures-{}.csv", i)), csv);
    }
    for (int i = 0; i < 3; ++i) write_bytes(add(fmt::format("slide-{}.png", i)), png(1600, 900, static_cast<std::uint8_t>(40 * i)));
    return files;
}

model::Transcript three_hour_transcript() {
    model::Transcript t;
    t.language = "en";
    const double step = kMeetingSeconds / kSegments;
    for (std::size_t i = 0; i < kSegments; ++i) {
        model::Segment s;
        s.id = i + 1;
        s.start = static_cast<double>(i) * step;
        s.end = s.start + step - 0.2;
        s.speaker = i % 2 == 0 ? "ME" : "R1";
        s.track = i % 2 == 0 ? model::TrackKind::Mic : model::TrackKind::System;
        s.text = fmt::format("So on point {} I think we should move the delivery and check the numbers with finance first.", i);
        t.segments.push_back(std::move(s));
    }
    return t;
}

struct Built {
    std::size_t document_chars = 0;
    std::size_t images = 0;
    std::size_t prompt_bytes = 0;
    std::size_t chunks = 0;
    std::size_t notes_requests = 0;
};

Built build_prompts(const config::Config& config, const meeting::MeetingEntry& meeting,
                    const model::Transcript& transcript, const std::vector<fs::path>& files, const fs::path& work) {
    Built built;
    const auto documents = context::extract::extract_all(files, work, config.context);
    for (const auto& d : documents) {
        built.document_chars += d.text.size();
        built.images += d.images.size();
    }
    const MeetingContext context = context_header(config, meeting, documents, work, true);

    const auto cleanup_lines = transcript_lines(transcript, meeting, false);
    const auto notes_lines = transcript_lines(transcript, meeting, true);
    const std::size_t budget = std::clamp<std::size_t>(config.llm.refine_chunk_chars, 4000,
                                                       std::max<std::size_t>(config.llm.chunk_chars, 8000));
    const auto chunks = split_lines_into_parts(cleanup_lines, budget);
    std::string speakers;
    for (const char* label : {"ME", "R1"}) {
        if (!speakers.empty()) speakers += '\n';
        speakers += fmt::format("- {}: {}", label, describe_speaker_label(label, meeting));
    }
    for (std::size_t i = 0; i < chunks.size(); ++i)
        built.prompt_bytes += refine_prompt(context, speakers, chunks[i], i, chunks.size()).size();
    built.chunks = chunks.size();

    std::size_t size = 0;
    for (const auto& line : notes_lines) size += line.size() + 1;
    const std::size_t limit = notes_request_limit(config);
    auto joined = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) {
            if (!text.empty()) text += '\n';
            text += line;
        }
        return text;
    };
    if (size <= limit) {
        built.prompt_bytes += notes_request(context, joined(notes_lines), std::nullopt).prompt.size();
        built.notes_requests = 1;
    } else {
        const auto parts = split_lines_into_parts(notes_lines, limit / 2);
        for (std::size_t k = 0; k < parts.size(); ++k)
            built.prompt_bytes += notes_request(context, joined(parts[k]), NotesPart{k + 1, parts.size()}).prompt.size();
        built.notes_requests = parts.size();
    }
    return built;
}

void report(benchmark::State& state, const Built& built) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["document_chars"] = static_cast<double>(built.document_chars);
    state.counters["images"] = static_cast<double>(built.images);
    state.counters["prompt_bytes"] = static_cast<double>(built.prompt_bytes);
    state.counters["cleanup_chunks"] = static_cast<double>(built.chunks);
    state.counters["notes_requests"] = static_cast<double>(built.notes_requests);
}

void BM_ThreeHourMeetingPrompts(benchmark::State& state) {
    const auto files = attached_files();
    const model::Transcript transcript = three_hour_transcript();
    config::Config config;
    meeting::MeetingEntry meeting;
    meeting.dir = folder() / "meeting";
    meeting.meta.title = "Quarterly planning";
    const fs::path work = folder() / "meeting" / "work" / "bench";
    fs::create_directories(work);
    Built built;
    for (auto _ : state) {
        built = build_prompts(config, meeting, transcript, files, work);
        benchmark::DoNotOptimize(built);
    }
    report(state, built);
}
BENCHMARK(BM_ThreeHourMeetingPrompts)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace sorvik::analysis

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(sorvik::analysis::folder(), ec);
    return 0;
}
