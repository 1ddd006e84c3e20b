/*
 * Applies a user's corrections to a stored meeting: changing or deleting lines, moving them
 * between speakers, merging speakers, and replacing a word everywhere. Each editing function first
 * asks refuse_when_busy. Line and speaker edits then go through each_transcript, which changes the
 * raw and cleaned transcripts under one lock, and finish in close_edit, which stamps the record
 * and rewrites the Markdown files. replace_everywhere walks the files itself, and
 * assign_named_speaker picks a label and leaves the lines to set_lines_speaker. The Markdown is
 * rewritten last because it follows the stored records. State passes between steps through the
 * meeting's files and the entry `m`.
 */
#include "edits/edits.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "base/ascii.hpp"
#include "base/utf8.hpp"
#include "meeting/update.hpp"
#include "render/render.hpp"
#include "util/atomic.hpp"
#include "util/file_lock.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace fs = std::filesystem;

namespace sorvik::edits {

namespace {

bool selected(const Selection& ids, std::uint64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Called before the first write of each edit, so a refusal leaves the meeting as it was. Either
// condition alone is enough to refuse.
Status refuse_when_busy(const meeting::MeetingEntry& m) {
    if (meeting::is_busy(m) || meeting::locked_by_live_process(m))
        return fail_fmt("{} is being processed; edit the transcript when the processing is done", m.meta.id);
    return {};
}

// Both transcript files in order, each read, changed and written back; unreadable ones skipped.
// Returns which files were read (raw, cleaned).
Result<std::pair<bool, bool>> each_transcript(const meeting::MeetingEntry& m,
                                              const std::function<void(model::Transcript&)>& change) {
    // A flag is set only once its file has been read. One readable transcript is enough for the
    // edit to go on; with none, the caller gets an error.
    std::pair<bool, bool> read{false, false};
    // Without the lock, an edit from another program (the window and `sorvik edit` at once)
    // between this read and write would be overwritten by the copy read before it.
    auto lock = util::FileLock::take(meeting::transcript_lock_path(m), meeting::kUpdateLockWait);
    if (!lock) return fail(std::move(lock.error()).context("editing the transcript"));
    // The outer result reports that locking itself failed; an empty inner value means the lock was
    // still held elsewhere after kUpdateLockWait.
    if (!*lock)
        return fail_fmt("the transcript of {} is being changed by another program; nothing was changed, try again in a "
                        "moment",
                        m.meta.id);
    const fs::path files[] = {meeting::raw_transcript_path(m), meeting::transcript_path(m)};
    for (int i = 0; i < 2; ++i) {
        auto t = util::read_json<model::Transcript>(files[i]);
        if (!t) continue;
        (i == 0 ? read.first : read.second) = true;
        // `change` runs once per readable file, so up to twice per edit. A callback that counts
        // has to reset its counter at the start, as merge_speakers does.
        change(*t);
        // Each file is written before the next one is read, so a failure on the cleaned transcript
        // leaves the raw one already changed.
        SORVIK_TRY_VOID(util::write_json_within(m.dir, files[i], *t));
    }
    if (!read.first && !read.second) return fail_msg("this meeting has no transcript");
    return read;
}

// The record notes the time of the edit, and the Markdown files follow the changed records.
Status close_edit(meeting::MeetingEntry& m) {
    // Taken outside the callback, so the callback stores the same time however often it is run.
    const auto now = model::DateTime::now();
    SORVIK_TRY_VOID(meeting::update_with(m, [&](model::MeetingMeta& meta) { meta.edited_at = now; }));
    return render::rewrite_meeting_files(m);
}

// Splits typed text into lines, turning each run of white space into one space and dropping blank
// lines: "  a \t b\n\n c " gives "a b" and "c". The result is empty when the text holds nothing
// but white space, which edit_line relies on to reject it.
std::vector<std::string> clean_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // `<=` lets the last line through when no newline follows it; `start` then becomes size + 1
    // and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line;
        bool space = false;
        for (std::size_t i = start; i < end;) {
            const base::Utf8Char c = base::decode_utf8(text, i);
            // An invalid byte counts as a one-byte character that is not white space, so it is
            // kept unchanged and the loop still moves forward.
            const std::size_t len = c.valid ? c.length : 1;
            const bool ws = c.valid && base::trim_unicode_space(text.substr(i, len)).empty();
            if (ws) {
                space = true;
            } else {
                // The space is written only when another character follows, so none is left at the
                // start or end of a line.
                if (space && !line.empty()) line += ' ';
                space = false;
                line.append(text.substr(i, len));
            }
            i += len;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// An unchanged text leaves the `edited` mark as it was, so saving a line without altering it does
// not count as an edit.
void set_text(model::Segment& s, const std::string& text) {
    if (s.text == text) return;
    s.text = text;
    s.edited = true;
}

// Renames a key. If `into` already has an entry, that one stays and the value of `from` is
// dropped; if `from` is absent, nothing happens.
template <class Map>
void move_entry(Map& map, const std::string& from, const std::string& into) {
    auto it = map.find(from);
    if (it == map.end()) return;
    // The value has to be moved out first, because erasing invalidates the iterator.
    auto value = std::move(it->second);
    map.erase(it);
    map.try_emplace(into, std::move(value));
}

// Folds the voice profile of `from` into that of `into`. If `into` has none, it takes the profile
// over whole. If both exist, the embeddings are averaged by seconds of speech: 30 s kept and 10 s
// gone weigh 0.75 and 0.25. When the embeddings differ in length or the total is not positive, the
// kept profile stays unchanged and the other is dropped.
void merge_voices(const meeting::MeetingEntry& m, const std::string& from, const std::string& into) {
    auto voices = util::read_json<model::MeetingVoices>(meeting::voices_path(m));
    if (!voices) return;
    auto it = voices->speakers.find(from);
    if (it == voices->speakers.end()) return;
    model::SpeakerProfile gone = std::move(it->second);
    voices->speakers.erase(it);
    auto kept = voices->speakers.find(into);
    if (kept == voices->speakers.end()) {
        voices->speakers.emplace(into, std::move(gone));
    } else if (const double total = kept->second.secs + gone.secs;
               kept->second.embedding.size() == gone.embedding.size() && total > 0) {
        auto& e = kept->second.embedding;
        std::vector<double> mixed(e.size());
        double norm = 0;
        for (std::size_t i = 0; i < e.size(); ++i) {
            mixed[i] = e[i] * (kept->second.secs / total) + gone.embedding[i] * (gone.secs / total);
            norm += mixed[i] * mixed[i];
        }
        // Scales the mean back to unit length. The floor prevents a division by zero when the two
        // embeddings cancel out.
        norm = std::max(std::sqrt(norm), 1e-9);
        for (std::size_t i = 0; i < e.size(); ++i) e[i] = static_cast<float>(mixed[i] / norm);
        kept->second.secs = total;
    }
    // The merge itself stands in the transcript; only the voices file keeps the old profiles.
    if (auto saved = util::write_json_within(m.dir, meeting::voices_path(m), *voices); !saved)
        util::log::get("sorvik::edits")
            ->warn("saving the merged voices of {}: {}", m.meta.id, saved.error().full());
}

// The name shown for a label: for "ME" the record's name for it, the user's name, else "Me";
// otherwise the record's names (voice names overlaid with the non-blank speaker names), then the
// transcript's, else the generic name.
std::string shown_name(const meeting::MeetingEntry& m, const model::Transcript& t, const std::string& label) {
    if (label == "ME") {
        if (auto it = m.meta.speaker_names.find("ME"); it != m.meta.speaker_names.end() && !base::is_blank(it->second))
            return it->second;
        return base::is_blank(m.meta.user_name) ? "Me" : m.meta.user_name;
    }
    // A blank speaker name is not copied over, so it does not hide a voice name for the same
    // label.
    std::map<std::string, std::string> names = m.meta.voice_names;
    for (const auto& [l, n] : m.meta.speaker_names)
        if (!base::is_blank(n)) names[l] = n;
    // An entry found here settles the matter: if its voice name is blank the generic name is used,
    // and the transcript's own name is not consulted.
    if (auto it = names.find(label); it != names.end())
        return base::is_blank(it->second) ? model::speaker_display_name(label) : it->second;
    if (auto it = t.speakers.find(label); it != t.speakers.end() && !base::is_blank(it->second)) return it->second;
    return model::speaker_display_name(label);
}

}  // namespace

// One id takes the whole text joined into one line. With as many lines as ids, the k-th line goes
// to the k-th id, in the order of `ids` and not of the transcript. Otherwise the passage becomes
// one line: three ids and two typed lines put the joined text into the line of ids[0] and remove
// the other two.
Status edit_line(meeting::MeetingEntry& m, const Selection& ids, std::string_view text) {
    if (ids.empty()) return fail_msg("no line selected");
    const auto lines = clean_lines(text);
    if (lines.empty())
        return fail_msg(ids.size() == 1 ? "the line is empty \xE2\x80\x94 to remove it, delete it instead"
                                        : "the passage is empty \xE2\x80\x94 to remove it, delete its lines instead");
    SORVIK_TRY_VOID(refuse_when_busy(m));
    std::string joined;
    for (const auto& l : lines) render::append_joined(joined, l);
    SORVIK_TRY_VOID(each_transcript(m, [&](model::Transcript& t) {
        if (ids.size() == 1 || lines.size() == ids.size()) {
            for (auto& s : t.segments)
                for (std::size_t k = 0; k < ids.size(); ++k)
                    if (s.id == ids[k]) set_text(s, ids.size() == 1 ? joined : lines[k]);
            return;
        }
        auto first = std::find_if(t.segments.begin(), t.segments.end(), [&](auto& s) { return s.id == ids[0]; });
        if (first != t.segments.end()) {
            // The remaining line has to cover the time of those removed, so its end moves to the
            // latest finite end among the selected lines; its start stays.
            double end = first->end;
            for (auto& s : t.segments)
                if (selected(ids, s.id) && std::isfinite(s.end)) end = std::max(end, s.end);
            first->text = joined;
            first->end = end;
            first->edited = true;
        }
        std::erase_if(t.segments, [&](auto& s) { return s.id != ids[0] && selected(ids, s.id); });
    }));
    return close_edit(m);
}

// Lines that already carry `label` are passed over and do not gain the `edited` mark.
Status set_lines_speaker(meeting::MeetingEntry& m, const Selection& ids, const std::string& label) {
    SORVIK_TRY_VOID(refuse_when_busy(m));
    SORVIK_TRY_VOID(each_transcript(m, [&](model::Transcript& t) {
        for (auto& s : t.segments)
            if (selected(ids, s.id) && s.speaker != label) {
                s.speaker = label;
                s.edited = true;
            }
    }));
    return close_edit(m);
}

// Ids that match no line are ignored, and the remaining lines keep their ids.
Status delete_lines(meeting::MeetingEntry& m, const Selection& ids) {
    SORVIK_TRY_VOID(refuse_when_busy(m));
    SORVIK_TRY_VOID(each_transcript(m, [&](model::Transcript& t) {
        std::erase_if(t.segments, [&](auto& s) { return selected(ids, s.id); });
    }));
    return close_edit(m);
}

// Moves all that belongs to `from` over to `into`: transcript lines, names, voice profile and
// analysis entry. The lines are not marked `edited`, unlike in set_lines_speaker. A `from` that no
// line uses is not an error and gives 0.
Result<std::size_t> merge_speakers(meeting::MeetingEntry& m, const std::string& from, const std::string& into) {
    if (from == into) return fail_msg("pick another speaker");
    SORVIK_TRY_VOID(refuse_when_busy(m));
    std::size_t moved = 0;
    SORVIK_TRY_VOID(each_transcript(m, [&](model::Transcript& t) {
        // Starting again for each file makes the result the count of the last file read: with 5
        // lines moved in the raw transcript and 4 in the cleaned one, it is 4.
        moved = 0;
        for (auto& s : t.segments)
            if (s.speaker == from) {
                s.speaker = into;
                ++moved;
            }
        move_entry(t.speakers, from, into);
    }));
    SORVIK_TRY_VOID(meeting::update_with(m, [&](model::MeetingMeta& meta) {
        move_entry(meta.speaker_names, from, into);
        move_entry(meta.voice_names, from, into);
    }));

    merge_voices(m, from, into);

    if (auto analysis = meeting::load_analysis(m)) {
        auto& list = analysis->speakers;
        auto gone = std::find_if(list.begin(), list.end(), [&](auto& s) { return s.label == from; });
        if (gone != list.end()) {
            // Taken out before the erase, and `kept` is looked up after it, since erasing can
            // shift the entries or invalidate iterators.
            model::SpeakerSummary entry = std::move(*gone);
            list.erase(gone);
            auto kept = std::find_if(list.begin(), list.end(), [&](auto& s) { return s.label == into; });
            if (kept != list.end()) {
                // Only the contributions are carried over; the other fields of the kept entry win.
                kept->contributions.insert(kept->contributions.end(), entry.contributions.begin(),
                                           entry.contributions.end());
            } else {
                entry.label = into;
                list.push_back(std::move(entry));
            }
            SORVIK_TRY_VOID(util::write_json_within(m.dir, meeting::analysis_path(m), *analysis));
        }
    }
    SORVIK_TRY_VOID(close_edit(m));
    return moved;
}

// Replaces in string values at any depth and returns the number of replacements. Object keys are
// never changed, and numbers, booleans and null count 0.
std::size_t replace_in_json(nlohmann::json& value, std::string_view find, std::string_view replacement) {
    if (value.is_string()) {
        auto r = util::replace_ignore_case(value.get_ref<const std::string&>(), find, replacement);
        if (r.count > 0) value = std::move(r.text);
        return r.count;
    }
    std::size_t count = 0;
    if (value.is_array()) {
        for (auto& v : value) count += replace_in_json(v, find, replacement);
    } else if (value.is_object()) {
        for (auto& [key, v] : value.items()) {
            // These values are skipped wherever they occur, with anything nested below them.
            // Labels must stay as they are because merge_speakers finds speaker entries by them.
            if (key == "generated_at" || key == "backend" || key == "project" || key == "label") continue;
            count += replace_in_json(v, find, replacement);
        }
    }
    return count;
}

// Both transcripts are changed, but only one is counted, so the same spoken word is not reported
// twice: 3 hits in the raw and 2 in the cleaned transcript count as 2. Names, participants and the
// title are added to that number. The search text is trimmed, the replacement is used as given,
// and an empty replacement removes the text.
Result<ReplaceCounts> replace_everywhere(meeting::MeetingEntry& m, std::string_view find_text,
                                         std::string_view replacement) {
    const std::string find(base::trim_unicode_space(find_text));
    if (find.empty()) return fail_msg("type what to replace");
    SORVIK_TRY_VOID(refuse_when_busy(m));
    ReplaceCounts counts;
    const auto replace = [&](std::string& text) {
        auto r = util::replace_ignore_case(text, find, replacement);
        if (r.count > 0) text = std::move(r.text);
        return r.count;
    };

    const fs::path raw = meeting::raw_transcript_path(m), clean = meeting::transcript_path(m);
    std::error_code ec;
    // With the error code overload a failed check does not throw; it gives false, and the raw
    // transcript's count is then used.
    const bool clean_exists = fs::exists(clean, ec);
    for (const fs::path& file : {raw, clean}) {
        auto t = util::read_json<model::Transcript>(file);
        if (!t) continue;
        std::size_t total = 0;
        for (auto& s : t->segments)
            if (const std::size_t n = replace(s.text); n > 0) {
                s.edited = true;
                total += n;
            }
        for (auto& [label, name] : t->speakers) total += replace(name);
        if (total > 0) SORVIK_TRY_VOID(util::write_json_within(m.dir, file, *t));
        if (file == clean || !clean_exists) counts.transcript = total;
    }

    // Kept apart so that the callback below can start from the transcripts' count each time it
    // runs.
    const std::size_t in_transcripts = counts.transcript;
    SORVIK_TRY_VOID(meeting::update_with(m, [&](model::MeetingMeta& meta) {
        counts.transcript = in_transcripts;  // counted once, on the record as it stands
        for (auto& [label, name] : meta.speaker_names) counts.transcript += replace(name);
        for (auto& [label, name] : meta.voice_names) counts.transcript += replace(name);
        for (auto& p : meta.participants) counts.transcript += replace(p);
        counts.transcript += replace(meta.title);
    }));

    if (auto text = util::read_file(meeting::analysis_path(m))) {
        // Parsed without exceptions; text that is not JSON comes back discarded and the file is
        // left alone. Working on the plain tree also keeps fields that the program's own types
        // might not hold.
        auto tree = nlohmann::json::parse(*text, nullptr, false);
        if (!tree.is_discarded()) {
            counts.notes = replace_in_json(tree, find, replacement);
            if (counts.notes > 0) {
                const std::string bytes = SORVIK_TRY(util::to_pretty_json(tree));
                SORVIK_TRY_VOID(util::write_atomic_within(m.dir, meeting::analysis_path(m), bytes));
            }
        }
    }

    for (const auto& [stem, path] : meeting::list_documents(m)) {
        auto text = util::read_file(path);
        if (!text) continue;
        auto r = util::replace_ignore_case(*text, find, replacement);
        if (r.count == 0) continue;
        SORVIK_TRY_VOID(util::write_atomic_within(m.dir, path, r.text));
        counts.documents += r.count;
    }
    // Replacements in the documents alone need no rewrite, since those files have just been
    // written directly.
    if (counts.transcript > 0 || counts.notes > 0) SORVIK_TRY_VOID(render::rewrite_meeting_files(m));
    return counts;
}

// Gives the selected lines to the speaker shown as `name`, or to a new label if nobody is, and
// returns the label. The comparison ignores case for ASCII letters only, so "anna" finds "Anna".
Result<std::string> assign_named_speaker(meeting::MeetingEntry& m, const Selection& ids, std::string_view name_text,
                                         int kind) {
    const std::string name(base::trim_unicode_space(name_text));
    if (name.empty()) return fail_msg("type a name");
    SORVIK_TRY_VOID(refuse_when_busy(m));
    const auto transcript = meeting::load_transcript(m);
    if (transcript) {
        for (const auto& label : distinct_labels(transcript->segments)) {
            const std::string shown(base::trim_unicode_space(shown_name(m, *transcript, label)));
            if (base::ascii_iequals(shown, name)) {
                SORVIK_TRY_VOID(set_lines_speaker(m, ids, label));
                return label;
            }
        }
    }
    // Labels of both transcripts count as taken, since the raw one can hold a label that the
    // cleaned one no longer has.
    std::vector<std::string> in_transcripts;
    if (transcript) in_transcripts = distinct_labels(transcript->segments);
    if (auto raw = meeting::load_raw_transcript(m)) {
        auto more = distinct_labels(raw->segments);
        in_transcripts.insert(in_transcripts.end(), more.begin(), more.end());
    }
    const char* letter = kind == 0 ? "L" : kind == 1 ? "R" : "S";
    std::string label;
    // Chosen on the record as stored: a label named elsewhere since the caller read it is taken too.
    SORVIK_TRY_VOID(meeting::update_with(m, [&](model::MeetingMeta& meta) {
        std::vector<std::string> used = in_transcripts;
        for (const auto& [l, n] : meta.speaker_names) used.push_back(l);
        // Takes the lowest free number: with L1 and L3 in use, the new label is L2. The loop ends
        // because `used` is finite.
        for (unsigned n = 1;; ++n) {
            label = fmt::format("{}{}", letter, n);
            if (std::find(used.begin(), used.end(), label) == used.end()) break;
        }
        meta.speaker_names[label] = name;
    }));
    // Comes after the record update, so the label already has its name when set_lines_speaker
    // rewrites the Markdown files.
    SORVIK_TRY_VOID(set_lines_speaker(m, ids, label));
    return label;
}

// Looks at the raw transcript only, where each_transcript applies the same changes as in the
// cleaned one. Without a readable raw transcript the answer is false.
bool has_user_edits(const meeting::MeetingEntry& m) {
    auto raw = meeting::load_raw_transcript(m);
    return raw && std::any_of(raw->segments.begin(), raw->segments.end(), [](auto& s) { return s.edited; });
}

// Keeps the order in which the labels first appear, so assign_named_speaker settles on the
// earliest speaker when two are shown under the same name.
std::vector<std::string> distinct_labels(const std::vector<model::Segment>& segments) {
    std::vector<std::string> out;
    for (const auto& s : segments)
        if (std::find(out.begin(), out.end(), s.speaker) == out.end()) out.push_back(s.speaker);
    return out;
}

}  // namespace sorvik::edits
