// The changes the meeting page's rows, menus and bars ask of a meeting's transcript, queued while
// the page draws and applied after it (edit_apply.hpp), and the undo list's entries: the copy of
// the meeting's editable files taken just before a change.
//
// Thread-safety: plain values; the window thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "meeting/meeting.hpp"

namespace sorvik::ui::meetings {

using LineIds = std::vector<std::uint64_t>;

// Open the correction box on these lines with this text (replacing an open one).
struct StartCorrecting {
    LineIds ids;
    std::string text;
};
struct SaveCorrection {
    LineIds ids;
    std::string text;
};
struct CancelCorrecting {};
struct DeleteLines {
    LineIds ids;
};
struct SetSpeaker {
    LineIds ids;
    std::string label;
};
// Open the "Who said this?" naming dialog; track 0 microphone, 1 computer audio, 2 mixed.
struct AskNewSpeaker {
    LineIds ids;
    int track = 0;
};
struct NameNewSpeaker {
    LineIds ids;
    std::string name;  // trimmed
    int track = 0;
};
struct MergeSpeakers {
    std::string from;
    std::string into;
};
struct ReplaceEverywhere {
    std::string find;
    std::string replacement;
    bool remember = false;
};
struct Undo {};
// Puts back what the last undo took away (Ctrl+Shift+Z); gone once another change is made.
struct Redo {};

using TranscriptEdit = std::variant<StartCorrecting, SaveCorrection, CancelCorrecting, DeleteLines, SetSpeaker,
                                    AskNewSpeaker, NameNewSpeaker, MergeSpeakers, ReplaceEverywhere, Undo, Redo>;

// One applied change that can be undone: its label (translated when applied) and the files as
// they were just before it.
struct UndoEntry {
    std::string label;
    std::vector<meeting::FileSnapshot> files;
};

inline constexpr std::size_t kUndoLimit = 30;

// The correction box: the lines in it and its text as typed.
struct LineEditState {
    LineIds ids;
    std::string text;
    bool focused = false;  // the box held the keyboard focus in the last frame
};

// The "Who said this?" naming dialog: the lines waiting for a name and the name typed so far.
struct NamingState {
    LineIds ids;
    std::string name;
    bool focus_requested = false;
    int track = 0;
    bool focused = false;  // the name field held the keyboard focus in the last frame
    // The names of the known voices, read once while the dialog is open (not in every frame).
    std::optional<std::vector<std::string>> known_voices;
};

}  // namespace sorvik::ui::meetings
