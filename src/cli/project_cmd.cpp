// `project` and its nested subcommands, and the meeting's `attach`.
#include <cstdio>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "cli/terminal.hpp"
#include "cli/cli.hpp"
#include "cli/meeting_cmd.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "project/project.hpp"
#include "util/text.hpp"

namespace sorvik::cli::detail {

namespace {

// Gathers the call operators of several lambdas into one object, so that std::visit in run_project
// picks the lambda by the type of the command held. None of those lambdas is generic, so a new
// subcommand without an arm there fails to compile instead of being ignored.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// Projects hold names, descriptions and instructions that may have come from anywhere.
void print(std::string_view text) { write_out(outside_text(Stream::Out, text, util::Controls::KeepLines)); }

// `text` padded with spaces to `width` characters (not bytes); a longer text stays whole.
std::string pad(std::string_view text, std::size_t width) {
    std::size_t chars = 0;
    // An invalid byte counts as one character and moves on by one, so broken UTF-8 in a name
    // cannot stall the loop. A valid two-byte é adds 1 to chars and 2 to i.
    for (std::size_t i = 0; i < text.size(); ++chars) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        i += c.valid ? c.length : 1;
    }
    std::string out(text);
    // Both values are unsigned: without the test, 30 characters in a width of 24 would wrap round
    // to a huge count of spaces.
    if (chars < width) out.append(width - chars, ' ');
    return out;
}

std::string join(const std::vector<std::string>& items, std::string_view sep) { return fmt::format("{}", fmt::join(items, sep)); }

// The word that assign and active take for no project. It is compared as written, before
// project::resolve is tried, so in those two commands it cannot select a project.
constexpr std::string_view kNone = "none";

Status list(const config::Config& config) {
    const auto projects = project::list_all();
    if (projects.empty()) {
        print("No projects yet. Create one: sorvik project create \"Atlas launch\" --description \"...\"\n");
        return {};
    }
    std::string out;
    for (const auto& p : projects) {
        // The columns line up while the id fits in 24 characters and the name in 30; a longer one
        // pushes the rest of its row to the right.
        out += fmt::format("{} {} {} meeting(s)", pad(p.id, 24), pad(p.name, 30),
                           meeting::list_in_project(config, p.id).size());
        if (p.archived) out += " (archived)";
        if (p.id == config.active_project) out += "  \xE2\x86\x90 active";
        out += "\n";
    }
    print(out);
    return {};
}

Status create(const ProjectCreate& c) {
    project::Project p = SORVIK_TRY(project::create(c.name));
    p.description = c.description.value_or("");
    p.participants = c.participants;
    p.vocabulary = c.vocabulary;
    SORVIK_TRY_VOID(project::save(p));
    print(fmt::format("created project {} ({})\n", p.name, p.id));
    return {};
}

Status show(const config::Config& config, const ProjectShow& c) {
    const project::Project p = SORVIK_TRY(project::resolve(c.project));
    std::string out = fmt::format("{} ({})\n\n", p.name, p.id);
    if (!p.description.empty()) out += p.description + "\n\n";
    if (!p.participants.empty()) out += "People: " + join(p.participants, "; ") + "\n";
    if (!p.vocabulary.empty()) out += "Terms: " + join(p.vocabulary, ", ") + "\n";
    if (!p.instructions.empty()) out += "Instructions: " + p.instructions + "\n";
    for (const auto& f : project::context_files(p.id)) out += "File: " + base::display(f) + "\n";
    out += "\nMeetings:\n";
    for (const auto& m : meeting::list_in_project(config, p.id)) {
        const std::string duration = util::format_duration(m.meta.duration_secs);
        // Right-aligned in 8 columns: a duration of 5 characters gets 3 spaces before it, one of 8
        // or more gets none. The size test keeps the unsigned subtraction from wrapping.
        out += fmt::format("  {} {}{}  {}\n", pad(m.meta.id, 36), std::string(duration.size() < 8 ? 8 - duration.size() : 0, ' '),
                           duration, meeting::display_title(m));
    }
    print(out);
    return {};
}

Status edit(const ProjectEdit& c) {
    project::Project p = SORVIK_TRY(project::resolve(c.project));
    // An option left out keeps the stored value, while one given as empty clears it. A list that
    // is given replaces the stored list whole; nothing is appended.
    if (c.name) p.name = *c.name;
    if (c.description) p.description = *c.description;
    if (c.participants) p.participants = *c.participants;
    if (c.vocabulary) p.vocabulary = *c.vocabulary;
    if (c.instructions) p.instructions = *c.instructions;
    SORVIK_TRY_VOID(project::save(p));
    print(fmt::format("updated {}\n", p.id));
    return {};
}

Status attach(const ProjectAttach& c) {
    const project::Project p = SORVIK_TRY(project::resolve(c.project));
    // One file at a time: the first failure ends the command, and nothing here takes back the
    // files before it, each already reported.
    for (const auto& file : c.files) {
        const auto stored = SORVIK_TRY(project::attach_files(p.id, file));
        print(fmt::format("attached {}\n", base::display(stored)));
    }
    return {};
}

Status assign(const config::Config& config, const ProjectAssign& c) {
    meeting::MeetingEntry m = SORVIK_TRY(meeting::resolve(config, c.meeting));
    std::optional<std::string> target;
    // An empty target means no project. Otherwise the resolved id is kept, not the words typed,
    // and an unknown project returns here before the meeting is changed.
    if (c.project != kNone) target = SORVIK_TRY(project::resolve(c.project)).id;
    // Reload, change, save: what a job saved since the lookup is kept.
    SORVIK_TRY_VOID(meeting::update_project(m, target));
    print(fmt::format("{} \xE2\x86\x92 {}\n", m.meta.id, target.value_or("(no project)")));
    return {};
}

Status active(const config::Config& config, const ProjectActive& c) {
    if (!c.project) {
        print(fmt::format("{}\n", config.active_project.empty() ? "(none)" : config.active_project));
        return {};
    }
    config::Config copy = config::clone_config(config);
    if (*c.project == kNone) {
        copy.active_project.clear();
    } else {
        // Resolved before the save, so a mistyped project leaves the stored settings as they were.
        // An empty active_project means that none is chosen.
        copy.active_project = SORVIK_TRY(project::resolve(*c.project)).id;
    }
    SORVIK_TRY_VOID(config::save(copy));
    print(fmt::format("new recordings go to: {}\n",
                      copy.active_project.empty() ? "(no project)" : copy.active_project));
    return {};
}

Status remove(const config::Config& config, const ProjectDelete& c) {
    const project::Project p = SORVIK_TRY(project::resolve(c.project));
    // Tested only after the lookup, so that the refusal can name the project found; an unknown
    // project is reported first, with or without --yes.
    if (!c.yes)
        return fail_fmt("this deletes project '{}' and its shared files (meetings are kept). Re-run with --yes.",
                        p.name);
    SORVIK_TRY_VOID(project::remove(p.id, config));
    print(fmt::format("deleted project {}\n", p.id));
    return {};
}

}  // namespace

