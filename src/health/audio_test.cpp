/*
 * Tests whether system audio can be captured, and stores the outcome as JSON so a later health
 * check can report it. The test opens a capture and, if other programs are playing, listens to
 * them for up to a second. Otherwise, or if that stays silent, it writes a quiet tone to a scratch
 * folder, starts a player for it and moves the capture onto that player's process. Both captures
 * feed one channel, and the loudest sample seen decides the result. Once the test has begun, each
 * outcome, failures included, passes through one closure that saves the record before returning.
 */
#include <unistd.h>

#include <fmt/format.h>

#include "health/health.hpp"
#include "paths/paths.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace sorvik::util {

template <>
struct JsonCodec<health::AudioTest> {
    static void write(JsonWriter& w, const health::AudioTest& t) {
        w.begin_object();
        w.member("ok", t.ok);
        w.member("tested_at", model::format_datetime(t.tested_at));
        w.member("exe", t.exe);
        w.member("peak", t.peak);
        w.member("error", t.error);
        w.end_object();
    }
    // Reads what write produced, with "error" as the one optional key. A missing key, a value of
    // the wrong kind or an unreadable date fails the whole read, so a caller gets no half-filled
    // record.
    static Result<health::AudioTest> read(std::string_view text) {
        auto json = SORVIK_TRY(parse_json(text));
        if (!json.is_object()) return fail_fmt("the system audio test result is not an object");
        // The pointer returned points into `json`, so it holds just as long as that local object
        // does.
        auto need = [&](const char* key) -> Result<const nlohmann::json*> {
            auto it = json.find(key);
            if (it == json.end()) return fail_fmt("missing key \"{}\"", key);
            return &*it;
        };
        health::AudioTest t;
        const auto* ok = SORVIK_TRY(need("ok"));
        const auto* at = SORVIK_TRY(need("tested_at"));
        const auto* exe = SORVIK_TRY(need("exe"));
        const auto* peak = SORVIK_TRY(need("peak"));
        // Kinds are checked before the get calls below, because nlohmann's get throws on a
        // mismatch and this function reports errors as a Result. is_number also accepts an
        // integer, so a peak stored as 0 reads fine.
        if (!ok->is_boolean() || !at->is_string() || !exe->is_string() || !peak->is_number())
            return fail_fmt("the system audio test result has a value of the wrong kind");
        t.ok = ok->get<bool>();
        auto when = model::parse_datetime(at->get<std::string>());
        if (!when) return fail_fmt("tested_at: {}", when.error());
        t.tested_at = *when;
        t.exe = exe->get<std::string>();
        t.peak = peak->get<float>();
        if (auto e = json.find("error"); e != json.end() && !e->is_null()) {
            if (!e->is_string()) return fail_fmt("error is not a text");
            t.error = e->get<std::string>();
        }
        return t;
    }
};

}  // namespace sorvik::util

namespace sorvik::health {

std::filesystem::path audio_test_file() { return paths::app_dir() / "system-audio-test.json"; }

Status write_audio_test(const std::filesystem::path& path, const AudioTest& test) {
    return util::write_json(path, test);
}

Result<AudioTest> read_audio_test(const std::filesystem::path& path) { return util::read_json<AudioTest>(path); }

// Identifies the program file a test was made with, so that a result from another build or
// location can be told apart. If the link can't be read the text is empty; if its target can't be
// resolved, for example because the file was deleted while running, the unresolved link text is
// returned.
std::string current_exe_text() {
    std::error_code ec;
    auto reported = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    auto canonical = std::filesystem::canonical(reported, ec);
    if (ec) return reported.string();
    if (auto stripped = util::strip_verbatim_prefix(canonical)) return stripped->string();
    return canonical.string();
}

}  // namespace sorvik::health

#include <cmath>
#include <numbers>

#include "audio/platform/platform.hpp"
#include "audio/wav.hpp"
#include "util/channel.hpp"
#include "util/scratch.hpp"
#include "util/log.hpp"
#include "winsys/process.hpp"

