/*
 * Drives JsonPull over whole texts and checks its grammar, its depth limit and the positions in
 * its messages. walk picks the object, array or scalar path from the first character, skips each
 * member or element, and then calls finish(). An empty expected message means the text is
 * accepted.
 */
#include <gtest/gtest.h>

#include "util/json.hpp"

namespace sorvik::util {
namespace {

// Walks a whole value with the pull reader the way a typed reader does, skipping every member.
Status walk(std::string_view text) {
    JsonPull in(text);
    const char c = in.peek();
    if (c == '{') {
        SORVIK_TRY_VOID(in.begin_object());
        std::string key;
        while (SORVIK_TRY(in.next_key(key))) SORVIK_TRY_VOID(in.skip());
    } else if (c == '[') {
        SORVIK_TRY_VOID(in.begin_array());
        while (SORVIK_TRY(in.next_element())) SORVIK_TRY_VOID(in.skip());
    } else {
        SORVIK_TRY(in.scalar());
    }
    // Text after the first value is caught here: "[] []" reads a whole array and then fails at
    // column 4.
    return in.finish();
}

TEST(JsonPull, GrammarAndLimitsMatchTheStrictReader) {
    // The extra bracket pair added in the cases makes 128 levels, which pass, and 129, which fail
    // at the 129th bracket.
    const std::string deep = std::string(127, '[') + std::string(127, ']');
    const std::string too_deep = std::string(128, '[') + std::string(128, ']');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"a": {"b": 1, "b": 2}, "c": [1, {"d": null}]})", ""},
        {"[" + deep + "]", ""},
        {"[" + too_deep + "]", "recursion limit exceeded at line 1 column 129"},
        {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        {"[1, 2,]", "trailing comma at line 1 column 7"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"[] []", "trailing characters at line 1 column 4"},
        {"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
        {"  true \n", ""},
    };
    for (const auto& [text, message] : cases) {
        auto r = walk(text);
        EXPECT_EQ(r ? "" : r.error().full(), message) << text;
    }
}

TEST(JsonPull, ErrorAtNamesTheLineAndColumnOfAByte) {
    JsonPull in("{\n  \"a\": 1\n}");
    EXPECT_EQ(in.error_at("invalid type", 9).full(), "invalid type at line 2 column 8");
}

}  // namespace
}  // namespace sorvik::util
