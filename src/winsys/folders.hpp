// The user's known folders and the one folder move the start-up needs.
//
// Thread-safety: every function may be called from any thread. The folder functions read the
// environment on every call and keep nothing.
#pragma once

#include <filesystem>
#include <optional>

namespace sorvik::winsys {

// A folder named by the environment variable `name`, counted only when it holds an absolute
// path: a relative value (HOME=., XDG_CACHE_HOME=cache) would put the user's files, or a library
// the program loads, below whatever folder is current, so it is ignored, as the XDG base-directory
// rules say. Every folder taken from the environment goes through here.
std::optional<std::filesystem::path> absolute_env(const char* name);

// The user's profile folder ($HOME when absolute), or nothing.
std::optional<std::filesystem::path> profile_folder();

// The per-user application-data folder (the roaming one on Windows): $XDG_DATA_HOME when it
// is set to an absolute path, else $HOME/.local/share when $HOME is absolute; nothing when
// neither can be had.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The per-user configuration folder: $XDG_CONFIG_HOME when absolute, else $HOME/.config;
// nothing when neither can be had. On Windows this is the same folder as above.
std::optional<std::filesystem::path> user_config_dir();

// The per-user cache folder: $XDG_CACHE_HOME when absolute, else $HOME/.cache; nothing when
// neither can be had.
std::optional<std::filesystem::path> user_cache_dir();

// The per-user runtime folder ($XDG_RUNTIME_DIR when absolute), or nothing.
std::optional<std::filesystem::path> runtime_dir();

// Renames folder `from` to `to` in one operation, never replacing anything already at `to`
// (as the Windows rename does; a plain POSIX rename would replace an empty folder). Returns
// whether the folder moved.
bool move_folder(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace sorvik::winsys
