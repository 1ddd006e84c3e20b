/*
 * Tests for transcription through the OpenAI HTTP interface, from synthetic audio to the returned
 * lines, against a scripted loopback server. Remote starts the server, sets SORVIK_OPENAI_BASE_URL
 * and clears OPENAI_API_KEY; its run() calls transcribe and records the progress fractions and the
 * waits asked for between attempts. The tests then compare these records, the requests received
 * and the lines or errors. read_answer, language_code and piece_plan are also tested alone, which
 * pins down the parsing of answers and the cutting of long audio without a server.
 */
#include "transcribe/remote.hpp"

#include <cmath>
#include <regex>

#include <gtest/gtest.h>

#include "activity/activity.hpp"
#include "support/http_server.hpp"
#include "support/testing.hpp"
#include "support/wav_bytes.hpp"
#include "transcribe/track.hpp"

namespace sorvik::transcribe::openai {
namespace {

using testing::EnvGuard;
using testing::HttpServer;
using testing::ScriptedResponse;

constexpr std::size_t kRate = 16000;

// One sine tone, with start and length in seconds and 1.0 as full scale. An amplitude above 1 is
// allowed and exercises the clamping.
struct Burst {
    double start;
    double seconds;
    float amplitude;
};

// Digital silence with sine bursts.
std::vector<float> track(double seconds, const std::vector<Burst>& bursts) {
    // Zeros to begin with, so whatever lies outside the bursts is exact silence. A burst must end
    // within the track, since its samples are written by index.
    std::vector<float> s(std::size_t(seconds * kRate), 0.0f);
    for (const Burst& b : bursts) {
        const auto from = std::size_t(b.start * kRate);
        // A phase step of 0.07 per sample is about 178 Hz at 16 kHz (0.07 * 16000 / 2π).
        for (std::size_t i = 0; i < std::size_t(b.seconds * kRate); ++i)
            s[from + i] = b.amplitude * std::sin(float(i) * 0.07f);
    }
    return s;
}

// Key and model are stored as given, spaces included, which leaves the trimming to the code under
// test.
config::Config settings(std::string key, std::string model) {
    config::Config c;
    c.llm.openai_api_key = std::move(key);
    c.transcription.openai_model = std::move(model);
    return c;
}

// The engine pointed at a loopback server, without an API key in the environment.
struct Remote {
    // Declared before base_url, whose initialiser needs the server's address. Destruction runs in
    // reverse, so the environment is restored before the server goes.
    HttpServer server;
    EnvGuard base_url;
    EnvGuard env_key{"OPENAI_API_KEY", std::nullopt};
    // Filled instead of sleeping: retries that ask for 2 + 4 + 8 seconds finish without that
    // delay.
    std::vector<double> waits;
    std::vector<float> fractions;

    explicit Remote(std::vector<ScriptedResponse> script)
        : server(std::move(script)), base_url("SORVIK_OPENAI_BASE_URL", server.url()) {}

