/*
 * Works out what the recorder panel shows, without drawing: state texts and colours, elapsed time,
 * meter bars and short device names, and also where a dragged project row lands and the order that
 * results. sample_levels turns raw peaks into levels and appends them to a history the caller
 * owns, newest at the back; the two bar functions walk that history backwards, so the newest pair
 * stands at the right. Nothing is kept between calls apart from what the caller passes in.
 */
#include "ui/app/recorder_view.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "i18n/i18n.hpp"

namespace sorvik::ui::app {

namespace w = widgets;

// Cooldown counts as live, so the stop button and the meters stay up until the state moves on.
bool recorder_live(std::string_view state) { return state == "recording" || state == "cooldown"; }

// The tests run in order and missing onboarding wins over every state. Only text and colour are
// overridden: `live` still follows the state, so "recording" before onboarding reads as off yet is
// live. No state, or a name not listed, falls through to listening.
RecorderStateView recorder_state_view(const std::optional<daemon_files::DaemonState>& state, bool onboarded,
                                      const theme::Palette& colours) {
    const std::string_view s = state ? std::string_view(state->state) : std::string_view();
    const bool live = recorder_live(s);
    const auto view = [&](std::string_view text, w::Color color) {
        return RecorderStateView{std::string(i18n::tr(text)), color, live};
    };
    if (!onboarded) return view("Auto-record is off", colours.faint_text);
    if (s == "error") return view("Recorder error", colours.danger);
    if (s == "paused") return view("Auto-record paused", colours.faint_text);
    if (s == "arming") return view("Microphone in use…", colours.warning);
    if (s == "cooldown") return view("Mic released — waiting", colours.warning);
    if (s == "disabled") return view("Auto-record is off", colours.faint_text);
    if (s == "recording") return view("Recording now", colours.danger);
    return view("Listening for meetings", colours.success);
}

// Only "recording" shows the time; cooldown, though live, shows words. An empty or unknown state
// reads as listening.
std::string status_line_text(std::string_view state, bool onboarded, bool details_shown, double elapsed_secs) {
    const std::string_view off = details_shown ? "Auto-record off" : "Off";
    if (!onboarded || state == "disabled") return std::string(i18n::tr(off));
    if (state == "recording") return elapsed_text(elapsed_secs);
    if (state == "error") return std::string(i18n::tr("Recorder error"));
    if (state == "arming") return std::string(i18n::tr("Microphone in use…"));
    if (state == "paused") return std::string(i18n::tr("Paused"));
    if (state == "cooldown") return std::string(i18n::tr("Wrapping up…"));
    return std::string(i18n::tr("Listening"));
}

std::string elapsed_text(double seconds) {
    // NaN and negative times count as 0; the cast is safe below about 292 billion years.
    const double held = std::isfinite(seconds) ? std::clamp(seconds, 0.0, 9.0e15) : (seconds > 0 ? 9.0e15 : 0.0);
    // The cast drops the fraction, so 59.9 shows as 0:59.
    const auto s = static_cast<std::uint64_t>(held);
    // Hours appear from 3600 on: 3599 gives 59:59, 3600 gives 1:00:00 and 3725 gives 1:02:05.
    if (s <= 3599) return fmt::format("{}:{:02}", s / 60, s % 60);
    return fmt::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

double recorder_elapsed_secs(const daemon_files::DaemonState& state, std::chrono::sys_time<std::chrono::nanoseconds> now) {
    // Without a start time there is nothing to compute from, and the published value is returned
    // as it is.
    if (!state.started_at) return state.elapsed_secs;
    const auto since = std::chrono::floor<std::chrono::milliseconds>(now - state.started_at->instant);
    const double computed = static_cast<double>(since.count()) / 1000.0;
    // std::max would return a NaN given as its first argument, so it is handled before.
    if (std::isnan(state.elapsed_secs)) return computed;
    // The published value can lag behind the clock: 90 published and 92.5 computed give 92.5. If
    // the clock was set back, the published value holds the time up.
    return std::max(state.elapsed_secs, computed);
}

// Zero would take the plural; the panel asks only for counts above zero.
std::string processing_text(std::size_t count) {
    if (count == 1) return std::string(i18n::tr("Processing a meeting…"));
    return i18n::tr_args("Processing {n} meetings…", {{"n", std::to_string(count)}});
}

float level_of_peak(float peak) {
    // NaN fails every comparison: it counts as silence.
    const float p = peak > 0.000001f ? peak : 0.000001f;
    // Maps -60 dB to 0 and 0 dB to 1: a peak of 0.1 is -20 dB, level 0.667. The floor on the peak
    // keeps the logarithm finite, and the clamp takes care of peaks below 0.001 or above 1.
    const float level = (20.0f * std::log10(p) + 60.0f) / 60.0f;
    return std::clamp(level, 0.0f, 1.0f);
}

// Returns true only when a pair was added. Otherwise the history and the sample time stay
// untouched, also when `sampled_at` lies after `now`.
bool sample_levels(std::deque<LevelPair>& history, w::Instant& sampled_at, w::Instant now, float mic_peak,
                   float system_peak) {
    if (sampled_at > now || now - sampled_at < kLevelSampleInterval) return false;
    history.emplace_back(level_of_peak(mic_peak), level_of_peak(system_peak));
    while (history.size() > kLevelHistoryPairs) history.pop_front();
    // Set to `now` rather than moved on by one interval, so a long pause adds one pair and not a
    // burst of them.
    sampled_at = now;
    return true;
}

std::vector<MeterBar> history_strip_bars(const std::deque<LevelPair>& history, w::Rect strip, w::Color mic,
                                         w::Color system) {
    // 16 points: half of the 34-point strip less the one point kept free beside the centre line.
    constexpr float kHalf = 34.0f / 2 - 1;
    const float cy = strip.y + strip.h / 2;
    // One position per 3 points, so 240 points hold 80. The minimum of 1 also keeps the fade's
    // divisor from being 0.
    const std::size_t positions = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(strip.w / 3)));
    std::vector<MeterBar> bars;
    std::size_t k = 0;
    for (auto it = history.rbegin(); it != history.rend() && k < positions; ++it, ++k) {
        const float x = strip.right() - 1.5f - 3.0f * static_cast<float>(k);
        // Fades with the distance from the right edge, not with the length of the history: full
        // colour at k = 0, about 0.41 at k = 79 of 80.
        const float fade = 1.0f - 0.6f * static_cast<float>(k) / static_cast<float>(positions);
        const auto [m, s] = *it;
        // Levels up to 0.01 make no bar, so silence leaves the centre line bare. A level of 0.5
        // runs from cy - 1 to cy - 9.
        if (m > 0.01f) bars.push_back({{x, cy - 1}, {x, cy - 1 - m * kHalf}, theme::scaled(mic, fade)});
        if (s > 0.01f) bars.push_back({{x, cy + 1}, {x, cy + 1 + s * kHalf}, theme::scaled(system, fade)});
    }
    return bars;
}

