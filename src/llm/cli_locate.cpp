// Finding the program of a command-line kind: the configured path, the program folders, then
// the copies that desktop applications and Store packages carry.
#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "llm/cli.hpp"
#include "base/ascii.hpp"
#include "util/atomic.hpp"
#include "util/text.hpp"
#include "winsys/folders.hpp"
#include "winsys/registry.hpp"

namespace sorvik::llm::cli {

namespace fs = std::filesystem;

namespace {

using base::ascii_lower;

struct KindFacts {
    std::string_view program;
    std::string_view install_hint;
    std::string_view login_hint;
};

// `facts` picks a row by the numeric value of the kind, so the rows must stay in the order of the
// enumerators.
constexpr std::array<KindFacts, 4> kFacts = {{
    {"claude",
     "install Claude Code (https://claude.com/product/claude-code) or the Claude desktop app, or set llm.claude_path",
     "run `claude` once in a terminal and log in (/login)"},
    {"codex", "install the Codex CLI (`npm i -g @openai/codex`) or the Codex desktop app, or set llm.codex_path",
     "run `codex login` in a terminal"},
    {"copilot", "install the Copilot CLI (`npm i -g @github/copilot`) or set llm.copilot_path",
     "run `copilot` once in a terminal and use /login (or set GH_TOKEN)"},
    {"gemini", "install the Gemini CLI (`npm i -g @google/gemini-cli`) or set llm.gemini_cli_path",
     "run `gemini` once in a terminal and sign in (or set GEMINI_API_KEY)"},
}};

// The mask keeps the index within 0 to 3, so `at` cannot throw; a larger value would wrap round to
// one of these rows, so pass command-line kinds only.
const KindFacts& facts(ProviderKind kind) { return kFacts.at(static_cast<std::size_t>(kind) & 3U); }

// The error-code form turns a missing or unreachable path into false instead of an exception.
// Symbolic links are followed.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

std::string broken_message(ProviderKind kind, std::string_view problem) {
    return fmt::format("{} is installed but broken ({}): an install or update did not finish. Reinstall it: {}",
                       provider_label(kind), problem, facts(kind).install_hint);
}

// Entries of a folder, each with its name as text; an unreadable folder gives none.
std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // An error while advancing ends the loop and keeps the entries read so far. The order is
    // whatever the system gives, so callers sort where it matters.
    for (; !ec && it != end; it.increment(ec)) out.push_back(*it);
    return out;
}

constexpr std::string_view kPackagesKey =
    "Software\\Classes\\Local Settings\\Software\\Microsoft\\Windows\\CurrentVersion\\AppModel\\Repository\\Packages";
constexpr std::string_view kCodexPackagePrefix = "OpenAI.Codex_";

// The version in a package name: after the prefix up to the first "_", the leading run of
// dot-separated decimal pieces.
std::vector<std::uint64_t> package_version(std::string_view name) {
    std::string_view text = name.substr(kCodexPackagePrefix.size());
    text = text.substr(0, text.find('_'));
    std::vector<std::uint64_t> out;
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view piece = text.substr(0, dot);
        // Nineteen decimal digits always fit in 64 bits, so `stoull` below cannot overflow. Unlike
        // `version_of_name`, a bad piece ends the version here and keeps the pieces before it.
        if (piece.empty() || piece.size() > 19 || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
            break;
        out.push_back(std::stoull(std::string(piece)));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return out;
}

// Root folders of the registered Store packages of `codex`, newest first.
std::vector<fs::path> registered_codex_packages() {
    std::vector<std::pair<std::vector<std::uint64_t>, fs::path>> found;
    for (const std::string& name : winsys::reg_subkeys(winsys::RegRoot::CurrentUser, kPackagesKey)) {
        if (name.size() <= 12 || !name.starts_with(kCodexPackagePrefix)) continue;
        auto root = winsys::reg_get_string(winsys::RegRoot::CurrentUser, fmt::format("{}\\{}", kPackagesKey, name), "PackageRootFolder");
        // A package without a root folder value is skipped. One whose name has no readable version
        // stays in with an empty vector, which sorts last.
        if (root) found.emplace_back(package_version(name), fs::path(*root));
    }
    // Vectors compare number by number, so {1, 10} comes before {1, 9}, which a comparison of the
    // names as text would reverse.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> out;
    for (auto& [v, p] : found) out.push_back(std::move(p));
    return out;
}

// Lists possible paths in order of preference without looking whether they exist; `find_program`
// takes the first one that is a file and passes `check_program`.
std::vector<fs::path> codex_candidates(const ToolFolders& folders) {
    std::vector<fs::path> out;
    if (folders.local_app_data) out.push_back(*folders.local_app_data / "Programs" / "OpenAI" / "Codex" / "bin" / "codex.exe");
    for (const auto& root : registered_codex_packages()) out.push_back(root / "app" / "resources" / "codex.exe");
    for (const auto& pkg : store_package_folders(folders, "OpenAI.Codex_"))
        out.push_back(pkg / "LocalCache" / "Local" / "OpenAI" / "Codex" / "bin" / "codex.exe");
    if (folders.profile)
        for (const auto& v : version_folders(*folders.profile / ".codex" / "packages" / "standalone" / "releases"))
            out.push_back(v / "bin" / "codex.exe");
    return out;
}

// Gives a single path, not a list, and leaves its check to `find_program`. Bases without version
// folders are passed over, the roaming folder being tried before the Store packages.
std::optional<fs::path> claude_bundle_candidate(const ToolFolders& folders) {
    std::vector<fs::path> bases;
    if (folders.roaming_app_data) bases.push_back(*folders.roaming_app_data / "Claude" / "claude-code");
    for (const auto& pkg : store_package_folders(folders, "Claude_"))
        bases.push_back(pkg / "LocalCache" / "Roaming" / "Claude" / "claude-code");
    for (const auto& base : bases) {
        std::vector<fs::path> versions = version_folders(base);
        if (versions.empty()) continue;
        // Newest first; an older version is reached when the newer folders hold no "claude.exe"
        // within four levels.
        for (const auto& v : versions)
            if (auto hit = find_in_folder(v, "claude.exe", 4)) return hit;
        return std::nullopt;  // the first base folder with versions decides
    }
    return std::nullopt;
}

}  // namespace

ToolFolders tool_folders() {
    ToolFolders out;
    out.profile = winsys::profile_folder();
    out.roaming_app_data = winsys::roaming_app_data_dir();
    out.local_app_data = out.roaming_app_data;
    return out;
}

std::string_view program_name(ProviderKind kind) { return facts(kind).program; }
std::string_view install_hint(ProviderKind kind) { return facts(kind).install_hint; }
std::string_view login_hint(ProviderKind kind) { return facts(kind).login_hint; }

// The reference points into `llm`, so it must not outlive that object. Kinds without a case of
// their own get the `claude` path.
const std::string& configured_path(ProviderKind kind, const config::LlmConfig& llm) {
    switch (kind) {
        case ProviderKind::CodexCli: return llm.codex_path;
        case ProviderKind::CopilotCli: return llm.copilot_path;
        case ProviderKind::GeminiCli: return llm.gemini_cli_path;
        default: return llm.claude_path;
    }
}

// Stops after three pieces, so "2.0.0-beta" gives {2, 0, 0} and "beta" is never looked at. In
// "2.1-beta" it is the third piece and the name is refused, as is "2.1." for its empty last piece.
// Fewer pieces are fine: "2" gives {2}.
std::optional<std::vector<std::uint64_t>> version_of_name(std::string_view name) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    while (out.size() < 3) {
        const std::size_t cut = name.find_first_of(".-", start);
        const std::string_view piece = name.substr(start, cut == std::string_view::npos ? cut : cut - start);
        // The limit of 19 digits keeps `stoull` from throwing on overflow.
        if (piece.empty() || piece.size() > 19 || !std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        out.push_back(std::stoull(std::string(piece)));
        if (cut == std::string_view::npos) break;
        start = cut + 1;
    }
    return out;
}

// Names alone decide; entries are not tested for being folders, so a file named like a version is
// listed too.
std::vector<fs::path> version_folders(const fs::path& folder) {
    std::vector<std::pair<std::vector<std::uint64_t>, fs::path>> found;
    for (const auto& entry : entries_of(folder)) {
        const std::string name = base::utf8_lossy(entry.path().filename().string());
        if (auto v = version_of_name(name)) found.emplace_back(std::move(*v), entry.path());
    }
    // Lexicographic order of the numbers: a prefix sorts first, so the longer one is newer.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> out;
    for (auto& [v, p] : found) out.push_back(std::move(p));
    return out;
}

// The prefix is matched case-sensitively, and the result is in ascending path order, not by
// version.
std::vector<fs::path> store_package_folders(const ToolFolders& folders, std::string_view prefix) {
    std::vector<fs::path> out;
    if (!folders.local_app_data) return out;
    for (const auto& entry : entries_of(*folders.local_app_data / "Packages")) {
        std::error_code ec;
        // An entry whose type cannot be read counts as no folder and is skipped.
        if (!entry.is_directory(ec)) continue;
        if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<fs::path> store_package_folders(std::string_view prefix) { return store_package_folders(tool_folders(), prefix); }

// Goes depth first: a file directly in `folder` wins, then each subfolder is searched to its full
// depth before the next. A deep hit under "a" therefore beats a shallow one under "b". A depth of
// 0 looks in `folder` itself and no further, and the limit also ends the search when linked
// folders form a loop.
std::optional<fs::path> find_in_folder(const fs::path& folder, std::string_view name, int depth) {
    const fs::path direct = folder / std::string(name);
    if (is_file(direct)) return direct;
    if (depth <= 0) return std::nullopt;
    std::vector<fs::path> subs;
    for (const auto& entry : entries_of(folder)) {
        std::error_code ec;
        if (entry.is_directory(ec)) subs.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the same tree give the same hit each time.
    std::sort(subs.begin(), subs.end());
    for (const auto& sub : subs)
        if (auto hit = find_in_folder(sub, name, depth - 1)) return hit;
    return std::nullopt;
}

// Judges the first 4096 bytes and reads nothing beyond them. A file that cannot be opened or read
// is reported as a problem too, with the system's message.
std::optional<std::string> check_executable(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fmt::format("{}: {}", path, std::error_code(errno, std::generic_category()).message());
    std::string bytes(4096, '\0');
    std::size_t have = 0;
    // `read` may return less than asked for or be interrupted by a signal, so it repeats until the
    // buffer is full or the file ends.
    while (have < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // `close` may change `errno`, so the value is saved first.
            const int error = errno;
            ::close(fd);
            return fmt::format("{}: {}", path, std::error_code(error, std::generic_category()).message());
        }
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the unread zero bytes, so that the size checks below count real file content.
    bytes.resize(have);
    // Going through `unsigned char` keeps bytes from 0x80 up from turning into large sign-extended
    // values.
    auto u8 = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    const bool complete = [&] {
        if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z') return false;
        // The offset of the "PE" header, stored little-endian in bytes 60 to 63, which the size
        // check above makes readable. Bytes 80 00 00 00 (hex) give 128, so the file needs at least
        // 134 bytes. The 64-bit type keeps `pe + 6` from wrapping round for a huge offset.
        const std::uint64_t pe = u8(60) | (u8(61) << 8) | (u8(62) << 16) | (u8(63) << 24);
        // Six bytes are the four of the signature and the two of the machine type. A header lying
        // beyond the bytes read counts as incomplete.
        if (pe + 6 > bytes.size()) return false;
        // The explicit length is needed because the signature holds zero bytes, at which a plain
        // literal would end.
        if (bytes.compare(pe, 4, std::string_view("PE\0\0", 4)) != 0) return false;
        const std::uint32_t machine = u8(pe + 4) | (u8(pe + 5) << 8);
        return machine == 0x014C || machine == 0x8664 || machine == 0xAA64;
    }();
    if (complete) return std::nullopt;
    return fmt::format("{} is not a complete program", path);
}

std::optional<std::string> check_program(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    // Names without an extension, such as "claude", and names whose one dot comes first pass
    // unchecked.
    if (name.empty() || dot == std::string::npos || dot == 0) return std::nullopt;
    const std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
    if (ext == "exe") return check_executable(path);
    if (ext != "cmd" && ext != "bat") return std::nullopt;
    Result<std::string> text = util::read_file(path);
    // A wrapper that cannot be read is not held against it; it counts as usable.
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
        // Looks for the first quoted path relative to the wrapper's own folder. Both spellings are
        // seven characters long, which is why the target starts at `at + 7` for either.
        std::size_t at = line.find("\"%dp0%\\");
        if (at == std::string_view::npos) at = line.find("\"%~dp0\\");
        if (at == std::string_view::npos) continue;
        const std::string_view after = line.substr(at + 7);
        const std::size_t close = after.find('"');
        if (close == std::string_view::npos) continue;
        const std::string_view target = after.substr(0, close);
        // Targets other than an ".exe" are passed over and the search goes on; the first ".exe"
        // target decides the result. From "\"%dp0%\\bin\\tool.exe\" %*" the target is
        // "bin\\tool.exe", checked as "bin/tool.exe" beside the wrapper.
        if (!ascii_lower(target).ends_with(".exe")) continue;
        std::string relative(target);
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return check_executable(path.parent_path() / relative);
    }
    return std::nullopt;
}

// Slashes are unified first so that one set of marks serves both path styles; letter case still
// has to match. `login_command` uses the answer to choose the full path over the short name.
std::optional<std::string> install_flavour(const fs::path& path) {
    std::string text = path.string();
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.find("/Claude/claude-code/") != std::string::npos) return "Claude";
    for (std::string_view mark : {".app/Contents/Resources/codex", "/OpenAI/Codex/", "/.codex/packages/standalone/",
                                  "/WindowsApps/OpenAI.Codex_"})
        if (text.find(mark) != std::string::npos) return "Codex";
    return std::nullopt;
}

// A configured path decides alone: when it is missing or broken, the search ends with that error
// and no other copy is tried. Without one, the program folders come first, then for `codex` and
// `claude` the copies in desktop bundles.
std::expected<fs::path, ProgramNotFound> find_program(ProviderKind kind, const config::LlmConfig& llm) {
    const auto none = [](NoProgram why, std::string text) {
        return std::unexpected(ProgramNotFound{why, ErrorChain::msg(std::move(text))});
    };
    const KindFacts& f = facts(kind);
    const std::string configured(base::trim_unicode_space(configured_path(kind, llm)));
    if (!configured.empty()) {
        const fs::path expanded = util::expand_tilde(configured);
        if (!is_file(expanded))
            return none(NoProgram::SetPathMissing, fmt::format("configured path {} does not exist", expanded));
        if (auto problem = check_program(expanded)) return none(NoProgram::Broken, broken_message(kind, *problem));
        return expanded;
    }

    // Remembers a damaged program while the bundles are searched: a working copy there still wins,
    // and if there is none the error says "broken" instead of "not installed".
    std::optional<fs::path> broken;
    if (auto hit = winsys::locate_program(f.program)) {
        // Lower case and backslashes let a single comparison match however the path is written.
        std::string folded = ascii_lower(hit->string());
        std::replace(folded.begin(), folded.end(), '/', '\\');
        // For `claude`, a hit in this folder is ignored entirely: it is neither returned nor
        // remembered as broken, so the search can still end in `NotInstalled`.
        const bool alias = kind == ProviderKind::ClaudeCli && folded.find("\\microsoft\\windowsapps\\") != std::string::npos;
        if (!alias) {
            if (!check_program(*hit)) return *hit;
            broken = *hit;
        }
    }

    const ToolFolders folders = tool_folders();
    if (kind == ProviderKind::CodexCli) {
        // Damaged copies are skipped without setting `broken`, so on their own they lead to
        // `NotInstalled`.
        for (const auto& candidate : codex_candidates(folders))
            if (is_file(candidate) && !check_program(candidate)) return candidate;
    } else if (kind == ProviderKind::ClaudeCli) {
        if (auto candidate = claude_bundle_candidate(folders); candidate && !check_program(*candidate)) return *candidate;
    }

    if (broken) {
        // The file is checked again to get the wording. It may have been repaired since the first
        // check, and the fallback text covers that case.
        const std::optional<std::string> problem = check_program(*broken);
        return none(NoProgram::Broken, broken_message(kind, problem.value_or("it no longer fails the check")));
    }
    return none(NoProgram::NotInstalled, fmt::format("`{}` not found: {}", f.program, f.install_hint));
}

// The same search for callers that need just the message; the reason in `why` is dropped.
Result<fs::path> locate(ProviderKind kind, const config::LlmConfig& llm) {
    auto found = find_program(kind, llm);
    if (!found) return std::unexpected(std::move(found.error().error));
    return std::move(*found);
}

}  // namespace sorvik::llm::cli
