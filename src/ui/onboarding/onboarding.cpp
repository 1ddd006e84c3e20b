// The onboarding page: the moves between the cards, the page's frame and the five cards.
#include "ui/onboarding/onboarding.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "llm/cli.hpp"
#include "transcribe/models.hpp"
#include "ui/settings/settings.hpp"
#include "ui/setup/setup.hpp"
#include "ui/theme/fonts.hpp"
#include "ui/theme/palette.hpp"
#include "ui/theme/widget_geometry.hpp"
#include "ui/widgets/shared.hpp"
#include "util/text.hpp"

namespace sorvik::ui::onboarding {

namespace w = widgets;
using i18n::tr;
using llm::ProviderKind;

// Applies one footer move to the state and tells the caller what must follow. A move that does not
// fit the current step changes nothing and returns an empty outcome, so footer_buttons and this
// switch have to agree on which moves each step offers.
MoveOutcome move(OnboardingState& state, Move what) {
    // A step beyond the last counts as the last, so Back from such a value lands on kLastStep - 1.
    const std::uint32_t step = std::min(state.step, kLastStep);
    switch (what) {
        case Move::Back:
            if (step == 0) return {};
            state.step = step - 1;
            return {};
        case Move::Continue:
            if (step >= kLastStep) return {};
            state.step = step + 1;
            // Only moving forward saves: Continue on step 2 sets step 3 and asks for a save, while
            // Back and Skip change the step alone.
            return {.save = true};
        case Move::Skip:
            if (step != 0) return {};
            // Skip does not end the setup; it jumps from the first card to the last, where Finish
            // is still needed and does the saving.
            state.step = kLastStep;
            return {};
        case Move::Finish:
            if (step != kLastStep) return {};
            // The step stays where it is; closing the page is up to whoever reads finish.
            return {.save = true, .finish = true};
    }
    // Reached only by a value outside the enumerators.
    return {};
}

FooterButtons footer_buttons(std::uint32_t step) {
    step = std::min(step, kLastStep);
    // The first step offers Skip and no Back, the steps between only Back beside Continue, and the
    // last one Back and Finish. Continue has no flag: it is shown whenever finish is false.
    return {.back = step != 0, .skip = step == 0, .finish = step == kLastStep};
}

std::string finish_message(bool record_automatically) {
    return std::string(record_automatically ? tr("You're all set. Sorvik records your next meeting automatically.")
                                            : tr("You're all set. Use \u201CRecord now\u201D to record a meeting."));
}

std::string test_success_text(const llm::TestReply& reply) {
    // One decimal is kept: the reply "OK" with an elapsed count of 2.34 reads "OK (2.3 s)".
    return fmt::format("{} ({:.1f} s)", reply.reply, reply.elapsed.count());
}

// Copies the matching checks in their original order. permissions_card builds widget ids from
// positions in this result, so a stable order keeps each row's id stable between frames.
std::vector<health::HealthCheck> permission_checks(const std::vector<health::HealthCheck>& checks) {
    std::vector<health::HealthCheck> out;
    for (const health::HealthCheck& c : checks)
        if (c.group == "permissions") out.push_back(c);
    return out;
}

std::vector<ModelCard> model_cards() {
    static constexpr ModelCard kCards[] = {
        {"large-v3-turbo-q5_0", "Recommended", "Near the best accuracy, and fast. 547 MB download."},
        {"large-v3-q5_0", "Most accurate",
         "Best for unclear audio and less common languages; about twice as slow. 1.1 GB download."},
        {"base", "Fastest", "For older computers: quick, but makes more mistakes. 142 MB download."},
    };
    // Only models the program offers by name: the cards never name one the lists do not know.
    const auto offered = transcribe::models::offered_models();
    // Filled in the order of kCards, not in that of the offered list, so the recommended model
    // comes first whenever it is offered.
    std::vector<ModelCard> out;
    for (const ModelCard& card : kCards)
        if (std::any_of(offered.begin(), offered.end(), [&](const auto& m) { return m.name == card.id; }))
            out.push_back(card);
    return out;
}

// The order of the tests is the priority: a running download wins over a file already present, and
// presence wins over being chosen. A model that is neither present nor loading gets a button only
// when chosen, otherwise the default state.
ModelDownloadState model_download_state(std::optional<float> progress, bool present, bool chosen) {
    using Kind = ModelDownloadState::Kind;
    // The finite test comes first because clamping a NaN would return the NaN. So 1.2 becomes 1.0
    // and -0.5 becomes 0, while NaN and infinity both show an empty bar.
    if (progress) return {.kind = Kind::Progress, .fraction = std::isfinite(*progress) ? std::clamp(*progress, 0.0f, 1.0f) : 0.0f};
    if (present) return {.kind = Kind::Downloaded};
    if (chosen) return {.kind = Kind::DownloadButton};
    return {};
}

namespace {

// The texts are the English keys; card_header translates them while drawing, so a language chosen
// on the first card can take effect without rebuilding the table.
struct Card {
    char32_t glyph;
    std::string_view title;
    std::string_view description;
};
// Indexed by the step, so the order must match the switch in show_page, and kLastStep must not
// exceed 4, the index of the last entry.
constexpr Card kCards[] = {
    {0xE802, "Welcome to Sorvik",
     "Sorvik records your meetings, transcribes them on this computer, and writes notes that show who said what, "
     "decisions, action items and open questions."},
    {0xE2FE, "Permissions",
     "Sorvik needs to hear your microphone and the meeting audio your computer plays. Nothing leaves this computer "
     "unless you choose an online AI."},
    {0xE802, "Speech-to-text",
     "How Sorvik turns what was said into text. You can change all of this later under \u201CAI & models\u201D."},
    {0xE6A2, "Notes by your own AI",
     "Sorvik writes the notes with an AI you already pay for. These were found on this computer:"},
    {0xE3EE, "Automatic recording",
     "Sorvik can start recording on its own whenever an app (Zoom, Teams, Meet, Slack…) starts using your microphone, "
     "and stop when the call ends."},
};

void card_header(w::Gui& g, const Card& card) {
    const theme::Palette& p = theme::palette(g.dark());
    w::label(g, theme::glyph(card.glyph), {.color = p.primary, .size = 34});
    w::add_space(g, 6);
    w::label(g, tr(card.title), {.size = 22, .strong = true});
    w::add_space(g, 4);
    w::weak_label(g, tr(card.description));
    w::add_space(g, 16);
}

void tinted_note(w::Gui& g, std::string_view id, std::string_view text, std::optional<char32_t> glyph = std::nullopt) {
    const theme::Palette& p = theme::palette(g.dark());
    // The 24 is the left and right padding of 12 each: with 600 available the content is 576 wide
    // and the frame fills the row. The floor of 1 keeps a very narrow window from giving a zero or
    // negative width.
    w::framed(g, {.id = std::string(id), .fill = p.warning_tint, .rounding = 10, .padding = {12, 12},
                  .content_width = std::max(1.0f, w::available_width(g) - 24), .limit_width = true},
              [&] {
                  w::horizontal(g, [&] {
                      if (glyph) w::label(g, theme::glyph(*glyph), {.color = p.warning, .size = 18});
                      w::label(g, text, {.wrap = true});
                  });
              });
}

// Changes flag in place and returns true only in the frame of the flip. The result is carried out
// of the layout lambda through flipped.
bool toggle_row(w::Gui& g, bool& flag, std::string_view label, std::string_view id) {
    bool flipped = false;
    w::horizontal(g, [&] {
        flipped = w::toggle_switch(g, flag, id, {theme::kLargeSwitchWidth, theme::kLargeSwitchHeight},
                                   theme::kLargeSwitchKnob)
                      .changed;
        w::label(g, label, {.size = 15});
    });
    return flipped;
}

// ---- Card 0 ------------------------------------------------------------------------------------

void welcome_card(w::Gui& g, config::Config& config) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::pair<char32_t, std::string_view> features[] = {
        {0xEDCE, "Works with Zoom, Teams, Google Meet, Slack and any other call app — no bot joins your call."},
        {0xE308, "The audio never leaves this computer."},
        {0xE6A2, "Notes are written by the AI you choose — even one running on this computer."}};
    for (const auto& [glyph, text] : features) {
        w::horizontal(g, [&] {
            w::label(g, theme::glyph(glyph), {.color = p.primary});
            w::label(g, tr(text), {.wrap = true});
        });
    }
    w::add_space(g, 12);
    w::label(g, tr("Language"));
    constexpr std::pair<std::string_view, std::string_view> kLanguages[] = {
        {"en", "English"}, {"ja", "日本語"}, {"ru", "Русский"}, {"uz", "Oʻzbekcha"}, {"ko", "한국어"}};
    // An empty setting means the same as "auto".
    const bool automatic = config.ui_language.empty() || config.ui_language == "auto";
    const std::string_view in_effect = ui::ui_language_code(i18n::current_ui_language());
    w::horizontal(g, [&] {
        for (const auto& [code, name] : kLanguages) {
            // With an automatic setting the button of the language in effect is lit: "auto" while
            // the interface runs in Russian highlights the ru button. The setting itself stays
            // automatic until a button is clicked.
            const bool selected = config.ui_language == code || (automatic && in_effect == code);
            const w::ButtonStyle style{.id = "onboarding-lang-" + std::string(code),
                                       .text_color = selected ? p.primary : p.text,
                                       .fill = selected ? p.primary_tint : p.card};
            if (w::button(g, name, style).clicked) config.ui_language = std::string(code);
        }
    });
    w::add_space(g, 12);
    w::label(g, tr("Your name"));
    // Written straight into the config. This card gets no OnboardingRequests, so neither the name
    // nor the language asks for a save here; the one from Continue, or a later Finish, covers
    // them.
    w::text_field(g, "onboarding-name", config.user_name, {.hint = std::string(tr("Shown for your voice in transcripts"))});
}

// ---- Card 1 ------------------------------------------------------------------------------------

void permissions_card(w::Gui& g, OnboardingContext& ctx, OnboardingRequests& out) {
    // Each frame first collects finished jobs, then draws rows from the stored results, and acts
    // on a click last. The jobs live in the state, so leaving the card does not drop them; a
    // result waits until the card is drawn again.
    OnboardingState& s = ctx.state;
    const theme::Palette& p = theme::palette(g.dark());
    bool running = false;
    if (s.checks_job) {
        if (s.checks_job->has_result()) {
            s.checks = *s.checks_job->take_result();
            // The result can be taken once, so the slot is emptied with it; this also lets a later
            // clearing of the checks start a new job.
            s.checks_job.reset();
        } else {
            running = true;
        }
    }
    // An empty list is the request to run the checks. That is how the first frame starts them, and
    // why the code below only clears the list to have them repeated. The running test keeps each
    // frame from starting another job while one is under way.
    if (!running && s.checks.empty()) {
        // The function is copied into the job, which then does not touch the page's state from
        // another thread. When run_checks is unset, the system's checks run.
        s.checks_job = jobs::JobSlot<std::vector<health::HealthCheck>>::spawn(
            g.repaint(), [run = s.run_checks](const jobs::ProgressFn&) { return run ? run() : jobs::system_checks_job(); });
    }
    if (s.audio_test_job && s.audio_test_job->has_result()) {
        const Result<bool> heard = *s.audio_test_job->take_result();
        s.audio_test_job.reset();
        s.checks.clear();  // the system-audio row reads the stored test result
        // A test that failed and one that ran but heard nothing get the same message, marked as an
        // error. A successful test says nothing here and shows only through the repeated checks.
        if (!heard || !*heard)
            out.messages.push_back(
                {std::string(tr("No meeting audio was captured. Check in the sound settings that an output device "
                                "is chosen and not muted, then test again.")),
                 true});
    }
    if (s.fix_job && s.fix_job->has_result()) s.fix_job.reset();  // its outcome shows in the next checks
    const std::vector<health::HealthCheck> rows = permission_checks(s.checks);
    // After the list is cleared the spinner replaces the rows, and Check again with them, until
    // the new results arrive.
    if (rows.empty()) {
        w::spinner(g, 20, p.primary);
        return;
    }
    // Holds a copy of the fix, acted on after the loop, so every row is still drawn in the frame
    // of the click.
    std::optional<health::HealthFix> chosen;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const health::HealthCheck& c = rows[i];
        w::horizontal(g, [&] {
            w::label(g, theme::glyph(setup::level_glyph(c.level)), {.color = setup::level_color(c.level, g.dark()), .size = 20});
            w::framed(g, {.id = "onboarding-check-" + std::to_string(i)}, [&] {
                w::label(g, tr(c.title), {.strong = true});
                if (!c.message.empty()) w::weak_label(g, c.message);
                // Leaves only this lambda: a passed check, or one without fixes, still shows its
                // title and message but gets no buttons.
                if (c.level == health::HealthLevel::Ok || c.fixes.empty()) return;
                w::horizontal(g, [&] {
                    // Row and fix number together make the id, so equal labels in different rows
                    // stay apart: the first fix of the second row is onboarding-fix-1-0.
                    for (std::size_t f = 0; f < c.fixes.size(); ++f)
                        if (w::button(g, tr(c.fixes[f].label), {.id = fmt::format("onboarding-fix-{}-{}", i, f)}).clicked)
                            chosen = c.fixes[f];
                });
            });
        });
        w::add_space(g, 8);
    }
    // A finished test was taken out of its slot above, so a slot still filled here means the test
    // is running.
    if (s.audio_test_job) {
        w::horizontal(g, [&] {
            w::spinner(g, 16, p.primary);
            w::label(g, tr("Testing… you may hear a short quiet tone."));
        });
    }
    if (w::icon_button(g, theme::glyph(theme::icon::kArrowClockwise), tr("Check again"), {.id = "onboarding-check-again"})
            .clicked)
        s.checks.clear();
    if (!chosen) return;
    // Three ways to act: RecordToPrompt starts no job here and only has the checks repeated, the
    // audio test has its own slot because its result is read, and every other fix goes to fix_job,
    // whose result is dropped.
    if (chosen->action == health::FixAction::RecordToPrompt) {
        s.checks.clear();  // so they run again
    } else if (chosen->action == health::FixAction::TestSystemAudio) {
        // A test still running is dropped with its slot: only the newest one is read.
        s.audio_test_job = jobs::JobSlot<Result<bool>>::spawn(
            g.repaint(), [](const jobs::ProgressFn&) { return jobs::onboarding_audio_test_job(); });
    } else {
        // Opening the system's settings may take a moment: never on the window's thread.
        s.fix_job = jobs::JobSlot<Result<std::string>>::spawn(
            g.repaint(), [fix = *chosen](const jobs::ProgressFn&) { return jobs::setup_fix_job(fix); });
    }
}

