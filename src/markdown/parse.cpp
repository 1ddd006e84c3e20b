/*
 * Turns Markdown text into the block tree by letting md4c parse it and report nested enter, leave
 * and text events to a Builder. Text becomes spans carrying the styles open at that moment;
 * leaving a block packs the collected spans or inner blocks and appends them to the container
 * around it. Quotes and list items sit on a stack of containers whose bottom entry is the
 * document, while open lists have a stack of their own. The Builder's state relies on the events
 * arriving properly nested, and finish() takes the document's blocks after parsing ends.
 */
#include "markdown/markdown.hpp"

#include <md4c.h>

#include <cstdlib>

#include "base/ascii.hpp"
#include "base/utf8.hpp"

namespace sorvik::markdown {

// Defaulted here rather than in the class, because comparing the vector of blocks needs Block
// complete, which it is not yet where the header declares this type.
bool ListItem::operator==(const ListItem&) const = default;
bool Quote::operator==(const Quote&) const = default;

namespace {

// A line-break tag: "<br>", "<br/>" or "<br />", letters in any ASCII case.
bool is_break_tag(std::string_view html) {
    html = base::trim_unicode_space(html);
    // The three accepted forms are 4, 5 and 6 characters long. The lower bound also keeps the
    // indexing of html[1] and html[2] below in range.
    if (html.size() < 4 || html.size() > 6 || html.front() != '<' || html.back() != '>') return false;
    if (base::ascii_lower(html[1]) != 'b' || base::ascii_lower(html[2]) != 'r') return false;
    // Drops the leading "<br" and the closing ">": for "<br />" (6 characters) this takes 2
    // characters from position 3, " /".
    const std::string_view rest = html.substr(3, html.size() - 4);
    return rest.empty() || rest == "/" || rest == " /";
}

// The characters an entity such as "&amp;" or "&#x41;" stands for; unknown names stay as written.
std::string decode_entity(std::string_view entity) {
    static constexpr std::pair<std::string_view, char32_t> kNamed[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''},
        {"&nbsp;", 0xA0}, {"&copy;", 0xA9}, {"&reg;", 0xAE}, {"&mdash;", 0x2014}, {"&ndash;", 0x2013},
        {"&hellip;", 0x2026}, {"&euro;", 0x20AC}, {"&laquo;", 0xAB}, {"&raquo;", 0xBB},
    };
    std::string out;
    // More than three characters means something stands between "&#" and ";", so entity[2] is part
    // of the number or its "x".
    if (entity.size() > 3 && entity[1] == '#') {
        const bool hex = entity[2] == 'x' || entity[2] == 'X';
        // "&#x41;" has 6 characters: 2 are taken from position 3, giving "41", read in base 16 as
        // "A". "&#65;" has 5: 2 from position 2, "65", the same letter. The copy gives strtoul the
        // terminating null it needs.
        const std::string digits(entity.substr(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)));
        unsigned long code = std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10);
        // Zero, surrogates and values above the Unicode range become the replacement character.
        // Digits too large for unsigned long end here as well, since strtoul then returns its
        // maximum.
        if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
        base::append_utf8(out, static_cast<char32_t>(code));
        return out;
    }
    for (const auto& [name, code] : kNamed) {
        if (name == entity) {
            base::append_utf8(out, code);
            return out;
        }
    }
    return std::string(entity);
}

std::string attribute_text(const MD_ATTRIBUTE& attr) {
    std::string out;
    // The offsets hold one entry more than there are pieces, the last equal to attr.size, which
    // ends the loop and makes i + 1 readable. For "a&amp;b" they are 0, 1, 6, 7, and the pieces
    // "a", "&amp;", "b" give "a&b".
    for (int i = 0; attr.substr_offsets[i] < attr.size; ++i) {
        const std::string_view piece(attr.text + attr.substr_offsets[i],
                                     attr.substr_offsets[i + 1] - attr.substr_offsets[i]);
        if (attr.substr_types[i] == MD_TEXT_ENTITY) out += decode_entity(piece);
        else if (attr.substr_types[i] == MD_TEXT_NULLCHAR) base::append_utf8(out, 0xFFFD);
        else out += piece;
    }
    return out;
}

