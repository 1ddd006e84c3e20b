// Transcription on a random-weight model of real dimensions (whisper-tiny's by default,
// whisper-base's with SORVIK_BENCH_MODEL_SIZE=base), side by side with whisper.cpp's own
// command-line program built from the same source as a Release build (scripts/build_peer_whisper.sh,
// which scripts/bench.sh runs; SORVIK_BENCH_WHISPER_CLI names another build).
//
// Both sides run in child processes of their own, in turn, on the same 16-bit WAV file (pink noise,
// or the meeting's voices): ours as `sorvik transcribe` does (the Silero speech detection, here a
// model of the real architecture that calls every frame speech, or on the meeting one that follows
// the loudness; the chunk plan and the driver choosing its threads and decoders as for users),
// the peer greedy with our thread count, our attention setting (no flash attention on the
// processor) and our decoding settings (temperature fall-back from 0.0 in steps of 0.2, one
// candidate), English given to both; the peer as built (libgomp's own wait policy) and with
// OMP_WAIT_POLICY=passive, which spares it the spinning that ruins it on a busy machine. The
// model's decoder writes text to the end of every window, so each window costs both sides the
// same decoder steps per attempt. Counted on both sides: encoder passes and decoder steps (the
// engine's own counts for the peer); a run is stopped after two minutes plus the audio's length.
// Each side's figures: wall time, peak memory, CPU time and the threads running on average
// (threads_avg, CPU over wall time), and the counts; ours adds its chunks and detection seconds.
//   meeting-10min-SIZE                  the headline: ten minutes of two espeak-ng voices taking
//                                       turns, 1.5 to 4 s of silence between turns (about 30 % of
//                                       the audio quiet), ours against the peer with passive
//                                       waiting, and (-as-built) against the peer as built; the
//                                       closing note gives the time ratio, the encoder-pass ratio
//                                       and the goal (at most 1.05 times the pass ratio). With
//                                       SORVIK_BENCH_MINUTES holding 10; alone with
//                                       --benchmark_filter=^meeting;
//   pink-1min, pink-10min, pink-60min   ours against the peer with passive waiting, and (1 and 10
//                                       minutes) against the peer as built; SORVIK_BENCH_MINUTES
//                                       picks the lengths (1,10,60);
//   settings-10min                      the peer with its defaults, flash attention and no fall-back;
//   workers-10min                       our worker plan's decoder counts, time and memory;
//   busy-1min-ours, busy-1min-peer      every processor kept busy by a spinning program of ours at
//                                       normal priority, against the same run without it;
//   steps                               one encoder pass and one decoder step (medians, in ms) on
//                                       each runtime the engine's parallel regions could run on:
//                                       ours; libgomp as built; libgomp with OMP_DYNAMIC and a
//                                       short GOMP_SPINCOUNT; ggml's own thread pool (a peer built
//                                       with PEER_OPENMP=OFF into build/peer-whisper-pool);
//   busy-1min-runtimes                  the same runtimes quiet and busy over a minute of audio.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "../audio/in_turn.hpp"
#include "speech.hpp"
#include "audio/writer.hpp"
#include "transcribe/models.hpp"
#include "transcribe/whisper.hpp"
#include "util/log.hpp"
#include "winsys/process.hpp"

