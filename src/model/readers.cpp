// The typed reader layer. Every record is read through its field table (detail/fields.hpp) by
// one driver over a source: TextSource reads the file text in one pass through util::JsonPull
// (positions in every message), ValueSource reads a value tree (the AI answer, no positions).
// The record driver of each source handles the object and array forms, repeated, unknown and
// missing keys; each source reads one kind of member per `field` overload.
#include "model/model.hpp"

#include "model/detail/fields.hpp"
#include "util/json_record.hpp"

#include <bitset>
#include <cmath>
#include <span>

#include <fmt/format.h>

namespace sorvik::model {

namespace {

using Json = nlohmann::json;

// ---- messages -----------------------------------------------------------------------------------

using util::json_describe;
using util::json_invalid_type;

// The joiner works as a switch, not just as a separator. With " or " the result is "unknown
// variant `x`, expected `recorded` or `imported`"; with ", " it is "unknown variant `x`, expected
// one of `mic`, `system`, `mixed`".
std::string unknown_variant(std::string_view text, std::span<const std::string_view> names, std::string_view joiner) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        // Only the last name gets " or " before it, so three names with that joiner would read
        // `a`, `b` or `c`.
        if (i) list += (i + 1 == names.size() && joiner == " or ") ? " or " : ", ";
        list += fmt::format("`{}`", names[i]);
    }
    return fmt::format("unknown variant `{}`, expected {}{}", text, joiner == " or " ? "" : "one of ", list);
}

constexpr const char* kEither = "data did not match any variant of untagged enum Either";
constexpr const char* kDateExpect = "an RFC 3339 formatted date and time string";

using Shape = util::RecordShape;

using detail::Record;
using util::FieldOpts;

// Declared ahead because the reader of Source below takes a TextSource, while the class body in
// turn calls that reader.
class TextSource;

// A record through its field table.
template <class Src, Record T>
Status read(Src& in, T& record);
// `source` is tagged by its `type` key, which no table can say.
Status read(TextSource& in, Source& out);

// The names and the values are matched by index, and to_text also uses the enumerator's number as
// the index into the names. Both arrays must therefore follow the declaration order of the enum:
// TrackKind::System is 1, and position 1 holds "system". The two pairs of arrays below keep the
// same rule.
constexpr std::string_view kTrackKindNames[] = {"mic", "system", "mixed"};
constexpr TrackKind kTrackKinds[] = {TrackKind::Mic, TrackKind::System, TrackKind::Mixed};
constexpr std::string_view kStatusNames[] = {"recording", "recorded", "transcribing", "transcribed", "analyzing", "analyzed", "failed"};
constexpr MeetingStatus kStatuses[] = {MeetingStatus::Recording, MeetingStatus::Recorded, MeetingStatus::Transcribing,
                                       MeetingStatus::Transcribed, MeetingStatus::Analyzing, MeetingStatus::Analyzed,
                                       MeetingStatus::Failed};
constexpr std::string_view kDateSourceNames[] = {"recorded", "metadata", "file_name", "file_name_day", "file_time", "user", "user_day"};
constexpr DateSource kDateSources[] = {DateSource::Recorded, DateSource::Metadata, DateSource::FileName, DateSource::FileNameDay,
                                       DateSource::FileTime, DateSource::User, DateSource::UserDay};

// ---- text source --------------------------------------------------------------------------------

class TextSource : public util::JsonRecordReader<TextSource> {
public:
    using JsonRecordReader::JsonRecordReader;

