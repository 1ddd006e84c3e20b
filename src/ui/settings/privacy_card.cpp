// The "Where your meetings go" card.
#include "ui/settings/privacy.hpp"

#include "i18n/i18n.hpp"
#include "llm/backends.hpp"
#include "ui/settings/settings.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"

namespace sorvik::ui::settings {

namespace w = widgets;
using i18n::tr;

// Works out from the speech engine and the AI provider which privacy statements hold, and draws
// them as one framed card. privacy_summary makes the decisions and returns plain data;
// privacy_card takes that data and hands its lines, in order, to privacy_line. The drawing half
// reads no settings, so a new case belongs in the summary. The result has three lines: audio,
// transcript, storage.
PrivacySummary privacy_summary(const config::Config& config, std::optional<llm::ProviderKind> provider) {
    // The provider is tested first because it is dereferenced right after; with none connected
    // this is false, the same as for a remote AI.
    const bool local_ai = provider && llm::is_local_base_url(*provider, config.llm.compatible_base_url);
    const bool remote_audio = config.transcription.engine == config::TranscriptionEngine::OpenAi;
    // Both conditions must hold: a local AI with the OpenAI engine gives no tint, and neither does
    // local speech with no AI connected, although its lines are all marked as staying here.
    PrivacySummary out{.tinted = local_ai && !remote_audio};
    if (remote_audio)
        out.lines.push_back({0xE326, false,
                             std::string(tr("Audio: sent to OpenAI to be turned into text (Speech-to-text is set to the "
                                            "OpenAI API)."))});
    else
        out.lines.push_back(
            {0xE326, true, std::string(tr("Audio: never leaves this computer — it is turned into text right here."))});
    // The missing provider has to be handled before the remote case, since local_ai is false for
    // both and the remote text dereferences the provider for its name.
    if (!provider)
        out.lines.push_back({0xE63E, true, std::string(tr("Transcript: stays here — no AI is connected yet."))});
    else if (!local_ai)
        out.lines.push_back({0xE63E, false,
                             i18n::tr_args("Transcript text: sent to {ai} to write the notes (the audio is not). Their "
                                           "terms for your plan apply.",
                                           {{"ai", provider_display_name(*provider)}})});
    else
        out.lines.push_back({0xE63E, true,
                             std::string(tr("Transcript and notes: written by a local AI on this computer — nothing is "
                                            "sent anywhere."))});
    out.lines.push_back({0xE2A0, true,
                         std::string(tr("Recordings, transcripts and notes are stored only in your meetings folder on "
                                        "this computer. Sorvik has no account, no server and no tracking."))});
    return out;
}

void privacy_line(w::Gui& g, const PrivacyLine& line) {
    const theme::Palette& p = theme::palette(g.dark());
    w::horizontal(g, [&] {
        w::label(g, theme::glyph(line.glyph), {.color = line.stays_here ? p.success : p.warning});
        w::label(g, line.text, {.color = p.text, .wrap = true});
    });
}

void privacy_card(w::Gui& g, const PrivacySummary& summary) {
    const theme::Palette& p = theme::palette(g.dark());
    // The 28 taken off the width is the side padding of 14 counted twice, so 400 available gives
    // 372 of content; the floor of 1 keeps a very narrow column from producing a zero or negative
    // width.
    w::framed(g,
              {.id = "privacy-card", .fill = summary.tinted ? p.success_tint : p.card, .border = p.border,
               .border_width = 1, .rounding = 12, .padding = {14, 10},
               .content_width = std::max(1.0f, w::available_width(g) - 28), .limit_width = true},
              [&] {
                  w::horizontal(g, [&] {
                      w::label(g, theme::glyph(0xE40C), {.color = p.success, .size = 18});
                      w::label(g, tr("Where your meetings go"), {.strong = true});
                  });
                  w::add_space(g, 4);
                  for (const PrivacyLine& line : summary.lines) privacy_line(g, line);
              });
}

}  // namespace sorvik::ui::settings
