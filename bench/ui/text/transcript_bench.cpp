// A three-hour transcript (4,000 passages) in the window with find active: the time of one frame
// that lays out and walks only the passages on the screen, their heights cached, while the
// matches of the hidden passages come from counts cached for the query, so the find bar's count
// and the current match stay right. Side by side: the same frame laying out every passage, as a
// list without cached heights must. Goal: under 4 ms per frame with only the visible passages.
//
// Text is measured with the bundled text font's real advances (stb_truetype), not fake metrics.
// The drawn frames go further: the whole frame on the headless frame runner, text measured in the
// window's font atlas and every visible piece drawn into the toolkit's draw lists (what the GPU
// is then handed; the upload itself is not in the figure).
#include <benchmark/benchmark.h>

#define STB_TRUETYPE_IMPLEMENTATION
#define STBTT_STATIC
#include <stb_truetype.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "ui/find/find.hpp"
#include "ui/headless/frame_runner.hpp"
#include "ui/text/rich_text.hpp"
#include "ui/text/virtual_rows.hpp"
#include "ui/theme/fonts.hpp"

namespace {

using namespace sorvik::ui;

// Advances of the bundled text face, cached per character.
class FontAdvances final : public text::TextMetrics {
public:
    FontAdvances() {
        const auto bytes = theme::bundled_fonts().sans;
        stbtt_InitFont(&info_, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0));
        int ascent = 0, descent = 0, gap = 0;
        stbtt_GetFontVMetrics(&info_, &ascent, &descent, &gap);
        em_height_ = static_cast<float>(ascent - descent + gap);
        units_per_em_ = static_cast<float>(ttUSHORT(info_.data + stbtt__find_table(info_.data, info_.fontstart, "head") + 18));
        ascii_.fill(-1);
    }
    float advance(const text::FontKey& font, char32_t c) const override {
        return static_cast<float>(units(c)) * font.size / units_per_em_;
    }
    float line_height(const text::FontKey& font) const override { return em_height_ * font.size / units_per_em_; }

private:
    int units(char32_t c) const {
        if (c < ascii_.size() && ascii_[c] >= 0) return ascii_[c];
        if (auto it = other_.find(c); it != other_.end()) return it->second;
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info_, static_cast<int>(c), &advance, &bearing);
        if (c < ascii_.size()) ascii_[c] = advance;
        else other_[c] = advance;
        return advance;
    }
    stbtt_fontinfo info_{};
    float em_height_ = 0, units_per_em_ = 1;
    mutable std::array<int, 128> ascii_{};
    mutable std::unordered_map<char32_t, int> other_;
};

std::string fmt_header(std::size_t i, int secs) {
    static const char* speakers[] = {"ME", "R1", "R2", "L1"};
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s  %02d:%02d:%02d", speakers[i % 4], secs / 3600, secs / 60 % 60, secs % 60);
    return buf;
}

struct Passage {
    std::string header;  // speaker and start time
    std::string text;
};

std::vector<Passage> three_hour_transcript() {
    static const char* words[] = {"the", "budget", "for", "next", "quarter", "should", "cover", "hiring",
                                  "and", "we", "agreed", "to", "review", "plan", "numbers", "again",
                                  "Friday", "with", "finance", "team", "customer", "feedback", "was", "mixed"};
    std::mt19937 rng(7);
    std::vector<Passage> out(4000);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int secs = static_cast<int>(i * 10800 / out.size());
        out[i].header = fmt_header(i, secs);
        const int n = 20 + static_cast<int>(rng() % 60);  // 20 to 80 words: one to five lines
        for (int w = 0; w < n; ++w) {
            if (w) out[i].text += ' ';
            out[i].text += words[rng() % std::size(words)];
        }
        out[i].text += '.';
    }
    return out;
}

constexpr float kWidth = 700, kViewHeight = 800, kRowSpacing = 12, kLineSpacing = 3;
constexpr const char* kQuery = "budget";