namespace {

namespace fs = std::filesystem;
namespace tw = sorvik::transcribe::whisper;
using sorvik::bench::ChildRun;
using sorvik::bench::ProgramOptions;
using sorvik::bench::Side;

std::string model_size() {
    const char* size = std::getenv("SORVIK_BENCH_MODEL_SIZE");
    return size && *size ? size : "tiny";
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// A model from the generator script (kind, then options), made once; empty on failure.
fs::path generated(const fs::path& file, const std::string& kind, const std::vector<std::string>& options) {
    if (fs::exists(file)) return file;
    const fs::path tmp = file.string() + ".tmp";
    std::vector<std::string> argv = {"/usr/bin/python3", BENCH_MODEL_SCRIPT, kind, tmp.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!sorvik::bench::run_program(argv).ok) return {};
    fs::rename(tmp, file);
    return file;
}

fs::path whisper_model() {
    return generated(sorvik::bench::data_dir() / ("whisper-" + model_size() + "-size.bin"), "whisper", {"--size", model_size()});
}

// The speech detector a run of ours finds in its data folder: Silero-shaped models of the real
// architecture (so the detection costs what it costs users), one that calls every frame speech
// and one that follows the loudness, calling speech what is louder than about -60 dBFS.
enum class Detector { AllSpeech, Loudness };

// A data folder whose models folder holds that detector.
fs::path our_home(Detector detector = Detector::AllSpeech) {
    const bool loud = detector == Detector::Loudness;
    const fs::path home = sorvik::bench::data_dir() / (loud ? "transcribe-home-loudness" : "transcribe-home");
    fs::create_directories(home / "models");
    const fs::path vad = home / "models" / std::string(sorvik::transcribe::models::kVadFile);
    const std::vector<std::string> options = loud ? std::vector<std::string>{"--loudness", "0.01"}
                                                  : std::vector<std::string>{"--bias", "10"};
    if (generated(vad, "vad", options).empty()) return {};
    return home;
}

// Pink noise (Paul Kellet's filter over white noise) as a 16 kHz 16-bit WAV file, made once.
fs::path pink_wav(int seconds) {
    const fs::path path = sorvik::bench::data_dir() / ("pink-" + std::to_string(seconds) + "s.wav");
    if (fs::exists(path)) return path;
    std::mt19937 rng(5);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> s(std::size_t(seconds) * tw::kSampleRate);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (auto& x : s) {
        const double w = white(rng);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        x = float(0.03 * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362));
        b6 = w * 0.115926;
    }
    const fs::path tmp = path.string() + ".tmp";
    if (!sorvik::audio::write_wav_i16(tmp, s, tw::kSampleRate)) return {};
    fs::rename(tmp, path);
    return path;
}

// Ten minutes of two voices taking turns (speech.hpp: espeak-ng through sox), 1.5 to 4
// seconds of silence between turns, as a 16 kHz 16-bit WAV file, made once.
fs::path meeting_wav() {
    const fs::path path = sorvik::bench::data_dir() / "meeting-600s.wav";
    if (fs::exists(path)) return path;
    sorvik::bench::Conversation talk;
    try {
        talk = sorvik::bench::conversation(600, 0, 1, 3, {.min_secs = 1.5, .max_secs = 4.0});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "meeting audio: %s\n", e.what());
        return {};
    }
    talk.samples.resize(std::size_t(600) * tw::kSampleRate, 0.0f);
    const fs::path tmp = path.string() + ".tmp";
    if (!sorvik::audio::write_wav_i16(tmp, talk.samples, tw::kSampleRate)) return {};
    fs::rename(tmp, path);
    return path;
}

// The share of a WAV file's 30 ms frames below -60 dBFS, in percent (-1 when it can't be read).
double silence_percent(const fs::path& wav) {
    auto audio = sorvik::audio::read_wav_mono(wav);
    if (!audio) return -1;
    const std::size_t frame = tw::kSampleRate * 30 / 1000;
    std::size_t quiet = 0, frames = 0;
    for (std::size_t at = 0; at + frame <= audio->samples.size(); at += frame, ++frames) {
        double sum = 0;
        for (std::size_t i = at; i < at + frame; ++i) sum += double(audio->samples[i]) * audio->samples[i];
        if (sum / double(frame) < 1e-6) ++quiet;
    }
    return frames ? 100.0 * double(quiet) / double(frames) : -1;
}

unsigned user_threads() {
    return sorvik::winsys::physical_core_count().value_or(std::max(1u, std::thread::hardware_concurrency()));
}

// ---- Our side, in a child process: `bench_transcribe --ours MODEL WAV` ------------------------

