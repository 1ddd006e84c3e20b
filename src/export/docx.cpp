/*
 * Turns Markdown into a Word document. write_docx has docx_parts parse the text into blocks and
 * build the package's XML parts as strings, then zips them in memory and writes the bytes to the
 * output path. docx_body visits each block with a BodyWriter, which appends to one growing string;
 * lists and quotes call docx_body again for the blocks inside them, one depth further in. No XML
 * tree is built: tags are joined as plain text, so document text has to pass through xml_escape,
 * and quote_styled relies on the exact spelling of the tags the other functions emit.
 */
#include "export/export.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/utf8.hpp"
#include "util/atomic.hpp"
#include "util/local_time.hpp"
#include "util/zip.hpp"

namespace sorvik::export_ {

namespace {

// Stands at the very start of each part, since an XML declaration may have nothing before it, not
// even white space.
constexpr std::string_view kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Indent per nesting level in twentieths of a point, the unit of w:ind: 360 is 18 points, a
// quarter of an inch.
constexpr std::uint32_t kIndentUnit = 360;

// Every part needs a content type here. The .rels files are covered by their extension; the
// document, the styles and the core properties have an Override, because the plain
// "application/xml" default would not tell Word what they are. Part names begin with a slash here
// but not in the zip entries, so a part added or renamed in docx_parts must be changed in both
// places.
constexpr std::string_view kContentTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "<Override PartName=\"/word/styles.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "</Types>";

// Where a reader starts: it finds the main document and the core properties through these
// relationships, not through fixed paths. Targets are relative to the package root.
constexpr std::string_view kPackageRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/>"
    "</Relationships>";

// Ties the styles to the document; without it the style names in the paragraphs would resolve to
// nothing. The target is relative to the "word" folder.
constexpr std::string_view kDocumentRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
    "</Relationships>";

// The w:styleId values are the names the code below refers to (Title, Heading1 to Heading3, Quote,
// Code, Table), so a rename has to be made on both sides. Font sizes are in half points, so 21 is
// 10.5 points; line spacing is in 240ths of a line, so 300 is 1.25 lines.
constexpr std::string_view kStyles =
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">\n"
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:eastAsia=\"Yu Gothic\" "
    "w:cs=\"Calibri\"/><w:sz w:val=\"21\"/><w:szCs w:val=\"21\"/><w:lang w:val=\"en-US\" w:eastAsia=\"ja-JP\"/></w:rPr>"
    "</w:rPrDefault>\n"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"100\" w:line=\"300\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault>"
    "</w:docDefaults>\n"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:spacing w:after=\"160\"/></w:pPr><w:rPr><w:b/>"
    "<w:sz w:val=\"36\"/><w:szCs w:val=\"36\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before=\"320\" w:after=\"100\"/>"
    "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"4\" w:space=\"2\" w:color=\"D9DCE4\"/></w:pBdr>"
    "<w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:color w:val=\"1C1E24\"/><w:sz w:val=\"28\"/>"
    "<w:szCs w:val=\"28\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before=\"220\" w:after=\"80\"/>"
    "<w:outlineLvl w:val=\"1\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:spacing w:before=\"160\" w:after=\"60\"/>"
    "<w:outlineLvl w:val=\"2\"/></w:pPr><w:rPr><w:b/><w:sz w:val=\"22\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Quote\"><w:name w:val=\"Quote\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:ind w:left=\"400\"/></w:pPr><w:rPr><w:i/><w:color w:val=\"555A6A\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"paragraph\" w:styleId=\"Code\"><w:name w:val=\"Code\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:spacing w:after=\"0\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/>"
    "<w:sz w:val=\"18\"/></w:rPr></w:style>\n"
    "<w:style w:type=\"table\" w:styleId=\"Table\"><w:name w:val=\"Meeting table\"/><w:tblPr><w:tblCellMar>"
    "<w:top w:w=\"40\" w:type=\"dxa\"/><w:bottom w:w=\"40\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style>\n"
    "</w:styles>";

constexpr std::string_view kDocumentStart =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><w:body>";
// The section properties must be the last child of the body, so they are part of the closing text.
// The page is A4 with margins of 1134 twentieths of a point, about 2 cm.
constexpr std::string_view kDocumentEnd =
    "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"1134\" w:bottom=\"1134\" "
    "w:left=\"1134\" w:header=\"567\" w:footer=\"567\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";

// The characters XML 1.0 allows. The others, such as most control characters and U+FFFE, can't be
// written even as a numeric reference, and a single one makes the whole part unreadable.
bool xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// A quote's paragraphs take the Quote style unless they carry a style of their own; empty
// paragraphs (such as the one after a table) stay as they are.
std::string quote_styled(std::string_view xml) {
    // The closing bracket matters: it keeps the search from stopping at "<w:pPr>" or at the
    // self-closed "<w:p/>". Text in the document can't match either, because its "<" was escaped
    // before it got here.
    constexpr std::string_view kOpen = "<w:p>";
    constexpr std::string_view kStyle = "<w:pStyle w:val=\"Quote\"/>";
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = xml.find(kOpen, pos);
        if (at == std::string_view::npos) break;
        const std::size_t after = at + kOpen.size();
        out += xml.substr(pos, after - pos);
        const std::string_view rest = xml.substr(after);
        if (rest.starts_with("<w:pPr>")) {
            const std::size_t end = rest.find("</w:pPr>");
            // A style already present wins, which keeps headings and code as they are and leaves
            // the paragraphs of an inner quote, styled by an earlier call, from getting a second
            // one.
            if (rest.substr(0, end).find("<w:pStyle") == std::string_view::npos) {
                // The style goes in front of the existing properties because w:pStyle has to be
                // the first child of w:pPr. The opening tag has just been written anew, so copying
                // resumes 7 characters on, past the original "<w:pPr>".
                out += "<w:pPr>";
                out += kStyle;
                pos = after + 7;
                continue;
            }
        } else if (rest.starts_with("<w:r>")) {
            out += "<w:pPr>";
            out += kStyle;
            out += "</w:pPr>";
        }
        pos = after;
    }
    out += xml.substr(pos);
    return out;
}

// Writes each item as a marker paragraph followed by the rest of its blocks. At depth 0 the marker
// paragraph is indented by 360; later paragraphs of the item go through docx_body at depth 1 and
// get the same 360, while a nested list gets 720.
void list_block(const markdown::List& list, std::uint32_t depth, std::string& out) {
    for (std::size_t i = 0; i < list.items.size(); ++i) {
        const markdown::ListItem& item = list.items[i];
        std::string marker;
        // A task box takes the place of the number or bullet, but the item still counts: in an
        // ordered list starting at 3, a plain item after one task item is "4. ".
        if (item.task == markdown::TaskMark::Open) marker = "\u2610 ";
        else if (item.task == markdown::TaskMark::Done) marker = "\u2611 ";
        else if (list.ordered) marker = fmt::format("{}. ", list.start + i);
        else marker = "\u2022 ";
        const std::uint32_t indent = (depth + 1) * kIndentUnit;
        // True until the item's marker has been written, so that it appears once however many
        // blocks the item has.
        bool pending = true;
        for (const markdown::Block& block : item.blocks) {
            if (!pending || std::holds_alternative<markdown::List>(block.value)) {
                docx_body(std::span(&block, 1), depth + 1, out);
            } else if (const auto* p = std::get_if<markdown::Paragraph>(&block.value)) {
                out += docx_paragraph(std::nullopt, indent, marker, p->spans);
                pending = false;
            } else {
                // A table, quote, heading or code block can't carry the marker in its own first
                // line, so the marker gets a paragraph to itself above it.
                out += docx_paragraph(std::nullopt, indent, marker, {});
                docx_body(std::span(&block, 1), depth + 1, out);
                pending = false;
            }
        }
        // An item without blocks still shows its marker, which keeps the numbering free of visible
        // gaps.
        if (pending) out += docx_paragraph(std::nullopt, indent, marker, {});
    }
}

// The visitor for one block, with an overload for each kind of block, so a new kind fails to
// compile until it is handled here. It holds a reference to the caller's string and must not
// outlive it.
struct BodyWriter {
    std::uint32_t depth;
    std::string& out;

