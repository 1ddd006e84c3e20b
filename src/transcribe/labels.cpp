/*
 * Settles who spoke each transcribed line and carries the voices found, as rows of label, seconds
 * and optional profile, on to recognition and learning. label_mic_lines and label_remote_lines
 * rewrite the labels in the caller's lines and return the rows. recognise_voices matches those
 * rows against the known voices and writes the meeting's profiles, and learn_own_voice may update
 * the user's stored voice. Labels must be final before recognition, because names and profiles are
 * keyed by them. A missing profile or speaker model reduces what can be recognised but does not
 * stop labelling.
 */
#include "transcribe/labels.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/utf8.hpp"
#include "util/log.hpp"

namespace sorvik::transcribe {

namespace {

auto logger() { return util::log::get("sorvik::transcribe"); }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A row without a profile counts as 0, which is below each similarity threshold.
float similarity_to(const Voice& voice, const DiarizedSpeaker& row) {
    return row.profile ? voice_similarity(voice.embedding, *row.profile) : 0.0f;
}

// The row most like the user's voice at `kMeSimilarity` or more; a later row wins a tie.
std::optional<std::size_t> most_like_me(const std::vector<DiarizedSpeaker>& rows, const Voice& me) {
    std::optional<std::size_t> best;
    float best_sim = 0.0f;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].profile) continue;
        const float sim = similarity_to(me, rows[i]);
        if (sim < kMeSimilarity) continue;
        // The negated comparison lets an equal score replace the earlier row.
        if (!best || !(best_sim > sim)) {
            best = i;
            best_sim = sim;
        }
    }
    return best;
}

// Every line "ME", and one row for all of them with a profile from their ranges when the speaker
// model is at hand. With speaker separation off the model is used only if it is already present,
// so such a run never goes to the network for it.
DiarizedSpeaker single_voice(Transcriber& transcriber, std::vector<EngineSegment>& lines,
                             std::span<const float> samples, const TrackProgress& progress) {
    DiarizedSpeaker row{.label = "ME", .profile = {}, .secs = 0.0};
    std::vector<std::pair<double, double>> ranges;
    for (auto& line : lines) {
        // Overwrites whatever label the line had, including those left by an earlier separation
        // attempt.
        line.speaker = "ME";
        row.secs += line.end - line.start;
        ranges.emplace_back(line.start, line.end);
    }
    const auto use = transcriber.config.transcription.diarize_remote ? SpeakerModelUse::Download
                                                                     : SpeakerModelUse::PresentOnly;
    // When no model is available the row keeps an empty profile, and both recognise and learn_into
    // then pass over it.
    if (ensure_diarizer(transcriber.diarizer, progress.callback(), use))
        row.profile = diarize::embed_ranges(*transcriber.diarizer.diarizer, samples, ranges);
    return row;
}

}  // namespace

