// The window's whole state, `App`, made once per window process by create_app and dropped when
// the event loop ends, and the two per-frame operations the shell calls through `frame`: the
// between-frame step (events.hpp) and the main window frame (frame.hpp).
//
// Pages take what they need of App and return requests; only this module changes App between
// frames. Time comes from the clock the shell or the headless runner gives (App::now).
//
// Thread-safety: the window thread only. Jobs leave results in slots; the tray's thread sends
// commands over its channel.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "config/config.hpp"
#include "health/health.hpp"
#include "llm/llm.hpp"
#include "daemon_files/files.hpp"
#include "meeting/meeting.hpp"
#include "player/player.hpp"
#include "project/project.hpp"
#include "ui/feedback/screen.hpp"
#include "ui/gpu/gpu.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/meetings/list.hpp"
#include "ui/meetings/list_screen.hpp"
#include "ui/meetings/page_screen.hpp"
#include "ui/meetings/search.hpp"
#include "ui/meetings/view.hpp"
#include "ui/app/recorder_view.hpp"
#include "ui/platform/platform.hpp"
#include "ui/projects/projects.hpp"
#include "ui/projects/screen.hpp"
#include "ui/ai/models.hpp"
#include "ui/onboarding/onboarding.hpp"
#include "ui/settings/screen.hpp"
#include "ui/setup/setup.hpp"
#include "ui/tray/tray.hpp"
#include "ui/updates/updates.hpp"
#include "ui/widgets/widgets.hpp"

namespace sorvik::ui::app {

using Instant = widgets::Instant;

// The main area on show.
enum class Page : std::uint8_t { Meetings = 0, Projects = 1, Setup = 2, Ai = 3, Settings = 4 };
// The open meeting's tab.
using MeetingTab = meetings::MeetingTab;

// One message in the bottom-right corner. A message that comes again while it is on show is
// shown once, with the number of times it came.
struct Toast {
    std::string text;  // as shown: already translated
    Instant created;   // when it (last) came
    bool error = false;
    int count = 1;
};

// A meeting job started from the window: processing a meeting again, or importing a recording
// (no meeting id). Its result: the meeting's id (an import's new meeting) or the failure.
struct MeetingJob {
    std::string meeting_id;
    std::string label;  // translated ("Writing notes")
    jobs::JobSlot<Result<std::string>> slot;
};

// A job whose result the frame only shows: its text, or its failure, as a toast.
using JobMessage = jobs::JobSlot<Result<std::string>>;

// A write of a meeting's files being stored off the window thread.
struct RunningWrite {
    jobs::MeetingWrite write;
    jobs::JobSlot<Status> slot;
};

// The lists as read from the disk for the window (app::read_lists).
struct ListsRead {
    std::optional<config::Config> config;  // set when "config.toml" changed and loaded
    std::optional<std::filesystem::file_time_type> config_mtime;
    std::vector<meeting::MeetingEntry> meetings;
    std::vector<project::Project> projects;
    std::size_t unreadable = 0;  // meeting folders that could not be read
    std::thread::id read_by;  // the thread that read them
};
// The reread of the lists in the background, with the list version it started from, and the
// records it read last (only changed ones are read again).
struct ListJob {
    jobs::JobSlot<ListsRead> slot;
    std::uint64_t from_version = 0;
};

// The link with the background service and the tray: the recorder's state as last read, the
// control file, and the tray's icon and command channel.
struct ServiceLink {
    std::optional<daemon_files::DaemonState> state;
    Instant last_state_read;
    // The control file's nonce last answered: a new one may carry a second launch's "show".
    std::uint64_t control_nonce = 0;
    // The control file as last read, and the file it was read from (inode, size, modification
    // time): every frame asks for it, and it is read again only once it changed.
    daemon_files::Control control;
    std::optional<std::array<std::int64_t, 4>> control_stamp;
    std::optional<tray::TrayHandles> tray;
};

// The player of the meetings' audio, on the desktop's audio output, and the meeting whose audio
// it holds (none: nothing loaded). No player without an audio output.
struct Playback {
    std::unique_ptr<player::AudioPlatform> audio;
    std::unique_ptr<player::Player> player;  // plays on `audio`: declared after it, dropped before it
    std::optional<std::string> meeting_id;
};

// The first-run setup the window shows instead of its normal layout until it is finished.
using OnboardingState = onboarding::OnboardingState;

// A destructive action waiting for the user's answer in the confirmation dialog.
struct DeleteMeeting {
    std::filesystem::path folder;
    friend bool operator==(const DeleteMeeting&, const DeleteMeeting&) = default;
};
struct DeleteProject {
    std::string project_id;
    friend bool operator==(const DeleteProject&, const DeleteProject&) = default;
};
struct TranscribeAgain {
    std::filesystem::path folder;
    friend bool operator==(const TranscribeAgain&, const TranscribeAgain&) = default;
};
struct RemoveAudio {
    std::filesystem::path folder;
    friend bool operator==(const RemoveAudio&, const RemoveAudio&) = default;
};
// A document format of the settings, by its place and id when the question was asked.
struct DeleteFormat {
    std::size_t index = 0;
    std::string id;
    std::string name;
    friend bool operator==(const DeleteFormat&, const DeleteFormat&) = default;
};
// A written document of a meeting (by its file stem): it may hold the user's own edits.
struct DeleteDocument {
    std::filesystem::path folder;
    std::string name;
    friend bool operator==(const DeleteDocument&, const DeleteDocument&) = default;
};
// A file attached to a meeting (in its context folder), removed from the Context & files tab.
struct RemoveAttachment {
    std::filesystem::path file;
    bool shared = false;  // one of a project's shared files
    friend bool operator==(const RemoveAttachment&, const RemoveAttachment&) = default;
};
// A replacement everywhere in the open meeting that removes the found text or replaces a query
// of one character: asked first, then applied as the queued edit would have been.
struct ConfirmReplace {
    std::filesystem::path folder;
    std::string find;
    std::string replacement;
    bool remember = false;
    friend bool operator==(const ConfirmReplace&, const ConfirmReplace&) = default;
};
using PendingConfirm = std::variant<DeleteMeeting, DeleteProject, TranscribeAgain, RemoveAudio, DeleteFormat,
                                    DeleteDocument, RemoveAttachment, ConfirmReplace>;

// The files an import asked for in its two dialogs; none when the first one was cancelled.
struct ImportChoice {
    std::filesystem::path recording;
    std::vector<std::filesystem::path> related;
};
using ImportDialogJob = jobs::JobSlot<Result<std::optional<ImportChoice>>>;

struct App {
    // ---- What the window was given -------------------------------------------------------------
    widgets::Clock clock;
    widgets::RepaintHandle repaint;
    platform::Services services;
    gpu::WindowRequest request;
    gpu::DaemonSlot daemon_slot;
    std::string adapter;

