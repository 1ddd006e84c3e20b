/*
 * Draws the tab where speakers are named, heard and merged, and prepares what saving those names
 * writes. Each frame computes a speaker's statistics from the transcript, and they feed the text
 * line and the play button. Name fields and the checkbox edit the view directly, while playing,
 * merging and saving go out through the page requests. On save, speaker_names_write turns the
 * edited names into voices to learn and into merges of speakers who were given the same name.
 */
#include "ui/meetings/speakers_tab.hpp"
#include "ui/meetings/speaker_merge.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/widgets/shared.hpp"
#include "util/text.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

// Upper limit of a voice sample, in the seconds of the segment times.
constexpr double kSampleSeconds = 12;

struct SourceLook {
    std::string_view icon;
    std::string_view hover;
};

// The exact "ME" is tested first, then the first letter; any other label counts as a voice from an
// imported recording. speaker_source_label makes the same tests, so a new kind of label has to be
// added to both.
SourceLook source_look(std::string_view label) {
    if (label == "ME") return {"\uE4C4", i18n::tr("You — your microphone")};
    if (label.starts_with('R')) return {"\uE288", i18n::tr("Remote — heard through the meeting app")};
    if (label.starts_with('L'))
        return {"\uE102", i18n::tr("In the room with you — shares your microphone (e.g. a conference speakerphone)")};
    return {"\uE802", i18n::tr("A voice in the imported recording")};
}

// True when the user has given no real name: the field is blank or still holds the default for the
// label. Expects the name already trimmed, or a field of spaces would pass as a name.
bool generic_name(std::string_view label, std::string_view trimmed_name) {
    return trimmed_name.empty() || trimmed_name == model::speaker_display_name(label);
}

}  // namespace

SpeakerStats speaker_stats(const model::Transcript* transcript, std::string_view label) {
    SpeakerStats stats;
    // Without a transcript the statistics keep their defaults, and callers must check longest
    // before using it.
    if (!transcript) return stats;
    // Below any ordinary length, so that even a segment of zero seconds can become the longest.
    double longest = -1;
    for (std::size_t i = 0; i < transcript->segments.size(); ++i) {
        const model::Segment& s = transcript->segments[i];
        if (s.speaker != label) continue;
        const double length = s.end - s.start;
        ++stats.lines;
        stats.talk_seconds += length;
        // On a tie the later segment wins: lengths 4, 7 and 7 give index 2.
        if (length >= longest) {
            longest = length;
            stats.longest = i;
        }
    }
    return stats;
}

PlayRequest voice_sample(const model::Segment& longest) {
    const double cut = longest.start + kSampleSeconds;
    // A segment from 40 to 60 plays 40 to 52, and one from 40 to 45 plays whole. The NaN test is
    // needed because std::min would return a NaN first argument, as its comparison with the end is
    // false.
    return {longest.start, std::isnan(cut) ? longest.end : std::min(cut, longest.end)};
}

std::string_view speaker_source_label(std::string_view label) {
    if (label == "ME") return i18n::tr("you");
    if (label.starts_with('R')) return i18n::tr("remote");
    if (label.starts_with('L')) return i18n::tr("in the room");
    return i18n::tr("in the recording");
}

std::string speaker_stats_line(std::string_view label, const SpeakerStats& stats) {
    const std::string duration = util::format_duration(stats.talk_seconds);
    // Singular and plural are separate messages, so each can be translated as a whole.
    const std::string count =
        stats.lines == 1 ? i18n::tr_args("1 line · {d}", {{"d", duration}})
                         : i18n::tr_args("{n} lines · {d}", {{"n", std::to_string(stats.lines)}, {"d", duration}});
    return fmt::format("{} · {}", speaker_source_label(label), count);
}

