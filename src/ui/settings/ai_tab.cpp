// The AI & notes tab: who writes the notes (Automatic or one provider), a card per provider with
// its status, "Use" and "Test" and its setup rows (install and log in in a terminal, the Claude
// token, API keys, the compatible server), the advanced model name, and the Notes and Speed cards.
//
// Keys, the token, the server fields and the model name are written when their edit settles (not
// on every key), and a settled key or server edit asks for one new detection after it is written.
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "llm/cli.hpp"
#include "ui/ai/providers.hpp"
#include "ui/settings/privacy.hpp"
#include "ui/settings/settings.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::settings {

namespace w = widgets;
using llm::ProviderKind;

namespace {

constexpr ProviderKind kAllKinds[] = {ProviderKind::ClaudeCli, ProviderKind::CodexCli,  ProviderKind::CopilotCli,
                                      ProviderKind::GeminiCli, ProviderKind::Anthropic, ProviderKind::OpenAi,
                                      ProviderKind::Gemini,    ProviderKind::OpenAiCompatible};

std::string kind_id(ProviderKind kind) { return std::string(llm::provider_id(kind)); }

bool automatic_selected(const config::LlmConfig& llm) { return llm.provider.empty() || llm.provider == "auto"; }

// What a card's frame-wide step leaves for the tab: write now, or a settled edit.
struct CardEdits {
    bool now = false;
};

void open_console(SettingsContext& ctx, SettingsRequests& out, const std::string& command) {
    const Status opened = ctx.open_console ? ctx.open_console(command) : llm::cli::open_login_console(command);
    if (!opened) out.messages.push_back({opened.error().full(), true});
}

void look_again_button(w::Gui& g, SettingsContext& ctx) {
    const theme::Palette& p = theme::palette(g.dark());
    if (ctx.ai.probe_job) {
        w::spinner(g, 16, p.weak_text);
        return;
    }
    if (w::button(g, "\uE036", {.id = "look-again", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                                .hint = std::string(i18n::tr("Look again"))})
            .clicked)
        ctx.ai.probed_at.reset();
}

void automatic_choice_row(w::Gui& g, SettingsContext& ctx, CardEdits& edits) {
    config::LlmConfig& llm = ctx.config.llm;
    w::horizontal(g, [&] {
        if (w::radio(g, i18n::tr("Automatic"), automatic_selected(llm), "provider-auto").clicked &&
            llm.provider != "auto") {
            llm.provider = "auto";
            edits.now = true;
        }
        const std::optional<ProviderKind> now = ai::effective_provider(ctx.ai, llm);
        if (automatic_selected(llm) && now)
            w::weak_label(g, i18n::tr_args("uses {ai} now, and switches to the next one if it stops working",
                                           {{"ai", provider_display_name(*now)}}));
        else
            w::weak_label(g, i18n::tr("the first AI below that works"));
        look_again_button(g, ctx);
    });
}

void local_model_picker(w::Gui& g, SettingsContext& ctx, const llm::LocalServer& server, CardEdits& edits) {
    const bool enabled = ai::local_server_usable(server);
    const std::string text = "\uE182  " + i18n::tr_args("Use {name}", {{"name", server.name}});
    const w::Response r =
        w::button(g, text, {.id = "use-local-server", .enabled = enabled,
                            .hint = enabled ? std::string() : std::string(i18n::tr("Download a model in it first"))});
    if (r.clicked && enabled) {
        ai::use_local_server(ctx.ai, ctx.config.llm, server);
        edits.now = true;
    }
}

void local_server_card(w::Gui& g, SettingsContext& ctx, const llm::LocalServer& server, CardEdits& edits) {
    const theme::Palette& p = theme::palette(g.dark());
    w::framed(g, {.id = "local-server-card", .fill = p.success_tint, .rounding = 10, .padding = {12, 8}}, [&] {
        w::horizontal(g, [&] {
            w::label(g, "\uE308", {.color = p.success, .size = 16});
            w::label(g,
                     i18n::tr_args("{name} is running on this computer. Use it and nothing about your meetings leaves "
                                   "this computer.",
                                   {{"name", server.name}}),
                     {.color = p.text, .wrap = true});
            local_model_picker(g, ctx, server, edits);
        });
    });
}

w::Color chip_text(const theme::Palette& p, ai::StatusChip::Tone tone) {
    switch (tone) {
        case ai::StatusChip::Tone::Green: return p.success;
        case ai::StatusChip::Tone::Red: return p.danger;
        case ai::StatusChip::Tone::Amber: return p.warning;
        default: return p.weak_text;
    }
}
w::Color chip_fill(const theme::Palette& p, ai::StatusChip::Tone tone) {
    switch (tone) {
        case ai::StatusChip::Tone::Green: return p.success_tint;
        case ai::StatusChip::Tone::Red: return p.danger_tint;
        case ai::StatusChip::Tone::Amber: return p.warning_tint;
        default: return p.card_alt;
    }
}

void backend_card_header(w::Gui& g, SettingsContext& ctx, ProviderKind kind, bool is_usable) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string id = kind_id(kind);
    const auto record = ctx.ai.health.find(id);
    const std::optional<ai::StatusChip> chip = ai::status_chip(
        ctx.ai.statuses.has_value(), is_usable, record == ctx.ai.health.end() ? nullptr : &record->second);
    w::label(g, provider_display_name(kind), {.color = p.text, .strong = true});
    if (chip) {
        w::status_chip(g, chip->text, chip_text(p, chip->tone), chip_fill(p, chip->tone), id + "/chip");
        if (!chip->tooltip.empty()) w::hover_text(g, chip->tooltip);
    }
}

