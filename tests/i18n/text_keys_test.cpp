// Every English text the program hands to tr or tr_args as a literal has a row in the translation
// table (whose rows the table's own test holds to all four languages and their placeholders). The texts are read from the sources
// themselves, so a text added anywhere later is held to it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.hpp"
#include "i18n/i18n.hpp"
#include "support/testing.hpp"

namespace sorvik::i18n {
namespace {

namespace fs = std::filesystem;

// ---- A small C++ lexer: enough to find the literal first arguments of tr and tr_args ----------

enum class Kind { Identifier, String, Punctuation, Other };

struct Token {
    Kind kind;
    std::string text;  // identifiers and punctuation as written, strings decoded (UTF-8)
    int line;
};

bool is_ident_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

class Lexer {
public:
    explicit Lexer(std::string_view source) : s_(source) {}

    std::vector<Token> tokens() {
        std::vector<Token> out;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n') {
                ++line_;
                ++i_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++i_;
            } else if (starts("//")) {
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (starts("/*")) {
                const auto end = s_.find("*/", i_ + 2);
                const std::size_t stop = end == std::string_view::npos ? s_.size() : end + 2;
                line_ += int(std::count(s_.begin() + long(i_), s_.begin() + long(stop), '\n'));
                i_ = stop;
            } else if (c == '#' && at_line_start() && starts("#include")) {
                // An #include's <...> is no text; every other directive (a macro body) is lexed on.
                while (i_ < s_.size() && s_[i_] != '\n') ++i_;
            } else if (is_ident_start(c)) {
                const std::size_t begin = i_;
                while (i_ < s_.size() && is_ident_char(s_[i_])) ++i_;
                const std::string_view word = s_.substr(begin, i_ - begin);
                const bool prefix = word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR" ||
                                    word == "u8" || word == "u" || word == "U" || word == "L";
                if (prefix && i_ < s_.size() && s_[i_] == '"') {
                    out.push_back({Kind::String, word.back() == 'R' ? raw_string() : quoted('"'), line_});
                } else if (prefix && i_ < s_.size() && s_[i_] == '\'') {
                    (void)quoted('\'');
                } else {
                    out.push_back({Kind::Identifier, std::string(word), line_});
                }
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && i_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_ + 1])))) {
                // A number, digit separators (1'000) and exponents (1e+5) included.
                while (i_ < s_.size()) {
                    const char d = s_[i_];
                    if ((d == '+' || d == '-') && std::string_view("eEpP").find(s_[i_ - 1]) != std::string_view::npos) {
                        ++i_;
                    } else if (is_ident_char(d) || d == '.' || (d == '\'' && i_ + 1 < s_.size() && is_ident_char(s_[i_ + 1]))) {
                        ++i_;
                    } else {
                        break;
                    }
                }
                out.push_back({Kind::Other, "", line_});
            } else if (c == '"') {
                out.push_back({Kind::String, quoted('"'), line_});
            } else if (c == '\'') {
                (void)quoted('\'');
                out.push_back({Kind::Other, "", line_});
            } else {
                out.push_back({Kind::Punctuation, std::string(1, c), line_});
                ++i_;
            }
        }
        return out;
    }

private:
    bool starts(std::string_view what) const { return s_.substr(i_, what.size()) == what; }
    bool at_line_start() const {
        for (std::size_t j = i_; j > 0; --j) {
            const char p = s_[j - 1];
            if (p == '\n') return true;
            if (p != ' ' && p != '\t') return false;
        }
        return true;
    }

    // At the opening quote; decodes the escapes.
    std::string quoted(char quote) {
        std::string out;
        ++i_;
        while (i_ < s_.size() && s_[i_] != quote) {
            char c = s_[i_++];
            if (c == '\n') ++line_;
            if (c != '\\' || i_ >= s_.size()) {
                out += c;
                continue;
            }
            c = s_[i_++];
            switch (c) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'v': out += '\v'; break;
                case 'x': {
                    std::uint32_t v = 0;
                    while (i_ < s_.size() && is_hex(s_[i_])) v = v * 16 + std::uint32_t(std::stoi(std::string(1, s_[i_++]), nullptr, 16));
                    out += char(v);
                    break;
                }
                case 'u':
                case 'U': {
                    const std::size_t digits = c == 'u' ? 4 : 8;
                    base::append_utf8(out, char32_t(std::stoul(std::string(s_.substr(i_, digits)), nullptr, 16)));
                    i_ += digits;
                    break;
                }
                case '\n': ++line_; break;  // a line continued inside the literal
                default:
                    if (c >= '0' && c <= '7') {
                        std::uint32_t v = std::uint32_t(c - '0');
                        for (int n = 0; n < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++n)
                            v = v * 8 + std::uint32_t(s_[i_++] - '0');
                        out += char(v);
                    } else {
                        out += c;  // \" \' \\ \?
                    }
            }
        }
        ++i_;
        return out;
    }

    // At the opening quote of R"delimiter( ... )delimiter".
    std::string raw_string() {
        const std::size_t open = s_.find('(', i_);
        const std::string close = ")" + std::string(s_.substr(i_ + 1, open - i_ - 1)) + "\"";
        const std::size_t end = s_.find(close, open);
        const std::string body(s_.substr(open + 1, end - open - 1));
        line_ += int(std::count(body.begin(), body.end(), '\n'));
        i_ = end + close.size();
        return body;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int line_ = 1;
};

