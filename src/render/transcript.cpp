/*
 * Turns a stored transcript into Markdown and writes it to the meeting's folder. Segments are
 * first grouped into paragraphs, each carrying the chapters that open at it as positions in the
 * chapter list; the renderer then prints those headings above the paragraph's text. Chapters come
 * from the stored analysis, so a transcript rendered before an analysis can be loaded has no
 * headings. Rewriting reloads the stored records and writes the transcript before the notes.
 */
#include "render/render.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "util/atomic.hpp"

namespace sorvik::render {

namespace {

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// Covers CJK punctuation, kana, ideographs and fullwidth forms. Hangul lies outside these ranges,
// so Korean pieces are still joined with a space.
bool is_cjk(char32_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

// `s` must not be empty, or size() - 1 wraps around. Steps back over at most three continuation
// bytes to the lead byte: in "a語" (4 bytes) it moves from index 3 to 1 and decodes there.
char32_t last_char(std::string_view s) {
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    return base::decode_utf8(s, start).code;
}

// The IEEE 754 total order as a signed integer key: -NaN < -inf < ... < -0 < +0 < ... < +NaN.
std::int64_t total_order_key(double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    // Flipping the bits below the sign reverses the order among negative values: -0.0 becomes -1,
    // just under the 0 of +0.0. Comparing the doubles directly would break the strict weak
    // ordering std::stable_sort needs as soon as a start is NaN.
    return bits < 0 ? bits ^ std::numeric_limits<std::int64_t>::max() : bits;
}

}  // namespace

void append_joined(std::string& text, std::string_view piece) {
    // The emptiness tests come first because last_char needs at least one byte.
    const bool cjk_seam = !text.empty() && !piece.empty() && is_cjk(last_char(text)) &&
                          is_cjk(base::decode_utf8(piece, 0).code);
    if (!text.empty() && !cjk_seam) text += ' ';
    text += piece;
}

std::vector<TranscriptParagraph> group_paragraphs(const meeting::MeetingEntry& m, const model::Transcript& transcript,
                                                  std::span<const model::Chapter> chapters) {
    std::vector<std::size_t> order(chapters.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions, not chapters, so the results still index the caller's list; chapters with
    // equal starts keep their list order.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return total_order_key(chapters[a].start) < total_order_key(chapters[b].start);
    });

    std::vector<TranscriptParagraph> paragraphs;
    // Chapters already reached but not yet attached to a paragraph. Blank segments are skipped
    // without taking them, so they wait for the next segment with text.
    std::vector<std::size_t> pending;
    std::size_t cursor = 0;
    for (std::size_t k = 0; k < transcript.segments.size(); ++k) {
        const model::Segment& segment = transcript.segments[k];
        while (cursor < order.size() && segment.start >= chapters[order[cursor]].start - 1.0) pending.push_back(order[cursor++]);
        std::string text = trimmed(segment.text);
        if (text.empty()) continue;
        // The gap runs from the previous segment's end: after an end at 100.0, a start at 129.9
        // joins and one at 130.0 does not. Overlapping speech gives a negative gap and joins too.
        if (!paragraphs.empty() && pending.empty() && segment.speaker == paragraphs.back().speaker &&
            segment.start - paragraphs.back().end < 30.0) {
            TranscriptParagraph& last = paragraphs.back();
            append_joined(last.text, text);
            last.end = segment.end;
            last.segments.push_back(k);
            continue;
        }
        paragraphs.push_back({segment.speaker, speaker_label_name(transcript, m, segment.speaker), std::move(text), {k},
                              std::move(pending), segment.start, segment.end});
        // A moved-from vector has unspecified contents; clearing it makes it surely empty for the
        // next paragraph.
        pending.clear();
    }
    while (cursor < order.size()) pending.push_back(order[cursor++]);
    // Chapters that no segment with text followed go to the last paragraph, so their headings
    // still appear, above its text. Without paragraphs they are dropped.
    if (!paragraphs.empty()) {
        auto& last = paragraphs.back().chapters;
        last.insert(last.end(), pending.begin(), pending.end());
    }
    return paragraphs;
}

std::string transcript_markdown(const meeting::MeetingEntry& m, const model::Transcript& transcript) {
    std::string out;
    meeting_header(out, m, std::string(i18n::tr("Transcript")) + " \u2014 " + meeting::display_title(m));
    const auto speakers = participant_list(m, transcript);
    if (!speakers.empty()) {
        out += "**";
        out += i18n::tr("Speakers");
        out += ":** ";
        for (std::size_t i = 0; i < speakers.size(); ++i) out += (i ? ", " : "") + speakers[i];
        out += "\n\n";
    }
    out += "---\n\n";
    const auto analysis = meeting::load_analysis(m);
    const std::vector<model::Chapter> chapters = analysis ? analysis->chapters : std::vector<model::Chapter>{};
    for (const auto& p : group_paragraphs(m, transcript, chapters)) {
        for (std::size_t c : p.chapters) {
            const auto& chapter = chapters[c];
            out += "## `" + short_time(chapter.start) + "` " + trimmed(chapter.title) + "\n\n";
            if (const std::string summary = trimmed(chapter.summary); !summary.empty()) out += "_" + summary + "_\n\n";
        }
        // The two spaces before the newline are a Markdown hard line break, keeping the text on
        // its own line under the name.
        out += "`" + long_time(p.start) + "` **" + p.name + "**  \n" + p.text + "\n\n";
    }
    const std::string engine = transcript.engine.empty() ? std::string("Sorvik") : transcript.engine;
    out += "---\n*" + i18n::tr_args("Transcribed with {engine}.", {{"engine", engine}}) + "*\n";
    return out;
}

Status write_transcript_md(const meeting::MeetingEntry& m, const model::Transcript& transcript) {
    return util::write_atomic_within(m.dir, meeting::transcript_md_path(m), transcript_markdown(m, transcript));
}

Status rewrite_meeting_files(const meeting::MeetingEntry& m) {
    const auto transcript = meeting::load_transcript(m);
    if (!transcript) return {};
    // A failed transcript write returns here, leaving the notes untouched.
    SORVIK_TRY_VOID(write_transcript_md(m, *transcript));
    const auto analysis = meeting::load_analysis(m);
    if (!analysis) return {};
    std::vector<ExtractedFile> context;
    for (const auto& path : meeting::context_files(m)) context.push_back({base::utf8_lossy(path.filename().string()), {}});
    return write_notes_md(m, *transcript, *analysis, context);
}

}  // namespace sorvik::render
