/*
 * Checks the decisions made around the speech engine with fixed inputs: which lines to drop, how
 * tokens become words, how often the encoder may run, which device and language to take, and when
 * to decode again. No model is loaded here; the tests themselves ask the whisper library only for
 * language ids. Where the code under test takes callbacks for detecting, cutting or decoding, the
 * tests pass lambdas with scripted answers, and several record what they were asked. Many tests
 * are tables with rows on both sides of a limit, so a moved threshold fails a named row. Arguments
 * such as the gate, the heard languages and the previous language are changed by the calls, so
 * within a test the order of calls matters.
 */
#include "transcribe/detail/whisper_logic.hpp"

#include <whisper.h>

#include <gtest/gtest.h>

namespace sorvik::transcribe::whisper::detail {
namespace {

TEST(HallucinationFilter, DropsInventedLinesAndKeepsSpeech) {
    struct Case {
        std::string text;
        float confidence;
        float no_speech;
        int rule;
    };
    // The repetition rows count words: "yes" fills 4 of 8 in the kept row and 5 of 8 in the
    // dropped one. The last three rows share one ordinary sentence, so only the confidence
    // decides: 0.2 is dropped, 0.8 is kept, and exactly 0 is kept because it means that nothing
    // was measured.
    const std::vector<Case> cases = {
        {"Thanks for watching!", 0.6f, 0.0f, 3},
        {"Thanks for watching!", 0.9f, 0.0f, 0},
        {"Субтитры сделал DimaTorzok", 0.7f, 0.0f, 3},
        {"...", 0.9f, 0.0f, 1},
        {"♪ ♪", 0.9f, 0.0f, 1},
        {"(applause)", 0.9f, 0.0f, 4},
        {"[MUSIC]", 0.9f, 0.0f, 4},
        {"♪ la la la", 0.9f, 0.0f, 4},
        {"Hello there", 0.4f, 0.9f, 2},
        {"Hello there", 0.6f, 0.9f, 0},
        {"no no no no no no no no", 0.9f, 0.0f, 5},
        // Four of eight is not more than half.
        {"yes no maybe yes no yes maybe yes", 0.9f, 0.0f, 0},
        {"yes no maybe yes no yes yes yes", 0.9f, 0.0f, 5},
        {"ありありありありありありありあり", 0.9f, 0.0f, 6},   // 16 characters, 2 distinct
        {"ありありありありありありありあ", 0.9f, 0.0f, 0},     // 15
        {"We agreed on the budget.", 0.2f, 0.0f, 7},
        {"We agreed on the budget.", 0.0f, 0.0f, 0},           // no counted token
        {"We agreed on the budget.", 0.8f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        // The text and confidence are printed on failure because several rows share the same text.
        EXPECT_EQ(hallucination_rule(c.text, c.confidence, c.no_speech), c.rule) << c.text << " p=" << c.confidence;
    }
}

// Token times are hundredths of a second from the start of the chunk, while word times are seconds
// in the track. With an offset of 10.0, a token that ends at 20 gives a word that ends at 10.0 +
// 0.20 = 10.2.
TEST(WordAssembly, BuildsWordsFromTokens) {
    // Control tokens count for nothing; a character split over two tokens is one word that starts
    // with the first token; Japanese pieces are words of their own.
    const std::string ka = "か";  // three bytes
    // A leading space starts a new word, so " Hel" and "lo" join and " world" does not. The halves
    // of the split character are not valid text by themselves and have to wait for each other.
    const std::vector<RawToken> tokens = {
        {"[_BEG_]", 0.1f, 0, 0},
        {" Hel", 0.9f, 0, 10},
        {"lo", 0.7f, 10, 20},
        {" world", 0.8f, 20, 40},
        {ka.substr(0, 1), 0.6f, 40, 45},
        {ka.substr(1), 0.6f, 45, 50},
        {"き", 0.6f, 50, 60},
    };
    const auto got = assemble_words(tokens, 10.0);
    ASSERT_EQ(got.words.size(), 4u);
    EXPECT_EQ(got.words[0], (EngineWord{" Hello", 10.0, 10.2}));
    EXPECT_EQ(got.words[1], (EngineWord{" world", 10.2, 10.4}));
    EXPECT_EQ(got.words[2], (EngineWord{ka, 10.4, 10.5}));
    EXPECT_EQ(got.words[3], (EngineWord{"き", 10.5, 10.6}));
    // The mean is taken over tokens, not words: six tokens count, the control token with its 0.1
    // does not, and the result is 4.2 / 6 = 0.7.
    EXPECT_NEAR(got.confidence, (0.9f + 0.7f + 0.8f + 0.6f * 3) / 6, 1e-6);

    // A pending piece that never becomes valid text is dropped after 16 bytes.
    const auto junk = assemble_words({{std::string(17, '\xff'), 0.5f, 0, 1}, {" ok", 0.5f, 1, 2}}, 0.0);
    ASSERT_EQ(junk.words.size(), 1u);
    EXPECT_EQ(junk.words[0].text, " ok");
    // Without tokens the confidence is 0 and not a division by zero; the hallucination filter
    // relies on that value to tell "not measured" from "poor".
    EXPECT_EQ(assemble_words({}, 0.0).confidence, 0.0f);
}

// The gate is asked before every encoder pass and counts the passes it allows. Times are
// hundredths of a second: with the chunk's end at 2800, a last line ending at 1000 leaves 18 s
// unheard, which earns a second pass even in one-pass mode.
TEST(EncoderGate, OnePassAllowsASecondWindowOnlyWhenAudioRemains) {
    struct Case {
        bool one_pass;
        std::optional<std::int64_t> last_end;
        bool second_allowed;
        std::uint32_t passes_after;
    };
    const std::vector<Case> cases = {
        {true, 2750, false, 1},      // the last line ends 0.5 s before the chunk's end
        {true, 1000, true, 2},
        {true, std::nullopt, false, 1},
        {false, 2750, true, 2},
    };
    for (const auto& c : cases) {
        // A new gate for each row, since the calls below change its pass count.
        GateRecord gate{2800, 0, c.one_pass};
        // The first pass is allowed in both modes though no line has ended yet. The same empty
        // value is refused on the second call in one-pass mode, so the answer depends on the count
        // this call leaves behind.
        EXPECT_TRUE(gate_allows(gate, std::nullopt));
        EXPECT_EQ(gate_allows(gate, c.last_end), c.second_allowed);
        // A refused pass is not counted: the count stays at 1 in those rows.
        EXPECT_EQ(gate.passes, c.passes_after);
    }
}

// Beam search needs a width above 1 and is capped, so 12 becomes 8. Without a language hint the
// engine is told "auto". Japanese and Cantonese get a lone full stop of their script as the prompt
// when the caller has none, and a prompt from the caller replaces it.
TEST(ChunkSettings, BeamAndPromptFollowTheHint) {
    struct Case {
        std::optional<std::string> lang;
        std::string prompt;
        std::uint64_t beam;
        bool beam_search;
        int beams;
        std::optional<std::string> initial;
        std::string language;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "", 0, false, 0, std::nullopt, "auto"},
        {"en", "", 1, false, 1, std::nullopt, "en"},
        {"ja", "", 5, true, 5, "。", "ja"},
        {"ja", "Sorvik, Anna.", 12, true, 8, "Sorvik, Anna.", "ja"},
        {"yue", "", 1, false, 1, "。", "yue"},
    };
    for (const auto& c : cases) {
        const auto s = chunk_settings(c.lang, c.prompt, c.beam);
        EXPECT_EQ(s.beam_search, c.beam_search);
        // The width means something only for beam search, so the numbers in the greedy rows are
        // not compared.
        if (c.beam_search) {
            EXPECT_EQ(s.beam_size, c.beams);
        }
        EXPECT_EQ(s.best_of, 1);
        EXPECT_EQ(s.initial_prompt, c.initial);
        EXPECT_EQ(s.language, c.language);
    }
}

// Settings are matched without regard to case or surrounding spaces. A number is an index into the
// list, and one outside it, such as 7 or -1, picks no device. Text that is no number and no known
// word behaves like "auto", which takes a discrete device and never falls back to an integrated
// one; "integrated" permits that fallback, but a discrete device still wins.
TEST(GpuSetting, PicksTheDeviceTheSettingNames) {
    const std::vector<GpuDevice> two = {{"Built-in", 0, true}, {"Discrete", 1, false}};
    const std::vector<GpuDevice> only_integrated = {{"Built-in", 0, true}};
    using Pick = std::optional<std::pair<std::int32_t, std::string>>;
    const Pick built_in = std::pair{0, std::string("Built-in")};
    const Pick discrete = std::pair{1, std::string("Discrete")};
    struct Case {
        std::string setting;
        // A pointer, so that rows can share the two lists above, which outlive the table.
        const std::vector<GpuDevice>* devices;
        Pick expected;
    };
    const std::vector<Case> cases = {
        {" CPU ", &two, std::nullopt},     {"Off", &two, std::nullopt},  {"1", &two, discrete},
        {"+1", &two, discrete},            {"0", &two, built_in},        {"7", &two, std::nullopt},
        {"-1", &two, std::nullopt},        {"+", &two, discrete},        {"auto", &two, discrete},
        {"auto", &only_integrated, std::nullopt},  {"integrated", &only_integrated, built_in},
        {"integrated", &two, discrete},    {"Discrete", &only_integrated, std::nullopt},
        {"99999999999", &two, discrete},   // overflow is not a number
        {"+-1", &two, discrete},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_gpu_device_in(c.setting, *c.devices), c.expected) << c.setting;

    // Switching the GPU off wins over a setting that names a device: nothing is chosen, yet the
    // name the setting points to is still reported.
    config::TranscriptionConfig off;
    off.use_gpu = false;
    off.gpu = "0";
    EXPECT_EQ(gpu_choice_in(off, two), (GpuChoice{std::nullopt, "Built-in"}));
    EXPECT_EQ(gpu_list_text(two), "GPUs: 0 Built-in (integrated), 1 Discrete");
    EXPECT_EQ(gpu_list_text({}), "GPUs: none");
}

// Builds a full probability vector as the engine would give it, indexed by whisper's language id,
// with 0 for the languages not listed. Pass only codes whisper knows, because the id is used
// directly as an index.
std::vector<float> probs_of(std::vector<std::pair<std::string, float>> entries) {
    std::vector<float> v(std::size_t(whisper_lang_max_id() + 1), 0.0f);
    for (const auto& [code, p] : entries) v[std::size_t(whisper_lang_id(code.c_str()))] = p;
    return v;
}

TEST(LanguageChoice, WeighsConfiguredAndHeardLanguages) {
    // The configured language wins at 0.3 although English has 0.5, and "JA" matches in spite of
    // its case. Below, a language already heard in the track wins at 0.35 in the same way, and an
    // empty vector gives no answer.
    EXPECT_EQ(allowed_language_ids(probs_of({{"ja", 0.3f}, {"en", 0.5f}}), {"JA"}, {}),
              (std::optional<std::pair<std::string, float>>{{"ja", 0.3f}}));
    EXPECT_EQ(allowed_language_ids(probs_of({{"ru", 0.35f}, {"en", 0.5f}}), {}, {"ru"}),
              (std::optional<std::pair<std::string, float>>{{"ru", 0.35f}}));
    EXPECT_EQ(allowed_language_ids({}, {}, {}), std::nullopt);

    struct Case {
        std::optional<std::pair<std::string, float>> guess;
        double duration;
        std::optional<std::string> previous;
        std::vector<std::string> configured;
        std::optional<std::string> expected;
    };
    // The earlier language holds against a weak guess (0.35) and against a strong one from too
    // little audio (0.75 on 2 s); 0.75 on 5 s replaces it. With nothing earlier even the weak
    // guess is taken. Without a guess the order is the earlier language, then the first configured
    // one, then none.
    const std::vector<Case> cases = {
        {std::pair{"en", 0.35f}, 5.0, "ja", {}, "ja"},
        {std::pair{"en", 0.75f}, 2.0, "ja", {}, "ja"},
        {std::pair{"en", 0.75f}, 5.0, "ja", {}, "en"},
        {std::pair{"en", 0.35f}, 5.0, std::nullopt, {}, "en"},
        {std::nullopt, 5.0, std::nullopt, {"uz", "ru"}, "uz"},
        {std::nullopt, 5.0, "ko", {"uz"}, "ko"},
        {std::nullopt, 5.0, std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(decide_language(c.configured, c.guess, c.duration, c.previous), c.expected);
}

// The runner-up is English, or German when the guess itself is English: it must differ from the
// guess, or its value would overwrite the first one in the vector.
LanguageGuess guess(std::string lang, float p, float second = 0.0f) {
    std::vector<std::pair<std::string, float>> e{{lang, p}};
    if (second > 0) e.emplace_back(lang == "en" ? "de" : "en", second);
    return {lang, p, probs_of(e)};
}

// The detector is called only when a chunk is split into windows, so counting its calls shows the
// decision. A chunk of up to 8 s is never split; a longer one is left whole when its first guess
// is clear. At 20 s and 0.8, a runner-up at 0.1 is clear enough and one at 0.2 is not.
TEST(ChunkLanguage, SplitsOnlyLongUncertainChunks) {
    struct Case {
        double duration;
        float prob;
        float second;
        bool split;
    };
    const std::vector<Case> cases = {
        {8.0, 0.5f, 0.0f, false}, {8.1, 0.5f, 0.0f, true}, {20, 0.95f, 0.3f, false},
        {20, 0.8f, 0.1f, false},  {20, 0.8f, 0.2f, true},
    };
    for (const auto& c : cases) {
        int detections = 0;
        const DetectFn detect = [&](double, double) {
            ++detections;
            return std::optional<LanguageGuess>(guess("de", 0.9f));
        };
        std::vector<std::string> heard;
        std::optional<std::string> previous;
        const auto spans = identify_chunk_language_with(detect, [](double, double b) { return b; }, 0.0, c.duration, {},
                                                        heard, previous, guess("de", c.prob, c.second));
        EXPECT_EQ(detections > 0, c.split) << c.duration << " " << c.prob << " " << c.second;
        // Each window answers German, so even a split chunk is joined back into one span.
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].lang, "de");
        EXPECT_EQ(previous, "de");
    }
}

TEST(ChunkLanguage, CutsSpansWhereTheLanguageChanges) {
    // A 10 s chunk: windows [0, 8] and [2, 10], centres 4 and 6.
    std::vector<std::pair<double, double>> asked;
    // The answer depends on the window's start alone: the window from 0 is Japanese, the one from
    // 2 is English. The change therefore lies between the two centres, and the boundary function
    // puts it at 5.0.
    const DetectFn detect = [&](double a, double b) {
        asked.emplace_back(a, b);
        return std::optional<LanguageGuess>(a < 1 ? guess("ja", 0.9f) : guess("en", 0.9f));
    };
    std::vector<std::string> heard;
    std::optional<std::string> previous;
    const auto spans = identify_chunk_language_with(detect, [](double, double) { return 5.0; }, 0.0, 10.0, {}, heard,
                                                    previous, guess("ja", 0.5f));
    EXPECT_EQ(asked, (std::vector<std::pair<double, double>>{{0, 8}, {2, 10}}));
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].lang, "ja");
    EXPECT_EQ(spans[0].end, 5.0);
    // The probability comes from the window, 0.9, and not from the 0.5 guess for the whole chunk,
    // which only caused the split.
    EXPECT_NEAR(spans[0].prob, 0.9f, 1e-6);
    EXPECT_EQ(spans[1].lang, "en");
    EXPECT_EQ(spans[1].start, 5.0);
    EXPECT_EQ(heard, (std::vector<std::string>{"ja", "en"}));
    // The last span's language is handed on to the next chunk.
    EXPECT_EQ(previous, "en");

