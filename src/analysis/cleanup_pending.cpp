// Placeholder until the clean-up lands.
#include "analysis/cleanup.hpp"

namespace sorvik::analysis {
std::vector<std::string> transcript_lines(const model::Transcript&, const meeting::MeetingEntry&, bool) { return {}; }
std::string speaker_label_name(const model::Transcript&, const meeting::MeetingEntry&, std::string_view label) {
    return std::string(label);
}
std::string describe_speaker_label(std::string_view, const meeting::MeetingEntry&) { return {}; }
std::string refine_prompt(const MeetingContext&, std::string_view, const std::vector<std::string>&, std::size_t,
                          std::size_t) {
    return {};
}
Result<nlohmann::json> refine_transcript(const ChunkJob&) { return fail_msg("transcript clean-up is not built yet"); }
CleanupWork prepare_cleanup(const model::Transcript& raw) { return {raw, {}, {}}; }
Result<model::Transcript> apply_cleanup_answers(CleanupWork work, const std::vector<Result<nlohmann::json>>&,
                                                const meeting::MeetingEntry&) {
    return std::move(work.working);
}
}  // namespace sorvik::analysis