// Unlike the strip, there is no fade and silence keeps a stub of 0.08 × 7 = 0.56 points on each
// side. A full level reaches 7 points, within the 8 of half a 16-point box.
std::vector<MeterBar> small_meter_bars(const std::deque<LevelPair>& history, w::Rect box, w::Color mic,
                                       w::Color system) {
    const float cy = box.y + box.h / 2;
    std::vector<MeterBar> bars;
    std::size_t k = 0;
    for (auto it = history.rbegin(); it != history.rend() && k < 10; ++it, ++k) {
        const float x = box.right() - 1.5f - 3.0f * static_cast<float>(k);
        bars.push_back({{x, cy}, {x, cy - std::max(it->first, 0.08f) * 7}, mic});
        bars.push_back({{x, cy}, {x, cy + std::max(it->second, 0.08f) * 7}, system});
    }
    return bars;
}

namespace {

// The result points into the argument's text and must not outlive it.
std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::optional<std::string> name_or_none(std::string_view s) {
    const std::string_view t = trimmed(s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

// The text after the first `marker` up to the next "," or "—".
std::optional<std::string> name_after(std::string_view rest, std::string_view marker) {
    // `marker` must occur in `rest`: the position is used untested, and the callers check for it
    // first.
    std::string_view tail = rest.substr(rest.find(marker) + marker.size());
    std::size_t end = tail.size();
    // The nearer of the two ends wins, whichever kind it is; with neither, the name runs to the
    // end.
    if (const auto comma = tail.find(','); comma != std::string_view::npos) end = std::min(end, comma);
    if (const auto dash = tail.find("\u2014"); dash != std::string_view::npos) end = std::min(end, dash);
    return name_or_none(tail.substr(0, end));
}

void remove_all(std::string& s, std::string_view what) {
    // The search resumes where the text was erased. `what` must not be empty, or the loop would
    // not end.
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at)) s.erase(at, what.size());
}

void drop_leading(std::string& s, std::string_view prefix) {
    while (s.starts_with(prefix)) s.erase(0, prefix.size());
}

}  // namespace

