// The file forms of the records, in each record's declared key order.
#include "model/model.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"

namespace sorvik::util {

using namespace sorvik::model;

namespace {

// A time that is not a finite number is written as null, as the number form does.
void write_time(JsonWriter& w, const std::optional<double>& t) {
    if (t) w.number(*t);
    else w.null();
}

void write_track(JsonWriter& w, const TrackInfo& t) {
    w.begin_object();
    w.member("kind", to_text(t.kind));
    w.member("file", t.file);
    w.member("sample_rate", t.sample_rate);
    w.member("duration_secs", t.duration_secs);
    w.end_object();
}

void write_event(JsonWriter& w, const RecEvent& e) {
    w.begin_object();
    w.member("at_secs", e.at_secs);
    w.member("message", e.message);
    w.end_object();
}

void write_source(JsonWriter& w, const Source& source) {
    w.begin_object();
    if (const auto* imported = std::get_if<Imported>(&source)) {
        w.member("type", "imported");
        const std::string& path = imported->original.native();
        if (!base::is_valid_utf8(path)) {
            w.fail(ErrorChain::msg("path contains invalid UTF-8 characters"));
            w.member("original", "");
        } else {
            w.member("original", path);
        }
    } else {
        w.member("type", "recorded");
    }
    w.end_object();
}

template <class T, class F>
void write_list(JsonWriter& w, const std::vector<T>& items, F&& write_item) {
    w.begin_array();
    for (const auto& item : items) write_item(w, item);
    w.end_array();
}

void write_decision(JsonWriter& w, const Decision& d) {
    w.begin_object();
    w.member("decision", d.decision);
    w.member("by", d.by);
    w.key("at");
    write_time(w, d.at);
    w.end_object();
}

void write_action_item(JsonWriter& w, const ActionItem& a) {
    w.begin_object();
    w.member("task", a.task);
    w.member("owner", a.owner);
    w.member("due", a.due);
    w.member("priority", a.priority);
    w.key("at");
    write_time(w, a.at);
    w.member("context", a.context);
    w.end_object();
}

void write_clarification(JsonWriter& w, const Clarification& c) {
    w.begin_object();
    w.member("question", c.question);
    w.member("why", c.why);
    w.member("ask", c.ask);
    w.key("at");
    write_time(w, c.at);
    w.end_object();
}

void write_chapter(JsonWriter& w, const Chapter& c) {
    w.begin_object();
    w.member("start", c.start);
    w.member("title", c.title);
    w.member("summary", c.summary);
    w.end_object();
}

void write_speaker_summary(JsonWriter& w, const SpeakerSummary& s) {
    w.begin_object();
    w.member("label", s.label);
    w.member("name", s.name);
    w.member("role", s.role);
    w.member("evidence", s.evidence);
    w.member("contributions", s.contributions);
    w.end_object();
}

void write_follow_up(JsonWriter& w, const FollowUp& f) {
    w.begin_object();
    w.member("item", f.item);
    w.member("status", f.status);
    w.member("update", f.update);
    w.member("from", f.from);
    w.member("owner", f.owner);
    w.key("at");
    write_time(w, f.at);
    w.end_object();
}

void write_extra_section(JsonWriter& w, const ExtraSection& e) {
    w.begin_object();
    w.member("title", e.title);
    w.member("items", e.items);
    w.end_object();
}

void write_profile(JsonWriter& w, const SpeakerProfile& p) {
    w.begin_object();
    w.member("embedding", p.embedding);
    w.member("secs", p.secs);
    w.end_object();
}

}  // namespace

void JsonCodec<DateTime>::write(JsonWriter& w, const DateTime& t) { w.string(format_datetime(t)); }

void JsonCodec<MeetingMeta>::write(JsonWriter& w, const MeetingMeta& m) {
    // The number form writes a non-finite value as null, which no reader of the record takes:
    // such a save fails instead, and the file keeps its previous content.
    const auto finite = [&](double v, std::string_view name) {
        if (!std::isfinite(v)) w.fail(ErrorChain::msg(fmt::format("`{}` is not a finite number", name)));
    };
    finite(m.duration_secs, "duration_secs");
    for (const auto& t : m.tracks) finite(t.duration_secs, "duration_secs");
    for (const auto& e : m.events) finite(e.at_secs, "at_secs");
    w.begin_object();
    w.member("id", m.id);
    w.member("title", m.title);
    w.member("created_at", m.created_at);
    w.member("ended_at", m.ended_at);
    w.member("duration_secs", m.duration_secs);
    w.key("source");
    write_source(w, m.source);
    w.member("apps", m.apps);
    w.key("tracks");
    write_list(w, m.tracks, write_track);
    w.key("events");
    write_list(w, m.events, write_event);
    w.member("status", to_text(m.status));
    w.member("error", m.error);
    w.member("participants", m.participants);
    w.member("notes", m.notes);
    w.member("speaker_names", m.speaker_names);
    w.member("voice_names", m.voice_names);
    w.member("user_name", m.user_name);
    w.member("language", m.language);
    w.member("stt_engine", m.stt_engine);
    w.member("llm_backend", m.llm_backend);
    w.member("tags", m.tags);
    w.member("project", m.project);
    w.member("done_items", m.done_items);
    w.member("edited_at", m.edited_at);
    // The one key left out when absent.
    if (m.date_source) w.member("date_source", to_text(*m.date_source));
    w.end_object();
}

void JsonCodec<Segment>::write(JsonWriter& w, const Segment& s) {
    w.begin_object();
    w.member("id", s.id);
    w.member("start", s.start);
    w.member("end", s.end);
    w.member("speaker", s.speaker);
    w.member("track", to_text(s.track));
    w.member("text", s.text);
    if (s.confidence) w.member("confidence", *s.confidence);
    if (s.lang) w.member("lang", *s.lang);
    if (s.corrected) w.member("corrected", true);
    if (s.edited) w.member("edited", true);
    w.end_object();
}

void JsonCodec<Transcript>::write(JsonWriter& w, const Transcript& t) {
    w.begin_object();
    w.member("segments", t.segments);
    w.member("language", t.language);
    w.member("engine", t.engine);
    w.member("speakers", t.speakers);
    w.end_object();
}

void JsonCodec<Analysis>::write(JsonWriter& w, const Analysis& a) {
    w.begin_object();
    w.member("title", a.title);
    w.member("summary", a.summary);
    w.member("key_points", a.key_points);
    w.key("decisions");
    write_list(w, a.decisions, write_decision);
    w.key("action_items");
    write_list(w, a.action_items, write_action_item);
    w.key("clarifications");
    write_list(w, a.clarifications, write_clarification);
    w.member("risks", a.risks);
    w.key("chapters");
    write_list(w, a.chapters, write_chapter);
    w.key("speakers");
    write_list(w, a.speakers, write_speaker_summary);
    w.member("transcript_issues", a.transcript_issues);
    w.key("follow_ups");
    write_list(w, a.follow_ups, write_follow_up);
    w.member("project", a.project);
    w.key("extra");
    write_list(w, a.extra, write_extra_section);
    w.member("backend", a.backend);
    w.member("generated_at", a.generated_at);
    w.end_object();
}

void JsonCodec<Project>::write(JsonWriter& w, const Project& p) {
    w.begin_object();
    w.member("id", p.id);
    w.member("name", p.name);
    w.member("description", p.description);
    w.member("participants", p.participants);
    w.member("vocabulary", p.vocabulary);
    w.member("instructions", p.instructions);
    w.member("color", p.color);
    w.member("archived", p.archived);
    w.member("created_at", p.created_at);
    w.member("templates", p.templates);
    w.end_object();
}

void JsonCodec<MeetingVoices>::write(JsonWriter& w, const MeetingVoices& v) {
    w.begin_object();
    w.key("speakers");
    w.begin_object();
    for (const auto& [label, profile] : v.speakers) {
        w.key(label);
        write_profile(w, profile);
    }
    w.end_object();
    w.end_object();
}

}  // namespace sorvik::util

