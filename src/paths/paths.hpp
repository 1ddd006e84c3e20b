// The data folder, the fixed paths inside it, and the start-up move of the former product's
// data folder.
//
// Every path is worked out anew on each call from the environment and the user's known
// folders, so a process sees one value only while its environment stays the same. Nothing here
// creates folders; writers create what they need.
//
// Thread-safety: every function except resolve_storage may be called from any thread.
// resolve_storage runs once on the main thread before other threads start.
// Failures: only resolve_storage hands one back (the settings rewrite); nothing else fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace sorvik::paths {

// One move done at start-up: the former folder and the new one, both absolute.
struct MovedFolder {
    std::filesystem::path from;
    std::filesystem::path to;

    bool operator==(const MovedFolder&) const = default;
};

// SORVIK_HOME, else TALDRIM_HOME; a variable counts when it is set, valid UTF-8 and not empty.
// The value is used as it stands: not trimmed, not made absolute, no folder name appended.
std::optional<std::filesystem::path> home_override();

// The override, else the user's application-data folder joined with "Sorvik", else the
// relative path "./Sorvik" when that folder cannot be had.
std::filesystem::path app_dir();

std::filesystem::path models_dir();           // "models" in the data folder
std::filesystem::path logs_dir();             // "logs"
std::filesystem::path daemon_state_file();    // "daemon-state.json"
std::filesystem::path daemon_control_file();  // "daemon-control.json"

// The start-up move. Without an override, for each of the user's data and configuration
// folders (one root when they are the same), renames "Taldrim" to "Sorvik" when the former
// folder exists, the new one does not, and no live process holds the former service lock
// ("daemon.lock" naming a process id). Then points the settings file's paths below a moved
// folder at the new folder, writing the file back only when its text changed. Returns the moves
// that happened. A folder that cannot be moved is skipped; a settings file that names a moved
// folder but cannot be read or written back is the one failure kept (the settings then may
// still name the former folder), for the caller to report once logging stands.
struct StorageMoves {
    std::vector<MovedFolder> moves;
    Status settings;  // failure: the settings file could not be pointed at the moved folders
};
StorageMoves resolve_storage();

// The settings text with each move's former folder replaced by its new folder, in the order of
// `moves`. A path is replaced only as a whole leading part of a path: the match must not follow
// a name character or separator, and must be followed by the end, a separator, a quote or a
// control character, so a sibling such as "Taldrim-old" stays. Both the plain display text and
// the TOML string-escaped form (backslashes and quotes escaped) are replaced.
std::string rewrite_moved_paths(std::string_view settings_text, const std::vector<MovedFolder>& moves);

}  // namespace sorvik::paths