// Strips the description step by step. "mic: default (USB Headset) @ 48 kHz" loses "mic: ", is
// unwrapped to "USB Headset @ 48 kHz" and is cut to "USB Headset". Nothing left means no name.
std::optional<std::string> short_device_name(std::string_view description) {
    std::string_view rest = description;
    if (const auto colon = rest.find(": "); colon != std::string_view::npos) rest = rest.substr(colon + 2);
    // A device named after one of these markers is preferred to the text before it, and the clock
    // is tried first.
    if (rest.find(", clock ") != std::string_view::npos) return name_after(rest, ", clock ");
    if (rest.find(", playing on ") != std::string_view::npos) return name_after(rest, ", playing on ");
    std::string s(rest);
    // The order matters when both prefixes are present: "monitor of " can be dropped only once it
    // stands at the front.
    drop_leading(s, "endpoint loopback on ");
    drop_leading(s, "monitor of ");
    remove_all(s, " (following default output)");
    remove_all(s, " (stopped)");
    constexpr std::string_view kDefault = "default (";
    if (s.size() >= 9 && s.starts_with(kDefault)) {
        // The text behind the first ")" is kept, so a name with its own brackets survives:
        // "default (Speakers (USB))" becomes "Speakers (USB)". Without a ")" the text stays as it
        // is.
        if (const auto close = s.find(')', kDefault.size()); close != std::string::npos)
            s = s.substr(kDefault.size(), close - kDefault.size()) + s.substr(close + 1);
    }
    // Cuts at the earliest marker found, not at the first in the list.
    std::size_t cut = s.size();
    for (std::string_view marker : {" @ ", " [", " \u2014 ", ", "})
        if (const auto at = s.find(marker); at != std::string::npos) cut = std::min(cut, at);
    auto name = name_or_none(std::string_view(s).substr(0, cut));
    // Such a text describes how the sound is captured, not a device, so the row shows its label
    // alone.
    if (name && (name->starts_with("tap") || name->starts_with("process loopback"))) return std::nullopt;
    return name;
}

// The rows must run from top to bottom. The index is a gap between rows, from 0 to the row count,
// with the dragged row still counted. For 20-point rows at 0, 20 and 40, a pointer at 25 gives
// index 1 and a line at 19; at 55 it gives 3 and a line at 61.
DropTarget drop_target(std::span<const w::Rect> rows, float pointer_y) {
    if (rows.empty()) return {};
    const float left = rows.front().x + 6;
    const float right = rows.front().right() - 6;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].centre().y > pointer_y) {
            const float y = rows[i].y - 1;
            return {i, std::pair{w::Vec2{left, y}, w::Vec2{right, y}}};
        }
    }
    const float y = rows.back().bottom() + 1;
    return {rows.size(), std::pair{w::Vec2{left, y}, w::Vec2{right, y}}};
}

// `to` is a gap index as drop_target gives it, counted before the row is taken out. A `from`
// outside the rows gives no order at all.
std::optional<std::vector<std::string>> reordered_projects(std::span<const std::string> row_ids, std::size_t from,
                                                           std::size_t to, std::span<const std::string> archived_ids) {
    if (from >= row_ids.size()) return std::nullopt;
    std::vector<std::string> ids(row_ids.begin(), row_ids.end());
    std::string moved = std::move(ids[from]);
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from));
    // Taking the row out moves the later gaps up by one. Moving A of A B C D to gap 2 leaves B C D
    // and inserts at 1: B A C D. A `to` equal to `from` or `from + 1` keeps the order.
    if (from < to) --to;
    ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(std::min(to, ids.size())), std::move(moved));
    // Archived projects have no row to drag but belong to the order, so they follow the visible
    // ones in the sequence given.
    ids.insert(ids.end(), archived_ids.begin(), archived_ids.end());
    return ids;
}

}  // namespace sorvik::ui::app