    // One member of a record, by its kind.
    Status field(std::string& out, const FieldOpts&) { return text(out); }
    Status field(std::optional<std::string>& out, const FieldOpts&) { return opt_text(out); }
    Status field(double& out, const FieldOpts&) { return f64(out); }
    Status field(std::optional<double>& out, const FieldOpts&) { return opt_f64(out); }
    Status field(std::optional<float>& out, const FieldOpts&) { return opt_f32(out); }
    Status field(bool& out, const FieldOpts&) { return boolean(out); }
    Status field(DateTime& out, const FieldOpts&) { return datetime(out); }
    Status field(std::optional<DateTime>& out, const FieldOpts&) { return opt_datetime(out); }
    Status field(std::vector<std::string>& out, const FieldOpts&) { return texts(out); }
    Status field(std::map<std::string, std::string>& out, const FieldOpts&) { return name_map(out); }
    // The two integer overloads are the only ones here that use the options. The width comes from
    // the field table, not from the type of the member.
    Status field(std::uint32_t& out, const FieldOpts& opts) { return unsigned_int(out, opts.width); }
    Status field(std::uint64_t& out, const FieldOpts& opts) { return unsigned_int(out, opts.width); }
    // The enum type is given explicitly because it cannot be deduced from a plain array passed
    // where a span is expected.
    Status field(TrackKind& out, const FieldOpts&) { return enumerated<TrackKind>(out, kTrackKindNames, kTrackKinds); }
    Status field(MeetingStatus& out, const FieldOpts&) {
        return enumerated<MeetingStatus>(out, kStatusNames, kStatuses);
    }
    Status field(std::optional<DateSource>& out, const FieldOpts&) {
        return optional(out, [&](DateSource& d) { return enumerated<DateSource>(d, kDateSourceNames, kDateSources); });
    }
    // Source does not satisfy Record, so this call resolves to the hand-written reader and not to
    // the table-driven template.
    Status field(Source& out, const FieldOpts&) { return read(*this, out); }
    // A plain function is preferred over the template for vectors of records when both match
    // equally well, so follow-ups take their own path.
    Status field(std::vector<FollowUp>& out, const FieldOpts&) { return follow_ups(out); }
    Status field(std::vector<float>& out, const FieldOpts&) {
        return list(out, [](TextSource& e, float& f) { return e.f32(f); });
    }
    // Nested records recurse: the item goes back through read and its own field table, on the same
    // reader, so positions in messages still refer to the whole text.
    template <Record R>
    Status field(std::vector<R>& out, const FieldOpts&) {
        return list(out, [](TextSource& e, R& item) { return read(e, item); });
    }
    template <Record R>
    Status field(std::map<std::string, R>& out, const FieldOpts&) {
        return map(out, [](TextSource& e, R& item) { return read(e, item); });
    }

    // One letter of lookahead is enough, since null is the only JSON value that starts with n. The
    // scalar call then consumes it. Other values are read into a local first, so a failed read
    // leaves the member as it was.
    template <class T, class F>
    Status optional(std::optional<T>& out, F&& read) {
        if (in_.peek() == 'n') {
            SORVIK_TRY(in_.scalar());
            out.reset();
            return {};
        }
        T value{};
        SORVIK_TRY_VOID(read(value));
        out = std::move(value);
        return {};
    }

    Status opt_text(std::optional<std::string>& out) {
        return optional(out, [&](std::string& v) { return text(v); });
    }

    // The kind is checked before anything is consumed, so a text or an object gives a type
    // mismatch. Whole numbers are accepted too: 3 is stored as 3.0.
    Status f64(double& out) {
        if (!at_number()) return mismatch("f64");
        out = SORVIK_TRY(in_.scalar()).get<double>();
        return {};
    }
    Status opt_f64(std::optional<double>& out) {
        return optional(out, [&](double& v) { return f64(v); });
    }
    Status f32(float& out) {
        if (!at_number()) return mismatch("f32");
        // The number is parsed as a double and then narrowed, so 0.1 becomes the nearest 32-bit
        // float and not exactly the double.
        out = static_cast<float>(SORVIK_TRY(in_.scalar()).get<double>());
        return {};
    }
    Status opt_f32(std::optional<float>& out) {
        return optional(out, [&](float& v) { return f32(v); });
    }

    // The first letter decides between a type mismatch and reading on; the scalar call reads the
    // rest of the word.
    Status boolean(bool& out) {
        const char c = in_.peek();
        if (c != 't' && c != 'f') return mismatch("a boolean");
        out = SORVIK_TRY(in_.scalar()).get<bool>();
        return {};
    }

    // There are two kinds of failure: a value that is not a string is a type mismatch, while a
    // string that is no date fails with the date parser's own message, such as "trailing input".
    Status datetime(DateTime& out) {
        if (in_.peek() != '"') return mismatch(kDateExpect);
        const std::string s = SORVIK_TRY(in_.string());
        auto t = parse_datetime(s);
        if (!t) return fault_here(t.error());
        out = *t;
        return {};
    }
    Status opt_datetime(std::optional<DateTime>& out) {
        return optional(out, [&](DateTime& v) { return datetime(v); });
    }

    Status texts(std::vector<std::string>& out) {
        return list(out, [](TextSource& in, std::string& s) { return in.text(s); });
    }

    Status name_map(std::map<std::string, std::string>& out) {
        return map(out, [](TextSource& in, std::string& s) { return in.text(s); });
    }

