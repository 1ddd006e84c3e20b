/*
 * Sends one track to the remote or the local engine and prepares what surrounds that call:
 * language hint, vocabulary prompt, scaled progress and timestamped text. The Transcriber passed
 * in holds the settings and the loaded models, so calls that share it reuse a model once it is
 * loaded. transcribe_file chains the steps from decoding through prompt and engine to the joined
 * lines. identify_speakers works on lines an engine has already returned and needs the samples
 * they came from.
 */
#include "transcribe/track.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "decode/decode.hpp"
#include "project/project.hpp"
#include "transcribe/remote.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace sorvik::transcribe {

void TrackProgress::operator()(std::string_view stage, float fraction) const {
    if (!caller) return;
    // The NaN test is separate because std::clamp hands a NaN back unchanged.
    const float f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
    // With index 1 and count 2, a fraction of 0.5 becomes (0.5 + 1) / 2 = 0.75; count must not be
    // 0.
    caller(fmt::format("{} \u2014 {}", stage, track_name), (f + float(index)) / float(count));
}

TranscribeProgress TrackProgress::callback() const {
    // The lambda holds its own copy of the adapter, so the callback stays usable after this object
    // is gone.
    return [self = *this](std::string_view stage, float fraction) { self(stage, fraction); };
}

void report_progress(const TrackProgress& track, std::string_view stage, float fraction) { track(stage, fraction); }

std::optional<std::string> language_hint(const config::TranscriptionConfig& config) {
    std::string lang = util::lowercase(base::trim_unicode_space(config.language));
    if (lang.empty() || lang == "auto") return std::nullopt;
    return lang;
}

Result<std::vector<EngineSegment>> transcribe_track(Transcriber& transcriber, std::span<const float> samples,
                                                    std::string_view prompt, const TranscribeProgress& caller) {
    // The engines report unconditionally; a caller without a callback gets one that drops it.
    const TranscribeProgress progress = caller ? caller : TranscribeProgress([](std::string_view, float) {});
    const auto& settings = transcriber.config.transcription;
    const auto hint = language_hint(settings);
    // This branch returns before the model load below, so a remote run needs no local model.
    if (settings.engine == config::TranscriptionEngine::OpenAi) {
        auto lines = SORVIK_TRY(openai::transcribe(transcriber.config, samples, hint, prompt, progress));
        // The service names no language per line; the one the user asked for is what was spoken.
        if (hint)
            for (auto& line : lines)
                if (!line.lang) line.lang = *hint;
        return lines;
    }
    if (!transcriber.whisper) transcriber.whisper = SORVIK_TRY(whisper::load_model(settings, progress));
    return whisper::transcribe_audio(*transcriber.whisper, samples, hint, prompt, progress);
}

std::optional<std::vector<diarize::DiarizedSpeaker>> identify_speakers(Transcriber& transcriber,
                                                                       std::vector<EngineSegment>& lines,
                                                                       std::span<const float> samples,
                                                                       std::string_view prefix,
                                                                       const TrackProgress& progress) {
    const auto& settings = transcriber.config.transcription;
    // None means that no separation ran, which a caller can tell from an empty list of speakers.
    if (!settings.diarize_remote) return std::nullopt;
    if (!ensure_diarizer(transcriber.diarizer, progress.callback())) return std::nullopt;
    // The start of the track's share, not passed through the adapter's formula.
    if (progress.caller)
        progress.caller(fmt::format("{} \u2014 {}", "Identifying speakers", progress.track_name),
                        float(progress.index) / float(progress.count));
    // The limit is capped at 65536 before it is narrowed; where unsigned has 32 bits, a setting of
    // 4294967296 would otherwise become 0.
    auto rows = diarize::diarize(*transcriber.diarizer.diarizer, lines, samples,
                                 unsigned(std::min<std::uint64_t>(settings.max_speakers, 1u << 16)), prefix);
    util::log::get("sorvik::transcribe")->info("diarization found {} speaker(s)", rows.size());
    return rows;
}

