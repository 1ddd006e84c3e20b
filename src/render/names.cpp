#include "render/render.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "util/local_time.hpp"

namespace sorvik::render {

namespace {

bool blank(std::string_view s) { return base::trim_unicode_space(s).empty(); }

const std::string* named(const std::map<std::string, std::string>& names, std::string_view label) {
    const auto it = names.find(std::string(label));
    return it != names.end() && !blank(it->second) ? &it->second : nullptr;
}

// Whole seconds with the fraction dropped; negative and NaN give 0, huge values saturate.
std::uint64_t whole_seconds(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(seconds);
}

}  // namespace

namespace {

std::string untrimmed_label_name(const model::Transcript& transcript, const meeting::MeetingEntry& m,
                                 std::string_view label) {
    const model::MeetingMeta& meta = m.meta;
    if (label == "ME") {
        if (const auto* name = named(meta.speaker_names, label)) return *name;
        if (!blank(meta.user_name)) return meta.user_name;
        return "Me";
    }
    // A name the user gave wins over a recognised voice; a label the voice recognition knows but
    // left blank is not named from the transcript.
    if (const auto* name = named(meta.speaker_names, label)) return *name;
    if (meta.voice_names.contains(std::string(label))) {
        if (const auto* name = named(meta.voice_names, label)) return *name;
        return model::speaker_display_name(label);
    }
    if (const auto* name = named(transcript.speakers, label)) return *name;
    return model::speaker_display_name(label);
}

}  // namespace

// Trimmed: a bold run that ends in a blank ("**Remote speaker **" for a bare label R, or a name
// typed with a trailing space) is no emphasis in Markdown, and "Speaker  (S)" shows a double blank.
std::string speaker_label_name(const model::Transcript& transcript, const meeting::MeetingEntry& m,
                               std::string_view label) {
    return std::string(base::trim_unicode_space(untrimmed_label_name(transcript, m, label)));
}

std::string format_date_time(const meeting::MeetingEntry& m) {
    const model::MeetingMeta& meta = m.meta;
    const std::chrono::sys_seconds wall =
        std::chrono::floor<std::chrono::seconds>(meta.created_at.instant) + meta.created_at.offset;
    const std::string date = fmt::format("{:%Y-%m-%d}", util::wall_fields(wall));
    const std::string time = fmt::format("{:%H:%M}", util::wall_fields(wall));
    const auto source = meta.date_source;
    if (source == model::DateSource::FileNameDay || source == model::DateSource::UserDay) return date;
    const bool imported = std::holds_alternative<model::Imported>(meta.source);
    if (source == model::DateSource::FileTime || (imported && !source)) return date + " \u2248" + time;
    return date + " " + time;
}

std::string short_time(double seconds) {
    const std::uint64_t s = whole_seconds(seconds);
    if (s < 3600) return fmt::format("{:02}:{:02}", s / 60, s % 60);
    return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string long_time(double seconds) {
    const std::uint64_t s = whole_seconds(seconds);
    return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

std::string cue_time(double seconds, bool webvtt) {
    std::uint64_t ms = 0;
    if (seconds > 0) {
        const double scaled = std::round(seconds * 1000.0);  // halves away from zero
        ms = scaled >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                                              : static_cast<std::uint64_t>(scaled);
    }
    return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, webvtt ? '.' : ',',
                       ms % 1000);
}

}  // namespace sorvik::render
