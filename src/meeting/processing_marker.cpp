/*
 * Keeps a small text record of a process id, its start ticks and a crash count in a meeting
 * folder, and compares that record with the processes now running. Writing formats the struct and
 * hands the text to an atomic write; reading passes the file's text to a line parser that skips
 * what it does not understand. The start ticks are stored beside the id because the system reuses
 * ids, and 0 ticks mean unknown both in the file and in the comparison.
 */
#include "meeting/processing_marker.hpp"

#include <unistd.h>

#include <charconv>

#include <fmt/format.h>

#include "util/atomic.hpp"
#include "winsys/process.hpp"

namespace sorvik::meeting {

namespace fs = std::filesystem;

namespace {

// The whole text must be the number: "12x", " 12", an empty value and one too large for T all give
// nothing.
template <class T>
std::optional<T> number(std::string_view text) {
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::uint64_t start_ticks_of(std::uint32_t pid) {
    auto info = winsys::process_info(pid);
    return info ? info->start_ticks : 0;
}

}  // namespace

fs::path processing_marker_path(const MeetingEntry& m) { return m.dir / ".processing"; }

std::string processing_marker_text(const ProcessingMarker& marker) {
    return fmt::format("pid {}\nstart {}\ncrashes {}\n", marker.pid, marker.start_ticks, marker.crashes);
}

std::optional<ProcessingMarker> parse_processing_marker(std::string_view text) {
    ProcessingMarker marker;
    bool have_pid = false;
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        const auto space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
        if (key == "pid") {
            // A value that does not parse leaves have_pid as it was, so "pid abc" alone gives no
            // marker, while "pid 0" counts as one.
            if (auto v = number<std::uint32_t>(value)) {
                marker.pid = *v;
                have_pid = true;
            }
        } else if (key == "start") {
            if (auto v = number<std::uint64_t>(value)) marker.start_ticks = *v;
        } else if (key == "crashes") {
            if (auto v = number<std::uint32_t>(value)) marker.crashes = *v;
        }
    }
    if (!have_pid) return std::nullopt;
    return marker;
}

std::optional<ProcessingMarker> read_processing_marker(const MeetingEntry& m) {
    auto text = util::read_file(processing_marker_path(m));
    if (!text) return std::nullopt;
    return parse_processing_marker(*text);
}

Status write_processing_marker(const MeetingEntry& m, const ProcessingMarker& marker) {
    return util::write_atomic_within(m.dir, processing_marker_path(m), processing_marker_text(marker));
}

void remove_processing_marker(const MeetingEntry& m) {
    std::error_code ec;
    fs::remove(processing_marker_path(m), ec);
}

bool marker_process_alive(const ProcessingMarker& marker) {
    if (marker.pid == 0 || !winsys::process_running(marker.pid)) return false;
    if (marker.start_ticks == 0) return true;
    const std::uint64_t now = start_ticks_of(marker.pid);
    // Ticks that cannot be read now count as a match, so in doubt the process is taken to be
    // alive. With 500 in the marker and 900 now, the id belongs to another process.
    return now == 0 || now == marker.start_ticks;
}

ProcessingMarker marker_for_this_run(const std::optional<ProcessingMarker>& found) {
    const auto self = static_cast<std::uint32_t>(::getpid());
    return {self, start_ticks_of(self), found && found->pid == 0 ? found->crashes : 0};
}

}  // namespace sorvik::meeting
