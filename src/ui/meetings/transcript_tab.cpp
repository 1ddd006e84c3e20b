#include "ui/meetings/transcript_tab.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/find/find.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

constexpr float kLineSize = 14.5f;
constexpr double kMinLineSeconds = 0.5;
constexpr double kPassageTail = 0.5;
constexpr double kPlayPastEnd = 0.3;

}  // namespace

std::vector<LinePiece> passage_pieces(const model::Transcript& transcript, const render::TranscriptParagraph& passage) {
    std::vector<LinePiece> pieces;
    std::string joined;
    for (const std::size_t index : passage.segments) {
        if (index >= transcript.segments.size()) continue;
        const std::string_view text = base::trim_unicode_space(transcript.segments[index].text);
        if (text.empty()) continue;
        // The joiner of the stored paragraphs decides the blank, so the view reads as "transcript.md".
        const std::size_t before = joined.size();
        render::append_joined(joined, text);
        pieces.push_back({index, joined.substr(before)});
    }
    return pieces;
}

bool line_playing(const model::Segment& line, double position) {
    if (position < 0) return false;
    return position >= line.start && position < std::max(line.end, line.start + kMinLineSeconds);
}

bool passage_playing(const render::TranscriptParagraph& passage, double position) {
    if (position < 0) return false;
    return passage.start <= position && position < passage.end + kPassageTail;
}

std::string_view line_hover(const model::Segment& line, bool editable) {
    if (line.edited) return i18n::tr("Corrected by you");
    if (line.corrected) return i18n::tr("Corrected by the AI");
    if (editable) return i18n::tr("Click to play from here to the end of the passage");
    return {};
}

void chapter_heading(w::Gui& g, const model::Chapter& chapter, std::size_t index, const theme::Palette& colours,
                     PageRequests& requests) {
    w::horizontal(g, [&] {
        if (w::button(g, fmt::format("\uE3D0 {}", render::short_time(chapter.start)),
                      {.id = fmt::format("chapter-play-{}", index), .frameless = true, .text_color = colours.primary,
                       .hint = std::string(i18n::tr("Play from here"))})
                .clicked)
            requests.play_request = PlayRequest{std::max(0.0, chapter.start), std::nullopt};
        w::Body column = [&] {
            const std::string_view title = base::trim_unicode_space(chapter.title);
            find::highlighted_text(g, title, {.size = 15.5f, .strong = true}, false, fmt::format("chapter-title-{}", index));
            const std::string_view summary = base::trim_unicode_space(chapter.summary);
            if (!summary.empty())
                find::highlighted_text(g, summary, {.color = colours.weak_text}, false,
                                       fmt::format("chapter-summary-{}", index));
        };
        w::framed(g, {.id = fmt::format("chapter-text-{}", index)}, column);
    });
}

void transcript_tab(w::Gui& g, MeetingView& view, const TranscriptInput& input, const theme::Palette& colours,
                    PageRequests& requests) {
    if (!view.transcript) {
        w::empty_state(g, "\uE16E", i18n::tr("No transcript yet"), i18n::tr("Transcribe the recording to see who said what."));
        return;
    }
    const model::Transcript& transcript = *view.transcript;
    const bool editable = !requests.busy && !requests.recording;
    std::span<const model::Chapter> chapters;
    if (view.analysis) chapters = view.analysis->chapters;
    const std::vector<render::TranscriptParagraph> passages = render::group_paragraphs(view.entry, transcript, chapters);
    std::optional<w::Rect> playing_line;
    for (std::size_t n = 0; n < passages.size(); ++n) {
        const render::TranscriptParagraph& passage = passages[n];
        for (const std::size_t chapter : passage.chapters) {
            if (chapter >= chapters.size()) continue;
            w::space(g, n == 0 ? 2 : 14);
            chapter_heading(g, chapters[chapter], chapter, colours, requests);
            w::space(g, 4);
        }
        const bool tinted = passage_playing(passage, input.position);
        w::framed(g,
                  {.id = fmt::format("passage-{}", n),
                   .fill = tinted ? std::optional<w::Color>(theme::scaled(colours.primary_tint, 0.5f)) : std::nullopt,
                   .rounding = 10,
                   .padding = {10, 8}},
                  [&] {
                      const w::Color dot = theme::speaker_color(passage.speaker, g.dark());
                      w::horizontal(g, [&] {
                          if (w::button(g, render::short_time(passage.start),
                                        {.id = fmt::format("passage-time-{}", n), .frameless = true,
                                         .text_color = colours.faint_text})
                                  .clicked)
                              requests.play_request = PlayRequest{passage.start, passage.end + kPlayPastEnd};
                          w::color_dot(g, dot, 10, fmt::format("passage-dot-{}", n));
                          w::label(g, passage.name,
                                   {.color = dot, .strong = true, .family = w::script_family(passage.name)});
                      });
                      const std::vector<LinePiece> pieces = passage_pieces(transcript, passage);
                      const theme::Family family = w::script_family(passage.text);
                      std::vector<text::Span> spans;
                      spans.reserve(pieces.size());
                      for (std::size_t i = 0; i < pieces.size(); ++i) {
                          const model::Segment& line = transcript.segments[pieces[i].segment];
                          text::Span span;
                          span.text = pieces[i].text;
                          span.style.font = {.family = family, .size = kLineSize};
                          span.style.color = colours.text;
                          if (line_playing(line, input.position)) {
                              span.style.background = colours.primary_tint;
                          } else if (line.confidence && *line.confidence < 0.5f && !line.edited) {
                              span.style.color = colours.warning;
                          }
                          span.sense = text::SpanSense{static_cast<std::uint32_t>(i), std::string(line_hover(line, editable))};
                          spans.push_back(std::move(span));
                      }
                      if (spans.empty()) return;
                      const w::RichResponse r = w::rich_text(g, spans, {.id = fmt::format("passage-lines-{}", n),
                                                                        .line_spacing = 4});
                      if (r.clicked_span) {
                          const model::Segment& line = transcript.segments[pieces[*r.clicked_span].segment];
                          requests.play_request = PlayRequest{line.start, passage.end + kPlayPastEnd};
                      }
                      for (const LinePiece& piece : pieces)
                          if (line_playing(transcript.segments[piece.segment], input.position)) playing_line = r.response.rect;
                  });
        w::space(g, 2);
    }
    if (input.playing && input.follow && playing_line) w::scroll_to(g, *playing_line);
    w::space(g, 30);
}

}  // namespace sorvik::ui::meetings
