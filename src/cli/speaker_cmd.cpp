#include "cli/speaker_cmd.hpp"

#include <cstdio>

#include <fmt/format.h>

#include "cli/terminal.hpp"
#include "meeting/meeting.hpp"
#include "meeting/update.hpp"
#include "render/render.hpp"

namespace sorvik::cli::detail {

Status run_speaker(const cmd::Speaker& c) {
    auto config = SORVIK_TRY(config::load());
    auto m = SORVIK_TRY(meeting::resolve(config, c.meeting));
    // Through the update path: a change a job saved since the lookup is kept, and a meeting
    // deleted meanwhile is not brought back. The label is taken as typed.
    SORVIK_TRY_VOID(meeting::update_with(m, [&](model::MeetingMeta& meta) { meta.speaker_names[c.label] = c.name; }));
    SORVIK_TRY_VOID(render::rewrite_meeting_files(m));
    const std::string line =
        fmt::format("{} is now \"{}\". Notes re-rendered; run `sorvik analyze {}` to regenerate them with this name.\n",
                    c.label, c.name, m.meta.id);
    write_out(outside_text(Stream::Out, line, util::Controls::KeepLines));
    return {};
}

}  // namespace sorvik::cli::detail
