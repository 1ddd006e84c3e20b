/*
 * Shows where a meeting came from, what it occupies on disk, which engines worked on it, and the
 * end of its log. Values from the record are formatted on each call, while those that need the
 * folder come from folder_facts, which keeps them in the view for about two seconds. The text
 * functions only build strings, and details_tab lays them out as rows. Its one possible effect is
 * a request to remove the audio, left for the caller.
 */
#include "ui/meetings/details_tab.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "i18n/i18n.hpp"
#include "llm/llm.hpp"
#include "render/render.hpp"
#include "ui/meetings/language.hpp"
#include "ui/widgets/shared.hpp"
#include "util/atomic.hpp"
#include "util/text.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

// Bounds the labels laid out in a frame, however long the log grows.
constexpr std::size_t kLogLines = 60;

constexpr float kKeyWidth = 140, kKeyGap = 16;

// The key and its value on one line (the value wraps below its own start); the values of all
// rows start at one column, unless a key is wider than it.
void details_row(w::Gui& g, std::string_view key, std::string_view value, const theme::Palette& colours,
                 const w::Body& after = {}) {
    w::horizontal(
        g,
        [&] {
            w::label(g, key, {.color = colours.weak_text});
            // Fills up to the common column: a key 100 points wide is followed by 56 points (156 -
            // 100). One of 150 would leave 6, so the minimum gap of 16 applies and its value
            // starts further right.
            w::space(g, std::max(kKeyGap, kKeyWidth + kKeyGap - w::text_size(g, key).x));
            w::label(g, value, {.wrap = true, .family = w::script_family(value)});
            if (after) after();
        },
        16);
    w::space(g, 6);
}

}  // namespace

// Tells three cases apart. Without files, a record that lists tracks means the audio was removed,
// and one that lists none gives an empty string, which the caller shows as a dash. With files, the
// tracks are listed from the record, not from the folder.
std::string audio_row_text(const model::MeetingMeta& meta, bool track_files_exist) {
    if (!track_files_exist) return meta.tracks.empty() ? std::string() : std::string(i18n::tr("Removed to save space"));
    std::string out;
    for (const model::TrackInfo& track : meta.tracks) {
        if (!out.empty()) out += ", ";
        out += fmt::format("{} ({})", track.file, util::format_duration(track.duration_secs));
    }
    return out;
}

std::string usage_text(const storage::MeetingUsage& usage) {
    std::string parts;
    // Parts of zero bytes are left out, and the separator is added only before a part that follows
    // another, so none leads or trails.
    const auto part = [&](std::string_view label, std::uint64_t bytes) {
        if (bytes == 0) return;
        if (!parts.empty()) parts += "  ·  ";
        parts += fmt::format("{} {}", label, storage::format_size(bytes));
    };
    part(i18n::tr("audio"), usage.audio_bytes);
    part(i18n::tr("attached files"), usage.context_bytes);
    part(i18n::tr("transcripts and notes"), usage.other_bytes);
    part(i18n::tr("scratch files"), usage.work_bytes);
    return fmt::format("{}: {}", storage::format_size(usage.total()), parts);
}

// Splits first and trims afterwards. "a\r\nb\n" gives "a" and "b": the final newline adds no empty
// line, but a blank line in the middle is kept.
std::vector<std::string> log_tail(std::string_view text, std::size_t count) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        begin = end + 1;
    }
    // The size check keeps the iterator arithmetic inside the vector. With a count of 2, the lines
    // a, b, c become b, c.
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

// Only the first colon separates, so anything after a second one stays in the shown remainder.
// Without a colon, substr takes the whole text as the id. An unrecognised id returns the stored
// text unchanged, and an id with nothing after its colon gives the label alone.
std::string backend_text(std::string_view stored) {
    const std::size_t colon = stored.find(':');
    const std::string_view id = stored.substr(0, colon);
    const std::optional<llm::ProviderKind> kind = llm::parse_provider(id);
    if (!kind) return std::string(stored);
    std::string out(llm::provider_label(*kind));
    if (colon != std::string_view::npos && colon + 1 < stored.size()) out += fmt::format(" · {}", stored.substr(colon + 1));
    return out;
}

