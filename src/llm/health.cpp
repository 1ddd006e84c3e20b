// The provider health record in "ai-health.json".
#include "llm/llm.hpp"

#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "activity/activity.hpp"
#include "base/ascii.hpp"
#include "paths/paths.hpp"
#include "util/json.hpp"
#include "util/local_time.hpp"
#include "util/redact.hpp"
#include "util/text.hpp"

namespace sorvik::llm {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

using base::ascii_lower;

// Cuts at the first line feed and drops one carriage return before it, so "a\r\nb" gives "a". Text
// without a line feed comes back unchanged.
std::string first_line(std::string text) {
    const std::size_t cut = text.find('\n');
    if (cut == std::string::npos) return text;
    text.resize(cut);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

// A function-local static is built on first use, and thread-safely, so the lock does not depend on
// the order in which globals are initialised.
std::mutex& health_lock() {
    static std::mutex m;
    return m;
}

std::filesystem::path health_file() { return paths::app_dir() / kHealthFileName; }

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February therefore belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March becomes month 0 and February month 11. The -3 wraps in unsigned arithmetic, and adding
    // m brings it back into range.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days. For 1970-01-01 the year becomes 1969, era 4, yoe 369,
    // doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be 1 to 12, since it indexes the table; parse_rfc3339 checks that before it
    // calls.
    return m == 2 && is_leap(y) ? 29 : kDays[m - 1];
}

// All or nothing: one record with a missing field, a wrong type or a bad time fails the whole
// file. Unknown extra fields are ignored.
Result<HealthMap> parse_health(std::string_view text) {
    auto doc = SORVIK_TRY(util::parse_json(text));
    if (!doc.is_object()) return fail_msg("invalid type: expected a map of struct Health");
    HealthMap map;
    for (const auto& [key, record] : doc.items()) {
        if (!record.is_object()) return fail_fmt("invalid type: expected struct Health for `{}`", key);
        auto need = [&](const char* field) -> Result<const nlohmann::json*> {
            auto it = record.find(field);
            if (it == record.end()) return fail_fmt("missing field `{}` of struct Health for `{}`", field, key);
            return &*it;
        };
        const nlohmann::json* ok = SORVIK_TRY(need("ok"));
        const nlohmann::json* login = SORVIK_TRY(need("login"));
        const nlohmann::json* message = SORVIK_TRY(need("message"));
        const nlohmann::json* at = SORVIK_TRY(need("at"));
        if (!ok->is_boolean() || !login->is_boolean() || !message->is_string() || !at->is_string())
            return fail_fmt("invalid type in struct Health for `{}`", key);
        auto when = parse_rfc3339(at->get_ref<const std::string&>());
        if (!when) return fail_fmt("invalid date-time in struct Health for `{}`", key);
        map[key] = Health{.ok = ok->get<bool>(),
                          .login = login->get<bool>(),
                          .message = message->get<std::string>(),
                          .at = *when};
    }
    return map;
}

}  // namespace

// Searches the lowered text of the whole error chain, so the phrases in the list must be written
// in lower case.
bool is_login_error(const ErrorChain& error) {
    const std::string text = ascii_lower(error.full());
    for (std::string_view phrase :
         {"is not logged in", "login has expired", "installed but broken", "no api key", "invalid api key", "unauthorized"})
        if (text.find(phrase) != std::string::npos) return true;
    // Matched as a word of its own, so that the digits inside a longer number do not count.
    return util::contains_word(text, "401");
}

std::string format_rfc3339_local(SystemTime at) {
    using namespace std::chrono;
    // floor rounds towards the past even before 1970, so the nanoseconds below are never negative.
    const auto secs = floor<seconds>(at);
    const auto nanos = duration_cast<nanoseconds>(at - secs).count();
    const std::tm local = util::local_fields(secs);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    // Written only when not zero and without trailing zeros: 250000000 gives ".25". The loop ends
    // because some digit is not zero.
    if (nanos != 0) {
        std::string frac = fmt::format("{:09}", nanos);
        while (frac.back() == '0') frac.pop_back();
        out += "." + frac;
    }
    const long offset = local.tm_gmtoff;
    if (offset == 0) return out + "Z";
    // The sign is split off first so that the division works on a positive number: -12600 seconds
    // gives "-03:30".
    const long mag = offset < 0 ? -offset : offset;
    return out + fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', mag / 3600, (mag % 3600) / 60);
}

