/*
 * Resolves per-user folders from environment variables, read afresh on each call, and moves a
 * folder without replacing an existing target. The lookups go through absolute_env, so an empty or
 * relative value counts as unset; whether a returned folder exists is not checked.
 */
#include "winsys/folders.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

namespace sorvik::winsys {

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    std::filesystem::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

namespace {

// With XDG_CONFIG_HOME set to the relative "cfg" and HOME to "/home/u", the result is
// "/home/u/.config".
std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* below_home) {
    if (auto p = absolute_env(variable)) return p;
    if (auto home = absolute_env("HOME")) return *home / below_home;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> profile_folder() { return absolute_env("HOME"); }

std::optional<std::filesystem::path> roaming_app_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

std::optional<std::filesystem::path> user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

std::optional<std::filesystem::path> runtime_dir() { return absolute_env("XDG_RUNTIME_DIR"); }

bool move_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Only these two errors can mean that the flag is unsupported; any other, such as EEXIST for
    // an occupied target, is final.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag: the caller has just seen that `to` is
    // missing, so a plain rename is the closest we can get.
    std::error_code ec;
    // Links are not followed, so even a dangling link at `to` counts as occupied, and a failed
    // look refuses the move.
    if (std::filesystem::symlink_status(to, ec).type() != std::filesystem::file_type::not_found) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace sorvik::winsys