// The spans of one passage as the transcript draws them: the header in the weak colour, then the
// text through find highlighting.
std::vector<text::Span> passage_spans(const Passage& p, find::FindState& state) {
    find::HighlightStyle header;
    header.strong = true;
    header.size = 12.5f;
    std::vector<text::Span> spans = find::highlight(state, p.header, header, false).spans;
    spans.push_back({"\n", spans.front().style, std::nullopt});
    for (auto& s : find::highlight(state, p.text, {}, false).spans) spans.push_back(std::move(s));
    return spans;
}

// What drawing costs beyond layout: walking every fragment once.
float walk(const text::Layout& l) {
    float sum = 0;
    for (const auto& f : l.fragments) sum += f.x + f.width;
    return sum;
}

struct Fixture {
    std::vector<Passage> passages = three_hour_transcript();
    FontAdvances metrics;
    text::VirtualRows rows;
    std::u32string cached_query;
    std::vector<std::uint64_t> counts;  // matches per passage for cached_query
    std::vector<std::uint64_t> counts_before;  // prefix sums

    Fixture() {
        rows.reset(passages.size(), kWidth, kRowSpacing, 60);
        // Heights measured once, as the first frames that show each passage do.
        find::set_find_state("", 0, false);
        for (std::size_t i = 0; i < passages.size(); ++i) {
            const auto spans = passage_spans(passages[i], find::find_state());
            rows.set_height(i, text::layout(spans, {kWidth, kLineSpacing}, metrics).height);
        }
    }

    void cache_counts(const std::u32string& query) {
        if (query == cached_query && !counts.empty()) return;
        cached_query = query;
        counts.assign(passages.size(), 0);
        counts_before.assign(passages.size() + 1, 0);
        for (std::size_t i = 0; i < passages.size(); ++i) {
            counts[i] = find::match_count(passages[i].header, query) + find::match_count(passages[i].text, query);
            counts_before[i + 1] = counts_before[i] + counts[i];
        }
    }

    // One frame: the visible passages laid out and walked; the others counted from the cache.
    float frame(float scroll, std::uint64_t current) {
        find::set_find_state(kQuery, current, false);
        find::FindState& state = find::find_state();
        cache_counts(state.query);
        const auto range = rows.visible(scroll, kViewHeight);
        find::count_cached(state, counts_before[range.first]);
        float sum = 0;
        for (std::size_t i = range.first; i < range.last; ++i) {
            const auto spans = passage_spans(passages[i], state);
            const text::Layout l = text::layout(spans, {kWidth, kLineSpacing}, metrics);
            rows.set_height(i, l.height);
            sum += walk(l);
        }
        find::count_cached(state, counts_before.back() - counts_before[range.last]);
        return sum;
    }

    // The peer: every passage laid out in every frame.
    float frame_all(std::uint64_t current) {
        find::set_find_state(kQuery, current, false);
        float sum = 0;
        for (const Passage& p : passages) {
            const auto spans = passage_spans(p, find::find_state());
            sum += walk(text::layout(spans, {kWidth, kLineSpacing}, metrics));
        }
        return sum;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_FrameVisiblePassages(benchmark::State& state) {
    Fixture& f = fixture();
    const float total = f.rows.total_height();
    std::size_t step = 0;
    for (auto _ : state) {
        // Scroll through the whole transcript, a different place every frame.
        const float scroll = std::fmod(static_cast<float>(step++) * 977.0f, total - kViewHeight);
        benchmark::DoNotOptimize(f.frame(scroll, step % 500));
    }
    find::set_find_state(kQuery, 0, false);
    f.frame(0, 0);
    state.counters["matches"] = static_cast<double>(find::find_state().counted);
    state.counters["passages"] = static_cast<double>(f.passages.size());
}
BENCHMARK(BM_FrameVisiblePassages)->Unit(benchmark::kMicrosecond);

void BM_FrameEveryPassage(benchmark::State& state) {
    Fixture& f = fixture();
    std::size_t step = 0;
    for (auto _ : state) benchmark::DoNotOptimize(f.frame_all(step++ % 500));
}
BENCHMARK(BM_FrameEveryPassage)->Unit(benchmark::kMillisecond);

// A new query: the first frame counts every passage's matches once.
void BM_FirstFrameOfANewQuery(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.counts.clear();
        benchmark::DoNotOptimize(f.frame(0, 0));
    }
}
BENCHMARK(BM_FirstFrameOfANewQuery)->Unit(benchmark::kMillisecond);

// ---- Drawn frames ---------------------------------------------------------------------------------

// The transcript as the window draws it: a canvas as tall as the view in the central panel,
// the passages on the screen laid out in the atlas's fonts and drawn at their places.
struct DrawnFixture {
    std::vector<Passage> passages = three_hour_transcript();
    headless::FrameRunner runner{{.display = {kWidth + 40, kViewHeight}}};
    text::VirtualRows rows;
    std::vector<std::uint64_t> counts_before;
    float scroll = 0;
    std::uint64_t current = 0;
    bool every_passage = false;

