/*
 * Turns the lines of a transcript into structured notes by asking a language model for a JSON
 * answer. write_notes measures the lines and sends them in one request if they fit; otherwise they
 * are split, each part is asked about on a thread of its own, and a last request merges the
 * partial notes. Whole, partial and merged requests share the system text and the skeleton and end
 * in send_notes_request, so their answers are parsed and normalised alike. The part threads borrow
 * the context, the backend and the lines, which must stay alive and unchanged until
 * notes_parts_scope has joined them.
 */
#include "analysis/notes.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "analysis/answers.hpp"
#include "util/json.hpp"

namespace sorvik::analysis {

namespace {

// Indexed by the enum's value, so the order must match NoteSection: "timeline" stands at 8 because
// NoteSection::Timeline is 8. The size comes from kNoteSections; a key left out would still
// compile and leave an empty string at the end.
constexpr std::array<std::string_view, kNoteSections.size()> kSectionKeys = {
    "summary", "action_items", "decisions", "clarifications", "key_points",
    "risks",   "follow_ups",   "speakers",  "timeline",       "transcript_issues",
};

// The model's instructions, byte for byte: a changed byte changes what every provider is asked.
constexpr std::string_view kNotesSystem =
    "You are an excellent chief of staff who writes meeting notes that people actually use. You are precise about who said what, you never invent facts, owners or deadlines that were not stated or clearly implied, and you point out what is ambiguous instead of papering over it. You answer with a single JSON object and nothing else.";

// Its ten placeholders are filled by position in notes_request, so moving or adding one means
// changing that argument list too. The text is parsed as a format string at run time, where a
// placeholder without an argument throws instead of failing the build; a literal brace here would
// have to be doubled. The JSON braces of the skeleton come in as an argument and need no doubling.
constexpr std::string_view kNotesPrompt =
    "## Meeting\n"
    "{}\n"
    "{}{}## Attached documents\n"
    "{}\n"
    "{}\n"
    "## Transcript\n"
    "Format: [time] Speaker (label): text\n"
    "{}\n"
    "{}\n"
    "\n"
    "## Task\n"
    "Write the meeting notes as JSON with exactly this structure:\n"
    "{}\n"
    "\n"
    "Rules:\n"
    "- Attribute everything to the right person. Use real names where known, otherwise the generic label names (e.g. \"Remote speaker 2\").\n"
    "- Action items: only real commitments or clearly assigned/needed follow-ups. If something must be done but nobody took it, set owner to null and also list it under clarifications (\"who owns X?\").\n"
    "- Clarifications: unanswered questions, contradictions, vague commitments (no owner/deadline), numbers or names that were unclear in the audio, and decisions that seem to depend on information nobody had.\n"
    "- The meeting may mix languages; understand all of them. Quotes in \"context\" stay in their original language.\n"
    "- Use the attached documents to understand references (\"slide 4\", \"the Q3 numbers\") and mention the document when relevant.\n"
    "- Every \"at\"/\"start\" must be a timestamp copied from the transcript.\n"
    "- chapters: the table of contents of the conversation, shown next to the transcript to jump around in it. Cover all of it, in time order, from the first line to the last: a new chapter whenever the topic changes (usually every 2-6 minutes; a two-hour meeting has about 25-40). start: the timestamp of the first line on that topic. title: a short, specific headline of what was discussed (a few words, e.g. \"\u7d0d\u54c1\u66f8\u306e5\u884c\u5316\", \"NFC card re-registration\"), not a generic label. summary: 1-2 sentences.\n"
    "- follow_ups: only when earlier meetings are given. One entry per earlier action item marked [open] (and per item still open from before): its status now \u2014 done, in_progress, changed (scope/owner/date changed), dropped, open (mentioned but no progress) or not_discussed (not mentioned in this meeting: keep it so nothing is forgotten). Also earlier open questions that were answered. Copy \"item\" exactly as written in the earlier meeting. Items already marked [done] need no entry. Use the earlier meetings to understand context and names.\n"
    "- project: only when a project list is given \u2014 the id that clearly matches this meeting, else null.\n"
    "- Empty arrays are fine. Do not pad.\n"
    "- Write all text in {}.{}";

constexpr std::string_view kMergePrompt =
    "## Meeting\n"
    "{}\n"
    "## Partial notes\n"
    "The meeting was long, so it was analyzed in {} consecutive parts. Here are the partial notes (JSON):\n"
    "{}\n"
    "\n"
    "## Task\n"
    "Merge them into one coherent set of meeting notes with exactly this JSON structure:\n"
    "{}\n"
    "\n"
    "Rules: de-duplicate, resolve items that a later part answered (e.g. a clarification resolved later, an owner named later), keep the earliest relevant timestamps, merge each person's contributions, keep all real action items. Chapters: keep every part's chapters in time order (they are the table of contents of the whole meeting); only join two when one topic runs across the boundary between parts. Write all text in {}.{}";

// The closing brace must stay the last character, since notes_skeleton cuts off exactly one
// character to add the extra sections.
constexpr std::string_view kSkeleton =
    "{\n"
    "  \"title\": \"short descriptive meeting title\",\n"
    "  \"summary\": \"3-8 sentence executive summary (markdown allowed): purpose, main outcomes, what happens next\",\n"
    "  \"key_points\": [\"the most important points discussed, each one sentence, with who raised it when relevant\"],\n"
    "  \"decisions\": [{\"decision\": \"what was decided\", \"by\": \"who decided/agreed (name)\", \"at\": \"mm:ss\"}],\n"
    "  \"action_items\": [{\"task\": \"concrete next step, starting with a verb\", \"owner\": \"person responsible or null if nobody took it\",\n"
    "                    \"due\": \"deadline as stated (e.g. 'Friday', '2026-10-15') or null\", \"priority\": \"high|medium|low\",\n"
    "                    \"at\": \"mm:ss where it was discussed\", \"context\": \"short supporting quote or reason\"}],\n"
    "  \"clarifications\": [{\"question\": \"what is unclear or unresolved and needs follow-up\", \"why\": \"why it matters / what is contradictory or missing (owner? deadline? scope? inaudible?)\",\n"
    "                      \"ask\": \"who should answer\", \"at\": \"mm:ss\"}],\n"
    "  \"risks\": [\"risks, blockers, concerns or disagreements raised, with who raised them\"],\n"
    "  \"chapters\": [{\"start\": \"mm:ss\", \"title\": \"topic\", \"summary\": \"1-2 sentences\"}],\n"
    "  \"speakers\": [{\"label\": \"R1\", \"name\": \"best-known name or the label's generic name\", \"role\": \"role/organization if evident, else null\",\n"
    "                \"evidence\": \"how you know the name (or null)\", \"contributions\": [\"what this person said, proposed, objected to or committed to \u2014 2-8 bullets\"]}],\n"
    "  \"transcript_issues\": [\"places where the audio/transcript was unreliable and how you interpreted them\"],\n"
    "  \"follow_ups\": [{\"item\": \"an action item or open question of an EARLIER meeting, copied exactly as given\", \"status\": \"done|in_progress|changed|dropped|open|not_discussed\",\n"
    "                  \"update\": \"what was said about it in this meeting, one sentence (null if not discussed)\", \"from\": \"date of the earlier meeting (YYYY-MM-DD)\",\n"
    "                  \"owner\": \"who owns it (name)\", \"at\": \"mm:ss where it came up, or null\"}],\n"
    "  \"project\": \"id of the project this meeting belongs to, from the list given (only if a project list is given), else null\"\n"
    "}";

constexpr std::string_view kExtraSkeleton =
    ",\n"
    "  \"extra\": [{\"title\": \"one of the requested extra sections, exactly as named\", \"items\": [\"what was said about it, with who and when\"]}]\n"
    "}";

constexpr std::string_view kImagesLine =
    "\nImages from the attached files (slides, screenshots, video frames) are attached \u2014 use them as context.\n";

// A smaller `chunk_chars` setting counts as this much.
constexpr std::size_t kMinChunkChars = 10000;

std::string join_lines(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n")); }

std::string quoted_titles(const std::vector<std::string>& titles) {
    std::vector<std::string> quoted;
    quoted.reserve(titles.size());
    for (const std::string& title : titles) quoted.push_back(fmt::format("\"{}\"", title));
    return fmt::format("{}", fmt::join(quoted, ", "));
}

// Each piece starts with a line break and a dash, so it carries on the prompt's list of rules
// straight after the language rule. With nothing requested, omitted or added, the tail is empty
// and the prompt ends at that rule's full stop.
std::string notes_tail(const MeetingContext& context) {
    std::string tail;
    if (!context.extract.empty())
        tail += fmt::format("\n- extra: one entry per requested section, in this order, titled exactly: {}. Use an "
                            "empty items list when the meeting had nothing on it.",
                            quoted_titles(context.extract));
    // The skeleton still shows the omitted sections, so the answer keeps its full shape and just
    // their contents are asked to be empty.
    if (!context.omitted_sections.empty())
        tail += fmt::format("\n- The user does not need these; leave them empty: {}.",
                            fmt::join(context.omitted_sections, ", "));
    if (!context.extra_instructions.empty())
        tail += fmt::format("\n- Additional instructions from the user: {}", context.extra_instructions);
    return tail;
}

// The request goes out inside parse_or_repair_json, which gets both the backend and the request.
// If that call fails, its error is returned and nothing is normalised.
Result<model::Analysis> send_notes_request(const llm::LlmBackend& backend, const llm::LlmRequest& request,
                                           std::string_view part, std::string_view label) {
    auto value = SORVIK_TRY(parse_or_repair_json(backend, kNotesStep, part, label, request));
    return normalize_notes_json(value);
}

// Binds `job` to the calling thread while it lives, when there is one; without one the thread
// keeps what it has.
class JobScope {
public:
    explicit JobScope(std::optional<activity::JobBinding> job) {
        if (job) bound_.emplace(std::move(job));
    }

private:
    std::optional<activity::BindingScope> bound_;
};

// What a part's thread hands back; a failure of the thread itself (a panic) stays apart from the
// part's own error.
struct PartOutcome {
    Result<model::Analysis> notes;
};

}  // namespace

std::string_view section_key(NoteSection section) { return kSectionKeys.at(static_cast<std::size_t>(section)); }

// "chapters", the name of the JSON field, gives nothing here: the key of that section is
// "timeline".
std::optional<NoteSection> section_from_key(std::string_view key) {
    for (NoteSection section : kNoteSections)
        if (section_key(section) == key) return section;
    return std::nullopt;
}

// A section's order is its place in kNoteSections, which is the enum's own order.
int section_order(std::string_view key) {
    // "timeline" gives 8; an unknown key gives 99 and so sorts behind the ten known ones, which
    // take 0 to 9.
    const auto section = section_from_key(key);
    return section ? static_cast<int>(*section) : 99;
}

// A chunk_chars of 5000 counts as 10000 and gives 60000 bytes; one of 40000 gives 240000. The
// check runs before the multiplication, because an unsigned product that overflowed would wrap to
// a wrong, smaller limit.
std::size_t notes_request_limit(const config::Config& config) {
    const auto chunk = std::max<std::uint64_t>(config.llm.chunk_chars, kMinChunkChars);
    // Saturate rather than wrap for an absurd setting.
    if (chunk > SIZE_MAX / 6) return SIZE_MAX;
    return static_cast<std::size_t>(chunk) * 6;
}

// Fills one part line by line and starts the next when a line no longer fits. With a budget of 10
// and three lines of 4 bytes, the first two make 4 + 1 + 4 = 9 bytes and stay together; the third
// would make 14 and opens a second part. No lines give no parts.
std::vector<std::vector<std::string>> split_lines_into_parts(const std::vector<std::string>& lines, std::size_t budget) {
    std::vector<std::vector<std::string>> parts;
    std::vector<std::string> current;
    std::size_t size = 0;
    for (const std::string& line : lines) {
        // Without the emptiness test, a first line longer than the budget would push an empty part
        // ahead of itself.
        if (!current.empty() && size + line.size() > budget) {
            parts.push_back(std::move(current));
            // A moved-from vector has no guaranteed contents, so it is emptied explicitly before
            // it is filled again.
            current.clear();
            size = 0;
        }
        current.push_back(line);
        // The extra byte is the line feed that join_lines puts between this line and the next.
        size += line.size() + 1;
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

// Of the count, what matters is whether it is zero: one sample entry stands for however many extra
// sections there are, and their titles reach the model through notes_tail.
std::string notes_skeleton(std::size_t extra_sections) {
    std::string skeleton(kSkeleton);
    if (extra_sections == 0) return skeleton;
    skeleton.pop_back();  // the closing brace; the line break before it stays
    skeleton += kExtraSkeleton;
    return skeleton;
}

llm::LlmRequest notes_request(const MeetingContext& context, std::string_view transcript, std::optional<NotesPart> part) {
    // This block and the projects block end with their own blank line, so an empty one leaves no
    // gap before the next heading.
    const std::string earlier =
        context.project_history.empty()
            ? std::string()
            : fmt::format("## Earlier meetings in this project (newest first)\n{}\n\n", context.project_history);
    const std::string projects =
        context.user_projects.empty()
            ? std::string()
            : fmt::format("## The user's projects (pick the one this meeting belongs to, if any)\n{}\n\n",
                          context.user_projects);
    // Lines of a part keep their timestamps from the whole meeting, so the partial notes can be
    // merged without shifting any times.
    const std::string part_note =
        part ? fmt::format("\nNOTE: this is part {} of {} of a long meeting. Analyze only this part; a later step merges "
                           "the parts. Timestamps refer to the whole meeting.\n",
                           part->first, part->second)
             : std::string();
    llm::LlmRequest request;
    request.system = std::string(kNotesSystem);
    // The arguments follow the placeholders of kNotesPrompt one for one. An empty document text
    // becomes "(none)", while having no images or no part leaves those places blank.
    request.prompt = fmt::format(fmt::runtime(kNotesPrompt), context.header, earlier, projects,
                                 context.documents.empty() ? std::string_view("(none)") : std::string_view(context.documents),
                                 context.images.empty() ? std::string_view() : kImagesLine, part_note, transcript,
                                 notes_skeleton(context.extract.size()), context.output_language, notes_tail(context));
    request.images = context.images;
    request.work_dir = context.work_dir;
    request.max_tokens = kNotesTokens;
    request.wants_json = true;
    return request;
}

Result<llm::LlmRequest> merge_request(const MeetingContext& context, const std::vector<model::Analysis>& parts) {
    nlohmann::json list = nlohmann::json::array();
    // The order matters: the prompt calls the parts consecutive and lets a later part settle what
    // an earlier one left open.
    for (const model::Analysis& notes : parts) list.push_back(analysis_to_prompt_value(notes));
    const std::string printed = SORVIK_TRY(util::to_pretty_json(list));
    const std::string extra = context.extra_instructions.empty()
                                  ? std::string()
                                  : fmt::format("\nAdditional instructions from the user: {}", context.extra_instructions);
    llm::LlmRequest request;
    request.system = std::string(kNotesSystem);
    request.prompt = fmt::format(fmt::runtime(kMergePrompt), context.header, parts.size(), printed,
                                 notes_skeleton(context.extract.size()), context.output_language, extra);
    request.work_dir = context.work_dir;
    request.max_tokens = kNotesTokens;
    request.wants_json = true;
    return request;
}

Result<model::Analysis> notes_call(const llm::LlmBackend& backend, const MeetingContext& context,
                                   std::string_view transcript, std::optional<NotesPart> part) {
    const std::string part_name = part ? fmt::format("{}/{}", part->first, part->second) : std::string();
    return send_notes_request(backend, notes_request(context, transcript, part), part_name, "");
}

Result<model::Analysis> notes_part_worker(std::optional<activity::JobBinding> job, const llm::LlmBackend& backend,
                                          const MeetingContext& context, const std::vector<std::string>& lines,
                                          NotesPart part) {
    JobScope bound(std::move(job));
    return notes_call(backend, context, join_lines(lines), part);
}

// Starts the threads, joins them all, and then looks at the outcomes. A single failed part fails
// the whole set, as notes merged without it would lack a stretch of the meeting. No parts give an
// empty list.
Result<std::vector<model::Analysis>> notes_parts_scope(const llm::LlmBackend& backend, const MeetingContext& context,
                                                       const std::vector<std::vector<std::string>>& parts) {
    // The parts run as the job's, each request in a row of its own.
    std::optional<activity::JobBinding> job = activity::current_binding();
    // Clearing the task keeps the caller's own request row out of the binding handed to the
    // threads.
    if (job) job->task.reset();
    const std::size_t count = parts.size();
    std::vector<Result<activity::ScopedJoinHandle<Result<PartOutcome>>>> handles;
    handles.reserve(count);
    activity::Scope scope;
    for (std::size_t k = 0; k < count; ++k) {
        const NotesPart part{k + 1, count};
        // The captures matter: `part` and `job` are copied, since `part` ends with each turn of
        // the loop, while `lines` refers to the element of `parts`, which the caller keeps until
        // this function returns.
        handles.push_back(activity::spawn_scoped_with_context(
            scope,
            [&backend, &context, &lines = parts[k], job, part] {
                return PartOutcome{notes_part_worker(job, backend, context, lines, part)};
            },
            fmt::format("notes-{}", k + 1)));
    }
    // Every thread is joined before any result counts, so no part outlives the data it reads.
    std::vector<Result<model::Analysis>> results;
    results.reserve(count);
    for (auto& handle : handles) {
        // A thread that could not be started takes its place in the list as an error, so the
        // results stay in part order.
        if (!handle) {
            results.push_back(std::unexpected(std::move(handle.error())));
            continue;
        }
        auto ended = handle->join();
        if (ended) results.push_back(std::move(ended->notes));
        else results.push_back(fail_msg(std::string(kPartCrashed)));
    }
    std::vector<model::Analysis> notes;
    notes.reserve(count);
    for (auto& result : results) {
        if (!result) return std::unexpected(std::move(result.error()));
        notes.push_back(std::move(*result));
    }
    return notes;
}

// With the smallest limit of 60000, lines that add up to 60000 bytes go out as one request, while
// 60001 are split into parts of at most 30000, unless a single line is longer. The merge then
// follows even if the split gave just one part.
Result<model::Analysis> write_notes(const config::Config& config, const llm::LlmBackend& backend,
                                    const MeetingContext& context, const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines) size += line.size() + 1;
    const std::size_t limit = notes_request_limit(config);
    if (size <= limit) return notes_call(backend, context, join_lines(lines), std::nullopt);

    const auto parts = SORVIK_TRY(notes_parts_scope(backend, context, split_lines_into_parts(lines, limit / 2)));
    // Without a bound job, or with one that has no entry, the merge goes on without reporting.
    if (const auto job = activity::current_binding(); job && job->entry)
        activity::set_progress(job->entry, kNotesStep, kMergingMessage, kMergingFraction);
    const llm::LlmRequest request = SORVIK_TRY(merge_request(context, parts));
    return send_notes_request(backend, request, "", "merge");
}

Result<model::Analysis> notes_writer_thread(std::optional<activity::JobBinding> job, const config::Config& config,
                                            const llm::LlmBackend& backend, const MeetingContext& context,
                                            const std::vector<std::string>& lines) {
    // notes_parts_scope reads the current binding of the thread it runs on, so binding the job
    // here is what passes it on to the part threads.
    JobScope bound(std::move(job));
    return write_notes(config, backend, context, lines);
}

}  // namespace sorvik::analysis
