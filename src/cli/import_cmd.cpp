// `import`: a recording made elsewhere becomes a meeting, which is then processed unless the
// user asked only to import it.
#include <cstdio>

#include <fmt/format.h>

#include "cli/cli.hpp"
#include "cli/detail/arms.hpp"
#include "cli/meeting_cmd.hpp"
#include "cli/progress.hpp"
#include "config/config.hpp"
#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "pipeline/pipeline.hpp"
#include "project/project.hpp"

namespace sorvik::cli::detail {

Status run_import(const cmd::Import& c) {
    const config::Config config = SORVIK_TRY(config::load());
    // An unknown project fails before anything is imported.
    std::optional<model::Project> project;
    if (c.project) project = SORVIK_TRY(project::resolve(*c.project));

    // One progress line for the import and the processing after it.
    ProgressLine line;
    const auto sink = progress_sink(line);
    auto m = SORVIK_TRY(pipeline::import_recording(config, c.file, c.title, c.context, sink));
    if (project) SORVIK_TRY_VOID(meeting::update_project(m, project->id));
    if (!c.participants.empty())
        SORVIK_TRY_VOID(meeting::update_with(m, [&](model::MeetingMeta& meta) { meta.participants = c.participants; }));
    print_over_progress(line, fmt::format("Imported as {}\n", m.meta.id));
    if (c.no_process) return {};

    pipeline::ProcessOptions options;
    options.transcribe = true;
    options.analyze = !c.no_analyze;
    options.provider = c.provider;
    SORVIK_TRY_VOID(pipeline::process_meeting(config, m, options, sink));
    end_progress(line);
    show_meeting(m);
    return {};
}

}  // namespace sorvik::cli::detail
