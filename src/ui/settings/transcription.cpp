// The Transcription tab: what happens after each meeting, speed, the speech-to-text engine with
// the Whisper models and the graphics device, the languages, speaker separation and the
// vocabulary.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "analysis/context.hpp"
#include "analysis/parallelism.hpp"
#include "crash/crash.hpp"
#include "i18n/i18n.hpp"
#include "paths/paths.hpp"
#include "transcribe/models.hpp"
#include "ui/settings/settings.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::settings {

namespace w = widgets;

namespace {

// Both switches are bound directly to the config. now is only ever set to true here, so the caller
// can pass one flag through several cards and learn whether any of them changed something.
void transcription_after_meeting(w::Gui& g, config::PipelineConfig& pipeline, bool& now) {
    if (w::setting_row(g, i18n::tr("Transcribe automatically after each meeting"), pipeline.auto_transcribe,
                       "auto-transcribe"))
        now = true;
    // Greyed and deaf while nothing is transcribed; its value stays for when it is back.
    w::disabled(g, !pipeline.auto_transcribe, [&] {
        if (w::setting_row(g, i18n::tr("…and write the notes automatically"), pipeline.auto_analyze, "auto-analyze"))
            now = true;
    });
}

// Both combos edit the config in place and raise now on a change. The value type is given
// explicitly, so setting and choices are handled as the same 64-bit number.
void transcription_speed(w::Gui& g, SettingsContext& ctx, bool& now) {
    settings_row(g, i18n::tr("Speed or accuracy"), std::nullopt, "beam-row", [&] {
        const auto choices = beam_size_choices();
        if (choice_combo<std::uint64_t>(g, "beam", ctx.config.transcription.beam_size, choices)) now = true;
    });
    settings_row(g, i18n::tr("Transcriptions at the same time"), std::nullopt, "stt-par-row", [&] {
        // The list is built from the number that analysis works out for the current pipeline
        // settings, while the combo below edits the stored setting itself. The two need not be
        // equal.
        const auto choices = parallel_transcription_choices(analysis::parallel_transcriptions(ctx.config.pipeline));
        if (choice_combo<std::uint64_t>(g, "stt-par", ctx.config.pipeline.parallel_transcriptions, choices)) now = true;
    });
}

// Draws what can be done with one model. model_actions reduces the download progress, a pending
// cancel and the size on disk to a single kind, so exactly one of the three branches is drawn.
// whisper_model_list reserves the width beforehand, so a change to these widgets needs the same
// change there.
void whisper_model_actions(w::Gui& g, std::string_view name, ai::AiPageState& ai) {
    const theme::Palette& p = theme::palette(g.dark());
    const ModelActions actions = model_actions(ai::model_download_progress(ai, name), ai::download_cancelling(ai, name),
                                               ai::downloaded_model_size(ai.models, name));
    const std::string id(name);
    switch (actions.kind) {
        case ModelActions::Kind::Progress:
            w::progress_bar(g, actions.fraction, {140, 0}, {});
            // Once a cancel has been asked for, the button stays visible but disabled until the
            // download leaves the list of running ones, which prevents a second request.
            if (w::button(g, i18n::tr("Cancel download"), {.id = id + "/cancel", .enabled = !actions.cancelling}).clicked)
                ai::cancel_model_download(ai, name);
            break;
        case ModelActions::Kind::Present:
            w::label(g, std::string("\uE182 ") + actions.size_text, {.color = p.success});
            if (w::button(g, "\uE4A6", {.id = id + "/delete", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                                        .hint = std::string(i18n::tr("Delete model"))})
                    .clicked) {
                std::error_code ignored;
                // The file name is built from the model name: "base" gives "ggml-base.bin". The
                // error_code overload keeps a missing or locked file from throwing here.
                std::filesystem::remove(paths::models_dir() / fmt::format("ggml-{}.bin", name), ignored);
                // Forgets when the folder was last listed, so that the refresh_model_list call of
                // the next draw looks again. The row then follows what is really on disk, whether
                // or not the removal worked.
                ai.models_listed_at.reset();
            }
            break;
        case ModelActions::Kind::Download:
            if (w::button(g, std::string("\uE20C  ") + std::string(i18n::tr("Download")), {.id = id + "/download"})
                    .clicked)
                ai::start_model_download(ai, g.repaint(), name);
            break;
    }
}

}  // namespace