constexpr std::string_view kTestGlyph = "\uE2DE  ";

// The width "Use" and "Test" take in a row, with the gaps before them.
float backend_card_width(w::Gui& g) {
    constexpr float kRadioBox = 32;  // the radio's circle and the gap to its text
    constexpr float kGap = 8;
    return kGap + kRadioBox + w::text_size(g, i18n::tr("Use")).x + kGap +
           w::button_size(g, std::string(kTestGlyph) + std::string(i18n::tr("Test"))).x;
}

void backend_card(w::Gui& g, SettingsContext& ctx, ProviderKind kind, bool is_usable, CardEdits& edits) {
    const std::string id = kind_id(kind);
    const bool current = ctx.config.llm.provider == id;
    w::disabled(g, !ai::use_enabled(is_usable, current), [&] {
        if (w::radio(g, i18n::tr("Use"), current, id + "/use").clicked && !current) {
            ctx.config.llm.provider = id;
            edits.now = true;
        }
    });
    if (ctx.ai.running_tests.contains(kind)) {
        w::spinner(g, 18, theme::palette(g.dark()).weak_text);
        return;
    }
    const w::Response test = w::button(
        g, std::string(kTestGlyph) + std::string(i18n::tr("Test")),
        {.id = id + "/test", .enabled = is_usable,
         .hint = is_usable ? std::string(i18n::tr("Ask it a tiny question to check that it works and you are logged in"))
                           : std::string()});
    if (test.clicked && is_usable) ai::start_provider_test(ctx.ai, g.repaint(), kind);
}

void cli_setup_row(w::Gui& g, SettingsContext& ctx, SettingsRequests& out, ProviderKind kind, bool is_usable) {
    const std::string id = kind_id(kind);
    const CliSetup setup = cli_setup(kind);
    w::horizontal(g, [&] {
        if (is_usable) {
            if (w::button(g, "\uE428  " + std::string(i18n::tr("Log in…")),
                          {.id = id + "/login", .hint = std::string(setup.login)})
                    .clicked)
                open_console(ctx, out, login_console_command(kind, ctx.config.llm));
            return;
        }
        w::weak_label(g, i18n::tr("Install:"));
        w::label(g, setup.install, {.family = theme::Family::Monospace});
        if (w::button(g, "\uE1CA", {.id = id + "/copy", .frameless = true, .min_size = {28, 28}, .text_size = 16,
                                    .hint = std::string(i18n::tr("Copy"))})
                .clicked &&
            ctx.clipboard) {
            if (Status copied = ctx.clipboard->set_text(setup.install); !copied)
                out.messages.push_back({copied.error().full(), true});
        }
        if (w::button(g, i18n::tr("Install in Terminal"), {.id = id + "/install"}).clicked)
            open_console(ctx, out, std::string(setup.install));
    });
}

void claude_token_section(w::Gui& g, SettingsContext& ctx, SettingsRequests& out, bool& settled) {
    config::LlmConfig& llm = ctx.config.llm;
    w::add_space(g, 4);
    w::collapsing(g, i18n::tr("Background access token (fixes “not logged in” errors)"), "claude-token",
                  !llm.claude_oauth_token.empty(), [&] {
                      w::weak_label(g, i18n::tr("Background apps can't always reuse the Claude Code login from your "
                                                "terminal. Create a long-lived token for your subscription and paste "
                                                "it here:"));
                      if (w::button(g, "\uE3D0  " + std::string(i18n::tr("1. Create token in Terminal")),
                                    {.id = "claude-token/create"})
                              .clicked)
                          open_console(ctx, out, llm::cli::login_command(ProviderKind::ClaudeCli, llm, true));
                      w::horizontal(g, [&] {
                          w::label(g, i18n::tr("2. Paste it:"));
                          const w::Response edit =
                              w::text_field(g, "claude-token/field", llm.claude_oauth_token,
                                            {.hint = "sk-ant-oat01-…", .width = 280, .password = true});
                          if (edit.changed) ctx.ai.test_outcomes.erase(ProviderKind::ClaudeCli);
                          settle(g, ctx.state, edit, settled);
                      });
                  });
}