    // ---- Window and navigation ----------------------------------------------------------------------
    bool visible = true;
    bool quitting = false;
    bool narrow = false;
    Page page = Page::Meetings;
    std::uint8_t fonts_language = 0;
    bool focus_search = false;
    bool shortcuts_open = false;
    widgets::Texture logo;
    std::optional<widgets::Texture> maker_mark;

    // ---- Background service and tray -------------------------------------------------------------
    ServiceLink service;
    // The left panel's recorder block: its level history.
    RecorderPanelState recorder;

    // ---- Settings and lists ---------------------------------------------------------------------
    config::Config config;
    // The settings are the defaults because "config.toml" could not be read: nothing is saved
    // over the file until it loads again.
    bool config_fallback = false;
    std::optional<std::filesystem::file_time_type> config_mtime;
    std::vector<meeting::MeetingEntry> meetings;
    std::size_t unreadable_meetings = 0;  // meeting folders the last list reload could not read
    std::vector<project::Project> projects;
    Instant last_list_reload;
    std::optional<ListJob> list_job;
    std::shared_ptr<meeting::ListCache> list_cache = std::make_shared<meeting::ListCache>();
    std::thread::id lists_read_by;  // the thread that read the lists last
    // Counts the rereads of the lists: what was computed from them stays valid while it holds.
    std::uint64_t list_version = 0;
    // The meeting list: its project filter, search, search index and the meetings' sizes.
    meetings::MeetingListScreen meeting_list;
    // The Projects page: the open project, the overview's new project, the shared files' dialog,
    // the open promises of the meeting list's project and the sidebar's drag.
    projects::ProjectsScreen projects_page;
    // The system checks kept fresh, their fixes (the left panel counts the problems).
    setup::SetupState setup;
    // The Settings page's state between frames (its tab, start at login as the General tab
    // reaches it), and the AI pages' (the model downloads).
    settings::SettingsScreen settings;
    ai::AiPageState ai;

    // ---- The open meeting and playback ------------------------------------------------------------
    // The meeting page: the open meeting, its tab, the title field's and the chapters panel's
    // flags, following playback, and the example document's dialog.
    meetings::MeetingPageScreen meeting_page;
    Playback playback;

    // ---- Jobs, messages and dialogs --------------------------------------------------------------
    std::vector<MeetingJob> meeting_jobs;
    // The open-file dialogs of an import, open on a job's thread.
    std::optional<ImportDialogJob> import_dialog;
    std::vector<JobMessage> job_messages;
    // The screens' writes of meeting files: one is stored at a time, in the order asked.
    std::deque<jobs::MeetingWrite> queued_writes;
    std::optional<RunningWrite> running_write;
    // Whether a browser for PDF exports is installed: looked up the first time a menu needs it.
    std::optional<bool> browser_found;
    std::vector<Toast> toasts;
    updates::UpdatesState updates;
    bool open_updates = false;
    // The feedback screen: its open request, its form and its send and save jobs.
    feedback::FeedbackScreen feedback;
    std::optional<PendingConfirm> confirm;
    std::optional<OnboardingState> onboarding;

    // ---- Between pages --------------------------------------------------------------------------
    // The provider kinds the AI page points out after the meeting page's "Fix the AI connection".
    std::vector<llm::ProviderKind> point_out_providers;

    // ---- Counters of the between-frame step ------------------------------------------------------
    std::uint64_t background_calls = 0;

    Instant now() const { return clock(); }
};

// What creation needs besides the shell's context.
struct AppParts {
    widgets::Gui& gui;
    gpu::WindowRequest request;
    gpu::DaemonSlot daemon_slot;
    platform::Services services;
    std::string adapter;
    std::unique_ptr<player::AudioPlatform> audio;
};

// Makes the window's state: fonts and looks, the GPU report, textures, the tray, the settings and
// lists, the meeting, tab and find text the launch asked for, and the notice after an update.
// Cannot fail: each step that can falls back.
std::unique_ptr<App> create_app(AppParts parts);

// One frame as the shell runs it: the between-frame step, then the main window frame.
void frame(App& app, widgets::Gui& gui);

// The shell's application factory and service for `sorvik app` and `sorvik ui`: the Linux
// desktop services, SDL's audio output for the player, and `service` for the in-process
// background service.
gpu::WindowSetup window_setup(daemon::ServiceOptions service);

}  // namespace sorvik::ui::app
