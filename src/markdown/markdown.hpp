// Markdown as a small block tree (headings, paragraphs, lists with task marks, quotes, code,
// tables, rules; styled text spans inside) and the plain-text form of that tree.
//
// Thread-safety: pure functions; any thread may call them at once.
// Failures: none; every text parses into some list of blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sorvik::markdown {

// A run of text with one style. A soft or hard line break is a span whose text is "\n".
struct Span {
    std::string text;
    std::optional<std::string> link;  // destination of the link the text lies in
    bool bold = false;
    bool italic = false;
    bool code = false;
    bool strike = false;
    bool operator==(const Span&) const = default;
};

using Spans = std::vector<Span>;
using Cell = Spans;
using Row = std::vector<Cell>;

struct Block;

enum class TaskMark { None, Open, Done };

struct ListItem {
    TaskMark task = TaskMark::None;
    std::vector<Block> blocks;
    bool operator==(const ListItem&) const;
};

struct Heading {
    int level = 1;  // 1 to 6
    Spans spans;
    bool operator==(const Heading&) const = default;
};
struct Paragraph {
    Spans spans;
    bool operator==(const Paragraph&) const = default;
};
struct List {
    std::vector<ListItem> items;
    std::uint64_t start = 1;  // number of the first item; 1 for a bulleted list
    bool ordered = false;
    bool operator==(const List&) const = default;
};
struct Quote {
    std::vector<Block> blocks;
    bool operator==(const Quote&) const;
};
struct Code {
    std::string text;  // trailing white space removed; the info string is dropped
    bool operator==(const Code&) const = default;
};
struct Table {
    Row header;
    std::vector<Row> rows;
    bool operator==(const Table&) const = default;
};
struct Rule {
    bool operator==(const Rule&) const = default;
};

struct Block {
    std::variant<Heading, Paragraph, List, Quote, Code, Table, Rule> value;
    bool operator==(const Block&) const = default;
};

// How deep quotes, lists and list items nest in the tree (a list and its item are two levels).
// Deeper containers add no level: their blocks join the deepest one kept, so the text stays and
// every walk of the tree (layout, plain text, exports, even its destructor) stays shallow,
// whatever depth a stored or generated text asks for.
inline constexpr std::size_t kMaxNesting = 32;

// The blocks of a CommonMark text read with the table, strike-through and task-list extensions.
// Raw HTML is dropped except line-break tags (a "\n" span); images keep only their alt text.
std::vector<Block> parse_blocks(std::string_view text);

// The plain text of `text`: its blocks written by write_plain, trailing white space removed and
// one line feed appended.
std::string to_plain_text(std::string_view text);

// Appends the plain text of `blocks` to `out`.
void write_plain(const std::vector<Block>& blocks, std::string& out);

// The cells' texts (the concatenation of each cell's span texts) joined with " | ".
std::string join_cells(const Row& cells);

// The concatenated texts of `spans`, styles and links dropped.
std::string spans_text(const Spans& spans);

}  // namespace sorvik::markdown