    // Runs transcribe with callbacks that record into this object. on_progress is called after the
    // fraction has been stored and may act on it, for example by cancelling the job.
    Result<std::vector<EngineSegment>> run(const config::Config& c, std::span<const float> samples,
                                           std::optional<std::string> language = std::nullopt,
                                           std::string_view prompt = "",
                                           std::function<void(float)> on_progress = nullptr) {
        return transcribe(
            c, samples, language, prompt,
            [&](std::string_view stage, float fraction) {
                EXPECT_EQ(stage, "Transcribing with OpenAI");
                fractions.push_back(fraction);
                if (on_progress) on_progress(fraction);
            },
            [&](double seconds) { waits.push_back(seconds); });
    }
};

// One form field as multipart bodies require it: two dashes and the boundary, the header, an empty
// line, the value, with CRLF line ends. Request bodies are compared byte by byte, so spacing
// counts.
std::string part(std::string_view boundary, std::string_view name, std::string_view value) {
    return fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", boundary, name, value);
}

// Doubled braces are fmt's escape for literal ones. The speaker is inserted without JSON escaping,
// so it must not contain quotes or backslashes.
std::string diarized(double start, double end, std::string speaker) {
    return fmt::format(R"({{"segments": [{{"text": "line", "start": {}, "end": {}, "speaker": "{}"}}]}})", start, end,
                       speaker);
}

TEST(RemoteTranscription, RequestFormPerModel) {
    // 5 s with speech from 1 to 3 s, louder than full scale in places so that clamping shows.
    std::vector<float> samples = track(5.0, {{1.0, 2.0, 1.3f}});
    samples[20] = -0.5f;   // -16383.5 truncates toward zero
    samples[21] = 0.25f;
    std::vector<std::int16_t> pcm;
    // Clamping comes before scaling: 1.3 * 32767 would be 42597, too large for 16 bits.
    for (float s : samples) pcm.push_back(std::int16_t(std::trunc(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    EXPECT_EQ(pcm[20], -16383);
    // NaN is kept out of the loop above, because clamp passes it through and its conversion to an
    // integer is undefined. wav_file must write 0 for it.
    const float odd[] = {std::nanf(""), 1.0f, -1.0f};
    EXPECT_EQ(wav_file(odd), testing::pcm16_wav_bytes(16000, 1, {0, 32767, -32767}));
    const std::string wav = testing::pcm16_wav_bytes(16000, 1, pcm);

    struct Case {
        std::string model;  // as configured
        std::vector<std::pair<std::string, std::string>> fields;
    };
    // Order matters, as the fields are joined into the expected body one after another. The
    // configured name is trimmed, and an empty one selects gpt-4o-transcribe-diarize. That model
    // gets no prompt field although run() is given a prompt, and each of the three asks for a
    // different response format.
    const std::vector<Case> cases = {
        {" whisper-1 ", {{"model", "whisper-1"}, {"response_format", "verbose_json"}, {"timestamp_granularities[]", "segment"},
                         {"language", "de"}, {"prompt", "Sorvik, Taldrim"}}},
        {"", {{"model", "gpt-4o-transcribe-diarize"}, {"response_format", "diarized_json"}, {"chunking_strategy", "auto"},
              {"language", "de"}}},
        {"gpt-4o-mini-transcribe", {{"model", "gpt-4o-mini-transcribe"}, {"response_format", "json"}, {"language", "de"},
                                    {"prompt", "Sorvik, Taldrim"}}},
    };
    for (const auto& c : cases) {
        Remote remote({ScriptedResponse::text(200, R"({"text": " Guten Tag. "})")});
        auto lines = remote.run(settings(" sk-test-123 ", c.model), samples, "de", "Sorvik, Taldrim");
        ASSERT_TRUE(lines.has_value()) << lines.error().full();
        // Only a top-level text: one line over the whole piece.
        ASSERT_EQ(lines->size(), 1u) << c.model;
        EXPECT_EQ((*lines)[0].text, "Guten Tag.");
        EXPECT_EQ((*lines)[0].start, 0.0);
        EXPECT_DOUBLE_EQ((*lines)[0].end, 5.0);
        // lang stays empty although 'de' was passed as a hint; transcribe_track fills it in, as a
        // later test shows.
        EXPECT_FALSE((*lines)[0].speaker || (*lines)[0].confidence || (*lines)[0].lang);

        const auto requests = remote.server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto& r = requests[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/v1/audio/transcriptions");
        EXPECT_EQ(r.header("Authorization"), "Bearer sk-test-123");
        // Kept in a named string, because the match results in m refer to its characters.
        const std::string content_type = r.header("Content-Type").value_or("");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(content_type, m, std::regex("multipart/form-data; boundary=(----sorvik[0-9a-f]{32})")))
            << content_type;
        // The boundary is generated anew, so it is read from the header and the expected body is
        // built around it.
        const std::string boundary = m[1];
        std::string expected;
        for (const auto& [name, value] : c.fields) expected += part(boundary, name, value);
        expected += fmt::format(
            "--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\nContent-Type: audio/wav\r\n\r\n",
            boundary);
        expected += wav + fmt::format("\r\n--{}--\r\n", boundary);
        // Compared as a boolean, so that a mismatch does not print some 160 kB of binary audio.
        EXPECT_TRUE(r.body == expected) << c.model << ": the body differs";
        EXPECT_EQ(remote.fractions, (std::vector<float>{0.0f, 1.0f}));
    }
    EXPECT_NE(new_boundary(), new_boundary());
}

TEST(RemoteTranscription, KeySourcesAndNoSpeech) {
    const std::vector<float> speech = track(3.0, {{0.5, 1.0, 0.5f}});
    {
        Remote remote({});
        // A key of spaces counts as missing, and the failure comes before any request is sent.
        auto r = remote.run(settings("  ", ""), speech);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().full(),
                  "transcription.engine = \"openai\" needs an OpenAI API key (llm.openai_api_key or OPENAI_API_KEY)");
        EXPECT_EQ(remote.server.request_count(), 0u);
    }
    {
        Remote remote({ScriptedResponse::text(200, diarized(0.5, 1.5, "A"))});
        // Created after remote, which cleared the variable, so this value is in force during the
        // call. It is trimmed like a configured key.
        EnvGuard env_key("OPENAI_API_KEY", " sk-from-env ");
        auto r = remote.run(settings("", ""), speech);
        ASSERT_TRUE(r.has_value()) << r.error().full();
        // A single piece keeps the service's speaker labels as they are.
        ASSERT_EQ(r->size(), 1u);
        EXPECT_EQ((*r)[0].speaker, "A");
        EXPECT_EQ((*r)[0].start, 0.5);
        ASSERT_EQ(remote.server.request_count(), 1u);
        EXPECT_EQ(remote.server.requests()[0].header("Authorization"), "Bearer sk-from-env");
    }
    {
        // No speech found: nothing is sent and nothing comes back.
        Remote remote({});
        auto r = remote.run(settings("sk-x", ""), track(30.0, {}));
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(r->empty());
        EXPECT_EQ(remote.server.request_count(), 0u);
    }
}

TEST(RemoteTranscription, Answers) {
    struct Case {
        const char* name;
        std::string body;
        std::vector<EngineSegment> lines;
    };
    // Speaker, confidence and language are optional here, because a missing one must stay unset
    // and not become zero or an empty text.
    const auto seg = [](std::string text, double start, double end, std::optional<std::string> speaker,
                        std::optional<float> confidence, std::optional<std::string> lang) {
        EngineSegment s;
        s.text = std::move(text);
        s.start = start;
        s.end = end;
        s.speaker = std::move(speaker);
        s.confidence = confidence;
        s.lang = std::move(lang);
        return s;
    };
    // Confidence is e to the power of avg_logprob: -0.1 gives about 0.905. Text is trimmed and an
    // element without usable text is dropped, while a start of the wrong type becomes 0 and a
    // numeric speaker is left out. A segment list, even an empty one, wins over the top-level
    // text; a line made from that text spans the whole duration, here 0 to 7.5. A language without
    // a known code stays unset.
    const std::vector<Case> cases = {
        {"diarized segments",
         R"({"language": " English ", "text": "all", "segments": [
             {"text": " Hello there. ", "start": 0, "end": 2.5, "speaker": "A", "avg_logprob": -0.1},
             {"text": "Hi.", "start": 2.5, "end": 3, "speaker": "B"}]})",
         {seg("Hello there.", 0, 2.5, "A", float(std::exp(-0.1)), "en"), seg("Hi.", 2.5, 3, "B", std::nullopt, "en")}},
        {"odd elements are skipped, missing times are 0",
         R"({"segments": [1, {"text": "  "}, {"text": 5}, {"start": 1}, {"text": "ok", "start": "1", "speaker": 7}]})",
         {seg("ok", 0, 0, std::nullopt, std::nullopt, std::nullopt)}},
        {"an empty segment list wins over the text", R"({"segments": [], "text": "ignored"})", {}},
        {"segments that are no list fall back to the text", R"({"segments": {}, "text": "whole", "language": "DE"})",
         {seg("whole", 0, 7.5, std::nullopt, std::nullopt, "de")}},
        {"blank text", R"({"text": " \n "})", {}},
        {"text that is no string", R"({"text": 3})", {}},
        {"empty object", "{}", {}},
        {"not an object", R"(["text"])", {}},
        {"unknown language", R"({"text": "x", "language": "klingon"})", {seg("x", 0, 7.5, std::nullopt, std::nullopt, std::nullopt)}},
    };
    for (const auto& c : cases) {
        auto got = read_answer(c.body, 7.5);
        ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().full();
        EXPECT_EQ(*got, c.lines) << c.name;
    }
    // Text that is not JSON is an error, unlike valid JSON of an unexpected shape, which gives an
    // empty list above.
    auto broken = read_answer("<html>busy</html>", 1.0);
    ASSERT_FALSE(broken.has_value());
    EXPECT_TRUE(broken.error().full().starts_with("parsing OpenAI transcription response: ")) << broken.error().full();

