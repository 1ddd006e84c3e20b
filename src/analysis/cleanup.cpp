#include "analysis/cleanup.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <unordered_set>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "analysis/answers.hpp"
#include "base/utf8.hpp"
#include "render/render.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace sorvik::analysis {

namespace {

using nlohmann::json;

constexpr std::string_view kRefineSystem =
    "You are a meticulous meeting-transcript editor. You receive machine speech-recognition output of a real meeting (with timestamps, speaker labels and recognition confidence) plus context about the meeting. Your job is to make the transcript faithful to what was actually said — never to summarize, embellish or invent. You answer with a single JSON object and nothing else.";

// Six "{}" marks, filled in order by refine_prompt; the braces of the JSON example are text.
constexpr std::string_view kRefinePrompt =
    "## Meeting\n"
    "{}\n"
    "## Attached documents (for spelling of names, products and jargon)\n"
    "{}\n"
    "## Speaker labels in this transcript\n"
    "{}\n"
    "## Transcript{}\n"
    "Format: #id [time] LABEL (✓ = corrected by the user) (p=recognition confidence, shown only when low): text\n"
    "\n"
    "{}\n"
    "\n"
    "## Task\n"
    "1. Fix speech-recognition errors: misheard words, wrong names/terms (use the documents, glossary and the conversation itself), broken sentences, wrong punctuation, numbers. Low-confidence lines deserve extra scrutiny. If something is truly unintelligible, write your best reading followed by [?] — do not guess wildly.\n"
    "2. Keep every line in the language it was actually spoken. Do not translate. Do not paraphrase lines that are already correct. Meetings may switch languages (e.g. Japanese, English, Uzbek, Russian, Chinese) even mid-sentence; that is normal. A [xx] tag marks a line recognized in a language other than the main one. The recognizer sometimes picks the wrong language for a line (Uzbek heard as Turkish or Kazakh, a Japanese line rendered in English, a line silently translated): when the context makes the spoken language clear, rewrite the line in that language. Use each language's normal script (Japanese in kanji/kana, Russian in Cyrillic, Uzbek in the modern Latin alphabet with oʻ/gʻ unless the speakers clearly use Cyrillic).\n"
    "3. Drop lines that are not real speech of this meeting: recognition hallucinations (\"thanks for watching\", subtitles credits, repeated filler) and ME lines that merely repeat a remote line at the same time (speaker echo).\n"
    "4. Speaker attribution: never move a line between the microphone (ME, L1, L2…) and the speaker output (R…, S…) — the track is certain. When ME is the only microphone label, ME is always the local user. You may move a line between existing labels of the same track only when the conversation makes it clear the label is wrong (e.g. someone answering their own question, a name being addressed). Use only labels from the list above. Voice separation is least reliable right at turn changes: if the first or last few words of a line clearly belong to the neighboring line's speaker (e.g. a reply like \"Sure.\" glued to the end of the question it answers), move those words by editing the text of both lines.\n"
    "5. Lines marked ✓ were checked and corrected by the user: never change, move or drop them, and trust them (e.g. for how names and terms are spelled).\n"
    "6. Identify who each label is when the conversation reveals it (someone is addressed by name, introduces themselves, \"thanks, Mira\", the agenda/participants list). Only name a label when the evidence is solid.\n"
    "\n"
    "Return JSON exactly in this shape (only include lines you change or drop; omit unchanged lines):\n"
    "{\"segments\": [{\"id\": 12, \"text\": \"corrected full text of the line\", \"speaker\": \"R2\"}, {\"id\": 13, \"drop\": true}],\n"
    " \"speaker_names\": {\"R1\": {\"name\": \"Mira Castell\", \"evidence\": \"addressed as Mira at 03:12\"}}}\n"
    "\"speaker\" is optional (only when changing it). Use an empty segments list if nothing needs fixing.{}";

constexpr std::uint32_t kRefineTokens = 32000;
constexpr float kLowConfidence = 0.75F;

// Substrings of a lower-cased failure that mean the provider itself cannot be used (not signed
// in, no key, no such tool), as opposed to one chunk going wrong.
constexpr std::string_view kProviderMarkers[] = {
    "not logged in", "authenticate", "api key", "not found", "no such file", "unauthorized", "forbidden",
};
// The status number only where it stands alone, so that it is not found inside a longer number
// ("..._140130_...") or a duration ("timed out after 401s").
constexpr std::string_view kUnauthorizedStatus = "401";

// A segment's text (or a name) with a line break would start a line of its own in the prompt,
// where it could pass for one of the prompt's own headings: every line break becomes a space so
// each segment stays one line.
std::string one_line(std::string line) {
    std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return line;
}

std::string cleanup_line(const model::Segment& s, const std::optional<std::string>& meeting_language) {
    const std::string_view edited = s.edited ? " \u2713" : "";
    const std::string language =
        s.lang && (!meeting_language || *meeting_language != *s.lang) ? fmt::format(" [{}]", *s.lang) : std::string();
    const std::string confidence =
        s.confidence && *s.confidence < kLowConfidence ? fmt::format(" (p={:.2f})", *s.confidence) : std::string();
    return one_line(fmt::format("#{} [{}] {}{}{}{}: {}", s.id, timestamp_text(s.start), s.speaker, edited, language,
                                confidence, s.text));
}

std::string notes_line(const model::Segment& s, const std::string& name) {
    const std::string suffix = name != s.speaker ? fmt::format(" ({})", s.speaker) : std::string();
    return one_line(fmt::format("[{}] {}{}: {}", timestamp_text(s.start), name, suffix, s.text));
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        out += lines[i];
    }
    return out;
}