void api_key_row(w::Gui& g, SettingsContext& ctx, ProviderKind kind, bool& settled) {
    std::string* key = api_key_setting(ctx.config.llm, kind);
    if (!key) return;
    w::horizontal(g, [&] {
        w::weak_label(g, i18n::tr("API key"));
        const w::Response edit =
            w::text_field(g, kind_id(kind) + "/key", *key,
                          {.hint = i18n::tr_args("or set {env}", {{"env", std::string(api_key_variable(kind))}}),
                           .width = 300,
                           .password = true});
        if (edit.changed) ctx.state.detect_after_save = true;
        settle(g, ctx.state, edit, settled);
    });
}

void compatible_model_row(w::Gui& g, SettingsContext& ctx, const std::vector<std::string>& models, bool& settled,
                          CardEdits& edits) {
    config::LlmConfig& llm = ctx.config.llm;
    const w::Response edit = w::text_field(g, "compatible/model", llm.compatible_model, {.hint = "qwen3:14b", .width = 200});
    if (edit.changed) ctx.state.detect_after_save = true;
    settle(g, ctx.state, edit, settled);
    if (models.empty()) return;
    w::combo(g, "compatible/choose", i18n::tr("Choose…"), [&] {
        for (std::size_t i = 0; i < models.size(); ++i) {
            if (w::selectable(g, models[i], models[i] == llm.compatible_model, "compatible/choose/" + std::to_string(i))
                    .clicked &&
                models[i] != llm.compatible_model) {
                llm.compatible_model = models[i];
                ctx.ai.probed_at.reset();
                edits.now = true;
            }
        }
    });
}

void compatible_server_grid(w::Gui& g, SettingsContext& ctx, bool& settled, CardEdits& edits) {
    config::LlmConfig& llm = ctx.config.llm;
    w::weak_label(g, i18n::tr("Run an AI on this computer with Ollama or LM Studio (free) and nothing leaves your "
                              "computer. Or enter any OpenAI-compatible service."));
    const std::vector<std::string> models = ai::detected_models(ctx.ai, llm);
    auto field = [&](std::string_view label, const w::Body& control) {
        w::horizontal(g, [&] {
            w::framed(g, {.id = "compatible/label/" + std::string(label), .content_width = 150},
                      [&] { w::weak_label(g, label); });
            control();
        });
    };
    field(i18n::tr("Server address"), [&] {
        const w::Response edit = w::text_field(g, "compatible/url", llm.compatible_base_url,
                                               {.hint = "http://localhost:11434/v1", .width = 300});
        if (edit.changed) ctx.state.detect_after_save = true;
        settle(g, ctx.state, edit, settled);
    });
    field(i18n::tr("Model"), [&] { compatible_model_row(g, ctx, models, settled, edits); });
    field(i18n::tr("API key (if needed)"), [&] {
        const w::Response edit =
            w::text_field(g, "compatible/key", llm.compatible_api_key, {.width = 300, .password = true});
        if (edit.changed) ctx.state.detect_after_save = true;
        settle(g, ctx.state, edit, settled);
    });
}