// Collects finished downloads, refreshes the list of models on disk and then draws a row for each
// offered model. Notices go to out.messages. The return value covers the chosen model only;
// starting, cancelling or deleting a download does not count as a settings change.
bool whisper_model_list(w::Gui& g, config::Config& config, ai::AiPageState& ai, SettingsRequests& out) {
    // Comes before the refresh and the rows, so a download that has just ended is no longer drawn
    // as a running one.
    for (ai::DownloadNotice& notice : ai::collect_finished_downloads(ai)) out.messages.push_back(std::move(notice));
    ai::refresh_model_list(ai, g.now());
    const theme::Palette& p = theme::palette(g.dark());
    bool changed = false;
    for (const transcribe::models::OfferedModel& row : transcribe::models::offered_models()) {
        const std::string id(row.name);
        w::horizontal(g, [&] {
            // Only a real change is reported. Nothing here asks whether the model is on disk, so
            // one can be chosen before it has been downloaded.
            if (w::radio(g, "", config.transcription.whisper_model == row.name, "model/" + id).clicked &&
                config.transcription.whisper_model != row.name) {
                config.transcription.whisper_model = std::string(row.name);
                changed = true;
            }
            // The name in a column of its own, on the line of the note beside it.
            const w::TextStyle name_style{.family = theme::Family::Monospace};
            w::label(g, row.name, name_style);
            // Fills the name up to a column of 178: a name 60 wide is followed by 118 of space. A
            // name of 175 would leave 3, so the minimum of 8 applies and the note moves right.
            w::space(g, std::max(8.0f, 178 - w::text_size(g, row.name, name_style).x));
            w::label(g, i18n::tr(row.note), {.color = p.weak_text});
            // The actions sit at the right edge of the row.
            const ModelActions shown = model_actions(ai::model_download_progress(ai, row.name), false,
                                                     ai::downloaded_model_size(ai.models, row.name));
            float width = 0;
            switch (shown.kind) {
                // The bar is 140 wide as in whisper_model_actions, followed by a gap of 8 and the
                // button, measured with its translated text.
                case ModelActions::Kind::Progress: width = 140 + 8 + w::button_size(g, i18n::tr("Cancel download")).x; break;
                case ModelActions::Kind::Present:
                    width = w::text_size(g, std::string("\uE182 ") + shown.size_text).x + 8 + 44;
                    break;
                case ModelActions::Kind::Download:
                    width = w::button_size(g, std::string("\uE20C  ") + std::string(i18n::tr("Download"))).x;
                    break;
            }
            w::space_to_right(g, width);
            whisper_model_actions(g, row.name, ai);
        });
    }
    return changed;
}

// Shows which GPU would be used and, where offer_integrated allows it, a box for the built-in
// graphics. Returns true only when that box was changed, so the caller can tell a new setting from
// a mere redraw.
bool gpu_status(w::Gui& g, config::TranscriptionConfig& transcription) {
    // Whether a driver crash keeps Whisper off the GPU: asked once per process.
    static const bool blocked = crash::gpu_blocked(crash::GpuUse::Whisper);
    const transcribe::whisper::GpuChoice choice = transcribe::whisper::gpu_choice(transcription);
    w::weak_label(g, gpu_line(choice, blocked));
    // The text below dereferences integrated_name without a check, so offer_integrated may say yes
    // only when that name is present.
    if (!offer_integrated(choice, transcription.use_gpu)) return false;
    bool ticked = transcription.gpu == "integrated";
    if (w::checkbox(g,
                    i18n::tr_args("Use the built-in graphics ({name}): often faster than the processor, but not "
                                  "tested on every PC",
                                  {{"name", *choice.integrated_name}}),
                    ticked, "integrated-gpu")
            .changed) {
        // Clearing the box goes back to "auto", not to whatever was stored before: any other value
        // is shown as unticked, becomes "integrated" when ticked and "auto" when unticked again.
        transcription.gpu = ticked ? "integrated" : "auto";
        return true;
    }
    return false;
}