// Merges each span into the one before it when both carry the same style and link.
Spans merged(Spans spans) {
    Spans out;
    for (auto& span : spans) {
        if (!out.empty()) {
            Span& last = out.back();
            // The parser reports one run of text in several pieces: "a &amp; b" arrives as three
            // and leaves here as the single span "a & b". Just the last kept span is compared, so
            // the order of the text never changes.
            if (last.bold == span.bold && last.italic == span.italic && last.code == span.code &&
                last.strike == span.strike && last.link == span.link) {
                last.text += span.text;
                continue;
            }
        }
        out.push_back(std::move(span));
    }
    return out;
}

// Builds the tree while the parser reports its events. Containers (the document, quotes and
// list items) hold blocks and the loose inline text met outside a paragraph; lists and tables
// are built beside them.
class Builder {
public:
    // Call once, after parsing: it moves the document's blocks out and leaves the builder empty.
    std::vector<Block> finish() {
        flush_loose(containers_.front());
        return std::move(containers_.front().blocks);
    }

    void enter_block(MD_BLOCKTYPE type, void* detail) {
        switch (type) {
        case MD_BLOCK_DOC:
            return;
        case MD_BLOCK_QUOTE:
            // Loose text met so far belongs before the new block. In a tight list item, "a"
            // followed by a quote must become a paragraph ahead of that quote, not after it.
            flush_loose(containers_.back());
            if (beyond_cap(1)) return;
            ++nesting_;
            containers_.push_back({});
            return;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            flush_loose(containers_.back());
            // A list and its items count as two levels; both must fit.
            if (beyond_cap(2)) return;
            ++nesting_;
            List list;
            if (type == MD_BLOCK_OL) {
                list.ordered = true;
                list.start = static_cast<const MD_BLOCK_OL_DETAIL*>(detail)->start;
            }
            // The list waits on its own stack and joins the surrounding container when it is left,
            // once its items are complete.
            lists_.push_back({std::move(list), containers_.size()});
            return;
        }
        case MD_BLOCK_LI: {
            if (flattening_ > 0) {
                // An item of a flattened list is counted too, so that its leave event finds a
                // matching entry. It opens no container, and its task mark is dropped with it.
                ++flattening_;
                flush_loose(containers_.back());
                return;
            }
            // No cap check is needed: the enclosing list was kept only if there was room for this
            // level as well.
            ++nesting_;
            const auto* li = static_cast<const MD_BLOCK_LI_DETAIL*>(detail);
            Container item;
            if (li->is_task) item.task = (li->task_mark == 'x' || li->task_mark == 'X') ? TaskMark::Done : TaskMark::Open;
            containers_.push_back(std::move(item));
            return;
        }
        case MD_BLOCK_HR:
            flush_loose(containers_.back());
            containers_.back().blocks.push_back({Rule{}});
            return;
        case MD_BLOCK_H:
            flush_loose(containers_.back());
            // Kept in a field because leave_block, which builds the Heading, gets no detail.
            heading_level_ = static_cast<int>(static_cast<const MD_BLOCK_H_DETAIL*>(detail)->level);
            start_inline();
            return;
        case MD_BLOCK_P:
            flush_loose(containers_.back());
            start_inline();
            return;
        case MD_BLOCK_CODE:
            flush_loose(containers_.back());
            in_code_block_ = true;
            code_.clear();
            return;
        case MD_BLOCK_HTML:
            // The content arrives through text(), which keeps nothing but break tags; with no
            // inline run open, their line feeds go to the container's loose text.
            return;
        case MD_BLOCK_TABLE:
            flush_loose(containers_.back());
            // One table at a time is enough, because a Markdown cell holds inline text and no
            // blocks.
            table_ = Table{};
            return;
        case MD_BLOCK_THEAD:
            in_head_ = true;
            return;
        case MD_BLOCK_TBODY:
            return;
        case MD_BLOCK_TR:
            row_.clear();
            return;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            start_inline();
            return;
        }
    }

    void leave_block(MD_BLOCKTYPE type) {
        if (type == MD_BLOCK_QUOTE || type == MD_BLOCK_UL || type == MD_BLOCK_OL || type == MD_BLOCK_LI) {
            // Must come before the switch: a flattened container pushed nothing, so popping for it
            // would close one that is still open. The flush ends the paragraph here, so the loose
            // text of two flattened items does not run together.
            if (flattening_ > 0) {
                --flattening_;
                flush_loose(containers_.back());
                return;
            }
            --nesting_;
        }
        switch (type) {
        case MD_BLOCK_QUOTE: {
            Container inner = std::move(containers_.back());
            containers_.pop_back();
            // Text still loose at the end becomes the last paragraph of the quote. After the pop,
            // containers_.back() is the parent that receives it.
            flush_loose(inner);
            containers_.back().blocks.push_back({Quote{std::move(inner.blocks)}});
            return;
        }
        case MD_BLOCK_LI: {
            Container item = std::move(containers_.back());
            containers_.pop_back();
            flush_loose(item);
            // Lists nested in this item have already been left, so the top of the stack is the
            // list the item belongs to.
            if (!lists_.empty()) lists_.back().list.items.push_back({item.task, std::move(item.blocks)});
            return;
        }
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            if (lists_.empty()) return;
            List list = std::move(lists_.back().list);
            lists_.pop_back();
            containers_.back().blocks.push_back({std::move(list)});
            return;
        }
        case MD_BLOCK_H:
            containers_.back().blocks.push_back({Heading{heading_level_, finish_inline()}});
            return;
        case MD_BLOCK_P:
            containers_.back().blocks.push_back({Paragraph{finish_inline()}});
            return;
        case MD_BLOCK_CODE: {
            in_code_block_ = false;
            std::string_view text = code_;
            // Trims the end alone, so indentation and inner blank lines stay: "a\n  b\n" becomes
            // "a\n  b".
            while (!text.empty()) {
                const auto c = static_cast<unsigned char>(text.back());
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') break;
                text.remove_suffix(1);
            }
            containers_.back().blocks.push_back({Code{std::string(text)}});
            return;
        }
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            row_.push_back(finish_inline());
            return;
        case MD_BLOCK_TR:
            if (in_head_) table_.header = std::move(row_);
            else table_.rows.push_back(std::move(row_));
            // A moved-from vector has no guaranteed content, so it is emptied explicitly.
            row_.clear();
            return;
        case MD_BLOCK_THEAD:
            in_head_ = false;
            return;
        case MD_BLOCK_TABLE:
            containers_.back().blocks.push_back({std::move(table_)});
            table_ = Table{};
            return;
        default:
            return;
        }
    }

    void enter_span(MD_SPANTYPE type, void* detail) {
        switch (type) {
        // Styles are independent flags that push() copies into a span. In "*a **b** c*" the "b"
        // comes out bold and italic, the text around it just italic.
        case MD_SPAN_EM: italic_ = true; return;
        case MD_SPAN_STRONG: bold_ = true; return;
        case MD_SPAN_DEL: strike_ = true; return;
        case MD_SPAN_CODE: code_span_ = true; return;
        case MD_SPAN_A: link_ = attribute_text(static_cast<const MD_SPAN_A_DETAIL*>(detail)->href); return;
        // Images end here: their alt text then arrives as ordinary text and takes the styles and
        // link around it.
        default: return;
        }
    }

    void leave_span(MD_SPANTYPE type) {
        switch (type) {
        case MD_SPAN_EM: italic_ = false; return;
        case MD_SPAN_STRONG: bold_ = false; return;
        case MD_SPAN_DEL: strike_ = false; return;
        case MD_SPAN_CODE: code_span_ = false; return;
        case MD_SPAN_A: link_.reset(); return;
        default: return;
        }
    }

    void text(MD_TEXTTYPE type, std::string_view text) {
        // Checked before the type, so line ends in a code block stay line feeds instead of turning
        // into spaces as they do in a code span.
        if (in_code_block_) {
            code_ += text;
            return;
        }
        switch (type) {
        case MD_TEXT_BR:
        case MD_TEXT_SOFTBR:
            push("\n", false);
            return;
        case MD_TEXT_HTML:
            if (is_break_tag(text)) push("\n", false);
            return;
        case MD_TEXT_ENTITY:
            push(decode_entity(text), false);
            return;
        case MD_TEXT_NULLCHAR:
            push("\xEF\xBF\xBD", false);
            return;
        case MD_TEXT_CODE:
            // Inside a code span a line end reads as a space.
            push(text == "\n" ? std::string(" ") : std::string(text), true);
            return;
        default:
            push(std::string(text), false);
            return;
        }
    }