    // Case and surrounding whitespace are ignored. A two-letter code comes back in lower case, a
    // known language name is mapped to its code, and the rest gives none.
    const std::vector<std::pair<std::string, std::optional<std::string>>> names = {
        {"english", "en"}, {"  ENGLISH\t", "en"}, {"Japanese", "ja"}, {"kazakh", "kk"}, {"EN", "en"},
        {"pt", "pt"},      {"Portuguese", std::nullopt}, {"", std::nullopt}, {"e", std::nullopt},
    };
    for (const auto& [name, code] : names) EXPECT_EQ(language_code(name), code) << name;
}

TEST(RemoteTranscription, StatusesAndRetries) {
    const std::vector<float> speech = track(3.0, {{0.5, 1.0, 0.5f}});
    const std::string ok = R"({"text": "fine"})";
    struct Case {
        const char* name;
        std::vector<ScriptedResponse> script;
        // Seconds asked for between attempts, in order, so there is one entry fewer than there are
        // requests.
        std::vector<double> waits;
        std::size_t requests;
        std::optional<std::string> error;  // none: succeeds
    };
    const std::string long_body(450, 'x');
    std::string accented;
    // 'é' takes two bytes in UTF-8, so the 400 characters expected below are 800 bytes; a limit
    // counted in bytes would stop after 200 of them.
    for (int i = 0; i < 450; ++i) accented += "é";
    // 429, 500 and 503 are tried again after 2, 4 and 8 seconds, with four attempts at most, and
    // the error then quotes the last answer, 'still busy'. 400, 401 and 413 fail at once, as does
    // a 200 with unreadable JSON. The service echoes the key in capitals, so hiding it must ignore
    // case. The delimiter x in that raw string is needed because its text contains a closing
    // parenthesis followed by a quote.
    const std::vector<Case> cases = {
        {"503 three times, then 200",
         {ScriptedResponse::text(503, "busy"), ScriptedResponse::text(503, "busy"), ScriptedResponse::text(503, "busy"),
          ScriptedResponse::text(200, ok)},
         {2, 4, 8}, 4, std::nullopt},
        {"429 and 500 are retried", {ScriptedResponse::text(429, ""), ScriptedResponse::text(500, ""), ScriptedResponse::text(200, ok)},
         {2, 4}, 3, std::nullopt},
        {"503 four times",
         {ScriptedResponse::text(503, "busy"), ScriptedResponse::text(503, "busy"), ScriptedResponse::text(503, "busy"),
          ScriptedResponse::text(503, "still busy")},
         {2, 4, 8}, 4, "OpenAI transcription failed (HTTP 503): still busy"},
        {"401 at once, the echoed key hidden",
         {ScriptedResponse::text(401, R"({"error": {"message": "Incorrect API key provided: SK-SECRET-42"}})")}, {}, 1,
         R"x(OpenAI transcription failed (HTTP 401): {"error": {"message": "Incorrect API key provided: (hidden)"}})x"},
        {"400 characters of the body", {ScriptedResponse::text(400, long_body)}, {}, 1,
         "OpenAI transcription failed (HTTP 400): " + std::string(400, 'x')},
        {"characters, not bytes", {ScriptedResponse::text(413, accented)}, {}, 1,
         "OpenAI transcription failed (HTTP 413): " + accented.substr(0, 800)},
        {"a 200 that is not JSON", {ScriptedResponse::text(200, "<html>")}, {}, 1, "parsing OpenAI transcription response"},
    };
    for (const auto& c : cases) {
        Remote remote(c.script);
        auto r = remote.run(settings("sk-secret-42", "whisper-1"), speech);
        EXPECT_EQ(remote.waits, c.waits) << c.name;
        EXPECT_EQ(remote.server.request_count(), c.requests) << c.name;
        if (!c.error) {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().full();
            ASSERT_EQ(r->size(), 1u);
            // Each retry sends the same body, boundary included.
            const auto requests = remote.server.requests();
            for (const auto& q : requests) EXPECT_TRUE(q.body == requests[0].body) << c.name;
        } else {
            ASSERT_FALSE(r.has_value()) << c.name;
            // A prefix match, because in the last case the parser's own message follows.
            EXPECT_TRUE(r.error().full().starts_with(*c.error)) << c.name << ": " << r.error().full();
            EXPECT_EQ(r.error().full().find("sk-secret-42"), std::string::npos);
        }
    }
}

TEST(RemoteTranscription, TheTrackSwitchboardUsesTheRemoteEngine) {
    config::Config c = settings("sk-x", "whisper-1");
    c.transcription.engine = config::TranscriptionEngine::OpenAi;
    c.transcription.language = " DE ";
    // Built before the server exists, so the base address has to be read when the request is made.
    Transcriber transcriber(c);
    Remote remote({ScriptedResponse::text(200, R"({"text": "Hallo"})")});
    auto r = transcribe_track(transcriber, track(3.0, {{0.5, 1.0, 0.5f}}), "Sorvik", nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().full();
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].text, "Hallo");
    EXPECT_EQ((*r)[0].lang, "de");  // the answer names none: the hint is what was spoken
    EXPECT_FALSE(transcriber.whisper.has_value());  // no local model is loaded
    const std::string body = remote.server.requests().at(0).body;
    // With an empty boundary part() begins with two dashes; dropping them leaves the text from the
    // line break on, which matches the field whatever boundary was used. 'de' is the setting ' DE
    // ' trimmed and in lower case.
    EXPECT_NE(body.find(part("", "language", "de").substr(2)), std::string::npos);
    EXPECT_NE(body.find(part("", "prompt", "Sorvik").substr(2)), std::string::npos);
}

