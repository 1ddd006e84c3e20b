// Reading and writing the meeting store's records: 1,000 meeting.json files from disk, and one
// transcript of a three-hour meeting (4,000 lines). The tree parse of the same text runs beside
// the typed readers as the peer they are measured against.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "model/model.hpp"
#include "util/atomic.hpp"

namespace sorvik::model {
namespace {

namespace fs = std::filesystem;

// Builds one full record whose id differs for each i. The seconds part wraps at 60, so only the
// suffix keeps ids apart: i = 1 and i = 61 both start 2025-03-04_101501 but end in meeting-1 and
// meeting-61. The id also names the folder, so a repeated one would overwrite another record.
MeetingMeta sample_meeting(int i) {
    MeetingMeta m;
    m.id = fmt::format("2025-03-04_1015{:02}_meeting-{}", i % 60, i);
    m.title = fmt::format("Weekly sync {}", i);
    m.created_at = DateTime::now();
    m.ended_at = m.created_at;
    m.duration_secs = 2669.75;
    m.source = Imported{"/home/ana/Recordings/sync.m4a"};
    m.apps = {"Imported"};
    m.tracks = {{TrackKind::Mic, "mic.wav", 48000, 2669.75}, {TrackKind::System, "system.wav", 48000, 2669.5}};
    m.events = {{0.0, "recording started"}, {2669.75, "recording stopped"}};
    m.status = MeetingStatus::Analyzed;
    m.participants = {"Ana", "Bo", "Cy"};
    m.notes = "Agenda: budget, hiring, roadmap";
    m.speaker_names = {{"L1", "Bo"}, {"ME", "Ana"}, {"R1", "Cy"}};
    m.user_name = "Ana";
    m.language = "en";
    m.stt_engine = "whisper.cpp (base)";
    m.llm_backend = "ollama";
    m.tags = {"weekly"};
    m.done_items = {"a1b2", "c3d4"};
    m.date_source = DateSource::FileName;
    return m;
}

Transcript sample_transcript() {
    Transcript t;
    t.language = "en";
    t.engine = "whisper.cpp (base)";
    t.speakers = {{"R1", "Cy"}};
    const char* speakers[] = {"ME", "R1", "L1", "R2"};
    for (int i = 0; i < 4000; ++i) {
        Segment s;
        s.id = static_cast<std::uint64_t>(i + 1);
        // Lines start 2.7 s apart and last 2.5 s, leaving a 0.2 s gap. The last, i = 3999, starts
        // at 10797.3 s and ends at 10799.8 s, just under three hours.
        s.start = i * 2.7;
        s.end = i * 2.7 + 2.5;
        s.speaker = speakers[i % 4];
        // Four speakers and two tracks cycle together: even lines (ME, L1) fall on the microphone
        // and odd lines (R1, R2) on the system track, so a speaker never changes track.
        s.track = i % 2 ? TrackKind::System : TrackKind::Mic;
        s.text = "so the next thing we need to look at is the budget for the second quarter, and who owns it";
        // Cycles through ten values, from 0.87 to 0.96.
        s.confidence = 0.87f + static_cast<float>(i % 10) / 100.0f;
        t.segments.push_back(std::move(s));
    }
    return t;
}

// The fixture shared by the benchmarks: the records in memory, the same records on disk, and one
// transcript both as an object and as text. meetings[i] is the path of records[i], which the write
// benchmark relies on.
struct Store {
    fs::path dir;
    std::vector<fs::path> meetings;
    std::vector<MeetingMeta> records;
    Transcript transcript;
    std::string transcript_text;

    Store() {
        // The process id keeps two runs at the same time out of each other's folder.
        dir = fs::temp_directory_path() / fmt::format("sorvik-bench-{}", ::getpid());
        for (int i = 0; i < 1000; ++i) {
            records.push_back(sample_meeting(i));
            meetings.push_back(dir / records.back().id / "meeting.json");
            // No step here makes the per-meeting folder, so the write has to create it or the run
            // aborts.
            if (!util::write_json(meetings.back(), records.back())) std::abort();
        }
        transcript = sample_transcript();
        transcript_text = *util::to_pretty_json(transcript);
    }
    ~Store() {
        // With an error code the removal reports failure instead of throwing, which would end the
        // program from a destructor.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

// Built on the first call and destroyed at normal exit. Each benchmark calls it before its timed
// loop, so the setup is not measured.
Store& store() {
    static Store s;
    return s;
}

void BM_ReadMeetings(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        for (const auto& path : s.meetings) {
            auto m = util::read_json<MeetingMeta>(path);
            if (!m) std::abort();
            benchmark::DoNotOptimize(m);
        }
    }
    // One pass reads the whole store, so the factor must match the number of records the
    // constructor writes.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReadMeetings)->Unit(benchmark::kMillisecond);

void BM_ReadMeetingsAsTrees(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        for (const auto& path : s.meetings) {
            auto m = util::read_json<nlohmann::json>(path);
            if (!m) std::abort();
            benchmark::DoNotOptimize(m);
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReadMeetingsAsTrees)->Unit(benchmark::kMillisecond);

// Rewrites each file with its own unchanged record, so the read benchmarks find the same data
// whichever runs first.
void BM_WriteMeetings(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        for (size_t i = 0; i < s.meetings.size(); ++i)
            if (!util::write_json(s.meetings[i], s.records[i])) std::abort();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_WriteMeetings)->Unit(benchmark::kMillisecond);

// Parses text already in memory, so no file access is timed.
void BM_ParseTranscript(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        auto t = deserialize_transcript(s.transcript_text);
        if (!t) std::abort();
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.transcript_text.size()));
}
BENCHMARK(BM_ParseTranscript)->Unit(benchmark::kMillisecond);

void BM_ParseTranscriptAsTree(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        auto t = util::parse_json(s.transcript_text);
        if (!t) std::abort();
        benchmark::DoNotOptimize(t);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(s.transcript_text.size()));
}
BENCHMARK(BM_ParseTranscriptAsTree)->Unit(benchmark::kMillisecond);

void BM_SerializeTranscript(benchmark::State& state) {
    Store& s = store();
    for (auto _ : state) {
        auto text = util::to_pretty_json(s.transcript);
        if (!text) std::abort();
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SerializeTranscript)->Unit(benchmark::kMillisecond);

// Serializes and writes in one step; set against BM_SerializeTranscript, the difference is roughly
// the cost of the file. The output lies in the store's folder and is removed with it.
void BM_WriteTranscriptFile(benchmark::State& state) {
    Store& s = store();
    const fs::path path = s.dir / "transcript.json";
    for (auto _ : state)
        if (!util::write_json(path, s.transcript)) std::abort();
}
BENCHMARK(BM_WriteTranscriptFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sorvik::model

BENCHMARK_MAIN();
