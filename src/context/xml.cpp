/*
 * Turns a document into a stream of events, one per call to next(), which looks at the byte at
 * pos_: "<" goes to tag(), everything else to text(). Both either move pos_ past what they
 * consumed or call error(), which ends the stream. Names and attribute text are views into the
 * document, so its characters must outlive the reader and the events. The free functions work on
 * finished events: attribute text is split only when asked for, and references become characters
 * in entity_text().
 */
#include "context/xml.hpp"

#include <charconv>
#include <cstdint>

#include "base/utf8.hpp"
#include "context/text.hpp"

namespace sorvik::context::xml {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A name as shown in a message: at most 64 bytes of it, so a hostile name cannot make the
// message as large as the document.
std::string shown(std::string_view name) {
    if (name.size() <= 64) return std::string(name);
    // name[64] exists because the size is above 64. The cut moves back over UTF-8 continuation
    // bytes so that no character is split: a three-byte character at 62 to 64 moves it to 62.
    std::size_t cut = 64;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return std::string(name.substr(0, cut)) + "...";
}

// Reference names longer than this are not names at all.
constexpr std::size_t kMaxReferenceName = 64;

}  // namespace

Reader::Reader(std::string_view document, std::size_t max_depth) : doc_(document), max_depth_(max_depth) {}

Event Reader::error(std::string message) {
    failed_ = true;
    // The event only views its message, so the text has to live in the reader and not in the local
    // parameter.
    scratch_ = std::move(message);
    return {EventKind::Error, {}, {}, scratch_};
}

Event Reader::next() {
    // Comments, processing instructions, CDATA and declarations give no event: the loop steps
    // over any number of them in a row without growing the stack.
    for (;;) {
        if (failed_ || pos_ >= doc_.size()) return {};
        // Both branches make progress: text() consumes at least one byte or fails, and tag() moves
        // past a whole construct or fails, so the loop ends.
        if (doc_[pos_] != '<') return text();
        if (auto event = tag()) return *event;
    }
}

// Searches from pos_ and leaves it unchanged when the terminator is not found.
bool Reader::skip_past(std::string_view terminator) {
    const std::size_t at = doc_.find(terminator, pos_);
    if (at == std::string_view::npos) return false;
    pos_ = at + terminator.size();
    return true;
}

// "<!DOCTYPE ...>" and other declarations: up to the ">" outside quotes and outside an internal
// subset in brackets. Nothing inside is interpreted, so declared entities never expand.
bool Reader::skip_declaration() {
    std::size_t brackets = 0;
    char quote = 0;
    // Starts after "<!". In <!DOCTYPE a [<!ENTITY b "x>y">]> the first ">" is quoted and the
    // second is inside the brackets, so the third one ends the declaration.
    for (std::size_t i = pos_ + 2; i < doc_.size(); ++i) {
        const char c = doc_[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            pos_ = i + 1;
            return true;
        }
    }
    return false;
}