    // An enumerated value: its text, or an object holding the text as its only key with null.
    template <class E>
    Status enumerated(E& out, std::span<const std::string_view> names, std::span<const E> values) {
        // The two spans must be equally long, because the index found in names is used on values
        // without a further check. The comparison is exact, case included.
        const auto lookup = [&](const std::string& text) -> Result<E> {
            for (size_t i = 0; i < names.size(); ++i)
                if (names[i] == text) return values[i];
            return fault_here(unknown_variant(text, names, ", "));
        };
        // Two forms are taken: "mic", and {"mic": null}. For the second, the key is looked up as
        // the name, null is consumed, and the object has to end there.
        const char c = in_.peek();
        if (c == '"') {
            out = SORVIK_TRY(lookup(SORVIK_TRY(in_.string())));
            return {};
        }
        if (c != '{') return fault("expected value", in_.offset());
        SORVIK_TRY_VOID(in_.begin_object());
        std::string key;
        // An empty object names no variant and fails here.
        if (!SORVIK_TRY(in_.next_key(key))) return fault("expected value", in_.last());
        // The name is resolved before its value is looked at, so {"foo": 1} reports the unknown
        // variant and {"mic": 1} reports the mismatch with unit.
        out = SORVIK_TRY(lookup(key));
        if (in_.peek() != 'n') return mismatch("unit");
        SORVIK_TRY(in_.scalar());
        // This call is needed on success too: it is what takes the reader past the closing brace.
        // A second key, as in {"mic": null, "system": null}, is an error.
        if (SORVIK_TRY(in_.next_key(key))) return fault("expected value", in_.last());
        return {};
    }

    Status follow_ups(std::vector<FollowUp>& out);
};

// ---- value source -------------------------------------------------------------------------------

class ValueSource {
public:
    // Only a reference is kept, so the tree has to outlive this object. Sources made for elements
    // and members refer into the same tree, and no subtree is copied on the way down.
    explicit ValueSource(const Json& v) : v_(v) {}

    // The kinds of member an answer's records have.
    Status field(std::string& out, const FieldOpts&) { return text(out); }
    Status field(std::optional<std::string>& out, const FieldOpts&) { return opt_text(out); }
    Status field(double& out, const FieldOpts&) { return f64(out); }
    Status field(std::optional<double>& out, const FieldOpts&) { return opt_f64(out); }
    Status field(std::optional<DateTime>& out, const FieldOpts&) { return opt_datetime(out); }
    Status field(std::vector<std::string>& out, const FieldOpts&) { return texts(out); }
    Status field(std::vector<FollowUp>& out, const FieldOpts&) { return follow_ups(out); }
    template <Record R>
    Status field(std::vector<R>& out, const FieldOpts&) {
        return list(out, [](ValueSource& e, R& item) { return read(e, item); });
    }

    // The message is all there is to report, as a value tree no longer knows line and column.
    static std::unexpected<ErrorChain> fault(std::string what) { return fail(ErrorChain::msg(std::move(what), ErrorKind::Json)); }
    Status mismatch(std::string_view expected) const { return fault(json_invalid_type(json_describe(v_), expected)); }

    Status text(std::string& out) {
        if (!v_.is_string()) return mismatch("a string");
        out = v_.get<std::string>();
        return {};
    }
    // Null clears the member. Any other value goes through the strict reader, so a number is
    // refused here and not turned into text.
    Status opt_text(std::optional<std::string>& out) {
        if (v_.is_null()) {
            out.reset();
            return {};
        }
        std::string s;
        SORVIK_TRY_VOID(text(s));
        out = std::move(s);
        return {};
    }
    // Integers and floating-point numbers both count as numbers. A number written as a text, such
    // as "12", is refused.
    Status f64(double& out) {
        if (!v_.is_number()) return mismatch("f64");
        out = v_.get<double>();
        return {};
    }
    Status opt_f64(std::optional<double>& out) {
        if (v_.is_null()) {
            out.reset();
            return {};
        }
        double d = 0;
        SORVIK_TRY_VOID(f64(d));
        out = d;
        return {};
    }
    // Null means no date, but a text that does not parse is an error and makes the whole read
    // fail; it is not treated as absent.
    Status opt_datetime(std::optional<DateTime>& out) {
        if (v_.is_null()) {
            out.reset();
            return {};
        }
        if (!v_.is_string()) return mismatch(kDateExpect);
        auto t = parse_datetime(v_.get_ref<const std::string&>());
        if (!t) return fault(t.error());
        out = *t;
        return {};
    }