TEST(RemoteTranscription, TransportFailuresAreNotRetried) {
    const std::vector<float> speech = track(3.0, {{0.5, 1.0, 0.5f}});
    std::string closed_url;
    {
        // Lives just long enough to yield an address. After the block nothing listens there, so
        // the connection fails without any HTTP status.
        HttpServer gone;
        closed_url = gone.url();
    }
    EnvGuard base_url("SORVIK_OPENAI_BASE_URL", closed_url);
    std::vector<double> waits;
    // Called directly, because Remote would bring a running server and set its own address.
    auto r = transcribe(settings("sk-x", ""), speech, std::nullopt, "", nullptr, [&](double s) { waits.push_back(s); });
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().full().starts_with("OpenAI transcription request: ")) << r.error().full();
    EXPECT_TRUE(waits.empty());

    // A 200 whose body is cut off counts as an empty body, which is no JSON.
    ScriptedResponse cut = ScriptedResponse::text(200, R"({"text": "half)");
    cut.cut = true;
    // Its guard overrides the closed address set above, so this request reaches a server again.
    Remote remote({cut});
    auto half = remote.run(settings("sk-x", ""), speech);
    ASSERT_FALSE(half.has_value());
    EXPECT_TRUE(half.error().full().starts_with("parsing OpenAI transcription response")) << half.error().full();
    EXPECT_TRUE(remote.waits.empty());
}

