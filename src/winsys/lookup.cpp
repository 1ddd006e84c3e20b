// Finding installed tools. Desktop sessions often inherit a shorter search path than the
// user's shell, so per-user tool folders of the common package managers are searched too.
#include "winsys/process.hpp"

#include <cstdlib>
#include <unistd.h>

#include "winsys/folders.hpp"

namespace sorvik::winsys {
namespace {

namespace fs = std::filesystem;

// Order matters twice: locate_program takes the first match, and extended_path uses the leading
// entries by position, so a folder inserted near the front also changes what children get.
constexpr std::string_view kProfileToolFolders[] = {
    ".local/bin", ".claude/local", ".npm-global/bin", ".bun/bin", ".cargo/bin", ".volta/bin",
    "bin", ".local/share/pnpm", "Library/pnpm", "AppData/Roaming/npm",
};
// The leading ones are also put on children's search path.
constexpr std::size_t kProfileFoldersForChildren = 6;

constexpr std::string_view kSystemToolFolders[] = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/snap/bin"};
constexpr std::string_view kSystemFoldersForChildren[] = {"/opt/homebrew/bin", "/usr/local/bin", "/usr/bin", "/bin"};

// An unset PATH gives no folders, and the callers go on with the profile and system ones.
std::vector<fs::path> search_path_folders() {
    const char* raw = std::getenv("PATH");
    return raw ? absolute_search_folders(raw) : std::vector<fs::path>{};
}

// The profile folder, when it is an absolute path.
std::optional<fs::path> absolute_profile() {
    auto home = profile_folder();
    if (!home || !home->is_absolute()) return std::nullopt;
    return home;
}

bool is_executable_file(const fs::path& candidate) {
    std::error_code ec;
    if (!fs::is_regular_file(candidate, ec)) return false;  // follows links; folders are passed over
    return ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

// Empty and relative pieces are dropped, since they would depend on the current directory:
// "/usr/bin::bin:/bin" gives /usr/bin and /bin. Order and repeats are kept.
std::vector<fs::path> absolute_search_folders(std::string_view search_path) {
    std::vector<fs::path> out;
    std::string_view rest = search_path;
    while (true) {
        auto cut = rest.find(':');
        std::string_view piece = rest.substr(0, cut);
        if (!piece.empty() && piece.front() == '/') out.emplace_back(std::string(piece));
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }
    return out;
}

std::optional<fs::path> locate_program(std::string_view name) {
    // The name must be a single path component. With a '/' it could lead out of the folder it is
    // joined to, and a NUL would cut the path short in the access call.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return std::nullopt;
    // The search path goes first, so a tool found there wins over a copy in the profile or system
    // folders.
    std::vector<fs::path> folders = search_path_folders();
    if (auto home = absolute_profile()) {
        for (auto sub : kProfileToolFolders) folders.push_back(*home / sub);
        std::error_code ec;
        // Each entry here contributes its own "bin" folder. If the folder is missing, `ec` is set
        // and the loop does not run.
        fs::directory_iterator it(*home / ".nvm/versions/node", ec), end;
        for (; !ec && it != end; it.increment(ec)) folders.push_back(it->path() / "bin");
    }
    for (auto folder : kSystemToolFolders) folders.emplace_back(folder);

    for (const auto& folder : folders) {
        fs::path candidate = folder / std::string(name);
        if (is_executable_file(candidate)) return candidate;
    }
    return std::nullopt;
}

// Joins the search path, the leading profile folders and the system folders, in that order.
// Repeats stay in, as a later copy does not change which program is found first.
std::string extended_path() {
    std::vector<fs::path> folders = search_path_folders();
    if (auto home = absolute_profile())
        for (std::size_t i = 0; i < kProfileFoldersForChildren; ++i) folders.push_back(*home / kProfileToolFolders[i]);
    for (auto folder : kSystemFoldersForChildren) folders.emplace_back(folder);

    std::string out;
    for (const auto& folder : folders) {
        const std::string& text = folder.native();
        // One such folder empties the whole result. Pieces of PATH were split at ':' and the
        // system folders are constants without one, so only a profile folder can cause this.
        if (text.find(':') != std::string::npos) return {};  // a search path cannot hold it
        if (!out.empty()) out.push_back(':');
        out += text;
    }
    return out;
}

}  // namespace sorvik::winsys
