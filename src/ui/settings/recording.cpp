// The Recording tab: automatic recording and the computer's audio, who speaks into the
// microphone and the known voices, the timings, and the applications that may or may never
// start a recording.
#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "ui/settings/settings.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::settings {

namespace w = widgets;

namespace {

// Draws the controls for when and what to record, which edit the settings in place, and manages
// the voices remembered from earlier meetings. recording_tab passes one flag, `now`, through the
// cards; they only ever raise it, and its final value tells the caller to write the settings.
// Switches and choices raise it at once, numbers go through settle, and application lists wait for
// the focus to leave. Voices take another path: a row only notes a request in the state, and
// forget_question carries it out on the voices file, without touching `now`.
void recording_auto(w::Gui& g, config::RecordingConfig& recording, bool& now) {
    if (w::setting_row(g, i18n::tr("Record automatically whenever an app uses the microphone"), recording.enabled,
                       "rec-enabled"))
        now = true;
    if (w::setting_row(g, i18n::tr("Also record the other participants (what the computer plays)"),
                       recording.capture_system_audio, "rec-system"))
        now = true;
    settings_row(g, i18n::tr("Record audio from"), std::nullopt, "rec-scope-row", [&] {
        const auto choices = system_audio_scope_choices();
        // choice_combo reports only a different value, so picking the current entry again causes
        // no write.
        if (choice_combo<config::SystemAudioScope>(g, "rec-scope", recording.system_audio_scope, choices)) now = true;
    });
}

// The known voices, read again once they are kVoicesLife old (and after a change here).
const std::vector<transcribe::Voice>& known_voices(const w::Gui& g, SettingsState& state) {
    const w::Instant at = g.now();
    // Three cases read the disk: nothing read yet, a list that is too old, and a clock standing
    // before the last read. With a life of 2 seconds, a list read at 10.0 is kept at 11.9 and
    // replaced at 12.0. Without the last test a clock set back would give a negative age and keep
    // the old list until time caught up.
    if (!state.voices_read_at || at - *state.voices_read_at >= kVoicesLife || at < *state.voices_read_at) {
        state.voices = transcribe::voices::load_known_voices();
        state.voices_read_at = at;
    }
    return state.voices;
}

// The position in the list makes the widget ids unique, such as "voice0/forget", even when two
// voices share a name. Nothing is removed here, because the caller is still looping over the list;
// the menu and the button both just record the request.
void known_voice_row(w::Gui& g, const transcribe::Voice& voice, std::size_t index, SettingsState& state) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string id = fmt::format("voice{}", index);
    w::horizontal(g, [&] {
        w::label(g, voice.me ? "\uE4C4" : "\uE802", {.color = voice.me ? p.primary : p.weak_text});
        const w::Response name = w::label(g, voice.name, {.color = p.text, .family = w::script_family(voice.name)});
        w::context_menu(g, id + "/menu", [&] {
            if (w::menu_button(g, std::string("\uE4A6  ") + std::string(i18n::tr("Forget this voice")),
                               {.id = id + "/menu-forget"})
                    .clicked) {
                // The name is kept with the index so that the answer, which may come many frames
                // later, can check it still means the same voice.
                state.forget_voice = {index, voice.name};
                w::close_menu(g);
            }
        });
        (void)name;
        if (voice.me) w::status_chip(g, i18n::tr("you"), p.primary, p.primary_tint, id + "/you");
        w::label(g,
                 voice.meetings == 1 ? std::string(i18n::tr("1 meeting"))
                                     : i18n::tr_args("{n} meetings", {{"n", std::to_string(voice.meetings)}}),
                 {.color = p.faint_text});
        if (w::button(g, "\uE4A6", {.id = id + "/forget", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                                    .hint = std::string(i18n::tr("Forget this voice"))})
                .clicked)
            state.forget_voice = {index, voice.name};
    });
}

// Forgetting asks first; the answer rewrites "voices.json" (a failure is a long message).
void forget_question(w::Gui& g, SettingsState& state, SettingsRequests& out) {
    if (!state.forget_voice) return;
    // Taken by value, so the index and name do not depend on the stored request, which both
    // buttons clear.
    const auto [index, name] = *state.forget_voice;
    const theme::Palette& p = theme::palette(g.dark());
    w::add_space(g, 8);
    w::label(g, i18n::tr_args("Forget the voice of {name}?", {{"name", name}}),
             {.color = p.text, .strong = true, .family = w::script_family(name)});
    w::weak_label(g, i18n::tr("Sorvik no longer recognizes this voice in new meetings. Meetings already transcribed "
                              "keep their speaker names."));
    w::horizontal(g, [&] {
        if (w::danger_button(g, "\uE4A6", i18n::tr("Forget the voice"), "forget-voice-yes").clicked) {
            // The list is read afresh: the file may have changed since the question was asked.
            std::vector<transcribe::Voice> voices = transcribe::voices::load_known_voices();
            // Index and name must both match. If the question was about "Ana" at 2 and the file
            // now has another name there, or only two entries, nothing is erased and the question
            // simply closes.
            if (index < voices.size() && voices[index].name == name) {
                voices.erase(voices.begin() + static_cast<std::ptrdiff_t>(index));
                // A failed save adds a message but does not stop the two resets below, so the
                // question closes either way.
                if (Status saved = transcribe::voices::save_known_voices(voices); !saved)
                    out.messages.push_back({saved.error().full(), true});
            }
            state.forget_voice.reset();
            // Dropping the read time makes known_voices load the file on its next call, instead of
            // showing the forgotten voice until the list gets old.
            state.voices_read_at.reset();
        }
        if (w::button(g, i18n::tr("Keep this voice"), {.id = "forget-voice-no"}).clicked) state.forget_voice.reset();
    });
}

