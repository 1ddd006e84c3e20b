// PowerPoint slide and relationship parts, and the package paths between them.
#include <algorithm>

#include "base/utf8.hpp"
#include "context/detail/office_common.hpp"
#include "context/office_parts.hpp"
#include "context/xml.hpp"

namespace sorvik::context::office {

namespace {

// A shape without a placeholder passes nullopt and a ph without a type arrives as "body"; both
// give false, so their text is kept.
bool is_dropped_placeholder(const std::optional<std::string>& type) {
    return type && (*type == "dt" || *type == "ftr" || *type == "hdr" || *type == "sldNum" || *type == "sldImg");
}

bool is_title_placeholder(const std::optional<std::string>& type) {
    return type && (*type == "title" || *type == "ctrTitle");
}

// Trailing "|" and white space, as left by the last cell of a row.
void strip_row_end(std::string& body) {
    // Takes one character off the end per pass. "A | B | " becomes "A | B", and "A |  | ", whose
    // second cell is empty, becomes "A". A row of empty cells loses the line break before it too,
    // and the one the caller adds then replaces it, so no blank line is left.
    while (!body.empty()) {
        // Steps back over at most three UTF-8 continuation bytes to reach the start of the last
        // character.
        std::size_t start = body.size() - 1;
        while (start > 0 && body.size() - start < 4 && (static_cast<unsigned char>(body[start]) & 0xC0) == 0x80) --start;
        const base::Utf8Char c = base::decode_utf8(body, start);
        // The decoded character must end exactly at the end of the text; a broken tail stops the
        // loop instead of being cut.
        const bool last_whole = c.valid && start + c.length == body.size();
        if (last_whole && (c.code == '|' || base::is_unicode_space(c.code))) body.resize(start);
        else break;
    }
}

}  // namespace

// Runs of text collect in `paragraph`, and only the closing p decides, from the placeholder and
// the cell flag, whether they go to the title, to the body or nowhere. An XML error ends the loop
// like the end of input: finished paragraphs are returned, an unfinished one is lost.
SlideText slide_text(std::string_view xml) {
    SlideText out;
    std::string paragraph;
    bool in_text = false;
    bool in_cell = false;
    std::size_t shape_depth = 0;
    std::optional<std::string> placeholder;
    xml::Reader reader(xml);
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof && e.kind != xml::EventKind::Error; e = reader.next()) {
        const std::string_view name = xml::local_name(e.name);
        switch (e.kind) {
            case xml::EventKind::Start:
            case xml::EventKind::Empty:
                if (name == "ph") {
                    // Tested before the Empty case below, because ph counts whether or not it is
                    // self-closing.
                    placeholder = xml::attribute(e, "type").value_or("body");
                    break;
                }
                if (e.kind == xml::EventKind::Empty) {
                    if (name == "br") paragraph += '\n';
                    break;
                }
                if (name == "sp" || name == "graphicFrame") {
                    // Only the outermost shape clears the placeholder, so a nested shape keeps the
                    // outer one's. Clearing at the start as well drops a ph met outside these
                    // shapes, which would otherwise label this one.
                    if (shape_depth == 0) placeholder.reset();
                    ++shape_depth;
                } else if (name == "t") {
                    in_text = true;
                } else if (name == "tbl") {
                    // Puts the first row on its own line instead of behind the preceding
                    // paragraph.
                    if (!out.body.empty() && out.body.back() != '\n') out.body += '\n';
                } else if (name == "tc") {
                    in_cell = true;
                }
                break;
            case xml::EventKind::Text:
            case xml::EventKind::EntityRef:
                if (in_text) xml::append_characters(paragraph, e);
                break;
            case xml::EventKind::End:
                if (name == "sp" || name == "graphicFrame") {
                    // The depth is unsigned: without the check an unmatched end would wrap it
                    // around.
                    if (shape_depth > 0) --shape_depth;
                    if (shape_depth == 0) placeholder.reset();
                } else if (name == "t") {
                    in_text = false;
                } else if (name == "tc") {
                    out.body += " | ";
                    in_cell = false;
                } else if (name == "tr") {
                    strip_row_end(out.body);
                    out.body += '\n';
                } else if (name == "p") {
                    // Copied before the buffer is cleared, and cleared before the early exit, so
                    // dropped text cannot leak into the next paragraph.
                    const std::string text(base::trim_unicode_space(paragraph));
                    paragraph.clear();
                    if (text.empty() || is_dropped_placeholder(placeholder)) break;
                    if (is_title_placeholder(placeholder)) {
                        if (!out.title.empty()) out.title += ' ';
                        out.title += text;
                    } else if (in_cell) {
                        // A cell's later paragraphs join with a space, but its first one follows
                        // the line break or "| " directly: cells "A" and "B1", "B2" give "A | B1
                        // B2".
                        if (!out.body.empty() && out.body.back() != '\n' && !out.body.ends_with("| ")) out.body += ' ';
                        out.body += text;
                    } else {
                        if (!out.body.empty() && out.body.back() != '\n') out.body += '\n';
                        out.body += text;
                    }
                }
                break;
            default:
                break;
        }
    }
    out.title = std::string(base::trim_unicode_space(out.title));
    out.body = std::string(base::trim_unicode_space(out.body));
    return out;
}