// This is a cosine similarity only for unit-length embeddings, since nothing is divided by the
// lengths. Unlike fbank::dot, it refuses vectors of different sizes instead of comparing their
// common part.
float voice_similarity(std::span<const float> a, std::span<const float> b) {
    if (a.size() != b.size() || a.empty()) return 0.0f;
    float sum = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// The pointer refers into the caller's storage and is valid only until that storage is changed or
// reallocated.
const Voice* own_voice(std::span<const Voice> known) {
    const auto it = std::find_if(known.begin(), known.end(), [](const Voice& v) { return v.me; });
    return it == known.end() ? nullptr : &*it;
}

std::vector<std::string> minor_mic_speakers(const std::vector<DiarizedSpeaker>& rows, std::string_view chosen,
                                            double threshold) {
    std::vector<std::string> minor;
    for (const auto& row : rows)
        if (row.label != chosen && row.secs < threshold) minor.push_back(row.label);
    return minor;
}

// With prefix "R", lines labelled b, none, a, b become R1, R, R2, R1.
bool number_service_labels(std::vector<EngineSegment>& lines, std::string_view prefix) {
    if (std::none_of(lines.begin(), lines.end(), [](const EngineSegment& l) { return l.speaker.has_value(); }))
        return false;
    // Holds the service's own labels; a label's position here plus one is its number.
    std::vector<std::string> seen;
    for (auto& line : lines) {
        if (!line.speaker) {
            line.speaker = std::string(prefix);
            continue;
        }
        auto it = std::find(seen.begin(), seen.end(), *line.speaker);
        // insert returns an iterator into the possibly reallocated vector, so the subtraction
        // below stays valid.
        if (it == seen.end()) it = seen.insert(seen.end(), *line.speaker);
        line.speaker = fmt::format("{}{}", prefix, (it - seen.begin()) + 1);
    }
    return true;
}

// Works in three steps: voices with little speech are merged into a chosen one, the user is picked
// among those left, and then everything is renamed. Lines may already carry merged labels when
// nothing is returned, so the caller must relabel them, as label_mic_lines does with single_voice.
std::optional<std::vector<DiarizedSpeaker>> settle_mic_voices(std::vector<EngineSegment>& lines,
                                                              std::vector<DiarizedSpeaker> rows, const Voice* me,
                                                              std::string_view shared_mic) {
    // A shared room or a stored user voice lowers the speech a separate voice needs from 10 to 4
    // seconds.
    const double threshold = (shared_mic == "room" || me) ? 4.0 : 10.0;
    // Puts the voice with the most speech first, which the default choice and the half-of-total
    // test below rely on. Equal times keep their order.
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.secs > b.secs; });
    if (rows.empty()) return std::nullopt;

    // Short voices are folded into the row that resembles the user, or into the longest one if
    // none does. The chosen row is exempt from the threshold, so at least one row survives.
    std::size_t chosen = 0;
    if (me)
        if (auto like = most_like_me(rows, *me)) chosen = *like;
    const std::string chosen_label = rows[chosen].label;
    const auto minor = minor_mic_speakers(rows, chosen_label, threshold);
    const auto is_minor = [&](const std::string& label) {
        return std::find(minor.begin(), minor.end(), label) != minor.end();
    };
    for (auto& line : lines)
        if (line.speaker && is_minor(*line.speaker)) line.speaker = chosen_label;
    std::erase_if(rows, [&](const DiarizedSpeaker& row) { return is_minor(row.label); });
    if (rows.size() <= 1) return std::nullopt;

    std::optional<std::string> user;
    if (me) {
        // Searched again because erasing rows may have moved the earlier index. If no remaining
        // voice is similar enough, nobody becomes "ME".
        if (auto like = most_like_me(rows, *me)) user = rows[*like].label;
    } else {
        double total = 0.0;
        for (const auto& row : rows) total += row.secs;
        // Without a stored voice, the longest speaker is taken as the user only with at least half
        // of the time. With 60, 30 and 20 s, 60 reaches 55 and qualifies; with 40, 30 and 20 s, 40
        // misses 45 and does not.
        if (rows.front().secs >= total / 2.0) user = rows.front().label;
    }

    std::vector<std::pair<std::string, std::string>> renamed;  // old label → new, first appearance order
    std::size_t next = 1;
    for (const auto& line : lines) {
        if (!line.speaker) continue;
        if (std::any_of(renamed.begin(), renamed.end(), [&](const auto& r) { return r.first == *line.speaker; }))
            continue;
        // An empty user compares unequal to any label. The counter advances only for the other
        // voices, so "ME" leaves no gap in the numbering.
        renamed.emplace_back(*line.speaker, *line.speaker == user ? std::string("ME") : fmt::format("L{}", next++));
    }
    const auto new_label = [&](const std::string& old) -> std::optional<std::string> {
        for (const auto& [from, to] : renamed)
            if (from == old) return to;
        return std::nullopt;
    };
    // Each line is renamed once, from the finished table, because old and new labels overlap. With
    // L2 to L1 and L1 to ME, replacing one label after another across all lines would turn the L2
    // lines into ME as well.
    for (auto& line : lines)
        if (line.speaker)
            if (auto label = new_label(*line.speaker)) line.speaker = *label;
    for (auto& row : rows)
        if (auto label = new_label(row.label)) row.label = *label;
    return rows;
}

std::vector<DiarizedSpeaker> label_remote_lines(std::string_view prefix, Transcriber& transcriber,
                                                std::vector<EngineSegment>& lines, std::span<const float> samples,
                                                const TrackProgress& progress) {
    // Labels from the service are kept as they are grouped, and no rows are returned, so these
    // voices get neither profiles nor recognised names.
    if (number_service_labels(lines, prefix)) return {};
    const auto start = std::chrono::steady_clock::now();
    std::vector<DiarizedSpeaker> rows;
    if (auto found = identify_speakers(transcriber, lines, samples, prefix, progress)) {
        rows = std::move(*found);
    } else {
        for (auto& line : lines) line.speaker = std::string(prefix);
    }
    logger()->info("speakers: {:.1f}s", seconds_since(start));
    return rows;
}

