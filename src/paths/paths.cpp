#include "paths/paths.hpp"

#include <cstdint>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/decimal.hpp"
#include "base/error.hpp"
#include "base/utf8.hpp"
#include "util/atomic.hpp"
#include "util/text.hpp"
#include "winsys/folders.hpp"
#include "winsys/process.hpp"

namespace sorvik::paths {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNewName = "Sorvik";
constexpr const char* kFormerName = "Taldrim";

std::optional<fs::path> usable_env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v || !base::is_valid_utf8(v)) return std::nullopt;
    return fs::path(v);
}

// A whole file as text; nothing when it cannot be read or is not valid UTF-8.
std::optional<std::string> read_text(const fs::path& p) {
    auto bytes = util::read_file(p);
    if (!bytes || !base::is_valid_utf8(*bytes)) return std::nullopt;
    return std::move(*bytes);
}

bool former_service_running(const fs::path& former) {
    const auto text = read_text(former / "daemon.lock");
    if (!text) return false;
    const auto pid = base::parse_trimmed_u32(*text);
    return pid && winsys::process_running(*pid);
}

std::optional<MovedFolder> move_former_folder(const fs::path& root) {
    const fs::path former = root / kFormerName;
    const fs::path target = root / kNewName;
    std::error_code ec;
    if (!fs::is_directory(former, ec)) return std::nullopt;  // follows a link to its target
    // Anything already at the new name, even a dangling link, keeps the former folder in place.
    const auto existing = fs::symlink_status(target, ec);
    if (!ec && existing.type() != fs::file_type::not_found) return std::nullopt;
    if (former_service_running(former)) return std::nullopt;
    if (!winsys::move_folder(former, target)) return std::nullopt;
    return MovedFolder{former, target};
}

// A character that cannot continue a folder name in a settings value: the path above ended.
bool ends_path_part(std::string_view text, std::size_t pos) {
    if (pos == text.size()) return true;
    const auto c = static_cast<unsigned char>(text[pos]);
    return c == '/' || c == '\\' || c == '"' || c == '\'' || c < 0x20 || c == 0x7F;
}

// The match is not the tail of a longer name or path ("/mnt/home/…", "x/home/…").
bool starts_path(std::string_view text, std::size_t pos) {
    if (pos == 0) return true;
    const auto c = static_cast<unsigned char>(text[pos - 1]);
    if (c >= 0x80 || c == '/' || c == '\\') return false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return false;
    return c != '-' && c != '_' && c != '.' && c != '~';
}

std::string replace_path(std::string_view text, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(text);
    std::string out;
    std::size_t copied = 0;
    std::size_t search = 0;
    while (true) {
        const std::size_t hit = text.find(from, search);
        if (hit == std::string_view::npos) break;
        if (starts_path(text, hit) && ends_path_part(text, hit + from.size())) {
            out.append(text, copied, hit - copied);
            out.append(to);
            copied = search = hit + from.size();
        } else {
            search = hit + 1;
        }
    }
    out.append(text, copied);
    return out;
}

// The form a TOML basic string gives the text.
std::string toml_escaped(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// The settings go back through the atomic writer, so a crash while writing leaves either the
// old or the new text, never a cut-off file. The file keeps its permissions, and a link to it
// stays a link: the file it leads to is the one replaced.
Status write_back(const fs::path& settings, std::string_view text) {
    std::error_code ec;
    fs::path target = settings;
    if (fs::is_symlink(settings, ec)) {
        target = fs::canonical(settings, ec);
        if (ec) return fail(ErrorChain::os(ec).context(fmt::format("following the link {}", settings)));
    }
    const auto perms = fs::status(target, ec).permissions();
    if (ec) return fail(ErrorChain::os(ec).context(fmt::format("reading the permissions of {}", target)));
    return util::write_atomic(target, text, perms & fs::perms::mask);
}

Status rewrite_settings(const std::vector<MovedFolder>& moves) {
    if (moves.empty()) return {};
    const fs::path settings = app_dir() / "config.toml";
    std::error_code ec;
    if (!fs::exists(settings, ec) && !ec) return {};  // no settings yet: nothing names the former folder
    auto bytes = util::read_file(settings);
    if (!bytes) return fail(std::move(bytes.error()).context(fmt::format("reading {}", settings)));
    // Text that is not UTF-8 is not a settings file the program could read; it is left as it is.
    if (!base::is_valid_utf8(*bytes)) return {};
    std::string updated = rewrite_moved_paths(*bytes, moves);
    // Unchanged text is not written, so the file keeps its modification time.
    if (updated == *bytes) return {};
    return base::add_context(write_back(settings, updated), [&] { return fmt::format("updating {}", settings); });
}

}  // namespace

std::optional<fs::path> home_override() {
    if (auto p = usable_env("SORVIK_HOME")) return p;
    return usable_env("TALDRIM_HOME");
}

fs::path app_dir() {
    if (auto o = home_override()) return *o;
    if (auto root = winsys::roaming_app_data_dir()) return *root / kNewName;
    return fs::path(".") / kNewName;
}

fs::path models_dir() { return app_dir() / "models"; }
fs::path logs_dir() { return app_dir() / "logs"; }
fs::path daemon_state_file() { return app_dir() / "daemon-state.json"; }
fs::path daemon_control_file() { return app_dir() / "daemon-control.json"; }

std::string rewrite_moved_paths(std::string_view settings_text, const std::vector<MovedFolder>& moves) {
    std::string text(settings_text);
    for (const MovedFolder& m : moves) {
        const std::string from = base::display(m.from);
        const std::string to = base::display(m.to);
        text = replace_path(text, from, to);
        if (const std::string escaped = toml_escaped(from); escaped != from)
            text = replace_path(text, escaped, toml_escaped(to));
    }
    return text;
}

StorageMoves resolve_storage() {
    // With an override the user has placed the data folder: nothing moves, nothing is rewritten.
    if (home_override()) return {};
    std::vector<fs::path> roots;
    for (const auto& root : {winsys::roaming_app_data_dir(), winsys::user_config_dir()})
        if (root && (roots.empty() || roots.back() != *root)) roots.push_back(*root);
    std::vector<MovedFolder> moves;
    for (const fs::path& root : roots)
        if (auto moved = move_former_folder(root)) moves.push_back(std::move(*moved));
    Status settings = rewrite_settings(moves);
    return {std::move(moves), std::move(settings)};
}

}  // namespace sorvik::paths