namespace sorvik::health {

namespace {

// On a full scale of 1.0 this is about -80 dB. The test tone peaks near 0.0316, some 316 times
// higher, so it still counts after being turned down a good deal.
constexpr float kHeard = 0.0001f;

// Keeps the loudest absolute sample across calls of until. The peak is tested before `done`, so
// audio received in the last wait still counts, and the 50 ms receive limit lets `done` be asked
// again even when no chunk arrives.
struct Listening {
    audio::ChunkRx& rx;
    float peak = 0;
    // Receives until `done` says so or audio above the threshold arrived; true when heard.
    template <class Done>
    bool until(Done done) {
        for (;;) {
            if (peak > kHeard) return true;
            if (done()) return false;
            audio::AudioChunk chunk;
            if (rx.recv_timeout(chunk, std::chrono::milliseconds(50)) == util::RecvStatus::Item)
                for (float s : chunk.samples) peak = std::max(peak, std::fabs(s));
        }
    }
};

Status write_tone(const std::filesystem::path& path) {
    auto writer = audio::WavWriter::create(path, 48000);
    if (!writer) return std::unexpected(std::move(writer.error()).context("writing the test tone"));
    for (std::int16_t s : test_tone()) SORVIK_TRY_VOID(writer->write_sample(s));
    return writer->finalize();
}

// paplay asks for a short buffer: the server otherwise takes the whole 1.5 s tone into the
// output's buffer at once, before a capture of the player's stream has attached, and the
// capture hears nothing of it.
Result<winsys::BackgroundChild> start_paplay(const std::filesystem::path& tone) {
    auto player = winsys::locate_program("paplay");
    if (!player) return fail_fmt("paplay was not found");
    return winsys::start_background(winsys::Command{.program = *player, .args = {"--latency-msec=40", tone.string()}});
}

}  // namespace

std::vector<std::int16_t> test_tone() {
    // 72000 samples at the 48000 Hz that write_tone uses make 1.5 s.
    constexpr int kSamples = 72000;
    std::vector<std::int16_t> out(kSamples);
    for (int k = 0; k < kSamples; ++k) {
        // Fades the tone in and out over 960 samples (20 ms) to avoid clicks: sample 0 gets 0,
        // sample 480 gets 0.5, sample 960 onward 1, and the last sample 0 again.
        const double r = std::min(1.0, std::min(k, kSamples - 1 - k) / 960.0);
        // A 440 Hz sine at -30 dB: 0.031622775 * 32767 gives peaks of about 1036 out of 32767.
        const double v = std::sin(k * 440.0 * 2 * std::numbers::pi / 48000.0) * 0.031622775 * r * 32767.0;
        out[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
    }
    return out;
}

Result<bool> system_audio_test() {
    return system_audio_test([] { return audio::platform::open_backend(); }, start_paplay);
}

Result<bool> system_audio_test(const std::function<Result<std::unique_ptr<audio::AudioBackend>>()>& open_backend,
                               const StartPlayer& start_player) {
    auto logger = util::log::get("sorvik::health");
    AudioTest record{.exe = current_exe_text()};
    Listening* listening = nullptr;
    // A failed save is logged and leaves the outcome as it was. `listening` stays null until a
    // capture is open, so earlier failures record a peak of 0.
    auto finish = [&](Result<bool> outcome) {
        record.ok = outcome && *outcome;
        if (!outcome) record.error = outcome.error().full();
        record.peak = listening ? listening->peak : 0;
        record.tested_at = model::DateTime::now();
        if (auto saved = write_audio_test(audio_test_file(), record); !saved)
            SORVIK_LOG(logger, spdlog::level::warn, "cannot save the system audio test result: {}", saved.error().full());
        return outcome;
    };
    auto backend = open_backend();
    if (!backend) return finish(std::unexpected(std::move(backend.error())));
    auto [tx, rx] = util::make_channel<audio::AudioChunk>();
    auto stream = (*backend)->open_system(audio::SystemCaptureRequest{}, tx);
    if (!stream) return finish(std::unexpected(std::move(stream.error())));
    Listening listen{rx};
    listening = &listen;
    // Audio that is already playing can prove the capture without making a sound of our own. A
    // failed player query or an empty list goes straight to the tone, and so does a silent second.
    if (auto players = (*backend)->audio_players(); players && !players->empty()) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        if (listen.until([&] { return std::chrono::steady_clock::now() >= end; })) {
            (*stream)->stop();
            return finish(true);
        }
    }
    // A private folder: a fixed name in the shared temporary folder could be a link planted there.
    auto folder = util::ScratchFolder::unique("sorvik-test-tone-");
    if (!folder) return finish(std::unexpected(std::move(folder.error()).context("writing the test tone")));
    const auto tone = folder->path() / fmt::format("sorvik-test-tone-{}.wav", ::getpid());
    if (auto written = write_tone(tone); !written) return finish(std::unexpected(std::move(written.error())));
    auto player = start_player(tone);
    if (!player) return finish(std::unexpected(std::move(player.error()).context("starting the test tone player")));
    // The player is this program's child, so the capture of every program but this one would
    // leave it out: the capture moves onto the player itself.
    (*stream)->stop();
    stream = (*backend)->open_system(
        audio::SystemCaptureRequest{.target_pids = std::vector<std::uint32_t>{player->pid()}}, tx);
    if (!stream) {
        player->end();
        return finish(std::unexpected(std::move(stream.error())));
    }
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> ended_at;
    // Gives up after 8 s, or once more than 400 ms have passed since the player was first seen to
    // have ended; that grace lets the last captured chunks arrive. A player seen ended at 1.7 s is
    // thus waited for until just past 2.1 s.
    const bool heard = listen.until([&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - start >= std::chrono::seconds(8)) return true;
        if (!ended_at && player->ended()) ended_at = now;
        return ended_at && now - *ended_at > std::chrono::milliseconds(400);
    });
    player->end();
    if (!heard) SORVIK_LOG(logger, spdlog::level::info, "system audio test: silent ({})", (*stream)->description());
    (*stream)->stop();
    return finish(heard);
}

}  // namespace sorvik::health
