// A recorded two-track meeting (SORVIK_BENCH_MINUTES long, one hour by default) through the whole
// pipeline with the generated models and a loopback model server that answers at once, beside the
// same meeting transcribed only. Counters: wall seconds per activity step and the process's peak
// resident memory so far.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "audio/writer.hpp"
#include "meeting/update.hpp"
#include "paths/paths.hpp"
#include "pipeline/pipeline.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"
#include "transcribe/models.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sorvik;
using nlohmann::json;

const fs::path kModels = BENCH_MODELS;

double minutes() {
    const char* text = std::getenv("SORVIK_BENCH_MINUTES");
    return text ? std::atof(text) : 60.0;
}

// Sentences of modulated noise with short pauses, different per track.
std::vector<float> track(unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> voice(0.0f, 0.15f);
    std::uniform_real_distribution<double> length(3.0, 7.0);
    std::vector<float> s(std::size_t(minutes() * 60 * 16000), 0.0f);
    std::size_t at = 0;
    while (at < s.size()) {
        const auto n = std::size_t(length(rng) * 16000);
        for (std::size_t i = 0; i < n && at + i < s.size(); ++i) s[at + i] = voice(rng);
        at += n + std::size_t(0.6 * 16000);
    }
    return s;
}

const std::vector<float>& mic() {
    static const auto samples = track(1);
    return samples;
}
const std::vector<float>& remote() {
    static const auto samples = track(2);
    return samples;
}

testing::ScriptedResponse answer(const testing::RecordedRequest& request) {
    const json body = json::parse(request.body);
    const std::string system = body["messages"][0]["content"].get<std::string>();
    std::string content = "# Minutes\n\nWritten.";
    if (system.find("meeting-transcript editor") != std::string::npos) {
        content = R"({"segments": [], "speaker_names": {}})";
    } else if (system.find("chief of staff") != std::string::npos) {
        content = R"({"title": "Budget review", "summary": "The budget was agreed."})";
    }
    const json reply{{"choices", json::array({{{"message", {{"content", content}}}, {"finish_reason", "stop"}}})}};
    return testing::ScriptedResponse::text(200, reply.dump(), {{"Content-Type", "application/json"}});
}

config::Config settings(const std::string& url) {
    config::Config c;
    c.transcription.whisper_model = (kModels / "tiny-random.bin").string();
    c.transcription.threads = 4;
    c.transcription.diarize_remote = false;
    c.transcription.language = "en";
    c.llm.provider = "openai-compatible";
    c.llm.compatible_base_url = url;
    c.llm.compatible_model = "m";
    return c;
}

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void run_pipeline(benchmark::State& state, const pipeline::ProcessOptions& options) {
    testing::HttpServer server(answer);
    std::map<std::string, double> step_seconds;
    for (auto _ : state) {
        state.PauseTiming();
        testing::TempDir home;
        testing::EnvGuard env("SORVIK_HOME", home.path().string());
        // No speaker-recognition model can be fetched here; a closed loopback port makes the
        // attempt fail at once, so neither run waits on a name lookup that cannot succeed.
        testing::EnvGuard models("SORVIK_MODELS_BASE_URL", "http://127.0.0.1:9");
        fs::create_directories(paths::models_dir());
        fs::copy_file(kModels / "vad-speech.bin", paths::models_dir() / std::string(transcribe::models::kVadFile));
        const auto config = settings(server.url() + "/v1");
        auto m = meeting::create(config, "Budget", model::Recorded{}, "budget").value();
        (void)audio::write_wav_i16(meeting::track_path(m, model::TrackKind::Mic), mic(), 16000);
        (void)audio::write_wav_i16(meeting::track_path(m, model::TrackKind::System), remote(), 16000);
        (void)meeting::update_status(m, model::MeetingStatus::Recorded, std::nullopt);
        state.ResumeTiming();

        const Status outcome = pipeline::process_meeting(config, m, options, {});

        state.PauseTiming();
        if (!outcome) state.SkipWithError(outcome.error().full().c_str());
        const auto job = activity::get(m.meta.id);
        for (const auto& step : job ? job->steps : std::vector<activity::ActivityStep>{}) {
            const auto end = step.ended ? *step.ended : *job->finished;
            if (step.started) step_seconds[step.name] += std::chrono::duration<double>(end - *step.started).count();
        }
        state.ResumeTiming();
    }
    for (const auto& [name, seconds] : step_seconds) {
        state.counters["s_" + name] = benchmark::Counter(seconds / double(state.iterations()));
    }
    state.counters["peak_rss_MiB"] = peak_rss_mib();
}

// The peer: the same meeting transcribed only. The difference is the analysis with its clean-up,
// notes, document and files, which waits for nothing as the server answers at once.
void BM_TranscribeOnly(benchmark::State& state) { run_pipeline(state, pipeline::ProcessOptions{.analyze = false}); }
void BM_ProcessMeeting(benchmark::State& state) { run_pipeline(state, pipeline::ProcessOptions{}); }

BENCHMARK(BM_TranscribeOnly)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ProcessMeeting)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
