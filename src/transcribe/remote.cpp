/*
 * Turns speech samples into timed text lines through OpenAI's transcription service. The samples
 * are checked for speech, cut into pieces at pauses where possible, and each piece that is not
 * near silent is packed as a WAV file in a multipart form and sent. Pieces go out one after
 * another, and each answer is read into lines whose times count from the start of that piece, then
 * shifted to the whole recording. The model's name decides both the form fields sent and the
 * answer format asked for, so the answer reader accepts several shapes. An error or a cancel in
 * one piece ends the whole call, and lines already gathered are not returned.
 */
#include "transcribe/remote.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "activity/activity.hpp"
#include "audio/pcm.hpp"
#include "audio/speech.hpp"
#include "audio/wav.hpp"
#include "base/utf8.hpp"
#include "llm/api.hpp"
#include "net/http.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace sorvik::transcribe::openai {

namespace http = net::http;

namespace {

constexpr std::size_t kRate = audio::kSpeechRateHz;
constexpr std::uint64_t kRequestTimeoutSecs = 600;
// Compared with ten times the base-10 logarithm of the mean square, so -60 corresponds to a mean
// square of 0.000001, or an RMS level of 0.001 of full scale.
constexpr double kSilentDb = -60.0;
constexpr std::size_t kErrorChars = 400;
constexpr std::string_view kPath = "/audio/transcriptions";  // after the service's "/v1"

auto logger() { return util::log::get("sorvik::transcribe"); }

std::string trim(std::string_view text) { return std::string(base::trim_unicode_space(text)); }

// An error answer may quote the key back, and its text ends up in a message shown or logged. An
// empty key has nothing to hide, so the text is returned as it is.
std::string hide_key(std::string_view text, std::string_view key) {
    if (key.empty()) return std::string(text);
    return util::replace_ignore_case(text, key, "(hidden)").text;
}

// The samples must not be empty, since the sum is divided by their count; transcribe skips empty
// pieces before calling this.
double mean_square(std::span<const float> samples) {
    double sum = 0.0;
    for (float s : samples) sum += double(s) * double(s);
    return sum / double(samples.size());
}

// Sends one piece, retrying busy and failing servers; the body of the 200 answer.
Result<std::string> send_piece(http::Agent& agent, const http::Request& request, std::string_view key,
                               const SleepFn& sleep) {
    // The first request is not a retry, so at most kMaxRetries + 1 requests go out for one piece.
    // Only an HTTP status leads to another attempt; a request that brings no response ends the
    // loop at once.
    for (int retries = 0;; ++retries) {
        auto response = http::send(agent, request);
        if (!response) {
            // A cancel is passed on without added context, so it is not worded as a failed
            // request.
            if (activity::is_cancelled(response.error())) return fail(std::move(response.error()));
            return fail(std::move(response.error()).context("OpenAI transcription request"));
        }
        const int status = response->status();
        std::string body = response->read_body(kAnswerLimit).value_or(std::string());
        if (status == 200) return body;
        if ((status == 429 || status >= 500) && retries < kMaxRetries) {
            const double wait = double(2 << retries);  // 2, 4, 8 seconds
            logger()->warn("OpenAI transcription: HTTP {}, retrying in {}s", status, wait);
            sleep(wait);
            // A cancel during the wait is seen before the request goes out again.
            SORVIK_TRY_VOID(activity::checkpoint_current());
            continue;
        }
        return fail_fmt("OpenAI transcription failed (HTTP {}): {}", status, hide_key(base::utf8_prefix(body, kErrorChars), key));
    }
}

}  // namespace

// Matching is by name only: "whisper-1" gives verbose_json, a name containing "diarize" gives
// diarized_json, and everything else gives json. The diarize test comes first, so it decides the
// format when both match.
ModelTraits model_traits(std::string_view model) {
    ModelTraits t;
    t.diarize = model.find("diarize") != std::string_view::npos;
    t.whisper = model.starts_with("whisper");
    t.response_format = t.diarize ? "diarized_json" : t.whisper ? "verbose_json" : "json";
    return t;
}

// Returns the piece borders in seconds, from 0 to the duration, so there are always at least two
// and neighbouring pieces share a border. With a longest piece of L, a duration of 2.5 L and no
// usable pause, the cuts are 0, L, 2 L and 2.5 L.
std::vector<double> piece_plan(const std::vector<vad::SpeechRegion>& regions, double duration) {
    std::vector<double> cuts{0.0};
    double p = 0.0;
    while (duration - p > kLongestPiece) {
        double next = p + kLongestPiece;
        if (regions.size() != 1) {
            // Each later match replaces the earlier one, so with regions in time order the cut
            // lands in the middle of the last pause that fits, which keeps pieces long and
            // requests few. Writing the bound as i + 1 < size also keeps an empty list from
            // wrapping the unsigned count.
            for (std::size_t i = 0; i + 1 < regions.size(); ++i) {
                const double mid = (regions[i].end + regions[i + 1].start) / 2.0;
                if (mid > p + kShortestPiece && mid <= p + kLongestPiece) next = mid;
            }
        }
        cuts.push_back(next);
        p = next;
    }
    cuts.push_back(duration);
    return cuts;
}

