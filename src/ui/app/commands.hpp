// Window commands: operations on App that creation, the between-frame step, the frame and the
// pages share. None returns an error: a failure becomes a toast or nothing, as each says.
//
// Thread-safety: the window thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ui/meetings/player.hpp"
#include "ui/app/app.hpp"

namespace sorvik::ui::app {

// Hides the window to the tray: playback paused and its audio released, the search texts
// dropped; the process, the service and the tray go on.
void hide_window(App& app, widgets::Gui& gui);

// Shows the window minimised to the task bar, without taking the focus.
void show_minimised(App& app, widgets::Gui& gui);

// Closes the window as its close button and Ctrl+W do: hidden to the tray while a desktop panel
// shows the tray's icon; else minimised, so that it stays in the task bar and is never lost.
void close_window(App& app, widgets::Gui& gui);
// Shows, un-minimises and focuses the window.
void show_window(App& app, widgets::Gui& gui);
// Quits: playback paused, the service stopped (a recording finished under the keep rule, the
// state "stopped" written), and the window asked to close, which then goes through.
void quit(App& app, widgets::Gui& gui);

// Opens the meeting in `folder` (nothing when it cannot be loaded). Audio of another meeting
// that is not playing is released; a meeting that plays keeps playing.
void open_meeting(App& app, const std::filesystem::path& folder);
// Opens a meeting by reference (folder, "latest", id or id prefix) on the Meetings page; a
// reference that does not resolve does nothing and shows nothing.
void open_meeting_by_ref(App& app, std::string_view reference);

// Rereads the settings (only when "config.toml" changed since the window last loaded or saved
// it), the meetings and the projects.
void reload_lists(App& app);
// The same read, on any thread: the settings when "config.toml" has another time than
// `config_mtime`, the meetings (only the changed records, with `cache`) and the projects in the
// settings' order. And taking such a read into the window's lists.
ListsRead read_lists(const config::Config& config, std::optional<std::filesystem::file_time_type> config_mtime,
                     meeting::ListCache* cache);
void apply_lists(App& app, ListsRead read);
// The frame's every-3-s reread, off the window thread: starts the read in the background when the
// lists are more than 3 s old and none runs, and takes a finished one (then follows the open
// meeting's files). True when it took new lists in this call. A read started before the window
// reread its lists itself (after a deletion) is dropped.
bool poll_list_reload(App& app, widgets::Gui& gui);

// Follows changes of the open meeting's files: drops the view when its folder is gone, and
// otherwise, when "meeting.json", "analysis.json" or the written documents changed, loads it
// again, at most once per 1.5 s after a load and not while the Context & files drafts differ from
// the record; the page's own state (find bar, selected document) is carried over. Reads only file
// times when nothing changed. A reload that cannot read the record closes the meeting.
void reload_open_meeting(App& app);

// What a tab argument (`ui --tab`) asks for.
struct TabChoice {
    std::optional<Page> page;                   // nothing: unchanged
    std::optional<MeetingTab> tab;
    std::optional<std::string> project_filter;
    std::optional<bool> open_formats;
    bool open_updates = false;
    friend bool operator==(const TabChoice&, const TabChoice&) = default;
};
// Matched exactly: "" nothing; "projects", "setup", "ai"; "settings" (formats off), "formats",
// "updates"; "project=ID"; "transcript", "speakers", "files"/"context", "details"; anything
// else the Notes tab.
TabChoice tab_choice(std::string_view text);
void apply_tab_argument(App& app, std::string_view text);

// Where a find text is: in the notes, in a written document, or else in the transcript.
struct FindPlace {
    MeetingTab tab = MeetingTab::Transcript;
    std::optional<std::size_t> document;
    friend bool operator==(const FindPlace&, const FindPlace&) = default;
};
FindPlace find_place(std::string_view needle_lower, bool has_analysis, std::string_view notes_lower,
                     const std::vector<std::string>& documents_lower);
// Opens the open meeting's find bar at `text` and shows the tab (and document) where it is.
void open_find_at_text(App& app, std::string_view text);

// Plays the open meeting from `start` (seconds), up to `end` when `bounded` (a range ending no
// more than 0.01 s after its start only moves the position). The meeting's tracks are loaded
// into the player first when it holds another meeting or nothing; a failure to load is a long
// toast "Cannot play the audio: …" and the player keeps what it held. An output failure the
// player reports is a long toast too. Nothing happens without an open meeting.
void play_from(App& app, double start, bool bounded = false, double end = 0);
// The page's play request of this frame, applied after drawing.
void apply_play_request(App& app, const meetings::PlayRequest& request);
// What the player strip shows for the open meeting.
meetings::PlayerStripView player_strip_view(App& app);

// Writes the settings; a failure is an error toast "Could not save settings: …". Settings that
// are the fallback defaults of an unreadable file are never written over it.
void save_settings(App& app);

}  // namespace sorvik::ui::app