bool is_provider_failure(const ErrorChain& error) {
    const std::string text = util::lowercase(error.full());
    for (std::string_view marker : kProviderMarkers)
        if (text.find(marker) != std::string::npos) return true;
    return util::contains_word(text, kUnauthorizedStatus);
}

// The microphone side: the user and the other people in the room.
bool is_local(std::string_view label) { return label == "ME" || label.starts_with('L'); }

// A segment id as the model writes it: a non-negative JSON integer, or decimal digits after any
// number of "#" signs and an optional "+".
std::optional<std::uint64_t> answer_id(const json& id) {
    if (id.is_number_unsigned()) return id.get<std::uint64_t>();
    if (id.is_number_integer()) {
        const auto value = id.get<std::int64_t>();
        if (value < 0) return std::nullopt;
        return static_cast<std::uint64_t>(value);
    }
    if (!id.is_string()) return std::nullopt;
    std::string_view text = id.get_ref<const std::string&>();
    text.remove_prefix(std::min(text.find_first_not_of('#'), text.size()));
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool ascii_equal_ignore_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

struct Applying {
    CleanupWork& work;
    std::unordered_set<std::uint64_t> dropped;
    std::map<std::string, std::string> names;  // the first chunk that names a label wins

    bool known_label(std::string_view label) const {
        return std::ranges::binary_search(work.labels, label, std::less<>());
    }

    bool may_move(const std::string& from, const std::string& to) const {
        if (!known_label(to) || is_local(to) != is_local(from)) return false;
        // With no other voice on the microphone, the microphone's lines are the user's.
        return from != "ME" || std::ranges::any_of(work.labels, [](const std::string& l) { return l.starts_with('L'); });
    }

    void apply_segment(const json& element) {
        if (!element.is_object() || element.empty()) return;
        const auto id_member = element.find("id");
        if (id_member == element.end()) return;
        const auto id = answer_id(*id_member);
        if (!id) return;
        const auto at = work.index.find(*id);
        if (at == work.index.end()) return;
        model::Segment& segment = work.working.segments[at->second];
        if (segment.edited) return;
        if (const auto drop = element.find("drop"); drop != element.end() && drop->is_boolean() && drop->get<bool>()) {
            dropped.insert(*id);
            return;
        }
        if (const auto text = element.find("text"); text != element.end() && text->is_string()) {
            const std::string_view corrected = base::trim_unicode_space(text->get_ref<const std::string&>());
            if (!corrected.empty() && corrected != segment.text) {
                segment.text = std::string(corrected);
                segment.corrected = true;
            }
        }
        if (const auto speaker = element.find("speaker"); speaker != element.end() && speaker->is_string()) {
            const std::string label(base::trim_unicode_space(speaker->get_ref<const std::string&>()));
            if (may_move(segment.speaker, label)) segment.speaker = label;
        }
    }

    void apply_name(const std::string& label, const json& value) {
        if (label == "ME" || !known_label(label)) return;
        std::string_view name;
        if (value.is_object()) {
            const auto member = value.find("name");
            if (member != value.end() && member->is_string()) name = member->get_ref<const std::string&>();
        } else if (value.is_string()) {
            name = value.get_ref<const std::string&>();
        } else {
            return;
        }
        name = base::trim_unicode_space(name);
        if (name.empty() || ascii_equal_ignore_case(name, "unknown")) return;
        names.try_emplace(label, name);
    }

    void apply_answer(const json& answer) {
        if (!answer.is_object()) return;
        if (const auto segments = answer.find("segments"); segments != answer.end() && segments->is_array())
            for (const json& element : *segments) apply_segment(element);
        // nlohmann's object keeps its keys sorted by their bytes.
        if (const auto named = answer.find("speaker_names"); named != answer.end() && named->is_object())
            for (const auto& [label, value] : named->items()) apply_name(label, value);
    }
};

}  // namespace

std::vector<std::string> transcript_lines(const model::Transcript& transcript, const meeting::MeetingEntry& meeting,
                                          bool notes_form) {
    std::vector<std::string> lines;
    lines.reserve(transcript.segments.size());
    std::map<std::string, std::string, std::less<>> names;  // one lookup per label, not per line
    for (const model::Segment& s : transcript.segments) {
        if (!notes_form) {
            lines.push_back(cleanup_line(s, meeting.meta.language));
            continue;
        }
        auto name = names.find(s.speaker);
        if (name == names.end())
            name = names.emplace(s.speaker, speaker_label_name(transcript, meeting, s.speaker)).first;
        lines.push_back(notes_line(s, name->second));
    }
    return lines;
}

