// A one-hour AAC file (stereo 44.1 kHz, 96 kbit/s) to 16 kHz mono, ours against the ffmpeg
// program, in turn, each in a child process of its own (wall time, processor time, peak memory):
//   decode-hour   decode::decode_to_mono in process, all samples kept (230 MB), against ffmpeg
//                 writing raw floats to the null device;
//   import-hour   what importing a recording does with the audio: decode::decode_to_mono_stream
//                 into a 16-bit WAV file through the block writer, against ffmpeg writing the same
//                 16-bit WAV file.
// SORVIK_BENCH_ROUNDS sets the rounds (3).
#include "../audio/in_turn.hpp"
#include "audio/writer.hpp"
#include "decode/decode.hpp"

namespace {

using namespace sorvik;
namespace fs = std::filesystem;

fs::path hour_aac() {
    const auto path = bench::data_dir() / "hour.m4a";
    if (fs::exists(path)) return path;
    const auto tmp = bench::data_dir() / "hour.tmp.m4a";
    const auto run = bench::run_program({"ffmpeg", "-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3600",
                                         "-af", "aformat=channel_layouts=stereo", "-c:a", "aac", "-b:a", "96k", tmp.string()});
    if (!run.ok) return {};
    fs::rename(tmp, path);
    return path;
}

decode::DecodeOptions built_in_only() {
    decode::DecodeOptions o;
    o.locate_ffmpeg = [] { return std::optional<fs::path>(); };
    return o;
}

bench::ChildRun decode_ours(const fs::path& file) {
    return bench::in_child([&] {
        auto samples = decode::decode_to_mono(file, 16000, built_in_only());
        return samples && samples->size() > 3590u * 16000u;
    });
}

bench::ChildRun import_ours(const fs::path& file, const fs::path& out) {
    return bench::in_child([&] {
        auto writer = audio::WavWriter::create(out, 16000);
        if (!writer) return false;
        auto count = decode::decode_to_mono_stream(
            file, 16000, [&](std::span<const float> s) { return audio::write_f32_as_pcm16(*writer, s); }, built_in_only());
        return count && *count > 3590u * 16000u && writer->finalize();
    });
}

bench::ChildRun ffmpeg(const fs::path& file, const std::vector<std::string>& output) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", file.string(),
                                     "-vn", "-ac", "1", "-ar", "16000"};
    args.insert(args.end(), output.begin(), output.end());
    return bench::run_program(args);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path file = hour_aac();
    if (file.empty()) {
        std::fprintf(stderr, "ffmpeg could not make the input\n");
        return 1;
    }
    const int rounds = bench::rounds_or(3);
    bench::register_in_turn("decode-hour",
                            {{"ours", [file] { return decode_ours(file); }},
                             {"ffmpeg", [file] { return ffmpeg(file, {"-f", "f32le", "-"}); }}},
                            rounds, "ffmpeg");
    const fs::path ours_wav = bench::data_dir() / "import-ours.wav", peer_wav = bench::data_dir() / "import-ffmpeg.wav";
    bench::register_in_turn("import-hour",
                            {{"ours", [=] { return import_ours(file, ours_wav); }},
                             {"ffmpeg", [=] { return ffmpeg(file, {"-c:a", "pcm_s16le", peer_wav.string()}); }}},
                            rounds, "ffmpeg");
    return bench::run_in_turn(argc, argv);
}