TEST(RemoteTranscription, PiecePlan) {
    struct Case {
        const char* name;
        std::vector<vad::SpeechRegion> regions;
        double duration;
        // Piece boundaries in seconds, from 0 to the duration, so n pieces have n + 1 entries.
        std::vector<double> cuts;
    };
    // Audio longer than 600 s is cut at the middle of the latest pause whose centre lies more than
    // 360 s and up to 600 s after the piece's start, or at 600 s if there is none. In the last
    // case 860 is out of reach from 0, so the first cut is 405; from there the range is 765 to
    // 1005 and 860 is taken; the remaining 540 s fit into one piece.
    const std::vector<Case> cases = {
        {"600 s is one piece", {{1, 2}, {500, 599}}, 600, {0, 600}},
        // Pauses centred at 8:00 and 9:30: the later one.
        {"15 min, cut at the last pause", {{0, 470}, {490, 560}, {580, 900}}, 900, {0, 570, 900}},
        {"15 min, pauses only before 6 min", {{0, 100}, {110, 350}, {352, 900}}, 900, {0, 600, 900}},
        {"a pause right at 6 min is too early", {{0, 359}, {361, 900}}, 900, {0, 600, 900}},
        {"a pause right at 10 min is taken", {{0, 599}, {601, 900}}, 900, {0, 600, 900}},
        {"one long region", {{0, 1500}}, 1500, {0, 600, 1200, 1500}},
        {"each piece looks from its own start", {{0, 400}, {410, 850}, {870, 1400}}, 1400, {0, 405, 860, 1400}},
    };
    for (const auto& c : cases) EXPECT_EQ(piece_plan(c.regions, c.duration), c.cuts) << c.name;
}

