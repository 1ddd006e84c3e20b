// A meeting's readable documents: "notes.md" from its analysis, "transcript.md" from its
// transcript (paragraphs of one speaker, chapter headings), and SubRip / WebVTT subtitle cues.
//
// Rendering is pure text building and never fails; only the writers touch the disk, through the
// atomic writer, and report that write's error unchanged. Labels are translated with the
// interface language current in the calling process.
//
// Thread-safety: every function may be called from any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "meeting/meeting.hpp"
#include "model/model.hpp"

namespace sorvik::render {

// One attached file as the notes list it: its file name and the extraction's remarks, if any.
struct ExtractedFile {
    std::string name;
    std::optional<std::string> note;
};

// ---- names and times ----------------------------------------------------------------------------

// The name to show for a speaker label. "ME": the meeting's name for ME, else its user name,
// else "Me". Other labels: the meeting's speaker name when not blank; else, when the label has a
// recognised voice name, that name (the generic name when it is blank); else the transcript's own
// name when not blank; else the generic name of the label.
std::string speaker_label_name(const model::Transcript& transcript, const meeting::MeetingEntry& m,
                               std::string_view label);

// Whole seconds (fraction dropped; negative or NaN is 0): "07:05" under an hour, "01:02:03" after.
std::string short_time(double seconds);
// Always hours, minutes and seconds: "00:01:23".
std::string long_time(double seconds);
// Rounded to milliseconds: "00:01:02,500" (SubRip) or "00:01:02.500" (WebVTT).
std::string cue_time(double seconds, bool webvtt);

// ---- notes --------------------------------------------------------------------------------------

std::string notes_markdown(const meeting::MeetingEntry& m, const model::Transcript& transcript,
                           const model::Analysis& analysis, std::span<const ExtractedFile> context);
Status write_notes_md(const meeting::MeetingEntry& m, const model::Transcript& transcript,
                      const model::Analysis& analysis, std::span<const ExtractedFile> context);

// Appends "# title", a blank line, the Date / Duration / App line and a blank line.
void meeting_header(std::string& out, const meeting::MeetingEntry& m, std::string_view title);
// Each distinct speaker of the transcript once, in order of first appearance: "Anna (R2)", or
// the name alone when it equals the label or the label is ME.
std::vector<std::string> participant_list(const meeting::MeetingEntry& m, const model::Transcript& transcript);
// Emoji and translated label of a follow-up status; two empty texts for an unknown status.
std::pair<std::string, std::string> follow_up_status(std::string_view status);

// ---- transcript ---------------------------------------------------------------------------------

struct TranscriptParagraph {
    std::string speaker;                // the label shared by its segments
    std::string name;                   // display name of that label
    std::string text;                   // trimmed segment texts joined by append_joined
    std::vector<std::size_t> segments;  // positions in the transcript, ascending
    std::vector<std::size_t> chapters;  // positions in the chapter list, in heading order
    double start = 0;
    double end = 0;
};

std::string transcript_markdown(const meeting::MeetingEntry& m, const model::Transcript& transcript);
Status write_transcript_md(const meeting::MeetingEntry& m, const model::Transcript& transcript);

// Consecutive segments of one speaker less than 30 s apart form a paragraph; a chapter opens a
// new one at the first segment starting no earlier than one second before the chapter.
std::vector<TranscriptParagraph> group_paragraphs(const meeting::MeetingEntry& m, const model::Transcript& transcript,
                                                  std::span<const model::Chapter> chapters);
// Appends `piece` to `text` with a space between, except between two CJK characters.
void append_joined(std::string& text, std::string_view piece);

// Re-renders "transcript.md" and, when the analysis loads, "notes.md" from the stored records.
// A meeting without a transcript writes nothing and succeeds.
Status rewrite_meeting_files(const meeting::MeetingEntry& m);

// ---- subtitles ----------------------------------------------------------------------------------

// One cue per segment, "Name: text". Cue text never holds a blank line (it would end the cue);
// in WebVTT "&", "<" and ">" are written as entities so spoken text cannot form tags.
std::string subtitle_cues(const meeting::MeetingEntry& m, const model::Transcript& transcript, bool webvtt);

}  // namespace sorvik::render
