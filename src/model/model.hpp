// The records of the meeting store and their JSON forms: the meeting ("meeting.json"), the
// transcript ("transcript.json", "transcript.raw.json"), the notes ("analysis.json"), the project
// ("project.json") and a meeting's voice profiles ("voices.json").
//
// Files are written in the pretty form of util/json.hpp, keys in each record's declared order.
// Readers take keys in any order, skip unknown keys, refuse a repeated key, and also take a record
// given as an array of its values in declared order. A reader's failure is one message followed
// by " at line L column C"; util::read_json puts "parsing {}" with the path in front.
//
// The value forms (serialize_*, *_to_value) are the same members as value trees; their objects
// keep keys in ascending byte order, as the JSON export and listings print them.
//
// Thread-safety: plain values and pure functions; the local time zone is read from the
// environment on each conversion.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "util/json.hpp"

namespace sorvik::model {

// ---- date-time ----------------------------------------------------------------------------------

// A point in time to the nanosecond with the UTC offset it is shown in. Records hold the local
// zone's offset at that instant: reading re-expresses a stored time in the reading machine's zone.
struct DateTime {
    std::chrono::sys_time<std::chrono::nanoseconds> instant{};
    std::chrono::seconds offset{0};

    // The current time in the local zone.
    static DateTime now();
    // `instant` with the local zone's offset at that instant.
    static DateTime local(std::chrono::sys_time<std::chrono::nanoseconds> instant);

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// RFC 3339: "2025-03-04T10:15:30+01:00", a fraction of 3, 6 or 9 digits only when not zero,
// "Z" for a zero offset.
std::string format_datetime(const DateTime& t);

// Parses RFC 3339 with an offset ("Z", "+01:00"; also a lower-case t or a space for the T and
// "UTC" in any case for the offset) and re-expresses it in the local zone. Failures are the date
// reader's messages: "premature end of input", "input contains invalid characters",
// "input is out of range", "trailing input".
std::expected<DateTime, std::string> parse_datetime(std::string_view text);

// ---- meeting ------------------------------------------------------------------------------------

enum class TrackKind { Mic, System, Mixed };
enum class MeetingStatus { Recording, Recorded, Transcribing, Transcribed, Analyzing, Analyzed, Failed };
enum class DateSource { Recorded, Metadata, FileName, FileNameDay, FileTime, User, UserDay };

std::string_view to_text(TrackKind v);
std::string_view to_text(MeetingStatus v);
std::string_view to_text(DateSource v);
// Exact texts only, case included.
std::optional<TrackKind> track_kind_from_text(std::string_view text);
std::optional<MeetingStatus> meeting_status_from_text(std::string_view text);
std::optional<DateSource> date_source_from_text(std::string_view text);

struct TrackInfo {
    TrackKind kind = TrackKind::Mixed;
    std::string file;
    std::uint32_t sample_rate = 0;
    double duration_secs = 0;
    friend bool operator==(const TrackInfo&, const TrackInfo&) = default;
};

struct RecEvent {
    double at_secs = 0;
    std::string message;
    friend bool operator==(const RecEvent&, const RecEvent&) = default;
};

struct Recorded {
    friend bool operator==(const Recorded&, const Recorded&) = default;
};
struct Imported {
    std::filesystem::path original;
    friend bool operator==(const Imported&, const Imported&) = default;
};
using Source = std::variant<Recorded, Imported>;

struct MeetingMeta {
    std::string id;
    std::string title;
    DateTime created_at;
    std::optional<DateTime> ended_at;
    double duration_secs = 0;
    Source source = Recorded{};
    std::vector<std::string> apps;
    std::vector<TrackInfo> tracks;
    std::vector<RecEvent> events;
    MeetingStatus status = MeetingStatus::Recording;
    std::optional<std::string> error;
    std::vector<std::string> participants;
    std::string notes;
    std::map<std::string, std::string> speaker_names;
    std::map<std::string, std::string> voice_names;
    std::string user_name;
    std::optional<std::string> language;
    std::optional<std::string> stt_engine;
    std::optional<std::string> llm_backend;
    std::vector<std::string> tags;
    std::optional<std::string> project;
    std::vector<std::string> done_items;
    std::optional<DateTime> edited_at;
    std::optional<DateSource> date_source;
    friend bool operator==(const MeetingMeta&, const MeetingMeta&) = default;
};

// Fails only on an `original` path that is not valid UTF-8: "path contains invalid UTF-8 characters".
Result<std::string> meeting_meta_to_text(const MeetingMeta& meta);
Result<MeetingMeta> deserialize_meeting_meta(std::string_view text);
Result<nlohmann::json> serialize_meeting_meta(const MeetingMeta& meta);

// ---- transcript ---------------------------------------------------------------------------------

struct Segment {
    std::uint64_t id = 0;
    double start = 0;
    double end = 0;
    std::string speaker;
    TrackKind track = TrackKind::Mixed;
    std::string text;
    std::optional<float> confidence;
    std::optional<std::string> lang;
    bool corrected = false;
    bool edited = false;
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct Transcript {
    std::vector<Segment> segments;
    std::optional<std::string> language;
    std::string engine;
    std::map<std::string, std::string> speakers;
    friend bool operator==(const Transcript&, const Transcript&) = default;
};

Result<Transcript> deserialize_transcript(std::string_view text);
Result<Segment> deserialize_segment(std::string_view text);
nlohmann::json serialize_transcript(const Transcript& t);
// The confidence enters the tree as the 64-bit widening of the 32-bit value.
nlohmann::json serialize_segment(const Segment& s);
nlohmann::json name_map_to_value(const std::map<std::string, std::string>& names);

// The generic name of a speaker label: "ME" is "Me"; L, R or S followed by ASCII digits (or
// nothing) is "Room speaker ", "Remote speaker " or "Speaker " and the digits as they stand;
// anything else is returned unchanged.
std::string speaker_display_name(std::string_view label);

// ---- analysis -----------------------------------------------------------------------------------

struct Decision {
    std::string decision;
    std::optional<std::string> by;
    std::optional<double> at;
    friend bool operator==(const Decision&, const Decision&) = default;
};

struct ActionItem {
    std::string task;
    std::optional<std::string> owner;
    std::optional<std::string> due;
    std::optional<std::string> priority;
    std::optional<double> at;
    std::optional<std::string> context;
    friend bool operator==(const ActionItem&, const ActionItem&) = default;
};

struct Clarification {
    std::string question;
    std::optional<std::string> why;
    std::optional<std::string> ask;
    std::optional<double> at;
    friend bool operator==(const Clarification&, const Clarification&) = default;
};

struct Chapter {
    double start = 0;
    std::string title;
    std::string summary;
    friend bool operator==(const Chapter&, const Chapter&) = default;
};

struct SpeakerSummary {
    std::string label;
    std::string name;
    std::optional<std::string> role;
    std::optional<std::string> evidence;
    std::vector<std::string> contributions;
    friend bool operator==(const SpeakerSummary&, const SpeakerSummary&) = default;
};

struct FollowUp {
    std::string item;
    std::string status;
    std::optional<std::string> update;
    std::optional<std::string> from;
    std::optional<std::string> owner;
    std::optional<double> at;
    friend bool operator==(const FollowUp&, const FollowUp&) = default;
};

struct ExtraSection {
    std::string title;
    std::vector<std::string> items;
    friend bool operator==(const ExtraSection&, const ExtraSection&) = default;
};

struct Analysis {
    std::string title;
    std::string summary;
    std::vector<std::string> key_points;
    std::vector<Decision> decisions;
    std::vector<ActionItem> action_items;
    std::vector<Clarification> clarifications;
    std::vector<std::string> risks;
    std::vector<Chapter> chapters;
    std::vector<SpeakerSummary> speakers;
    std::vector<std::string> transcript_issues;
    std::vector<FollowUp> follow_ups;
    std::optional<std::string> project;
    std::vector<ExtraSection> extra;
    std::string backend;
    std::optional<DateTime> generated_at;
    friend bool operator==(const Analysis&, const Analysis&) = default;
};

// The text of "analysis.json" (and of a stored translation's "analysis" member).
Result<Analysis> deserialize_analysis_text(std::string_view text);
// Fails only on a text that is not valid UTF-8.
Result<nlohmann::json> analysis_to_value(const Analysis& a);

// The tolerant reader of an AI answer already parsed and prepared as a value tree: every key
// optional, unknown keys skipped, arrays of values in field order, bare texts in follow_ups;
// strict about kinds. Messages carry no position.
Result<Analysis> analysis_from_value(nlohmann::json value);

// ---- project ------------------------------------------------------------------------------------

struct Project {
    std::string id;
    std::string name;
    std::string description;
    std::vector<std::string> participants;
    std::vector<std::string> vocabulary;
    std::string instructions;
    std::string color = "#5b8def";
    bool archived = false;
    std::optional<DateTime> created_at;
    std::vector<std::string> templates;
    friend bool operator==(const Project&, const Project&) = default;
};

Result<Project> deserialize_project(std::string_view text);

// ---- voices -------------------------------------------------------------------------------------

struct SpeakerProfile {
    std::vector<float> embedding;
    double secs = 0;
    friend bool operator==(const SpeakerProfile&, const SpeakerProfile&) = default;
};

struct MeetingVoices {
    std::map<std::string, SpeakerProfile> speakers;
    friend bool operator==(const MeetingVoices&, const MeetingVoices&) = default;
};

Result<MeetingVoices> deserialize_meeting_voices(std::string_view text);

}  // namespace sorvik::model

namespace sorvik::model {

// The same readers on a pull reader positioned before the record's value, for a record that is
// one member of a larger file (the notes of a stored translation): they read exactly that value
// and leave the reader just after it.
Result<MeetingMeta> read_meeting_meta(util::JsonPull& in);
Result<Transcript> read_transcript(util::JsonPull& in);
Result<Analysis> read_analysis(util::JsonPull& in);
Result<Project> read_project(util::JsonPull& in);

}  // namespace sorvik::model

// ---- file forms, for util::write_json and util::read_json -------------------------------------

template <>
struct sorvik::util::JsonCodec<sorvik::model::DateTime> {
    static void write(JsonWriter& w, const sorvik::model::DateTime& t);
};
template <>
struct sorvik::util::JsonCodec<sorvik::model::MeetingMeta> {
    static void write(JsonWriter& w, const sorvik::model::MeetingMeta& m);
    static Result<sorvik::model::MeetingMeta> read(std::string_view text) { return sorvik::model::deserialize_meeting_meta(text); }
};
template <>
struct sorvik::util::JsonCodec<sorvik::model::Transcript> {
    static void write(JsonWriter& w, const sorvik::model::Transcript& t);
    static Result<sorvik::model::Transcript> read(std::string_view text) { return sorvik::model::deserialize_transcript(text); }
};
template <>
struct sorvik::util::JsonCodec<sorvik::model::Segment> {
    static void write(JsonWriter& w, const sorvik::model::Segment& s);
};
template <>
struct sorvik::util::JsonCodec<sorvik::model::Analysis> {
    static void write(JsonWriter& w, const sorvik::model::Analysis& a);
    static Result<sorvik::model::Analysis> read(std::string_view text) { return sorvik::model::deserialize_analysis_text(text); }
};
template <>
struct sorvik::util::JsonCodec<sorvik::model::Project> {
    static void write(JsonWriter& w, const sorvik::model::Project& p);
    static Result<sorvik::model::Project> read(std::string_view text) { return sorvik::model::deserialize_project(text); }
};
template <>
struct sorvik::util::JsonCodec<sorvik::model::MeetingVoices> {
    static void write(JsonWriter& w, const sorvik::model::MeetingVoices& v);
    static Result<sorvik::model::MeetingVoices> read(std::string_view text) { return sorvik::model::deserialize_meeting_voices(text); }
};
