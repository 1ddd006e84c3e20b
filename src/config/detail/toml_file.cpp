// The settings file's text as a Node, by way of toml++.
//
// toml++ holds integers as signed 64-bit values and refuses larger literals, while u64 and size
// settings take values up to 18446744073709551615. Each literal it refuses is therefore read here
// (as a 128-bit value, or "integer number overflowed" when even that is too small) and replaced
// in a copy of the text by a literal string of the same length; the string is turned back into
// the integer when the parsed document is converted, recognised by its text and position.

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "config/detail/node.hpp"
#include "config/detail/toml_dates.hpp"

namespace sorvik::config::detail {

namespace {

struct BigInteger {
    std::uint32_t line;
    std::uint32_t column;
    std::string marker;
    Int value;
};

// A refused integer literal takes at least 18 characters ("0x8000000000000000"), so a marker of
// that many always fits; the sequence number keeps markers apart.
constexpr std::size_t kMaxBigIntegers = 4096;

std::string marker_for(std::size_t index, std::size_t length) {
    std::string inner = fmt::format("#sorvik-int-{}#", index);
    if (inner.size() + 2 > length) return {};
    inner.append(length - 2 - inner.size(), '#');
    return "'" + inner + "'";
}

// Byte offset of the character at 1-based `column` of the 1-based `line`.
std::optional<std::size_t> offset_of(std::string_view text, std::uint32_t line, std::uint32_t column) {
    std::size_t at = 0;
    for (std::uint32_t l = 1; l < line; ++l) {
        at = text.find('\n', at);
        if (at == std::string_view::npos) return std::nullopt;
        ++at;
    }
    for (std::uint32_t c = 1; c < column; ++c) {
        if (at >= text.size() || text[at] == '\n') return at;
        ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
}

std::uint32_t column_of(std::string_view text, std::size_t offset) {
    std::size_t line_start = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    std::uint32_t column = 1;
    for (std::size_t i = line_start; i < offset; ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
    return column;
}

bool is_literal_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c == '+' || c == '-';
}

// The value of an integer literal in any TOML notation, or nothing when it overflows 128 bits.
std::optional<Int> literal_value(std::string_view literal) {
    bool negative = false;
    if (!literal.empty() && (literal[0] == '+' || literal[0] == '-')) {
        negative = literal[0] == '-';
        literal.remove_prefix(1);
    }
    unsigned base = 10;
    if (literal.size() > 2 && literal[0] == '0') {
        if (literal[1] == 'x') base = 16;
        else if (literal[1] == 'o') base = 8;
        else if (literal[1] == 'b') base = 2;
        if (base != 10) literal.remove_prefix(2);
    }
    const unsigned __int128 limit =
        negative ? static_cast<unsigned __int128>(1) << 127 : (static_cast<unsigned __int128>(1) << 127) - 1;
    unsigned __int128 value = 0;
    for (char c : literal) {
        if (c == '_') continue;
        unsigned digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c - 'A' + 10;
        if (value > (limit - digit) / base) return std::nullopt;
        value = value * base + digit;
    }
    if (value == 0) return 0;
    return negative ? -static_cast<Int>(value - 1) - 1 : static_cast<Int>(value);
}

// A toml++ refusal of an integer literal: "... integer: '<digits>' is not representable in 64 bits",
// reported at the position just after the literal.
bool is_range_refusal(std::string_view description) {
    return description.find("integer: '") != std::string_view::npos &&
           description.ends_with("is not representable in 64 bits");
}

// Secrets may stand on the line of a syntax error, and the library's description can quote
// characters of it; on such a line the description is cut before its first quote.
bool is_secret_line(std::string_view text, std::uint32_t line) {
    auto start = offset_of(text, line, 1);
    if (!start) return false;
    std::string_view rest = text.substr(*start);
    rest = rest.substr(0, rest.find('\n'));
    // Any mention of a secret key counts, inline tables and quoted keys included.
    return rest.find("api_key") != std::string_view::npos || rest.find("claude_oauth_token") != std::string_view::npos;
}

std::string syntax_message(std::string_view text, const toml::parse_error& e) {
    std::string description(e.description());
    auto line = static_cast<std::uint32_t>(e.source().begin.line);
    auto column = static_cast<std::uint32_t>(e.source().begin.column);
    if (is_secret_line(text, line)) {
        if (auto quote = description.find('\''); quote != std::string::npos) {
            description.resize(quote);
            while (!description.empty() && (description.back() == ' ' || description.back() == ',')) description.pop_back();
        }
    }
    return fmt::format("{} at line {} column {}", description, line, column);
}

Pos pos_of(const toml::source_region& region) {
    return Pos{static_cast<std::uint32_t>(region.begin.line), static_cast<std::uint32_t>(region.begin.column)};
}

Node convert(const toml::node& node, const std::vector<BigInteger>& bigs) {
    Node n;
    n.pos = pos_of(node.source());
    if (const auto* t = node.as_table()) {
        n.kind = Node::Kind::Table;
        std::vector<std::pair<const toml::key*, const toml::node*>> entries;
        for (const auto& [key, value] : *t) entries.emplace_back(&key, &value);
        // The library keeps keys sorted; the reader meets them in the file's order.
        std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            const auto& pa = a.first->source().begin;
            const auto& pb = b.first->source().begin;
            return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
        });
        for (const auto& [key, value] : entries) n.entries.emplace_back(std::string(key->str()), convert(*value, bigs));
    } else if (const auto* a = node.as_array()) {
        n.kind = Node::Kind::Array;
        for (const auto& item : *a) n.items.push_back(convert(item, bigs));
    } else if (const auto* s = node.as_string()) {
        n.kind = Node::Kind::String;
        n.text = s->get();
        for (const auto& big : bigs) {
            if (big.line == n.pos.line && big.column == n.pos.column && big.marker == "'" + n.text + "'") {
                n.kind = Node::Kind::Integer;
                n.integer = big.value;
                n.text.clear();
                break;
            }
        }
    } else if (const auto* i = node.as_integer()) {
        n.kind = Node::Kind::Integer;
        n.integer = i->get();
    } else if (const auto* f = node.as_floating_point()) {
        n.kind = Node::Kind::Float;
        n.number = f->get();
    } else if (const auto* b = node.as_boolean()) {
        n.kind = Node::Kind::Boolean;
        n.boolean = b->get();
    } else if (const auto* d = node.as_date()) {
        n.kind = Node::Kind::DateTime;
        n.text = date_text(d->get());
    } else if (const auto* tm = node.as_time()) {
        n.kind = Node::Kind::DateTime;
        n.text = time_text(tm->get());
    } else if (const auto* dt = node.as_date_time()) {
        n.kind = Node::Kind::DateTime;
        n.text = date_time_text(dt->get());
    }
    return n;
}

}  // namespace

