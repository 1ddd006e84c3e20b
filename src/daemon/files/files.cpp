/*
 * Turns the service's state record and control record into JSON text and back, and decides from a
 * state record whether a service is running. A write builds the whole text before it touches the
 * file, so a record that cannot be serialized leaves the old file in place. A read parses the text
 * into an object and passes it key by key through Fields, which holds the first error until the
 * caller looks at it. Changes to the control record start from the one on disk, so that pausing
 * keeps the last command and a command keeps the paused flag.
 */
#include "daemon/files/files.hpp"

#include <limits>
#include <random>

#include "base/utf8.hpp"
#include "paths/paths.hpp"
#include "util/json.hpp"
#include "winsys/process.hpp"

namespace sorvik::daemon {

namespace {

using util::JsonWriter;
using Json = nlohmann::json;

// An empty value is written as an explicit null, not left out, so the key is present either way;
// Fields::optional reads null and a missing key alike.
template <class T>
void optional_member(JsonWriter& w, std::string_view key, const std::optional<T>& v) {
    w.key(key);
    if (v) {
        w.value(*v);
    } else {
        w.null();
    }
}

void datetime_member(JsonWriter& w, std::string_view key, const std::optional<model::DateTime>& v) {
    w.key(key);
    if (v) {
        w.string(model::format_datetime(*v));
    } else {
        w.null();
    }
}

// Reads the members of one record from its parsed object; the first type error or missing
// required key becomes the record's error.
class Fields {
public:
    Fields(const Json& object, std::string_view record) : object_(object), record_(record) {}

    // Gives null only for a missing key. A key whose value is null yields a valid pointer, and the
    // two readers below treat that case differently.
    const Json* find(std::string_view key) const {
        auto it = object_.find(std::string(key));
        return it == object_.end() ? nullptr : &*it;
    }

    // Empty as long as every read has succeeded. Once set, later reads return at once, so the
    // error kept is the first in the order of the calls, not in the order of the text.
    std::optional<ErrorChain> error;