    // A boundary less than 1 s after the span's start closes nothing: one span in the last language.
    heard.clear();
    const auto one = identify_chunk_language_with(detect, [](double, double) { return 0.5; }, 0.0, 10.0, {}, heard,
                                                  previous, guess("ja", 0.5f));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].lang, "en");

    // A short chunk without any guess takes the first configured language.
    std::optional<std::string> none;
    // An empty earlier language is needed here: `previous` still holds "en" from the runs above,
    // and an earlier language comes before the configured ones.
    const auto uz = identify_chunk_language_with([](double, double) { return std::optional<LanguageGuess>(); },
                                                 [](double, double b) { return b; }, 0.0, 5.0, {"uz", "ru"}, heard,
                                                 none, std::nullopt);
    ASSERT_EQ(uz.size(), 1u);
    EXPECT_EQ(uz[0].lang, "uz");
}

// At 16 kHz the 3200 zero samples are a silence from 5.0 to 5.2 s, and the cut goes in its middle,
// 5.1, so that neither side loses speech. A range too short to search gives its end.
TEST(ChunkLanguage, BoundaryLiesInTheQuietestStretch) {
    std::vector<float> s(16000 * 10, 0.5f);
    for (std::size_t i = 16000 * 5; i < 16000 * 5 + 3200; ++i) s[i] = 0.0f;
    EXPECT_NEAR(quietest_boundary(s, 4.0, 6.0), 5.1, 1e-9);
    EXPECT_DOUBLE_EQ(quietest_boundary(s, 4.0, 4.1), 4.1);  // no room for one stretch
}

