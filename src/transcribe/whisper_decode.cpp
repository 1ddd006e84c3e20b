// Decoding one chunk: the engine parameters, the segment and word records, the hallucination
// filter and the two engine callbacks.
#include "transcribe/whisper.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include <utf8proc.h>
#include <whisper.h>

#include "transcribe/detail/whisper_logic.hpp"
#include "util/log.hpp"
#include "util/text.hpp"
#include "base/utf8.hpp"

namespace sorvik::transcribe::whisper {

namespace {

constexpr std::string_view kLogSource = "sorvik::transcribe::whisper";

// Lines that Whisper invents on silence and noise, mostly from the credits of subtitled videos.
constexpr std::string_view kHallucinationPhrases[] = {
    "thanks for watching", "thank you for watching", "please subscribe", "like and subscribe",
    "subtitles by", "subtitled by", "amara.org", "transcribed by", "translated by",
    "продолжение следует", "субтитры", "редактор субтитров", "спасибо за просмотр",
    "подписывайтесь на канал", "ご視聴ありがとうございました", "チャンネル登録", "字幕", "obuna bo'ling",
};

std::string_view trim(std::string_view s) { return base::trim_unicode_space(s); }

}  // namespace

bool is_unspaced(char32_t c) {
    return (c >= 0x0E00 && c <= 0x0EFF) || (c >= 0x1000 && c <= 0x109F) || (c >= 0x1780 && c <= 0x17FF) ||
           (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F);
}

namespace detail {

std::u32string to_u32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto ch = base::decode_utf8(text, i);
        out.push_back(ch.code);
        i += std::max<std::size_t>(ch.length, 1);
    }
    return out;
}

std::string to_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) base::append_utf8(out, c);
    return out;
}

std::string lower(std::string_view text) {
    std::u32string u = to_u32(text);
    for (auto& c : u) c = char32_t(utf8proc_tolower(utf8proc_int32_t(c)));
    return to_utf8(u);
}

bool is_alpha(char32_t c) { return util::is_letter(c); }

bool is_alnum(char32_t c) { return util::is_letter_or_number(c); }

AssembledWords assemble_words(const std::vector<RawToken>& tokens, double chunk_start) {
    AssembledWords out;
    double sum = 0.0;
    std::size_t count = 0;
    std::string pending;
    double pending_start = 0.0;
    const auto last_char_unspaced = [&] {
        if (out.words.empty() || out.words.back().text.empty()) return false;
        const auto u = to_u32(out.words.back().text);
        return is_unspaced(u.back());
    };
    for (const auto& t : tokens) {
        if (t.bytes.size() >= 2 && (t.bytes.starts_with("[_") || t.bytes.starts_with("<|"))) continue;
        sum += t.p;
        ++count;
        if (pending.empty()) pending_start = chunk_start + double(t.t0) / 100.0;
        pending += t.bytes;
        if (!base::is_valid_utf8(pending)) {
            if (pending.size() > 16) pending.clear();
            continue;
        }
        const std::string piece = std::exchange(pending, {});
        const double piece_end = chunk_start + double(t.t1) / 100.0;
        if (piece.empty()) {
            if (last_char_unspaced()) {
                out.words.push_back({"", pending_start, std::max(piece_end, pending_start)});
            } else if (!out.words.empty()) {
                out.words.back().end = std::max(out.words.back().end, piece_end);
            }
            continue;
        }
        const bool new_word = out.words.empty() || is_unspaced(base::decode_utf8(piece, 0).code) ||
                              last_char_unspaced() || piece.front() == ' ';
        if (new_word) {
            out.words.push_back({piece, pending_start, std::max(piece_end, pending_start)});
        } else {
            out.words.back().text += piece;
            out.words.back().end = std::max(out.words.back().end, piece_end);
        }
    }
    out.confidence = count == 0 ? 0.0f : float(sum / double(count));
    return out;
}

