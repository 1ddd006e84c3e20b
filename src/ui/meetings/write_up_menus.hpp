// The document format menus: the page's write-up menu (behind the header's "New document"),
// the meeting list's document choice menu (behind the context menu's "New document") and the
// list's quick export entries. None of them does the work while drawing: a click leaves a
// request with the menu's owner (the page's run request, or the list's action) and closes the
// menu; the owner carries it out after drawing.
//
// Thread-safety: the window thread, inside a frame (write_up_request: any thread).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "export/export.hpp"
#include "ui/meetings/list.hpp"
#include "ui/meetings/requests.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::meetings {

// The run that writes one document in `format`: "Writing “{name}”", the documents only, the
// transcript made first when missing, with the AI override when one is given.
RunRequest write_up_request(const config::NoteTemplate& format, const std::optional<std::string>& provider);

// What the page's write-up menu writes: its run request, and the page's flags that ask to
// create a format from an earlier document and to manage the formats.
struct WriteUpSlots {
    std::optional<RunRequest>& request;
    bool& format_from_example;
    bool& manage_formats;
};
// The heading "Write this meeting up as…" in `heading`, one entry per format, and the two
// entries that lead to a format from an earlier document and to the formats' settings.
void write_up_as_menu(widgets::Gui& g, widgets::Color heading, std::span<const config::NoteTemplate> formats,
                      const std::optional<std::string>& provider, const WriteUpSlots& slots);

// The list's "New document" submenu: only the format entries, each replacing the list's action
// with writing that document for the meeting in `folder` (no AI override).
void document_choice_menu(widgets::Gui& g, std::span<const config::NoteTemplate> formats,
                          std::optional<MeetingListAction>& action, const std::filesystem::path& folder);

// One entry of the list's export submenu: a click makes the action an export of `target` in
// `format` for the meeting in `folder`.
void export_menu_entry(widgets::Gui& g, std::optional<MeetingListAction>& action, const std::filesystem::path& folder,
                       std::string_view label, const export_::ExportTarget& target, export_::ExportFormat format);

}  // namespace sorvik::ui::meetings