// Finds speakers who share a name and merges each group into its member with the most talk time.
// With R1 "Anna" at 120 s, R2 " Anna " at 300 s and L1 "Ben", the result is one merge, from R1
// into R2.
std::vector<SpeakerMerge> speaker_merges(const std::vector<std::pair<std::string, std::string>>& speakers,
                                         const model::Transcript* transcript) {
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (const auto& [label, name] : speakers) {
        const std::string_view trimmed = base::trim_unicode_space(name);
        // Unnamed speakers are left out, since otherwise all those with blank fields would form
        // one group and be merged.
        if (generic_name(label, trimmed)) continue;
        // Names must be equal after trimming, including case. A vector keeps the groups in the
        // order their names first appear.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == trimmed; });
        if (group == groups.end()) group = groups.insert(groups.end(), {std::string(trimmed), {}});
        group->second.push_back(label);
    }
    std::vector<SpeakerMerge> merges;
    for (auto& [name, labels] : groups) {
        if (labels.size() < 2) continue;
        std::vector<std::pair<std::string, double>> timed;
        for (const std::string& label : labels) timed.emplace_back(label, speaker_stats(transcript, label).talk_seconds);
        // The stable sort leaves equal times in list order, so without a transcript, where each
        // time is 0, the first speaker listed is the target.
        std::stable_sort(timed.begin(), timed.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (std::size_t i = 1; i < timed.size(); ++i) merges.push_back({timed[i].first, timed.front().first});
    }
    return merges;
}

// A voice is learned only under a real name. It counts as the user's own when it carries the "ME"
// label or when its name equals the user's name, so a remote voice given that name is marked as
// the user too.
LearnChoice learn_choice(std::string_view label, std::string_view name, std::string_view user_name) {
    const std::string_view trimmed = base::trim_unicode_space(name);
    if (generic_name(label, trimmed)) return {};
    const std::string_view user = base::trim_unicode_space(user_name);
    return {true, label == "ME" || (!user.empty() && user == trimmed)};
}

jobs::MeetingWrite speaker_names_write(const MeetingView& view) {
    jobs::meeting_write::SpeakerNames change{.names = view.speakers};
    // The checkbox governs learning only; names and merges are written either way.
    if (view.remember_voices)
        for (const auto& [label, name] : view.speakers)
            if (const LearnChoice choice = learn_choice(label, name, view.entry.meta.user_name); choice.learn)
                change.learn.push_back({label, std::string(base::trim_unicode_space(name)), choice.me});
    // Computed from the names as they stand at saving, so typing the same name twice merges those
    // speakers without use of the menu.
    for (const SpeakerMerge& merge : speaker_merges(view.speakers, view.transcript ? &*view.transcript : nullptr))
        change.merges.emplace_back(merge.from, merge.into);
    return {view.folder(), std::move(change),
            std::string(i18n::tr("Speaker names saved. Rewrite the notes to use them."))};
}

void speakers_tab(w::Gui& g, MeetingView& view, const theme::Palette& colours, PageRequests& requests) {
    if (view.speakers.empty()) {
        w::empty_state(g, "\uE4D6", i18n::tr("No speakers yet"), i18n::tr("Transcribe the recording first."));
        return;
    }
    const model::Transcript* transcript = view.transcript ? &*view.transcript : nullptr;
    w::label(g,
             i18n::tr("Give each voice a name and press play to hear it. If one person shows up twice, use “Same "
                      "person as…”. To fix a single line, click the name next to it in the transcript."),
             {.color = colours.weak_text, .wrap = true});
    w::space(g, 10);
    // A copy for the merge menus: the names below are edited while the rows are drawn.
    const std::vector<std::pair<std::string, std::string>> speakers = view.speakers;
    // Merging is withheld while the page is busy or still recording; the rows themselves are drawn
    // regardless.
    const bool merge_allowed = !requests.busy && !requests.recording;
    // The name fields stand in one column: each row's icon and label take the room of the widest.
    const auto lead_width = [&](const std::string& label) {
        return w::text_size(g, source_look(label).icon).x + w::text_size(g, label).x;
    };
    float widest_lead = 0;
    // The widest lead must be known before the first row is drawn, hence a separate pass.
    for (const auto& [label, name] : view.speakers) widest_lead = std::max(widest_lead, lead_width(label));
    // Bound by reference, because the text field below writes into the view's own name.
    for (auto& [label, name] : view.speakers) {
        const SpeakerStats stats = speaker_stats(transcript, label);
        const SourceLook look = source_look(label);
        w::framed(g, {.id = "speaker-card-" + label, .fill = colours.card, .border = colours.border, .border_width = 1,
                      .rounding = 12, .padding = {12, 8}},
                  [&] {
                      w::horizontal(g, [&] {
                          w::color_dot(g, theme::speaker_color(label, g.dark()), 12, "speaker-dot-" + label);
                          w::label(g, look.icon, {.color = colours.weak_text});
                          w::hover_text(g, look.hover);
                          w::label(g, label, {.color = colours.faint_text});
                          w::hover_text(g, look.hover);
                          // Fills the row up to the common column: with a widest lead of 40 and 28
                          // here, the gap is 8 + 40 - 28 = 20, while the widest row gets just 8.
                          w::space(g, 8 + widest_lead - lead_width(label));
                          w::text_field(g, "speaker-name-" + label, name, {.width = 240});
                          // longest is set only when a transcript exists, so this test also guards
                          // the dereference of the transcript pointer below.
                          if (stats.longest &&
                              w::button(g, "\uE3D2", {.id = "speaker-play-" + label, .frameless = true,
                                                     .min_size = {28, 28}, .text_size = 16,
                                                     .hint = std::string(i18n::tr("Hear this voice"))})
                                  .clicked)
                              requests.play_request = voice_sample(transcript->segments[*stats.longest]);
                          if (view.entry.meta.voice_names.contains(label)) {
                              w::status_chip(g, fmt::format("\uE802 {}", i18n::tr("recognized by voice")), colours.success,
                                             colours.success_tint, "speaker-recognized-" + label);
                              w::hover_text(g, i18n::tr("This voice matched someone you named in an earlier meeting."));
                          }
                          // The menu lists the names as they were when the frame began, while name
                          // is the row's current text, including an edit made just above.
                          same_person_button(g, {.allowed = merge_allowed, .speakers = speakers, .label = label,
                                                 .name = name},
                                             colours, requests);
                      });
                      w::horizontal(g, [&] {
                          w::space(g, 84);
                          w::label(g, speaker_stats_line(label, stats), {.color = colours.weak_text});
                      });
                  });
        w::space(g, 4);
    }
    w::space(g, 4);
    w::checkbox(g, i18n::tr("Remember these voices so they are recognized in future meetings"), view.remember_voices,
                "speakers-remember");
    w::space(g, 8);
    if (w::primary_button(g, "\uE182", i18n::tr("Save names"), "speakers-save").clicked) {
        // Queued after the fields and the checkbox have been drawn, so the write holds this
        // frame's edits.
        requests.writes.push_back(speaker_names_write(view));
    }
}

}  // namespace sorvik::ui::meetings
