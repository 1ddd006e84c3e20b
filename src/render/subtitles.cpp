#include "render/render.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "util/text.hpp"

namespace sorvik::render {

namespace {

// Cue text without blank lines: a blank line ends a cue in both formats, so the rest of a
// segment would otherwise be lost or read as a new cue. WebVTT also reads "&" and "<" as the
// start of entities and tags, and "-->" as a timing line; the entities below defuse all three.
std::string cue_text(std::string_view text, bool webvtt) {
    std::string lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!base::trim_unicode_space(line).empty()) {
            if (!lines.empty()) lines += '\n';
            lines += line;
        }
        start = end + 1;
    }
    if (!webvtt) return lines;
    return util::escape_markup(lines);
}

}  // namespace

std::string subtitle_cues(const meeting::MeetingEntry& m, const model::Transcript& transcript, bool webvtt) {
    std::string out = webvtt ? "WEBVTT\n\n" : "";
    std::size_t n = 1;
    for (const auto& segment : transcript.segments) {
        if (!webvtt) out += fmt::format("{}\n", n);
        ++n;
        out += cue_time(segment.start, webvtt) + " --> " + cue_time(segment.end, webvtt) + "\n";
        std::string name = speaker_label_name(transcript, m, segment.speaker);
        if (webvtt) name = cue_text(name, true);
        out += name + ": " + cue_text(base::trim_unicode_space(segment.text), webvtt) + "\n\n";
    }
    return out;
}

}  // namespace sorvik::render