// ---- Card 2 ------------------------------------------------------------------------------------

// One model as a card: a click anywhere on a card not chosen chooses it (true).
bool model_card(w::Gui& g, const ModelCard& card, bool chosen, ai::AiPageState& ai) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string id(card.id);
    // Presence is judged by whether the model list knows a size for the downloaded file. A
    // progress value, if there is one, takes priority over it.
    const ModelDownloadState state =
        model_download_state(ai::model_download_progress(ai, card.id), ai::downloaded_model_size(ai.models, card.id).has_value(),
                             chosen);
    const float width = std::max(1.0f, w::available_width(g));
    const w::Response frame = w::framed(
        g,
        {.id = "model-card/" + id, .fill = chosen ? p.primary_tint : p.card, .border = chosen ? p.primary : p.border,
         .border_width = chosen ? 1.5f : 1.0f, .rounding = 10, .padding = {12, 8},
         .content_width = std::max(1.0f, width - 24), .limit_width = true},
        [&] {
            // The download state's width, so it sits at the card's right edge.
            float right = 0;
            // Both labels are built once and used for measuring and for drawing, so the reserved
            // width fits the text in any language.
            const std::string downloaded = std::string("\uE182 ") + std::string(tr("downloaded"));
            const std::string download = std::string("\uE20C  ") + std::string(tr("Download now"));
            switch (state.kind) {
                // Must equal the width given to progress_bar below, or the bar no longer ends at
                // the card's edge.
                case ModelDownloadState::Kind::Progress: right = 110; break;
                case ModelDownloadState::Kind::Downloaded: right = w::text_size(g, downloaded).x; break;
                case ModelDownloadState::Kind::DownloadButton: right = w::button_size(g, download).x; break;
                case ModelDownloadState::Kind::Nothing: break;
            }
            w::horizontal(g, [&] {
                w::label(g, theme::glyph(chosen ? 0xEB08 : 0xE18A), {.color = chosen ? p.primary : p.faint_text, .size = 18});
                // The text column takes what the glyph and the state leave.
                const float text_width = std::max(80.0f, width - 24 - 18 - 16 - right - 16);
                // For a card 600 wide with a running download this is 600 - 24 - 18 - 16 - 110 -
                // 16 = 416. A longer translation of the state's label makes right larger and the
                // text column narrower, down to 80, below which the row may overflow.
                w::framed(g, {.id = "model-card-text/" + id, .content_width = text_width, .limit_width = true}, [&] {
                    w::horizontal(g, [&] {
                        w::label(g, tr(card.badge), {.strong = true});
                        w::label(g, card.id, {.color = p.weak_text, .family = theme::Family::Monospace});
                    });
                    w::label(g, tr(card.description), {.color = p.weak_text, .wrap = true});
                });
                // Ends the row here, as there is no state to place at the right edge.
                if (state.kind == ModelDownloadState::Kind::Nothing) return;
                w::space_to_right(g, right);
                switch (state.kind) {
                    case ModelDownloadState::Kind::Progress:
                        w::progress_bar(g, state.fraction, {110, 0});
                        break;
                    case ModelDownloadState::Kind::Downloaded: w::label(g, downloaded, {.color = p.success}); break;
                    case ModelDownloadState::Kind::DownloadButton:
                        if (w::button(g, download, {.id = "model-download/" + id}).clicked)
                            ai::start_model_download(ai, g.repaint(), card.id);
                        break;
                    case ModelDownloadState::Kind::Nothing: break;
                }
            });
        });
    // The whole card answers a click; the download button, drawn first, keeps its own.
    const bool clicked = w::sense_rect(g, "model-card-click/" + id, frame.rect).clicked;
    // A click on the chosen card reports false, so the caller does not save an unchanged choice.
    // The download button appears only on the chosen card, so pressing it never counts as choosing
    // either.
    return clicked && !chosen;
}