TEST(TrackLanguages, SettlesStraySpans) {
    // An empty vector leaves the span's own default in place, which is how a span without
    // probabilities is made.
    const auto span = [](std::string lang, double start, double end, float p, std::vector<float> probs = {}) {
        LanguageWindow w;
        w.lang = std::move(lang);
        w.start = start;
        w.end = end;
        w.prob = p;
        if (!probs.empty()) w.probs = std::move(probs);
        return w;
    };
    // Japanese makes up 20 % of the language time: a short "zh" span becomes "ja", a long sure one stays.
    std::vector<LanguageWindow> spans = {span("en", 0, 27, 0.9f), span("ja", 27, 33, 0.8f), span("zh", 33, 36, 0.97f)};
    // Spans are rewritten in place, so the list is built anew before each call. Both "zh" spans
    // have the same 0.97; only the length differs, 3 s against 6 s.
    note_segment_languages(spans, {});
    EXPECT_EQ(spans[2].lang, "ja");
    spans = {span("en", 0, 27, 0.9f), span("ja", 27, 33, 0.8f), span("zh", 33, 39, 0.97f)};
    note_segment_languages(spans, {});
    EXPECT_EQ(spans[2].lang, "zh");

    // A stray weak span takes the accepted language its vector favours, or else its neighbour's.
    spans = {span("en", 0, 30, 0.9f), span("ru", 30, 40, 0.8f), span("nl", 40, 41, 0.3f, probs_of({{"ru", 0.4f}})),
             span("de", 41, 42, 0.3f)};
    note_segment_languages(spans, {});
    EXPECT_EQ(spans[2].lang, "ru");
    // This span has no vector to consult, so it follows the Russian before it.
    EXPECT_EQ(spans[3].lang, "ru");
}

