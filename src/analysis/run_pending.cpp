// Placeholder until the analysis run lands.
#include "analysis/run.hpp"

namespace sorvik::analysis {
// Gives the same error for every request without reading an argument, so the meeting entry stays
// untouched and the progress sink is never called.
Result<std::optional<model::Analysis>> analyze_meeting(const config::Config&, meeting::MeetingEntry&,
                                                       const AnalysisRequest&, const context::MediaTranscriber&,
                                                       const activity::ProgressSink&) {
    return fail_msg("the analysis run is not built yet");
}
}  // namespace sorvik::analysis
