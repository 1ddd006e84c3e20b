// Plain values of the AI & notes and Documents tabs: provider names and setup texts, the note
// sections, and the rules of the format list and its editor.
#include <algorithm>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "llm/cli.hpp"
#include "templates/templates.hpp"
#include "ui/meetings/language.hpp"
#include "ui/settings/settings.hpp"

namespace sorvik::ui::settings {

using llm::ProviderKind;

std::string provider_display_name(ProviderKind kind) {
    switch (kind) {
        case ProviderKind::ClaudeCli: return std::string(i18n::tr("Claude (your Claude subscription)"));
        case ProviderKind::CodexCli: return std::string(i18n::tr("ChatGPT (your ChatGPT subscription, via Codex)"));
        case ProviderKind::CopilotCli: return std::string(i18n::tr("GitHub Copilot (your Copilot subscription)"));
        case ProviderKind::GeminiCli: return std::string(i18n::tr("Gemini (your Google account)"));
        case ProviderKind::Anthropic: return std::string(i18n::tr("Claude with an API key"));
        case ProviderKind::OpenAi: return std::string(i18n::tr("OpenAI with an API key"));
        case ProviderKind::Gemini: return std::string(i18n::tr("Gemini with an API key"));
        case ProviderKind::OpenAiCompatible:
            return std::string(i18n::tr("Local AI (Ollama, LM Studio) or another compatible service"));
    }
    return {};
}

std::string backend_label(std::string_view stored) {
    const std::size_t colon = stored.find(':');
    const std::optional<ProviderKind> kind = llm::parse_provider(stored.substr(0, colon));
    if (!kind) return std::string(stored);
    const std::string name = provider_display_name(*kind);
    if (colon == std::string_view::npos || colon + 1 == stored.size()) return name;
    return name + " (" + std::string(stored.substr(colon + 1)) + ")";
}

CliSetup cli_setup(ProviderKind kind) {
    switch (kind) {
        case ProviderKind::ClaudeCli: return {"npm install -g @anthropic-ai/claude-code", "claude"};
        case ProviderKind::CodexCli: return {"npm install -g @openai/codex", "codex login"};
        case ProviderKind::CopilotCli: return {"npm install -g @github/copilot", "copilot"};
        case ProviderKind::GeminiCli: return {"npm install -g @google/gemini-cli", "gemini"};
        default: return {};
    }
}

std::string login_console_command(ProviderKind kind, const config::LlmConfig& llm) {
    if (kind == ProviderKind::ClaudeCli || kind == ProviderKind::CodexCli)
        return llm::cli::login_command(kind, llm, false);
    return std::string(cli_setup(kind).login);
}

std::string* api_key_setting(config::LlmConfig& llm, ProviderKind kind) {
    switch (kind) {
        case ProviderKind::Anthropic: return &llm.anthropic_api_key;
        case ProviderKind::OpenAi: return &llm.openai_api_key;
        case ProviderKind::Gemini: return &llm.gemini_api_key;
        default: return nullptr;
    }
}

std::string_view api_key_variable(ProviderKind kind) {
    switch (kind) {
        case ProviderKind::Anthropic: return "ANTHROPIC_API_KEY";
        case ProviderKind::OpenAi: return "OPENAI_API_KEY";
        case ProviderKind::Gemini: return "GEMINI_API_KEY";
        default: return {};
    }
}

// ---- Notes content ------------------------------------------------------------------------------

std::span<const SectionEntry> note_sections() {
    static constexpr SectionEntry kSections[] = {
        {"summary", "Summary"},
        {"action_items", "Action items"},
        {"decisions", "Decisions"},
        {"clarifications", "Needs clarification"},
        {"key_points", "Key points"},
        {"risks", "Risks & concerns"},
        {"follow_ups", "Follow-ups from previous meetings"},
        {"speakers", "Who said what"},
        {"timeline", "Timeline"},
        {"transcript_issues", "Transcript caveats"},
    };
    return kSections;
}

void set_note_section(std::vector<std::string>& sections, std::string_view key, bool on) {
    if (!on) {
        std::erase(sections, key);
        return;
    }
    sections.emplace_back(key);
    std::ranges::stable_sort(sections, {}, [](const std::string& k) { return section_order(k); });
}

std::size_t section_order(std::string_view key) {
    const auto all = note_sections();
    const auto it = std::ranges::find(all, key, &SectionEntry::key);
    return it == all.end() ? 99 : static_cast<std::size_t>(it - all.begin());
}

std::vector<Choice<std::string>> notes_language_choices() {
    std::vector<Choice<std::string>> out{{"", std::string(i18n::tr("The language they were written in"))}};
    for (std::string_view code : {"en", "ja", "ko", "zh", "ru", "uz"})
        out.push_back({std::string(code), meetings::language_name(code)});
    return out;
}

// ---- Document formats ---------------------------------------------------------------------------

FormatEditor new_format_editor() {
    FormatEditor editor;
    editor.copy.language = "auto";
    return editor;
}

FormatEditor edit_format_editor(std::span<const config::NoteTemplate> formats, std::size_t index) {
    return {.target = index, .target_id = formats[index].id, .copy = formats[index]};
}

bool format_savable(const config::NoteTemplate& copy) {
    return !base::is_blank(copy.name) && !base::is_blank(copy.instructions);
}

bool save_format(std::vector<config::NoteTemplate>& formats, const FormatEditor& editor) {
    if (!format_savable(editor.copy)) return false;
    config::NoteTemplate saved = editor.copy;
    saved.name = std::string(base::trim_unicode_space(saved.name));
    if (editor.target) {
        // The position may have moved (a delete above it), so the format is found by its id.
        auto it = std::ranges::find(formats, editor.target_id, &config::NoteTemplate::id);
        if (it == formats.end()) return false;
        saved.id = it->id;
        *it = std::move(saved);
        return true;
    }
    saved.id = templates::unique_template_id(saved.name, formats);
    formats.push_back(std::move(saved));
    return true;
}

std::vector<config::NoteTemplate> missing_builtins(std::span<const config::NoteTemplate> formats) {
    std::vector<config::NoteTemplate> missing;
    for (config::NoteTemplate& b : templates::builtin_templates())
        if (std::ranges::find(formats, b.id, &config::NoteTemplate::id) == formats.end()) missing.push_back(std::move(b));
    return missing;
}

std::string instructions_preview(std::string_view instructions) {
    return std::string(base::utf8_prefix(instructions, 150)) + "…";
}

std::vector<Choice<std::string>> format_language_choices() {
    return {{"auto", std::string(i18n::tr("Same as the meeting"))},
            {"English", "English"},
            {"Japanese", "日本語"},
            {"Russian", "Русский"},
            {"Uzbek", "Oʻzbekcha"},
            {"Korean", "한국어"},
            {"Chinese", "中文"}};
}

std::string format_language_shown(std::string_view language) {
    const std::vector<Choice<std::string>> choices = format_language_choices();
    for (const Choice<std::string>& c : choices)
        if (c.value == language) return c.shown;
    return std::string(language);
}

void format_removed(std::optional<FormatEditor>& editor, std::size_t removed) {
    if (!editor || !editor->target) return;
    if (*editor->target > removed) --*editor->target;
}

bool delete_format(std::vector<config::NoteTemplate>& formats, std::optional<FormatEditor>& editor,
                   const SettingsRequests::DeleteFormat& which) {
    // The list may have changed while the question was open.
    if (which.index >= formats.size() || formats[which.index].id != which.id) return false;
    formats.erase(formats.begin() + static_cast<std::ptrdiff_t>(which.index));
    format_removed(editor, which.index);
    return true;
}

}  // namespace sorvik::ui::settings