    // Null is not an empty list here; only follow_ups allows that. On a failure the items read so
    // far stay in the output, which does no harm as long as the caller drops the record, as
    // analysis_from_value does.
    template <class T, class F>
    Status list(std::vector<T>& out, F&& read_item) {
        if (!v_.is_array()) return mismatch("a sequence");
        out.clear();
        for (const Json& element : v_) {
            ValueSource in(element);
            T item{};
            SORVIK_TRY_VOID(read_item(in, item));
            out.push_back(std::move(item));
        }
        return {};
    }
    Status texts(std::vector<std::string>& out) {
        return list(out, [](ValueSource& in, std::string& s) { return in.text(s); });
    }

    // The callback gets a position in the shape and a source for that one value. The object form
    // finds the position by key and the array form uses the element's index, so both end in the
    // same field overloads.
    template <class F>
    Status record(const Shape& shape, F&& field) {
        if (v_.is_object()) {
            // A tree's keys are unique and come in ascending byte order.
            for (const auto& [key, item] : v_.items()) {
                // A key that is not in the table gives no index and is skipped without a look at
                // its value.
                const auto i = util::record_field_index(shape, key);
                if (!i) continue;
                ValueSource in(item);
                SORVIK_TRY_VOID(field(*i, in));
            }
            // This tests presence only: a required key holding null passes here, and whether null
            // is acceptable is up to the overload that reads the member.
            for (size_t i = 0; i < shape.keys.size(); ++i)
                if (shape.required[i] && !v_.contains(shape.keys[i])) return fault(fmt::format("missing field `{}`", shape.keys[i]));
            return {};
        }
        if (v_.is_array()) {
            // ExtraSection has two keys, so an array of three fails with "invalid length 3,
            // expected fewer elements in array". A shorter array is accepted, and the members past
            // its end keep what they had.
            if (v_.size() > shape.keys.size()) return fault(fmt::format("invalid length {}, expected fewer elements in array", v_.size()));
            for (size_t i = 0; i < v_.size(); ++i) {
                ValueSource in(v_[i]);
                SORVIK_TRY_VOID(field(i, in));
            }
            return {};
        }
        return mismatch(fmt::format("struct {}", shape.name));
    }

    Status follow_ups(std::vector<FollowUp>& out);

private:
    const Json& v_;
};

// ---- the records --------------------------------------------------------------------------------

template <class Src, Record T>
Status read(Src& in, T& record) {
    // Both sources come together here. The record's name is passed along for messages, and its
    // table is found through its type, so supporting another record takes no change in this
    // function.
    return util::read_fields(in, detail::RecordName<T>::value, record);
}

// follow_ups: null is no entries; an entry is a bare text or a FollowUp, and an entry that is
// neither fails with the one message, whatever the cause.
Status TextSource::follow_ups(std::vector<FollowUp>& out) {
    // Clearing comes first so that null leaves an empty list, whatever the vector held before.
    out.clear();
    if (in_.peek() == 'n') {
        SORVIK_TRY(in_.scalar());
        return {};
    }
    if (in_.peek() != '[') return mismatch("a sequence");
    SORVIK_TRY_VOID(in_.begin_array());
    while (SORVIK_TRY(in_.next_element())) {
        FollowUp entry;
        const char c = in_.peek();
        if (c == '"') {
            // A bare text such as "Send the budget" fills item alone. The status stays an empty
            // text and the optional members stay empty.
            entry.item = SORVIK_TRY(in_.string());
        } else if (c == '{' || c == '[') {
            // The flag is reset for each entry so that it speaks of this entry alone. If reading
            // fails and the flag is still unset, the error is passed on as it is; if it was set,
            // the error is replaced by the single message for entries. Without the reset, a flag
            // left from earlier would hide the real error.
            typed_failure_ = false;
            auto read_entry = read(*this, entry);
            if (!read_entry) {
                if (!typed_failure_) return read_entry;
                return fault_here(kEither);
            }
        } else {
            // The scalar is consumed before the failure is reported, so a malformed token gives
            // its own error and only a well-formed number, boolean or null gives the message for
            // entries.
            SORVIK_TRY(in_.scalar());
            return fault_here(kEither);
        }
        out.push_back(std::move(entry));
    }
    return {};
}