namespace {

constexpr auto kFolderFactsAge = std::chrono::seconds(2);

// Rereads the folder when there are no facts yet or they are two seconds old, which spares the
// disk on every frame. The cache is filled through a const view, so a call that looks like a read
// does modify shared state. The returned reference is valid until the next refresh.
const MeetingView::FolderFacts& folder_facts(const MeetingView& view, w::Instant now) {
    // The last test covers a clock that has gone backwards: the age would be negative and the old
    // facts would otherwise stay until it caught up.
    if (!view.folder_facts || now - view.folder_facts->read_at >= kFolderFactsAge || now < view.folder_facts->read_at) {
        MeetingView::FolderFacts facts{.read_at = now,
                                       .track_files = !meeting::audio_tracks(view.entry).empty(),
                                       .has_transcript = storage::has_transcript(view.entry),
                                       .usage = storage::meeting_usage(view.entry)};
        // If the log cannot be read, the field stays empty and the tab leaves out the whole
        // section.
        if (auto log = util::read_file(view.folder() / "log.txt")) facts.log = std::move(*log);
        view.folder_facts = std::move(facts);
    }
    return *view.folder_facts;
}

}  // namespace

void details_tab(w::Gui& g, const MeetingView& view, const theme::Palette& colours, PageRequests& requests) {
    const model::MeetingMeta& meta = view.entry.meta;
    const MeetingView::FolderFacts& facts = folder_facts(view, g.now());
    const std::string dash = "-";
    details_row(g, i18n::tr("Folder"), view.folder().string(), colours);
    const std::string source =
        std::holds_alternative<model::Imported>(meta.source)
            ? i18n::tr_args("Imported from {path}", {{"path", std::get<model::Imported>(meta.source).original.string()}})
            : std::string(i18n::tr("Recorded by Sorvik"));
    details_row(g, i18n::tr("Source"), source, colours);
    const std::string audio = audio_row_text(meta, facts.track_files);
    details_row(g, i18n::tr("Audio"), audio.empty() ? dash : audio, colours);
    const storage::MeetingUsage& usage = facts.usage;
    bool remove_audio = false;
    details_row(g, i18n::tr("Space used"), usage_text(usage), colours, [&] {
        // Removal is offered only once a transcript exists, since without one the audio is still
        // needed to make it. Both tests precede the button call, so otherwise no button is drawn.
        if (usage.audio_bytes > 0 && facts.has_transcript &&
            w::button(g, i18n::tr("Remove the audio"), {.id = "details-remove-audio", .text_size = w::kSmallSize})
                .clicked)
            remove_audio = true;
    });
    details_row(g, i18n::tr("Language"), meta.language ? language_name(*meta.language) : dash, colours);
    details_row(g, i18n::tr("Speech-to-text"), meta.stt_engine.value_or(dash), colours);
    details_row(g, i18n::tr("Notes written by"), meta.llm_backend ? backend_text(*meta.llm_backend) : dash, colours);
    if (!meta.events.empty()) {
        w::section_heading(g, "\uE2F2", i18n::tr("Recording events"));
        for (std::size_t i = 0; i < meta.events.size(); ++i) {
            const model::RecEvent& event = meta.events[i];
            w::horizontal(g, [&] {
                w::label(g, render::short_time(event.at_secs),
                         {.color = colours.faint_text, .size = w::kMonospaceSize, .family = theme::Family::Monospace});
                w::label(g, event.message, {.wrap = true, .family = w::script_family(event.message)});
            });
        }
    }
    if (facts.log) {
        w::section_heading(g, "\uEAE8", i18n::tr("Log"));
        for (const std::string& line : log_tail(*facts.log, kLogLines))
            w::label(g, line, {.color = colours.weak_text, .size = w::kSmallSize, .family = w::script_family(line)});
    }
    // Raised after the last row, so a click does not cut the frame's drawing short.
    if (remove_audio) requests.remove_audio_request = view.folder();
}

}  // namespace sorvik::ui::meetings
