/*
 * Turns one meeting and one document format into a finished Markdown text by asking the language
 * model once. document_request assembles the prompt from the context, the transcript and the
 * format; write_document sends it through the gated call inside an activity, and
 * document_from_answer cleans what comes back. write_document_job wraps that path with progress
 * reports and hands back the text or the error beside its format. No state is kept between calls:
 * everything arrives through the parameters.
 */
#include "analysis/documents.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "templates/templates.hpp"
#include "util/text.hpp"

namespace sorvik::analysis {

namespace {

constexpr std::string_view kDocumentSystem =
    "You turn meeting transcripts into polished documents that people send and file. You follow the requested format exactly, stay strictly faithful to what was said (never invent names, numbers, owners or dates), and write natural, professional prose in the requested language. You answer with the finished document in Markdown and nothing else.";

// The numbers are argument positions in document_request's format call, so both must change
// together. {1}, {6} and {8} may be empty and therefore bring their own line breaks and headings;
// a literal brace added here would have to be doubled.
constexpr std::string_view kDocumentPrompt =
    "## Meeting\n"
    "{0}\n"
    "{1}## Attached documents (for names, terms and references)\n"
    "{2}\n"
    "\n"
    "## Transcript\n"
    "Format: [time] Speaker (label): text\n"
    "{3}\n"
    "\n"
    "## Task\n"
    "Write the document \"{4}\" for this meeting.\n"
    "### What it must contain\n"
    "{5}\n"
    "{6}\n"
    "Rules:\n"
    "- Markdown only (headings, lists, tables, bold). No preamble, no closing remarks, no code fences around the document.\n"
    "- Use people's real names where known (from the transcript, the meeting info or the documents).\n"
    "- Only facts from this meeting (and the given context). If something the format asks for was not discussed, say so briefly (e.g. \"TBD\").\n"
    "- Write it in {7}.{8}";

constexpr std::string_view kExampleHeading = "### Example of the finished document (a real one written earlier \u2014 match it)";
constexpr std::string_view kExampleRules =
    "Reproduce its format exactly: the same title pattern, the same headings in the same order and wording, the same tables with the same columns, the same numbering and bullet style, the same date, time and name formats (e.g. honorifics such as \u69d8), the same level of detail, and the same tone and politeness. Replace every piece of its content with this meeting's: never carry over facts, names, numbers or dates from the example. Keep fixed boilerplate (company name, standard greeting or sign-off, confidentiality note) only where it applies to this meeting too. When this meeting has nothing for one of the example's sections, keep the heading and say so briefly (e.g. \u306a\u3057 / None / TBD), as the example's language would.";

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// An example that itself holds "</example>" must not end the block early and let the rest pass
// for our own instructions.
std::string inert_example(std::string text) {
    // "a</Example>b" becomes "a</ example>b": still readable, but it no longer matches the closing
    // tag that document_request writes after the example.
    return util::replace_ignore_case(text, "</example>", "</ example>").text;
}

}  // namespace

llm::LlmRequest document_request(const MeetingContext& context, const std::vector<std::string>& transcript_lines,
                                 const config::NoteTemplate& format) {
    // The heading is part of the value, so a meeting without history gets no empty section. The
    // two final line breaks separate it from the documents heading, which follows {1} directly.
    const std::string history =
        context.project_history.empty()
            ? std::string()
            : fmt::format("## Earlier meetings in this project (newest first)\n{}\n\n", context.project_history);
    std::string lines;
    // Breaks go only between lines, because the template already ends {3} with one.
    for (std::size_t i = 0; i < transcript_lines.size(); ++i) {
        if (i > 0) lines += '\n';
        lines += transcript_lines[i];
    }
    // Trimming comes first so that an example of nothing but white space counts as none and leaves
    // out the heading and rules too.
    const std::string example = trimmed(format.example);
    const std::string example_block =
        example.empty() ? std::string()
                        : fmt::format("\n{}\n{}\n<example>\n{}\n</example>\n", kExampleHeading, kExampleRules,
                                      inert_example(example));
    const std::string language = trimmed(format.language);
    // Starts with a line break because {8} stands right behind the language sentence; the text
    // thus becomes one more bullet of the rules.
    const std::string extra = context.extra_instructions.empty()
                                  ? std::string()
                                  : fmt::format("\n- Additional instructions from the user: {}", context.extra_instructions);
    llm::LlmRequest request;
    request.system = std::string(kDocumentSystem);
    // fmt::runtime moves the check of the placeholders from compile time to run time, where a bad
    // one throws. Inserted values are not parsed again, so braces in a transcript stay plain text.
    // The language is the format's own unless that is blank or exactly "auto".
    request.prompt = fmt::format(fmt::runtime(kDocumentPrompt), context.header, history,
                                 context.document_excerpts.empty() ? std::string("(none)") : context.document_excerpts,
                                 lines, format.name, trimmed(format.instructions), example_block,
                                 language.empty() || language == "auto" ? context.output_language : language, extra);
    // Documents of one meeting run side by side from the same context, so the format's id gives
    // each its own folder below the shared one.
    request.work_dir = context.work_dir / ("doc-" + util::slug(format.id));
    // A verbatim document grows with the transcript and needs the larger limit. The word may stand
    // anywhere in the instructions, in any case: "Verbatim minutes" gets 64000 tokens, "Short
    // minutes" 16000.
    const bool verbatim = format.id == "transcript" || util::lowercase(format.instructions).find("verbatim") != std::string::npos;
    request.max_tokens = verbatim ? kVerbatimDocumentTokens : kDocumentTokens;
    request.wants_json = false;
    return request;
}

// The fence comes off only when an opening line and a closing fence are both there; otherwise the
// trimmed answer is returned whole. "```markdown\n# Title\n```" has its first line break at 11, so
// the rest starts at 12 and, less its last three characters, trims to "# Title".
std::string document_from_answer(std::string_view answer) {
    const std::string text = trimmed(answer);
    if (text.starts_with("```")) {
        const std::size_t newline = text.find('\n', 3);
        if (newline != std::string::npos) {
            const std::string_view rest = std::string_view(text).substr(newline + 1);
            if (rest.size() >= 3 && rest.ends_with("```")) return trimmed(rest.substr(0, rest.size() - 3));
        }
    }
    return text;
}

Result<std::string> write_document(const llm::LlmBackend& backend, const MeetingContext& context,
                                   const std::vector<std::string>& transcript_lines,
                                   const config::NoteTemplate& format) {
    const llm::LlmRequest request = document_request(context, transcript_lines, format);
    // The name is built the same way as the step in write_document_job; keep the two alike. A
    // failed request returns here, so only a real answer reaches the fence handling.
    auto answer = SORVIK_TRY(activity::enter_activity(fmt::format("doc:{}", format.id), "", backend.name(),
                                                      [&] { return llm::complete_gated(backend, request); }));
    return document_from_answer(answer);
}

DocumentOutcome write_document_job(const config::NoteTemplate& format, const activity::EntryHandle& job,
                                   const config::Config& /*config*/, const llm::LlmBackend& backend,
                                   const MeetingContext& context, const meeting::MeetingEntry& /*meeting*/,
                                   const std::vector<std::string>& transcript_lines) {
    const std::string step = fmt::format("doc:{}", format.id);
    if (job) activity::set_progress(job, step, "Writing document", 0.1F);
    // The outcome holds its own copy of the format, and a failure travels inside `text` instead of
    // ending the job.
    DocumentOutcome outcome{.format = format, .text = write_document(backend, context, transcript_lines, format)};
    // Tests success, not content: an empty document still ends the step as Done.
    if (job) activity::end_step(job, step, outcome.text ? activity::StepState::Done : activity::StepState::Failed);
    return outcome;
}

}  // namespace sorvik::analysis