int run_ours(const fs::path& model, const fs::path& wav) {
    // The driver's account of its run (chunks, threads, detection seconds), read by the parent.
    namespace log = sorvik::util::log;
    log::install({{log::console_writer(), log::Level::Info}}, true);
    auto audio = sorvik::audio::read_wav_mono(wav);
    if (!audio) return std::fprintf(stderr, "%s\n", audio.error().full().c_str()), 1;
    sorvik::config::TranscriptionConfig config;
    config.whisper_model = model.string();
    config.use_gpu = false;
    config.threads = 0;  // the driver chooses, as for users
    auto transcriber = tw::load_model(config, [](std::string_view, float) {});
    if (!transcriber) return std::fprintf(stderr, "%s\n", transcriber.error().full().c_str()), 1;
    auto lines = tw::transcribe_audio(*transcriber, audio->samples, std::string("en"), "", {});
    if (!lines) return std::fprintf(stderr, "%s\n", lines.error().full().c_str()), 1;
    const tw::EngineWork work = tw::engine_work();
    std::printf("passes=%llu steps=%llu\n", (unsigned long long)work.encoder_passes,
                (unsigned long long)work.decoder_steps);
    return 0;
}

double number_after(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return -1;
    return std::atof(m[1].str().c_str());
}

// A run that takes longer than this is stopped: two minutes and the audio's length.
double time_limit(const fs::path& wav) { return 120.0 + double(fs::file_size(wav) / 2) / tw::kSampleRate; }

ChildRun ours(const fs::path& wav, unsigned workers, Detector detector = Detector::AllSpeech) {
    const fs::path model = whisper_model(), home = our_home(detector);
    if (model.empty() || home.empty() || wav.empty()) return {.error = "could not generate the inputs"};
    ProgramOptions o{.env = {{"SORVIK_HOME", home.string()}, {"SORVIK_MODELS_BASE_URL", "http://127.0.0.1:9"}},
                     .capture = true, .limit_secs = time_limit(wav)};
    if (workers > 0) o.env.emplace_back("SORVIK_WHISPER_WORKERS", std::to_string(workers));
    ChildRun run = sorvik::bench::run_program({self_path(), "--ours", model.string(), wav.string()}, o);
    run.counts["passes"] = number_after(run.output, "passes=(\\d+)");
    run.counts["steps"] = number_after(run.output, "steps=(\\d+)");
    // From the driver's log: the chunk plan, and the seconds the speech detection took.
    if (const double chunks = number_after(run.output, "(\\d+) speech chunks"); chunks >= 0) run.counts["chunks"] = chunks;
    if (const double vad = number_after(run.output, "VAD ([0-9.]+)s"); vad >= 0) run.counts["vad_s"] = vad;
    if (!run.ok && run.error.empty()) run.error = run.output.substr(0, 300);
    return run;
}

std::string whisper_cli() {
    const char* env = std::getenv("SORVIK_BENCH_WHISPER_CLI");
    return env && *env ? env : BENCH_WHISPER_CLI;
}

// The runtimes of the comparison: the environment a program of ours would set before the engine
// loads, and the build (our own, or the peer's with libgomp or with ggml's pool).
struct Runtime {
    std::string name;
    std::string dir;  // empty: ours
    std::vector<std::pair<std::string, std::string>> env;
};

std::vector<Runtime> runtimes() {
    const std::string peer = BENCH_PEER_DIR, pool = std::string(BENCH_PEER_DIR) + "-pool";
    const char* spin = std::getenv("SORVIK_BENCH_SPINCOUNT");
    const std::string spincount = spin && *spin ? spin : "10000";
    return {{"ours", "", {}},
            {"libgomp", peer, {}},
            {"libgomp-dynamic", peer, {{"OMP_DYNAMIC", "true"}, {"GOMP_SPINCOUNT", spincount}}},
            {"ggml-pool", pool, {}}};
}

ChildRun steps_on(const Runtime& r) {
    const fs::path model = whisper_model();
    if (model.empty()) return {.error = "could not generate the model"};
    const std::string program = r.dir.empty() ? std::string(BENCH_ENGINE_STEPS) : r.dir + "/bin/engine_steps";
    if (!fs::exists(program)) return {.error = "no " + program + ": run scripts/build_peer_whisper.sh"};
    ProgramOptions o{.env = r.env, .capture = true, .limit_secs = 300};
    ChildRun run = sorvik::bench::run_program({program, model.string(), std::to_string(user_threads()), "4", "200"}, o);
    run.counts["encode_ms"] = number_after(run.output, "encode_ms=([0-9.]+)");
    run.counts["step_ms"] = number_after(run.output, "step_ms=([0-9.]+)");
    if (!run.ok && run.error.empty()) run.error = run.output.substr(0, 300);
    return run;
}

