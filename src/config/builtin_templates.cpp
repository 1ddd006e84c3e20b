// The built-in document formats. They reach the settings only as the default of the formats
// list; once the file holds a list, it is exactly what the file holds.

#include "config/config.hpp"

namespace sorvik::templates {

namespace {

// Fields not set here keep the defaults of NoteTemplate. The language is "auto" for each built-in
// format, and the texts below fix no output language themselves: where it matters they give
// conventions for Japanese beside the general ones.
config::NoteTemplate builtin(std::string id, std::string name, std::string instructions) {
    config::NoteTemplate t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.instructions = std::move(instructions);
    t.language = "auto";
    return t;
}

// The texts are the formats' own words, kept as they are: a user's edited copy in the settings
// replaces them, and "Restore built-in formats" brings these back.
constexpr const char* kMinutes =
    "Formal meeting minutes that can be sent to the client / external participants right after the meeting.\n"
    "Structure:\n"
    "# <meeting name>\n"
    "- Date and time, venue or tool, attendees (name and company/role, grouped by organization when known)\n"
    "## Agenda\n"
    "## Discussion \u2014 one subsection per topic: concise, neutral statements of what was reported, discussed and agreed, and by whom\n"
    "## Decisions\n"
    "## Action items \u2014 a table with columns: No. | Task | Owner | Due\n"
    "## Open issues / to be confirmed\n"
    "## Next meeting \u2014 date, time and agenda if mentioned\n"
    "Use a formal business register (in Japanese: \u3067\u3059\u30fb\u307e\u3059\u8abf and \u656c\u8a9e, \u69d8 for the client's people). Leave out small talk, jokes, internal-only remarks and anything that should not be shared outside the company. Write \"TBD\" (\u672a\u5b9a) when an owner or date was not stated \u2014 never invent one.";

// The subject line is asked for as part of the text, since no field set by builtin holds it. The
// Japanese phrases are examples of the conventions to follow, not wording that must appear.
constexpr const char* kEmail =
    "A follow-up email the organizer can send to all participants right after the meeting: a subject line (\"Subject: ...\"), greeting, a 2-3 sentence recap, decisions, action items with owner and due date, open questions, the next meeting, and a polite closing. Concise and friendly-professional. Follow the language's business-email conventions (e.g. in Japanese: \u3007\u3007\u69d8 / \u304a\u4e16\u8a71\u306b\u306a\u3063\u3066\u304a\u308a\u307e\u3059 / \u672c\u65e5\u306f\u3042\u308a\u304c\u3068\u3046\u3054\u3056\u3044\u307e\u3057\u305f \u2026 \u5f15\u304d\u7d9a\u304d\u3088\u308d\u3057\u304f\u304a\u9858\u3044\u3044\u305f\u3057\u307e\u3059).";

// Two length limits, because Japanese is written without spaces between words and a word count
// says little there: about 250 words, or about 600 characters.
constexpr const char* kBrief =
    "A one-screen brief for someone who missed the meeting: a 3-bullet TL;DR, the decisions, what needs attention (risks, blockers, requests to management) and the next steps with owners. At most about 250 words (about 600 characters in Japanese).";

// Unlike the brief, this one must not shorten the meeting: fillers, false starts and stutters go,
// the speakers' wording stays. Each sentence keeps its own language, so a meeting held in two
// languages gives a record in both. The sample time shows the hours even when they are zero, as in
// 00:12:40.
constexpr const char* kTranscript =
    "A clean, readable verbatim record of the whole meeting \u2014 not a summary. Group consecutive lines of the same speaker into one paragraph. Start each paragraph with a line `HH:MM:SS` followed by the speaker's name in bold (e.g. `00:12:40` **\u62c5\u5f53\u8005\u69d8**), then the paragraph on the next line. Remove fillers (\u3048\u30fc, \u3042\u306e, um, uh), false starts and stutters, and fix punctuation, but keep the speakers' wording and the original language of every sentence. Refer to people as they were addressed in the meeting (e.g. \u69d8 / \u3055\u3093). Cover the meeting from start to end without skipping parts.";

}  // namespace

// Built anew on each call, so a caller may change its list without touching the texts above. The
// formats come in the order written here. The ids are plain ASCII and differ from one another,
// while the names are for display and may mix languages; a new format needs its text above and a
// line here.
std::vector<config::NoteTemplate> builtin_templates() {
    return {
        builtin("minutes", "\u8b70\u4e8b\u9332 \u00b7 Client minutes", kMinutes),
        builtin("email", "Follow-up email", kEmail),
        builtin("brief", "Executive brief", kBrief),
        builtin("transcript", "Readable transcript \u00b7 \u9010\u8a9e\u9332", kTranscript),
    };
}

}  // namespace sorvik::templates