MicLabels label_mic_lines(std::string_view shared_mic, Transcriber& transcriber, std::vector<EngineSegment>& lines,
                          std::span<const float> samples, std::span<const Voice> known,
                          const TrackProgress& progress, const meeting::MeetingEntry& meeting) {
    MicLabels out;
    // The setting already says that only the user speaks, so separation is skipped and learning is
    // allowed at once.
    if (shared_mic == "me") {
        out.learn = true;
        out.rows.push_back(single_voice(transcriber, lines, samples, progress));
        return out;
    }
    const auto start = std::chrono::steady_clock::now();
    const Voice* me = own_voice(known);
    auto found = identify_speakers(transcriber, lines, samples, "L", progress);
    if (found) {
        // Has to be read before the rows are moved into settle_mic_voices below. Two voices that
        // are later merged into one still leave learn false, since the audio may hold someone
        // else's speech.
        out.learn = found->size() == 1;
        for (const auto& row : *found) {
            const std::string similar =
                (me && row.profile) ? fmt::format(", similarity to you {:.2f}", similarity_to(*me, row)) : "";
            logger()->info("microphone voice {}: {:.0f}s{}", row.label, row.secs, similar);
        }
        if (auto several = settle_mic_voices(lines, std::move(*found), me, shared_mic)) {
            std::vector<std::string> labels;
            for (const auto& row : *several) labels.push_back(row.label);
            meeting::append_log(meeting,
                                fmt::format("several people spoke into the microphone: {}", fmt::join(labels, ", ")));
            out.rows = std::move(*several);
            out.learn = false;
            logger()->info("microphone speakers: {:.1f}s", seconds_since(start));
            return out;
        }
    }
    logger()->info("microphone speakers: {:.1f}s", seconds_since(start));
    // Reached when separation gave nothing or settled on one voice; each line then becomes "ME".
    out.rows.push_back(single_voice(transcriber, lines, samples, progress));
    return out;
}

Recognition recognise(const std::vector<DiarizedSpeaker>& rows, std::span<const Voice> known) {
    Recognition out;
    for (const auto& row : rows) {
        if (!row.profile) continue;
        // Stored before the checks below, so "ME" and unrecognised voices also get a profile in
        // the meeting.
        out.voices.speakers[row.label] = SpeakerProfile{.embedding = *row.profile, .secs = row.secs};
        if (row.label == "ME") continue;
        const auto match = voices::best_match(known, *row.profile);
        // Only the best match is considered. If that is the user's own voice, the row stays
        // unnamed rather than taking the runner-up.
        if (!match || match->second < kKnownSimilarity || known[match->first].me) continue;
        const auto& voice = known[match->first];
        logger()->info("{} sounds like {} ({:.2f})", row.label, voice.name, match->second);
        out.names[row.label] = voice.name;
    }
    // One name per meeting: the label that sorts first keeps it.
    std::vector<std::string> given;
    // The map iterates in string order, where "R10" comes before "R2". If R1 and R2 matched the
    // same person, R1 keeps the name and R2 loses it. erase returns the next entry, so the
    // iterator advances only in the other branch.
    for (auto it = out.names.begin(); it != out.names.end();) {
        if (std::find(given.begin(), given.end(), it->second) != given.end()) {
            it = out.names.erase(it);
        } else {
            given.push_back(it->second);
            ++it;
        }
    }
    return out;
}

std::map<std::string, std::string> recognise_voices(const std::vector<DiarizedSpeaker>& rows,
                                                    std::span<const Voice> known,
                                                    const meeting::MeetingEntry& meeting) {
    auto found = recognise(rows, known);
    // A failed write is only logged, and the names found are still returned.
    if (auto written = voices::write_json_meeting_voices(voices::meeting_voices_path(meeting.dir), found.voices);
        !written)
        logger()->warn("writing the meeting's voices: {}", written.error().full());
    return std::move(found.names);
}

bool learn_into(const std::vector<DiarizedSpeaker>& rows, bool learn, std::vector<Voice>& known,
                const model::MeetingMeta& meta) {
    if (!learn) return false;
    // Takes the first sufficiently long "ME" row; if it has no profile, nothing is learned.
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [](const DiarizedSpeaker& r) { return r.label == "ME" && r.secs >= kLearnSecs; });
    if (row == rows.end() || !row->profile) return false;
    // A stored voice is updated only by a profile of the same size with a similarity of at least
    // 0.45, so that another person at the microphone does not shift it. With no stored voice this
    // check is skipped.
    if (const Voice* me = own_voice(known)) {
        if (me->embedding.size() != row->profile->size() || voice_similarity(me->embedding, *row->profile) < kLearnSimilarity)
            return false;
    }
    const auto user = base::trim_unicode_space(meta.user_name);
    // May change the vector that own_voice pointed into, so that pointer must not be used after
    // this call.
    voices::learn_voice(known, user.empty() ? std::string_view("Me") : user, *row->profile, true);
    return true;
}

void learn_own_voice(const std::vector<DiarizedSpeaker>& rows, bool learn, std::vector<Voice>& known,
                     const meeting::MeetingEntry& meeting) {
    // Saving happens only when the list was changed.
    if (!learn_into(rows, learn, known, meeting.meta)) return;
    if (auto saved = voices::save_known_voices(known); !saved)
        logger()->warn("saving the known voices: {}", saved.error().full());
}

}  // namespace sorvik::transcribe