void speech_card(w::Gui& g, OnboardingContext& ctx, OnboardingRequests& out) {
    config::Config& c = ctx.config;
    // Gathers every edit on this card; the widgets change the config at once, and the single
    // request to save is made at the end.
    bool changed = false;
    w::label(g, tr("Where"), {.strong = true});
    using config::TranscriptionEngine;
    // The engine is compared again because a click on the option already selected must not cause a
    // save. The second radio and the branch below read the engine after this, so a switch shows
    // its own settings in the same frame.
    if (w::radio(g, tr("On this computer (Whisper — private, free)"), c.transcription.engine == TranscriptionEngine::Local,
                 "onboarding-engine-local")
            .clicked &&
        c.transcription.engine != TranscriptionEngine::Local) {
        c.transcription.engine = TranscriptionEngine::Local;
        changed = true;
    }
    if (w::radio(g, tr("OpenAI API (uses your OpenAI key)"), c.transcription.engine == TranscriptionEngine::OpenAi,
                 "onboarding-engine-openai")
            .clicked &&
        c.transcription.engine != TranscriptionEngine::OpenAi) {
        c.transcription.engine = TranscriptionEngine::OpenAi;
        changed = true;
    }
    w::add_space(g, 10);
    if (c.transcription.engine == TranscriptionEngine::OpenAi) {
        tinted_note(g, "onboarding-openai-notice",
                    tr("The meeting audio is sent to OpenAI to be transcribed, and each hour costs a little on your OpenAI "
                       "account."));
        w::add_space(g, 8);
        // The field is hidden only when no key is stored and the environment supplies one. A
        // stored key keeps it visible even with the variable set, so that the key can still be
        // changed or removed.
        if (!(c.llm.openai_api_key.empty() && util::env_nonempty("OPENAI_API_KEY"))) {
            w::label(g, tr("OpenAI API key"), {.strong = true});
            if (w::text_field(g, "onboarding-openai-key", c.llm.openai_api_key, {.hint = "sk-…", .password = true}).changed)
                changed = true;
        }
    } else {
        w::label(g, tr("Model"), {.strong = true});
        w::weak_label(g, tr("Bigger models are more accurate and slower. The model downloads once; Sorvik then works "
                            "offline."));
        w::add_space(g, 6);
        // Finished downloads and the model list are handled before the cards, which read their
        // state from ctx.ai in this same frame.
        for (ai::DownloadNotice& m : ai::collect_finished_downloads(ctx.ai))
            out.messages.push_back({std::move(m.text), m.error});
        ai::refresh_model_list(ctx.ai, g.now());
        const std::vector<ModelCard> cards = model_cards();
        for (const ModelCard& card : cards) {
            // The comparison uses the config as it stands at this card. After a click, cards drawn
            // earlier in the loop keep their old look until the next frame, while later ones
            // already see the new choice.
            if (model_card(g, card, c.transcription.whisper_model == card.id, ctx.ai)) {
                c.transcription.whisper_model = std::string(card.id);
                changed = true;
            }
            w::add_space(g, 6);
        }
        // True when the chosen model is on none of the cards, for instance after picking it in the
        // list below; no card is highlighted then.
        const bool other = std::none_of(cards.begin(), cards.end(),
                                        [&](const ModelCard& m) { return m.id == c.transcription.whisper_model; });
        w::collapsing(g, tr("Other models"), "onboarding-other-models", other, [&] {
            settings::SettingsRequests asked;
            // The call stands left of the || on purpose: with changed first, an earlier edit in
            // the frame would short-circuit it and the list would not be drawn. The same holds for
            // gpu_status and transcription_languages below.
            changed = settings::whisper_model_list(g, c, ctx.ai, asked) || changed;
            // The list's messages are handed on to the page; its edits come back through the
            // return value.
            for (ai::DownloadNotice& m : asked.messages) out.messages.push_back({std::move(m.text), m.error});
        });
        changed = settings::gpu_status(g, c.transcription) || changed;
        const std::string& chosen = c.transcription.whisper_model;
        // Shown only when the chosen model is neither on disk nor being downloaded, so the hint
        // goes away once a download starts.
        if (!ai::downloaded_model_size(ctx.ai.models, chosen) && !ai::model_download_progress(ctx.ai, chosen))
            w::weak_label(g, tr("Otherwise it downloads automatically before the first transcription."));
    }
    w::add_space(g, 14);
    w::label(g, tr("Languages"), {.strong = true});
    changed = settings::transcription_languages(g, c.transcription) || changed;
    w::add_space(g, 14);
    w::label(g, tr("Speakers"), {.strong = true});
    if (w::checkbox(g, tr("Tell apart different voices"), c.transcription.diarize_remote, "onboarding-diarize").changed)
        changed = true;
    // Only ever raises the flag, so a save asked for elsewhere in the frame is kept.
    if (changed) out.save = true;
}

