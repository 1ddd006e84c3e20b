/*
 * Extracts a date and time from free text, from the headers of MP4 and WAV files and from tag
 * values. Free text is cut into groups of digits, and the lengths and links of these groups decide
 * which date shape is tried; container files are walked block by block until the creation field is
 * found; tag values are read left to right against fixed forms. Wall-clock results become instants
 * through util::local_to_instant, while values with their own offset are converted here. Failure
 * is an empty optional throughout, and is_plausible_date is a separate check that none of the
 * parsers calls.
 */
#include "filedate/filedate.hpp"

#include <fstream>
#include <string>
#include <vector>

#include "base/ascii.hpp"
#include "util/local_time.hpp"
#include "base/utf8.hpp"

namespace sorvik::filedate {

using namespace std::chrono;

namespace {

// The digits are a view into the scanned text, so a group must not outlive that text. The last
// group keeps `linked` false, which means that a linked group has a successor.
struct Group {
    std::string_view digits;
    bool linked = false;
};

// The Japanese units and full-width brackets count as one character each, like the ASCII marks.
// Only a capital T joins a date to a time: in "2026-03-05t14:30" the "t" breaks the link after
// "05", and the time is not seen.
bool is_separator(char32_t c) {
    switch (c) {
        case U' ': case U'_': case U'-': case U'.': case U':': case U'/': case U'T': case U'(': case U')':
        case U',': case U'年': case U'月': case U'日': case U'時': case U'分': case U'秒': case U'（': case U'）':
            return true;
        default:
            return false;
    }
}

// A plain range test, because std::isdigit is undefined for the negative char values that UTF-8
// bytes can have.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Maximal runs of ASCII digits; a run is linked when 1 to 3 separators, and nothing else, stand
// between it and the next run.
std::vector<Group> digit_groups(std::string_view text) {
    std::vector<Group> groups;
    size_t between = 0;
    bool all_separators = true;
    size_t i = 0;
    while (i < text.size()) {
        if (is_digit(text[i])) {
            // The link of a run is known only when the next run begins, so it is written backwards
            // into the previous group. In "5日 14" two separators stand between, so "5" is linked
            // to "14"; in "5 at 14" the letters prevent it.
            if (!groups.empty()) groups.back().linked = between >= 1 && between <= 3 && all_separators;
            const size_t start = i;
            while (i < text.size() && is_digit(text[i])) ++i;
            groups.push_back(Group{text.substr(start, i - start)});
            between = 0;
            all_separators = true;
            continue;
        }
        const base::Utf8Char ch = base::decode_utf8(text, i);
        // A length of 0 still advances by one byte, otherwise the loop would stand still on
        // undecodable input.
        const size_t len = ch.length == 0 ? 1 : ch.length;
        if (!ch.valid || !is_separator(ch.code)) all_separators = false;
        ++between;
        i += len;
    }
    return groups;
}

// Expects ASCII digits and checks nothing; an empty text gives 0.
int number(std::string_view digits) {
    int n = 0;
    for (char c : digits) n = n * 10 + (c - '0');
    return n;
}

// The month and day come from at most two digits here, so they fit the chrono types, and ok() then
// refuses impossible days such as 30 February. Years outside 2000 to max_year are refused, which
// keeps many unrelated numbers from passing as dates.
std::optional<year_month_day> calendar_date(int max_year, int y, int m, int d) {
    if (y < 2000 || y > max_year) return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
    if (!date.ok()) return std::nullopt;
    return date;
}

// Checks upper bounds only, since numbers made from digits are not negative. 24:00 and a leap
// second of 60 are refused.
std::optional<TimeOfDay> clock_time(int h, int m, int s) {
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    return TimeOfDay{h, m, s};
}

// "hhmm" or "hhmmss" within one group.
std::optional<TimeOfDay> packed_time(std::string_view digits) {
    return clock_time(number(digits.substr(0, 2)), number(digits.substr(2, 2)),
                      digits.size() == 6 ? number(digits.substr(4, 2)) : 0);
}

// The time that follows the date's last group `d`, if there is one.
std::optional<TimeOfDay> time_after(const std::vector<Group>& g, size_t d) {
    // Without a link the next number belongs to something else, such as a counter after a word,
    // and must not be read as an hour.
    if (!g[d].linked || d + 1 >= g.size()) return std::nullopt;
    const Group& h = g[d + 1];
    // Four or six digits are a whole time in one group: "1430" gives 14:30:00. Otherwise the group
    // is an hour of one or two digits and needs a linked minute group.
    if (h.digits.size() == 4 || h.digits.size() == 6) return packed_time(h.digits);
    if (h.digits.size() > 2 || !h.linked || d + 2 >= g.size()) return std::nullopt;
    const Group& m = g[d + 2];
    std::optional<std::string_view> s;
    // A following group that isn't two digits long is left out and the seconds become 0. A
    // two-digit one is taken as seconds, so a value above 59 there makes the whole time fail.
    if (m.linked && d + 3 < g.size() && g[d + 3].digits.size() == 2) s = g[d + 3].digits;
    return time_from_parts(h.digits, m.digits, s);
}

// Keeps a date without a time distinguishable: the time is then a default value and has_time is
// false.
FoundDate found(year_month_day date, std::optional<TimeOfDay> time) {
    return FoundDate{date, time.value_or(TimeOfDay{}), time.has_value()};
}

// The offset is added before rounding down to days, so around New Year the year is the one on the
// local calendar and not the UTC one.
int current_local_year() {
    const auto now = floor<seconds>(system_clock::now());
    return static_cast<int>(year_month_day{floor<days>(now + util::local_offset_at(now))}.year());
}

std::uint64_t big_endian(const unsigned char* bytes, int count) {
    std::uint64_t v = 0;
    for (int k = 0; k < count; ++k) v = (v << 8) | bytes[k];
    return v;
}

// Clears the stream first, because a short read leaves its failure flags set and the next seek
// would fail too. A short read counts as failure, though `out` may already be partly overwritten.
bool read_at(std::istream& file, std::uint64_t offset, unsigned char* out, std::streamsize count) {
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    if (!file) return false;
    file.read(reinterpret_cast<char*>(out), count);
    return file.gcount() == count;
}

}  // namespace

// Checks lengths, then ranges; the parts must already be digits. The hour may have one digit, the
// minute and second need two, so "9" and "05" give 9:05:00.
std::optional<TimeOfDay> time_from_parts(std::string_view hour, std::string_view minute, std::optional<std::string_view> second) {
    if (hour.empty() || hour.size() > 2 || minute.size() != 2 || (second && second->size() != 2)) return std::nullopt;
    return clock_time(number(hour), number(minute), second ? number(*second) : 0);
}

// A short year is not expanded: "26" is the year 26 and falls below the lower limit of 2000.
std::optional<year_month_day> date_from_parts(int max_year, std::string_view y, std::string_view m, std::string_view d) {
    if (y.empty() || m.empty() || m.size() > 2 || d.empty() || d.size() > 2) return std::nullopt;
    for (std::string_view part : {y, m, d})
        for (char c : part)
            if (!is_digit(c)) return std::nullopt;
    return calendar_date(max_year, number(y), number(m), number(d));
}

std::optional<FoundDate> parse_date_text(std::string_view text, int max_year) {
    const std::vector<Group> g = digit_groups(text);
    // The first group that starts a valid date wins. A `break` below leaves the switch, so a
    // failed shape moves on to the next group: in "1234 2026-03-05" the group "1234" fails because
    // "2026" is too long for a month, and "2026" then matches.
    for (size_t i = 0; i < g.size(); ++i) {
        const std::string_view digits = g[i].digits;
        switch (digits.size()) {
            case 4: {
                if (!g[i].linked || i + 2 >= g.size()) break;
                const Group& m = g[i + 1];
                const Group& d = g[i + 2];
                if (m.digits.size() > 2 || !m.linked || d.digits.size() > 2) break;
                if (auto date = date_from_parts(max_year, digits, m.digits, d.digits)) return found(*date, time_after(g, i + 2));
                break;
            }
            case 6: {
                // Six digits alone could be a time or a serial number, so they count as yymmdd
                // only when a linked group of four or six digits follows. "260305_143000" gives
                // 2026-03-05 14:30:00; with "260305_9999" the date stands but has no time.
                if (!g[i].linked || i + 1 >= g.size()) break;
                const size_t next = g[i + 1].digits.size();
                if (next != 4 && next != 6) break;
                if (auto date = calendar_date(max_year, 2000 + number(digits.substr(0, 2)), number(digits.substr(2, 2)),
                                              number(digits.substr(4, 2))))
                    return found(*date, time_after(g, i));
                break;
            }
            case 8: {
                // Eight digits need no neighbour to count as a date; a time is added when a linked
                // one follows.
                if (auto date = calendar_date(max_year, number(digits.substr(0, 4)), number(digits.substr(4, 2)),
                                              number(digits.substr(6, 2))))
                    return found(*date, time_after(g, i));
                break;
            }
            case 12:
            case 14: {
                auto date = calendar_date(max_year, number(digits.substr(0, 4)), number(digits.substr(4, 2)),
                                          number(digits.substr(6, 2)));
                auto time = packed_time(digits.substr(8));
                // Date and time share one run here, so both must be valid; a bad time discards the
                // date as well, unlike in the shapes above.
                if (date && time) return found(*date, time);
                break;
            }
            default:
                break;
        }
    }
    return std::nullopt;
}

// The upper limit is next year, so the same text can be accepted or refused depending on the
// current date.
std::optional<FoundDate> parse_date_text(std::string_view text) { return parse_date_text(text, current_local_year() + 1); }

std::optional<FoundDate> date_from_name(std::string_view name, int max_year) {
    std::string text(base::trim_unicode_space(name));
    // A time needs a minute group, so a name that ends at the hour gets one: "2026年3月5日14時"
    // becomes "…14時00分" and reads as 14:00.
    if (text.ends_with("時")) text += "00分";
    auto result = parse_date_text(text, max_year);
    if (!result) return std::nullopt;
    // A name that shows a time which didn't parse is not trusted.
    if (!result->has_time && (text.find(':') != std::string::npos || text.find("時") != std::string::npos)) return std::nullopt;
    return result;
}

std::optional<FoundDate> date_from_name(std::string_view name) { return date_from_name(name, current_local_year() + 1); }

std::optional<sys_seconds> local_instant(const FoundDate& f) {
    const local_seconds wall = local_days{f.date} + hours{f.time.hour} + minutes{f.time.minute} + seconds{f.time.second};
    return util::local_to_instant(wall);
}

// Walks sibling boxes in [start, end) and returns the content range of the first one of this type.
// The range is clamped to `end` and its start does not exceed its end, so callers may subtract the
// two. To reach a nested box, call it again with the parent's range.
std::optional<std::pair<std::uint64_t, std::uint64_t>> find_mp4_box(std::istream& file, std::uint64_t start, std::uint64_t end,
                                                                     std::array<char, 4> type) {
    std::uint64_t p = start;
    // Testing p <= end first keeps the unsigned subtraction from wrapping; 8 bytes are the
    // smallest header, a 32-bit size and the type.
    while (p <= end && end - p >= 8) {
        unsigned char header[16];
        if (!read_at(file, p, header, 8)) return std::nullopt;
        const std::uint64_t size32 = big_endian(header, 4);
        std::uint64_t size = size32;
        std::uint64_t header_size = 8;
        // A size of 1 means that the real size follows as 64 bits, making the header 16 bytes
        // long; a size of 0 means that the box runs to the end of the range.
        if (size32 == 1) {
            if (!read_at(file, p + 8, header + 8, 8)) return std::nullopt;
            size = big_endian(header + 8, 8);
            if (size < 16) return std::nullopt;
            header_size = 16;
        } else if (size32 == 0) {
            size = end - p;
        } else if (size32 < 8) {
            // A size counts its own header, so less than 8 is invalid; refusing it also guarantees
            // that the walk advances.
            return std::nullopt;
        }
        const std::uint64_t room = end - p;
        // The match is tested before the size check below, so a wanted box that was cut short is
        // still returned with what is left of it.
        if (std::equal(type.begin(), type.end(), reinterpret_cast<const char*>(header) + 4))
            return std::pair{p + std::min(header_size, room), p + std::min(size, room)};
        // A box that claims more than is left is damaged or crafted: what follows can't be found.
        if (size > room) return std::nullopt;
        p += size;
    }
    return std::nullopt;
}

std::optional<sys_seconds> mp4_creation_time(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    const auto moov = find_mp4_box(file, 0, size, {'m', 'o', 'o', 'v'});
    if (!moov) return std::nullopt;
    const auto mvhd = find_mp4_box(file, moov->first, moov->second, {'m', 'v', 'h', 'd'});
    // Version and flags take 4 bytes and the creation time up to 8 more, so 12 bytes cover both
    // layouts.
    if (!mvhd || mvhd->second - mvhd->first < 12) return std::nullopt;
    unsigned char head[12];
    if (!read_at(file, mvhd->first, head, 12)) return std::nullopt;
    // Version 1 stores the time in 64 bits, otherwise it has 32 bits.
    const std::uint64_t since_1904 = head[0] == 1 ? big_endian(head + 4, 8) : big_endian(head + 4, 4);
    // Seconds from 1904-01-01 to 1970-01-01; a value up to there means no time was written.
    constexpr std::uint64_t kEpochOffset = 2'082'844'800;
    if (since_1904 <= kEpochOffset) return std::nullopt;
    // For example 3,600,000,000 becomes 1,517,155,200, a moment in January 2018.
    const std::uint64_t since_1970 = since_1904 - kEpochOffset;
    // Far beyond any real date; keeps the conversion below from overflowing.
    if (since_1970 > (std::uint64_t{1} << 40)) return std::nullopt;
    return sys_seconds{seconds{static_cast<std::int64_t>(since_1970)}};
}

// The lower limit is judged by the local year and the upper one by the instant, with one day of
// slack. With an offset of one hour, 2004-12-31 23:30 UTC is already 2005 and passes.
bool is_plausible_date(sys_seconds instant, seconds offset, sys_seconds now) {
    const year_month_day local{floor<days>(instant + offset)};
    if (local.year() < year{2005}) return false;
    return instant <= now + seconds{86'400};
}

}  // namespace sorvik::filedate

// ---- WAV broadcast extension, container dispatch and tag texts -----------------------------------

namespace sorvik::filedate {

namespace {

std::uint32_t little_endian32(const unsigned char* bytes) {
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// The runs of ASCII digits of a text as numbers; a run too long for any field counts as -1.
std::vector<long> digit_runs(std::string_view text) {
    std::vector<long> runs;
    for (size_t i = 0; i < text.size();) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        long n = 0;
        bool too_long = false;
        for (; i < text.size() && is_digit(text[i]); ++i) {
            // Stops growing once n has six digits, so `long` can't overflow; a seventh marks the
            // run as too long. Leading zeros don't count towards this.
            if (n > 99'999) too_long = true;
            else n = n * 10 + (text[i] - '0');
        }
        runs.push_back(too_long ? -1 : n);
    }
    return runs;
}

std::optional<FoundDate> bext_fields(std::string_view date_text, std::string_view time_text) {
    const auto date = digit_runs(date_text);
    const auto time = digit_runs(time_text);
    if (date.size() < 3 || time.size() < 2) return std::nullopt;
    // Ranges are tested before the chrono types are built, because a run can be as large as
    // 999,999, and -1 is caught here too. An unset date of zeros fails on its month. No window of
    // years applies, so 1998 passes here though parse_date_text refuses it.
    if (date[0] < 0 || date[0] > 9999 || date[1] < 1 || date[1] > 12 || date[2] < 1 || date[2] > 31) return std::nullopt;
    const year_month_day ymd{year{static_cast<int>(date[0])}, month{static_cast<unsigned>(date[1])},
                             day{static_cast<unsigned>(date[2])}};
    if (!ymd.ok()) return std::nullopt;
    const long second = time.size() >= 3 ? time[2] : 0;
    if (time[0] < 0 || time[0] > 23 || time[1] < 0 || time[1] > 59 || second < 0 || second > 59) return std::nullopt;
    return FoundDate{ymd, TimeOfDay{static_cast<int>(time[0]), static_cast<int>(time[1]), static_cast<int>(second)}, true};
}

std::string lower_extension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    return base::ascii_lower(ext);
}

// A left-to-right reader of the fixed date forms of tag values.
class Cursor {
public:
    explicit Cursor(std::string_view text) : text_(text) {}
    // `min` to `max` ASCII digits as a number.
    std::optional<int> number(size_t min, size_t max) {
        size_t n = 0;
        int value = 0;
        while (n < max && pos_ + n < text_.size() && is_digit(text_[pos_ + n])) value = value * 10 + (text_[pos_ + n++] - '0');
        if (n < min) return std::nullopt;
        pos_ += n;
        return value;
    }
    // Takes one character out of the set `any_of`, not the whole text.
    bool take(std::string_view any_of) {
        if (pos_ < text_.size() && any_of.find(text_[pos_]) != std::string_view::npos) {
            ++pos_;
            return true;
        }
        return false;
    }
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool at_end() const { return pos_ == text_.size(); }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

struct WallClock {
    year_month_day date{};
    int hour = 0, minute = 0, second = 0;
};

// "Y-m-d", a separator from `separators`, "H:M" and, when `seconds` asks for them, ":S".
// `exact` wants 4-digit years and 2-digit fields (RFC 3339); otherwise months, days, hours,
// minutes and seconds may have one digit, as strftime-style readers accept.
std::optional<WallClock> wall_clock(Cursor& c, std::string_view separators, bool exact, bool seconds) {
    // In this function `seconds` is the bool parameter and hides the chrono type. Text after the
    // time is left in the cursor, so callers must check at_end().
    const size_t low = exact ? 2 : 1;
    const auto y = c.number(4, 4);
    if (!y || !c.take("-")) return std::nullopt;
    const auto mo = c.number(low, 2);
    if (!mo || !c.take("-")) return std::nullopt;
    const auto d = c.number(low, 2);
    if (!d || !c.take(separators)) return std::nullopt;
    const auto h = c.number(low, 2);
    if (!h || !c.take(":")) return std::nullopt;
    const auto mi = c.number(low, 2);
    if (!mi) return std::nullopt;
    int s = 0;
    if (seconds) {
        if (!c.take(":")) return std::nullopt;
        const auto sec = c.number(low, 2);
        if (!sec) return std::nullopt;
        s = *sec;
    }
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
    if (!date.ok() || *h > 23 || *mi > 59 || s > 59) return std::nullopt;
    return WallClock{date, *h, *mi, s};
}

local_seconds as_local(const WallClock& w) {
    return local_days{w.date} + hours{w.hour} + minutes{w.minute} + seconds{w.second};
}

// "+hh:mm" / "-hh:mm", or "+hhmm" / "+hh:mm" when `colon_optional`.
std::optional<seconds> offset_of(Cursor& c, bool colon_optional) {
    // The sign is peeked because take() tells only that one of the two matched. It is applied to
    // the whole sum at the end, so "-00:30" keeps its minus: -1800 seconds.
    const char sign = c.peek();
    if (!c.take("+-")) return std::nullopt;
    const auto h = c.number(2, 2);
    if (!h) return std::nullopt;
    if (!c.take(":") && !colon_optional) return std::nullopt;
    const auto m = c.number(2, 2);
    if (!m || *h > 23 || *m > 59) return std::nullopt;
    const seconds off = hours{*h} + minutes{*m};
    return sign == '-' ? -off : off;
}

std::optional<sys_seconds> rfc3339(std::string_view text) {
    Cursor c(text);
    const auto wall = wall_clock(c, "Tt ", true, true);
    if (!wall) return std::nullopt;
    if (c.take(".")) {
        if (!c.number(1, 64)) return std::nullopt;  // a fraction of a second is dropped
    }
    seconds offset{0};
    if (!c.take("Zz")) {
        const auto off = offset_of(c, false);
        if (!off) return std::nullopt;
        offset = *off;
    }
    if (!c.at_end()) return std::nullopt;
    // The offset is subtracted to reach UTC: 14:30+01:00 is 13:30Z.
    return sys_seconds{as_local(*wall).time_since_epoch() - offset};
}

// The looser form: one-digit fields and an offset without a colon, but no fraction and no "Z".
// "2026-3-5T9:05:00+0100" gives 08:05 UTC.
std::optional<sys_seconds> with_numeric_offset(std::string_view text) {
    Cursor c(text);
    const auto wall = wall_clock(c, "T", false, true);
    if (!wall) return std::nullopt;
    const auto off = offset_of(c, true);
    if (!off || !c.at_end()) return std::nullopt;
    return sys_seconds{as_local(*wall).time_since_epoch() - *off};
}

}  // namespace

std::string fixed_field_text(std::string_view bytes) {
    return std::string(base::trim_unicode_space(base::utf8_lossy(bytes)));
}

// The first "bext" chunk decides; if its fields don't parse, the walk does not go on. Its time
// carries no zone and is taken as local time on this computer.
std::optional<sys_seconds> bext_origination_time(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    unsigned char head[12];
    if (!read_at(file, 0, head, 12)) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(head), 4) != "RIFF" ||
        std::string_view(reinterpret_cast<const char*>(head) + 8, 4) != "WAVE")
        return std::nullopt;
    // Broadcast WAV puts its extension near the front; a file with more chunks than this before
    // it is not worth walking.
    constexpr int kMaxChunks = 64;
    constexpr std::uint32_t kMinBext = 338;  // up to the end of the origination time
    std::uint64_t pos = 12;
    for (int i = 0; i < kMaxChunks; ++i) {
        unsigned char chunk[8];
        if (!read_at(file, pos, chunk, 8)) return std::nullopt;
        const std::uint32_t size = little_endian32(chunk + 4);
        if (std::string_view(reinterpret_cast<const char*>(chunk), 4) == "bext") {
            if (size < kMinBext) return std::nullopt;
            // At least 338 bytes are read, so both substr calls below stay in range; the cap keeps
            // a huge declared size from being allocated.
            std::string body(std::min<std::uint32_t>(size, 400), '\0');
            if (!read_at(file, pos + 8, reinterpret_cast<unsigned char*>(body.data()), static_cast<std::streamsize>(body.size())))
                return std::nullopt;
            // The date is 10 bytes at offset 320 and the time 8 bytes at 330, which ends at 338.
            const auto found = bext_fields(fixed_field_text(std::string_view(body).substr(320, 10)),
                                           fixed_field_text(std::string_view(body).substr(330, 8)));
            if (!found) return std::nullopt;
            return local_instant(*found);
        }
        // RIFF pads odd chunks to an even length: a size of 5 advances by 8 + 5 + 1 = 14. The sum
        // is 64 bits wide, so large sizes don't wrap.
        pos += 8 + std::uint64_t{size} + (size % 2);
    }
    return std::nullopt;
}

// The extension alone, in lower case, picks the reader; other types give no time without being
// opened.
std::optional<sys_seconds> container_creation_time(const std::filesystem::path& file) {
    const std::string ext = lower_extension(file);
    if (ext == "m4a" || ext == "mp4" || ext == "mov" || ext == "m4v" || ext == "3gp" || ext == "qta")
        return mp4_creation_time(file);
    if (ext == "wav" || ext == "bwf" || ext == "wave") return bext_origination_time(file);
    return std::nullopt;
}

// Forms with a zone come first, and what remains is read as local time. A date without a time
// matches no form.
std::optional<sys_seconds> parse_tag_date(std::string_view value) {
    const std::string_view text = base::trim_unicode_space(value);
    if (auto t = rfc3339(text)) return t;
    if (auto t = with_numeric_offset(text)) return t;
    struct LocalForm {
        std::string_view separators;
        bool seconds;
    };
    for (const LocalForm form : {LocalForm{" ", true}, LocalForm{"T", true}, LocalForm{" ", false}, LocalForm{"T", false}}) {
        Cursor c(text);
        const auto wall = wall_clock(c, form.separators, false, form.seconds);
        // at_end() separates the forms: the one without seconds would otherwise accept "14:30:15"
        // and drop the ":15".
        if (wall && c.at_end()) return util::local_to_instant(as_local(*wall));
    }
    return std::nullopt;
}

}  // namespace sorvik::filedate
