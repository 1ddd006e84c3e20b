// Decoding one language span: the English re-decode of CJK spans and prompt-echo removal.
#include "transcribe/whisper.hpp"

#include "transcribe/detail/whisper_logic.hpp"
#include "util/log.hpp"
#include "base/utf8.hpp"

namespace sorvik::transcribe::whisper {

namespace {

constexpr std::string_view kLogSource = "sorvik::transcribe::whisper";

auto logger() { return util::log::get(kLogSource); }

std::string_view trim(std::string_view s) { return base::trim_unicode_space(s); }

std::string_view trim_start(std::string_view s) {
    while (!s.empty()) {
        const auto c = base::decode_utf8(s, 0);
        if (!base::is_unicode_space(c.code)) break;
        s.remove_prefix(c.length);
    }
    return s;
}

// Splits the prompt at each ", " into the terms that may be echoed: "alpha, beta." gives "alpha"
// and "beta". The closing full stops go first, or the last term would be "beta." and would not
// match "beta, hello" in the text.
std::vector<std::string> prompt_terms(std::string_view prompt) {
    while (prompt.ends_with('.')) prompt.remove_suffix(1);
    std::vector<std::string> terms;
    while (true) {
        const auto at = prompt.find(", ");
        const std::string_view piece = trim(prompt.substr(0, at));
        // The length counts code points, not bytes, so a lone CJK character of three bytes is too
        // short to be a term.
        if (detail::to_u32(piece).size() >= 2) terms.emplace_back(piece);
        if (at == std::string_view::npos) break;
        prompt.remove_prefix(at + 2);
    }
    return terms;
}

bool has_unspaced(std::string_view s) {
    for (char32_t c : detail::to_u32(s)) {
        if (is_unspaced(c)) return true;
    }
    return false;
}

// One pass of leading-term removal; true when the text changed.
bool strip_leading_terms(std::string& text, const std::vector<std::string>& terms) {
    bool changed = false;
    for (const auto& term : terms) {
        // A term goes only when a comma, a full stop or nothing but spaces follows it: with the
        // term "alpha", "alpha, hello" becomes "hello", but "alpha is late" and "alphabet" stay.
        // Each term is tested against the text the earlier ones left.
        if (text.empty() || !std::string_view(text).starts_with(term)) continue;
        const std::string_view rest = std::string_view(text).substr(term.size());
        if (trim(rest).empty()) {
            text.clear();
            changed = true;
            continue;
        }
        const std::string_view after = trim_start(rest);
        if (after.starts_with(',') || after.starts_with('.')) {
            // The new string is built before the assignment, because `after` still points into
            // `text`.
            text = std::string(trim_start(after.substr(1)));
            changed = true;
        }
    }
    return changed;
}

// Works anywhere in the text, unlike the leading pass, but only on terms with a character
// `is_unspaced` accepts, and only where a full stop follows the term.
void strip_unspaced_terms(std::string& text, const std::vector<std::string>& terms) {
    for (const auto& term : terms) {
        if (!has_unspaced(term)) continue;
        const std::string needle = term + ".";
        while (true) {
            const auto at = text.find(needle);
            if (at == std::string::npos) break;
            const std::size_t after = at + needle.size();
            if (after < text.size()) {
                const char32_t next = base::decode_utf8(text, after).code;
                // `find` starts at the beginning each time, so a match that has to stay must end
                // the loop; going on would find it again forever.
                if (!base::is_unicode_space(next) && !is_unspaced(next)) break;
            }
            text.erase(at, needle.size());
        }
    }
}

}  // namespace

// One segment of at least three words without a non-ASCII letter is enough: "see you tomorrow"
// counts, "thank you" is too short.
bool came_out_in_english(const std::vector<EngineSegment>& segments) {
    for (const auto& seg : segments) {
        const std::u32string u = detail::to_u32(trim(seg.text));
        std::size_t words = 0;
        bool in_word = false;
        bool foreign = false;
        for (char32_t c : u) {
            if (base::is_unicode_space(c)) {
                in_word = false;
            } else {
                if (!in_word) ++words;
                in_word = true;
            }
            // U+00AA is the first letter beyond ASCII. Curly quotes and dashes lie above it but
            // are not letters, so they do not make a segment foreign, while an accented letter or
            // a kana does.
            if (c >= 0xAA && detail::is_alpha(c)) foreign = true;
        }
        if (words >= 3 && !foreign) return true;
    }
    return false;
}

namespace detail {

std::vector<EngineSegment> remove_prompt_echoes(std::vector<EngineSegment> segments, std::string_view prompt) {
    const std::vector<std::string> terms = prompt_terms(prompt);
    if (terms.empty()) return segments;
    std::vector<EngineSegment> out;
    out.reserve(segments.size());
    for (auto& seg : segments) {
        const std::string decoded{trim(seg.text)};
        std::string text = decoded;
        // A pass tries the terms in prompt order, so with the terms alpha and beta the text "beta,
        // alpha, hello" needs two passes to lose both. Every pass that returns true has shortened
        // the text, so the loop ends.
        while (!text.empty() && strip_leading_terms(text, terms)) {
        }
        strip_unspaced_terms(text, terms);
        const std::string now{trim(text)};
        if (now.empty()) {
            logger()->debug("dropped a prompt echo ({} bytes)", decoded.size());  // no meeting text in logs
            continue;
        }
        // Both sides are trimmed, so outer spaces alone are no change and such a segment keeps its
        // text and words as decoded.
        if (now != decoded) {
            logger()->debug("removed a prompt echo ({} of {} bytes kept)", now.size(), decoded.size());
            // A word stays when its text begins at or after the removed bytes. The words spell the
            // line with its spaces, so their whole lengths place each word in the decoded text;
            // summing trimmed lengths would lose the separators and drop words that were said.
            const std::size_t removed = decoded.size() - now.size();
            std::string joined;
            for (const auto& w : seg.words) joined += w.text;
            const std::size_t lead = joined.size() - trim_start(joined).size();
            std::vector<EngineWord> kept;
            std::size_t pos = 0;
            for (auto& w : seg.words) {
                const std::size_t text_at = pos + (w.text.size() - trim_start(w.text).size());
                // With the words " alpha", "." and " hello", the text "alpha. hello" shrinks from
                // 12 bytes to 5, so `removed` is 7 and `lead` is 1. The words then start at 0, 5
                // and 7, and only " hello" is kept.
                if ((text_at >= lead ? text_at - lead : 0) >= removed) kept.push_back(w);
                pos += w.text.size();
            }
            seg.text = now;
            seg.words = std::move(kept);
        }
        out.push_back(std::move(seg));
    }
    return out;
}

Result<SpanResult> check_chunk_language_with(const DecodeFn& decode, double start, double end,
                                             const std::optional<std::string>& language, std::string_view prompt,
                                             std::uint64_t beam_size) {
    DecodedChunk first = SORVIK_TRY(decode(beam_size));
    std::uint32_t last_passes = first.encoder_passes;
    std::vector<EngineSegment> segments = std::move(first.segments);
    const bool cjk = language && (*language == "ja" || *language == "zh" || *language == "ko" || *language == "yue");
    // A configured beam of 2 or more is not retried, and without a language `cjk` is false, so the
    // first decode stands.
    if (cjk && beam_size <= 1 && came_out_in_english(segments)) {
        logger()->info("{:.1f}-{:.1f}s came out in English; decoding again with beam search", start, end);
        DecodedChunk second = SORVIK_TRY(decode(5));
        last_passes = second.encoder_passes;
        // The second result wins unless it is English again and has fewer segments: after 6
        // segments at first, an English retry with 4 is discarded and one with 6 is taken.
        if (!(came_out_in_english(second.segments) && second.segments.size() < segments.size())) {
            segments = std::move(second.segments);
        }
    }
    SpanResult r;
    r.single_window = last_passes < 2;
    r.segments = remove_prompt_echoes(std::move(segments), prompt);
    return r;
}

}  // namespace detail

Result<SpanResult> check_chunk_language(const WhisperTranscriber& transcriber, DecodingState& state,
                                        std::span<const float> samples, double start, double end,
                                        const std::optional<std::string>& language, std::string_view prompt,
                                        std::int32_t threads) {
    const detail::DecodeFn decode = [&](std::uint64_t beam) {
        return run_chunk(transcriber, state, samples, start, end, language, prompt, threads, beam);
    };
    return detail::check_chunk_language_with(decode, start, end, language, prompt, transcriber.config.beam_size);
}

}  // namespace sorvik::transcribe::whisper