std::optional<Event> Reader::tag() {
    const std::string_view rest = doc_.substr(pos_);
    if (rest.starts_with("<?")) {
        if (!skip_past("?>")) return error("unclosed processing instruction");
        return std::nullopt;
    }
    if (rest.starts_with("<!--")) {
        // Steps over the opening first, so that its own dashes cannot serve as part of the "-->"
        // in "<!-->".
        pos_ += 4;
        if (!skip_past("-->")) return error("unclosed comment");
        return std::nullopt;
    }
    if (rest.starts_with("<![CDATA[")) {
        if (!skip_past("]]>")) return error("unclosed CDATA section");
        return std::nullopt;
    }
    // Must come after the comment and CDATA checks, because both of those also begin with "<!".
    if (rest.starts_with("<!")) {
        if (!skip_declaration()) return error("unclosed declaration");
        return std::nullopt;
    }
    if (rest.starts_with("</")) {
        std::size_t i = 2;
        while (i < rest.size() && !is_space(rest[i]) && rest[i] != '>' && rest[i] != '<') ++i;
        const std::string_view name = rest.substr(2, i - 2);
        while (i < rest.size() && is_space(rest[i])) ++i;
        // Only white space may stand between the name and ">": "</a >" is accepted, "</a b>" is an
        // error.
        if (i >= rest.size() || rest[i] != '>') return error("unclosed end tag </" + shown(name) + ">");
        if (open_.empty()) return error("end tag </" + shown(name) + "> without a start tag");
        if (open_.back() != name) {
            return error("end tag </" + shown(name) + "> does not match <" + shown(open_.back()) + ">");
        }
        open_.pop_back();
        pos_ += i + 1;
        return Event{EventKind::End, name, {}, {}};
    }
    std::size_t i = 1;
    while (i < rest.size() && !is_space(rest[i]) && rest[i] != '/' && rest[i] != '>' && rest[i] != '<') ++i;
    const std::string_view name = rest.substr(1, i - 1);
    // Rejects "<>" and "< a>", and also "<a<b>", where a new tag begins before this name has
    // ended.
    if (name.empty() || (i < rest.size() && rest[i] == '<')) return error("a tag without a name");
    const std::size_t attrs_start = i;
    char quote = 0;
    // A ">" inside a quoted value does not end the tag, as in <a b="1>2">.
    for (; i < rest.size(); ++i) {
        const char c = rest[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    if (i >= rest.size()) return error("unclosed tag <" + shown(name) + ">");
    // For "<a/>" the name stops at the slash, so i is one past attrs_start and the attribute text
    // comes out empty; for "<a>" both are equal and the name's last byte is never tested.
    const bool empty = i > attrs_start && rest[i - 1] == '/';
    const std::string_view attrs = rest.substr(attrs_start, i - attrs_start - (empty ? 1 : 0));
    pos_ += i + 1;
    if (empty) return Event{EventKind::Empty, name, attrs, {}};
    // With a limit of 2 the third nested start tag fails. Empty elements return before this and do
    // not count, as they are never pushed.
    if (open_.size() >= max_depth_) return error("elements nested deeper than " + std::to_string(max_depth_) + " levels");
    open_.push_back(name);
    return Event{EventKind::Start, name, attrs, {}};
}

Event Reader::text() {
    if (doc_[pos_] == '&') {
        std::size_t i = pos_ + 1;
        // The length limit keeps a stray "&" from scanning the rest of the document; a name of
        // exactly 64 bytes still passes.
        while (i < doc_.size() && i - pos_ <= kMaxReferenceName && doc_[i] != ';' && doc_[i] != '<' && doc_[i] != '&' &&
               !is_space(doc_[i])) {
            ++i;
        }
        if (i >= doc_.size() || doc_[i] != ';' || i == pos_ + 1) return error("a \"&\" that starts no reference");
        const std::string_view name = doc_.substr(pos_ + 1, i - pos_ - 1);
        pos_ = i + 1;
        return {EventKind::EntityRef, name, {}, {}};
    }
    // A reference splits the text around it: "a&amp;b" gives Text "a", EntityRef "amp" and Text
    // "b".
    std::size_t end = pos_;
    while (end < doc_.size() && doc_[end] != '<' && doc_[end] != '&') ++end;
    const std::string_view raw = doc_.substr(pos_, end - pos_);
    pos_ = end;
    // Without a CR the event views the document directly; only text that needs changing is copied
    // to scratch_.
    if (raw.find('\r') == std::string_view::npos) return {EventKind::Text, {}, {}, raw};
    scratch_.clear();
    for (std::size_t k = 0; k < raw.size(); ++k) {
        if (raw[k] == '\r') {
            scratch_.push_back('\n');
            // A CR LF pair is never divided between two runs, since a run ends only at "<", "&" or
            // the end of the document.
            if (k + 1 < raw.size() && raw[k + 1] == '\n') ++k;
        } else {
            scratch_.push_back(raw[k]);
        }
    }
    return {EventKind::Text, {}, {}, scratch_};
}

std::vector<Attribute> attributes(std::string_view raw) {
    std::vector<Attribute> out;
    std::size_t i = 0;
    while (true) {
        while (i < raw.size() && is_space(raw[i])) ++i;
        if (i >= raw.size()) break;
        const std::size_t key_start = i;
        while (i < raw.size() && raw[i] != '=' && !is_space(raw[i])) ++i;
        const std::string_view key = raw.substr(key_start, i - key_start);
        while (i < raw.size() && is_space(raw[i])) ++i;
        // A key without "=" ends the parsing but keeps the earlier results: a="1" b c="2" gives
        // only a.
        if (key.empty() || i >= raw.size() || raw[i] != '=') break;
        ++i;
        while (i < raw.size() && is_space(raw[i])) ++i;
        if (i >= raw.size() || (raw[i] != '"' && raw[i] != '\'')) break;
        const char quote = raw[i++];
        // Only the opening kind of quote closes the value, so the other kind may appear inside it.
        const std::size_t close = raw.find(quote, i);
        if (close == std::string_view::npos) break;
        out.push_back({key, raw.substr(i, close - i)});
        i = close + 1;
    }
    return out;
}

std::optional<std::string> attribute(const Event& event, std::string_view wanted) {
    for (const Attribute& a : attributes(event.attributes)) {
        const std::size_t colon = a.key.rfind(':');
        const std::string_view local = colon == std::string_view::npos ? a.key : a.key.substr(colon + 1);
        // Document order decides: asking for "id" in r:id="1" id="2" gives "1", while asking for
        // "r:id" matches the full key only.
        if (a.key == wanted || local == wanted) return text::normalize(a.raw_value);
    }
    return std::nullopt;
}

std::string_view local_name(std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

void append_characters(std::string& out, const Event& event) {
    // The kind is checked because an Error event also fills text, and its message must not end up
    // in the content.
    if (event.kind == EventKind::Text) out += event.text;
    else if (event.kind == EventKind::EntityRef) out += entity_text(event.name);
}

std::string entity_text(std::string_view name) {
    if (name == "amp") return "&";
    if (name == "lt") return "<";
    if (name == "gt") return ">";
    if (name == "quot") return "\"";
    if (name == "apos") return "'";
    // The size check guarantees at least one character after "#", which front() below relies on.
    if (name.size() < 2 || name.front() != '#') return {};
    std::string_view digits = name.substr(1);
    int base = 10;
    if (digits.front() == 'x') {
        digits.remove_prefix(1);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // The whole text must be digits of the base: "#x41" gives 65, "A", while "#12a", a bare "#x"
    // and a number too large for 32 bits give nothing.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return {};
    // Surrogates and values beyond the Unicode range are not characters and have no valid UTF-8
    // form.
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {};
    std::string out;
    base::append_utf8(out, value);
    return out;
}

}  // namespace sorvik::context::xml
