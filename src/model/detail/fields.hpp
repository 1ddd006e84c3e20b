// The keys of every record of the meeting store, in declared order, as one table per record. The
// file reader, the tree reader of AI answers, the file writer and the value forms all walk these
// tables, so they can never disagree about a key's name, its place in the array form, the member
// it fills or whether it is required.
#pragma once

#include <string_view>
#include <type_traits>

#include "model/model.hpp"
#include "util/json_record.hpp"

namespace sorvik::model::detail {

using util::FieldOpts;
using util::kOmitEmpty;
using util::kRequired;

// The width is part of the options because the integer overloads of TextSource pass it on to the
// number reader, while the other overloads there ignore it. It has to match the member's C++ type,
// so this one goes with std::uint32_t and the next with std::uint64_t.
inline constexpr FieldOpts kRequiredU32{.required = true, .width = "u32"};
inline constexpr FieldOpts kRequiredU64{.required = true, .width = "u64"};

// The name messages give a record ("invalid type: string, expected struct Segment").
template <class T>
struct RecordName;
template <> struct RecordName<TrackInfo> { static constexpr std::string_view value = "TrackInfo"; };
template <> struct RecordName<RecEvent> { static constexpr std::string_view value = "RecEvent"; };
template <> struct RecordName<MeetingMeta> { static constexpr std::string_view value = "MeetingMeta"; };
template <> struct RecordName<Segment> { static constexpr std::string_view value = "Segment"; };
template <> struct RecordName<Transcript> { static constexpr std::string_view value = "Transcript"; };
template <> struct RecordName<Decision> { static constexpr std::string_view value = "Decision"; };
template <> struct RecordName<ActionItem> { static constexpr std::string_view value = "ActionItem"; };
template <> struct RecordName<Clarification> { static constexpr std::string_view value = "Clarification"; };
template <> struct RecordName<Chapter> { static constexpr std::string_view value = "Chapter"; };
template <> struct RecordName<SpeakerSummary> { static constexpr std::string_view value = "SpeakerSummary"; };
template <> struct RecordName<FollowUp> { static constexpr std::string_view value = "FollowUp"; };
template <> struct RecordName<ExtraSection> { static constexpr std::string_view value = "ExtraSection"; };
template <> struct RecordName<Analysis> { static constexpr std::string_view value = "Analysis"; };
template <> struct RecordName<Project> { static constexpr std::string_view value = "Project"; };
template <> struct RecordName<SpeakerProfile> { static constexpr std::string_view value = "SpeakerProfile"; };
template <> struct RecordName<MeetingVoices> { static constexpr std::string_view value = "MeetingVoices"; };

// Holds just for types with a RecordName specialization, because the primary template is declared
// but has no definition. The readers' overloads for vectors and maps of records depend on it, so a
// new record needs both a name above and a table below. Constness is stripped so that a record
// being written qualifies too.
template <class T>
concept Record = requires { RecordName<std::remove_const_t<T>>::value; };

// Lets one table serve both directions: Self is deduced as T when a reader fills the record and as
// const T when a writer only looks at it. The exact match also keeps the for_each_field overloads
// apart, since they differ in nothing but this constraint.
template <class Self, class T>
concept SelfOf = std::is_same_v<std::remove_const_t<Self>, T>;

}  // namespace sorvik::model::detail