// The same rules as for text, but without the flag: the tree is already parsed, so whatever goes
// wrong inside an entry comes from its contents and gets the one message.
Status ValueSource::follow_ups(std::vector<FollowUp>& out) {
    out.clear();
    if (v_.is_null()) return {};
    if (!v_.is_array()) return mismatch("a sequence");
    for (const Json& element : v_) {
        FollowUp entry;
        if (element.is_string()) {
            entry.item = element.get<std::string>();
        } else {
            // An array as an entry is one FollowUp in field order, not a nested list: ["Budget",
            // "done"] sets item and status.
            ValueSource in(element);
            if (!element.is_object() && !element.is_array()) return fault(kEither);
            if (!read(in, entry)) return fault(kEither);
        }
        out.push_back(std::move(entry));
    }
    return {};
}

// ---- meeting --------------------------------------------------------------------------------------

constexpr std::string_view kSourceNames[] = {"recorded", "imported"};

// Shared by the object and array forms so that both accept the same two tags and fail with the
// same message. The flag is written only when the tag is known.
Status source_from_tag(TextSource& in, const std::string& tag, bool& imported) {
    if (tag == "recorded") imported = false;
    else if (tag == "imported") imported = true;
    else return in.fault_here(unknown_variant(tag, kSourceNames, " or "));
    return {};
}

// `source` is tagged by its `type` key; keys beside it are not examined, an `original` beside
// "recorded" included, so `original` is held as a value until the tag is known.
Status read(TextSource& in, Source& out) {
    // This is the reader inside the source, not a second one, so calls on either of them advance
    // the same position.
    util::JsonPull& pull = in.pull();
    const char c = pull.peek();
    if (c == '{') {
        SORVIK_TRY_VOID(pull.begin_object());
        // Three states are needed: no tag seen yet, recorded, and imported. The empty state
        // detects a missing tag after the loop, and a filled one detects a repeated tag inside it.
        std::optional<bool> imported;
        std::optional<Json> original;
        std::string key;
        while (SORVIK_TRY(pull.next_key(key))) {
            if (key == "type") {
                if (imported) return in.fault_here("duplicate field `type`");
                if (pull.peek() != '"') return in.mismatch("variant identifier");
                bool is_imported = false;
                SORVIK_TRY_VOID(source_from_tag(in, SORVIK_TRY(pull.string()), is_imported));
                imported = is_imported;
            } else if (key == "original") {
                if (original) return in.fault_here("duplicate field `original`");
                // Any kind of value is accepted at this point. {"original": 5, "type": "recorded"}
                // therefore reads as Recorded, while the same number beside "imported" fails once
                // the loop is over.
                Json v = SORVIK_TRY(pull.value());
                original = std::move(v);
            } else {
                SORVIK_TRY_VOID(pull.skip());
            }
        }
        // These checks wait for the end of the object because the keys may come in any order. The
        // tag is checked first, since it decides whether a path is needed at all.
        if (!imported) return in.fault_here("missing field `type`");
        if (!*imported) {
            out = Recorded{};
            return {};
        }
        if (!original) return in.fault_here("missing field `original`");
        if (!original->is_string()) return in.fault_here(json_invalid_type(json_describe(*original), "a string"));
        out = Imported{std::filesystem::path(original->get<std::string>())};
        return {};
    }
    // The array form is ["recorded"] or ["imported", "a/b.wav"], with the tag first, so nothing
    // has to be held back as in the object form.
    if (c == '[') {
        SORVIK_TRY_VOID(pull.begin_array());
        if (!SORVIK_TRY(pull.next_element())) return in.fault_here("invalid length 0, expected internally tagged enum Source");
        if (pull.peek() != '"') return in.mismatch("variant identifier");
        bool imported = false;
        SORVIK_TRY_VOID(source_from_tag(in, SORVIK_TRY(pull.string()), imported));
        if (imported) {
            // The length in this message counts the elements after the tag, which is why
            // ["imported"] reports 0 and not 1.
            if (!SORVIK_TRY(pull.next_element()))
                return in.fault_here("invalid length 0, expected struct variant Source::Imported with 1 element");
            std::string path;
            SORVIK_TRY_VOID(in.text(path));
            out = Imported{std::filesystem::path(std::move(path))};
        } else {
            out = Recorded{};
        }
        // Asking for one more element does two things: it refuses extras, as in ["recorded", 1],
        // and it moves the reader past the closing bracket.
        if (SORVIK_TRY(pull.next_element())) return in.fault("trailing characters", pull.offset());
        return {};
    }
    return in.mismatch("internally tagged enum Source");
}

