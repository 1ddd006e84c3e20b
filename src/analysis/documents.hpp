// Writing one document format up for one meeting: the model is asked from the cleaned transcript
// lines and the meeting context, never from the notes, and its Markdown answer becomes the
// document. One document is one step of the meeting's job; several run side by side.
//
// Thread-safety: any thread; the inputs are only read.
#pragma once

#include <string>
#include <vector>

#include "activity/activity.hpp"
#include "analysis/context.hpp"
#include "base/error.hpp"
#include "config/config.hpp"
#include "llm/llm.hpp"
#include "meeting/meeting.hpp"

namespace sorvik::analysis {

inline constexpr std::uint32_t kDocumentTokens = 16000;
inline constexpr std::uint32_t kVerbatimDocumentTokens = 64000;

// The request of one document: system text, prompt, work folder and token limit.
llm::LlmRequest document_request(const MeetingContext& context, const std::vector<std::string>& transcript_lines,
                                 const config::NoteTemplate& format);

// The model's answer as a document: trimmed, a wrapping code fence taken off.
std::string document_from_answer(std::string_view answer);

// The document's text (possibly empty), or the request's error unchanged.
Result<std::string> write_document(const llm::LlmBackend& backend, const MeetingContext& context,
                                   const std::vector<std::string>& transcript_lines,
                                   const config::NoteTemplate& format);

struct DocumentOutcome {
    config::NoteTemplate format;
    Result<std::string> text;
};

// write_document as the step "doc:{id}" of the job `job` (null: no job, nothing recorded).
DocumentOutcome write_document_job(const config::NoteTemplate& format, const activity::EntryHandle& job,
                                   const config::Config& config, const llm::LlmBackend& backend,
                                   const MeetingContext& context, const meeting::MeetingEntry& meeting,
                                   const std::vector<std::string>& transcript_lines);

}  // namespace sorvik::analysis
