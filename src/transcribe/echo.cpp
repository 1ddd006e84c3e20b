/*
 * Filters transcript lines so that microphone lines repeating the computer audio disappear.
 * remove_echoes tokenises the computer-audio lines once, then lets keep_line judge each line. For
 * a microphone line the order is fixed: having no tokens drops it, then the envelopes are
 * correlated at increasing delays, and only if that finds no echo are its tokens compared with
 * those of lines close in time.
 */
#include "transcribe/echo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "transcribe/detail/whisper_logic.hpp"
#include "transcribe/vad.hpp"
#include "util/log.hpp"

namespace sorvik::transcribe {

namespace {

constexpr std::size_t kMinFrames = 10;          // a line needs more than this many frames
constexpr float kPlayingDb = -45.0f;            // computer audio above this counts as playing
constexpr double kPlayingShare = 0.5;
constexpr std::size_t kMaxDelayFrames = 15;     // 300 ms, the microphone behind
constexpr float kVarianceFloor = 1e-6f;
constexpr float kEchoCorrelation = 0.7f;
constexpr double kNearSeconds = 1.5;
constexpr std::size_t kShortLineTokens = 4;
// In effect all tokens must be found: a three-token line with two found scores 0.67 and stays.
constexpr float kShortLineShare = 0.99f;
constexpr float kLongLineShare = 0.6f;

// Scripts written without spaces between words: their words are compared by character pairs.
bool is_paired_script(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0xAC00 && c <= 0xD7AF);
}

// A time in seconds as a frame index: truncated, negative and NaN give 0, too large saturates.
std::size_t frame_at(double seconds) {
    const double f = seconds * kEnvelopeFramesPerSecond;
    if (!(f > 0.0)) return 0;
    // With a 64-bit size_t the limit rounds up to 2^64 as a double, so >= catches the values whose
    // conversion below would be undefined.
    if (f >= double(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
    return std::size_t(f);
}

void add_word(std::vector<std::string>& tokens, const std::u32string& word) {
    if (word.empty()) return;
    // One character of a paired script is enough to split the whole word, Latin letters included.
    // A single character is handled here because the loop below would yield no token for it.
    if (word.size() == 1 || std::none_of(word.begin(), word.end(), is_paired_script)) {
        tokens.push_back(whisper::detail::to_utf8(word));
        return;
    }
    for (std::size_t i = 0; i + 1 < word.size(); ++i) tokens.push_back(whisper::detail::to_utf8(word.substr(i, 2)));
}

}  // namespace

std::vector<float> level_envelope(std::span<const float> samples_16k) { return level_envelope(samples_16k, kEnvelopeFrame); }

std::vector<std::string> tokenize_for_compare(std::string_view text) {
    std::vector<std::string> tokens;
    std::u32string word;
    for (char32_t c : whisper::detail::to_u32(whisper::detail::lower(text))) {
        if (whisper::detail::is_alnum(c)) {
            word.push_back(c);
        } else {
            add_word(tokens, word);
            word.clear();
        }
    }
    add_word(tokens, word);
    return tokens;
}

float token_overlap(const std::vector<std::string>& mic, const std::vector<std::string>& system) {
    if (mic.empty()) return 0.0f;
    const std::unordered_set<std::string_view> present(system.begin(), system.end());
    const auto found = std::count_if(mic.begin(), mic.end(), [&](const std::string& t) { return present.contains(t); });
    return float(found) / float(mic.size());
}

// This is the Pearson correlation, which ignores a constant offset, so an echo that is evenly
// quieter in decibels still scores high. With f0 = 100 and delay = 5, microphone frame 100 is
// paired with computer-audio frame 95.
float envelope_correlation(std::span<const float> mic, std::span<const float> system, std::size_t f0,
                           std::size_t f1, std::size_t delay, float best) {
    if (f0 < delay) return std::max(0.0f, best);
    const std::size_t n = f1 - f0;
    const auto x = mic.subspan(f0, n);
    const auto y = system.subspan(f0 - delay, n);
    float mean_x = 0.0f;
    float mean_y = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        mean_x += x[i];
        mean_y += y[i];
    }
    mean_x /= float(n);
    mean_y /= float(n);
    float sxy = 0.0f, sxx = 0.0f, syy = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const float dx = x[i] - mean_x;
        const float dy = y[i] - mean_y;
        sxy += dx * dy;
        sxx += dx * dx;
        syy += dy * dy;
    }
    // A nearly flat curve has no shape to follow, and dividing by its spread would blow up
    // rounding noise.
    const float r = (sxx <= kVarianceFloor || syy <= kVarianceFloor) ? 0.0f : sxy / (std::sqrt(syy) * std::sqrt(sxx));
    // std::max(r, best) would return r when r is NaN, so that case has to leave first.
    if (std::isnan(r)) return best;
    return std::max(r, best);
}

