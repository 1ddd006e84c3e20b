// Placeholder until the processing pipeline lands.
#include "pipeline/pipeline.hpp"

namespace sorvik::pipeline {
Status process_meeting(const config::Config&, meeting::MeetingEntry&, const ProcessOptions&,
                       const activity::ProgressSink&) {
    return fail_msg("the processing pipeline is not built yet");
}
}  // namespace sorvik::pipeline