std::string wav_file(std::span<const float> samples) {
    const std::uint64_t data_bytes = std::uint64_t(samples.size()) * 2;
    const std::array<std::uint8_t, 44> header = audio::pcm16_mono_header(kRate, data_bytes);
    std::string out(header.begin(), header.end());
    out.reserve(out.size() + data_bytes);
    for (float s : samples) {
        const std::int16_t v = audio::pcm16_truncated(s);
        // WAV samples are little-endian, so the low byte goes first. The cast to unsigned keeps
        // the bit pattern of negative values: -2 is 0xFFFE and is written as FE, then FF.
        out.push_back(char(std::uint16_t(v) & 0xFF));
        out.push_back(char(std::uint16_t(v) >> 8));
    }
    return out;
}

std::string new_boundary() {
    std::string uuid = util::random_uuid();
    std::erase(uuid, '-');
    return "----sorvik" + uuid;
}

// The boundary must be the one named in the request's Content-Type header, or the server cannot
// split the form.
std::string multipart_body(std::string_view boundary, const PieceRequest& request, std::string_view wav) {
    const ModelTraits traits = model_traits(request.model);
    http::Multipart body{std::string(boundary)};
    body.add_text("model", request.model);
    body.add_text("response_format", traits.response_format);
    if (traits.diarize) body.add_text("chunking_strategy", "auto");
    // Segment times are asked for only from models that get verbose_json; read_answer takes line
    // times from those segments.
    if (traits.whisper) body.add_text("timestamp_granularities[]", "segment");
    if (request.language) body.add_text("language", *request.language);
    if (!request.prompt.empty() && !traits.diarize) body.add_text("prompt", request.prompt);
    body.add_file("file", "audio.wav", "audio/wav", wav);
    return body.body();
}

std::optional<std::string> language_code(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kCodes = {{
        {"english", "en"}, {"japanese", "ja"}, {"russian", "ru"}, {"uzbek", "uz"}, {"korean", "ko"}, {"chinese", "zh"},
        {"german", "de"}, {"french", "fr"}, {"spanish", "es"}, {"turkish", "tr"}, {"kazakh", "kk"},
    }};
    const std::string value = util::lowercase(trim(name));
    // Any two-byte value is taken as a code already, without checking it against the table: " DE "
    // becomes "de". A longer name outside the table gives nothing, and the lines then carry no
    // language.
    if (value.size() == 2) return value;
    for (const auto& [n, code] : kCodes)
        if (value == n) return std::string(code);
    return std::nullopt;
}

