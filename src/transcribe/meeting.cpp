/*
 * Produces one time-ordered transcript from a meeting's separate audio tracks and stores it with
 * the meeting. transcribe_meeting reads each track at 16 kHz, transcribes and labels it, and
 * gathers lines, voice rows, level envelopes and language times across the tracks. Only then are
 * echoes removed, repeated sentences dropped and the lines sorted and numbered. The raw transcript
 * is written before voices, meeting data and the rendered text, so a failure in those later steps
 * comes after it is on disk.
 */
#include "transcribe/meeting.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "audio/resample.hpp"
#include "audio/speech.hpp"
#include "audio/writer.hpp"
#include "base/utf8.hpp"
#include "meeting/update.hpp"
#include "render/render.hpp"
#include "transcribe/labels.hpp"
#include "transcribe/voices.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace sorvik::transcribe {

namespace {

constexpr std::uint32_t kRate = audio::kSpeechRateHz;
constexpr float kSilentPeak = 0.003f;

std::string_view track_file_name(model::TrackKind kind) {
    switch (kind) {
        case model::TrackKind::Mic: return "mic.wav";
        case model::TrackKind::System: return "system.wav";
        case model::TrackKind::Mixed: return "audio.wav";
    }
    // Covers an enum value outside the three named ones.
    return "audio.wav";
}

Result<std::vector<float>> read_track_16k(const std::filesystem::path& path) {
    auto wav = SORVIK_TRY(audio::read_wav_mono(path));
    // Audio already at the target rate is returned without resampling.
    if (wav.sample_rate == kRate) return std::move(wav.samples);
    auto resampler = SORVIK_TRY(audio::stream_resampler_new(wav.sample_rate, kRate));
    std::vector<float> out;
    audio::stream_resampler_process(resampler, wav.samples, out);
    // The flush delivers the samples the resampler still holds; without it the end of the track
    // would be missing.
    audio::stream_resampler_flush(resampler, out);
    return out;
}

// Empty input, or input of nothing but NaN, gives 0 and therefore counts as silent.
float peak_of(std::span<const float> samples) {
    float peak = 0.0f;
    for (float s : samples)
        if (!std::isnan(s)) peak = std::max(peak, std::fabs(s));
    return peak;
}

}  // namespace

std::string_view track_display_name(model::TrackKind kind) {
    switch (kind) {
        case model::TrackKind::Mic: return "your microphone";
        case model::TrackKind::System: return "remote participants";
        case model::TrackKind::Mixed: return "the recording";
    }
    return "the recording";
}

// Splits after each end mark and drops a sentence equal to the one just before it, ignoring case
// and surrounding space. "Yes. yes. No." becomes "Yes. No.", while "Yes. No. Yes." is unchanged
// because only neighbours are compared.
std::string drop_repeated_sentences(std::string_view text) {
    static constexpr std::array<std::string_view, 6> kEnds = {".", "!", "?", "\u3002", "\uff01", "\uff1f"};
    std::vector<std::string> sentences;
    std::string current;
    std::size_t i = 0;
    while (i < text.size()) {
        // At least one byte is taken, so the loop advances even if the reported length is 0.
        // substr shortens a sequence cut off at the end of the text.
        const std::size_t len = std::max<std::size_t>(1, base::utf8_sequence_length(text, i));
        const std::string_view ch = text.substr(i, len);
        current += ch;
        i += ch.size();
        if (std::find(kEnds.begin(), kEnds.end(), ch) != kEnds.end()) sentences.push_back(std::exchange(current, {}));
    }
    // Text after the last end mark counts as a sentence too, unless it is only space.
    if (!base::trim_unicode_space(current).empty()) sentences.push_back(std::move(current));

    std::string kept;
    std::optional<std::string> last;
    for (const auto& sentence : sentences) {
        auto key = util::lowercase(base::trim_unicode_space(sentence));
        if (last && *last == key) continue;
        // The original sentence is appended with its leading space, which keeps the spacing of the
        // text; the lowercased key serves only for comparison.
        kept += sentence;
        last = std::move(key);
    }
    return std::string(base::trim_unicode_space(kept));
}

// Rounds to two decimals, halves away from zero: 12.3456 becomes 12.35.
double round_centi(double value) { return std::round(value * 100.0) / 100.0; }

std::vector<model::Segment> assemble_segments(const std::vector<TrackLine>& lines) {
    std::vector<model::Segment> out;
    out.reserve(lines.size());
    for (const auto& [kind, line] : lines) {
        model::Segment s;
        // Ids run from 1 in the order of the lines, so the lines must be sorted before this is
        // called.
        s.id = out.size() + 1;
        s.start = round_centi(line.start);
        s.end = round_centi(line.end);
        s.speaker = line.speaker.value_or("S");
        s.track = kind;
        s.text = line.text;
        if (line.confidence) s.confidence = float(round_centi(*line.confidence));
        s.lang = line.lang;
        out.push_back(std::move(s));
    }
    return out;
}

// An empty map gives no language. On a tie the code that sorts first wins, because a later one
// must have strictly more seconds. A lone language with 0 seconds is still chosen.
std::optional<std::string> dominant_language(const std::map<std::string, double>& seconds) {
    std::optional<std::string> best;
    double most = 0.0;
    for (const auto& [lang, secs] : seconds)
        if (!best || secs > most) {
            best = lang;
            most = secs;
        }
    return best;
}