Status run_project(const ProjectCommand& command) {
    // Loaded for every subcommand, even those that do not use it, so settings that fail to load
    // stop create and edit too.
    const config::Config config = SORVIK_TRY(config::load());
    return std::visit(Overloaded{
                          [&](const ProjectList&) { return list(config); },
                          [&](const ProjectCreate& c) { return create(c); },
                          [&](const ProjectShow& c) { return show(config, c); },
                          [&](const ProjectEdit& c) { return edit(c); },
                          [&](const ProjectAttach& c) { return attach(c); },
                          [&](const ProjectAssign& c) { return assign(config, c); },
                          [&](const ProjectActive& c) { return active(config, c); },
                          [&](const ProjectDelete& c) { return remove(config, c); },
                      },
                      command);
}

Status run_attach(const cmd::Attach& c) {
    const config::Config config = SORVIK_TRY(config::load());
    const meeting::MeetingEntry m = SORVIK_TRY(meeting::resolve(config, c.meeting));
    // Checked before the first file, so a refused meeting gets none of them.
    SORVIK_TRY_VOID(check_in_meetings_folder("attach to", m, config));
    for (const auto& file : c.files) {
        const auto stored = SORVIK_TRY(meeting::attach_files(m, file));
        print(fmt::format("attached {}\n", base::display(stored)));
    }
    print(fmt::format("Run `sorvik analyze {}` to update the notes with the new context.\n", m.meta.id));
    return {};
}

}  // namespace sorvik::cli::detail