// Offers automatic detection with a list of usual languages, or one fixed language. Returns true
// when any of the language settings changed; the translation box belongs to both modes.
bool transcription_languages(w::Gui& g, config::TranscriptionConfig& transcription) {
    bool changed = false;
    // Taken once before the radios are drawn, so the layout of this draw follows the mode it began
    // with even if a click changes the language on the way.
    const bool automatic = automatic_language(transcription.language);
    if (w::radio(g, i18n::tr("Detect automatically (meetings may switch languages)"), automatic, "lang-auto").clicked &&
        transcription.language != "auto") {
        transcription.language = "auto";
        changed = true;
    }
    w::horizontal(g, [&] {
        const bool clicked = w::radio(g, i18n::tr("Always this language:"), !automatic, "lang-fixed").clicked;
        if (clicked && automatic) {
            // A fixed mode needs some language to start from, so it begins with English. The combo
            // for choosing another one is first drawn at the next call, when automatic is false.
            transcription.language = "en";
            changed = true;
            return;
        }
        if (automatic) return;
        w::combo(g, "forced-lang", analysis::language_name(transcription.language), [&] {
            for (std::string_view code : language_codes())
                if (w::selectable(g, analysis::language_name(code), transcription.language == code,
                                  "forced-lang/" + std::string(code))
                        .clicked &&
                    transcription.language != code) {
                    transcription.language = std::string(code);
                    changed = true;
                }
        });
    });
    // Asks for the mode both now and at the start of the draw. A click that leaves automatic mode
    // hides the list at once, and one that enters it shows the list from the next draw on.
    if (automatic_language(transcription.language) && automatic) {
        w::add_space(g, 4);
        w::label(g,
                 i18n::tr("Languages you usually speak (optional — helps with short or unclear phrases; others are "
                          "still detected):"),
                 {.wrap = true});
        // The check boxes wrap onto as many rows as the width needs.
        const float room = w::available_width(g);
        // Starts with one empty row, so rows.back() is valid from the first code on.
        std::vector<std::vector<std::string_view>> rows(1);
        float used = 0;
        for (std::string_view code : language_codes()) {
            const float width = w::text_size(g, analysis::language_name(code)).x + 40;
            // A full row is closed before the box that would overflow it. With 300 of room and
            // boxes of 120, two fit (240) and the third would reach 360, so it opens a new row. An
            // empty row accepts any box, so a very wide one gets a row to itself instead of
            // leaving empty rows behind.
            if (!rows.back().empty() && used + width > room) {
                rows.emplace_back();
                used = 0;
            }
            used += width;
            rows.back().push_back(code);
        }
        for (const auto& row : rows)
            w::horizontal(g, [&] {
                for (std::string_view code : row) {
                    // The box works on a local flag looked up in the list of usual languages;
                    // set_usual_language carries a change back into that list.
                    bool on = std::find(transcription.languages.begin(), transcription.languages.end(), code) !=
                              transcription.languages.end();
                    if (w::checkbox(g, analysis::language_name(code), on, "usual/" + std::string(code)).changed) {
                        set_usual_language(transcription.languages, code, on);
                        changed = true;
                    }
                }
            });
    }
    if (w::checkbox(g, i18n::tr("Translate everything to English"), transcription.translate, "translate").changed)
        changed = true;
    return changed;
}

