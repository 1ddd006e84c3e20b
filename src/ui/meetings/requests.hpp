// What the meeting page's pieces ask for while they are drawn. The page creates one PageRequests
// at the start of every frame, the pieces fill it, and the page carries the requests out at fixed
// points of the frame (PageStep) in a fixed order; a request set twice keeps the last value.
//
// Thread-safety: the window thread; one frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "export/export.hpp"
#include "pipeline/pipeline.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/meetings/player.hpp"
#include "ui/meetings/transcript_edit.hpp"

namespace sorvik::ui::meetings {

// A processing run asked for: the step's label (translated) and what to do.
struct RunRequest {
    std::string label;
    pipeline::ProcessOptions options;
};

struct ExportRequest {
    export_::ExportTarget target;
    export_::ExportFormat format = export_::ExportFormat::Markdown;
    friend bool operator==(const ExportRequest&, const ExportRequest&) = default;
};

enum class AudioFormat : std::uint8_t { Wav, M4a };
struct AudioExportRequest {
    bool separate_tracks = false;
    AudioFormat format = AudioFormat::Wav;
    friend bool operator==(const AudioExportRequest&, const AudioExportRequest&) = default;
};

// Show the notes in their original language (true) or not, or in a display language.
using NotesLanguageRequest = std::variant<bool, std::string>;

struct PageRequests {
    // Facts of the frame, computed before anything is drawn.
    bool busy = false;
    bool recording = false;
    bool has_audio = false;
    bool has_raw_transcript = false;
    bool wide = false;
    std::optional<std::size_t> current_chapter;

    // Step A, after the two header rows.
    bool rename_title = false;
    bool confirm_transcribe_again = false;
    bool details_tab_request = false;
    bool manage_formats = false;
    bool format_from_example = false;
    // Step B, after the error banner and after the progress panel.
    bool dismiss_error = false;
    bool fix_ai_connection = false;
    // Step C, after the tabs row.
    std::optional<NotesLanguageRequest> notes_language_request;
    bool confirm_delete = false;
    // Step D, after the chapters panel.
    std::optional<std::size_t> chosen_chapter;
    // Step E, the naming dialog.
    bool who_said_this_close = false;
    // Step F, at the end of the frame, in this order.
    std::optional<std::filesystem::path> remove_audio_request;
    std::optional<std::string> toast_text;
    std::vector<TranscriptEdit> edits;  // applied one after the other, in the order queued
    std::optional<std::string> open_link;  // a link clicked in the notes, opened with the toast step
    std::optional<std::string> clipboard_text;  // put on the clipboard with the toast step
    std::optional<std::size_t> show_chapter;    // a timeline chapter to show in the transcript
    std::optional<std::string> delete_document;  // a written document to delete, once confirmed
    std::optional<PlayRequest> play_request;
    std::optional<ExportRequest> export_request;
    std::optional<AudioExportRequest> audio_export_request;
    std::optional<RunRequest> run_request;
    std::optional<std::string> translate_notes;  // start translating the notes into this language
    // The Context & files tab: the file picker for attachments, and an attached file to remove
    // once the user confirms it.
    bool attach_files_request = false;
    std::optional<std::filesystem::path> remove_file_request;
    std::optional<std::filesystem::path> open_file;  // a file or folder for the desktop to open
    // Changes to store in the meeting's files, in the order asked. The page never writes: the
    // window stores them off the window thread and tells the user how each went.
    std::vector<jobs::MeetingWrite> writes;
};

// The points of the frame at which the page hands its requests over, in frame order.
enum class PageStep : std::uint8_t {
    Header,    // A: rename, transcribe again, Details tab, manage formats, format from example
    Banner,    // B1: dismiss the stored error
    Progress,  // B2: fix the AI connection
    Tabs,      // C: notes language, delete
    Chapters,  // D: the chosen chapter
    End,       // F: remove audio, toast, edits, writes, play, export, audio export, run
};

}  // namespace sorvik::ui::meetings
