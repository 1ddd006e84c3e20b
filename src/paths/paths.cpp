#include "paths/paths.hpp"

#include <cstdlib>

namespace sorvik::paths {

// Placeholder until the data-folder module lands.
std::optional<std::filesystem::path> home_override() {
    if (const char* v = std::getenv("SORVIK_HOME"); v && *v) return std::filesystem::path(v);
    if (const char* v = std::getenv("TALDRIM_HOME"); v && *v) return std::filesystem::path(v);
    return std::nullopt;
}
std::filesystem::path app_dir() {
    if (auto o = home_override()) return *o;
    return std::filesystem::path(".") / "Sorvik";
}
std::filesystem::path models_dir() { return app_dir() / "models"; }
std::filesystem::path logs_dir() { return app_dir() / "logs"; }
std::filesystem::path daemon_state_file() { return app_dir() / "daemon-state.json"; }
std::filesystem::path daemon_control_file() { return app_dir() / "daemon-control.json"; }
std::vector<MovedFolder> resolve_storage() { return {}; }

}  // namespace sorvik::paths