    void operator()(const markdown::Heading& h) {
        static constexpr std::string_view kStyles[] = {"Title", "Heading1", "Heading2", "Heading3"};
        // The first Markdown level becomes the title, so the rest shift by one: level 2 is
        // Heading1, level 4 is Heading3, and deeper levels also end at Heading3.
        out += docx_paragraph(kStyles[std::clamp(h.level, 1, 4) - 1], 0, {}, h.spans);
    }
    void operator()(const markdown::Paragraph& p) { out += docx_paragraph(std::nullopt, depth * kIndentUnit, {}, p.spans); }
    void operator()(const markdown::List& list) { list_block(list, depth, out); }
    void operator()(const markdown::Quote& q) {
        // Written to a string of its own so that quote_styled restyles the quote's paragraphs and
        // not what already stands in the output. Its paragraphs carry a direct indent from their
        // depth, which takes precedence over the 400 of the Quote style.
        std::string inner;
        docx_body(q.blocks, depth + 1, inner);
        out += quote_styled(inner);
    }
    // One paragraph per line, since a line feed inside w:t would show as a space. A final line
    // feed ends the last line and adds no empty one: "a\n\nb\n" gives "a", an empty paragraph and
    // "b".
    void operator()(const markdown::Code& c) {
        if (c.text.empty()) return;
        std::string_view text = c.text;
        while (true) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
            out += "<w:p><w:pPr><w:pStyle w:val=\"Code\"/></w:pPr>";
            if (!line.empty()) out += "<w:r><w:t xml:space=\"preserve\">" + xml_escape(line) + "</w:t></w:r>";
            out += "</w:p>";
            if (end == std::string_view::npos || end + 1 == text.size()) break;
            text.remove_prefix(end + 1);
        }
    }
    void operator()(const markdown::Table& t) {
        // The widest row sets the grid, with at least one column: a header of 2 cells over a row
        // of 3 gives 3 columns, and docx_table_row fills the header up.
        std::size_t columns = std::max<std::size_t>(t.header.size(), 1);
        for (const auto& row : t.rows) columns = std::max(columns, row.size());
        // A width of type "pct" counts fiftieths of a percent, so 5000 is the full text width.
        out += "<w:tbl><w:tblPr><w:tblStyle w:val=\"Table\"/><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblBorders>";
        for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"}) {
            out += fmt::format("<w:{} w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"C8CBD4\"/>", side);
        }
        out += "</w:tblBorders><w:tblCellMar><w:left w:w=\"100\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/>"
               "</w:tblCellMar></w:tblPr><w:tblGrid>";
        for (std::size_t i = 0; i < columns; ++i) out += "<w:gridCol/>";
        out += "</w:tblGrid>";
        if (!t.header.empty()) docx_table_row(columns, t.header, true, out);
        for (const auto& row : t.rows) docx_table_row(columns, row, false, out);
        // The empty paragraph keeps Word from joining this table to one that follows directly.
        out += "</w:tbl><w:p/>";
    }
    void operator()(const markdown::Rule&) {
        out += "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"D0D3DB\"/></w:pBdr>"
               "</w:pPr></w:p>";
    }
};