    DrawnFixture() {
        runner.gui().attach_log(nullptr);  // the program draws without a frame log
        runner.on_frame([this](widgets::Gui& g) { frame(g); });
        // The matches per passage for the query, counted once (the first frame of a query).
        find::set_find_state(kQuery, 0, false);
        counts_before.assign(passages.size() + 1, 0);
        for (std::size_t i = 0; i < passages.size(); ++i)
            counts_before[i + 1] = counts_before[i] + find::match_count(passages[i].header, find::find_state().query) +
                                   find::match_count(passages[i].text, find::find_state().query);
        rows.reset(passages.size(), kWidth, kRowSpacing, 60);
        runner.run(2);  // the atlas holds the faces and characters of the first frames
        // Heights once, in the atlas's fonts, as the first frames that show each passage do.
        const text::TextMetrics& metrics = widgets::text_metrics(runner.gui());
        for (std::size_t i = 0; i < passages.size(); ++i)
            rows.set_height(
                i, text::layout(passage_spans(passages[i], find::find_state()), {kWidth, kLineSpacing}, metrics).height);
        runner.run(2);
    }

    void frame(widgets::Gui& g) {
        find::set_find_state(kQuery, current, false);
        find::FindState& state = find::find_state();
        widgets::central_panel(g, {.fill = theme::palette(false).background, .margins = widgets::Margins::both(20, 0)}, [&] {
            const widgets::Vec2 origin = widgets::cursor(g);
            const widgets::Response canvas = widgets::hotspot(g, "transcript", {kWidth, kViewHeight}, false);
            const text::TextMetrics& metrics = widgets::text_metrics(g);
            const auto range = every_passage ? text::VirtualRows::Range{0, passages.size()} : rows.visible(scroll, kViewHeight);
            find::count_cached(state, counts_before[range.first]);
            for (std::size_t i = range.first; i < range.last; ++i) {
                const auto spans = passage_spans(passages[i], state);
                const text::Layout l = text::layout(spans, {kWidth, kLineSpacing}, metrics);
                rows.set_height(i, l.height);
                widgets::draw_text_layout(g, {origin.x, origin.y + rows.top(i) - scroll}, spans, l, canvas.hovered);
            }
            find::count_cached(state, counts_before.back() - counts_before[range.last]);
        });
    }
};

DrawnFixture& drawn() {
    static DrawnFixture f;
    return f;
}

void BM_DrawnFrameVisiblePassages(benchmark::State& state) {
    DrawnFixture& f = drawn();
    f.every_passage = false;
    const float total = f.rows.total_height();
    std::size_t step = 0;
    for (auto _ : state) {
        f.scroll = std::fmod(static_cast<float>(step++) * 977.0f, total - kViewHeight);
        f.current = step % 500;
        f.runner.run(1);
    }
    state.counters["matches"] = static_cast<double>(find::find_state().counted);
}
BENCHMARK(BM_DrawnFrameVisiblePassages)->Unit(benchmark::kMicrosecond);

void BM_DrawnFrameEveryPassage(benchmark::State& state) {
    DrawnFixture& f = drawn();
    f.every_passage = true;
    f.scroll = 0;
    for (auto _ : state) f.runner.run(1);
    f.every_passage = false;
}
BENCHMARK(BM_DrawnFrameEveryPassage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
