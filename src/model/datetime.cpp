/*
 * Converts between instants and date texts such as "2024-03-01T12:00:00+02:00". A value holds an
 * instant in nanoseconds and the local UTC offset at that moment, which one shared step looks up
 * for both the current time and parsed text. Parsing moves a cursor through the text from left to
 * right, stops at the first problem with a message, and checks the ranges once the whole text has
 * been read. The offset in the text serves to find the instant and is then dropped, so formatting
 * a parsed value can show a different offset.
 */
#include "model/model.hpp"

#include <fmt/format.h>

#include "util/local_time.hpp"

namespace sorvik::model {

using namespace std::chrono;

DateTime DateTime::local(sys_time<nanoseconds> instant) {
    return DateTime{instant, util::local_offset_at(floor<seconds>(instant))};
}

DateTime DateTime::now() { return local(time_point_cast<nanoseconds>(system_clock::now())); }

std::string format_datetime(const DateTime& t) {
    const auto wall = t.instant + t.offset;
    // Floor rounds towards the past, so the time of day is never negative: one nanosecond before
    // 1970 falls on 1969-12-31 at 23:59:59.999999999.
    const auto day = floor<days>(wall);
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> clock{wall - day};
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                  clock.hours().count(), clock.minutes().count(), clock.seconds().count());
    const long long ns = clock.subseconds().count();
    if (ns != 0) {
        // Picks the shortest of 3, 6 or 9 digits that loses nothing: 120000000 ns gives ".120",
        // 250000 gives ".000250" and 1500 gives ".000001500".
        if (ns % 1'000'000 == 0) out += fmt::format(".{:03}", ns / 1'000'000);
        else if (ns % 1'000 == 0) out += fmt::format(".{:06}", ns / 1'000);
        else out += fmt::format(".{:09}", ns);
    }
    const long long offset = t.offset.count();
    if (offset == 0) {
        out += 'Z';
    } else {
        // The sign is split off first because dividing a negative offset would give negative
        // parts: -12600 becomes 12600, then 3 and 30, printed as "-03:30".
        const long long magnitude = offset < 0 ? -offset : offset;
        out += fmt::format("{}{:02}:{:02}", offset < 0 ? '-' : '+', magnitude / 3600, magnitude % 3600 / 60);
    }
    return out;
}

namespace {

constexpr const char* kTooShort = "premature end of input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kTooLong = "trailing input";

// A cursor over the text whose reading methods return nullptr on success or a message on failure.
// It does not own the text, which must outlive it.
class DateText {
public:
    explicit DateText(std::string_view s) : s_(s) {}

    // `count` ASCII digits as a number.
    const char* digits(int count, int& out) {
        out = 0;
        for (int k = 0; k < count; ++k) {
            if (i_ >= s_.size()) return kTooShort;
            const char c = s_[i_];
            if (c < '0' || c > '9') return kInvalid;
            out = out * 10 + (c - '0');
            ++i_;
        }
        return nullptr;
    }
    const char* expect(char c) {
        if (i_ >= s_.size()) return kTooShort;
        if (s_[i_] != c) return kInvalid;
        ++i_;
        return nullptr;
    }
    bool at_end() const { return i_ >= s_.size(); }
    // Does no bounds check; callers test at_end first.
    char peek() const { return s_[i_]; }
    void advance(size_t n = 1) { i_ += n; }
    std::string_view rest() const { return s_.substr(i_); }

private:
    std::string_view s_;
    size_t i_ = 0;
};

std::unexpected<std::string> bad(const char* problem) { return std::unexpected(std::string(problem)); }

// Folds the first argument alone, so the second must already be in upper case.
bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k) {
        char x = a[k];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (x != b[k]) return false;
    }
    return true;
}

}  // namespace

std::expected<DateTime, std::string> parse_datetime(std::string_view text) {
    DateText in(text);
    int y, mo, d, h, mi, s;
    if (const char* problem = in.digits(4, y)) return bad(problem);
    if (const char* problem = in.expect('-')) return bad(problem);
    if (const char* problem = in.digits(2, mo)) return bad(problem);
    if (const char* problem = in.expect('-')) return bad(problem);
    if (const char* problem = in.digits(2, d)) return bad(problem);
    if (in.at_end()) return bad((kTooShort));
    if (in.peek() != 'T' && in.peek() != 't' && in.peek() != ' ') return bad((kInvalid));
    in.advance();
    if (const char* problem = in.digits(2, h)) return bad(problem);
    if (const char* problem = in.expect(':')) return bad(problem);
    if (const char* problem = in.digits(2, mi)) return bad(problem);
    if (const char* problem = in.expect(':')) return bad(problem);
    if (const char* problem = in.digits(2, s)) return bad(problem);
    long long nanos = 0;
    if (!in.at_end() && in.peek() == '.') {
        in.advance();
        int count = 0;
        while (!in.at_end() && in.peek() >= '0' && in.peek() <= '9') {
            // Digits past nanoseconds are read and dropped.
            if (count < 9) nanos = nanos * 10 + (in.peek() - '0');
            ++count;
            in.advance();
        }
        // A dot needs at least one digit: "." at the end of the text is too short, ".Z" is
        // invalid.
        if (count == 0) return bad((in.at_end() ? kTooShort : kInvalid));
        // Scales a short fraction up to nanoseconds: ".5" reads as 5 and is multiplied by ten
        // eight times, giving 500000000.
        for (int k = count; k < 9; ++k) nanos *= 10;
    }
    if (in.at_end()) return bad((kTooShort));
    int offset_seconds = 0;
    const char sign = in.peek();
    if (sign == 'Z' || sign == 'z') {
        in.advance();
    } else if (in.rest().size() >= 3 && ascii_iequals(in.rest().substr(0, 3), "UTC")) {
        in.advance(3);
    } else if (sign == '+' || sign == '-') {
        in.advance();
        int oh, om;
        if (const char* problem = in.digits(2, oh)) return bad(problem);
        if (const char* problem = in.expect(':')) return bad(problem);
        if (const char* problem = in.digits(2, om)) return bad(problem);
        if (oh > 23 || om > 59) return bad((kOutOfRange));
        // The sign covers hours and minutes together, so "-03:30" is -12600. The offset is
        // subtracted below, which turns 12:00 at +02:00 into 10:00 UTC.
        offset_seconds = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
    } else {
        return bad((kInvalid));
    }
    if (!in.at_end()) return bad((kTooLong));

    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() refuses dates the calendar lacks, such as 30 February or month 0. Hour 24 and a leap
    // second written as 60 are refused too.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return bad((kOutOfRange));
    // In whole seconds first: any four-digit year fits there, while in nanoseconds only the years
    // from 1677 to 2262 do. An instant the clock cannot hold is refused (a day is kept free at
    // both ends, so showing it at any offset stays inside as well).
    const sys_seconds instant = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s} - seconds{offset_seconds};
    // Both limits round inwards to whole seconds, so they stay within the nanosecond range. The
    // fraction, added after the check, is under one second and fits in the spare day.
    constexpr auto kEarliest = ceil<seconds>(sys_time<nanoseconds>::min()) + days{1};
    constexpr auto kLatest = floor<seconds>(sys_time<nanoseconds>::max()) - days{1};
    if (instant < kEarliest || instant > kLatest) return bad((kOutOfRange));
    return DateTime::local(time_point_cast<nanoseconds>(instant) + nanoseconds{nanos});
}

}  // namespace sorvik::model