void provider_card(w::Gui& g, SettingsContext& ctx, SettingsRequests& out, ProviderKind kind, bool& settled,
                   CardEdits& edits) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string id = kind_id(kind);
    const bool is_usable = ai::usable(ctx.ai, kind);
    const bool current = ctx.config.llm.provider == id;
    const std::string_view icon = kind == ProviderKind::OpenAiCompatible ? "\uE308"
                                  : llm::is_http_kind(kind)             ? "\uE2D6"
                                                                        : "\uE4C4";
    constexpr float kPadding = 12;
    w::framed(g,
              {.id = "provider/" + id, .fill = p.card, .border = current ? p.primary : p.border,
               .border_width = current ? 1.5f : 1.0f, .rounding = 10, .padding = {kPadding, 10},
               .content_width = std::max(1.0f, w::available_width(g) - 2 * kPadding), .limit_width = true},
              [&] {
                  // "Use" and "Test" follow the name and its status, or go to a row of their own
                  // when a longer translation leaves them no room there.
                  bool actions_below = false;
                  w::horizontal(g, [&] {
                      w::label(g, icon, {.color = is_usable ? p.primary : p.faint_text, .size = 20});
                      backend_card_header(g, ctx, kind, is_usable);
                      actions_below = w::available_width(g) < backend_card_width(g);
                      if (!actions_below) backend_card(g, ctx, kind, is_usable, edits);
                  });
                  if (actions_below) w::horizontal(g, [&] { backend_card(g, ctx, kind, is_usable, edits); });
                  if (const llm::ProviderStatus* status = ai::status_of(ctx.ai, kind))
                      w::label(g, status->shown.empty() ? status->text : status->shown,
                               {.color = p.faint_text, .size = 12, .wrap = true});
                  if (auto outcome = ctx.ai.test_outcomes.find(kind); outcome != ctx.ai.test_outcomes.end()) {
                      const bool works = outcome->second.works;
                      w::label(g, std::string(works ? "\uE184" : "\uE4E2") + "  " + outcome->second.text,
                               {.color = works ? p.success : p.danger, .wrap = true});
                  }
                  if (!llm::is_http_kind(kind)) {
                      cli_setup_row(g, ctx, out, kind, is_usable);
                      if (kind == ProviderKind::ClaudeCli && is_usable) claude_token_section(g, ctx, out, settled);
                  } else if (kind == ProviderKind::OpenAiCompatible) {
                      compatible_server_grid(g, ctx, settled, edits);
                  } else {
                      api_key_row(g, ctx, kind, settled);
                  }
              });
    w::add_space(g, 6);
}

void advanced_model(w::Gui& g, SettingsContext& ctx, bool& settled) {
    config::LlmConfig& llm = ctx.config.llm;
    w::collapsing(g, i18n::tr("Advanced"), "ai-advanced", !base::is_blank(llm.model), [&] {
        w::horizontal(g, [&] {
            w::label(g, i18n::tr("Model"));
            settle(g, ctx.state, w::text_field(g, "ai-model", llm.model, {.hint = std::string(i18n::tr("each AI's default")), .width = 220}),
                   settled);
            w::weak_label(g, i18n::tr("Leave empty unless you need a specific model name."));
        });
    });
}

}  // namespace

bool ai_tab(w::Gui& g, SettingsContext& ctx, SettingsRequests& out) {
    ai::refresh_ai_page(ctx.ai, g.repaint(), ctx.config.llm, g.now());
    CardEdits edits;
    bool settled = false;
    w::add_space(g, 14);
    w::weak_label(g, i18n::tr("Speech is turned into text on this computer. The notes are written by an AI you choose: "
                              "one you already pay for (Claude, ChatGPT, GitHub Copilot, Gemini), an API key, or a "
                              "local AI that never leaves your computer."));
    w::add_space(g, 10);
    privacy_card(g, privacy_summary(ctx.config, ai::effective_provider(ctx.ai, ctx.config.llm)));
    w::section_heading(g, "\uE6A2", i18n::tr("Who writes the notes"));
    automatic_choice_row(g, ctx, edits);
    w::add_space(g, 6);
    if (ctx.ai.local_server && !ai::usable(ctx.ai, ProviderKind::OpenAiCompatible)) {
        local_server_card(g, ctx, *ctx.ai.local_server, edits);
        w::add_space(g, 6);
    }
    if (ctx.ai.statuses) {
        std::vector<ProviderKind> ready;
        std::vector<ProviderKind> others;
        for (ProviderKind kind : kAllKinds) (ai::usable(ctx.ai, kind) ? ready : others).push_back(kind);
        if (ready.empty()) {
            w::weak_label(g, i18n::tr("No AI is connected yet. The easiest way: if you pay for Claude, ChatGPT or GitHub "
                                      "Copilot, install its app below and log in once. Or paste an API key."));
            w::add_space(g, 4);
        }
        for (ProviderKind kind : ready) provider_card(g, ctx, out, kind, settled, edits);
        if (!others.empty())
            w::collapsing(g, i18n::tr_args("More ways to connect an AI ({n})", {{"n", std::to_string(others.size())}}),
                          "ai-more", ready.empty(), [&] {
                              for (ProviderKind kind : others) provider_card(g, ctx, out, kind, settled, edits);
                          });
    }
    advanced_model(g, ctx, settled);
    bool changed = false;
    section_card(g, "\uE63E", i18n::tr("Notes"), [&] { changed = notes_content(g, ctx) || changed; });
    section_card(g, "\uE2DE", i18n::tr("Speed"),
                 [&] { changed = parallel_ai_requests(g, ctx.state, ctx.config.llm.max_parallel) || changed; });
    if (edits.now) ctx.state.save_due.reset();
    return edits.now || settled || changed;
}

}  // namespace sorvik::ui::settings