struct Use {
    std::string key;
    int line;
};

// The texts passed as literals (adjacent literals joined) as the first argument of tr or tr_args.
// A first argument that is not a literal alone (a variable, a sum) names no text here.
std::vector<Use> literal_uses(std::string_view source) {
    const std::vector<Token> t = Lexer(source).tokens();
    std::vector<Use> out;
    for (std::size_t i = 0; i + 2 < t.size(); ++i) {
        if (t[i].kind != Kind::Identifier || (t[i].text != "tr" && t[i].text != "tr_args")) continue;
        if (t[i + 1].kind != Kind::Punctuation || t[i + 1].text != "(") continue;
        std::size_t j = i + 2;
        std::string key;
        while (j < t.size() && t[j].kind == Kind::String) key += t[j++].text;
        if (j == i + 2 || j >= t.size()) continue;
        if (t[j].kind == Kind::Punctuation && (t[j].text == "," || t[j].text == ")")) out.push_back({key, t[i].line});
    }
    return out;
}

TEST(TextKeys, TheLexerFindsLiteralsHoweverTheyAreWritten) {
    const std::string source = R"src(
#include <tr("not.a.call")>
// tr("in a comment")
/* tr("in a block
   comment") */
std::string_view tr(std::string_view english);
auto a = i18n::tr("Plain");
auto b = tr_args("Split across "
                 "two lines, {n}", {{"n", "1"}});
auto c = tr("Escapes \u2014 \"quoted\" \\ done");
auto d = tr(R"x(Raw "text" (here))x");
auto e = str("not tr") + attr("nor this");
auto f = tr(variable) + tr("sum " + other);
auto g = '"' + tr(u8"Prefixed");
auto h = 1'000'000 + tr("After a number");
auto i = "tr(\"inside a string\")";
)src";
    std::vector<std::pair<std::string, int>> found;
    for (const Use& u : literal_uses(source)) found.emplace_back(u.key, u.line);
    const std::vector<std::pair<std::string, int>> expected = {
        {"Plain", 7},
        {"Split across two lines, {n}", 8},
        {"Escapes \u2014 \"quoted\" \\ done", 10},
        {"Raw \"text\" (here)", 11},
        {"Prefixed", 14},
        {"After a number", 15},
    };
    EXPECT_EQ(found, expected);
}

// Each row's four translations and their placeholders are held to the key by the table's own
// test; here every text the program uses must be a key.
TEST(TextKeys, EveryTextPassedToTheTranslatorHasItsRow) {
    std::set<std::string_view> table;
    for (const TranslationRow& row : translation_rows()) table.insert(row.en);

    std::set<std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(SORVIK_SOURCE_DIR)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
        const std::string source = sorvik::testing::read_file(entry.path());
        for (const Use& use : literal_uses(source)) {
            keys.insert(use.key);
            EXPECT_TRUE(table.contains(use.key)) << fs::relative(entry.path(), SORVIK_SOURCE_DIR).string() << ":"
                                                 << use.line << ": \"" << use.key << "\" has no translations";
        }
    }
    // The scan reached the program's texts: a notification title and a body written over two lines.
    EXPECT_TRUE(keys.contains("Recording started"));
    EXPECT_TRUE(keys.contains(
        "Only {duration} with almost no speech \u2014 too short to be a meeting. Use Record now to keep short calls."));
}

}  // namespace
}  // namespace sorvik::i18n
