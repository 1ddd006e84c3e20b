/*
 * Turns a transcript into a scrolling list of passages with chapter headings, and clicks on them
 * into play and edit requests. A frame runs in a fixed order: build_rows groups the lines if
 * needed, count_matches counts the find bar's hits on those rows, rows needed off screen are
 * pinned, and the virtual list draws what it must and reports what it skipped. Grouping, counts
 * and stamp are kept in the view between frames. Positions in the transcript, in the passages and
 * in the pieces of one passage are three separate numberings, converted before use.
 */
#include "ui/meetings/transcript_tab.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "ui/find/find.hpp"
#include "ui/meetings/line_editing.hpp"
#include "ui/widgets/shared.hpp"

namespace sorvik::ui::meetings {

namespace w = widgets;

namespace {

constexpr float kLineSize = 14.5f;
constexpr float kButtonHeight = 28;  // a button of the body size
constexpr double kMinLineSeconds = 0.5;
constexpr double kPassageTail = 0.5;
// Shorter than kPassageTail, so a passage played from a click is still tinted when its own
// playback stops.
constexpr double kPlayPastEnd = 0.3;

// Looks a line up by its id, while passage_holds_index takes its position in the transcript. Both
// are integers, so the compiler does not catch one passed for the other.
bool passage_holds(const model::Transcript& transcript, const render::TranscriptParagraph& passage, std::uint64_t id) {
    return std::ranges::any_of(passage.segments, [&](std::size_t i) {
        return i < transcript.segments.size() && transcript.segments[i].id == id;
    });
}

bool passage_holds_index(const render::TranscriptParagraph& passage, std::size_t index) {
    return std::ranges::find(passage.segments, index) != passage.segments.end();
}

// A new stamp for every transcript laid out: the row heights of one never serve another.
std::uint64_t next_stamp() {
    // Shared by the rows of all views and not locked, so calls must stay on one thread. The first
    // stamp handed out is 1.
    static std::uint64_t stamp = 0;
    return ++stamp;
}

void build_rows(TranscriptRows& rows, const meeting::MeetingEntry& entry, const model::Transcript& transcript,
                std::span<const model::Chapter> chapters) {
    // Only the two counts are compared, so a change that keeps both, such as a line's corrected
    // text, needs `built` cleared before it reaches the passages and the match counts.
    if (rows.built && rows.segments == transcript.segments.size() && rows.chapters == chapters.size()) return;
    rows.passages = render::group_paragraphs(entry, transcript, chapters);
    rows.segments = transcript.segments.size();
    rows.chapters = chapters.size();
    // With the query forgotten, count_matches sees a difference and counts the new passages; if
    // the find bar is empty, the zeros set below already are the right answer.
    rows.query.clear();
    rows.matches_before.assign(rows.passages.size() + 1, 0);
    rows.stamp = next_stamp();
    rows.built = true;
}

// The matches of `query` in each passage as drawn: its chapter headings' title and summary, then
// its lines. Counted once per query.
void count_matches(TranscriptRows& rows, const model::Transcript& transcript, std::span<const model::Chapter> chapters,
                   const std::u32string& query) {
    if (query == rows.query) return;
    rows.query = query;
    // One entry more than there are passages: entry n holds the matches before passage n and the
    // last entry the total, so any range of passages is a single subtraction.
    rows.matches_before.assign(rows.passages.size() + 1, 0);
    if (query.empty()) return;
    for (std::size_t n = 0; n < rows.passages.size(); ++n) {
        const render::TranscriptParagraph& passage = rows.passages[n];
        std::uint64_t matches = 0;
        for (const std::size_t c : passage.chapters) {
            // Headings out of range are skipped here as in draw_passage; counting one that is
            // never drawn would shift the numbers of the matches after it.
            if (c >= chapters.size()) continue;
            matches += find::match_count(base::trim_unicode_space(chapters[c].title), query);
            const std::string_view summary = base::trim_unicode_space(chapters[c].summary);
            if (!summary.empty()) matches += find::match_count(summary, query);
        }
        // A line's blank before it never holds a match of a trimmed query.
        for (const std::size_t i : passage.segments)
            if (i < transcript.segments.size())
                matches += find::match_count(base::trim_unicode_space(transcript.segments[i].text), query);
        // A running sum: passages with 2, 0 and 3 matches give 0, 2, 2, 5, and the third passage's
        // own share is 5 - 2 = 3.
        rows.matches_before[n + 1] = rows.matches_before[n] + matches;
    }
}

// The passage being heard at `position`: the last one starting at or before it, when it is still
// heard then.
std::optional<std::size_t> passage_at(const std::vector<render::TranscriptParagraph>& passages, double position) {
    // Needs the passages sorted by start. With starts 0, 10 and 20, position 12 finds the third as
    // the first one later, and one step back gives index 1; a position before the first start has
    // no passage.
    const auto it = std::upper_bound(passages.begin(), passages.end(), position,
                                     [](double p, const render::TranscriptParagraph& passage) { return p < passage.start; });
    if (it == passages.begin()) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(it - passages.begin()) - 1;
    if (!passage_playing(passages[n], position)) return std::nullopt;
    return n;
}

// The passage that holds the line at `index` (passages hold ascending runs of lines).
std::optional<std::size_t> passage_of_segment(const std::vector<render::TranscriptParagraph>& passages, std::size_t index) {
    const auto it = std::lower_bound(passages.begin(), passages.end(), index,
                                     [](const render::TranscriptParagraph& passage, std::size_t i) {
                                         return passage.segments.empty() || passage.segments.back() < i;
                                     });
    if (it != passages.end() && passage_holds_index(*it, index)) return static_cast<std::size_t>(it - passages.begin());
    // Reached when the passage found does not hold the line, as with a line left out of the
    // passages or runs out of order; the full scan then decides.
    for (std::size_t n = 0; n < passages.size(); ++n)
        if (passage_holds_index(passages[n], index)) return n;
    return std::nullopt;
}

// A passage's height before it is first drawn, from its length: a header, its lines at the
// width, and its chapter headings.
float estimated_height(const render::TranscriptParagraph& passage, float width) {
    constexpr float kCharWidth = 7.0f, kLineHeight = 21.0f, kHeaderAndPadding = 46.0f, kHeading = 64.0f;
    // The 20 is the passage frame's padding of 10 on both sides, and the floor of 1 keeps the
    // divisor positive in a very narrow window. At width 720 a line takes 100 characters, so a
    // text of size 250 makes 3 lines: 46 + 3 * 21 = 109 points, plus 64 per chapter heading.
    const float per_line = std::max(1.0f, (width - 20) / kCharWidth);
    const float lines = std::max(1.0f, std::ceil(static_cast<float>(passage.text.size()) / per_line));
    return kHeaderAndPadding + lines * kLineHeight + kHeading * static_cast<float>(passage.chapters.size());
}

}  // namespace

// Blank and out-of-range lines give no piece, so a place in the result is not a place in
// `passage.segments`; the piece's `segment` leads back to the transcript line.
std::vector<LinePiece> passage_pieces(const model::Transcript& transcript, const render::TranscriptParagraph& passage) {
    std::vector<LinePiece> pieces;
    std::string joined;
    for (const std::size_t index : passage.segments) {
        if (index >= transcript.segments.size()) continue;
        const std::string_view text = base::trim_unicode_space(transcript.segments[index].text);
        if (text.empty()) continue;
        // The joiner of the stored paragraphs decides the blank, so the view reads as "transcript.md".
        const std::size_t before = joined.size();
        // The joiner works on the whole text so far, and the slice from the old length is this
        // line with whatever was put before it. Strung together, the pieces give the full joined
        // text.
        render::append_joined(joined, text);
        pieces.push_back({index, joined.substr(before)});
    }
    return pieces;
}

bool line_playing(const model::Segment& line, double position) {
    if (position < 0) return false;
    // The end is exclusive and a very short line counts as half a second long: one from 10.0 to
    // 10.2 is lit until 10.5, long enough to be seen.
    return position >= line.start && position < std::max(line.end, line.start + kMinLineSeconds);
}

bool passage_playing(const render::TranscriptParagraph& passage, double position) {
    if (position < 0) return false;
    // The tail bridges short pauses: a passage from 3 to 8 still counts as playing at 8.4 but no
    // longer at 8.5.
    return passage.start <= position && position < passage.end + kPassageTail;
}

std::string_view line_hover(const model::Segment& line, bool editable) {
    // The user's own correction is named first, so a line with both marks reads as the user's; the
    // hint about clicks appears only on lines with neither mark.
    if (line.edited) return i18n::tr("Corrected by you");
    if (line.corrected) return i18n::tr("Corrected by the AI");
    if (editable) return i18n::tr("Click to play from here to the end of the passage · double-click to correct · right-click for more");
    return {};
}

// `index` goes into the widget ids, so it has to be the chapter's own position to keep the
// headings apart. The rectangle returned spans the whole heading, and transcript_tab scrolls to it
// on a chapter jump.
w::Rect chapter_heading(w::Gui& g, const model::Chapter& chapter, std::size_t index, const theme::Palette& colours,
                        PageRequests& requests) {
    const w::Body column = [&] {
        const std::string_view title = base::trim_unicode_space(chapter.title);
        const std::string_view summary = base::trim_unicode_space(chapter.summary);
        // A title alone stands on the middle of the play button beside it.
        if (summary.empty()) {
            const float height = w::text_size(g, title, {.size = 15.5f, .strong = true}).y;
            // A title 20 points high is lowered by (28 - 20) / 2 = 4; one taller than the button
            // is not moved.
            w::add_space(g, std::max(0.0f, (kButtonHeight - height) / 2));
        }
        find::highlighted_text(g, title, {.size = 15.5f, .strong = true}, false, fmt::format("chapter-title-{}", index));
        if (!summary.empty())
            find::highlighted_text(g, summary, {.color = colours.weak_text}, false,
                                   fmt::format("chapter-summary-{}", index));
    };
    const w::Body row = [&] {
        w::horizontal(g, [&] {
            // The request carries no end, unlike a click on a line, which gives the end of its
            // passage. A negative chapter start is raised to 0.
            if (w::button(g, fmt::format("\uE3D0 {}", render::short_time(chapter.start)),
                          {.id = fmt::format("chapter-play-{}", index), .frameless = true, .text_color = colours.primary,
                           .hint = std::string(i18n::tr("Play from here"))})
                    .clicked)
                requests.play_request = PlayRequest{std::max(0.0, chapter.start), std::nullopt};
            w::framed(g, {.id = fmt::format("chapter-text-{}", index)}, column);
        });
    };
    return w::framed(g, {.id = fmt::format("chapter-heading-{}", index)}, row).rect;
}

void transcript_tab(w::Gui& g, MeetingView& view, const TranscriptInput& input, const theme::Palette& colours,
                    PageRequests& requests) {
    if (!view.transcript) {
        view.pending_chapter.reset();  // nothing to scroll to
        w::empty_state(g, "\uE16E", i18n::tr("No transcript yet"), i18n::tr("Transcribe the recording to see who said what."));
        return;
    }
    const model::Transcript& transcript = *view.transcript;
    // While this is false an open correction box is not drawn, but its state stays in the view, so
    // the typed text comes back afterwards.
    const bool editable = !requests.busy && !requests.recording;
    std::span<const model::Chapter> chapters;
    if (view.analysis) chapters = view.analysis->chapters;
    TranscriptRows& rows = view.transcript_rows;
    // Has to run before count_matches, which counts over these passages and relies on the query
    // being cleared when they are rebuilt.
    build_rows(rows, view.entry, transcript, chapters);
    const std::vector<render::TranscriptParagraph>& passages = rows.passages;
    find::FindState& found = find::find_state();
    count_matches(rows, transcript, chapters, found.query);
    // Read before any row is drawn, since matches counted during drawing move it on. It is the
    // number of the first match in this list, with matches counted earlier in the frame coming
    // before it.
    const std::uint64_t counted_before = found.counted;

    // The rows drawn wherever they are: the one a chapter jump, the find bar or playback scrolls
    // to, and the one that holds the correction box or the open line menu.
    std::vector<std::size_t> pinned;
    if (view.pending_chapter) {
        for (std::size_t n = 0; n < passages.size(); ++n)
            if (std::ranges::find(passages[n].chapters, *view.pending_chapter) != passages[n].chapters.end())
                pinned.push_back(n);
    }
    if (found.scroll && !found.query.empty() && found.current >= counted_before) {
        const std::uint64_t at = found.current - counted_before;
        // Turns the current match into its passage. With sums 0, 2, 2, 5, match 2 (the third)
        // lands on the entry 5 and one step back gives passage 2, passing over passage 1, which
        // has none. A number at or past the total finds the end and pins nothing.
        const auto it = std::upper_bound(rows.matches_before.begin(), rows.matches_before.end(), at);
        if (it != rows.matches_before.begin() && it != rows.matches_before.end())
            pinned.push_back(static_cast<std::size_t>(it - rows.matches_before.begin()) - 1);
    }
    const bool following = input.playing && input.follow && input.position >= 0;
    // Pinned because playing_line is set only by drawing; a heard passage left undrawn off screen
    // could never be scrolled to.
    if (following)
        if (const auto heard = passage_at(passages, input.position)) pinned.push_back(*heard);
    if (editable && view.line_edit && !view.line_edit->ids.empty()) {
        // Only the first line's id is looked up, the same test draw_passage uses to show the box,
        // so the pinned row is the one with the box in it.
        for (std::size_t n = 0; n < passages.size(); ++n)
            if (passage_holds(transcript, passages[n], view.line_edit->ids.front())) pinned.push_back(n);
    }
    if (view.line_menu)
        if (const auto holding = passage_of_segment(passages, *view.line_menu)) pinned.push_back(*holding);

    // Filled while the rows are drawn and used after the list. It covers the text of the whole
    // passage, and stays empty in a pause between lines, so following then leaves the scroll
    // position alone.
    std::optional<w::Rect> playing_line;
    const float width = w::available_width(g);
    const auto draw_passage = [&](std::size_t n) {
        const render::TranscriptParagraph& passage = passages[n];
        for (const std::size_t chapter : passage.chapters) {
            if (chapter >= chapters.size()) continue;
            // The first heading 2 points below the top of the list (space() would pull it above).
            if (n == 0) w::add_space(g, 2);
            else w::space(g, 14);
            const w::Rect heading = chapter_heading(g, chapters[chapter], chapter, colours, requests);
            // Works only when the row is drawn, which the pinning above ensures for a passage that
            // holds the chapter.
            if (view.pending_chapter == chapter) w::scroll_to(g, heading);
            w::space(g, 4);
        }
        const bool tinted = passage_playing(passage, input.position);
        w::framed(g,
                  {.id = fmt::format("passage-{}", n),
                   .fill = tinted ? std::optional<w::Color>(theme::scaled(colours.primary_tint, 0.5f)) : std::nullopt,
                   .rounding = 10,
                   .padding = {10, 8}},
                  [&] {
                      const PassageContext context{.transcript = transcript, .passage = passage, .index = n,
                                                   .speakers = view.speakers, .editable = editable};
                      passage_header(g, context, colours, requests);
                      // The box replaces the lines: the early return skips their clicks and menu,
                      // and playing_line is not set, so following playback does not scroll to this
                      // passage while it is being corrected.
                      if (editable && view.line_edit && !view.line_edit->ids.empty() &&
                          passage_holds(transcript, passage, view.line_edit->ids.front())) {
                          line_editor(g, view, context, colours, requests);
                          return;
                      }
                      const std::vector<LinePiece> pieces = passage_pieces(transcript, passage);
                      const theme::Family family = w::script_family(passage.text);
                      // Each line is one or more spans: the find bar's hits are marked where
                      // they stand in the line, and every span of a line answers for the line.
                      std::vector<text::Span> spans;
                      std::vector<std::size_t> piece_of;
                      bool scroll_here = false;
                      for (std::size_t i = 0; i < pieces.size(); ++i) {
                          const model::Segment& line = transcript.segments[pieces[i].segment];
                          find::HighlightStyle style{.family = family, .size = kLineSize, .color = colours.text};
                          // The playing mark comes first, so a doubtful line loses its warning
                          // colour while it is heard. The warning needs a known confidence below
                          // 0.5, exactly 0.5 not included, and ends once the user has edited the
                          // line.
                          if (line_playing(line, input.position))
                              style.background = colours.primary_tint;
                          else if (line.confidence && *line.confidence < 0.5f && !line.edited)
                              style.color = colours.warning;
                          find::Highlighted marked = find::highlight(found, pieces[i].text, style, g.dark());
                          scroll_here = scroll_here || marked.scroll_to;
                          const text::SpanSense sense{static_cast<std::uint32_t>(i), std::string(line_hover(line, editable))};
                          for (text::Span& span : marked.spans) {
                              span.sense = sense;
                              spans.push_back(std::move(span));
                              piece_of.push_back(i);
                          }
                      }
                      // A passage with nothing but blank lines keeps its header and has no text,
                      // clicks or menu.
                      if (spans.empty()) return;
                      w::RichResponse r = w::rich_text(g, spans, {.id = fmt::format("passage-lines-{}", n),
                                                                  .line_spacing = 4});
                      if (scroll_here) w::scroll_to(g, r.response.rect);
                      // From spans to the lines they belong to.
                      for (std::optional<std::size_t>* at : {&r.clicked_span, &r.double_clicked_span, &r.secondary_clicked_span})
                          if (*at) *at = piece_of[**at];
                      // From here the three values are positions in `pieces`. Used before the
                      // conversion, a span number could pick the wrong line or run past the end of
                      // `pieces`.
                      if (r.clicked_span) {
                          const model::Segment& line = transcript.segments[pieces[*r.clicked_span].segment];
                          // Starts at the clicked line but stops with the passage: a line at 12 in
                          // a passage ending at 20 plays from 12 to 20.3.
                          requests.play_request = PlayRequest{line.start, passage.end + kPlayPastEnd};
                      }
                      // Opens the box on the whole passage, not just the line clicked. The edit is
                      // only queued, so `transcript` and `passages` stay valid for the rest of the
                      // frame.
                      if (editable && r.double_clicked_span)
                          requests.edits.emplace_back(
                              StartCorrecting{passage_ids(transcript, passage), passage_text(transcript, passage)});
                      // Stored as a transcript position in the view, because the menu needs it in
                      // later frames too, and set before context_menu so that the body below can
                      // already read it.
                      if (r.secondary_clicked_span) view.line_menu = pieces[*r.secondary_clicked_span].segment;
                      w::context_menu(g, fmt::format("passage-menu-{}", n), [&] {
                          // All passages share one line_menu, so this check keeps a passage's menu
                          // from acting on a line chosen in another.
                          if (view.line_menu && passage_holds_index(passage, *view.line_menu))
                              passage_menu(g, context, *view.line_menu, colours, requests);
                      });
                      for (const LinePiece& piece : pieces)
                          if (line_playing(transcript.segments[piece.segment], input.position)) playing_line = r.response.rect;
                  });
        w::space(g, 2);
    };
    // Only the passages on the screen are laid out; the others keep the find bar's running
    // count with the matches counted for the query.
    w::virtual_list(
        g, {.id = "transcript:" + view.id(), .count = passages.size(), .content = rows.stamp, .pinned = std::move(pinned)},
        [&](std::size_t n) { return estimated_height(passages[n], width); }, draw_passage,
        [&](std::size_t first, std::size_t last) {
            // Adds the matches of the undrawn passages from `first` up to, not including, `last`.
            // With sums 0, 2, 2, 5, skipping passages 1 and 2 adds 5 - 2 = 3; without it the
            // matches further down would get too low a number.
            if (!found.query.empty()) find::count_cached(found, rows.matches_before[last] - rows.matches_before[first]);
        });
    // A chapter jump wins over following playback until its scroll is done.
    if (view.pending_chapter) {
        // The jump is repeated for several frames, as estimated heights give way to drawn ones and
        // move the target. The limit also ends a jump to a chapter that no passage holds. The
        // frame count has to start at 0 for a new jump, or it is cut short.
        if (++view.pending_chapter_frames >= kChapterScrollFrames) view.pending_chapter.reset();
    } else if (input.playing && input.follow && playing_line) {
        w::scroll_to(g, *playing_line);
    }
    w::space(g, 30);
}

}  // namespace sorvik::ui::meetings