// The tables live in the records' own namespace, where the readers and writers find them.
namespace sorvik::model {

// The order of the calls is the array form, so ["mic", "a.wav", 16000, 1.5] fills kind, file,
// sample_rate and duration_secs. Moving a line changes the meaning of stored arrays as well as the
// order of written keys.
template <class Self, class V>
    requires detail::SelfOf<Self, TrackInfo>
void for_each_field(Self& t, V&& v) {
    v("kind", t.kind, detail::kRequired);
    v("file", t.file, detail::kRequired);
    v("sample_rate", t.sample_rate, detail::kRequiredU32);
    v("duration_secs", t.duration_secs, detail::FieldOpts{});
}

template <class Self, class V>
    requires detail::SelfOf<Self, RecEvent>
void for_each_field(Self& e, V&& v) {
    v("at_secs", e.at_secs, detail::kRequired);
    v("message", e.message, detail::kRequired);
}

// Five keys must be present: id, title, created_at, source and status. The others may be missing
// from a file, and the member then keeps the default a fresh MeetingMeta has.
template <class Self, class V>
    requires detail::SelfOf<Self, MeetingMeta>
void for_each_field(Self& m, V&& v) {
    v("id", m.id, detail::kRequired);
    v("title", m.title, detail::kRequired);
    v("created_at", m.created_at, detail::kRequired);
    // The member is an optional DateTime, so null is accepted as well as a missing key. created_at
    // above is a plain DateTime and refuses null.
    v("ended_at", m.ended_at, detail::FieldOpts{});
    v("duration_secs", m.duration_secs, detail::FieldOpts{});
    // Source has no table and no RecordName, so this key goes to its own hand-written reader.
    // ValueSource has no overload for it, which means a meeting can be read from text but not from
    // a value tree.
    v("source", m.source, detail::kRequired);
    v("apps", m.apps, detail::FieldOpts{});
    // A vector of records: every element is read through the TrackInfo table, so a new key for a
    // track belongs there and not here.
    v("tracks", m.tracks, detail::FieldOpts{});
    v("events", m.events, detail::FieldOpts{});
    v("status", m.status, detail::kRequired);
    v("error", m.error, detail::FieldOpts{});
    v("participants", m.participants, detail::FieldOpts{});
    v("notes", m.notes, detail::FieldOpts{});
    v("speaker_names", m.speaker_names, detail::FieldOpts{});
    v("voice_names", m.voice_names, detail::FieldOpts{});
    v("user_name", m.user_name, detail::FieldOpts{});
    v("language", m.language, detail::FieldOpts{});
    v("stt_engine", m.stt_engine, detail::FieldOpts{});
    v("llm_backend", m.llm_backend, detail::FieldOpts{});
    v("tags", m.tags, detail::FieldOpts{});
    v("project", m.project, detail::FieldOpts{});
    v("done_items", m.done_items, detail::FieldOpts{});
    v("edited_at", m.edited_at, detail::FieldOpts{});
    // The one key of the meeting left out when absent.
    v("date_source", m.date_source, detail::kOmitEmpty);
}

// The six required keys hold positions 0 to 5 and the four that may be left out hold 6 to 9. In
// the array form id is therefore position 0, text is 5 and edited is 9.
template <class Self, class V>
    requires detail::SelfOf<Self, Segment>
void for_each_field(Self& s, V&& v) {
    v("id", s.id, detail::kRequiredU64);
    v("start", s.start, detail::kRequired);
    v("end", s.end, detail::kRequired);
    v("speaker", s.speaker, detail::kRequired);
    v("track", s.track, detail::kRequired);
    v("text", s.text, detail::kRequired);
    v("confidence", s.confidence, detail::kOmitEmpty);
    v("lang", s.lang, detail::kOmitEmpty);
    // Leaving out this key loses nothing when the flag is false, because a fresh Segment already
    // starts with false.
    v("corrected", s.corrected, detail::kOmitEmpty);
    v("edited", s.edited, detail::kOmitEmpty);
}

template <class Self, class V>
    requires detail::SelfOf<Self, Transcript>
void for_each_field(Self& t, V&& v) {
    v("segments", t.segments, detail::kRequired);
    v("language", t.language, detail::FieldOpts{});
    v("engine", t.engine, detail::FieldOpts{});
    v("speakers", t.speakers, detail::FieldOpts{});
}

// Nothing is required here, nor in the tables that follow up to and including Project, so an empty
// object reads as a record with default members. A value of the wrong kind still fails.
template <class Self, class V>
    requires detail::SelfOf<Self, Decision>
void for_each_field(Self& d, V&& v) {
    v("decision", d.decision, detail::FieldOpts{});
    v("by", d.by, detail::FieldOpts{});
    v("at", d.at, detail::FieldOpts{});
}

// As an array, ["Send the report", null, "Friday"] sets task, leaves owner empty and sets due. The
// positions after the third are untouched.
template <class Self, class V>
    requires detail::SelfOf<Self, ActionItem>
void for_each_field(Self& a, V&& v) {
    v("task", a.task, detail::FieldOpts{});
    v("owner", a.owner, detail::FieldOpts{});
    v("due", a.due, detail::FieldOpts{});
    v("priority", a.priority, detail::FieldOpts{});
    v("at", a.at, detail::FieldOpts{});
    v("context", a.context, detail::FieldOpts{});
}

template <class Self, class V>
    requires detail::SelfOf<Self, Clarification>
void for_each_field(Self& c, V&& v) {
    v("question", c.question, detail::FieldOpts{});
    v("why", c.why, detail::FieldOpts{});
    v("ask", c.ask, detail::FieldOpts{});
    v("at", c.at, detail::FieldOpts{});
}

template <class Self, class V>
    requires detail::SelfOf<Self, Chapter>
void for_each_field(Self& c, V&& v) {
    v("start", c.start, detail::FieldOpts{});
    v("title", c.title, detail::FieldOpts{});
    v("summary", c.summary, detail::FieldOpts{});
}

template <class Self, class V>
    requires detail::SelfOf<Self, SpeakerSummary>
void for_each_field(Self& s, V&& v) {
    v("label", s.label, detail::FieldOpts{});
    v("name", s.name, detail::FieldOpts{});
    v("role", s.role, detail::FieldOpts{});
    v("evidence", s.evidence, detail::FieldOpts{});
    v("contributions", s.contributions, detail::FieldOpts{});
}

// item comes first and is also the member a bare text entry fills.
template <class Self, class V>
    requires detail::SelfOf<Self, FollowUp>
void for_each_field(Self& f, V&& v) {
    v("item", f.item, detail::FieldOpts{});
    v("status", f.status, detail::FieldOpts{});
    v("update", f.update, detail::FieldOpts{});
    v("from", f.from, detail::FieldOpts{});
    v("owner", f.owner, detail::FieldOpts{});
    v("at", f.at, detail::FieldOpts{});
}

template <class Self, class V>
    requires detail::SelfOf<Self, ExtraSection>
void for_each_field(Self& e, V&& v) {
    v("title", e.title, detail::FieldOpts{});
    v("items", e.items, detail::FieldOpts{});
}

// This record is read from file text and from an AI answer, so each kind of member used here, and
// in the records nested in it, needs a field overload in both TextSource and ValueSource.
template <class Self, class V>
    requires detail::SelfOf<Self, Analysis>
void for_each_field(Self& a, V&& v) {
    v("title", a.title, detail::FieldOpts{});
    v("summary", a.summary, detail::FieldOpts{});
    v("key_points", a.key_points, detail::FieldOpts{});
    v("decisions", a.decisions, detail::FieldOpts{});
    v("action_items", a.action_items, detail::FieldOpts{});
    v("clarifications", a.clarifications, detail::FieldOpts{});
    v("risks", a.risks, detail::FieldOpts{});
    v("chapters", a.chapters, detail::FieldOpts{});
    v("speakers", a.speakers, detail::FieldOpts{});
    v("transcript_issues", a.transcript_issues, detail::FieldOpts{});
    // The overload for a vector of FollowUp is chosen over the general one for vectors of records,
    // which is what allows null and bare texts here and in no other list.
    v("follow_ups", a.follow_ups, detail::FieldOpts{});
    v("project", a.project, detail::FieldOpts{});
    v("extra", a.extra, detail::FieldOpts{});
    v("backend", a.backend, detail::FieldOpts{});
    v("generated_at", a.generated_at, detail::FieldOpts{});
}

template <class Self, class V>
    requires detail::SelfOf<Self, Project>
void for_each_field(Self& p, V&& v) {
    v("id", p.id, detail::FieldOpts{});
    v("name", p.name, detail::FieldOpts{});
    v("description", p.description, detail::FieldOpts{});
    v("participants", p.participants, detail::FieldOpts{});
    v("vocabulary", p.vocabulary, detail::FieldOpts{});
    v("instructions", p.instructions, detail::FieldOpts{});
    // A project without this key keeps the colour that the member is initialised with in the
    // struct.
    v("color", p.color, detail::FieldOpts{});
    v("archived", p.archived, detail::FieldOpts{});
    v("created_at", p.created_at, detail::FieldOpts{});
    v("templates", p.templates, detail::FieldOpts{});
}

// Both keys are required. The embedding's numbers are read as doubles and narrowed to 32-bit
// floats.
template <class Self, class V>
    requires detail::SelfOf<Self, SpeakerProfile>
void for_each_field(Self& p, V&& v) {
    v("embedding", p.embedding, detail::kRequired);
    v("secs", p.secs, detail::kRequired);
}

// The visitor already has the name v, hence the longer name of the record. The map's keys are free
// texts, and each value is read through the SpeakerProfile table.
template <class Self, class V>
    requires detail::SelfOf<Self, MeetingVoices>
void for_each_field(Self& voices, V&& v) {
    v("speakers", voices.speakers, detail::kRequired);
}

}  // namespace sorvik::model
