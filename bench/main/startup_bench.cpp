// How long a command takes from start to end: `sorvik --version`, `status` and `list` (the quick
// path, which loads none of the audio, decoding, document or speech libraries) beside
// `git --version` as the floor of a small native program, and `sorvik models` as a command that
// loads the full program. Each pass starts the program and waits for its end; read the medians.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "winsys/process.hpp"

namespace sorvik::main {
namespace {

namespace fs = std::filesystem;

// An empty data folder of its own, so `list` and `status` read the same small state every pass.
const fs::path& data_folder() {
    static const fs::path folder = [] {
        auto f = fs::temp_directory_path() / ("sorvik-bench-startup-" + std::to_string(::getpid()));
        fs::create_directories(f);
        std::atexit([] { std::error_code ec; fs::remove_all(data_folder(), ec); });
        return f;
    }();
    return folder;
}

void run_command(benchmark::State& state, fs::path program, std::vector<std::string> args) {
    const winsys::Command command{.program = std::move(program), .args = std::move(args),
                                  .env = {{"SORVIK_HOME", data_folder().string()}}};
    for (auto _ : state) {
        auto out = winsys::run_with_timeout(command, std::nullopt, winsys::Seconds(30));
        if (!out || !out->success) {
            state.SkipWithError(out ? out->stderr.c_str() : out.error().full().c_str());
            return;
        }
    }
}

void BM_GitVersion(benchmark::State& s) { run_command(s, "git", {"--version"}); }
void BM_SorvikVersion(benchmark::State& s) { run_command(s, SORVIK_EXE, {"--version"}); }
void BM_SorvikStatus(benchmark::State& s) { run_command(s, SORVIK_EXE, {"status"}); }
void BM_SorvikList(benchmark::State& s) { run_command(s, SORVIK_EXE, {"list"}); }
void BM_SorvikModelsFull(benchmark::State& s) { run_command(s, SORVIK_EXE, {"models"}); }

#define STARTUP(f) BENCHMARK(f)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(5)
STARTUP(BM_GitVersion);
STARTUP(BM_SorvikVersion);
STARTUP(BM_SorvikStatus);
STARTUP(BM_SorvikList);
STARTUP(BM_SorvikModelsFull);

}  // namespace
}  // namespace sorvik::main

BENCHMARK_MAIN();
