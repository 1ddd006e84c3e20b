// The file forms of the records, each through its field table (detail/fields.hpp), in declared
// key order.
#include "model/model.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "model/detail/fields.hpp"

namespace sorvik::util {

using namespace sorvik::model;

namespace {

// A Source that is not Imported is written as its type alone, without an "original" key.
void write_source(JsonWriter& w, const Source& source) {
    w.begin_object();
    if (const auto* imported = std::get_if<Imported>(&source)) {
        w.member("type", "imported");
        const std::string& path = imported->original.native();
        if (!base::is_valid_utf8(path)) {
            w.fail(ErrorChain::msg("path contains invalid UTF-8 characters"));
            // Writing goes on after fail(), so the key still gets a value and the object keeps its
            // shape; the empty text only fills the place in a write that has already failed.
            w.member("original", "");
        } else {
            w.member("original", path);
        }
    } else {
        w.member("type", "recorded");
    }
    w.end_object();
}

// One member of a record in its file form; records inside records through their own tables.
struct WriteValue {
    // The branch is picked at compile time from the member's static type, and the first match
    // wins, so a new special case must stand before any broader test that would also accept its
    // type.
    template <class T>
    void operator()(JsonWriter& w, const T& v) const {
        if constexpr (std::is_enum_v<T>) {
            w.string(to_text(v));
        } else if constexpr (std::is_same_v<T, std::optional<DateSource>>) {
            // An optional is not itself an enum, so the branch above does not catch it; without a
            // value the key is written with null.
            if (v) w.string(to_text(*v));
            else w.null();
        } else if constexpr (std::is_same_v<T, Source>) {
            write_source(w, v);
        } else if constexpr (model::detail::Record<T>) {
            // Passing itself on as the value writer makes the recursion: each member of the inner
            // record comes back through this operator, to any depth.
            util::write_fields(w, v, *this);
        } else if constexpr (requires { typename T::value_type; requires model::detail::Record<typename T::value_type>; }) {
            w.begin_array();
            for (const auto& item : v) (*this)(w, item);
            w.end_array();
        } else if constexpr (requires { typename T::mapped_type; requires model::detail::Record<typename T::mapped_type>; }) {
            // A map's value_type is a key and item pair, not a record, so maps pass the list
            // branch by and are matched on mapped_type here. Entries come out in the map's own
            // iteration order.
            w.begin_object();
            for (const auto& [key, item] : v) {
                w.key(key);
                (*this)(w, item);
            }
            w.end_object();
        } else {
            w.value(v);
        }
    }
};

template <class T>
void write_record(JsonWriter& w, const T& record) {
    util::write_fields(w, record, WriteValue{});
}

}  // namespace

void JsonCodec<DateTime>::write(JsonWriter& w, const DateTime& t) { w.string(format_datetime(t)); }

void JsonCodec<MeetingMeta>::write(JsonWriter& w, const MeetingMeta& m) {
    // The number form writes a non-finite value as null, which no reader of the record takes:
    // such a save fails instead, and the file keeps its previous content.
    const auto finite = [&](double v, std::string_view name) {
        if (!std::isfinite(v)) w.fail(ErrorChain::msg(fmt::format("`{}` is not a finite number", name)));
    };
    // A failed check does not return early: the remaining checks and the write still run, and the
    // error stays with the writer. Tracks are reported under the same name as the meeting's own
    // length.
    finite(m.duration_secs, "duration_secs");
    for (const auto& t : m.tracks) finite(t.duration_secs, "duration_secs");
    for (const auto& e : m.events) finite(e.at_secs, "at_secs");
    write_record(w, m);
}

void JsonCodec<Segment>::write(JsonWriter& w, const Segment& s) { write_record(w, s); }
void JsonCodec<Transcript>::write(JsonWriter& w, const Transcript& t) { write_record(w, t); }
void JsonCodec<Analysis>::write(JsonWriter& w, const Analysis& a) { write_record(w, a); }
void JsonCodec<Project>::write(JsonWriter& w, const Project& p) { write_record(w, p); }
void JsonCodec<MeetingVoices>::write(JsonWriter& w, const MeetingVoices& v) { write_record(w, v); }

}  // namespace sorvik::util

namespace sorvik::model {

namespace {

template <class T>
Result<nlohmann::json> as_value(const T& record) {
    // Goes through the file's text and parses it back, so the value holds what a reader of the
    // file would get, and a failed write, such as a non-finite duration, comes back as the error.
    auto text = SORVIK_TRY(util::to_pretty_json(record));
    return util::parse_json(text);
}

}  // namespace

Result<std::string> meeting_meta_to_text(const MeetingMeta& meta) { return util::to_pretty_json(meta); }

Result<nlohmann::json> serialize_meeting_meta(const MeetingMeta& meta) { return as_value(meta); }

// The value form of a record through the same tables: objects of the members' values.
struct ToValue {
    // Unlike the path through text, this builds the value directly and has no way to report an
    // error, so a non-finite optional float turns into null instead of failing.
    template <class T>
    nlohmann::json operator()(const T& v) const {
        if constexpr (std::is_enum_v<T>) {
            return std::string(to_text(v));
        } else if constexpr (std::is_same_v<T, std::optional<float>>) {
            // The exact widening of the 32-bit value, unlike the file's shortest digits.
            if (!v || !std::isfinite(*v)) return nullptr;
            // For example, 0.1f becomes about 0.10000000149 here, while the digits 0.1 read back
            // from text would give the double nearest to 0.1.
            return static_cast<double>(*v);
        } else if constexpr (util::detail::IsOptional<T>::value) {
            // Must come before the list branch: std::optional has a value_type too, so an optional
            // record would otherwise be taken for a list. The optional float is handled earlier
            // still, for its finite check.
            return v ? (*this)(*v) : nlohmann::json(nullptr);
        } else if constexpr (detail::Record<T>) {
            nlohmann::json out = nlohmann::json::object();
            for_each_field(v, [&](std::string_view key, const auto& member, const util::FieldOpts& opts) {
                // An empty member marked omit_empty has no key at all, whereas an empty optional
                // without that mark appears as null. The json object sorts its keys, so the
                // table's order is not kept.
                if (!(opts.omit_empty && util::detail::field_empty(member))) out[std::string(key)] = (*this)(member);
            });
            return out;
        } else if constexpr (requires { typename T::value_type; requires detail::Record<typename T::value_type>; }) {
            nlohmann::json out = nlohmann::json::array();
            for (const auto& item : v) out.push_back((*this)(item));
            return out;
        } else if constexpr (std::is_same_v<T, std::map<std::string, std::string>>) {
            return name_map_to_value(v);
        } else {
            // Relies on the json type's implicit conversion, so a member type without one stops
            // the build here.
            return v;
        }
    }
};

nlohmann::json serialize_segment(const Segment& s) { return ToValue{}(s); }

nlohmann::json name_map_to_value(const std::map<std::string, std::string>& names) {
    // Starting from an object makes an empty map come out as {} rather than null.
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [label, name] : names) out[label] = name;
    return out;
}

nlohmann::json serialize_transcript(const Transcript& t) { return ToValue{}(t); }

Result<nlohmann::json> analysis_to_value(const Analysis& a) { return as_value(a); }

}  // namespace sorvik::model
