#include "project/project.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "paths/paths.hpp"
#include "util/atomic.hpp"
#include "util/json.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace fs = std::filesystem;

namespace sorvik::project {

namespace {

Status check_id(std::string_view id) {
    if (!is_plain_id(id)) return fail_msg(fmt::format("not a project id: '{}'", id));
    return {};
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equal_ascii_folded(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool entry_exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

bool is_plain_id(std::string_view id) {
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
}

fs::path projects_dir() { return paths::app_dir() / "projects"; }
fs::path project_dir(std::string_view id) { return projects_dir() / fs::path(std::string(id)); }
fs::path context_dir(std::string_view id) { return project_dir(id) / "context"; }

Project default_project() { return Project{}; }

Result<Project> load(std::string_view id) {
    SORVIK_TRY(check_id(id));
    Project p = SORVIK_TRY(util::read_json<Project>(project_dir(id) / "project.json"));
    p.id = std::string(id);
    return p;
}

Status save(const Project& p) {
    SORVIK_TRY(check_id(p.id));
    SORVIK_TRY_VOID(util::create_private_folders(project_dir(p.id)));
    return util::write_json(project_dir(p.id) / "project.json", p);
}

Result<Project> create(std::string_view name) { return create_at(name, model::DateTime::now()); }

Result<Project> create_at(std::string_view name, const model::DateTime& now) {
    const std::string trimmed(base::trim_unicode_space(name));
    if (trimmed.empty()) return fail_msg("project name is empty");
    std::string base_id = util::slug(trimmed);
    if (base_id.empty()) base_id = "project";
    std::string id = base_id;
    for (unsigned n = 2; entry_exists(projects_dir() / id); ++n) id = fmt::format("{}-{}", base_id, n);

    Project p = default_project();
    p.id = id;
    p.name = trimmed;
    p.color = std::string(kPalette[list_all().size() % kPalette.size()]);
    p.created_at = now;

    SORVIK_TRY_VOID(util::create_private_folders(context_dir(id)));
    SORVIK_TRY(save(p));
    return p;
}

std::vector<Project> list_all() {
    std::vector<Project> out;
    std::error_code ec;
    fs::directory_iterator it(projects_dir(), ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string id = base::display(it->path().filename());
        if (!entry_exists(it->path() / "project.json")) continue;
        auto p = load(id);
        if (!p) {
            util::log::get("sorvik::project")->warn("skipping project {}: {}", id, p.error().full());
            continue;
        }
        out.push_back(std::move(*p));
    }
    std::stable_sort(out.begin(), out.end(), [](const Project& a, const Project& b) {
        if (a.archived != b.archived) return !a.archived;
        return util::lowercase(a.name) < util::lowercase(b.name);
    });
    return out;
}

Result<Project> resolve(std::string_view reference) {
    const std::string ref(base::trim_unicode_space(reference));
    if (is_plain_id(ref))
        if (auto p = load(ref)) return p;
    if (const std::string s = util::slug(ref); is_plain_id(s))
        if (auto p = load(s)) return p;
    for (auto& p : list_all())
        if (equal_ascii_folded(p.name, ref) || equal_ascii_folded(p.id, ref)) return p;
    return fail_msg(fmt::format("no project '{}' (try `sorvik project list`)", ref));
}

Status remove(std::string_view id, const config::Config& config) {
    SORVIK_TRY(check_id(id));
    for (auto& m : meeting::list_in_project(config, id)) {
        // The meeting keeps naming the deleted project; it reads as one without a project.
        if (auto moved = meeting::update_project(m, std::nullopt); !moved)
            util::log::get("sorvik::project")
                ->warn("taking {} out of the deleted project {}: {}", m.meta.id, id, moved.error().full());
    }
    const fs::path dir = project_dir(id);
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ec) return fail(ErrorChain::os(ec).context(fmt::format("deleting {}", base::display(dir))));
    return {};
}

Result<fs::path> attach_files(std::string_view id, const fs::path& source) {
    SORVIK_TRY(check_id(id));
    // A project deleted meanwhile stays deleted: it must not come back holding only this file.
    return util::copy_under_free_name_within(project_dir(id), context_dir(id), source);
}

std::vector<fs::path> context_files(std::string_view id) {
    std::vector<fs::path> out;
    if (!is_plain_id(id)) return out;
    std::error_code ec;
    fs::directory_iterator it(context_dir(id), ec);
    if (ec) return out;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (base::is_valid_utf8(name) && name.starts_with('.')) continue;
        out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

Rgb parse_color(const Project& p) { return parse_color(std::string_view(p.color)); }

Rgb parse_color(std::string_view hex) {
    while (hex.starts_with('#')) hex.remove_prefix(1);
    const auto channel = [&](std::size_t at) -> std::uint8_t {
        if (hex.size() < at + 2) return 128;
        std::string_view pair = hex.substr(at, 2);
        // A pair that cuts a multi-byte character is no number.
        if (std::any_of(pair.begin(), pair.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return 128;
        if (pair.starts_with('+')) pair.remove_prefix(1);
        unsigned v = 0;
        auto [end, err] = std::from_chars(pair.data(), pair.data() + pair.size(), v, 16);
        if (pair.empty() || err != std::errc() || end != pair.data() + pair.size()) return 128;
        return static_cast<std::uint8_t>(v);
    };
    return {channel(0), channel(2), channel(4)};
}

void sort_by_order(std::vector<Project>& projects, const std::vector<std::string>& order) {
    const auto rank = [&](const Project& p) {
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), p.id) - order.begin());
    };
    std::stable_sort(projects.begin(), projects.end(), [&](const Project& a, const Project& b) {
        const auto ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        if (a.created_at.has_value() != b.created_at.has_value()) return !a.created_at.has_value();
        if (!a.created_at) return false;
        return a.created_at->instant < b.created_at->instant;
    });
}

}  // namespace sorvik::project