namespace sorvik::model {

namespace {

template <class T>
Result<nlohmann::json> as_value(const T& record) {
    auto text = SORVIK_TRY(util::to_pretty_json(record));
    return util::parse_json(text);
}

}  // namespace

Result<std::string> meeting_meta_to_text(const MeetingMeta& meta) { return util::to_pretty_json(meta); }

Result<nlohmann::json> serialize_meeting_meta(const MeetingMeta& meta) { return as_value(meta); }

nlohmann::json serialize_segment(const Segment& s) {
    nlohmann::json out = nlohmann::json::object();
    out["id"] = s.id;
    out["start"] = s.start;
    out["end"] = s.end;
    out["speaker"] = s.speaker;
    out["track"] = std::string(to_text(s.track));
    out["text"] = s.text;
    // The exact widening of the 32-bit value, unlike the file's shortest digits.
    if (s.confidence) {
        out["confidence"] = std::isfinite(*s.confidence) ? nlohmann::json(static_cast<double>(*s.confidence))
                                                         : nlohmann::json(nullptr);
    }
    if (s.lang) out["lang"] = *s.lang;
    if (s.corrected) out["corrected"] = true;
    if (s.edited) out["edited"] = true;
    return out;
}

nlohmann::json name_map_to_value(const std::map<std::string, std::string>& names) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [label, name] : names) out[label] = name;
    return out;
}

nlohmann::json serialize_transcript(const Transcript& t) {
    nlohmann::json out = nlohmann::json::object();
    nlohmann::json segments = nlohmann::json::array();
    for (const auto& s : t.segments) segments.push_back(serialize_segment(s));
    out["segments"] = std::move(segments);
    out["language"] = t.language ? nlohmann::json(*t.language) : nlohmann::json(nullptr);
    out["engine"] = t.engine;
    out["speakers"] = name_map_to_value(t.speakers);
    return out;
}

Result<nlohmann::json> analysis_to_value(const Analysis& a) { return as_value(a); }

}  // namespace sorvik::model
