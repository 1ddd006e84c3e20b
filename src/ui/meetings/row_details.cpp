#include "ui/meetings/row_details.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "storage/storage.hpp"
#include "util/text.hpp"

namespace sorvik::ui::meetings {

namespace {

// Hours and minutes of the wall-clock time the stored offset gives the instant.
std::string wall_clock(const model::DateTime& t) {
    using namespace std::chrono;
    const auto local = floor<minutes>(t.instant + t.offset);
    const hh_mm_ss<minutes> time{local - floor<days>(local)};
    return fmt::format("{:02}:{:02}", time.hours().count(), time.minutes().count());
}

}  // namespace

std::string row_details_text(const model::MeetingMeta& meta, const std::map<std::string, std::uint64_t>& sizes) {
    std::string line = wall_clock(meta.created_at);
    // A recording's length is written when it ends; until then the chip beside says "Recording"
    // and a "0s" would be wrong.
    if (meta.status != model::MeetingStatus::Recording || meta.duration_secs > 0)
        line += " · " + util::format_duration(meta.duration_secs);
    if (const auto size = sizes.find(meta.id); size != sizes.end()) line += " · " + storage::format_size(size->second);
    // The two sources the program names itself are shown in the window's language.
    if (!meta.apps.empty() && !meta.apps.front().empty()) {
        const std::string& source = meta.apps.front();
        line += " · " + (source == "Imported" || source == "Manual recording" ? std::string(i18n::tr(source)) : source);
    }
    return line;
}

void meeting_row_details(widgets::Gui& g, const model::MeetingMeta& meta,
                         const std::map<std::string, std::uint64_t>& sizes, theme::Color colour, float width) {
    const std::string whole = row_details_text(meta, sizes);
    const widgets::TextStyle style{.color = colour};
    const std::string shown = widgets::cut_to_width(g, whole, style, std::max(width, 0.0F));
    widgets::label(g, shown, style);
    if (shown != whole) widgets::hover_text(g, whole);
}

}  // namespace sorvik::ui::meetings