// Maps each Id to its target and kind. An element lacking Id or Target is skipped, and an XML
// error keeps what was read before it.
Relationships read_relationships(std::string_view xml) {
    Relationships out;
    xml::Reader reader(xml);
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof && e.kind != xml::EventKind::Error; e = reader.next()) {
        if ((e.kind != xml::EventKind::Start && e.kind != xml::EventKind::Empty) || xml::local_name(e.name) != "Relationship") continue;
        auto id = xml::attribute(e, "Id");
        auto target = xml::attribute(e, "Target");
        if (!id || !target) continue;
        std::string kind;
        if (auto type = xml::attribute(e, "Type")) {
            // Keeps the part of Type after the last slash, so a type ending in
            // "/relationships/slide" becomes "slide".
            const std::size_t slash = type->rfind('/');
            kind = slash == std::string::npos ? *type : type->substr(slash + 1);
        }
        // When an Id occurs twice, the later element wins.
        out.insert_or_assign(std::move(*id), Relationship{std::move(kind), std::move(*target)});
    }
    return out;
}

// `base` is a folder, not a part name: "ppt/slides" with "../media/a.png" gives "ppt/media/a.png".
// A target with a leading slash counts from the package root and only loses that slash.
std::string resolve_target(std::string_view base, std::string_view target) {
    if (target.starts_with('/')) return std::string(target.substr(1));
    std::vector<std::string_view> segments;
    auto add = [&](std::string_view path, bool relative) {
        std::size_t start = 0;
        // Ends because `start` moves past the last segment's end to size + 1.
        while (start <= path.size()) {
            std::size_t end = path.find('/', start);
            if (end == std::string_view::npos) end = path.size();
            const std::string_view seg = path.substr(start, end - start);
            if (!relative) {
                segments.push_back(seg);
            } else if (seg.empty() || seg == ".") {
            } else if (seg == "..") {
                // With nothing left to remove, ".." is ignored, so the result cannot climb above
                // the root.
                if (!segments.empty()) segments.pop_back();
            } else {
                segments.push_back(seg);
            }
            start = end + 1;
        }
    };
    // An empty base would add an empty segment and put a slash in front of the result.
    if (!base.empty()) add(base, false);
    add(target, true);
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i) out += '/';
        out += segments[i];
    }
    return out;
}

std::optional<std::uint32_t> slide_number(std::string_view entry_name) {
    const std::size_t slash = entry_name.rfind('/');
    const std::string_view file = slash == std::string_view::npos ? entry_name : entry_name.substr(slash + 1);
    // "slide" and ".xml" take nine characters, so the subtraction below cannot wrap; "slide12.xml"
    // has eleven and leaves the two digits.
    if (!file.starts_with("slide") || !file.ends_with(".xml") || file.size() < 9) return std::nullopt;
    const auto n = detail::parse_unsigned(file.substr(5, file.size() - 9));
    // Refuses a larger number rather than letting the cast cut it down to another slide's.
    if (!n || *n > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
}

// Keeps the order of `names`, so slide10 may come before slide2, and two entries with the same
// number both stay.
std::vector<std::pair<std::uint32_t, std::string>> pptx_slide_entries(const std::vector<std::string>& names) {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (const auto& name : names) {
        if (!name.starts_with("ppt/slides/") || name.find("/_rels/") != std::string::npos) continue;
        if (auto n = slide_number(name)) out.emplace_back(*n, name);
    }
    return out;
}

}  // namespace sorvik::context::office