// The package as zip bytes: Deflate at level 6, each entry dated 1980-01-01 00:00:00 (the zip
// format's zero date), so two exports of one text differ only in their core properties.
Result<std::string> zip_package(const std::vector<PackagePart>& parts) {
    std::vector<util::ZipEntry> entries;
    entries.reserve(parts.size());
    for (const auto& part : parts) entries.push_back({.name = part.name, .content = part.content});
    return util::zip_in_memory(entries, {.deflate_level = 6, .zero_dates = true});
}

}  // namespace

// Escapes in a single pass over the characters, so an "&" it has written is never escaped again.
// Malformed UTF-8 becomes U+FFFD, and well-formed characters that XML forbids are dropped: "a",
// U+0001, "<" gives "a&lt;". The quotation mark is escaped too, which makes the result fit for
// double-quoted attributes.
std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        if (c.code == '&') out += "&amp;";
        else if (c.code == '<') out += "&lt;";
        else if (c.code == '>') out += "&gt;";
        else if (c.code == '"') out += "&quot;";
        else if (!c.valid) out += "\uFFFD";
        else if (xml_char(c.code)) out += text.substr(i, c.length);
        i += c.length;
    }
    return out;
}

// Formatting in WordprocessingML belongs to a run, so each span repeats its properties on every
// run it produces. A link is coloured and underlined text without a hyperlink element, so it needs
// no entry in the document's relationships. With bold set, as for header cells, all the text is
// bold whatever the spans say.
std::string docx_runs(std::span<const markdown::Span> spans, bool bold) {
    std::string out;
    for (const markdown::Span& span : spans) {
        std::string props;
        if (bold || span.bold) props += "<w:b/>";
        if (span.italic) props += "<w:i/>";
        if (span.strike) props += "<w:strike/>";
        if (span.code) props += "<w:rFonts w:ascii=\"Consolas\" w:hAnsi=\"Consolas\"/><w:color w:val=\"4F52DD\"/>";
        if (span.link) props += "<w:color w:val=\"2563EB\"/><w:u w:val=\"single\"/>";
        if (!props.empty()) props = "<w:rPr>" + props + "</w:rPr>";
        std::string_view text = span.text;
        bool first = true;
        // A line feed becomes a run holding a break: "a\nb" gives a text run, a break run and a
        // text run. Empty pieces write no text run, so an empty span leaves no trace.
        while (true) {
            const std::size_t end = text.find('\n');
            if (!first) out += "<w:r>" + props + "<w:br/></w:r>";
            first = false;
            const std::string_view piece = text.substr(0, end);
            // Without xml:space="preserve" Word drops spaces at the ends of a run, and words in
            // neighbouring spans would run together.
            if (!piece.empty()) out += "<w:r>" + props + "<w:t xml:space=\"preserve\">" + xml_escape(piece) + "</w:t></w:r>";
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
    }
    return out;
}

// Properties must come before the runs, and quote_styled counts on "<w:p>" being followed at once
// by "<w:pPr>" or "<w:r>". The style is inserted unescaped, so it must be one of the ids in
// kStyles. The prefix has a run of its own and does not take on the formatting of the first span.
std::string docx_paragraph(const std::optional<std::string_view>& style, std::uint32_t indent, std::string_view prefix,
                           std::span<const markdown::Span> spans) {
    std::string props;
    if (style) props += fmt::format("<w:pStyle w:val=\"{}\"/>", *style);
    // The hanging part pulls the first line back so that the marker stands left of the text: with
    // an indent of 360 the first line starts at 60 and wrapped lines at 360.
    if (indent != 0) props += fmt::format("<w:ind w:left=\"{}\" w:hanging=\"300\"/>", indent);
    if (!props.empty()) props = "<w:pPr>" + props + "</w:pPr>";
    std::string prefix_run;
    if (!prefix.empty()) prefix_run = "<w:r><w:t xml:space=\"preserve\">" + xml_escape(prefix) + "</w:t></w:r>";
    return "<w:p>" + props + prefix_run + docx_runs(spans, false) + "</w:p>";
}

// Writes exactly the given number of cells: a short row is filled with empty ones, and cells
// beyond the count would be left out, so the caller passes the widest row's count.
void docx_table_row(std::size_t columns, std::span<const markdown::Cell> cells, bool header, std::string& out) {
    out += "<w:tr>";
    // Makes Word repeat the row at the top of each page the table runs onto.
    if (header) out += "<w:trPr><w:tblHeader/></w:trPr>";
    for (std::size_t i = 0; i < columns; ++i) {
        const markdown::Cell empty;
        const markdown::Cell& cell = i < cells.size() ? cells[i] : empty;
        out += "<w:tc><w:tcPr>";
        if (header) out += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"F1F2F6\"/>";
        // The paragraph is written even for an empty cell, because a cell without one makes Word
        // treat the file as damaged.
        out += "</w:tcPr><w:p>" + docx_runs(cell, header) + "</w:p></w:tc>";
    }
    out += "</w:tr>";
}

void docx_body(std::span<const markdown::Block> blocks, std::uint32_t depth, std::string& out) {
    for (const markdown::Block& block : blocks) std::visit(BodyWriter{depth, out}, block.value);
}

// Builds the parts without touching the disk or the clock. The title goes into the file's
// properties, not into the text, and is escaped; the creation time is inserted as it is and must
// be a W3CDTF time such as "2024-05-01T09:30:00Z".
std::vector<PackagePart> docx_parts(std::string_view markdown, std::string_view title, std::string_view created_utc) {
    std::string body;
    docx_body(markdown::parse_blocks(markdown), 0, body);
    auto part = [](std::string_view content) { return std::string(kDecl) + std::string(content); };
    const std::string core = fmt::format(
        "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:title>{}</dc:title><dc:creator>Sorvik</dc:creator>"
        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">{}</dcterms:created></cp:coreProperties>",
        xml_escape(title), created_utc);
    return {
        {"[Content_Types].xml", part(kContentTypes)},
        {"_rels/.rels", part(kPackageRels)},
        {"word/_rels/document.xml.rels", part(kDocumentRels)},
        {"word/document.xml", std::string(kDecl) + std::string(kDocumentStart) + body + std::string(kDocumentEnd)},
        {"word/styles.xml", part(kStyles)},
        {"docProps/core.xml", part(core)},
    };
}

Status write_docx(std::string_view markdown, std::string_view title, const std::filesystem::path& output) {
    // Whole seconds, as the time format has no place for a fraction.
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto parts = docx_parts(markdown, title, fmt::format("{:%Y-%m-%dT%H:%M:%SZ}", util::wall_fields(now)));
    auto bytes = zip_package(parts);
    if (bytes) {
        // A bare name such as "notes.docx" has an empty parent path, so the current folder is
        // named explicitly. This runs after the package has been built, so a failed zip leaves the
        // folder untouched.
        util::remove_stale_temps(output.has_parent_path() ? output.parent_path() : std::filesystem::path("."), output);
        // A failed write replaces the bytes with its error, so both kinds of failure leave through
        // the one return below, with the output path added.
        if (auto written = util::write_atomic(output, *bytes, util::kSharedFileMode); written) return {};
        else bytes = std::unexpected(std::move(written.error()));
    }
    return std::unexpected(std::move(bytes.error()).context(fmt::format("creating {}", base::display(output))));
}

}  // namespace sorvik::export_