std::string date_text(const toml::date& d) { return fmt::format("{:04}-{:02}-{:02}", d.year, d.month, d.day); }

std::string time_text(const toml::time& t) {
    std::string text = fmt::format("{:02}:{:02}:{:02}", t.hour, t.minute, t.second);
    if (t.nanosecond != 0) {
        std::string fraction = fmt::format("{:09}", t.nanosecond);
        while (fraction.back() == '0') fraction.pop_back();
        text += "." + fraction;
    }
    return text;
}

std::string date_time_text(const toml::date_time& dt) {
    std::string text = date_text(dt.date) + "T" + time_text(dt.time);
    if (dt.offset) {
        int minutes = dt.offset->minutes;
        if (minutes == 0) {
            text += "Z";
        } else {
            char sign = minutes < 0 ? '-' : '+';
            minutes = std::abs(minutes);
            text += fmt::format("{}{:02}:{:02}", sign, minutes / 60, minutes % 60);
        }
    }
    return text;
}

Result<Node> parse_file_text(std::string_view original) {
    std::string text(original);
    std::vector<BigInteger> bigs;
    while (true) {
        try {
            toml::table root = toml::parse(text);
            return convert(root, bigs);
        } catch (const toml::parse_error& e) {
            if (!is_range_refusal(e.description()) || bigs.size() >= kMaxBigIntegers)
                return fail(ErrorChain::msg(syntax_message(original, e), ErrorKind::Toml));
            auto line = static_cast<std::uint32_t>(e.source().begin.line);
            auto end_column = static_cast<std::uint32_t>(e.source().begin.column);
            auto end = offset_of(text, line, end_column);
            if (!end) return fail(ErrorChain::msg(syntax_message(original, e), ErrorKind::Toml));
            std::size_t start = *end;
            while (start > 0 && is_literal_char(text[start - 1])) --start;
            std::string_view literal = std::string_view(text).substr(start, *end - start);
            std::uint32_t column = column_of(text, start);
            auto value = literal_value(literal);
            if (!value)
                return fail(ErrorChain::msg(fmt::format("integer number overflowed at line {} column {}", line, column),
                                            ErrorKind::Toml));
            std::string marker = marker_for(bigs.size(), literal.size());
            if (marker.empty()) return fail(ErrorChain::msg(syntax_message(original, e), ErrorKind::Toml));
            text.replace(start, literal.size(), marker);
            bigs.push_back(BigInteger{line, column, std::move(marker), *value});
        }
    }
}

}  // namespace sorvik::config::detail