// ---- Card 3 ------------------------------------------------------------------------------------

void ai_card(w::Gui& g, OnboardingContext& ctx) {
    // Works like the permissions card: collect the probe and the test, start a probe when the list
    // is empty, then draw from the stored results.
    OnboardingState& s = ctx.state;
    const theme::Palette& p = theme::palette(g.dark());
    bool probing = false;
    if (s.probe_job) {
        if (s.probe_job->has_result()) {
            s.providers = *s.probe_job->take_result();
            s.probe_job.reset();
        } else {
            probing = true;
        }
    }
    if (!probing && s.providers.empty()) {
        // The AI settings are copied when the probe starts, so edits made meanwhile do not reach
        // it.
        s.probe_job = jobs::JobSlot<std::vector<llm::ProviderStatus>>::spawn(
            g.repaint(), [run = s.probe, llm = ctx.config.llm](const jobs::ProgressFn&) {
                return run ? run(llm) : jobs::probe_providers_job(llm);
            });
        // Set in the starting frame too; otherwise the still empty list would flash the "No AI
        // found yet" note before the spinner.
        probing = true;
    }
    // Collected before the return for a running probe, so a test's outcome is stored even while
    // the spinner is up. The slot pairs the job with the provider under test, and a failure keeps
    // the full error text for display.
    if (s.test_job && s.test_job->second.has_result()) {
        Result<llm::TestReply> outcome = *s.test_job->second.take_result();
        s.test_job.reset();
        s.test_result = outcome ? TestOutcome{true, test_success_text(*outcome)} : TestOutcome{false, outcome.error().full()};
    }
    if (probing) {
        w::spinner(g, 20, p.primary);
        return;
    }
    // Keeps the probe's order, which matters below: the first entry is the one shown as selected
    // under "auto".
    std::vector<ProviderKind> usable;
    for (const llm::ProviderStatus& status : s.providers)
        if (status.usable) usable.push_back(status.kind);
    if (usable.empty()) {
        tinted_note(g, "onboarding-no-ai",
                    tr("No AI found yet. Install the Claude Code, Codex, Copilot or Gemini command-line tool, or add an "
                       "API key under \u201CAI & models\u201D later. Recording and transcription work without it."));
        return;
    }
    for (ProviderKind kind : usable) {
        const std::string id(llm::provider_id(kind));
        // With "auto" and two usable providers the first one's radio is lit, though the config
        // keeps "auto" until a click names a provider. If the config names a provider that is not
        // usable, no radio is lit.
        const bool selected = ctx.config.llm.provider == id || (ctx.config.llm.provider == "auto" && kind == usable.front());
        w::horizontal(g, [&] {
            if (w::radio(g, settings::provider_display_name(kind), selected, "onboarding-provider-" + id).clicked)
                ctx.config.llm.provider = id;
            // Only the provider under test shows a spinner; the others keep their buttons.
            if (s.test_job && s.test_job->first == kind) {
                w::spinner(g, 16, p.primary);
            } else if (w::button(g, theme::glyph(0xE2DE) + " " + std::string(tr("Test")), {.id = "onboarding-test-" + id})
                           .clicked) {
                // The test uses what is written on disk, as the recorder will.
                auto loaded = config::load();
                // If the config cannot be loaded, the test runs with the default AI settings
                // instead of failing here.
                config::LlmConfig llm = loaded ? loaded->llm : config::default_config().llm;
                // Removes the previous outcome at once, so it is not taken for that of the test
                // now starting.
                s.test_result.reset();
                // Replaces a test still running for another provider, whose result is then never
                // read. A function set in the state gets only the provider, without the loaded
                // settings.
                s.test_job.emplace(kind, jobs::JobSlot<Result<llm::TestReply>>::spawn(
                                             g.repaint(), [run = s.test, kind, llm = std::move(llm)](const jobs::ProgressFn&) {
                                                 return run ? run(kind) : jobs::provider_test_job(llm, kind);
                                             }));
            }
        });
    }
    if (s.test_result && s.test_result->ok) {
        w::label(g, theme::glyph(0xE184) + "  " + std::string(tr("Works:")) + "  " + s.test_result->text,
                 {.color = p.success, .wrap = true});
    } else if (s.test_result) {
        w::label(g, theme::glyph(theme::icon::kWarningCircle) + "  " + s.test_result->text, {.color = p.danger, .wrap = true});
        w::weak_label(g, tr("You can fix this later under \u201CAI & models\u201D (e.g. log in, or add a Claude background "
                            "token)."));
    }
}

