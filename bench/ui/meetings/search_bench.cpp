// The meeting list's search over 5,000 meetings, each with notes and a transcript of 120 lines
// (about 10 KB of text): building the index (on a job, off the window thread), and one
// keystroke with the index warm, as the list computes it while the user types a word letter by
// letter (each query narrows the one before), side by side with the full search of every
// meeting for the same query. Goal: a keystroke under 16 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

#include <unistd.h>

#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"
#include "ui/meetings/search.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sorvik;
using namespace sorvik::ui::meetings;

constexpr int kMeetings = 5000;
constexpr int kLines = 120;

const char* const kWords[] = {"budget", "review", "hiring", "plan",   "launch", "customer", "design", "roadmap",
                              "quarter", "sales",  "vendor", "office", "release", "bug",     "метрика", "予算"};

struct Folder {
    fs::path home;
    std::vector<meeting::MeetingEntry> meetings;
    config::Config config = config::default_config();

    Folder() {
        home = fs::temp_directory_path() / ("sorvik-search-bench-" + std::to_string(::getpid()));
        fs::create_directories(home);
        ::setenv("SORVIK_HOME", home.c_str(), 1);
        std::mt19937 random(7);
        const auto word = [&] { return std::string(kWords[random() % std::size(kWords)]); };
        const auto start = *model::parse_datetime("2020-01-01T09:00:00Z");
        for (int i = 0; i < kMeetings; ++i) {
            model::DateTime when = start;
            when.instant += std::chrono::hours(6 * i);
            auto m = meeting::create_at(config, "Meeting " + std::to_string(i) + " " + word(), model::Recorded{}, "", when);
            if (!m) std::abort();
            std::string notes = "# Notes\n";
            for (int k = 0; k < 20; ++k) notes += word() + " " + word() + " " + word() + "\n";
            std::ofstream(meeting::notes_path(*m)) << notes;
            model::Transcript t;
            for (int k = 0; k < kLines; ++k) {
                std::string line;
                for (int n = 0; n < 10; ++n) line += word() + " ";
                t.segments.push_back({.id = std::uint64_t(k + 1), .speaker = "R1", .text = line});
            }
            t.speakers = {{"R1", "Ann"}};
            std::ofstream(m->dir / "transcript.json") << model::serialize_transcript(t).dump();
            meetings.push_back(*m);
        }
        std::reverse(meetings.begin(), meetings.end());  // newest first, as the list holds them
    }
    ~Folder() { fs::remove_all(home); }

    SearchIndex index() const {
        SearchIndex out;
        merge_index(out, refresh_entries(meetings, {}, config.notes.templates));
        return out;
    }
};

Folder& folder() {
    static Folder f;
    return f;
}

void BM_BuildIndex(benchmark::State& state) {
    Folder& f = folder();
    for (auto _ : state) benchmark::DoNotOptimize(f.index());
    state.counters["meetings"] = kMeetings;
}
BENCHMARK(BM_BuildIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

// The stamps of every meeting, as each refresh reads them to find what changed.
void BM_RefreshUnchanged(benchmark::State& state) {
    Folder& f = folder();
    const SearchIndex index = f.index();
    const KnownStamps known = known_stamps(index);
    for (auto _ : state) benchmark::DoNotOptimize(refresh_entries(f.meetings, known, f.config.notes.templates));
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond)->Iterations(5);

const std::vector<std::string> kTyped = {"v", "ve", "ven", "vend", "vendo", "vendor"};

// One keystroke of the list: "vendor" typed letter by letter, the time per letter.
void BM_KeystrokeKept(benchmark::State& state) {
    Folder& f = folder();
    static const SearchIndex index = f.index();
    std::size_t rows = 0;
    for (auto _ : state) {
        ListFilter filter;
        for (const std::string& typed : kTyped) rows = filter.rows(f.meetings, 1, std::nullopt, search_query(typed), index, 1).size();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kTyped.size()));
    state.counters["s_per_keystroke"] =
        benchmark::Counter(double(state.iterations() * kTyped.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rows"] = double(rows);
}
BENCHMARK(BM_KeystrokeKept)->Unit(benchmark::kMillisecond);

// Side by side: every letter searched over all meetings.
void BM_KeystrokeFull(benchmark::State& state) {
    Folder& f = folder();
    static const SearchIndex index = f.index();
    for (auto _ : state)
        for (const std::string& typed : kTyped)
            benchmark::DoNotOptimize(visible_rows(f.meetings, std::nullopt, search_query(typed), index));
    state.counters["s_per_keystroke"] =
        benchmark::Counter(double(state.iterations() * kTyped.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeystrokeFull)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