int hallucination_rule(std::string_view trimmed_text, float confidence, float no_speech) {
    const std::string low = lower(trimmed_text);
    std::u32string letters;
    for (char32_t c : to_u32(low)) {
        if (is_alnum(c) || base::is_unicode_space(c)) letters.push_back(c);
    }
    const std::string letters_text{trim(to_utf8(letters))};
    if (letters_text.empty()) return 1;
    if (no_speech > 0.8f && confidence < 0.5f) return 2;
    for (std::string_view phrase : kHallucinationPhrases) {
        if (low.find(phrase) != std::string::npos) {
            if (confidence < 0.85f) return 3;
            break;
        }
    }
    if ((low.starts_with("(") && low.ends_with(")")) || (low.starts_with("[") && low.ends_with("]")) ||
        low.starts_with("♪")) {
        return 4;
    }
    std::vector<std::string> words;
    {
        const std::u32string u = to_u32(letters_text);
        std::u32string word;
        for (char32_t c : u) {
            if (base::is_unicode_space(c)) {
                if (!word.empty()) words.push_back(to_utf8(std::exchange(word, {})));
            } else {
                word.push_back(c);
            }
        }
        if (!word.empty()) words.push_back(to_utf8(word));
    }
    if (words.size() >= 8) {
        std::map<std::string, std::size_t> counts;
        for (const auto& w : words) ++counts[w];
        std::size_t most = 0;
        for (const auto& [w, n] : counts) most = std::max(most, n);
        if (counts.size() <= 3 && 2 * most > words.size()) return 5;
    }
    const std::u32string chars = to_u32(letters_text);
    if (chars.size() >= 16 && std::all_of(chars.begin(), chars.end(), is_unspaced)) {
        const std::set<char32_t> distinct(chars.begin(), chars.end());
        if (distinct.size() * 6 < chars.size()) return 6;
    }
    if (confidence > 0.0f && confidence < 0.25f) return 7;
    return 0;
}

bool gate_allows(GateRecord& gate, std::optional<std::int64_t> last_segment_end) {
    const std::uint32_t before = gate.passes++;
    if (before == 0 || !gate.one_pass) return true;
    if (last_segment_end && std::int64_t(gate.frames) - *last_segment_end > 99) return true;
    --gate.passes;
    return false;
}

ChunkSettings chunk_settings(const std::optional<std::string>& language, std::string_view prompt,
                             std::uint64_t beam_size) {
    ChunkSettings s;
    s.beam_search = beam_size > 1;
    s.beam_size = int(std::min<std::uint64_t>(beam_size, 8));
    s.best_of = 1;
    if (!prompt.empty()) {
        s.initial_prompt = std::string(prompt);
    } else if (language && (*language == "ja" || *language == "zh" || *language == "yue")) {
        s.initial_prompt = "。";
    }
    s.language = language ? *language : "auto";
    return s;
}

}  // namespace detail

bool one_pass_enabled() {
    const char* v = std::getenv("SORVIK_WHISPER_ONE_PASS");
    return !(v && std::string_view(v) == "0");
}

bool encoder_begin_gate(whisper_context*, whisper_state* state, GateRecord& gate) {
    std::optional<std::int64_t> last_end;
    const int n = whisper_full_n_segments_from_state(state);
    if (n > 0) last_end = whisper_full_get_segment_t1_from_state(state, n - 1);
    return detail::gate_allows(gate, last_end);
}

bool abort_requested(const activity::JobControl& job) { return job.cancel.load(std::memory_order_relaxed); }

namespace {

std::string engine_failure_name(int code) {
    switch (code) {
        case -2: return "SpectrogramFailed";
        case -6: return "EncodeFailed";
        case -8: case -9: return "DecodeFailed";
        default: return fmt::format("GenericError({})", code);
    }
}

bool gate_callback(whisper_context* ctx, whisper_state* state, void* user) {
    return encoder_begin_gate(ctx, state, *static_cast<GateRecord*>(user));
}

bool abort_callback(void* user) { return abort_requested(*static_cast<const activity::JobControl*>(user)); }

}  // namespace