// Draws the whole tab and gathers every change in now, which it returns. Sections are called as
// "if (f()) now = true" because joining them with || would skip drawing a section once now is
// true.
bool transcription_tab(w::Gui& g, SettingsContext& ctx, SettingsRequests& out) {
    bool now = false;
    config::Config& config = ctx.config;
    config::TranscriptionConfig& t = config.transcription;
    section_card(g, "\uE2DE", i18n::tr("After each meeting"),
                 [&] { transcription_after_meeting(g, config.pipeline, now); });
    section_card(g, "\uE628", i18n::tr("Speed"), [&] { transcription_speed(g, ctx, now); });

    w::section_heading(g, "\uE802", i18n::tr("Speech-to-text"));
    w::horizontal(g, [&] {
        // The engine is written only when it differs, so clicking the active choice does not count
        // as a change.
        if (w::radio(g, i18n::tr("On this computer (Whisper — private, free)"), t.engine == config::TranscriptionEngine::Local, "engine-local")
                .clicked &&
            t.engine != config::TranscriptionEngine::Local) {
            t.engine = config::TranscriptionEngine::Local;
            now = true;
        }
        if (w::radio(g, i18n::tr("OpenAI API (uses your OpenAI key)"), t.engine == config::TranscriptionEngine::OpenAi, "engine-openai").clicked &&
            t.engine != config::TranscriptionEngine::OpenAi) {
            t.engine = config::TranscriptionEngine::OpenAi;
            now = true;
        }
    });
    // Read after the radios, so the part below switches to the newly chosen engine within the same
    // draw.
    if (t.engine == config::TranscriptionEngine::OpenAi) {
        settings_row(g, i18n::tr("OpenAI model"), std::nullopt, "openai-model-row", [&] {
            // Text and number fields hand their response to settle together with the page state,
            // instead of raising now themselves as the check boxes do.
            settle(g, ctx.state, w::text_field(g, "openai-model", t.openai_model, {}), now);
        });
    } else {
        w::add_space(g, 4);
        if (whisper_model_list(g, config, ctx.ai, out)) now = true;
        if (w::checkbox(g, i18n::tr("Use the GPU"), t.use_gpu, "use-gpu").changed) now = true;
        if (gpu_status(g, t)) now = true;
    }

    w::section_heading(g, "\uE4A2", i18n::tr("Languages"));
    if (transcription_languages(g, t)) now = true;

    w::section_heading(g, "\uE4D6", i18n::tr("Speakers"));
    w::horizontal(g, [&] {
        if (w::checkbox(g, i18n::tr("Tell apart different voices"), t.diarize_remote, "diarize").changed) now = true;
        w::label(g, i18n::tr("at most"));
        // The two numbers are the bounds of the field: at least 1 and at most 20 speakers.
        settle(g, ctx.state, w::drag_count(g, "max-speakers", t.max_speakers, 1, 20), now);
        w::label(g, i18n::tr("speakers"));
    });

    w::section_heading(g, "\uE6EE", i18n::tr("Vocabulary"));
    w::weak_label(g, i18n::tr("Names, products and jargon — improves recognition in every meeting (comma-separated)."));
    // The text is made from the list except while it is being edited, so a comma just typed
    // stays in the field.
    std::string text = ctx.state.vocabulary_text.value_or(join_list(t.vocabulary));
    const w::Response r = w::text_field(g, "vocabulary", text, {.min_height = 30, .padding = w::Vec2{10, 6}});
    if (r.changed) {
        // The config follows every edit, while the raw text is kept beside it for display.
        // Rebuilding the field from the list at each key would lose what the list cannot hold,
        // such as a comma at the end.
        t.vocabulary = split_list(text, false);
        ctx.state.vocabulary_text = text;
    }
    // Comes after the update above, so an edit arriving together with the loss of focus still
    // reaches the list. From the next draw on, the field shows the list joined again.
    if (r.focus_lost) ctx.state.vocabulary_text.reset();
    // Called last, when t.vocabulary already holds the new words.
    settle(g, ctx.state, r, now);
    return now;
}

}  // namespace sorvik::ui::settings