private:
    struct Container {
        std::vector<Block> blocks;
        // Inline text that arrives without a paragraph event, as in the items of a tight list.
        Spans loose;
        TaskMark task = TaskMark::None;
    };
    struct OpenList {
        List list;
        std::size_t depth;
    };

    // Whether a container of `levels` levels opened now would pass kMaxNesting. Then it and
    // everything inside it is not nested any deeper: its blocks join the deepest container kept.
    bool beyond_cap(std::size_t levels) {
        // At nesting_ 31 a quote still fits (31 + 1 = 32) but a list does not (31 + 2 = 33). Once
        // something is flattened, all containers inside it are too, until the counter is back at
        // 0.
        if (flattening_ == 0 && nesting_ + levels <= kMaxNesting) return false;
        ++flattening_;
        return true;
    }

    static void flush_loose(Container& c) {
        // Without this check, calls made before nearly every block would add empty paragraphs.
        if (c.loose.empty()) return;
        c.blocks.push_back({Paragraph{std::move(c.loose)}});
        c.loose.clear();
    }

    void start_inline() {
        collecting_ = true;
        spans_.clear();
    }
    Spans finish_inline() {
        collecting_ = false;
        return merged(std::move(spans_));
    }

    void push(std::string text, bool code) {
        Span span{std::move(text), link_, bold_, italic_, code || code_span_, strike_};
        // Between start_inline() and finish_inline() the text belongs to a paragraph, heading or
        // cell; outside them it is loose text of the innermost open container.
        if (collecting_) spans_.push_back(std::move(span));
        else containers_.back().loose.push_back(std::move(span));
    }

    // Starts with the document's container, which is never popped, so back() is valid throughout.
    std::vector<Container> containers_ = std::vector<Container>(1);
    std::size_t nesting_ = 0;     // open quotes, lists and list items kept in the tree
    std::size_t flattening_ = 0;  // open quotes, lists and list items beyond the cap
    // Innermost open list last; flattened lists are not in it.
    std::vector<OpenList> lists_;
    Table table_;
    Row row_;
    bool in_head_ = false;
    Spans spans_;
    bool collecting_ = false;
    int heading_level_ = 1;
    bool in_code_block_ = false;
    std::string code_;
    bool bold_ = false, italic_ = false, strike_ = false, code_span_ = false;
    std::optional<std::string> link_;
};

}  // namespace

