// Exporting a one-hour two-track meeting (16 kHz mono tracks): mixed to WAV and mixed to M4A in
// process, against the ffmpeg program doing the same mix (amix) and the same AAC encoding of the
// two track files, in turn, each in a child process of its own (wall time, processor time, peak
// memory). SORVIK_BENCH_ROUNDS sets the rounds (3).
#include <cmath>

#include "../audio/in_turn.hpp"
#include "audio/writer.hpp"
#include "export/audio_export.hpp"

namespace {

using namespace sorvik;
namespace fs = std::filesystem;

// A meeting folder holding an hour of mic.wav and system.wav, made once.
fs::path hour_meeting() {
    const fs::path dir = bench::data_dir() / "export-hour";
    if (fs::exists(dir / "system.wav")) return dir;
    fs::create_directories(dir);
    std::vector<float> s(std::size_t(16000) * 3600);
    for (const auto& [name, hz] : {std::pair{"mic.wav", 440.0}, std::pair{"system.wav", 660.0}}) {
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = 0.4f * float(std::sin(2 * M_PI * hz * double(i) / 16000));
        if (!audio::write_wav_i16(dir / name, s, 16000)) return {};
    }
    return dir;
}

bench::ChildRun in_process(const fs::path& dir, bool m4a) {
    meeting::MeetingEntry m;
    m.dir = dir;
    const fs::path out = bench::data_dir() / (m4a ? "export-out.m4a" : "export-out.wav");
    return bench::in_child([&] { return bool(export_::export_meeting_audio(m, m4a, out)); });
}

bench::ChildRun ffmpeg_program(const fs::path& dir, bool m4a) {
    const fs::path out = bench::data_dir() / (m4a ? "export-ffmpeg.m4a" : "export-ffmpeg.wav");
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                     "-i", (dir / "mic.wav").string(), "-i", (dir / "system.wav").string(),
                                     "-filter_complex", "amix=inputs=2:normalize=0"};
    if (m4a) {
        for (const char* a : {"-ar", "48000", "-ac", "1", "-c:a", "aac", "-b:a", "96k"}) args.emplace_back(a);
    } else {
        for (const char* a : {"-ac", "1", "-c:a", "pcm_s16le"}) args.emplace_back(a);
    }
    args.push_back(out.string());
    return bench::run_program(args);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path dir = hour_meeting();
    if (dir.empty()) {
        std::fprintf(stderr, "could not write the tracks\n");
        return 1;
    }
    const int rounds = bench::rounds_or(3);
    for (const bool m4a : {false, true}) {
        bench::register_in_turn(m4a ? "mixed-m4a-hour" : "mixed-wav-hour",
                                {{"ours", [=] { return in_process(dir, m4a); }}, {"ffmpeg", [=] { return ffmpeg_program(dir, m4a); }}},
                                rounds, "ffmpeg");
    }
    return bench::run_in_turn(argc, argv);
}