struct PeerSettings {
    bool fallback = true;          // ours: from 0.0 in steps of 0.2
    bool flash_attention = false;  // ours on the processor
    bool passive = false;          // OMP_WAIT_POLICY=passive: libgomp's threads sleep at once
};

ChildRun peer(const fs::path& wav, PeerSettings settings = {}, const Runtime* runtime = nullptr) {
    const fs::path model = whisper_model();
    if (model.empty() || wav.empty()) return {.error = "could not generate the inputs"};
    if (!fs::exists(whisper_cli())) return {.error = "no whisper-cli: run scripts/build_peer_whisper.sh"};
    // -ojf has the engine compute token timestamps as ours does; its file is left in the data folder.
    const std::string program = runtime ? runtime->dir + "/bin/whisper-cli" : whisper_cli();
    if (!fs::exists(program)) return {.error = "no " + program + ": run scripts/build_peer_whisper.sh"};
    std::vector<std::string> argv = {program, "-m", model.string(), "-f", wav.string(),
                                     "-t", std::to_string(user_threads()), "-l", "en", "-bs", "1", "-bo", "1",
                                     "-mc", "0", "-sns", settings.flash_attention ? "-fa" : "-nfa", "-ojf",
                                     "-of", (sorvik::bench::data_dir() / "peer-output").string()};
    if (!settings.fallback) argv.push_back("-nf");
    ProgramOptions o{.capture = true, .limit_secs = time_limit(wav)};
    if (settings.passive) o.env.emplace_back("OMP_WAIT_POLICY", "passive");
    if (runtime) o.env.insert(o.env.end(), runtime->env.begin(), runtime->env.end());
    ChildRun run = sorvik::bench::run_program(argv, o);
    const double passes = number_after(run.output, "encode time =.*/\\s*(\\d+) runs");
    const double decodes = number_after(run.output, "decode time =.*/\\s*(\\d+) runs");
    const double failed = number_after(run.output, "fallbacks =\\s*(\\d+) p");
    run.counts["passes"] = passes;
    // The engine counts single-token decodes; each attempt at a window adds the step after its prompt.
    run.counts["steps"] = decodes + passes + failed;
    run.counts["fallbacks"] = failed;
    if (!run.ok && run.error.empty()) run.error = run.output.substr(0, 300);
    return run;
}