Result<std::vector<EngineSegment>> read_answer(std::string_view body, double piece_seconds) {
    auto parsed = util::parse_json(body);
    if (!parsed) return fail(std::move(parsed.error()).context("parsing OpenAI transcription response"));
    const nlohmann::json& doc = *parsed;
    std::vector<EngineSegment> lines;
    // Valid JSON that is not an object, or is an empty one, counts as an answer without lines, not
    // as an error.
    if (!doc.is_object() || doc.empty()) return lines;
    std::optional<std::string> lang;
    if (auto it = doc.find("language"); it != doc.end() && it->is_string()) lang = language_code(it->get<std::string>());
    const auto number = [](const nlohmann::json& object, const char* key) -> std::optional<double> {
        auto it = object.find(key);
        if (it == object.end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
    };
    // An array of segments settles the result even when it is empty or all its entries are
    // skipped; the plain "text" field is then not consulted.
    if (auto segments = doc.find("segments"); segments != doc.end() && segments->is_array()) {
        for (const nlohmann::json& s : *segments) {
            if (!s.is_object()) continue;
            auto text = s.find("text");
            if (text == s.end() || !text->is_string()) continue;
            EngineSegment line;
            line.text = trim(text->get<std::string>());
            if (line.text.empty()) continue;
            line.start = number(s, "start").value_or(0.0);
            line.end = number(s, "end").value_or(0.0);
            if (auto speaker = s.find("speaker"); speaker != s.end() && speaker->is_string())
                line.speaker = speaker->get<std::string>();
            // The average log probability becomes a probability between 0 and 1 for values up to
            // 0: -0.2 gives about 0.82. Without the field the confidence stays as EngineSegment
            // sets it.
            if (auto logprob = number(s, "avg_logprob")) line.confidence = float(std::exp(*logprob));
            line.lang = lang;
            lines.push_back(std::move(line));
        }
        return lines;
    }
    if (auto text = doc.find("text"); text != doc.end() && text->is_string()) {
        EngineSegment line;
        line.text = trim(text->get<std::string>());
        if (line.text.empty()) return lines;
        // Plain text comes without times, so the single line spans the whole piece.
        line.end = piece_seconds;
        line.lang = lang;
        lines.push_back(std::move(line));
    }
    return lines;
}

Result<std::vector<EngineSegment>> transcribe(const config::Config& settings, std::span<const float> samples,
                                              const std::optional<std::string>& language, std::string_view prompt,
                                              const TranscribeProgress& progress) {
    return transcribe(settings, samples, language, prompt, progress,
                      [](double seconds) { http::real_sleep(http::Seconds(seconds)); });
}

// The wait between retries is passed in, so a caller can replace the real sleep. The key is
// required before the samples are looked at, so a missing key is an error even for a silent
// recording.
Result<std::vector<EngineSegment>> transcribe(const config::Config& settings, std::span<const float> samples,
                                              const std::optional<std::string>& language, std::string_view prompt,
                                              const TranscribeProgress& progress, const SleepFn& sleep) {
    const std::optional<std::string> key = llm::api::key_from(settings.llm.openai_api_key, {"OPENAI_API_KEY"});
    if (!key)
        return fail_msg("transcription.engine = \"openai\" needs an OpenAI API key (llm.openai_api_key or OPENAI_API_KEY)");
    std::string model = trim(settings.transcription.openai_model);
    if (model.empty()) model = std::string(kDefaultModel);

    std::vector<EngineSegment> result;
    const std::vector<vad::SpeechRegion> regions = vad::speech_segments(samples, kRate);
    // Without speech nothing is sent and no progress is reported; the result is an empty list, not
    // an error.
    if (regions.empty()) return result;

    const double duration = double(samples.size()) / double(kRate);
    const std::vector<double> cuts = piece_plan(regions, duration);
    const std::size_t pieces = cuts.size() - 1;
    const std::string url = llm::api::service_base_url(llm::ProviderKind::OpenAi) + std::string(kPath);
    http::Agent agent = http::make_agent(kRequestTimeoutSecs);
    const auto report = [&](float fraction) {
        if (progress) progress(kProgressStage, fraction);
    };

    for (std::size_t k = 1; k <= pieces; ++k) {
        SORVIK_TRY_VOID(activity::checkpoint_current());
        report(float(k - 1) / float(pieces));
        const double start = cuts[k - 1];
        // Both borders are rounded down the same way, so one piece ends at exactly the sample
        // where the next begins, with no overlap or loss.
        const auto from = std::size_t(std::floor(start * double(kRate)));
        const auto to = std::min(std::size_t(std::floor(cuts[k] * double(kRate))), samples.size());
        if (from >= to) continue;
        const std::span<const float> piece = samples.subspan(from, to - from);
        // The tiny addend keeps the logarithm finite: all-zero samples give -120 dB instead of
        // minus infinity.
        if (10.0 * std::log10(mean_square(piece) + 1e-12) < kSilentDb) {
            SORVIK_DEBUG(logger(), "OpenAI transcription: piece {} of {} is silent, not sent", k, pieces);
            continue;
        }
        const std::string wav = wav_file(piece);
        const std::string boundary = new_boundary();
        const PieceRequest what{.model = model,
                                .language = language ? std::optional<std::string_view>(*language) : std::nullopt,
                                .prompt = prompt};
        const http::Request request{
            .url = url,
            .headers = {{"Authorization", "Bearer " + *key},
                        {"Content-Type", "multipart/form-data; boundary=" + boundary}},
            .body = multipart_body(boundary, what, wav),
        };
        const std::string body = SORVIK_TRY(send_piece(agent, request, *key, sleep));
        // The 44 header bytes are taken off, and 32000 is the bytes per second of 16-bit mono at
        // 16000 Hz; this figure must change together with kRate.
        std::vector<EngineSegment> lines = SORVIK_TRY(read_answer(body, double(wav.size() - 44) / 32000.0));
        for (EngineSegment& line : lines) {
            line.start += start;
            line.end += start;
            // Each piece is a separate request, so equal labels from two pieces need not mean the
            // same person. The piece number keeps them apart: "A" in the second piece becomes
            // "c2-A". A recording sent whole keeps its labels unchanged.
            if (pieces >= 2 && line.speaker) line.speaker = fmt::format("c{}-{}", k, *line.speaker);
            result.push_back(std::move(line));
        }
        SORVIK_DEBUG(logger(), "OpenAI transcription: piece {} of {} gave {} lines", k, pieces, lines.size());
    }
    report(1.0f);
    logger()->info("OpenAI transcription ({}): {} lines from {} pieces", model, result.size(), pieces);
    return result;
}

}  // namespace sorvik::transcribe::openai
