// OpenDocument "content.xml" to text. Names are compared whole, with their usual prefixes.
#include <algorithm>

#include "base/utf8.hpp"
#include "context/detail/office_common.hpp"
#include "context/office_parts.hpp"
#include "context/xml.hpp"

namespace sorvik::context::office {

// Turns the event stream of one OpenDocument content part into plain text in a single forward
// pass. Characters gather in `paragraph` while a paragraph or heading is open, and the end of the
// outermost one trims them and writes them to `out`, as a line or as a piece of a table row.
// Cells, rows and slides write their separators straight to `out`, so the result keeps document
// order. A parser error stops the pass and is returned beside the text gathered so far.
Walk walk_odf_content(std::string_view xml, bool presentation) {
    Walk result;
    std::string& out = result.text;
    std::string paragraph;
    std::size_t paragraph_depth = 0;
    bool heading = false;
    std::uint64_t level = 1;
    bool in_cell = false;
    std::size_t skip_depth = 0;
    std::uint64_t slides = 0;
    xml::Reader reader(xml);
    while (true) {
        const xml::Event e = reader.next();
        if (e.kind == xml::EventKind::Eof) break;
        if (e.kind == xml::EventKind::Error) {
            result.error = std::string(e.text);
            break;
        }
        // Nested starts are counted so that the skip ends with the element that opened it, not
        // with the first inner end. An Empty event has no matching End and so leaves the depth
        // alone.
        if (skip_depth > 0) {
            // Change-tracking records and comments: deleted text and remarks are not content.
            if (e.kind == xml::EventKind::Start) ++skip_depth;
            else if (e.kind == xml::EventKind::End) --skip_depth;
            continue;
        }
        const std::string_view name = e.name;
        switch (e.kind) {
            case xml::EventKind::Start:
                if (name == "text:tracked-changes" || name == "office:annotation") {
                    skip_depth = 1;
                } else if (name == "text:p" || name == "text:h") {
                    // Paragraphs can nest, for example through a text box. The outermost one alone
                    // clears the buffer and sets heading and level; clearing for an inner one
                    // would lose the words before it.
                    if (paragraph_depth == 0) {
                        paragraph.clear();
                        heading = name == "text:h";
                        level = 1;
                        if (heading) {
                            if (auto a = xml::attribute(e, "outline-level")) level = detail::parse_unsigned(*a).value_or(1);
                        }
                    }
                    ++paragraph_depth;
                } else if (name == "table:table-cell") {
                    in_cell = true;
                } else if (name == "draw:page" && presentation) {
                    ++slides;
                    out += "\n\n## Slide " + std::to_string(slides);
                    if (auto page_name = xml::attribute(e, "draw:name")) {
                        std::string lower = *page_name;
                        for (char& c : lower) {
                            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
                        }
                        // A page named "Intro" gives "## Slide 2: Intro", while "Page2" or "page2"
                        // gives just "## Slide 2", since such a name would only repeat the number.
                        if (!lower.starts_with("page")) out += ": " + *page_name;
                    }
                    out += '\n';
                } else if (name == "presentation:notes") {
                    out += "Speaker notes: ";
                }
                break;
            case xml::EventKind::Empty:
                if (name == "text:s") {
                    std::uint64_t count = 1;
                    if (auto c = xml::attribute(e, "text:c")) count = detail::parse_unsigned(*c).value_or(1);
                    // The count comes from the document, so it is capped: `text:c="5000"` adds 16
                    // spaces. An unreadable count adds one.
                    paragraph.append(static_cast<std::size_t>(std::min<std::uint64_t>(count, 16)), ' ');
                } else if (name == "text:tab") {
                    paragraph += '\t';
                } else if (name == "text:line-break") {
                    paragraph += '\n';
                } else if (name == "table:table-cell") {
                    // A self-closed cell has no End event, so its separator is written here to
                    // keep later cells in their columns.
                    out += " | ";
                }
                break;
            case xml::EventKind::Text:
            case xml::EventKind::EntityRef:
                if (paragraph_depth > 0) xml::append_characters(paragraph, e);
                break;
            case xml::EventKind::End:
                if (name == "text:p" || name == "text:h") {
                    if (paragraph_depth > 1) {
                        --paragraph_depth;
                        break;
                    }
                    paragraph_depth = 0;
                    const std::string_view text = base::trim_unicode_space(paragraph);
                    if (text.empty()) break;
                    if (in_cell) {
                        out += text;
                        out += ' ';
                    } else {
                        // Outline level 9 becomes six "#" and level 0 becomes one.
                        if (heading) out += std::string(static_cast<std::size_t>(std::clamp<std::uint64_t>(level, 1, 6)), '#') + " ";
                        out += text;
                        out += '\n';
                    }
                } else if (name == "table:table-cell") {
                    out += "| ";
                    in_cell = false;
                } else if (name == "table:table-row" || name == "table:table") {
                    out += '\n';
                }
                break;
            default:
                break;
        }
    }
    return result;
}

}  // namespace sorvik::context::office
