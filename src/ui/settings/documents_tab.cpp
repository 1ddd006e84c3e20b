// The Documents tab: the list of document formats with their "Write after every meeting"
// switches, the inline format editor (new, edit, from an example document), the restore of the
// built-in formats, and the export file-name template with its example.
//
// Deleting a format asks first: the tab hands the request to the window's confirmation dialog,
// which removes the format only if the same one still stands at that place. Example documents
// are chosen and read on a job, so the window keeps drawing while a large file is extracted.
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "templates/templates.hpp"
#include "ui/meetings/file_name_example.hpp"
#include "ui/settings/settings.hpp"
#include "ui/theme/palette.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::settings {

namespace w = widgets;

namespace {

constexpr std::string_view kPatternsHelp =
    "You can use {date}, {title} (the meeting's), {format} (Notes, Transcript or the format's name), {project} and "
    "{time}. A date written another way: {date:%Y%m%d} → 20261027, {date:%Y年%m月%d日} → 2026年10月27日.";
constexpr std::string_view kDefaultFileName = "{date} {title} – {format}";

std::string read_failure(const ErrorChain& error) {
    return fmt::format("{}: {}", i18n::tr("Could not read the document"), error.full());
}

// Opens the file dialog and reads the chosen document on a job; one at a time.
void start_example(SettingsContext& ctx, w::Gui& g, bool whole_format) {
    if (ctx.state.example_job || !ctx.dialogs) return;
    ctx.state.example_job = ExampleJob::spawn(
        g.repaint(), [dialogs = ctx.dialogs, request = ctx.example_request, formats = ctx.config.notes.templates,
                      whole_format](const jobs::ProgressFn&) -> Result<std::optional<ExampleDocument>> {
            auto chosen = dialogs->open_files(request);
            if (!chosen) return std::unexpected(std::move(chosen.error()));
            if (chosen->empty()) return std::optional<ExampleDocument>();
            ExampleDocument doc{.whole_format = whole_format};
            if (whole_format) {
                auto made = templates::template_from_example(chosen->front(), formats);
                if (!made) return std::unexpected(std::move(made.error()));
                doc.format = std::move(*made);
            } else {
                auto text = templates::read_example_text(chosen->front());
                if (!text) return std::unexpected(std::move(text.error()));
                doc.text = std::move(*text);
            }
            return std::optional<ExampleDocument>(std::move(doc));
        });
}

void take_example(SettingsContext& ctx, SettingsRequests& out) {
    if (!ctx.state.example_job) return;
    auto answer = ctx.state.example_job->take_result();
    if (!answer) return;
    ctx.state.example_job.reset();
    if (!*answer) {
        out.messages.push_back({read_failure(answer->error()), true});
        return;
    }
    if (!**answer) return;
    ExampleDocument& doc = ***answer;
    if (doc.whole_format) {
        ctx.state.format_editor = FormatEditor{.copy = std::move(doc.format)};
        return;
    }
    // A file read for an editor that was closed meanwhile has nowhere to go.
    if (!ctx.state.format_editor) return;
    config::NoteTemplate& copy = ctx.state.format_editor->copy;
    if (copy.language == "auto") copy.language = templates::detect_language(doc.text);
    copy.example = std::move(doc.text);
}

void row_separator(w::Gui& g, std::string_view id) {
    const theme::Palette& p = theme::palette(g.dark());
    if (w::area_used_height(g) > 1) {
        const w::Vec2 at = w::cursor(g);
        w::line(g, {at.x, at.y + 4}, {at.x + w::available_width(g), at.y + 4}, p.border, 1, id);
        w::add_space(g, 12);
    } else {
        w::add_space(g, 8);
    }
}

struct RowRequests {
    std::optional<std::size_t> remove;
    std::optional<std::size_t> edit;
};

void format_row(w::Gui& g, config::NoteTemplate& format, std::size_t index, RowRequests& asked, bool& now) {
    const theme::Palette& p = theme::palette(g.dark());
    const std::string id = "format/" + std::to_string(index);
    w::horizontal(g, [&] {
        w::label(g, "\uE23A", {.color = p.primary});
        w::label(g, format.name, {.color = p.text, .strong = true, .family = w::script_family(format.name)});
        if (!base::is_blank(format.example)) {
            w::status_chip(g, "\uE61E " + std::string(i18n::tr("follows your example")), p.primary, p.primary_tint,
                           id + "/chip");
            w::hover_text(g, i18n::tr("Written in the same structure, headings and tone as the example document you gave."));
        }
        w::weak_label(g, i18n::tr("Write after every meeting"));
        if (w::toggle_switch(g, format.auto_, id + "/auto").changed) now = true;
        w::hover_text(g, i18n::tr("Write after every meeting"));
        if (w::large_button(g, "\uE3B4", i18n::tr("Edit"), id + "/edit").clicked) asked.edit = index;
        if (w::large_button(g, "\uE4A6", i18n::tr("Delete"), id + "/delete").clicked) asked.remove = index;
    });
    const std::string preview = instructions_preview(format.instructions);
    w::label(g, preview, {.color = p.weak_text, .wrap = true, .family = w::script_family(preview)});
    w::add_space(g, 8);
}

void format_list_actions(w::Gui& g, SettingsContext& ctx, bool& now) {
    std::vector<config::NoteTemplate>& formats = ctx.config.notes.templates;
    w::horizontal(g, [&] {
        if (w::icon_button(g, "\uE3D4", i18n::tr("New format"), {.id = "format-new"}).clicked)
            ctx.state.format_editor = new_format_editor();
        if (w::icon_button(g, "\uE61E", i18n::tr("From a document you sent before…"),
                           {.id = "format-from-example", .enabled = !ctx.state.example_job,
                            .hint = std::string(i18n::tr("Pick minutes, a report or an email you wrote earlier (Word, "
                                                         "PDF, text). The AI copies its structure, headings and tone."))})
                .clicked)
            start_example(ctx, g, true);
        const std::vector<config::NoteTemplate> missing = missing_builtins(formats);
        if (!missing.empty() && w::button(g, i18n::tr("Restore built-in formats"), {.id = "format-restore"}).clicked) {
            formats.insert(formats.end(), missing.begin(), missing.end());
            now = true;
        }
    });
}

// True when the editor asks to close; `saved` when it changed the list.
bool format_editor(w::Gui& g, SettingsContext& ctx, FormatEditor& editor, bool& saved) {
    config::NoteTemplate& copy = editor.copy;
    const std::string& global = ctx.config.notes.file_name;
    const std::string hint_template = base::is_blank(global) ? std::string(kDefaultFileName) : global;
    w::label(g, editor.target ? i18n::tr("Edit format") : i18n::tr("New format"), {.size = 16, .strong = true});
    w::add_space(g, 4);
    w::label(g, i18n::tr("Name"));
    w::text_field(g, "format-editor/name", copy.name,
                  {.hint = std::string(i18n::tr("e.g. 議事録 for Velmora, Weekly status report"))});
    w::label(g, i18n::tr("What should it contain? How should it read?"));
    w::text_field(g, "format-editor/instructions", copy.instructions,
                  {.hint = std::string(i18n::tr(
                       "e.g. Formal minutes for the client: attendees, agenda, decisions, a table of action items with "
                       "owner and due date, next meeting. Polite business Japanese. Leave out internal remarks.")),
                   .rows = 6});
    w::horizontal(g, [&] {
        w::label(g, i18n::tr("Example of the finished document (optional)"));
        if (w::button(g, "\uE61E  " + std::string(i18n::tr("Load from a file…")),
                      {.id = "format-editor/load", .enabled = !ctx.state.example_job})
                .clicked)
            start_example(ctx, g, false);
        if (ctx.state.example_job) w::spinner(g, 16, theme::palette(g.dark()).weak_text);
    });
    w::weak_label(g, i18n::tr("Paste one you sent before, or load it from a file — the AI copies its structure, "
                              "headings and tone."));
    w::text_field(g, "format-editor/example", copy.example, {.rows = 5});
    w::label(g, i18n::tr("File name"));
    w::text_field(g, "format-editor/file-name", copy.file_name, {.hint = hint_template});
    const std::string file_template = base::is_blank(copy.file_name) ? hint_template : copy.file_name;
    w::weak_label(g, i18n::tr_args("For example: {file}",
                                   {{"file", meetings::export_file_name_example(ctx.meeting, ctx.projects,
                                                                                file_template, copy.name)}}) +
                         "  " + std::string(i18n::tr(kPatternsHelp)));
    w::horizontal(g, [&] {
        w::label(g, i18n::tr("Language"));
        const std::vector<Choice<std::string>> choices = format_language_choices();
        w::combo(g, "tpl-lang", format_language_shown(copy.language), [&] {
            for (std::size_t i = 0; i < choices.size(); ++i)
                if (w::selectable(g, choices[i].shown, choices[i].value == copy.language, "tpl-lang/" + std::to_string(i))
                        .clicked)
                    copy.language = choices[i].value;
        });
        w::checkbox(g, i18n::tr("Write after every meeting"), copy.auto_, "format-editor/auto");
    });
    w::add_space(g, 6);
    bool close = false;
    w::horizontal(g, [&] {
        const theme::Palette& p = theme::palette(g.dark());
        const bool savable = format_savable(copy);
        if (w::button(g, "\uE182  " + std::string(i18n::tr("Save")),
                      {.id = "format-editor/save", .enabled = savable, .text_color = w::Color{255, 255, 255, 255},
                       .fill = p.primary})
                .clicked &&
            savable) {
            saved = save_format(ctx.config.notes.templates, editor);
            close = true;
        }
        if (w::button(g, i18n::tr("Cancel"), {.id = "format-editor/cancel"}).clicked) close = true;
    });
    return close;
}

void documents_formats(w::Gui& g, SettingsContext& ctx, SettingsRequests& out, bool& now) {
    const theme::Palette& p = theme::palette(g.dark());
    std::vector<config::NoteTemplate>& formats = ctx.config.notes.templates;
    take_example(ctx, out);
    w::add_space(g, 8);
    w::weak_label(g, i18n::tr("Besides the notes, the AI can write the meeting up in your own formats — minutes to "
                              "send to the client (議事録), a follow-up email, a status report… Describe what you need, "
                              "or paste an example and it copies the structure."));
    RowRequests asked;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        row_separator(g, "format/" + std::to_string(i) + "/line");
        format_row(g, formats[i], i, asked, now);
    }
    if (asked.remove)
        out.delete_format = SettingsRequests::DeleteFormat{*asked.remove, formats[*asked.remove].id,
                                                           formats[*asked.remove].name};
    if (asked.edit) ctx.state.format_editor = edit_format_editor(formats, *asked.edit);
    row_separator(g, "format-actions/line");
    format_list_actions(g, ctx, now);
    if (ctx.state.format_editor) {
        w::add_space(g, 8);
        bool close = false;
        bool saved = false;
        w::framed(g,
                  {.id = "format-editor", .fill = p.card, .border = p.primary, .border_width = 1.5f, .rounding = 12,
                   .padding = {14, 14}},
                  [&] { close = format_editor(g, ctx, *ctx.state.format_editor, saved); });
        if (close) ctx.state.format_editor.reset();
        if (saved) now = true;
    }
    w::add_space(g, 12);
}

void export_file_names(w::Gui& g, SettingsContext& ctx, bool& now) {
    const theme::Palette& p = theme::palette(g.dark());
    settings_row(g, i18n::tr("File names when you export"), i18n::tr(kPatternsHelp), "export-names", [&] {
        w::framed(g, {.id = "export-names/control"}, [&] {
            settle(g, ctx.state,
                   w::text_field(g, "export-names/field", ctx.config.notes.file_name,
                                 {.hint = std::string(kDefaultFileName)}),
                   now);
            w::label(g,
                     i18n::tr_args("For example: {file}",
                                   {{"file", meetings::export_file_name_example(ctx.meeting, ctx.projects,
                                                                                ctx.config.notes.file_name,
                                                                                i18n::tr("Notes"))}}),
                     {.color = p.weak_text, .wrap = true});
        });
    });
}

}  // namespace

bool documents_tab(w::Gui& g, SettingsContext& ctx, SettingsRequests& out) {
    bool now = false;
    section_card(g, "\uE23A", i18n::tr("Document formats"), [&] { documents_formats(g, ctx, out, now); });
    section_card(g, "\uEAF0", i18n::tr("Export"), [&] { export_file_names(g, ctx, now); });
    return now;
}

}  // namespace sorvik::ui::settings
