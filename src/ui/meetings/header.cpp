/*
 * Turns a meeting's snapshot into the date, duration, size, application, language and project
 * items of one row, and a stored error into a banner. A click changes no meeting here: it is left
 * in HeaderOutput (the date editor's starting state, the project picked) or as a flag in
 * PageRequests for the caller to act on. The plain functions settle wording and cases: date_item
 * feeds the date button, and login_problem decides whether the banner offers the connection
 * button. The project list's open state outlives the frame in a toolkit flag named after the
 * drop-down's id.
 */
#include "ui/meetings/header.hpp"
#include "ui/meetings/chapter_menu.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "render/render.hpp"
#include "storage/storage.hpp"
#include "ui/meetings/language.hpp"
#include "ui/meetings/list.hpp"
#include "util/text.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

// These must stay in lower case: login_problem lowers the error text but not the fragments, so one
// with a capital would never match. Each is looked for anywhere in the text, so a short new
// fragment widens what counts as a login problem.
constexpr std::array<std::string_view, 8> kLoginFragments = {"log in", "logged in", "login", "401",
                                                             "api key", "not found", "authenticate", "broken"};

// Changes A to Z and nothing else. The bytes of multi-byte UTF-8 characters lie outside that range
// and pass through unchanged, whatever the locale.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    return out;
}

// A drop-down under a button: the button flips a flag the toolkit keeps, and while it is set
// the entries are drawn in a card under it. A choice closes it.
// `width`: the entries' width inside the card (the widest entry's), which the card keeps, so
// that rows spanning the width stay in it.
bool drop_down(w::Gui& g, std::string_view id, std::string_view caption, const w::ButtonStyle& style,
               const theme::Palette& colours, float width, const std::function<bool()>& entries) {
    // A reference into the toolkit's own state, so writing to it carries over to the next frame.
    // Two drop-downs with the same id would open and close together.
    bool& open = g.flag("dropdown:" + std::string(id), false);
    w::ButtonStyle button = style;
    button.id = std::string(id);
    if (w::button(g, caption, button).clicked) open = !open;
    // The click that opens the list also draws it in the same frame; the click that closes it ends
    // here. False therefore means "nothing chosen", not "closed".
    if (!open) return false;
    bool chosen = false;
    w::framed(g, {.id = std::string(id) + "-menu", .fill = colours.card, .border = colours.border, .border_width = 1,
                  .rounding = 8, .padding = {8, 6}, .content_width = std::max(1.0f, width), .limit_width = true},
              [&] { chosen = entries(); });
    if (chosen) open = false;
    return chosen;
}

}  // namespace

std::string_view notes_caption(bool has_analysis) {
    return has_analysis ? i18n::tr("Rewrite notes") : i18n::tr("Write notes");
}

DateItem date_item(const meeting::MeetingEntry& meeting) {
    DateItem item;
    item.text = "\uE108 " + meetings::format_date_time(meeting);
    // Decides two things: the hover text below and, in meeting_header, whether the date is drawn
    // in the warning colour.
    item.warning = effective_date_source(meeting.meta) == model::DateSource::FileTime;
    item.hover = item.warning ? i18n::tr("Taken from the file's timestamp: it may be when the file was downloaded or "
                                         "copied, not when the meeting took place. Click to correct it.")
                              : i18n::tr("Change the date");
    return item;
}

// Example: "HTTP 401" contains "401" and "Model Not Found" contains "not found" once lowered, so
// both count; "timed out" contains none of the fragments and does not.
bool login_problem(std::string_view error) {
    const std::string lower = lower_ascii(error);
    return std::any_of(kLoginFragments.begin(), kLoginFragments.end(),
                       [&](std::string_view fragment) { return lower.find(fragment) != std::string::npos; });
}

// Unlike login_problem, this compares with exact case. A text naming two labels yields those two
// in enum order, not in the order they appear in the text.
std::vector<llm::ProviderKind> providers_to_point_out(std::string_view error) {
    std::vector<llm::ProviderKind> named;
    std::vector<llm::ProviderKind> all;
    // Relies on the kinds being numbered from 0 without gaps up to kProviderKindCount - 1, since
    // each number is cast straight to a kind.
    for (std::uint8_t i = 0; i < llm::kProviderKindCount; ++i) {
        const auto kind = static_cast<llm::ProviderKind>(i);
        all.push_back(kind);
        if (error.find(llm::provider_label(kind)) != std::string_view::npos) named.push_back(kind);
    }
    return named.empty() ? all : named;
}