// Word times are left at 0 because the tests using this helper look only at text.
EngineSegment line(std::string text, std::vector<std::string> words = {}) {
    EngineSegment s;
    s.text = std::move(text);
    for (auto& w : words) s.words.push_back({w, 0, 0});
    return s;
}

// The prompt is split at its punctuation into the terms "Sorvik" and "Anna Berg". They are removed
// in either order, but only when punctuation follows, as in an echoed list; a name used in a
// sentence stays. A line with nothing left is dropped whole.
TEST(PromptEchoes, RemovesTheVocabularyAtTheStartOfALine) {
    const std::string prompt = "Sorvik, Anna Berg.";
    struct Case {
        std::string text;
        std::optional<std::string> expected;  // nullopt: the line is dropped
    };
    const std::vector<Case> cases = {
        {"Sorvik, Anna Berg, we start now.", "we start now."},
        {"Sorvik, Anna Berg.", std::nullopt},
        {"Sorvik Anna Berg", "Sorvik Anna Berg"},
        {"Sorvik and Anna met.", "Sorvik and Anna met."},
        {"Anna Berg. Sorvik, hello", "hello"},
    };
    for (const auto& c : cases) {
        auto out = remove_prompt_echoes({line(c.text)}, prompt);
        if (!c.expected) {
            EXPECT_TRUE(out.empty()) << c.text;
        } else {
            ASSERT_EQ(out.size(), 1u) << c.text;
            EXPECT_EQ(out[0].text, *c.expected);
        }
    }
    // The words of the removed terms go too.
    auto out = remove_prompt_echoes({line("Sorvik, Anna Berg, we start.", {"Sorvik,", " Anna", " Berg,", " we", " start."})}, prompt);
    // Three words go for two terms, since "Anna Berg" spans two. The words that stay are
    // untouched, so " we" keeps its leading space while the line's text starts without one.
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].words.size(), 2u);
    EXPECT_EQ(out[0].words[0].text, " we");

    // Terms written without spaces are removed inside a line when Japanese or a space follows.
    EXPECT_EQ(remove_prompt_echoes({line("はい会議.です")}, "会議")[0].text, "はいです");
    EXPECT_EQ(remove_prompt_echoes({line("はい会議.x")}, "会議")[0].text, "はい会議.x");
    // Single-character terms disable the removal.
    EXPECT_EQ(remove_prompt_echoes({line("a, b, c")}, "a, b")[0].text, "a, b, c");
}