std::vector<Block> parse_blocks(std::string_view text) {
    Builder builder;
    MD_PARSER parser{};
    // md4c refuses to parse with any other value here.
    parser.abi_version = 0;
    parser.flags = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
    // The callbacks capture nothing, so that they convert to the C function pointers md4c takes;
    // the builder reaches them through the user pointer. Returning 0 lets parsing go on, while
    // another value would stop it.
    parser.enter_block = [](MD_BLOCKTYPE t, void* d, void* u) {
        static_cast<Builder*>(u)->enter_block(t, d);
        return 0;
    };
    parser.leave_block = [](MD_BLOCKTYPE t, void*, void* u) {
        static_cast<Builder*>(u)->leave_block(t);
        return 0;
    };
    parser.enter_span = [](MD_SPANTYPE t, void* d, void* u) {
        static_cast<Builder*>(u)->enter_span(t, d);
        return 0;
    };
    parser.leave_span = [](MD_SPANTYPE t, void*, void* u) {
        static_cast<Builder*>(u)->leave_span(t);
        return 0;
    };
    parser.text = [](MD_TEXTTYPE t, const MD_CHAR* s, MD_SIZE n, void* u) {
        static_cast<Builder*>(u)->text(t, std::string_view(s, n));
        return 0;
    };
    // The callbacks run inside this call, so a builder on the stack lives long enough, and
    // finish() has to come after it.
    md_parse(text.data(), static_cast<MD_SIZE>(text.size()), &parser, &builder);
    return builder.finish();
}

}  // namespace sorvik::markdown