// `output` is written only on a click and never cleared here, so the caller must hand in a fresh
// one, or last frame's choice would be seen again.
void meeting_header(w::Gui& g, const meeting::MeetingEntry& snapshot, bool recording,
                    const std::vector<model::Project>& projects, std::optional<std::uint64_t> size,
                    const theme::Palette& colours, PageRequests& requests, HeaderOutput& output) {
    const model::MeetingMeta& meta = snapshot.meta;
    w::horizontal(
        g,
        [&] {
            const DateItem date = date_item(snapshot);
            if (w::button(g, date.text, {.id = "header-date", .enabled = !recording, .frameless = true,
                                         .text_color = date.warning ? colours.warning : colours.weak_text,
                                         .hint = date.hover})
                    .clicked)
                output.open_date = DateEditState{date_edit_text(meta), true};
            w::label(g, "\uE19A " + util::format_duration(meta.duration_secs), {.color = colours.weak_text});
            // Tests whether a size is known, not whether it is above zero: a known size of 0 is
            // still shown, an unknown one leaves the item out.
            if (size && w::button(g, "\uE2A0 " + storage::format_size(*size),
                                  {.id = "header-size", .frameless = true, .text_color = colours.weak_text,
                                   .hint = std::string(i18n::tr("Space used — see Details"))})
                            .clicked)
                requests.details_tab_request = true;
            if (!meta.apps.empty()) {
                // Only the first application is shown. "Imported" is compared as the stored,
                // untranslated word and translated just for display; comparing with the
                // translation would fail in other languages.
                const std::string& app = meta.apps.front();
                w::label(g, "\uEDCE " + (app == "Imported" ? std::string(i18n::tr("Imported")) : app),
                         {.color = colours.weak_text});
            }
            if (meta.language) w::label(g, "\uE4A2 " + language_name(*meta.language), {.color = colours.weak_text});
            // A meeting without a project and one whose project id is not in the list both end at
            // projects.end(), and both are shown as "No project".
            const auto project = std::find_if(projects.begin(), projects.end(), [&](const model::Project& p) {
                return meta.project && p.id == *meta.project;
            });
            const std::string name = project == projects.end() ? std::string(i18n::tr("No project")) : project->name;
            const bool in_list = project != projects.end();
            constexpr float kEntryPadding = 16;
            // The card needs its width before the entries are drawn, so the widest name is
            // measured first, each in the font family its script needs. A widest name of 90 gives
            // entries 106 wide.
            float widest = w::text_size(g, i18n::tr("No project")).x;
            for (const model::Project& p : projects)
                widest = std::max(widest, w::text_size(g, p.name, {.family = w::script_family(p.name)}).x);
            drop_down(g, "header-project", "\uE24A " + name,
                      {.frameless = true, .text_color = colours.weak_text,
                       .hint = std::string(i18n::tr("Move to project"))},
                      colours, widest + kEntryPadding, [&] {
                          if (w::selectable(g, i18n::tr("No project"), !in_list, "project-none").clicked) {
                              // The outer optional says that a choice was made, the inner one
                              // which: a set outer with an empty inner means "no project".
                              // Assigning std::nullopt instead would read as no choice at all.
                              output.project_choice = std::optional<std::string>{};
                              return true;
                          }
                          // in_list is tested before project->id because `project` is the end
                          // iterator when the meeting's project was not found. Returning true is
                          // what makes drop_down close the card.
                          for (const model::Project& p : projects)
                              if (w::selectable(g, p.name, in_list && p.id == project->id, "project-" + p.id).clicked) {
                                  output.project_choice = std::optional<std::string>{p.id};
                                  return true;
                              }
                          return false;
                      });
        },
        10);
}

// login_problem is tested first, so for other errors the second button is not even drawn.
void ai_problem_banner(w::Gui& g, const theme::Palette& colours, std::string_view error, PageRequests& requests) {
    error_banner_row(g, requests.dismiss_error, colours.danger, error, colours.text);
    if (login_problem(error) &&
        w::button(g, fmt::format("\uE6A2  {}", i18n::tr("Fix the AI connection")), {.id = "banner-fix"}).clicked)
        requests.fix_ai_connection = true;
}

}  // namespace sorvik::ui::meetings
