// Synthetic speech for the transcription benchmarks: espeak-ng utterances (four voices, four lines
// each, made once with sox at 16 kHz) strung into a conversation of two voices taking turns.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "transcribe/types.hpp"

namespace sorvik::bench {

struct Utterance {
    std::vector<float> samples;
    std::string text;
};

// Each voice speaks each line once; the bank is made on first use.
inline const std::vector<std::vector<Utterance>>& speech_bank() {
    static const std::vector<std::vector<Utterance>> voices = [] {
        namespace fs = std::filesystem;
        const std::vector<std::pair<std::string, std::string>> kinds = {
            {"en-us", "20"}, {"en-us+f4", "90"}, {"en+whisper", "50"}, {"en-gb+m3", "60"}};
        const std::vector<std::string> lines = {
            "The quarterly numbers look better than we expected, and the team has done careful work.",
            "I am not sure the release date holds, because the testing took longer than planned.",
            "Let us agree on the budget first, and then we can talk about hiring for the spring.",
            "We should write down the open questions so that nobody forgets them next week.",
        };
        const fs::path dir = fs::temp_directory_path() / "sorvik-bench-speech";
        fs::create_directories(dir);
        std::vector<std::vector<Utterance>> out;
        for (const auto& [voice, pitch] : kinds) {
            out.emplace_back();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const fs::path wav = dir / fmt::format("{}-{}.wav", voice, i);
                const fs::path raw = dir / fmt::format("{}-{}.raw", voice, i);
                const std::string cmd = fmt::format(
                    "/usr/bin/espeak-ng -v '{}' -p {} -w '{}' '{}' && /usr/bin/sox '{}' -r 16000 -c 1 -e floating-point "
                    "-b 32 -t raw '{}'",
                    voice, pitch, wav.string(), lines[i], wav.string(), raw.string());
                if (std::system(cmd.c_str()) != 0) throw std::runtime_error("espeak-ng and sox are needed");
                std::ifstream in(raw, std::ios::binary);
                std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                Utterance u;
                u.samples.resize(bytes.size() / sizeof(float));
                std::memcpy(u.samples.data(), bytes.data(), u.samples.size() * sizeof(float));
                u.text = lines[i];
                out.back().push_back(std::move(u));
            }
        }
        return out;
    }();
    return voices;
}

struct Conversation {
    std::vector<float> samples;                         // 16 kHz
    std::vector<transcribe::EngineSegment> segments;    // one per utterance, words spread over it
    double pause_secs = 0;                              // the silence put between turns, in all
};

// The silence between two turns, drawn from [min_secs, max_secs]; none when max_secs is 0.
struct TurnPauses {
    double min_secs = 0;
    double max_secs = 0;
};

// Turns of one to three utterances, alternating between two voices of the bank; every utterance
// is followed by 0.4 s of silence, and a turn by a pause as given.
inline Conversation conversation(double seconds, std::size_t voice_a, std::size_t voice_b, unsigned seed,
                                 TurnPauses pauses = {}) {
    const auto& bank = speech_bank();
    std::mt19937 rng(seed);
    Conversation t;
    t.samples.reserve(std::size_t(seconds * 16000));
    const std::size_t gap = 6400;
    std::size_t speaker = voice_a;
    while (double(t.samples.size()) / 16000.0 < seconds) {
        const int turn = 1 + int(rng() % 3);
        for (int k = 0; k < turn; ++k) {
            const auto& u = bank[speaker][rng() % bank[speaker].size()];
            transcribe::EngineSegment s;
            s.text = u.text;
            s.start = double(t.samples.size()) / 16000.0;
            s.end = s.start + double(u.samples.size()) / 16000.0;
            std::size_t words = 1 + std::size_t(std::count(u.text.begin(), u.text.end(), ' '));
            std::size_t at = 0;
            for (std::size_t w = 0; w < words; ++w) {
                const std::size_t next = std::min(u.text.find(' ', at + 1), u.text.size());
                const double a = s.start + (s.end - s.start) * double(w) / double(words);
                s.words.push_back({u.text.substr(at, next - at), a, a + (s.end - s.start) / double(words) * 0.9});
                at = next;
            }
            t.samples.insert(t.samples.end(), u.samples.begin(), u.samples.end());
            t.samples.resize(t.samples.size() + gap, 0.0f);
            t.segments.push_back(std::move(s));
        }
        if (pauses.max_secs > 0) {
            std::uniform_real_distribution<double> pause(pauses.min_secs, pauses.max_secs);
            const double secs = pause(rng);
            t.samples.resize(t.samples.size() + std::size_t(secs * 16000), 0.0f);
            t.pause_secs += secs;
        }
        speaker = speaker == voice_a ? voice_b : voice_a;
    }
    return t;
}

}  // namespace sorvik::bench
