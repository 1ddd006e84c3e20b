// The Speakers tab: one card per voice of the transcript with its colour, where it came from, a
// field for its name, a button that plays its longest line and the "recognized by voice" chip;
// under each card the source, the number of lines and the talk time. "Save names" stores the
// names, teaches the known voices the named ones (when the checkbox is ticked) and merges the
// voices given the same name into the one that talked longest.
//
// Thread-safety: the window thread, inside a frame (the plain functions: any thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/model.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/meetings/view.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// A voice's share of the transcript: its lines, the sum of their lengths, and its longest line
// (the later one among equals).
struct SpeakerStats {
    std::size_t lines = 0;
    double talk_seconds = 0;
    std::optional<std::size_t> longest;  // position in the transcript
};
SpeakerStats speaker_stats(const model::Transcript* transcript, std::string_view label);

// "Hear this voice": the longest line from its start, at most 12 seconds of it.
PlayRequest voice_sample(const model::Segment& longest);

// "you", "remote", "in the room" or "in the recording" (translated) by the label's kind.
std::string_view speaker_source_label(std::string_view label);

// The count line under a card: "remote · 12 lines · 3m 05s".
std::string speaker_stats_line(std::string_view label, const SpeakerStats& stats);

// The merges "Save names" makes of voices given the same trimmed name (exact, case kept; the
// generic name of a label does not count): within each group, every voice into the one with the
// most talk time, the others in descending order of talk time (ties keep the list order).
struct SpeakerMerge {
    std::string from;
    std::string into;
    friend bool operator==(const SpeakerMerge&, const SpeakerMerge&) = default;
};
std::vector<SpeakerMerge> speaker_merges(const std::vector<std::pair<std::string, std::string>>& speakers,
                                         const model::Transcript* transcript);

// Whether "Save names" teaches this voice under `name`, and whether as the user's own: not for
// an empty name or the label's generic name.
struct LearnChoice {
    bool learn = false;
    bool me = false;
};
LearnChoice learn_choice(std::string_view label, std::string_view name, std::string_view user_name);

// What "Save names" asks to store: the voices to learn (when `remember_voices`), the names, and
// the merges of speakers given the same name, with the toast for when it is stored.
jobs::MeetingWrite speaker_names_write(const MeetingView& view);

void speakers_tab(widgets::Gui& g, MeetingView& view, const theme::Palette& colours, PageRequests& requests);

}  // namespace sorvik::ui::meetings