void recording_voices(w::Gui& g, SettingsContext& ctx, SettingsRequests& out, bool& now) {
    settings_row(g, i18n::tr("Who speaks into this computer's microphone"),
                 i18n::tr("With a conference speakerphone, everyone in the room uses your microphone. Sorvik then "
                          "tells the voices apart and recognizes you by your voice."),
                 "shared-mic-row", [&] {
                     const auto choices = shared_mic_choices();
                     if (choice_combo<std::string>(g, "shared-mic", ctx.config.transcription.shared_mic, choices))
                         now = true;
                 });
    const theme::Palette& p = theme::palette(g.dark());
    const w::Vec2 at = w::cursor(g);
    w::line(g, {at.x, at.y + 4}, {at.x + w::available_width(g), at.y + 4}, p.border, 1, "voices/line");
    w::add_space(g, 12);
    // Fetched even while the section is folded, because its title shows the count. The reference
    // points into the state and stays good for this frame: forgetting a voice clears only the read
    // time, not the list.
    const std::vector<transcribe::Voice>& voices = known_voices(g, ctx.state);
    w::collapsing(g, voices_title(voices.size()), "known-voices", false, [&] {
        if (voices.empty()) {
            w::weak_label(g, i18n::tr("None yet. Name the speakers of a meeting and their voices are remembered."));
            return;
        }
        for (std::size_t i = 0; i < voices.size(); ++i) known_voice_row(g, voices[i], i, ctx.state);
    });
    // Drawn outside the folding section, so a pending question stays on screen when the list is
    // folded.
    forget_question(g, ctx.state, out);
    w::add_space(g, 4);
}

// The value changes in the settings while it is dragged, between 0 and `max` seconds; settle
// decides when that is worth a write, so a drag from 2.0 to 5.0 does not write at every step.
void seconds_row(w::Gui& g, SettingsContext& ctx, std::string_view label, std::string_view id, float& value, float max,
                 bool& now) {
    settings_row(g, label, std::nullopt, std::string(id) + "-row", [&] {
        const w::Response r = w::drag_float(g, id, value, 0, max, "%.1f s");
        settle(g, ctx.state, r, now);
    });
}

// The upper limits are in seconds: one minute for the start delay, ten minutes for the grace
// period and one hour for the shortest recording.
void recording_timings(w::Gui& g, SettingsContext& ctx, bool& now) {
    config::RecordingConfig& r = ctx.config.recording;
    seconds_row(g, ctx, i18n::tr("Start when the mic has been in use for"), "start-delay", r.start_delay_secs, 60, now);
    seconds_row(g, ctx, i18n::tr("Keep the meeting open after the mic is released for"), "stop-grace",
                r.stop_grace_secs, 600, now);
    seconds_row(g, ctx, i18n::tr("Discard recordings shorter than"), "min-duration", r.min_duration_secs, 3600, now);
}

// An application list edited as text: applied to the list when the field loses the focus.
void app_list_field(w::Gui& g, std::string_view id, std::optional<std::string>& text, std::vector<std::string>& list,
                    const w::FieldStyle& look, bool& now) {
    // Built from the list only the first time. Rebuilding it each frame would undo typing, for
    // instance removing the comma just entered after "zoom".
    if (!text) text = join_list(list);
    const w::Response r = w::text_field(g, id, *text, look);
    if (!r.focus_lost) return;
    // Line breaks separate entries as commas do, so "zoom, , teams" and the two names on separate
    // lines both give zoom and teams.
    std::vector<std::string> parsed = split_list(*text, true);
    // Leaving the field without a real change writes nothing; extra spaces or commas do not count,
    // but a new order does.
    if (parsed != list) {
        list = std::move(parsed);
        now = true;
    }
}

// Each field has its own text in the state, so an unfinished edit in one does not affect the
// other.
void recording_app_lists(w::Gui& g, SettingsContext& ctx, bool& now) {
    config::RecordingConfig& r = ctx.config.recording;
    settings_row(g, i18n::tr("Only record these apps (empty = any app):"), std::nullopt, "trigger-apps-row", [&] {
        app_list_field(g, "trigger-apps", ctx.state.trigger_apps_text, r.trigger_apps,
                       {.hint = "zoom, teams, chrome, slack", .min_height = 30, .padding = w::Vec2{10, 6}},
                       now);
    });
    settings_row(g, i18n::tr("Never record these apps:"), std::nullopt, "ignore-apps-row", [&] {
        app_list_field(g, "ignore-apps", ctx.state.ignore_apps_text, r.ignore_apps,
                       {.padding = w::Vec2{10, 8}, .rows = 2, .wrap = true}, now);
    });
}

}  // namespace

// The flag is returned after all four cards have run, so several changes in one frame lead to a
// single request to write.
bool recording_tab(w::Gui& g, SettingsContext& ctx, SettingsRequests& out) {
    bool now = false;
    section_card(g, "\uE3EE", i18n::tr("What gets recorded"), [&] { recording_auto(g, ctx.config.recording, now); });
    section_card(g, "\uE68E", i18n::tr("Voices"), [&] { recording_voices(g, ctx, out, now); });
    section_card(g, "\uE492", i18n::tr("Timing"), [&] { recording_timings(g, ctx, now); });
    section_card(g, "\uE5DA", i18n::tr("Apps"), [&] { recording_app_lists(g, ctx, now); });
    return now;
}

}  // namespace sorvik::ui::settings