namespace {

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// A project participant written as "Name (role)", "Name, role" or "Name — role" gives the name.
std::string participant_name(std::string_view entry) {
    // A mark that is absent gives npos, the largest value, so the minimum ignores it. "Name
    // (role), team" is cut at "(" and trimmed to "Name".
    std::size_t cut = entry.size();
    for (std::string_view mark : {std::string_view("("), std::string_view(","), std::string_view("\u2014")})
        cut = std::min(cut, entry.find(mark));
    return trimmed(entry.substr(0, cut));
}

}  // namespace

// The order of the entries is a priority: the cut at 600 characters drops the tail, so the
// `vocabulary` setting is lost before the meeting's own names.
std::string build_prompt(const std::vector<std::string>& vocabulary, const model::MeetingMeta* meeting) {
    std::vector<std::string> entries;
    if (meeting) {
        for (const auto& p : meeting->participants) entries.push_back(trimmed(p));
        if (auto title = trimmed(meeting->title); !title.empty()) entries.push_back(std::move(title));
        if (meeting->project) {
            // A project that does not load is passed over, and the prompt is built from the rest.
            if (auto project = project::load(*meeting->project)) {
                for (const auto& p : project->participants) entries.push_back(participant_name(p));
                for (const auto& v : project->vocabulary) entries.push_back(trimmed(v));
            }
        }
    }
    for (const auto& v : vocabulary) entries.push_back(trimmed(v));
    // Empties go first, so that equal entries with an empty one between them become neighbours for
    // the next step.
    std::erase_if(entries, [](const std::string& e) { return e.empty(); });
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    if (entries.empty()) return {};
    std::string joined;
    for (const auto& e : entries) {
        if (!joined.empty()) joined += ", ";
        joined += e;
    }
    // Cut at 600 characters, never inside one.
    std::size_t at = 0, count = 0;
    // Counts UTF-8 sequences, not bytes. A reported length of 0 still moves on by one byte, which
    // keeps the loop from standing still.
    while (at < joined.size() && count < 600) {
        const std::size_t len = base::utf8_sequence_length(joined, at);
        at += len == 0 ? 1 : len;
        ++count;
    }
    joined.resize(at);
    // The full stop is added after the cut, so the prompt can reach 601 characters.
    return joined + ".";
}

std::vector<std::string> timestamped_lines(const std::vector<EngineSegment>& segments) {
    std::vector<std::string> lines;
    lines.reserve(segments.size());
    for (const auto& s : segments) {
        // A negative or NaN start fails the comparison and becomes 0, which keeps it out of the
        // conversion to unsigned.
        const std::uint64_t t = s.start > 0 ? std::uint64_t(std::floor(s.start)) : 0;
        // 3599.9 s gives "59:59" and 3725 s gives "01:02:05".
        const std::string time = t < 3600 ? fmt::format("{:02}:{:02}", t / 60, t % 60)
                                          : fmt::format("{:02}:{:02}:{:02}", t / 3600, t % 3600 / 60, t % 60);
        lines.push_back(fmt::format("[{}] {}", time, s.text));
    }
    return lines;
}

Result<std::string> transcribe_file(const config::Config& config, Transcriber& transcriber,
                                    const std::filesystem::path& path, const TranscribeProgress& progress) {
    auto samples = decode::decode_to_mono(path, whisper::kSampleRate);
    if (!samples) return fail(std::move(samples).error().context(fmt::format("decoding {}", base::display(path))));
    // Too short a file is a success with empty text, returned before any model is loaded.
    if (samples->size() < 16000) return std::string();
    // The vocabulary comes from `config`, while engine and language come from the settings inside
    // the transcriber.
    const std::string prompt = build_prompt(config.transcription.vocabulary);
    auto segments = SORVIK_TRY(transcribe_track(transcriber, *samples, prompt, progress));
    std::string text;
    for (const auto& line : timestamped_lines(segments)) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace sorvik::transcribe
