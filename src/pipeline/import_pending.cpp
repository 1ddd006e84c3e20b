// Placeholder until the import of recordings lands.
#include "pipeline/pipeline.hpp"

namespace sorvik::pipeline {
// Has the same signature as the definition in import.cpp, so a program can link only one of the
// two.
Result<meeting::MeetingEntry> import_recording(const config::Config&, const std::filesystem::path&,
                                               const std::optional<std::string>&,
                                               const std::vector<std::filesystem::path>&,
                                               const activity::ProgressSink&) {
    // Fails whatever the arguments: nothing is read or created, and the progress sink is never
    // called.
    return fail_msg("importing recordings is not built yet");
}
}  // namespace sorvik::pipeline
