// `list` and `list --json` over a store of 5,000 meetings, with the file pages warm and with them
// dropped before every pass (cold). Reading the same files without parsing runs beside them as
// the floor that any listing pays.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include "cli/meeting_cmd.hpp"
#include "util/atomic.hpp"
#include "util/json.hpp"

namespace sorvik::cli {
namespace {

namespace fs = std::filesystem;
constexpr int kMeetings = 5000;

struct Store {
    fs::path root;
    config::Config config;
    Store() {
        root = fs::temp_directory_path() / fmt::format("sorvik-bench-list-{}", ::getpid());
        config.storage_dir = root.string();
        const auto start = model::DateTime::now();
        for (int i = 0; i < kMeetings; ++i) {
            meeting::MeetingEntry m{.dir = root / fmt::format("2025-03-04_{:06}_weekly-sync", i), .meta = {}};
            m.meta.id = m.dir.filename().string();
            m.meta.title = i % 3 ? fmt::format("Weekly sync {}", i) : "";
            m.meta.created_at = model::DateTime::local(start.instant - std::chrono::minutes(i * 37));
            m.meta.duration_secs = 1800 + i;
            m.meta.apps = {"Zoom"};
            m.meta.tracks = {{model::TrackKind::Mic, "mic.wav", 48000, 1800.0}};
            m.meta.events = {{0.0, "recording started"}};
            m.meta.status = model::MeetingStatus::Analyzed;
            m.meta.participants = {"Ana", "Bo"};
            m.meta.speaker_names = {{"ME", "Ana"}};
            m.meta.user_name = "Ana";
            fs::create_directories(m.dir);
            // Written plainly: the atomic writer's flush per file would make the set-up take minutes.
            auto text = model::meeting_meta_to_text(m.meta);
            std::FILE* f = std::fopen((m.dir / "meeting.json").c_str(), "w");
            std::fwrite(text->data(), 1, text->size(), f);
            std::fclose(f);
        }
    }
    ~Store() { fs::remove_all(root); }

    // Drops the cached pages of every record, so the next pass reads them from the disk.
    void drop_pages() const {
        for (const auto& e : fs::directory_iterator(root)) {
            const int fd = ::open((e.path() / "meeting.json").c_str(), O_RDONLY);
            if (fd < 0) continue;
            ::fdatasync(fd);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }
};

Store& store() {
    static Store s;
    return s;
}

template <class F>
void run(benchmark::State& state, bool cold, F&& body) {
    const Store& s = store();
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            s.drop_pages();
            state.ResumeTiming();
        }
        body(s);
    }
    state.SetItemsProcessed(state.iterations() * kMeetings);
}

void ReadFilesOnly(benchmark::State& state) {
    run(state, state.range(0) == 1, [](const Store& s) {
        std::size_t bytes = 0;
        for (const auto& e : fs::directory_iterator(s.root)) bytes += util::read_file(e.path() / "meeting.json")->size();
        benchmark::DoNotOptimize(bytes);
    });
}

void List(benchmark::State& state) {
    run(state, state.range(0) == 1, [](const Store& s) {
        auto text = list_lines(meeting::list_all(s.config));
        benchmark::DoNotOptimize(text);
    });
}

void ListJson(benchmark::State& state) {
    run(state, state.range(0) == 1, [](const Store& s) {
        auto text = list_json(meeting::list_all(s.config));
        benchmark::DoNotOptimize(text);
    });
}

// The parts of `list --json` after the listing: the rows as trees, and their text.
void JsonRowsOfLoadedList(benchmark::State& state) {
    const auto meetings = meeting::list_all(store().config);
    for (auto _ : state) benchmark::DoNotOptimize(meeting_json_row(meetings));
}

void JsonTextOfRows(benchmark::State& state) {
    const auto rows = nlohmann::json(*meeting_json_row(meeting::list_all(store().config)));
    for (auto _ : state) benchmark::DoNotOptimize(util::to_pretty_json(rows));
}

// Argument 0: warm; 1: cold.
BENCHMARK(ReadFilesOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(List)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ListJson)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonRowsOfLoadedList)->Unit(benchmark::kMillisecond);
BENCHMARK(JsonTextOfRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik::cli

BENCHMARK_MAIN();
