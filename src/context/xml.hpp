// A small XML pull parser for the parts of Office and OpenDocument packages, with the rules the
// office readers share (local names, attribute lookup, entity references).
//
// Ours rather than a library's because the readers need what general parsers hide: raw attribute
// values (decoded by our own entity table), entity references as separate events (unknown ones
// give nothing instead of an error), and line ends normalised in text only. It never expands a
// document-type entity and never loads anything: declarations, comments, CDATA and processing
// instructions are skipped. It is iterative and bounds the nesting depth, so no input can
// exhaust the stack or memory beyond the size of the text itself.
//
// Thread-safety: a Reader belongs to one thread; the free functions are pure.
// Failures: an Error event with a message, after which only Eof follows. Free of Result so the
// fuzz build can take it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvik::context::xml {

// Deeper nesting than this is an error; real documents stay far below it.
inline constexpr std::size_t kMaxDepth = 1024;

enum class EventKind { Start, Empty, End, Text, EntityRef, Eof, Error };

struct Event {
    EventKind kind = EventKind::Eof;
    // Start, Empty, End: the qualified name. EntityRef: the name between "&" and ";".
    std::string_view name;
    // Start, Empty: the text after the name up to ">" (or "/>"), attributes not yet split.
    std::string_view attributes;
    // Text: the characters with CR LF and lone CR turned into LF. Error: the message.
    std::string_view text;
};

class Reader {
public:
    explicit Reader(std::string_view document, std::size_t max_depth = kMaxDepth);
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    // The next event. Views in it stay valid until the following call.
    Event next();

private:
    Event error(std::string message);
    // The event of the tag at the reading position, or nothing for a skipped construct.
    std::optional<Event> tag();
    Event text();
    bool skip_past(std::string_view terminator);
    bool skip_declaration();

    std::string_view doc_;
    std::size_t pos_ = 0;
    std::size_t max_depth_;
    std::vector<std::string_view> open_;  // names of the open elements, for the end-tag check
    std::string scratch_;                 // normalised text or an error message
    bool failed_ = false;
};

struct Attribute {
    std::string_view key;
    std::string_view raw_value;  // as written between the quotes
};

// The attributes of a Start or Empty event in document order; parsing stops at the first one
// that is malformed.
std::vector<Attribute> attributes(std::string_view raw);

// The first attribute whose key is `wanted` or whose part after the last ":" is, its value
// decoded by text::normalize; nothing when there is none.
std::optional<std::string> attribute(const Event& event, std::string_view wanted);

// The part of a qualified name after its first ":" (the whole name when it has none).
std::string_view local_name(std::string_view qualified);

// Appends the characters a Text or EntityRef event stands for (entity_text for a reference);
// any other event appends nothing.
void append_characters(std::string& out, const Event& event);

// The text an entity reference stands for: the five XML names and decimal or hexadecimal
// character references; anything else, or an invalid number, gives the empty text.
std::string entity_text(std::string_view name);

}  // namespace sorvik::context::xml
