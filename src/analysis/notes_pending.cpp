// Placeholder until the notes writer lands.
#include "analysis/notes.hpp"

namespace sorvik::analysis {
// Matches no key at all, in step with section_order, which gives 99 for any.
std::optional<NoteSection> section_from_key(std::string_view) { return std::nullopt; }
int section_order(std::string_view) { return 99; }
// The budget is ignored: all lines form one part, and no lines give no part.
std::vector<std::vector<std::string>> split_lines_into_parts(const std::vector<std::string>& lines, std::size_t) {
    if (lines.empty()) return {};
    return {lines};
}
std::string notes_skeleton(std::size_t) { return {}; }
// Fails without calling the backend, as write_notes does, so callers see an error and not empty
// notes.
Result<model::Analysis> notes_call(const llm::LlmBackend&, const MeetingContext&, std::string_view,
                                   std::optional<NotesPart>) {
    return fail_msg("the notes writer is not built yet");
}
Result<model::Analysis> write_notes(const config::Config&, const llm::LlmBackend&, const MeetingContext&,
                                    const std::vector<std::string>&) {
    return fail_msg("the notes writer is not built yet");
}
}  // namespace sorvik::analysis
