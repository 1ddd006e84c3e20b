// The desktop facilities the window uses, each an interface of our own: the tray icon with its
// menu, native file dialogs, the clipboard, opening links, files and folders, the desktop's
// appearance and preferred languages, the graphics identity of the GPU markers, and starting
// programs detached (the program's own restart, the update installer). The Linux
// implementations are made by linux_services() (linux.hpp); tests use the recording fakes of
// fake.hpp. Nothing here includes a toolkit or desktop library header.
//
// Thread-safety: each interface says which thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "ui/theme/icons.hpp"

namespace sorvik::ui::platform {

// ---- Tray ---------------------------------------------------------------------------------------

struct TrayMenuEntry {
    enum class Kind : std::uint8_t { Item, Check, Separator };
    Kind kind = Kind::Item;
    std::string text;
    bool enabled = true;
    bool checked = false;
};

// An event on the icon itself (not its menu).
struct TrayIconEvent {
    enum class Kind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
    enum class Button : std::uint8_t { Left, Right, Middle };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    bool pressed = true;  // for clicks: the press (true) or the release (false)
};

// Called on the tray's own thread, never on the window thread: a handler may only hand the
// event on (a channel, a repaint request).
struct TrayHandlers {
    // The menu entry at this position (0-based, separators counted) was chosen.
    std::function<void(std::size_t entry)> on_menu;
    // A click on the icon itself, where the desktop reports one.
    std::function<void(const TrayIconEvent&)> on_icon;
    // Where the desktop does not report clicks on the icon (a status-notifier item, whose hosts
    // open the menu on a left click), a middle click on the icon chooses this entry instead.
    std::optional<std::size_t> middle_click_entry;
};

// A tray icon that exists. Window thread only.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual Status set_item_text(std::size_t entry, const std::string& text) = 0;
    virtual Status set_item_enabled(std::size_t entry, bool enabled) = 0;
    virtual Status set_item_checked(std::size_t entry, bool checked) = 0;
    virtual Status set_icon(const theme::Image& picture) = 0;
    virtual Status set_tooltip(const std::string& text) = 0;
    // Whether a desktop shows the icon now. A tray is built once, at start, and the desktop's
    // panel may come later or go and come back: the icon appears in each panel that comes.
    // While none shows it, the icon is no way back to a hidden window. Any thread.
    virtual bool shown() const = 0;
};

class Tray {
public:
    virtual ~Tray() = default;
    // Builds the icon with its menu, hover text and picture. Nothing (and no error) when the
    // desktop can never have a tray to show it in; an error when building failed. Window thread
    // only.
    virtual Result<std::unique_ptr<TrayIcon>> create(std::vector<TrayMenuEntry> menu, const std::string& tooltip,
                                                     const theme::Image& picture, TrayHandlers handlers) = 0;
};

// ---- File dialogs -------------------------------------------------------------------------------

struct FileFilter {
    std::string name;                   // "Audio and video"
    std::vector<std::string> patterns;  // "*.wav", "*.mp4"
};

struct OpenFileRequest {
    std::string title;
    std::vector<FileFilter> filters;
    bool multiple = false;
    std::optional<std::filesystem::path> folder;
};

struct SaveFileRequest {
    std::string title;
    std::string file_name;  // suggested name
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> folder;
};

// Native dialogs. Each call waits for the user, so it runs on a job thread, never on the window
// thread. A cancelled dialog gives an empty answer, not an error.
class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    virtual Result<std::vector<std::filesystem::path>> open_files(const OpenFileRequest& request) = 0;
    virtual Result<std::optional<std::filesystem::path>> save_file(const SaveFileRequest& request) = 0;
    virtual Result<std::optional<std::filesystem::path>> pick_folder(const std::string& title) = 0;
};

// ---- Clipboard ----------------------------------------------------------------------------------

// The desktop clipboard. Window thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual Status set_text(std::string_view text) = 0;
    virtual Result<std::string> text() = 0;
};

// ---- Opening links, files and folders -----------------------------------------------------------

// Hands a link or a file to the desktop's default application. Returns once the hand-over has
// started; never waits for the application. Any thread.
class Opener {
public:
    virtual ~Opener() = default;
    // Only "https:", "http:" and "mailto:" links are opened; anything else is refused.
    virtual Status open_link(std::string_view url) = 0;
    // A file or folder that exists, by absolute path.
    virtual Status open_path(const std::filesystem::path& path) = 0;
    // The folder holding `file`, in the file manager.
    virtual Status reveal(const std::filesystem::path& file) = 0;
};

// ---- Appearance and languages -------------------------------------------------------------------

class Appearance {
public:
    virtual ~Appearance() = default;
    // Whether the desktop asks for a dark look. Cheap: the window asks every frame. Any thread.
    virtual bool dark() = 0;
    // The user's preferred interface languages, most preferred first ("ja-JP", "uz").
    virtual std::vector<std::string> preferred_languages() = 0;
};

// ---- Graphics identity --------------------------------------------------------------------------

// The text that names the graphics hardware and drivers; a GPU crash record blocks the GPU only
// while it still matches (the crash module writes it as the record's first line). Any thread.
class GraphicsIdentity {
public:
    virtual ~GraphicsIdentity() = default;
    virtual std::string text() = 0;
};

// ---- Starting programs ----------------------------------------------------------------------------

struct ProgramLaunch {
    std::filesystem::path program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;  // added to the inherited environment
};

class Launcher {
public:
    virtual ~Launcher() = default;
    // Starts a program that lives on after this process ends: not waited for, standard streams
    // on the null device, in a process group of its own. Any thread.
    virtual Status start_detached(const ProgramLaunch& launch) = 0;
    // Hands a downloaded, verified update installer over to be run. Any thread.
    virtual Status run_installer(const ProgramLaunch& launch) = 0;
};

// ---- All of them ----------------------------------------------------------------------------------

struct Services {
    std::shared_ptr<Tray> tray;
    std::shared_ptr<FileDialogs> dialogs;
    std::shared_ptr<Clipboard> clipboard;
    std::shared_ptr<Opener> opener;
    std::shared_ptr<Appearance> appearance;
    std::shared_ptr<GraphicsIdentity> graphics;
    std::shared_ptr<Launcher> launcher;
};

// Whether `url` is a link the opener hands on: "https:", "http:" or "mailto:" (any letter case)
// with something after the scheme, and no control characters or blanks.
bool is_openable_link(std::string_view url);

}  // namespace sorvik::ui::platform