// The record starts from its defaults, so optional keys that are missing keep them. What follows
// the value is not looked at, which lets a record be read from the middle of a larger file. On
// failure the partly filled record is dropped.
template <class T>
Result<T> read_one(util::JsonPull& pull) {
    TextSource in(pull);
    T record{};
    SORVIK_TRY_VOID(read(in, record));
    return record;
}

// One whole text holding exactly one record.
template <class T>
Result<T> read_text(std::string_view text) {
    // The call to finish after the record is the difference from read_one: here the text has to
    // end with the record, so leftovers after it are an error.
    util::JsonPull pull(text);
    T record = SORVIK_TRY(read_one<T>(pull));
    SORVIK_TRY_VOID(pull.finish());
    return record;
}

}  // namespace

// The templates stay private to this source file, and these functions are their entry points.
// Segment and MeetingVoices have only the whole-text form below.
Result<MeetingMeta> read_meeting_meta(util::JsonPull& in) { return read_one<MeetingMeta>(in); }
Result<Transcript> read_transcript(util::JsonPull& in) { return read_one<Transcript>(in); }
Result<Analysis> read_analysis(util::JsonPull& in) { return read_one<Analysis>(in); }
Result<Project> read_project(util::JsonPull& in) { return read_one<Project>(in); }

Result<MeetingMeta> deserialize_meeting_meta(std::string_view text) { return read_text<MeetingMeta>(text); }
Result<Transcript> deserialize_transcript(std::string_view text) { return read_text<Transcript>(text); }
Result<Segment> deserialize_segment(std::string_view text) { return read_text<Segment>(text); }
Result<Analysis> deserialize_analysis_text(std::string_view text) { return read_text<Analysis>(text); }
Result<Project> deserialize_project(std::string_view text) { return read_text<Project>(text); }
Result<MeetingVoices> deserialize_meeting_voices(std::string_view text) { return read_text<MeetingVoices>(text); }

// The argument is moved into a local that lives until the function returns, because the source and
// all sources nested in it only refer to the tree. The first failure ends the read and no partial
// notes are returned.
Result<Analysis> analysis_from_value(nlohmann::json value) {
    const Json tree = std::move(value);
    ValueSource in(tree);
    Analysis a;
    SORVIK_TRY_VOID(read(in, a));
    return a;
}

// ---- enumerated texts -------------------------------------------------------------------------------

std::string_view to_text(TrackKind v) { return kTrackKindNames[static_cast<size_t>(v)]; }
// The enumerator's number is used as the index without a check, so v has to be one of the declared
// enumerators, and a new one needs its name at the same position.
std::string_view to_text(MeetingStatus v) { return kStatusNames[static_cast<size_t>(v)]; }
std::string_view to_text(DateSource v) { return kDateSourceNames[static_cast<size_t>(v)]; }

namespace {
// Both arrays share the size N, so a name added without its value does not compile. An unknown
// text gives an empty result, unlike the JSON reader, which reports the allowed names.
template <class E, size_t N>
std::optional<E> from_text(std::string_view text, const std::string_view (&names)[N], const E (&values)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (names[i] == text) return values[i];
    return std::nullopt;
}
}  // namespace

std::optional<TrackKind> track_kind_from_text(std::string_view text) { return from_text(text, kTrackKindNames, kTrackKinds); }
std::optional<MeetingStatus> meeting_status_from_text(std::string_view text) { return from_text(text, kStatusNames, kStatuses); }
std::optional<DateSource> date_source_from_text(std::string_view text) { return from_text(text, kDateSourceNames, kDateSources); }

// Examples: "L2" gives "Room speaker 2" and "S07" gives "Speaker 07" with its zero kept, while
// "S1a" and "X3" come back unchanged.
std::string speaker_display_name(std::string_view label) {
    // Has to come before front(), which must not be called on an empty view.
    if (label.empty()) return "";
    if (label == "ME") return "Me";
    const char first = label.front();
    const std::string_view rest = label.substr(1);
    // With nothing after the first letter the search also finds no offending character, so "R"
    // alone counts as digits and gives "Remote speaker " with the trailing space.
    const bool digits = rest.find_first_not_of("0123456789") == std::string_view::npos;
    if (digits) {
        if (first == 'L') return fmt::format("Room speaker {}", rest);
        if (first == 'R') return fmt::format("Remote speaker {}", rest);
        if (first == 'S') return fmt::format("Speaker {}", rest);
    }
    return std::string(label);
}

}  // namespace sorvik::model