// 1850 s: speech at 10, 500 and 900 s, a whisper-quiet stretch at 1240 s and speech at 1840 s.
// Pieces: [0, 600] (no pause in reach), [600, ~1070.5], [~1070.5, ~1540.5] (below -60 dB, not
// sent) and [~1540.5, 1850].
const std::vector<float>& long_track() {
    // Static, because 1850 s are 29.6 million floats, about 118 MB, and two tests share them. The
    // first pauses are centred at 255.5 and 700.5, both outside 360 to 600, hence the cut at 600.
    // The next cuts are the middles of 901 to 1240 and of 1241 to 1840. One second at 0.014,
    // averaged over its 470 s piece, comes to about -67 dB.
    static const std::vector<float> samples =
        track(1850.0, {{10, 1, 0.5f}, {500, 1, 0.5f}, {900, 1, 0.5f}, {1240, 1, 0.014f}, {1840, 1, 0.5f}});
    return samples;
}


TEST(RemoteTranscription, LongAudioInPieces) {
    // Three answers for four pieces, as the quiet third piece is not sent. The times in them count
    // from the start of their own piece.
    Remote remote({ScriptedResponse::text(200, diarized(10, 11, "A")), ScriptedResponse::text(200, diarized(300, 301, "A")),
                   ScriptedResponse::text(200, R"({"segments": [{"text": "again", "start": 1, "end": 2, "speaker": "A"},
                                                                {"text": "no speaker", "start": 299.5, "end": 300}]})")});
    auto r = remote.run(settings("sk-x", ""), long_track());
    ASSERT_TRUE(r.has_value()) << r.error().full();
    // The piece that is not sent still counts towards progress, so the steps are quarters.
    EXPECT_EQ(remote.fractions, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));

    const auto requests = remote.server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The WAV's data size tells where each piece was cut.
    const auto piece_seconds = [](const std::string& body) {
        const std::size_t riff = body.find("RIFF");
        const std::size_t size_at = riff + 40;
        std::uint32_t n = 0;
        for (int i = 3; i >= 0; --i) n = n << 8 | std::uint8_t(body[size_at + std::size_t(i)]);
        return double(n) / 32000.0;
    };
    // The cut at 600 does not depend on a detected pause and is exact; the other cuts lie in the
    // middle of detected pauses, hence their tolerance.
    EXPECT_DOUBLE_EQ(piece_seconds(requests[0].body), 600.0);
    EXPECT_NEAR(piece_seconds(requests[1].body), 470.5, 0.05);
    EXPECT_NEAR(piece_seconds(requests[2].body), 1850.0 - 1540.5, 0.05);

    ASSERT_EQ(r->size(), 4u);
    // With several pieces, the label gets the piece number in front, counted from 1.
    EXPECT_EQ((*r)[0].speaker, "c1-A");
    EXPECT_EQ((*r)[0].start, 10.0);
    // The same service label from another piece is another speaker.
    EXPECT_EQ((*r)[1].speaker, "c2-A");
    // The piece's start is added to the time in the answer: 600 + 300.
    EXPECT_NEAR((*r)[1].start, 900.0, 0.05);
    // 4 and not 3, because the number counts planned pieces, including the one that was not sent.
    EXPECT_EQ((*r)[2].speaker, "c4-A");
    EXPECT_FALSE((*r)[3].speaker.has_value());
    EXPECT_NEAR((*r)[3].end, 1840.5, 0.05);
}

TEST(RemoteTranscription, CancelBetweenPieces) {
    activity::Job job = activity::new_job();
    // transcribe has no job parameter, so it learns of the cancel flag through this binding.
    activity::BindingScope bound(activity::JobBinding{job.entry, job.control, std::nullopt});
    // The second answer is there so that a request sent despite the cancellation would succeed and
    // show up in the count.
    Remote remote({ScriptedResponse::text(200, diarized(1, 2, "A")), ScriptedResponse::text(200, diarized(1, 2, "A"))});
    // Cancelled after the first piece: the second is not sent, and the first piece's lines are
    // not returned.
    auto r = remote.run(settings("sk-x", ""), long_track(), std::nullopt, "", [&](float fraction) {
        // Four pieces report 0, 0.25 and so on, so a threshold of 0.2 lets the initial 0 pass and
        // cancels right after the first piece.
        if (fraction > 0.2f) job.control->cancel = true;
    });
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(activity::is_cancelled(r.error())) << r.error().full();
    EXPECT_EQ(remote.server.request_count(), 1u);
}

}  // namespace
}  // namespace sorvik::transcribe::openai
