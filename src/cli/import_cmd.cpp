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
    if (project) {
        m.meta.project = project->id;
        SORVIK_TRY_VOID(meeting::save(m));
    }
    if (!c.participants.empty()) {
        m.meta.participants = c.participants;
        SORVIK_TRY_VOID(meeting::save(m));
    }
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