// Returns nothing for any deviation from the form, including text left over at the end. The offset
// is mandatory, and "t" and "z" may be lower case.
std::optional<SystemTime> parse_rfc3339(std::string_view s) {
    auto num = [&](std::size_t at, std::size_t len) -> std::optional<unsigned> {
        if (at + len > s.size()) return std::nullopt;
        unsigned v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (!is_digit(s[i])) return std::nullopt;
            v = v * 10 + static_cast<unsigned>(s[i] - '0');
        }
        return v;
    };
    // The length is tested first, which makes the fixed positions after it valid to read.
    if (s.size() < 20 || s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't') || s[13] != ':' || s[16] != ':')
        return std::nullopt;
    auto y = num(0, 4), mo = num(5, 2), d = num(8, 2), h = num(11, 2), mi = num(14, 2), se = num(17, 2);
    if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
    // The month is checked before the day because days_in_month needs a valid one. Second 60 is
    // accepted for leap seconds and runs over into the next minute in the sum below.
    if (*mo < 1 || *mo > 12 || *d < 1 || *d > days_in_month(*y, *mo) || *h > 23 || *mi > 59 || *se > 60)
        return std::nullopt;
    std::size_t i = 19;
    std::int64_t nanos = 0;
    if (i < s.size() && s[i] == '.') {
        std::size_t start = ++i;
        // Each digit is worth a tenth of the one before: ".25" adds 200000000 and 50000000. After
        // nine digits the scale is 0, so further digits are consumed but add nothing.
        std::int64_t scale = 100000000;
        while (i < s.size() && is_digit(s[i])) {
            nanos += (s[i] - '0') * scale;
            scale /= 10;
            ++i;
        }
        if (i == start) return std::nullopt;
    }
    if (i >= s.size()) return std::nullopt;  // the offset is required
    std::int64_t offset_secs = 0;
    if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        auto oh = num(i + 1, 2), om = num(i + 4, 2);
        if (!oh || !om || i + 3 >= s.size() || s[i + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
        offset_secs = (s[i] == '-' ? -1 : 1) * static_cast<std::int64_t>(*oh * 3600 + *om * 60);
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    const std::int64_t days = days_from_civil(*y, *mo, *d);
    // Local time minus its offset is UTC: 12:00:00+02:00 subtracts 7200 seconds and gives
    // 10:00:00.
    const std::int64_t secs = days * 86400 + *h * 3600 + *mi * 60 + *se - offset_secs;
    using namespace std::chrono;
    return SystemTime(duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(nanos)));
}

Status write_json_ai_health(const std::filesystem::path& file, const HealthMap& map) {
    util::JsonWriter w;
    w.begin_object();
    for (const auto& [key, h] : map) {
        w.key(key);
        w.begin_object();
        w.member("ok", h.ok);
        w.member("login", h.login);
        w.member("message", h.message);
        w.member("at", format_rfc3339_local(h.at));
        w.end_object();
    }
    w.end_object();
    auto text = SORVIK_TRY(std::move(w).finish());
    return util::write_atomic(file, text);
}

Result<HealthMap> read_json_ai_health(const std::filesystem::path& file) { return util::read_json(file, parse_health); }

// A file that cannot be read or parsed counts as an empty map, so callers never see an error here.
HealthMap read_health() {
    auto map = read_json_ai_health(health_file());
    return map ? std::move(*map) : HealthMap{};
}

// Records the outcome of one call. A cancelled call says nothing about the provider's health and
// leaves the file untouched.
void write_health_record(const std::filesystem::path& file, std::string_view backend_name,
                         const Result<std::string>& outcome, SystemTime now) {
    if (!outcome && activity::is_cancelled(outcome.error())) return;
    // Held over reading, changing and writing, so that two threads cannot each write back a map
    // that lacks the other's record.
    std::lock_guard lock(health_lock());
    // The part before the first colon, so all models of a provider share one record: "gemini:x" is
    // kept under "gemini".
    const std::string key(backend_name.substr(0, backend_name.find(':')));
    auto read = read_json_ai_health(file);
    HealthMap map = read ? std::move(*read) : HealthMap{};
    Health record;
    if (!outcome) {
        record.login = is_login_error(outcome.error());
        // Keys never reach the file, even when a server echoed one into its error text.
        record.message = util::redact_secrets(first_line(outcome.error().full()));
    } else {
        // A success soon after a recorded success is not written, which spares the file. Failures,
        // and the first success after a failure, are written at once.
        if (auto it = map.find(key); it != map.end() && it->second.ok) {
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - it->second.at);
            if (elapsed < kHealthSuccessInterval) return;
        }
        record.ok = true;
    }
    record.at = now;
    map[key] = std::move(record);
    // A write that fails leaves the old file; the next outcome tries again.
    (void)write_json_ai_health(file, map);
}

void write_health_file(std::string_view backend_name, const Result<std::string>& outcome) {
    write_health_record(health_file(), backend_name, outcome, std::chrono::system_clock::now());
}

}  // namespace sorvik::llm