std::string speaker_label_name(const model::Transcript& transcript, const meeting::MeetingEntry& meeting,
                               std::string_view label) {
    return render::speaker_label_name(transcript, meeting, label);
}

std::string describe_speaker_label(std::string_view label, const meeting::MeetingEntry& meeting) {
    constexpr std::string_view kRoom = "someone in the room with the user, sharing the same microphone (one distinct voice)";
    if (label == "S") return "speaker(s), voice not separated";
    if (label == "R") return "remote participant(s), voice not separated";
    if (label == "L") return std::string(kRoom);
    if (label == "ME") {
        const std::string& user = meeting.meta.user_name;
        return fmt::format("{} (local microphone, certain)", base::is_blank(user) ? std::string("the local user") : user);
    }
    if (label.size() > 1 && label.starts_with('R')) return "a remote participant (one distinct voice)";
    if (label.size() > 1 && label.starts_with('L')) return std::string(kRoom);
    return "one distinct voice";
}

std::string refine_prompt(const MeetingContext& context, std::string_view speaker_list,
                          const std::vector<std::string>& chunk_lines, std::size_t index, std::size_t count) {
    const std::string fills[] = {
        context.header,
        context.document_excerpts.empty() ? std::string("(none)") : context.document_excerpts,
        std::string(speaker_list),
        count > 1 ? fmt::format(" (part {} of {})", index + 1, count) : std::string(),
        join_lines(chunk_lines),
        context.extra_instructions.empty()
            ? std::string()
            : fmt::format("\n\nAdditional instructions from the user: {}", context.extra_instructions),
    };
    // Filled by hand: a fill may itself hold "{}", and the template's JSON braces are literal.
    std::string prompt;
    std::string_view rest = kRefinePrompt;
    for (const std::string& fill : fills) {
        const std::size_t mark = rest.find("{}");
        prompt += rest.substr(0, mark);
        prompt += fill;
        rest.remove_prefix(mark + 2);
    }
    prompt += rest;
    return prompt;
}

Result<json> refine_transcript(const ChunkJob& job) {
    llm::LlmRequest request;
    request.system = std::string(kRefineSystem);
    request.prompt = refine_prompt(job.context, job.speaker_list, job.lines, job.index, job.count);
    request.work_dir = job.context.work_dir / fmt::format("refine-{}", job.index + 1);
    request.max_tokens = kRefineTokens;
    request.wants_json = true;
    const std::string part = job.count > 1 ? fmt::format("{}/{}", job.index + 1, job.count) : std::string();
    Result<json> answer = parse_or_repair_json(job.backend, "refine", part, "", request);

    const std::size_t done = job.finished.fetch_add(1) + 1;
    if (const auto binding = activity::current_binding(); binding && binding->entry)
        activity::set_progress(binding->entry, "refine",
                               fmt::format("Cleaning up the transcript ({}/{} parts done)", done, job.count),
                               static_cast<float>(done) / static_cast<float>(job.count));
    return answer;
}

CleanupWork prepare_cleanup(const model::Transcript& raw) {
    CleanupWork work{.working = raw, .index = {}, .labels = {}};
    work.working.speakers.clear();
    work.index.reserve(raw.segments.size());
    for (std::size_t i = 0; i < raw.segments.size(); ++i) {
        work.index[raw.segments[i].id] = i;
        work.labels.push_back(raw.segments[i].speaker);
    }
    std::ranges::sort(work.labels);
    const auto [first, last] = std::ranges::unique(work.labels);
    work.labels.erase(first, last);
    return work;
}

Result<model::Transcript> apply_cleanup_answers(CleanupWork work, const std::vector<Result<json>>& results,
                                                const meeting::MeetingEntry& meeting) {
    Applying applying{.work = work, .dropped = {}, .names = {}};
    std::size_t succeeded = 0;
    std::optional<ErrorChain> provider_failure;
    for (std::size_t k = 1; k <= results.size(); ++k) {
        const Result<json>& result = results[k - 1];
        if (result) {
            ++succeeded;
            applying.apply_answer(*result);
            continue;
        }
        const std::string message = result.error().full();
        util::log::get("sorvik::analysis")->warn("transcript refinement of part {} failed: {}", k, message);
        meeting::append_log(meeting, fmt::format("refinement of part {} failed: {}", k, message));
        if (!provider_failure && is_provider_failure(result.error())) provider_failure = result.error();
    }
    if (succeeded == 0 && provider_failure) return fail(std::move(*provider_failure));

    std::erase_if(work.working.segments, [&](const model::Segment& s) {
        // Only unedited lines were ever marked; a line that shares its id with one of them but
        // was edited by the user stays.
        return !s.edited && applying.dropped.contains(s.id);
    });
    for (auto& [label, name] : applying.names) work.working.speakers[label] = name;
    if (succeeded > 0) work.working.engine = fmt::format("{} + refined by LLM", work.working.engine);
    return std::move(work.working);
}

}  // namespace sorvik::analysis
