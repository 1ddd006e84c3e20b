// The built-in document formats. They reach the settings only as the default of the formats
// list; once the file holds a list, it is exactly what the file holds.

#include "config/config.hpp"

namespace sorvik::templates {

namespace {

config::NoteTemplate builtin(std::string id, std::string name, std::string instructions) {
    config::NoteTemplate t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.instructions = std::move(instructions);
    t.language = "auto";
    return t;
}

constexpr const char* kMinutes =
    "Write formal minutes of this meeting that can be sent to the client and the other outside\n"
    "participants right after the meeting.\n"
    "\n"
    "Begin with a heading that holds the meeting's name. Then give the date and time, the venue or\n"
    "the meeting tool, and the attendees with their company or role, grouped by organisation where\n"
    "that is known.\n"
    "\n"
    "Then write these sections:\n"
    "1. Agenda.\n"
    "2. Discussion: one subsection per topic, stating neutrally what was reported, discussed and\n"
    "   agreed, and by whom.\n"
    "3. Decisions.\n"
    "4. Action items: a table with the columns No., Task, Owner and Due.\n"
    "5. Open issues to be confirmed.\n"
    "6. Next meeting.\n"
    "\n"
    "Use a formal business register; in Japanese, use the polite forms and honorifics for the\n"
    "client's people. Leave out small talk, jokes and internal remarks. Write \"TBD\" where an owner\n"
    "or a date was not stated; never invent one.\n";

constexpr const char* kEmail =
    "Write a follow-up e-mail that the organiser can send to all participants right after the\n"
    "meeting.\n"
    "\n"
    "Include, in this order: a subject line; a greeting; a recap of two or three sentences; the\n"
    "decisions; the action items with owner and due date; the open questions; the next meeting;\n"
    "and a polite closing.\n"
    "\n"
    "Keep it concise and friendly-professional, and follow the business e-mail conventions of the\n"
    "language it is written in.\n";

constexpr const char* kBrief =
    "Write a one-screen brief for someone who missed the meeting.\n"
    "\n"
    "Include: a TL;DR of three bullets; the decisions; what needs attention (risks, blockers,\n"
    "requests to management); and the next steps with their owners.\n"
    "\n"
    "Keep it to about 250 words at most, or about 600 characters in Japanese.\n";

constexpr const char* kTranscript =
    "Write a clean, readable verbatim record of the whole meeting. This is not a summary.\n"
    "\n"
    "Join consecutive lines of one speaker into one paragraph. Begin each paragraph with a line\n"
    "that holds the time as HH:MM:SS in code style followed by the speaker's name in bold; the\n"
    "paragraph follows on the next line.\n"
    "\n"
    "Remove fillers, false starts and stutters, and mend the punctuation, but keep the speakers'\n"
    "wording and the language of every sentence as spoken. Refer to people as they were addressed\n"
    "in the meeting. Cover the meeting from start to end without gaps.\n";

}  // namespace

std::vector<config::NoteTemplate> builtin_templates() {
    return {
        builtin("minutes", "\u8b70\u4e8b\u9332 \u00b7 Client minutes", kMinutes),
        builtin("email", "Follow-up email", kEmail),
        builtin("brief", "Executive brief", kBrief),
        builtin("transcript", "Readable transcript \u00b7 \u9010\u8a9e\u9332", kTranscript),
    };
}

}  // namespace sorvik::templates
