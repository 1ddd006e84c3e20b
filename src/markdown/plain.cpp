/*
 * Renders Markdown as plain text for places that show no formatting. The text is parsed into
 * blocks, and each block is visited by a writer that appends to one shared string. Lists and
 * quotes render their nested blocks into a string of their own first, trim its end and then prefix
 * its lines, so indents add up from the innermost block outwards. Every block closes with a line
 * break of its own for spacing, and the surplus at the very end is trimmed once.
 */
#include "markdown/markdown.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "base/utf8.hpp"

namespace sorvik::markdown {

namespace {

// Drops trailing space but keeps leading space. The trimmed view points into `s`, so the pointer
// difference is the length of the leading space: "  ab " gives 2 + 2, the first four bytes. An
// all-blank text returns early, before its pointer is used.
std::string_view trim_end(std::string_view s) {
    const std::string_view trimmed = base::trim_unicode_space(s);
    if (trimmed.empty()) return {};
    return s.substr(0, static_cast<std::size_t>(trimmed.data() - s.data()) + trimmed.size());
}

// Width on a fixed-pitch screen: 1 per ASCII character, 2 per other character.
std::size_t display_width(std::string_view s) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = base::decode_utf8(s, i);
        // A byte that does not decode also counts as 2.
        width += c.code < 0x80 && c.valid ? 1 : 2;
        i += c.length;
    }
    return width;
}

std::size_t char_count(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size(); i += base::decode_utf8(s, i).length) ++count;
    return count;
}

// Calls `f` at least once, with an empty line for an empty text. "a\r\nb" gives "a" and "b"; a
// "\r" with no "\n" after it stays in the line.
template <typename F>
void for_each_line(std::string_view text, F&& f) {
    while (true) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        f(line);
        if (end == std::string_view::npos) return;
        text.remove_prefix(end + 1);
    }
}

struct Writer {
    std::string& out;

    void operator()(const Paragraph& p) { out += spans_text(p.spans) + "\n\n"; }

    void operator()(const Heading& h) {
        const std::string text = spans_text(h.spans);
        out += text + "\n";
        // Only levels 1 and 2 get an underline, as wide as the text on screen but at most 60:
        // "Plan" gets four signs.
        if (h.level <= 2) out += std::string(std::min<std::size_t>(display_width(text), 60), h.level == 1 ? '=' : '-') + "\n";
        out += "\n";
    }

    void operator()(const List& list) {
        for (std::size_t i = 0; i < list.items.size(); ++i) {
            const ListItem& item = list.items[i];
            std::string marker;
            // A task mark takes the place of the number, yet the item still counts: a list from 3
            // with a task second reads "3. ", "[ ] ", "5. ".
            if (item.task == TaskMark::Open) marker = "[ ] ";
            else if (item.task == TaskMark::Done) marker = "[x] ";
            else if (list.ordered) marker = fmt::format("{}. ", list.start + i);
            else marker = "\xE2\x80\xA2 ";
            std::string inner;
            write_plain(item.blocks, inner);
            // Counted in characters, not bytes: the bullet takes three bytes but one column, so
            // its indent is 2.
            const std::string indent(char_count(marker), ' ');
            bool first = true;
            // An empty item still prints its marker, because the callback runs once for an empty
            // text.
            for_each_line(trim_end(inner), [&](std::string_view line) {
                if (first) {
                    out += marker;
                    out += line;
                    out += "\n";
                    first = false;
                } else if (!base::is_blank(line)) {
                    out += indent;
                    out += line;
                    out += "\n";
                }
            });
        }
        out += "\n";
    }

    void operator()(const Quote& q) {
        std::string inner;
        write_plain(q.blocks, inner);
        for_each_line(trim_end(inner), [&](std::string_view line) {
            out += "> ";
            out += line;
            out += "\n";
        });
        out += "\n";
    }

    void operator()(const Code& c) {
        for_each_line(c.text, [&](std::string_view line) {
            out += "    ";
            out += line;
            out += "\n";
        });
        out += "\n";
    }

    void operator()(const Table& t) {
        if (!t.header.empty()) {
            const std::string header = join_cells(t.header);
            out += header + "\n";
            out += std::string(std::min<std::size_t>(char_count(header), 80), '-') + "\n";
        }
        for (const Row& row : t.rows) out += join_cells(row) + "\n";
        out += "\n";
    }

    void operator()(const Rule&) {
        for (int i = 0; i < 20; ++i) out += "\xE2\x80\x94";
        out += "\n\n";
    }
};

}  // namespace

std::string spans_text(const Spans& spans) {
    std::string out;
    for (const Span& s : spans) out += s.text;
    return out;
}

std::string join_cells(const Row& cells) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += " | ";
        out += spans_text(cells[i]);
    }
    return out;
}

void write_plain(const std::vector<Block>& blocks, std::string& out) {
    for (const Block& block : blocks) std::visit(Writer{out}, block.value);
}

std::string to_plain_text(std::string_view text) {
    std::string out;
    write_plain(parse_blocks(text), out);
    // Only the end is trimmed, so a code block that comes first keeps its indent. Blank input
    // gives a single line break.
    std::string result(trim_end(out));
    result += "\n";
    return result;
}

}  // namespace sorvik::markdown