bool is_mic_bleed(std::span<const float> mic, std::span<const float> system, double start, double end) {
    const std::size_t f0 = frame_at(start);
    const std::size_t f1 = std::min({frame_at(end), mic.size(), system.size()});
    // f0 is not clamped to the tracks and may lie past f1; testing that first keeps the unsigned
    // difference from wrapping.
    if (f1 <= f0 || f1 - f0 <= kMinFrames) return false;
    const auto playing = std::count_if(system.begin() + std::ptrdiff_t(f0), system.begin() + std::ptrdiff_t(f1),
                                       [](float db) { return db > kPlayingDb; });
    if (double(playing) / double(f1 - f0) < kPlayingShare) return false;
    // If the correlation is NaN at each delay this value survives, and the line does not count as
    // an echo.
    float best = std::numeric_limits<float>::lowest();
    for (std::size_t d = 0; d <= kMaxDelayFrames; ++d) best = envelope_correlation(mic, system, f0, f1, d, best);
    return best > kEchoCorrelation;
}

std::vector<SystemLine> system_lines(const std::vector<TrackLine>& lines) {
    std::vector<SystemLine> out;
    for (const auto& [kind, line] : lines) {
        if (kind == model::TrackKind::System) out.push_back({line.start, line.end, tokenize_for_compare(line.text)});
    }
    return out;
}

bool keep_line(const std::optional<EchoEnvelopes>& envelopes, const std::vector<SystemLine>& system,
               const TrackLine& track_line) {
    const auto& [kind, line] = track_line;
    if (kind != model::TrackKind::Mic) return true;
    const std::vector<std::string> tokens = tokenize_for_compare(line.text);
    if (tokens.empty()) return false;
    if (envelopes && is_mic_bleed(envelopes->mic, envelopes->system, line.start, line.end)) {
        // Transcript text stays out of the log: it goes out with crash reports and feedback.
        util::log::get("sorvik::transcribe")->debug("echo (acoustic) {:.1f}s dropped", line.start);
        return false;
    }
    std::vector<std::string> nearby;
    for (const SystemLine& s : system) {
        // A microphone line from 10 to 12 s takes in computer-audio lines that end at 8.5 s or
        // later and start by 13.5 s. Their tokens are pooled, so an echo spread over two such
        // lines still matches.
        if (s.end + kNearSeconds >= line.start && line.end >= s.start - kNearSeconds)
            nearby.insert(nearby.end(), s.tokens.begin(), s.tokens.end());
    }
    if (nearby.empty()) return true;
    const float limit = tokens.size() < kShortLineTokens ? kShortLineShare : kLongLineShare;
    // Reaching the limit exactly drops the line: 3 of 5 tokens found is 0.6 and goes, 2 of 5
    // stays.
    return token_overlap(tokens, nearby) < limit;
}

std::size_t remove_echoes(std::vector<TrackLine>& lines, const std::optional<EchoEnvelopes>& envelopes) {
    // Built before anything is erased and holding its own tokens, so the erasing below cannot
    // disturb it.
    const std::vector<SystemLine> system = system_lines(lines);
    if (!envelopes && system.empty()) return 0;
    const std::size_t before = lines.size();
    std::erase_if(lines, [&](const TrackLine& line) { return !keep_line(envelopes, system, line); });
    return before - lines.size();
}

}  // namespace sorvik::transcribe
