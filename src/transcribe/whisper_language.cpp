// Language identification: the weighted choice, detection of one window, the languages of a
// chunk (split into spans where the language changes) and the settling pass over a track.
#include "transcribe/whisper.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include <whisper.h>

#include "base/ascii.hpp"
#include "transcribe/detail/whisper_logic.hpp"
#include "util/log.hpp"

namespace sorvik::transcribe::whisper {

namespace {

constexpr std::string_view kLogSource = "sorvik::transcribe::whisper";

auto logger() { return util::log::get(kLogSource); }

// Compares exactly, case included, unlike the test against the configured languages in
// allowed_language_ids.
bool contains(const std::vector<std::string>& list, std::string_view s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Keeps the list free of duplicates and in the order of first hearing.
void add_heard(std::vector<std::string>& heard, const std::string& lang) {
    if (!contains(heard, lang)) heard.push_back(lang);
}

// A language the engine does not know, or one beyond the end of a short vector, counts as
// probability zero.
float entry(const std::vector<float>& probs, std::string_view lang) {
    const int id = whisper_lang_id(std::string(lang).c_str());
    if (id < 0 || std::size_t(id) >= probs.size()) return 0.0f;
    return probs[std::size_t(id)];
}

}  // namespace

// Picks by weighted score but returns the plain probability, which the thresholds elsewhere
// expect. With English at 0.40 and a configured German at 0.25, German scores 0.50 and wins, and
// 0.25 is returned. No language is ruled out; the lists only tilt the choice.
std::optional<std::pair<std::string, float>> allowed_language_ids(std::span<const float> probs,
                                                                  const std::vector<std::string>& configured,
                                                                  const std::vector<std::string>& heard) {
    std::optional<std::pair<std::string, float>> best;
    float best_score = 0.0f;
    const int max_id = whisper_lang_max_id();
    for (std::size_t id = 0; id < probs.size(); ++id) {
        if (int(id) > max_id) break;
        const char* code = whisper_lang_str(int(id));
        if (!code) continue;
        const float p = probs[id];
        float score = p;
        // Tested first, so a language both configured and heard is doubled and does not get the
        // second factor on top.
        if (std::any_of(configured.begin(), configured.end(), [&](const std::string& c) { return base::ascii_iequals(c, code); })) {
            score = 2.0f * p;
        } else if (contains(heard, code)) {
            score = 1.5f * p;
        }
        // The first language is taken whatever its score, so even all zeros give an answer. Later
        // ones must be strictly better, so a tie goes to the lower id.
        if (!best || score > best_score) {
            best = std::pair{std::string(code), p};
            best_score = score;
        }
    }
    return best;
}

// Overwrites the spectrogram and encoder output held in the state, so anything wanted from an
// earlier decode must be read before this call.
std::optional<LanguageGuess> detect_window_language(DecodingState& state, std::span<const float> window,
                                                    const std::vector<std::string>& configured,
                                                    const std::vector<std::string>& heard, std::int32_t threads) {
    // 8000 samples are half a second at whisper's 16 kHz; shorter pieces give no guess.
    if (window.size() < 8000 || threads <= 0) return std::nullopt;
    // 480000 samples are the 30 seconds of one whisper window; what lies beyond is ignored.
    const std::size_t n = std::min<std::size_t>(window.size(), 480000);
    const auto began = std::chrono::steady_clock::now();
    if (whisper_pcm_to_mel_with_state(state.context(), state.state(), window.data(), int(n), threads) != 0) return std::nullopt;
    std::vector<float> probs(std::size_t(whisper_lang_max_id() + 1), 0.0f);
    // The returned id serves only as a sign of failure. The language is chosen from the
    // probabilities, so that the weights can apply.
    const int detected = whisper_lang_auto_detect_with_state(state.context(), state.state(), 0, threads, probs.data());
    count_engine_work(1, 1);  // one window encoded, one token decoded
    if (detected < 0) return std::nullopt;
    logger()->debug("language check of {:.1f}s: {:.2f}s", double(window.size()) / kSampleRate,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    auto winner = allowed_language_ids(probs, configured, heard);
    if (!winner) return std::nullopt;
    return LanguageGuess{winner->first, winner->second, std::move(probs)};
}

// Averages the windows whose centre lies in the span, both ends included. Two windows giving the
// language 0.8 and 0.6 make 0.7; with no window inside, the answer is zero and no vector.
std::pair<float, std::optional<std::vector<float>>> span_probability(const std::vector<DetectedWindow>& windows,
                                                                      double start, double end, std::string_view lang) {
    std::optional<std::vector<float>> avg;
    std::size_t count = 0;
    for (const auto& w : windows) {
        if (w.centre < start || w.centre > end) continue;
        if (!avg) avg = std::vector<float>(w.probs.size(), 0.0f);
        for (std::size_t i = 0; i < avg->size() && i < w.probs.size(); ++i) (*avg)[i] += w.probs[i];
        ++count;
    }
    if (!avg) return {0.0f, std::nullopt};
    for (auto& v : *avg) v /= float(count);
    // Braces are evaluated from left to right, so the entry is read before the vector is moved
    // away.
    return {entry(*avg, lang), std::move(avg)};
}

// Prefers to stay with the previous language when the evidence is thin. Without a guess it falls
// back to the previous language, then the first configured one, then none.
std::optional<std::string> decide_language(const std::vector<std::string>& configured,
                                           const std::optional<std::pair<std::string, float>>& guess,
                                           double duration, const std::optional<std::string>& previous) {
    if (!guess) {
        if (previous) return previous;
        if (!configured.empty()) return configured.front();
        return std::nullopt;
    }
    // A guess of 0.7 on a 2 second chunk keeps the previous language, while on a 5 second chunk it
    // is followed. With no previous language even a weak guess is taken.
    if (previous && (guess->second < 0.4f || (duration < 3.0 && guess->second < 0.8f))) return previous;
    return guess->first;
}

namespace detail {

// Finds a place to cut between two languages where little is being said, so that a word is less
// likely to be split.
double quietest_boundary(std::span<const float> samples, double from, double to) {
    // Stretches of 0.2 seconds taken every 0.1 seconds, so neighbours overlap by half.
    constexpr std::size_t kStretch = 3200, kStep = 1600;
    // Clamped before the cast, because a negative double has no defined value as an unsigned size.
    const auto first = std::size_t(std::max(0.0, from * kSampleRate));
    const auto limit = std::min(samples.size(), std::size_t(std::max(0.0, to * kSampleRate)));
    std::optional<std::size_t> best;
    double best_sum = 0.0;
    for (std::size_t pos = first; pos + kStretch <= limit; pos += kStep) {
        double sum = 0.0;
        for (std::size_t k = 0; k < kStretch; ++k) sum += double(samples[pos + k]) * double(samples[pos + k]);
        // All stretches are equally long, so the plain sums of squares can be compared; on a tie
        // the earliest stretch stays.
        if (!best || sum < best_sum) {
            best = pos;
            best_sum = sum;
        }
    }
    // The range was shorter than one stretch, so the cut falls on its end.
    if (!best) return to;
    return double(*best + kStretch / 2) / kSampleRate;
}

// Returns spans that cover the chunk from start to end without gaps. Detection and cutting come in
// as functions, so nothing here touches the engine. The heard and previous languages are updated
// for the next chunk, so calls must follow the order of time.
std::vector<LanguageWindow> identify_chunk_language_with(const DetectFn& detect, const QuietFn& boundary,
                                                         double chunk_start, double chunk_end,
                                                         const std::vector<std::string>& configured,
                                                         std::vector<std::string>& heard,
                                                         std::optional<std::string>& previous,
                                                         const std::optional<LanguageGuess>& whole_chunk) {
    const std::optional<LanguageGuess> guess = whole_chunk ? whole_chunk : detect(chunk_start, chunk_end);
    logger()->debug("chunk {:.1f}-{:.1f}s language {}", chunk_start, chunk_end, guess ? guess->lang : "none");

    bool ambiguous = true;
    if (guess) {
        std::vector<float> sorted = guess->probs;
        std::sort(sorted.begin(), sorted.end(), std::greater<>());
        // Ambiguous means that a second language also reaches 0.2, a sign that two may be spoken
        // in the chunk.
        ambiguous = sorted.size() >= 2 && sorted[1] >= 0.2f;
    }
    const double duration = chunk_end - chunk_start;
    // For a 20 second chunk: 0.95 stays whole, 0.7 is split only if a second language reaches 0.2,
    // and 0.5 is always split. Chunks of 8 seconds or less are never split.
    const bool split = duration > 8.0 && (!guess || (guess->prob < 0.9f && (guess->prob < 0.6f || ambiguous)));
    const auto guess_pair = [&]() -> std::optional<std::pair<std::string, float>> {
        if (!guess) return std::nullopt;
        return std::pair{guess->lang, guess->prob};
    };

    if (!split) {
        // Only long and sure guesses count as heard, since a heard language weighs more in every
        // later detection.
        if (duration >= 3.0 && guess && guess->prob >= 0.7f) add_heard(heard, guess->lang);
        LanguageWindow span;
        // The language may be the previous one, while the probabilities stored beside it are still
        // those of the guess.
        span.lang = decide_language(configured, guess_pair(), duration, previous);
        if (guess) span.probs = guess->probs;
        span.prob = guess ? guess->prob : 0.0f;
        span.start = chunk_start;
        span.end = chunk_end;
        if (span.lang) previous = span.lang;
        return {std::move(span)};
    }

    std::vector<DetectedWindow> windows;
    // Windows of 8 seconds start every 6, and the last is drawn back to full length: a chunk from
    // 0 to 15 gives 0-8, 6-14 and 7-15.
    for (double step = chunk_start;; step += 6.0) {
        const double wend = std::min(step + 8.0, chunk_end);
        const double wstart = std::max(wend - 8.0, chunk_start);
        if (auto g = detect(wstart, wend)) {
            if (g->prob >= 0.7f) add_heard(heard, g->lang);
            windows.push_back({g->lang, (wstart + wend) / 2.0, g->prob, std::move(g->probs)});
        }
        if (!(wend < chunk_end)) break;
    }
    // A weak window takes its neighbour's language, so one doubtful stretch does not cause a cut.
    // Going forward lets a run of weak windows inherit the same one; the first window has no
    // neighbour before it and keeps its own.
    for (std::size_t i = 1; i < windows.size(); ++i) {
        if (windows[i].prob < 0.5f) windows[i].lang = windows[i - 1].lang;
    }
    {
        std::string text;
        for (const auto& w : windows) {
            if (!text.empty()) text += ", ";
            text += fmt::format("{:.0f}s:{}({:.2f})", w.centre, w.lang, w.prob);
        }
        logger()->debug("language windows: {}", text);
    }

    std::vector<LanguageWindow> spans;
    double current = chunk_start;
    for (std::size_t i = 1; i < windows.size(); ++i) {
        const auto& a = windows[i - 1];
        const auto& b = windows[i];
        if (a.lang == b.lang) continue;
        const double cut = boundary(a.centre, b.centre);
        // A piece under one second is not worth a span: the start stays put and the piece joins
        // the next span. With cuts at 10.0 and 10.3, only the first is made.
        if (cut - current >= 1.0) {
            LanguageWindow span;
            span.lang = a.lang;
            span.start = current;
            span.end = cut;
            spans.push_back(std::move(span));
            current = cut;
        }
    }
    // The closing span always reaches the end of the chunk, also when no cut was made or every
    // detection failed.
    LanguageWindow last;
    last.start = current;
    last.end = chunk_end;
    last.lang = windows.empty() ? decide_language(configured, guess_pair(), duration, previous)
                                : std::optional<std::string>(windows.back().lang);
    spans.push_back(std::move(last));
    for (auto& s : spans) {
        if (!s.lang) continue;
        // Worked out anew over the whole span, because relabelled windows carry probabilities that
        // belonged to another language.
        auto [p, v] = span_probability(windows, s.start, s.end, *s.lang);
        s.prob = p;
        s.probs = std::move(v);
    }
    // The next chunk follows the end of this one, so the last span counts and not the longest.
    if (spans.back().lang) previous = spans.back().lang;
    return spans;
}

}  // namespace detail

std::vector<LanguageWindow> identify_chunk_language(DecodingState& state, std::span<const float> samples,
                                                    double chunk_start, double chunk_end,
                                                    const std::vector<std::string>& configured,
                                                    std::vector<std::string>& heard,
                                                    std::optional<std::string>& previous, std::int32_t threads,
                                                    const std::optional<LanguageGuess>& whole_chunk) {
    // Both ends are held within the samples and the end is never before the start, so the subspan
    // stays valid for times past the audio.
    const auto slice = [&](double from, double to) {
        const auto a = std::min(samples.size(), std::size_t(std::max(0.0, from * kSampleRate)));
        const auto b = std::min(samples.size(), std::max(a, std::size_t(std::max(0.0, to * kSampleRate))));
        return samples.subspan(a, b - a);
    };
    // The heard list is captured by reference, so a language found in one window already weighs
    // more in the next.
    const detail::DetectFn detect = [&](double from, double to) {
        return detect_window_language(state, slice(from, to), configured, heard, threads);
    };
    const detail::QuietFn quiet = [&](double from, double to) { return detail::quietest_boundary(samples, from, to); };
    return detail::identify_chunk_language_with(detect, quiet, chunk_start, chunk_end, configured, heard, previous,
                                                whole_chunk);
}

// Decides which languages the track as a whole really contains, then moves the remaining spans to
// one of those. Only labels change; the number, order and bounds of the spans stay, which one_pass
// relies on.
void note_segment_languages(std::vector<LanguageWindow>& spans, const std::vector<std::string>& configured) {
    double total = 0.0;
    std::map<std::string, double> confident;
    for (const auto& s : spans) {
        if (!s.lang) continue;
        // The total takes in doubtful spans as well, while the tally per language counts only
        // those of at least 0.5.
        total += s.end - s.start;
        if (s.prob >= 0.5f) confident[*s.lang] += s.end - s.start;
    }
    if (total == 0.0) return;
    const auto strong = [](const LanguageWindow& s) { return s.prob >= 0.9f && s.end - s.start >= 4.0; };
    std::vector<std::string> accepted;
    for (const auto& [lang, seconds] : confident) {
        // In a track with 100 seconds of labelled speech, a language needs 15 confident seconds to
        // be accepted.
        if (seconds >= 0.15 * total) add_heard(accepted, lang);
    }
    for (const auto& s : spans) {
        // One span is enough for a configured language, or for any other that is at least 0.9 sure
        // over 4 seconds.
        if (s.lang && (contains(configured, *s.lang) || strong(s))) add_heard(accepted, *s.lang);
    }
    if (accepted.empty()) return;
    const bool prefer_ja = confident.count("ja") && confident["ja"] >= 0.15 * total;

    for (std::size_t i = 0; i < spans.size(); ++i) {
        auto& s = spans[i];
        if (!s.lang) continue;
        const double duration = s.end - s.start;
        // Comes before the test for accepted languages, because Chinese may itself be accepted.
        // Where Japanese holds its 15 percent, a 10 second span at 0.92 still becomes Japanese;
        // only 0.95 over 5 seconds withstands.
        if (prefer_ja && *s.lang == "zh" && !(s.prob >= 0.95f && duration >= 5.0)) {
            logger()->debug("language {:.1f}-{:.1f}s: zh ({:.2f}) → ja", s.start, s.end, s.prob);
            s.lang = "ja";
            continue;
        }
        if (contains(accepted, *s.lang) || strong(s)) continue;
        std::optional<std::string> to;
        if (s.probs) {
            float best = -1.0f;
            for (const auto& lang : accepted) {
                const float e = entry(*s.probs, lang);
                // Later languages win a tie, so if no accepted language has any probability here
                // the last one in the list is taken.
                if (e >= best) {
                    best = e;
                    to = lang;
                }
            }
        } else {
            // Without probabilities the nearest accepted neighbour decides, looking back first and
            // ahead only if nothing is found. Earlier spans have already been settled by this
            // loop, later ones still bear their first label.
            for (std::size_t k = i; k-- > 0;) {
                if (spans[k].lang && contains(accepted, *spans[k].lang)) {
                    to = spans[k].lang;
                    break;
                }
            }
            for (std::size_t k = i + 1; !to && k < spans.size(); ++k) {
                if (spans[k].lang && contains(accepted, *spans[k].lang)) to = spans[k].lang;
            }
        }
        if (!to) continue;
        logger()->debug("language {:.1f}-{:.1f}s: {} ({:.2f}) → {}", s.start, s.end, *s.lang, s.prob, *to);
        // The probability stays that of the old label, so it must not be read as certainty about
        // the new one.
        s.lang = to;
    }
}

}  // namespace sorvik::transcribe::whisper
