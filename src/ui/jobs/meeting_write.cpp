// The writes the window's screens ask for, each made whole from a fresh read of the record.
#include "ui/jobs/jobs.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "edits/edits.hpp"
#include "meeting/update.hpp"
#include "render/render.hpp"
#include "transcribe/voices.hpp"
#include "util/atomic.hpp"

namespace sorvik::ui::jobs {

namespace {

namespace mw = meeting_write;

// Called after the record has been updated. A failure here therefore means the record is already
// changed while the Markdown files may still show the old state, and the added context tells the
// two apart.
Status markdown_files(const meeting::MeetingEntry& entry) {
    return base::add_context(render::rewrite_meeting_files(entry),
                             [] { return std::string("writing the Markdown files"); });
}

Status store(meeting::MeetingEntry& entry, const mw::Details& c) {
    // The fields are set on the record that update_with passes in. An unset field is left alone,
    // but one set to an empty value is stored: notes of "" clear the notes.
    return meeting::update_with(entry, [&](model::MeetingMeta& meta) {
        if (c.participants) meta.participants = *c.participants;
        if (c.notes) meta.notes = *c.notes;
        if (c.title) meta.title = *c.title;
    });
}

Status store(meeting::MeetingEntry& entry, const mw::Title& c) {
    SORVIK_TRY_VOID(meeting::update_title(entry, c.title));
    return markdown_files(entry);
}

Status store(meeting::MeetingEntry& entry, const mw::Project& c) { return meeting::update_project(entry, c.project); }

Status store(meeting::MeetingEntry& entry, const mw::DoneItem& c) {
    return meeting::update_done_item(entry, c.key, c.done);
}

Status store(meeting::MeetingEntry& entry, const mw::StartTime& c) {
    SORVIK_TRY_VOID(meeting::update_start_time(entry, c.start, c.time_of_day));
    // The notes keep their old date text until they are rewritten.
    SORVIK_TRY_VOID(markdown_files(entry));
    // Logged last, so the line appears only once the start and the Markdown files are written, and
    // the date is formatted from the updated entry.
    meeting::append_log(entry, "date set by the user: " + meeting::format_date_time(entry));
    return {};
}

Status store(meeting::MeetingEntry& entry, const mw::SpeakerNames& c) {
    if (!c.learn.empty()) {
        // The voices are looked up by label before the names and merges below touch the meeting.
        // The known voices are loaded once, taught in memory and saved once. A label without a
        // stored profile is passed over: with "S1" and "S2" asked for and only "S1" stored, one
        // voice is learned.
        const model::MeetingVoices profiles = transcribe::voices::load_meeting_voices(entry.dir);
        std::vector<transcribe::Voice> known = transcribe::voices::load_known_voices();
        for (const mw::LearnVoice& voice : c.learn)
            if (const auto profile = profiles.speakers.find(voice.label); profile != profiles.speakers.end())
                transcribe::voices::learn_voice(known, voice.name, profile->second.embedding, voice.me);
        // A failed save returns before any name in the meeting is changed.
        SORVIK_TRY_VOID(base::add_context(transcribe::voices::save_known_voices(known),
                                          [] { return std::string("saving the known voices"); }));
    }
    // A meeting not transcribed yet has no lines to rename.
    const model::Transcript transcript = meeting::load_transcript(entry).value_or(model::Transcript{});
    SORVIK_TRY_VOID(meeting::update_speaker_names(entry, c.names, transcript));
    SORVIK_TRY_VOID(markdown_files(entry));
    // The merges run in the order given, each on the entry the previous one left. The first
    // failure stops the rest, and its error names the pair; merges already made are not undone
    // here.
    for (const auto& [from, into] : c.merges) {
        auto merged = edits::merge_speakers(entry, from, into);
        if (!merged)
            return std::unexpected(std::move(merged.error()).context(fmt::format("merging {} into {}", from, into)));
    }
    return {};
}

// A document is written only into the meeting folder as it is: one deleted meanwhile is not made again.
Status store(meeting::MeetingEntry& entry, const mw::Document& c) { return util::write_atomic_within(entry.dir, c.file, c.text); }

Status store(meeting::MeetingEntry& entry, const mw::DismissError&) {
    // The entry was loaded just before by write_meeting_job, so saving it whole puts back the
    // record as read, without its error.
    entry.meta.error.reset();
    return meeting::save(entry);
}

}  // namespace

Status write_meeting_job(const MeetingWrite& write) {
    auto entry = meeting::load(write.folder);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // The type held in the variant picks the `store` overload. A new alternative in MeetingChange
    // does not compile until it has an overload that accepts it.
    return std::visit([&](const auto& change) { return store(*entry, change); }, write.change);
}

}  // namespace sorvik::ui::jobs