Result<DecodedChunk> run_chunk(const WhisperTranscriber& transcriber, DecodingState& state,
                               std::span<const float> samples, double chunk_start, double chunk_end,
                               const std::optional<std::string>& language, std::string_view prompt,
                               std::int32_t threads, std::uint64_t beam_size) {
    const auto index = [](double seconds) { return seconds <= 0.0 ? std::size_t(0) : std::size_t(seconds * kSampleRate); };
    const std::size_t first = index(chunk_start);
    const std::size_t last = std::min(index(chunk_end), samples.size());
    if (last <= first + 1600) return DecodedChunk{};

    // The engine takes NUL-terminated strings: a NUL inside would silently cut them short.
    if ((language && language->find('\0') != std::string::npos) || prompt.find('\0') != std::string_view::npos) {
        return fail_msg("the language hint or the prompt contains a NUL character");
    }

    GateRecord gate{(last - first) / 160, 0, one_pass_enabled()};
    const detail::ChunkSettings s = detail::chunk_settings(language, prompt, beam_size);
    whisper_full_params p = whisper_full_default_params(s.beam_search ? WHISPER_SAMPLING_BEAM_SEARCH : WHISPER_SAMPLING_GREEDY);
    p.greedy.best_of = s.best_of;
    p.beam_search.beam_size = s.beam_size;
    p.beam_search.patience = -1.0f;
    p.n_threads = threads;
    p.translate = transcriber.config.translate;
    p.no_context = true;
    p.print_special = false;
    p.print_progress = false;
    p.print_realtime = false;
    p.print_timestamps = false;
    p.token_timestamps = true;
    p.thold_pt = 0.01f;
    p.thold_ptsum = 0.01f;
    p.initial_prompt = s.initial_prompt ? s.initial_prompt->c_str() : nullptr;
    p.language = s.language.c_str();
    p.detect_language = false;
    p.suppress_blank = true;
    p.suppress_nst = true;
    p.temperature = 0.0f;
    p.temperature_inc = 0.2f;
    p.entropy_thold = 2.4f;
    p.logprob_thold = -1.0f;
    p.no_speech_thold = 0.6f;
    p.encoder_begin_callback = gate_callback;
    p.encoder_begin_callback_user_data = &gate;
    const activity::ControlHandle job = activity::current_job();
    if (job) {
        p.abort_callback = abort_callback;
        p.abort_callback_user_data = job.get();
    }

    const auto began = std::chrono::steady_clock::now();
    const int rc = whisper_full_with_state(state.context(), state.state(), p, samples.data() + first, int(last - first));
    if (job && job->cancel.load()) return fail(activity::cancelled());
    if (rc != 0) return fail_fmt("whisper failed: {}", engine_failure_name(rc));

    const int n = whisper_full_n_segments_from_state(state.state());
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    auto log = util::log::get(kLogSource);
    log->debug("decoded {:.1f}-{:.1f}s ({}, beam {}): {} segments, {} encoder pass(es), {:.2f}s", chunk_start, chunk_end,
               language ? *language : "auto", beam_size, n, gate.passes, took);

    DecodedChunk out;
    out.encoder_passes = gate.passes;
    for (int i = 0; i < n; ++i) {
        const char* raw = whisper_full_get_segment_text_from_state(state.state(), i);
        if (!raw) continue;
        const std::string lossy = base::utf8_lossy(raw);
        const std::string text{trim(lossy)};
        if (text.empty()) continue;

        const double start = chunk_start + double(whisper_full_get_segment_t0_from_state(state.state(), i)) / 100.0;
        const double raw_end = std::min(chunk_start + double(whisper_full_get_segment_t1_from_state(state.state(), i)) / 100.0, chunk_end);
        const double end = std::max(raw_end, start + 0.1);

        std::vector<detail::RawToken> tokens;
        const int nt = whisper_full_n_tokens_from_state(state.state(), i);
        for (int j = 0; j < nt; ++j) {
            const char* tt = whisper_full_get_token_text_from_state(state.context(), state.state(), i, j);
            const whisper_token_data d = whisper_full_get_token_data_from_state(state.state(), i, j);
            tokens.push_back({tt ? std::string(tt) : std::string(), d.p, d.t0, d.t1});
        }
        auto assembled = detail::assemble_words(tokens, chunk_start);
        const float no_speech = whisper_full_get_segment_no_speech_prob_from_state(state.state(), i);
        if (detail::hallucination_rule(text, assembled.confidence, no_speech) != 0) {
            // The words themselves stay out of the log: it goes out with crash reports and feedback.
            log->debug("dropping likely hallucination {:.1f}s ({} bytes, p={:.2f}, nosp={:.2f})", start, text.size(),
                       assembled.confidence, no_speech);
            continue;
        }
        for (auto& w : assembled.words) {
            w.start = std::clamp(w.start, start, std::max(raw_end, start));
            w.end = std::clamp(w.end, w.start, std::max(raw_end, w.start));
        }
        EngineSegment seg;
        seg.text = text;
        seg.words = std::move(assembled.words);
        seg.lang = language;
        seg.confidence = assembled.confidence;
        seg.start = start;
        seg.end = end;
        out.segments.push_back(std::move(seg));
    }
    return out;
}

}  // namespace sorvik::transcribe::whisper
