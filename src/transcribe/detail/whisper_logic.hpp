// The pure decisions inside the Whisper engine wrapper, apart from the engine so that tests can
// drive them with tables: word assembly, the hallucination filter, the encoder gate, the decoding
// settings, the GPU setting, the chunk language and the span re-decode.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transcribe/whisper.hpp"

namespace sorvik::transcribe::whisper::detail {

struct RawToken {
    std::string bytes;
    float p = 0.0f;
    std::int64_t t0 = 0;  // engine centiseconds from the chunk start
    std::int64_t t1 = 0;
};

struct AssembledWords {
    std::vector<EngineWord> words;
    float confidence = 0.0f;
};

AssembledWords assemble_words(const std::vector<RawToken>& tokens, double chunk_start);

// 0 when the line is kept, else the number of the rule that drops it.
int hallucination_rule(std::string_view trimmed_text, float confidence, float no_speech);

// The gate's decision with the end of the last decoded segment (centiseconds), if any.
bool gate_allows(GateRecord& gate, std::optional<std::int64_t> last_segment_end);

struct ChunkSettings {
    bool beam_search = false;
    int beam_size = 1;  // beams for beam search
    int best_of = 1;    // greedy
    std::optional<std::string> initial_prompt;
    std::string language;  // "auto" without a hint
};

ChunkSettings chunk_settings(const std::optional<std::string>& language, std::string_view prompt,
                             std::uint64_t beam_size);

std::optional<std::pair<std::int32_t, std::string>> parse_gpu_device_in(std::string_view setting,
                                                                        const std::vector<GpuDevice>& devices);
GpuChoice gpu_choice_in(const config::TranscriptionConfig& config, const std::vector<GpuDevice>& devices);
std::string gpu_list_text(const std::vector<GpuDevice>& devices);

using DetectFn = std::function<std::optional<LanguageGuess>(double start, double end)>;
using QuietFn = std::function<double(double from_centre, double to_centre)>;

std::vector<LanguageWindow> identify_chunk_language_with(const DetectFn& detect, const QuietFn& boundary,
                                                         double chunk_start, double chunk_end,
                                                         const std::vector<std::string>& configured,
                                                         std::vector<std::string>& heard,
                                                         std::optional<std::string>& previous,
                                                         const std::optional<LanguageGuess>& whole_chunk);

// The boundary between two window centres: the middle of the quietest 0.2 s stretch (steps of
// 0.1 s) from `from` that ends by `to` and the track's end; `to` when none fits.
double quietest_boundary(std::span<const float> samples, double from, double to);

using DecodeFn = std::function<Result<DecodedChunk>(std::uint64_t beam_size)>;

Result<SpanResult> check_chunk_language_with(const DecodeFn& decode, double start, double end,
                                             const std::optional<std::string>& language, std::string_view prompt,
                                             std::uint64_t beam_size);

std::vector<EngineSegment> remove_prompt_echoes(std::vector<EngineSegment> segments, std::string_view prompt);

}  // namespace sorvik::transcribe::whisper::detail

namespace sorvik::transcribe::whisper::detail {

// Text helpers over UTF-8 (invalid bytes read as U+FFFD).
std::u32string to_u32(std::string_view text);
std::string to_utf8(std::u32string_view text);
std::string lower(std::string_view text);  // Unicode lower case, code point by code point
bool is_alnum(char32_t c);                 // a letter or number of any script
bool is_alpha(char32_t c);                 // a letter of any script

}  // namespace sorvik::transcribe::whisper::detail
