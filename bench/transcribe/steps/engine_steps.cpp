// The engine's two units of work, timed alone: one encoder pass over a 30-second window and one
// decoder step (a single token, after the window's prompt), on the processor.
//
//   engine_steps MODEL THREADS [PASSES [STEPS]]
//
// prints "encode_ms=M step_ms=S regions=R" with the medians. Built twice from this one file: in
// our build, where ggml's parallel regions run on our runtime, and beside the peer
// (scripts/build_peer_whisper.sh), where they run on libgomp or on ggml's own thread pool, so the
// runtimes are compared on the same work by the same code.
#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return std::fprintf(stderr, "usage: engine_steps MODEL THREADS [PASSES [STEPS]]\n"), 2;
    const int threads = std::atoi(argv[2]);
    const int passes = argc > 3 ? std::atoi(argv[3]) : 5;
    const int steps = argc > 4 ? std::atoi(argv[4]) : 200;
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params cparams = whisper_context_default_params();
    cparams.use_gpu = false;
    cparams.flash_attn = false;
    whisper_context* ctx = whisper_init_from_file_with_params_no_state(argv[1], cparams);
    if (!ctx) return std::fprintf(stderr, "cannot load %s\n", argv[1]), 1;
    whisper_state* state = whisper_init_state(ctx);
    if (!state) return std::fprintf(stderr, "cannot make a state\n"), 1;

    std::vector<float> pcm(30 * WHISPER_SAMPLE_RATE);
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (auto& x : pcm) x = noise(rng);
    if (whisper_pcm_to_mel_with_state(ctx, state, pcm.data(), int(pcm.size()), threads) != 0) return 1;

    std::vector<double> encode, step;
    for (int p = 0; p < passes; ++p) {
        const auto t = std::chrono::steady_clock::now();
        if (whisper_encode_with_state(ctx, state, 0, threads) != 0) return std::fprintf(stderr, "encode failed\n"), 1;
        if (p > 0) encode.push_back(ms_since(t));  // the first pass sets up buffers
        // The window's prompt, then single-token steps, as greedy decoding does.
        const whisper_token prompt[3] = {whisper_token_sot(ctx), whisper_token_lang(ctx, 0), whisper_token_transcribe(ctx)};
        if (whisper_decode_with_state(ctx, state, prompt, 3, 0, threads) != 0) return 1;
        for (int s = 0; s < steps; ++s) {
            const whisper_token token = 1000 + s % 5000;
            const auto u = std::chrono::steady_clock::now();
            if (whisper_decode_with_state(ctx, state, &token, 1, 3 + s, threads) != 0) return 1;
            if (p > 0) step.push_back(ms_since(u));
        }
    }
    std::printf("encode_ms=%.3f step_ms=%.4f\n", median(encode), median(step));
    whisper_free_state(state);
    whisper_free(ctx);
    return 0;
}