// Keeps every processor busy with a spinning process each, at normal priority, until destroyed.
class BusyMachine {
public:
    BusyMachine() {
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile std::uint64_t x = 0;
                for (;;) x = x * 6364136223846793005ull + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyMachine() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<pid_t> pids_;
};

template <class F>
std::function<ChildRun()> busy(F run) {
    return [run] {
        BusyMachine load;
        return run();
    };
}

std::set<int> chosen_minutes() {
    const char* text = std::getenv("SORVIK_BENCH_MINUTES");
    std::set<int> out;
    std::stringstream in(text && *text ? text : "1,10,60");
    for (std::string part; std::getline(in, part, ',');) out.insert(std::atoi(part.c_str()));
    return out;
}

void register_cases() {
    using sorvik::bench::register_in_turn;
    using sorvik::bench::rounds_or;
    const auto minutes = chosen_minutes();
    if (minutes.count(10)) {
        // The headline: a meeting's audio, where our chunk plan decodes the speech between the
        // pauses, one encoder pass per chunk of at most 28 s, and the peer encodes every 30 s
        // window of the whole. Our run may take at most 1.05 times the peer's time multiplied by
        // the ratio of encoder passes. The pauses are found by the loudness-following detector,
        // as a trained one finds them; no trained detector can be had here.
        const fs::path wav = meeting_wav();
        const std::string name = "meeting-10min-" + model_size();
        benchmark::AddCustomContext("meeting audio", fmt::format("{}, {:.0f} % of its 30 ms frames below -60 dBFS",
                                                                 wav.filename().string(), silence_percent(wav)));
        const auto our_meeting = [wav] { return ours(wav, 0, Detector::Loudness); };
        register_in_turn(name, {{"ours", our_meeting}, {"peer-passive", [wav] { return peer(wav, {.passive = true}); }}},
                         rounds_or(3), "peer-passive");
        register_in_turn(name + "-as-built", {{"ours", our_meeting}, {"peer", [wav] { return peer(wav); }}},
                         rounds_or(1), "peer");
        for (const std::string& c : {name, name + "-as-built"})
            sorvik::bench::set_count_goal(c, {.side = "ours", .count = "passes", .factor = 1.05});
    }
    // The peer as built spins so on a busy machine that it runs into the time limit: it takes one
    // round where it can finish, and no part in the hour.
    for (int m : {1, 10, 60}) {
        if (!minutes.count(m)) continue;
        const fs::path wav = pink_wav(m * 60);
        register_in_turn("pink-" + std::to_string(m) + "min",
                         {{"ours", [wav] { return ours(wav, 0); }}, {"peer-passive", [wav] { return peer(wav, {.passive = true}); }}},
                         rounds_or(m == 60 ? 1 : 3), "peer-passive");
        if (m == 60) continue;
        register_in_turn("pink-" + std::to_string(m) + "min-as-built",
                         {{"ours", [wav] { return ours(wav, 0); }}, {"peer", [wav] { return peer(wav); }}}, rounds_or(1), "peer");
    }
    if (minutes.count(10)) {
        const fs::path wav = pink_wav(600);
        register_in_turn("settings-10min",
                         {{"peer-passive", [wav] { return peer(wav, {.passive = true}); }},
                          {"peer-passive-flash", [wav] { return peer(wav, {.flash_attention = true, .passive = true}); }},
                          {"peer-passive-no-fallback", [wav] { return peer(wav, {.fallback = false, .passive = true}); }}},
                         rounds_or(1), "peer-passive");
        std::vector<Side> workers;
        for (unsigned w : {1u, 2u, 4u})
            workers.push_back({"ours-" + std::to_string(w) + "-decoders", [wav, w] { return ours(wav, w); }});
        register_in_turn("workers-10min", workers, rounds_or(1), "ours-1-decoders");
    }
    {
        std::vector<Side> sides;
        for (const Runtime& r : runtimes()) sides.push_back({r.name, [r] { return steps_on(r); }});
        register_in_turn("steps", sides, rounds_or(5), "libgomp");
    }
    if (minutes.count(1)) {
        const fs::path wav = pink_wav(60);
        std::vector<Side> sides;
        for (const Runtime& r : runtimes()) {
            auto run = [r, wav] { return r.dir.empty() ? ours(wav, 0) : peer(wav, {}, &r); };
            sides.push_back({r.name + "-quiet", run});
            sides.push_back({r.name + "-busy", busy(run)});
        }
        register_in_turn("busy-1min-runtimes", sides, rounds_or(3), "libgomp-quiet");
        register_in_turn("busy-1min-ours",
                         {{"quiet", [wav] { return ours(wav, 0); }}, {"busy", busy([wav] { return ours(wav, 0); })}},
                         rounds_or(3), "quiet");
        register_in_turn("busy-1min-peer",
                         {{"quiet", [wav] { return peer(wav); }}, {"busy", busy([wav] { return peer(wav); })},
                          {"quiet-passive", [wav] { return peer(wav, {.passive = true}); }},
                          {"busy-passive", busy([wav] { return peer(wav, {.passive = true}); })}},
                         rounds_or(1), "quiet");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--ours") return run_ours(argv[2], argv[3]);
    benchmark::AddCustomContext("model", model_size() + "-sized, random weights");
    benchmark::AddCustomContext("threads", std::to_string(user_threads()));
    register_cases();
    return sorvik::bench::run_in_turn(argc, argv);
}