std::string engine_name(const config::TranscriptionConfig& settings) {
    if (settings.engine == config::TranscriptionEngine::OpenAi) return fmt::format("openai ({})", settings.openai_model);
    return fmt::format("whisper.cpp ({})", settings.whisper_model);
}

Result<model::Transcript> transcribe_meeting(const config::Config& settings, Transcriber& transcriber,
                                             meeting::MeetingEntry& meeting, const TranscribeProgress& progress) {
    const auto tracks = meeting::audio_tracks(meeting);
    // Checked before the status changes, so a meeting without tracks is not marked as being
    // transcribed.
    if (tracks.empty()) return fail(ErrorChain::msg(fmt::format("meeting {} has no audio tracks", meeting.meta.id)));
    SORVIK_TRY_VOID(meeting::update_status(meeting, model::MeetingStatus::Transcribing, std::nullopt));
    const std::string prompt = build_prompt(settings.transcription.vocabulary, &meeting.meta);
    auto known = voices::load_known_voices();

    std::vector<TrackLine> collected;
    std::map<std::string, double> language_secs;
    std::map<model::TrackKind, std::vector<float>> envelopes;
    std::vector<DiarizedSpeaker> rows;
    bool learn = false;

    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& [kind, path] = tracks[i];
        // An error from the checkpoint ends the run between tracks, before anything of the
        // transcript is written.
        SORVIK_TRY_VOID(activity::checkpoint_current());
        const TrackProgress track{.caller = progress, .track_name = std::string(track_display_name(kind)),
                                  .index = i, .count = tracks.size()};
        auto samples = SORVIK_TRY(read_track_16k(path));
        // A track of less than one second (16000 samples) is passed over without a log entry or an
        // envelope.
        if (samples.size() < kRate) continue;
        // Taken before the silence test, so a silent track still supplies its envelope to the echo
        // step.
        envelopes[kind] = level_envelope(samples);
        if (peak_of(samples) < kSilentPeak) {
            meeting::append_log(meeting, fmt::format("{} is silent; skipped", track_file_name(kind)));
            continue;
        }
        auto lines = SORVIK_TRY(transcribe_track(transcriber, samples, prompt, track.callback()));
        // Seconds are added up per language over all tracks, and lines without a language are left
        // out.
        for (const auto& line : lines)
            if (line.lang) language_secs[*line.lang] += line.end - line.start;
        if (kind == model::TrackKind::Mic) {
            auto mic = label_mic_lines(settings.transcription.shared_mic, transcriber, lines, samples, known, track,
                                       meeting);
            // Set only by the microphone track; without one, learn stays false and no voice is
            // learned.
            learn = mic.learn;
            rows.insert(rows.end(), mic.rows.begin(), mic.rows.end());
        } else {
            auto found = label_remote_lines(kind == model::TrackKind::System ? "R" : "S", transcriber, lines,
                                            samples, track);
            rows.insert(rows.end(), found.begin(), found.end());
        }
        // The lines are moved out, so labelling and language counting have to be finished by now.
        for (auto& line : lines) collected.emplace_back(kind, std::move(line));
        SORVIK_TRY_VOID(activity::checkpoint_current());
    }

    // The envelopes are handed over only when both the microphone and the system track have one;
    // otherwise remove_echoes gets an empty optional.
    std::optional<EchoEnvelopes> both;
    if (envelopes.contains(model::TrackKind::Mic) && envelopes.contains(model::TrackKind::System))
        both = EchoEnvelopes{envelopes[model::TrackKind::Mic], envelopes[model::TrackKind::System]};
    if (const auto removed = remove_echoes(collected, both); removed > 0)
        meeting::append_log(meeting, fmt::format("removed {} echoed lines from the mic track", removed));
    // Done after echo removal, so remove_echoes receives the text as it was transcribed.
    for (auto& [kind, line] : collected) line.text = drop_repeated_sentences(line.text);
    // Equal starts keep the order of collection: mic, system, mixed, and the engine's order.
    std::stable_sort(collected.begin(), collected.end(),
                     [](const TrackLine& a, const TrackLine& b) { return a.second.start < b.second.start; });

    model::Transcript transcript;
    transcript.segments = assemble_segments(collected);
    transcript.language = dominant_language(language_secs);
    transcript.engine = engine_name(transcriber.config.transcription);
    SORVIK_TRY_VOID(util::write_json_within(meeting.dir, meeting::raw_transcript_path(meeting), transcript));

    // Runs before learning, so this meeting's voices are compared with the known voices as they
    // were loaded, not with a profile just blended from the same audio.
    auto names = recognise_voices(rows, known, meeting);
    learn_own_voice(rows, learn, known, meeting);
    std::error_code ignored;
    // Removes the transcript at the other path, separate from the raw one just written. A file
    // that does not exist is no error, and other errors are ignored.
    std::filesystem::remove(meeting::transcript_path(meeting), ignored);
    // The names are moved into the update and must not be read afterwards.
    SORVIK_TRY_VOID(meeting::update_transcribed(meeting, transcript.engine, transcript.language, std::move(names)));
    // Comes after update_transcribed, so rendering receives the meeting entry once that update has
    // succeeded.
    SORVIK_TRY_VOID(render::write_transcript_md(meeting, transcript));
    return transcript;
}

}  // namespace sorvik::transcribe
