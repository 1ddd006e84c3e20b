// Projects: one folder per project under "projects" in the data folder, named by the project's
// id, holding "project.json" and the shared files in "context".
//
// Only a plain id (lower-case ASCII letters, digits and "-") ever reaches the disk: a reference, a
// stored record or a suggestion that is not one is refused, so nothing here reads, writes or
// removes outside the projects folder.
//
// Thread-safety: no state and no lock; creation picks a free id without reserving it, so projects
// are created from one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "config/config.hpp"
#include "model/model.hpp"

namespace sorvik::project {

using model::Project;

inline constexpr std::array<std::string_view, 8> kPalette = {"#5b8def", "#e5734a", "#3fb27f", "#a66cf0",
                                                             "#e2559a", "#d6a72a", "#2fb3c4", "#8a93a6"};

// Whether `id` may name a project folder: non-empty, only "a"-"z", "0"-"9" and "-".
bool is_plain_id(std::string_view id);

// "projects" in the data folder.
std::filesystem::path projects_dir();
// "projects" / id; the disk is not consulted and the id is not checked.
std::filesystem::path project_dir(std::string_view id);
std::filesystem::path context_dir(std::string_view id);

Project default_project();

// "project.json" of the id's folder, `id` set to the given id. "not a project id: '{}'" for an id
// that is not plain; "reading {}" or "parsing {}" with the file's path.
Result<Project> load(std::string_view id);
// Writes "project.json" (all ten keys) into the folder of the record's id, creating it.
Status save(const Project& p);
// A new saved project named the trimmed `name`, its id the name's slug ("project" when empty),
// numbered -2, -3, ... while taken; colour from the palette by the number of listed projects.
Result<Project> create(std::string_view name);
// Same, with the creation time given.
Result<Project> create_at(std::string_view name, const model::DateTime& now);
// Every readable project: unarchived first, then by lower-cased name; never fails.
std::vector<Project> list_all();
// By id, by the slug of the reference, then by name or id with ASCII case folded.
Result<Project> resolve(std::string_view reference);
// Unfiles the project's meetings, then removes its folder.
Status remove(std::string_view id, const config::Config& config);
// Copies one file into the project's "context" under a free name; returns where it went.
Result<std::filesystem::path> attach_files(std::string_view id, const std::filesystem::path& source);
// The shared files (hidden names left out), sorted; never fails.
std::vector<std::filesystem::path> context_files(std::string_view id);

struct Rgb {
    std::uint8_t r = 128, g = 128, b = 128;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
// The colour of a colour text ("#5b8def", leading '#'s optional); a channel that is missing or
// not two hex digits is 128.
Rgb parse_color(std::string_view hex);
Rgb parse_color(const Project& p);

// Stable: by position in `order` (unlisted last), then unknown creation time first, then earlier.
void sort_by_order(std::vector<Project>& projects, const std::vector<std::string>& order);

}  // namespace sorvik::project