// ---- Card 4 ------------------------------------------------------------------------------------

void recording_card(w::Gui& g, OnboardingContext& ctx, OnboardingRequests& out) {
    OnboardingState& s = ctx.state;
    config::PipelineConfig& pipeline = ctx.config.pipeline;
    // Copies from before the toggles, compared at the end to find out whether a save is needed.
    const bool before_transcribe = pipeline.auto_transcribe, before_analyze = pipeline.auto_analyze;
    // This choice and start_at_login live in the onboarding state, not in the config, so flipping
    // them asks for no save here.
    toggle_row(g, s.record_automatically, tr("Record meetings automatically"), "onboarding-record");
    w::add_space(g, 6);
    tinted_note(g, "onboarding-consent",
                tr("Recording people may require their consent where you live. Let participants know you record. Sorvik "
                   "shows a notification whenever it starts."),
                0xE2CE);
    w::add_space(g, 12);
    toggle_row(g, s.start_at_login, tr("Start Sorvik when I log in"), "onboarding-login");
    w::add_space(g, 14);
    w::label(g, tr("After each meeting"), {.strong = true});
    w::add_space(g, 4);
    toggle_row(g, pipeline.auto_transcribe, tr("Transcribe it automatically"), "onboarding-transcribe");
    w::disabled(g, !pipeline.auto_transcribe, [&] {
        // The switch works on a local copy, so the config changes only after a flip made while
        // transcription is on.
        bool analyze = pipeline.auto_analyze;
        if (toggle_row(g, analyze, tr("Then write the notes with your AI"), "onboarding-analyze") && pipeline.auto_transcribe)
            pipeline.auto_analyze = analyze;
    });
    // Keeps the rule that notes are never automatic without a transcript. Turning transcription
    // off with both on clears both, and turning it on again leaves the notes off. A config that
    // arrives with only auto_analyze set is corrected in the first frame, and the comparison below
    // then asks for a save.
    if (!pipeline.auto_transcribe) pipeline.auto_analyze = false;
    if (pipeline.auto_transcribe != before_transcribe || pipeline.auto_analyze != before_analyze) out.save = true;
    w::add_space(g, 6);
    w::weak_label(g, tr("You can pause automatic recording anytime from the tray icon or the sidebar. It turns back on the "
                        "next time Sorvik starts."));
}

