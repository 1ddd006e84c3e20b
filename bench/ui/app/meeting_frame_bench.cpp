// The window's frame with a large meeting open, on the headless frame runner (the window thread's
// work: the between-frame step, the frame and the toolkit, without the GPU): a transcript of
// 200,000 lines on the Transcript tab, scrolled to its middle and with find active; notes of
// 300,000 action items; a 20 MB summary; and, beside them, the same window on an empty meeting.
// Goal: each under 16 ms a frame, and an idle window (frames without input) as cheap on a large
// meeting as on an empty one. The first frames (the passages grouped, the layouts made) are
// outside the figure.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "app_fixture.hpp"
#include "ui/app/commands.hpp"
#include "util/atomic.hpp"

namespace {

using namespace std::chrono_literals;
namespace ui = sorvik::ui;
namespace model = sorvik::model;

enum class Content : std::int64_t { Empty = 0, Transcript = 1, ActionItems = 2, Summary = 3 };

void write_transcript(const sorvik::meeting::MeetingEntry& m, std::size_t lines) {
    static const char* words[] = {"the", "budget", "for", "next", "quarter", "should", "cover", "hiring", "and",
                                  "we", "agreed", "to", "review", "plan", "numbers", "again"};
    model::Transcript t;
    t.segments.reserve(lines);
    for (std::size_t i = 0; i < lines; ++i) {
        std::string text;
        for (std::size_t w = 0; w < 8 + i % 9; ++w) text += std::string(w ? " " : "") + words[(i * 7 + w * 3) % 16];
        const double start = static_cast<double>(i) * 3.0;
        t.segments.push_back({.id = i + 1, .start = start, .end = start + 2.5,
                              .speaker = (i / 3) % 2 ? "R1" : "ME", .text = text + "."});
    }
    (void)sorvik::util::write_atomic(sorvik::meeting::transcript_path(m), model::serialize_transcript(t).dump());
}

void write_analysis(const sorvik::meeting::MeetingEntry& m, Content content) {
    model::Analysis a;
    a.summary = "A short meeting about the budget.";
    if (content == Content::ActionItems) {
        a.action_items.reserve(300000);
        for (std::size_t i = 0; i < 300000; ++i)
            a.action_items.push_back({.task = fmt::format("Send the budget numbers to finance, part {}", i),
                                      .owner = i % 3 ? std::optional<std::string>("Dana") : std::nullopt});
    }
    if (content == Content::Summary) {
        a.summary.clear();
        while (a.summary.size() < 20'000'000) a.summary += "We went through the budget for the next quarter again. ";
    }
    (void)sorvik::util::write_json(sorvik::meeting::analysis_path(m), a);
}

void BM_MeetingFrame(benchmark::State& state) {
    const auto content = static_cast<Content>(state.range(0));
    const bool find_active = state.range(1) == 1;
    ui::app::testing::AppFixture f;
    const auto m = f.add_meeting("Quarterly planning", "2025-03-05T14:00:00Z");
    write_transcript(m, content == Content::Transcript ? 200000 : 0);
    write_analysis(m, content);
    ui::app::App& app = f.start();
    ui::app::open_meeting(app, m.dir);
    app.meeting_page.tab = content == Content::Transcript ? ui::app::MeetingTab::Transcript : ui::app::MeetingTab::Notes;
    if (find_active && app.meeting_page.meeting) {
        app.meeting_page.meeting->find.open = true;
        app.meeting_page.meeting->find.text = "budget";
    }
    f.runner.gui().attach_log(nullptr);  // the program draws without a frame log
    f.runner.run(10);
    // Down into the transcript or the notes: the mouse wheel over the body.
    f.runner.move_to({800, 500});
    for (int i = 0; i < 40; ++i) f.runner.wheel(-40);
    f.runner.run(5);
    for (auto _ : state) f.runner.run(1);
    // What the last frame drew: the rows of the tab body laid out.
    sorvik::ui::widgets::FrameLog log;
    f.runner.gui().attach_log(&log);
    f.runner.run(1);
    double rows = 0;
    for (const std::string prefix : {"passage-", "ai/"})
        for (const auto* item : log.all(sorvik::ui::widgets::Kind::Frame))
            if (item->id.starts_with(prefix) && item->id.find('/', prefix.size()) == std::string::npos) ++rows;
    state.counters["rows_drawn"] = rows;
    state.counters["lines"] = app.meeting_page.meeting && app.meeting_page.meeting->transcript ? static_cast<double>(app.meeting_page.meeting->transcript->segments.size()) : 0;
}
BENCHMARK(BM_MeetingFrame)
    ->ArgNames({"content", "find"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Args({3, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
