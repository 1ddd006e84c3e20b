/*
 * Checks the UTF-8 encoder, decoder, length check and lossy conversion against byte sequences
 * written out by hand. Valid code points make a round trip; ill-formed input has to give a fixed
 * number of consumed bytes and replacement characters.
 */
#include "base/utf8.hpp"

#include <gtest/gtest.h>

namespace base = sorvik::base;

// The encoder at each length boundary, read back by the decoder.
TEST(Utf8, EncodesAndDecodesAtEveryLengthBoundary) {
    // The length grows from 0x7F to 0x80, from 0x7FF to 0x800 and from 0xFFFF to 0x10000. 0xD7FF
    // and 0xE000 enclose the surrogates, and 0x10FFFF is the last code point.
    struct Case {
        char32_t code;
        // A std::string, not a char pointer, so that the row for code 0 keeps its one zero byte.
        std::string bytes;
    } cases[] = {
        {0x00, std::string(1, '\0')}, {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},           {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},      {0xD7FF, "\xED\x9F\xBF"},
        {0xE000, "\xEE\x80\x80"},     {0xFFFD, "\xEF\xBF\xBD"},
        {0xFFFF, "\xEF\xBF\xBF"},     {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<std::uint32_t>(c.code));
        // The leading x shows that the encoder appends instead of overwriting, and puts the
        // sequence at offset 1 for the decoder.
        std::string out = "x";
        base::append_utf8(out, c.code);
        EXPECT_EQ(out, "x" + c.bytes);
        const base::Utf8Char d = base::decode_utf8(out, 1);
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(d.code, c.code);
        EXPECT_EQ(d.length, c.bytes.size());
        EXPECT_EQ(base::utf8_sequence_length(out, 1), c.bytes.size());
    }
}

// Ill-formed sequences: the decoder takes their maximal valid prefix, the length check says 0.
TEST(Utf8, RejectsIllFormedSequences) {
    struct Case {
        const char* name;
        std::string bytes;
        // How far the decoder advances. After ED the byte A0 cannot follow, so only 1 is taken; E2
        // 82 is a good beginning cut short, so 2; F0 9F 98 before an A gives 3, leaving the A to
        // be read by itself.
        std::size_t taken;
    } cases[] = {
        {"lone continuation byte", "\x80", 1},
        {"overlong two-byte form", "\xC1\xBF", 1},
        {"overlong three-byte form", "\xE0\x9F\xBF", 1},
        {"surrogate", "\xED\xA0\x80", 1},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 1},
        {"lead byte past F4", "\xF5\x80\x80\x80", 1},
        {"truncated at the end", "\xE2\x82", 2},
        {"interrupted by ASCII", "\xF0\x9F\x98" "A", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const base::Utf8Char d = base::decode_utf8(c.bytes, 0);
        EXPECT_FALSE(d.valid);
        EXPECT_EQ(d.code, U'\uFFFD');
        EXPECT_EQ(d.length, c.taken);
        EXPECT_EQ(base::utf8_sequence_length(c.bytes, 0), 0u);
    }
}

// The number of replacements follows the decoder's steps: E2 82 is one cut-off sequence and gives
// one, while C0 and AF each fail alone and give two. The three bytes of a surrogate give three.
TEST(Utf8Lossy, ReplacesEachIllFormedSequence) {
    struct Case {
        std::string in, out;
        bool valid;
    } cases[] = {
        {"plain", "plain", true},
        {"caf\xC3\xA9", "caf\xC3\xA9", true},
        {"a\xFF" "b", "a\xEF\xBF\xBD" "b", false},
        {"\xE2\x82", "\xEF\xBF\xBD", false},                      // truncated: one replacement
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},          // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // a surrogate
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base::utf8_lossy(c.in), c.out);
        EXPECT_EQ(base::is_valid_utf8(c.in), c.valid);
    }
}