void step_bars(w::Gui& g, float width, std::uint32_t step) {
    const theme::Palette& p = theme::palette(g.dark());
    constexpr float kBar = 22, kGap = 8;
    const w::Vec2 at = w::cursor(g);
    // For a width of 680 the first bar starts 270 to the right of the cursor, and each further one
    // 30 later, a bar of 22 and a gap of 8. A width below 140 starts at the cursor itself.
    const float left = at.x + std::max(0.0f, (width - 140) / 2);
    // Bars up to and including the current step are filled: on step 2 the first three have the
    // primary colour and the rest the border colour.
    for (std::uint32_t i = 0; i <= kLastStep; ++i)
        w::fill_rect(g, {left + static_cast<float>(i) * (kBar + kGap), at.y, kBar, 6}, i == 0 || step >= i ? p.primary : p.border,
                     3, "onboarding-bar-" + std::to_string(i));
    // The bars are painted at fixed coordinates; this moves the layout past their height of 6.
    w::add_space(g, 6);
}

}  // namespace

// Draws one frame of the page and returns what the owner has to do afterwards: save, finish or
// show messages. The requests start empty every frame, the current card fills them in, and the
// footer adds the outcome of its move.
OnboardingRequests show_page(w::Gui& g, OnboardingContext& ctx) {
    OnboardingRequests out;
    OnboardingState& s = ctx.state;
    // Read once, so the bars, the card and the footer agree within a frame; a move made at the end
    // shows in the next one.
    const std::uint32_t step = std::min(s.step, kLastStep);
    const float width = std::min(w::available_width(g), 680.0f);
    // A window offering 1000 gives a column of 680 with 160 on each side; one offering 600 uses
    // all of it with no indent.
    const float indent = std::max(0.0f, (w::available_width(g) - width) / 2);
    w::framed(g, {.id = "onboarding-column", .padding = {indent, 0}, .content_width = width, .limit_width = true}, [&] {
        // Six percent of the height, at most 50, rounded to a 32nd: a height of 777 gives 46.62,
        // which becomes 46.625.
        w::add_space(g, std::round(std::min(w::available_height(g) * 0.06f, 50.0f) * 32) / 32);
        step_bars(g, width, step);
        w::add_space(g, 18);
        const theme::Palette& p = theme::palette(g.dark());
        // The step is part of the id, so each card has a scroll area of its own. The 70 left below
        // is room for the footer.
        w::scroll_area(g, "onboarding-card-" + std::to_string(step), std::max(1.0f, w::available_height(g) - 70), [&] {
            w::framed(g, {.id = "onboarding-card", .fill = p.card, .border = p.border, .border_width = 1, .rounding = 12,
                          .padding = {26, 26}, .content_width = std::max(1.0f, width - 52), .limit_width = true},
                      [&] {
                          card_header(g, kCards[step]);
                          // The last card is the default, so a clamped step is sure to draw
                          // something; a new card needs a case here, an entry in kCards and a
                          // higher kLastStep.
                          switch (step) {
                              case 0: welcome_card(g, ctx.config); break;
                              case 1: permissions_card(g, ctx, out); break;
                              case 2: speech_card(g, ctx, out); break;
                              case 3: ai_card(g, ctx); break;
                              default: recording_card(g, ctx, out); break;
                          }
                      });
        });
        w::add_space(g, 14);
        const FooterButtons buttons = footer_buttons(step);
        std::optional<Move> asked;
        // Skip and Continue (or Finish) at the footer's right edge.
        float right = w::button_size(g, theme::icon_label(theme::glyph(buttons.finish ? 0xE182 : 0xE13A),
                                                          tr(buttons.finish ? "Finish" : "Continue")))
                          .x;
        // Adds the Skip button and a gap of 8: a Continue of 120 and a Skip of 90 reserve 218. The
        // button is measured frameless, as it is drawn, or the group would miss the right edge.
        if (buttons.skip) right += w::button_size(g, tr("Skip setup"), {.frameless = true}).x + 8;
        w::horizontal(g, [&] {
            if (buttons.back && w::icon_button(g, theme::glyph(0xE138), tr("Back"), {.id = "onboarding-back"}).clicked)
                asked = Move::Back;
            w::space_to_right(g, right);
            if (buttons.skip && w::button(g, tr("Skip setup"), {.id = "onboarding-skip", .frameless = true}).clicked)
                asked = Move::Skip;
            if (buttons.finish) {
                if (w::primary_button(g, theme::glyph(0xE182), tr("Finish"), "onboarding-finish").clicked)
                    asked = Move::Finish;
            } else if (w::primary_button(g, theme::glyph(0xE13A), tr("Continue"), "onboarding-continue").clicked) {
                asked = Move::Continue;
            }
        });
        // The move waits until the footer is fully drawn, so s.step does not change while widgets
        // of this step are still being laid out.
        if (asked) {
            const MoveOutcome done = move(s, *asked);
            // Combined rather than assigned, because the card may already have asked for a save in
            // this frame; finish can come only from the footer.
            out.save = out.save || done.save;
            out.finish = done.finish;
        }
    });
    // Results of the cards' jobs show without input.
    g.repaint_after(std::chrono::milliseconds(300));
    return out;
}

}  // namespace sorvik::ui::onboarding
