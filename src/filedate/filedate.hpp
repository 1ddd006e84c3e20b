// Recording dates found in file names ("20240512_143015", "2024-05-12 14.30",
// "2024年5月12日 14時30分"), in the header of ISO base media files (MP4, MOV, M4A), in the
// broadcast extension of WAV files, and in the date texts of media tags.
// Dates found here are local wall-clock dates with no zone; local_instant turns one into an
// instant. Nothing here reports an error: a date that can't be found is nothing, and the caller
// tries its next source.
//
// Thread-safety: pure functions; the file functions read only the stream or file they are given.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace sorvik::filedate {

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
};

struct FoundDate {
    std::chrono::year_month_day date{};
    TimeOfDay time;         // midnight when no time was found
    bool has_time = false;
    friend bool operator==(const FoundDate&, const FoundDate&) = default;
};

// The first date (and time, when one follows it) among the digit groups of `text`. Years from
// 2000 up to `max_year`; the overload without it takes the current local year plus one.
std::optional<FoundDate> parse_date_text(std::string_view text, int max_year);
std::optional<FoundDate> parse_date_text(std::string_view text);

// parse_date_text on a trimmed file name, distrusting a name that shows a time (":" or "時")
// that did not parse.
std::optional<FoundDate> date_from_name(std::string_view name, int max_year);
std::optional<FoundDate> date_from_name(std::string_view name);

// Hour of 1 or 2 digits, minute and second of exactly 2; 0-23, 0-59, 0-59.
std::optional<TimeOfDay> time_from_parts(std::string_view hour, std::string_view minute,
                                         std::optional<std::string_view> second = std::nullopt);
// Month and day of 1 or 2 digits forming a real calendar date, the year from 2000 to `max_year`.
std::optional<std::chrono::year_month_day> date_from_parts(int max_year, std::string_view year,
                                                           std::string_view month, std::string_view day);

// The instant of a found local date-time in the local zone: a time that occurs twice takes the
// earlier instant, one that doesn't occur gives nothing.
std::optional<std::chrono::sys_seconds> local_instant(const FoundDate& found);

// The first box of `type` between the byte offsets [start, end) as (content start, content
// end). Box sizes come from the file and are never trusted: a size that runs past `end` ends
// the walk, so a crafted size can neither loop nor send a read outside the range.
std::optional<std::pair<std::uint64_t, std::uint64_t>> find_mp4_box(std::istream& file, std::uint64_t start,
                                                                     std::uint64_t end, std::array<char, 4> type);

// The creation time in the "mvhd" box inside "moov"; nothing when absent, unreadable or 1970
// and earlier (no time written).
std::optional<std::chrono::sys_seconds> mp4_creation_time(const std::filesystem::path& file);

// The text of a fixed-width byte field: the bytes as UTF-8 with ill-formed sequences replaced by
// U+FFFD, trimmed of white space at both ends.
std::string fixed_field_text(std::string_view bytes);

// The origination date and time of the "bext" chunk of a RIFF WAVE file, read as local time;
// nothing when there is no such chunk among the first 64, it is shorter than 338 bytes, or its
// fields hold no valid date and time.
std::optional<std::chrono::sys_seconds> bext_origination_time(const std::filesystem::path& file);

// The creation date a container states for itself, chosen by the lower-cased extension: "mvhd"
// for m4a, mp4, mov, m4v, 3gp and qta; "bext" for wav, bwf and wave; nothing for the rest.
std::optional<std::chrono::sys_seconds> container_creation_time(const std::filesystem::path& file);

// A date in a media tag's value (trimmed first): RFC 3339 (a space or "t" may stand for the "T"),
// "%Y-%m-%dT%H:%M:%S%z", then as local time "%Y-%m-%d %H:%M:%S", "%Y-%m-%dT%H:%M:%S",
// "%Y-%m-%d %H:%M" or "%Y-%m-%dT%H:%M". A local time that does not exist gives nothing; of one
// that occurs twice the earlier instant is taken.
std::optional<std::chrono::sys_seconds> parse_tag_date(std::string_view value);

// Whether a date from metadata can be believed: its local calendar date (in `offset`) is
// 2005-01-01 or later and the instant is at most one day after `now`.
bool is_plausible_date(std::chrono::sys_seconds instant, std::chrono::seconds offset, std::chrono::sys_seconds now);

}  // namespace sorvik::filedate
