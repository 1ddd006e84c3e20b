// HTML to plain text: a scan for tags over an ASCII-lower-cased copy, text runs from the original.
// No tree is built; markup only adds line breaks and a few marks.
#include <array>
#include <string>

#include "base/utf8.hpp"
#include "context/text.hpp"

namespace sorvik::context::text {

namespace {

// Names are matched against the lower-cased copy, so they must be lower case here. Opening and
// closing forms both count: "<p>a</p>" gives a line break on each side of "a".
constexpr std::array<std::string_view, 22> kBreakTags{
    "p",     "div",   "pre",    "nav",     "main",    "table",      "title",      "aside",
    "header", "footer", "figure", "section", "article", "blockquote", "figcaption", "br",
    "tr",    "ul",    "ol",     "hr",      "dt",      "dd",
};
// Elements dropped together with everything up to their closing tag, so a title inside head never
// reaches the output.
constexpr std::array<std::string_view, 6> kDroppedElements{"script", "style", "head", "svg", "noscript", "template"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view name) {
    for (auto s : list) {
        if (s == name) return true;
    }
    return false;
}

// An empty output does not count as blank, so a leading space can get in; the per-line trim in
// html_to_text takes it out again.
bool ends_in_blank(const std::string& out) { return !out.empty() && (out.back() == ' ' || out.back() == '\n'); }

// Starts from what `out` already ends with, so white space split by a tag still collapses: "a <b>
// b</b>" gives one space between a and b, and a run right after a line break loses its leading
// blanks.
void append_collapsed(std::string& out, std::string_view run) {
    const std::string text = normalize(run);
    bool collapsed = ends_in_blank(out);
    for (std::size_t i = 0; i < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, i);
        if (c.valid && c.code == 0xA0) {
            // A no-break space is written every time and ends the collapsing, so two in a row stay
            // two spaces.
            out.push_back(' ');
            collapsed = false;
        } else if (c.valid && base::is_unicode_space(c.code)) {
            if (!collapsed) out.push_back(' ');
            collapsed = true;
        } else {
            // Bytes that do not decode take this branch too and are copied unchanged.
            out.append(text, i, c.length);
            collapsed = false;
        }
        i += c.length;
    }
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string html_to_text(std::string_view html) {
    std::string lower(html);
    for (char& c : lower) {
        // Only A to Z change, each to one byte, so an offset found in `low` is the same place in
        // `html`.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const std::string_view low(lower);
    std::string out;
    std::size_t pos = 0;
    // `pos` may equal the size after a final tag; substr then gives an empty run and the missing
    // '<' ends the loop.
    while (pos <= html.size()) {
        const std::size_t lt = html.find('<', pos);
        append_collapsed(out, html.substr(pos, lt == std::string_view::npos ? std::string_view::npos : lt - pos));
        if (lt == std::string_view::npos) break;
        if (low.substr(lt, 4) == "<!--") {
            // The search starts at the '<' itself, so the short form "<!-->" closes itself. An
            // unclosed comment drops the rest.
            const std::size_t close = low.find("-->", lt);
            if (close == std::string_view::npos) break;
            pos = close + 3;
            continue;
        }
        const std::size_t gt = html.find('>', lt);
        if (gt == std::string_view::npos) break;
        const std::string_view inside = low.substr(lt + 1, gt - lt - 1);
        const bool end_tag = !inside.empty() && inside.front() == '/';
        std::size_t n = 0;
        while (n < inside.size() && inside[n] == '/') ++n;
        // The name stops at the first character that is no letter or digit: "br/" gives "br", "p
        // class=x" gives "p", and "!doctype html" gives an empty name that matches nothing.
        const std::size_t name_start = n;
        while (n < inside.size() && is_ascii_alnum(inside[n])) ++n;
        const std::string_view name = inside.substr(name_start, n - name_start);
        pos = gt + 1;
        if (!end_tag && contains(kDroppedElements, name)) {
            // The content is skipped without being parsed, so a '<' inside a script starts no tag.
            const std::size_t close = low.find(std::string("</").append(name), pos);
            if (close == std::string_view::npos) break;
            const std::size_t close_gt = low.find('>', close);
            if (close_gt == std::string_view::npos) break;
            pos = close_gt + 1;
            continue;
        }
        if (contains(kBreakTags, name)) {
            out.push_back('\n');
        } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
            if (end_tag) {
                out.push_back('\n');
            } else {
                out.append("\n\n");
                // The digit is the number of marks: "<h2>Hi</h2>" becomes two line breaks, "## Hi"
                // and one more break.
                out.append(static_cast<std::size_t>(name[1] - '0'), '#');
                out.push_back(' ');
            }
        } else if (name == "li" && !end_tag) {
            out.append("\n- ");
        } else if ((name == "td" || name == "th") && end_tag) {
            // "<td>a</td><td>b</td>" gives "a | b | "; the trim below removes the last space.
            out.append(" | ");
        }
    }
    std::string joined;
    joined.reserve(out.size());
    std::size_t start = 0;
    // Trims each line on its own but keeps every line break; the piece after the last break is
    // handled before the loop ends.
    while (true) {
        const std::size_t end = out.find('\n', start);
        joined.append(base::trim_unicode_space(std::string_view(out).substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        joined.push_back('\n');
        start = end + 1;
    }
    return tidy(joined);
}

}  // namespace sorvik::context::text