// A Japanese or Korean span that comes out in English is decoded once more with beam 5, unless
// beam search was already used. The second result replaces the first only if it is better; in the
// Korean row it is still English and has one line against two, so the first is kept.
TEST(SpanDecoding, ReDecodesCjkSpansThatCameOutInEnglish) {
    const auto chunk = [](std::vector<std::string> lines, std::uint32_t passes) {
        DecodedChunk c;
        for (auto& l : lines) c.segments.push_back(line(l));
        c.encoder_passes = passes;
        return c;
    };
    struct Case {
        const char* name;
        std::string lang;
        std::uint64_t beam;
        DecodedChunk first;
        DecodedChunk second;
        std::vector<std::uint64_t> beams_used;
        std::string kept;
        bool single_window;
    };
    const std::vector<Case> cases = {
        {"ja in English", "ja", 1, chunk({"this is english"}, 1), chunk({"これは日本語"}, 1), {1, 5}, "これは日本語", true},
        {"two words do not count", "ja", 1, chunk({"hello there"}, 1), {}, {1}, "hello there", true},
        {"beam search already", "ja", 5, chunk({"this is english"}, 1), {}, {5}, "this is english", true},
        {"en is not re-decoded", "en", 1, chunk({"this is english"}, 1), {}, {1}, "this is english", true},
        // Still English with fewer lines: the first lines stay, the window count follows the second run.
        {"ko keeps the first", "ko", 0, chunk({"one two three", "four five six"}, 1), chunk({"one two three"}, 2), {0, 5},
         "one two three", false},
    };
    for (const auto& c : cases) {
        std::vector<std::uint64_t> used;
        // Records each beam width and answers with the first result once, then with the second.
        // Rows that expect no second decode leave that result empty.
        const DecodeFn decode = [&](std::uint64_t beam) -> Result<DecodedChunk> {
            used.push_back(beam);
            return used.size() == 1 ? c.first : c.second;
        };
        auto r = check_chunk_language_with(decode, 0, 5, c.lang, "", c.beam);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(used, c.beams_used) << c.name;
        ASSERT_FALSE(r->segments.empty()) << c.name;
        EXPECT_EQ(r->segments[0].text, c.kept) << c.name;
        // True for one encoder pass. In the Korean row the kept lines come from a run with one
        // pass, but the second run's two passes decide.
        EXPECT_EQ(r->single_window, c.single_window) << c.name;
    }
    // A two-word line does not keep a chunk from counting as English when another line has three
    // words. The French line below is long enough, but Latin letters alone do not make it English.
    EXPECT_TRUE(came_out_in_english({line("ok then"), line("we can go")}));
    EXPECT_FALSE(came_out_in_english({line("ça va très bien")}));
}

}  // namespace
}  // namespace sorvik::transcribe::whisper::detail
