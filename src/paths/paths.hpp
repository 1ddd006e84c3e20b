// The data folder and the fixed paths inside it.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace sorvik::paths {

struct MovedFolder {
    std::filesystem::path from;
    std::filesystem::path to;
};

std::optional<std::filesystem::path> home_override();
std::filesystem::path app_dir();
std::filesystem::path models_dir();
std::filesystem::path logs_dir();
std::filesystem::path daemon_state_file();
std::filesystem::path daemon_control_file();

// The start-up move of the former product's data folder; called once by the entry.
std::vector<MovedFolder> resolve_storage();

}  // namespace sorvik::paths