    // A null value counts as present and goes to `take`, which refuses it as a wrong type: "pid":
    // null ends as an invalid type, not as a missing field.
    template <class F>
    void required(std::string_view key, F&& take) {
        if (error) return;
        const Json* v = find(key);
        if (!v) {
            error = ErrorChain::msg(fmt::format("missing field `{}`", key), ErrorKind::Json);
            return;
        }
        if (!take(*v)) type_error(key);
    }
    // A missing or null key leaves the target untouched, so the record's default stands. A value
    // of the wrong type is still an error.
    template <class F>
    void optional(std::string_view key, F&& take) {
        if (error) return;
        const Json* v = find(key);
        if (!v || v->is_null()) return;
        if (!take(*v)) type_error(key);
    }

private:
    void type_error(std::string_view key) {
        error = ErrorChain::msg(fmt::format("invalid type for `{}`: expected {}", key, record_), ErrorKind::Json);
    }
    // Neither the object nor the record name is copied, so both must outlive this reader; callers
    // declare the tree before it.
    const Json& object_;
    std::string_view record_;
};

bool take_text(const Json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

// A wrong item in the middle leaves `out` partly filled. That does no harm because the callers
// drop the whole record on an error.
bool take_texts(const Json& v, std::vector<std::string>& out) {
    if (!v.is_array()) return false;
    out.clear();
    for (const auto& item : v) {
        if (!item.is_string()) return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

bool take_u64(const Json& v, std::uint64_t& out) {
    if (!v.is_number_unsigned()) return false;
    out = v.get<std::uint64_t>();
    return true;
}

// Floats must be numbers: a null (what a non-finite value is written as) is refused.
bool take_double(const Json& v, double& out) {
    // Whole numbers pass too, so an elapsed time written as 0 is as good as 0.0.
    if (!v.is_number()) return false;
    out = v.get<double>();
    return true;
}

bool take_datetime(const Json& v, std::optional<model::DateTime>& out) {
    if (!v.is_string()) return false;
    auto parsed = model::parse_datetime(v.get<std::string>());
    if (!parsed) return false;
    out = *parsed;
    return true;
}

Result<Json> parse_object(std::string_view text, std::string_view record) {
    auto tree = SORVIK_TRY(util::parse_json(text));
    // Key lookup in an array finds nothing, so without this test a control record given as []
    // would read as all defaults, its members being optional.
    if (!tree.is_object()) return fail(ErrorChain::msg(fmt::format("invalid type: expected {}", record), ErrorKind::Json));
    return tree;
}

}  // namespace

Result<std::string> state_to_text(const DaemonState& s) {
    JsonWriter w;
    w.begin_object();
    w.member("pid", std::uint64_t{s.pid});
    w.member("state", s.state);
    optional_member(w, "meeting_id", s.meeting_id);
    w.key("meeting_dir");
    if (!s.meeting_dir) {
        w.null();
    } else if (!base::is_valid_utf8(s.meeting_dir->native())) {
        // A path may hold arbitrary bytes but JSON text must be UTF-8, so such a folder fails the
        // record instead of being stored altered. The null gives the key already written its
        // value.
        w.fail(ErrorChain::msg("path contains invalid UTF-8 characters"));
        w.null();
    } else {
        w.string(s.meeting_dir->native());
    }
    w.member("apps", s.apps);
    optional_member(w, "mic", s.mic);
    optional_member(w, "system", s.system);
    datetime_member(w, "started_at", s.started_at);
    w.member("elapsed_secs", s.elapsed_secs);
    w.member("mic_peak", s.mic_peak);
    w.member("system_peak", s.system_peak);
    w.member("manual", s.manual);
    optional_member(w, "last_error", s.last_error);
    w.member("processing", s.processing);
    // The time is the caller's; nothing here stamps it, and counts_as_running turns down a record
    // without one.
    datetime_member(w, "updated_at", s.updated_at);
    w.end_object();
    return std::move(w).finish();
}

Result<DaemonState> state_from_text(std::string_view text) {
    constexpr std::string_view kRecord = "struct DaemonState";
    const Json tree = SORVIK_TRY(parse_object(text, kRecord));
    DaemonState s;
    Fields f(tree, kRecord);
    f.required("pid", [&](const Json& v) {
        std::uint64_t n = 0;
        // The range is tested before narrowing: 4294967296 would otherwise become pid 0.
        if (!take_u64(v, n) || n > std::numeric_limits<std::uint32_t>::max()) return false;
        s.pid = static_cast<std::uint32_t>(n);
        return true;
    });
    f.required("state", [&](const Json& v) { return take_text(v, s.state); });
    // emplace() runs only for a value that is neither missing nor null, so an absent id stays
    // empty and does not become an empty string.
    f.optional("meeting_id", [&](const Json& v) { return take_text(v, s.meeting_id.emplace()); });
    f.optional("meeting_dir", [&](const Json& v) {
        std::string dir;
        if (!take_text(v, dir)) return false;
        s.meeting_dir = std::filesystem::path(dir);
        return true;
    });
    f.required("apps", [&](const Json& v) { return take_texts(v, s.apps); });
    f.optional("mic", [&](const Json& v) { return take_text(v, s.mic.emplace()); });
    f.optional("system", [&](const Json& v) { return take_text(v, s.system.emplace()); });
    f.optional("started_at", [&](const Json& v) { return take_datetime(v, s.started_at); });
    f.required("elapsed_secs", [&](const Json& v) { return take_double(v, s.elapsed_secs); });
    f.required("mic_peak", [&](const Json& v) {
        double d = 0;
        if (!take_double(v, d)) return false;
        s.mic_peak = static_cast<float>(d);
        return true;
    });
    f.required("system_peak", [&](const Json& v) {
        double d = 0;
        if (!take_double(v, d)) return false;
        s.system_peak = static_cast<float>(d);
        return true;
    });
    f.required("manual", [&](const Json& v) {
        if (!v.is_boolean()) return false;
        s.manual = v.get<bool>();
        return true;
    });
    f.optional("last_error", [&](const Json& v) { return take_text(v, s.last_error.emplace()); });
    f.required("processing", [&](const Json& v) { return take_texts(v, s.processing); });
    f.optional("updated_at", [&](const Json& v) { return take_datetime(v, s.updated_at); });
    if (f.error) return fail(std::move(*f.error));
    return s;
}

Result<std::string> control_to_text(const Control& c) {
    JsonWriter w;
    w.begin_object();
    w.member("paused", c.paused);
    optional_member(w, "command", c.command);
    w.member("nonce", c.nonce);
    w.end_object();
    return std::move(w).finish();
}

// Every member is optional here, unlike in the state record, so {} is a valid control record with
// the defaults.
Result<Control> control_from_text(std::string_view text) {
    constexpr std::string_view kRecord = "struct Control";
    const Json tree = SORVIK_TRY(parse_object(text, kRecord));
    Control c;
    Fields f(tree, kRecord);
    f.optional("paused", [&](const Json& v) {
        if (!v.is_boolean()) return false;
        c.paused = v.get<bool>();
        return true;
    });
    f.optional("command", [&](const Json& v) { return take_text(v, c.command.emplace()); });
    f.optional("nonce", [&](const Json& v) { return take_u64(v, c.nonce); });
    if (f.error) return fail(std::move(*f.error));
    return c;
}

Result<DaemonState> read_json_daemon_state(const std::filesystem::path& path) {
    return util::read_json(path, [](std::string_view text) { return state_from_text(text); });
}

Status write_json_daemon_state(const std::filesystem::path& path, const DaemonState& s) {
    const std::string text = SORVIK_TRY(state_to_text(s));
    return util::write_atomic(path, text, util::kDefaultFileMode, util::Durability::Live);
}

Result<Control> read_json_control(const std::filesystem::path& path) {
    return util::read_json(path, [](std::string_view text) { return control_from_text(text); });
}

Status write_json_control(const std::filesystem::path& path, const Control& c) {
    const std::string text = SORVIK_TRY(control_to_text(c));
    return util::write_atomic(path, text);
}

bool process_exists(std::uint32_t pid) { return pid != 0 && winsys::process_running(pid); }

// The clock and the process test are passed in, so the outcome depends on the arguments alone. The
// process is looked up last, once the record itself has qualified.
bool counts_as_running(const DaemonState& s, std::chrono::sys_time<std::chrono::nanoseconds> now,
                       const std::function<bool(std::uint32_t)>& exists) {
    if (!s.updated_at) return false;
    // duration_cast truncates toward zero, so half a second in the future is an age of 0.
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - s.updated_at->instant).count();
    // Whole seconds are compared and the limit itself still counts: with a limit of 10, an age of
    // 10.9 s passes and 11 s does not. A time further in the future gives a negative age and
    // passes too.
    if (age > kFreshSeconds) return false;
    // The record a stopped service leaves behind is never a running service.
    if (s.pid == 0 || s.state == "stopped") return false;
    return exists(s.pid);
}

// A file that is missing, unreadable, stale or left by a dead process gives the same empty result;
// callers cannot tell these apart.
std::optional<DaemonState> read_state_at(const std::filesystem::path& path,
                                         std::chrono::sys_time<std::chrono::nanoseconds> now,
                                         const std::function<bool(std::uint32_t)>& exists) {
    auto s = read_json_daemon_state(path);
    if (!s || !counts_as_running(*s, now, exists)) return std::nullopt;
    return std::move(*s);
}

std::optional<DaemonState> read_state() {
    return read_state_at(paths::daemon_state_file(), std::chrono::system_clock::now(), process_exists);
}

Control read_control_or_default(const std::filesystem::path& path) {
    auto c = read_json_control(path);
    return c ? *c : Control{};
}

// A command read from the file goes back with its nonce unchanged, so the service does not take it
// for a new one.
Status set_paused_in(const std::filesystem::path& path, bool paused) {
    Control c = read_control_or_default(path);
    c.paused = paused;
    return write_json_control(path, c);
}

Status send_command_in(const std::filesystem::path& path, std::string_view command) {
    // Read directly, not through read_control_or_default, because the choice of nonce below
    // depends on whether the read failed.
    auto read = read_json_control(path);
    Control c = read ? *read : Control{};
    c.command = std::string(command);
    std::error_code ec;
    // symlink_status does not follow links, so even a link to nothing counts as a file there. With
    // no file at all, the count goes on from the default record.
    if (!read && std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        // A file there that cannot be read hides the nonce the service saw last; counting on from 0
        // could give that very number, and the command would be ignored. A random one it cannot
        // have seen (2^-64 for a clash) is taken by the service's inequality test.
        std::random_device entropy;
        do {
            // The first draw is widened to 64 bits before the shift, so that it fills the upper
            // half and the second draw the lower.
            c.nonce = std::uint64_t{entropy()} << 32 | entropy();
        } while (c.nonce == 0);
    } else {
        // Each command gets a new number, so the same command sent twice is seen twice: 41 becomes
        // 42. The largest value wraps to 1, which keeps 0 from ever being sent with a command.
        c.nonce = c.nonce == std::numeric_limits<std::uint64_t>::max() ? 1 : c.nonce + 1;
    }
    return write_json_control(path, c);
}

Status set_paused(bool paused) { return set_paused_in(paths::daemon_control_file(), paused); }
Status send_command(std::string_view command) { return send_command_in(paths::daemon_control_file(), command); }

}  // namespace sorvik::daemon
