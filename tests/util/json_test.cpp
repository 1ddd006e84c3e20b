/*
 * Pins down the exact JSON text the writer produces and the exact values and error messages that
 * reading gives back. Speaker and its JsonCodec specialization stand for a typed record:
 * to_pretty_json and write_json go through the codec's write, read_json through its read. The
 * writer holds back errors until finish(), while the parser returns a problem with its line and
 * column. The file tests work in a temporary folder and look at what is on disk as well as at the
 * results. The random tests use fixed seeds, so a failing value turns up again on the next run.
 */
#include "util/json.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/testing.hpp"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using sorvik::testing::TempDir;
using sorvik::util::JsonWriter;

// The fields cover the shapes a record can mix: string, optional, floating point, list and map.
// Adding one means extending the codec's write and the expected text in the tests below.
struct Speaker {
    std::string label;
    std::optional<std::string> name;
    double talk_secs = 0;
    std::vector<std::uint32_t> turns;
    // std::map iterates in key order, so aliases come out sorted even when the writer keeps
    // declared order.
    std::map<std::string, std::string> aliases;
};

}  // namespace

// A specialization must be declared in a namespace that encloses the primary template, so the
// unnamed namespace is closed before it and opened again after it.
template <>
struct sorvik::util::JsonCodec<Speaker> {
    // The order of these calls is the order of the keys in the text, unless the writer was made
    // with KeyOrder::Sorted.
    static void write(JsonWriter& w, const Speaker& s) {
        w.begin_object();
        w.member("label", s.label);
        w.member("name", s.name);
        w.member("talk_secs", s.talk_secs);
        w.member("turns", s.turns);
        w.member("aliases", s.aliases);
        w.end_object();
    }
    // Fills in the label and leaves the other fields at their defaults, so a record read back can
    // be compared by its label but not as a whole.
    static sorvik::Result<Speaker> read(std::string_view text) {
        auto tree = parse_json(text);
        // The parser's error is passed on unchanged, which keeps its line and column for the
        // message read_json builds.
        if (!tree) return sorvik::fail(std::move(tree.error()));
        // Checked before the lookup because operator[] on a non-const tree would insert a null for
        // an absent key, and get would then throw. contains is also false for a value that isn't
        // an object, so an array at the top gives this same message.
        if (!tree->contains("label")) return sorvik::fail_msg("missing field `label`");
        Speaker s;
        s.label = (*tree)["label"].get<std::string>();
        return s;
    }
};

namespace {

TEST(JsonPretty, NestedRecordInDeclaredOrderWithEmptiesAndNull) {
    std::vector<Speaker> speakers = {
        {"ME", std::nullopt, 12.0, {1, 2}, {}},
        {"R1", "Dana", 0.5, {}, {{"zed", "z"}, {"alpha", "a"}}},
    };
    // An absent optional is written as null rather than left out, 12.0 keeps its fraction, and
    // empty lists and maps stay on one line.
    const std::string expected =
        "[\n"
        "  {\n"
        "    \"label\": \"ME\",\n"
        "    \"name\": null,\n"
        "    \"talk_secs\": 12.0,\n"
        "    \"turns\": [\n"
        "      1,\n"
        "      2\n"
        "    ],\n"
        "    \"aliases\": {}\n"
        "  },\n"
        "  {\n"
        "    \"label\": \"R1\",\n"
        "    \"name\": \"Dana\",\n"
        "    \"talk_secs\": 0.5,\n"
        "    \"turns\": [],\n"
        "    \"aliases\": {\n"
        "      \"alpha\": \"a\",\n"
        "      \"zed\": \"z\"\n"
        "    }\n"
        "  }\n"
        "]";
    auto text = sorvik::util::to_pretty_json(speakers);
    ASSERT_TRUE(text) << text.error().full();
    EXPECT_EQ(*text, expected);
}

TEST(JsonPretty, ValueTreesKeepTheirKeyOrder) {
    // A map-like tree sorts keys by byte; an ordered tree keeps insertion order.
    json sorted = json::parse(R"({"b":1,"a":{"y":[],"x":{}},"B":true})");
    // Byte order puts capitals first: B is 0x42 and a is 0x61.
    EXPECT_EQ(*sorvik::util::to_pretty_json(sorted),
              "{\n  \"B\": true,\n  \"a\": {\n    \"x\": {},\n    \"y\": []\n  },\n  \"b\": 1\n}");

    // Here b is inserted before a, so sorted output would fail the check.
    ordered_json ordered;
    ordered["b"] = 1;
    ordered["a"] = nullptr;
    EXPECT_EQ(*sorvik::util::to_pretty_json(ordered), "{\n  \"b\": 1,\n  \"a\": null\n}");

    EXPECT_EQ(*sorvik::util::to_pretty_json(json::array()), "[]");
    EXPECT_EQ(*sorvik::util::to_pretty_json(json::object()), "{}");
    EXPECT_EQ(*sorvik::util::to_pretty_json(std::vector<int>{}), "[]");
    EXPECT_EQ(*sorvik::util::to_pretty_json(std::map<std::string, int>{}), "{}");
    // A bare scalar is a complete document, with no brackets and no line break.
    EXPECT_EQ(*sorvik::util::to_pretty_json(json(7)), "7");
}

TEST(JsonPretty, SortedKeysGiveTheTextOfASortedTree) {
    // Members written out of order at several depths, beside arrays of objects, empty objects,
    // escapes and single-precision numbers: the sorted writer must give exactly the text of the
    // as-written record read into a key-sorted tree and written again.
    std::vector<Speaker> speakers = {
        {"ME", std::nullopt, 12.0, {1, 2}, {}},
        {"R\"1", "Dana", 0.1, {}, {{"zed", "z"}, {"Alpha", "a"}, {"alpha", "\n"}}},
    };
    auto as_written = sorvik::util::to_pretty_json(speakers);
    ASSERT_TRUE(as_written);
    auto tree = sorvik::util::parse_json(*as_written);
    ASSERT_TRUE(tree);

    // The four members are written out of order on purpose. Sorted, they come out as Big, empty,
    // gain, speakers.
    JsonWriter w(JsonWriter::KeyOrder::Sorted);
    w.begin_object();
    w.member("speakers", speakers);
    w.member("gain", 0.1F);
    w.member("empty", json::object());
    w.member("Big", true);
    w.end_object();
    auto sorted = std::move(w).finish();
    ASSERT_TRUE(sorted) << sorted.error().full();

    json whole = json::object();
    whole["speakers"] = *tree;
    // The number takes the way through its text so that the tree holds the double nearest to 0.1.
    // Assigning 0.1F directly would widen it to about 0.10000000149011612, and the tree would
    // print those digits instead.
    whole["gain"] = *sorvik::util::parse_json(sorvik::util::format_json_float(0.1F));
    whole["empty"] = json::object();
    whole["Big"] = true;
    EXPECT_EQ(*sorted, *sorvik::util::to_pretty_json(whole));
    // Compares one pair of nested keys directly: the codec writes label first and aliases last, so
    // this order shows that sorting reaches into the records of an array.
    EXPECT_LT(sorted->find("\"aliases\""), sorted->find("\"label\""));
}

TEST(JsonPretty, StringEscaping) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"plain", R"("plain")"},
        {"quote \" and backslash \\", R"("quote \" and backslash \\")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
        {"slash / stays", R"("slash / stays")"},
        {"Grüße ☃ 😀", "\"Grüße ☃ 😀\""},
    };
    for (const auto& c : cases) {
        auto text = sorvik::util::to_pretty_json(c.in);
        ASSERT_TRUE(text) << c.out;
        EXPECT_EQ(*text, c.out);
        // Keys are escaped the same way.
        auto keyed = sorvik::util::to_pretty_json(std::map<std::string, int>{{c.in, 1}});
        // The key goes through the same cases as the value, so a change to escaping that touches
        // just one of the two paths shows up here.
        EXPECT_EQ(*keyed, "{\n  " + c.out + ": 1\n}");
    }
}

TEST(JsonPretty, InvalidUtf8IsASerializationError) {
    // Four kinds of bad input: a byte that UTF-8 doesn't use, a sequence cut off after its first
    // byte, an encoded surrogate (U+D800) and an overlong form of the slash.
    for (const std::string bad : {"\xff", "ab\xc3", "\xed\xa0\x80", "\xc0\xaf"}) {
        auto text = sorvik::util::to_pretty_json(bad);
        ASSERT_FALSE(text);
        EXPECT_EQ(text.error().full(), "string is not valid UTF-8");
        EXPECT_TRUE(text.error().has(sorvik::ErrorKind::Json));
    }
}

TEST(JsonNumbers, FloatingPointForms) {
    struct Case {
        double value;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Whole values get ".0" so they read back as floats. Among these cases plain decimals run from
    // 0.00001 up to 1e15, and 1e-7 and 1e16 take an exponent without a plus sign. JSON has no NaN
    // or infinity, so those become null. 9007199254740993 is 2^53 + 1, which a double can't hold;
    // the literal itself already rounds to ...992.
    const std::vector<Case> cases = {
        {3.0, "3.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {123.456, "123.456"},
        {1e-7, "1e-7"},
        {1.5e-7, "1.5e-7"},
        {0.00001, "0.00001"},
        {0.000012345, "0.000012345"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1e21, "1e21"},
        {1.5e300, "1.5e300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {9007199254740993.0, "9007199254740992.0"},
        {std::nan(""), "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(sorvik::util::format_json_double(c.value), c.text) << c.text;
}

TEST(JsonNumbers, FloatsReadBackExactlyAndAlwaysLookLikeFloats) {
    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        // Random bits rather than random values spread the samples over the whole exponent range,
        // subnormals and both signs included.
        const double d = std::bit_cast<double>(rng());
        // NaN and infinity are written as null and can't be read back as numbers.
        if (!std::isfinite(d)) continue;
        const std::string text = sorvik::util::format_json_double(d);
        // Without a point or an exponent the reader would take the text for an integer and the
        // value would change its type.
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        auto back = sorvik::util::parse_json(text);
        ASSERT_TRUE(back) << text;
        ASSERT_TRUE(back->is_number_float()) << text;
        // Comparing the bits also tells -0.0 from 0.0, which == would treat as equal.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back->get<double>()), std::bit_cast<std::uint64_t>(d)) << text;
    }
}

// 32-bit values (speaker embeddings) keep their own shortest digits, not those of their 64-bit
// widening, and read back bit for bit through the 64-bit reader.
TEST(JsonNumbers, SinglePrecisionForms) {
    struct Case {
        float value;
        const char* text;
    };
    // The smallest float is about 1.4e-45, yet "1e-45" is enough because no other float lies
    // nearer to it.
    const std::vector<Case> cases = {
        {0.1F, "0.1"},   {3.0F, "3.0"},   {-0.0F, "-0.0"}, {1e-7F, "1e-7"},
        {0.3333333F, "0.3333333"},        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) EXPECT_EQ(sorvik::util::format_json_float(c.value), c.text) << c.text;

    JsonWriter w;
    // A list of floats has to take the single-precision path too; widened elements would print 0.1
    // with extra digits.
    w.value(std::vector<float>{0.1F, -0.25F});
    EXPECT_EQ(*std::move(w).finish(), "[\n  0.1,\n  -0.25\n]");

    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (!std::isfinite(f)) continue;
        const std::string text = sorvik::util::format_json_float(f);
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        auto back = sorvik::util::parse_json(text);
        ASSERT_TRUE(back && back->is_number_float()) << text;
        // The reader yields a double, and narrowing it must land on the very float that was
        // written.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back->get<float>()), std::bit_cast<std::uint32_t>(f)) << text;
    }
}

TEST(JsonNumbers, IntegersInDecimal) {
    JsonWriter w;
    w.begin_array();
    w.value(0);
    w.value(-42);
    // Both ends of the 64-bit ranges need their own signed and unsigned handling: the unsigned
    // maximum would turn into -1 as a signed number, and a double would lose the last digits of
    // either.
    w.value(std::numeric_limits<std::int64_t>::min());
    w.value(std::numeric_limits<std::uint64_t>::max());
    w.value(std::uint32_t{4294967295u});
    w.end_array();
    EXPECT_EQ(*std::move(w).finish(),
              "[\n  0,\n  -42,\n  -9223372036854775808,\n  18446744073709551615,\n  4294967295\n]");
}

// A wrong call neither throws nor stops the writer. The calls after it still run, and the failure
// comes out of finish(), so a caller has one result to check.
TEST(JsonWriterUse, MisuseIsReportedNotWritten) {
    {
        JsonWriter w;
        w.begin_object();
        w.value(1);  // no key
        w.end_object();
        EXPECT_FALSE(std::move(w).finish());
    }
    {
        JsonWriter w;
        w.begin_array();
        EXPECT_FALSE(std::move(w).finish());  // not closed
    }
    {
        JsonWriter w;
        w.begin_array();
        // The closing call doesn't match the array that is open.
        w.end_object();
        EXPECT_FALSE(std::move(w).finish());
    }
    {
        JsonWriter w;
        // A codec can report a problem of its own this way. The valid value that follows neither
        // clears the error nor replaces its message.
        w.fail(sorvik::ErrorChain::msg("path contains invalid UTF-8 characters"));
        w.value(1);
        auto r = std::move(w).finish();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().full(), "path contains invalid UTF-8 characters");
    }
}

TEST(JsonParse, AcceptedInputsAndNumberKinds) {
    // The number "big" is one past the unsigned 64-bit maximum, so it is kept as a float instead
    // of being refused.
    auto v = sorvik::util::parse_json(
        " \t\r\n{\"u\": 18446744073709551615, \"i\": -9223372036854775808, \"big\": 18446744073709551616,"
        " \"f\": 1.0, \"e\": 2E+3, \"neg0\": -0, \"s\": \"\\u00e9\\ud83d\\ude00\\/\", \"tiny\": 1e-400,"
        " \"a\": [true, false, null]}\n\n ");
    ASSERT_TRUE(v) << v.error().full();
    EXPECT_TRUE((*v)["u"].is_number_unsigned());
    EXPECT_EQ((*v)["u"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
    // nlohmann's is_number_integer is also true for unsigned numbers, so the second test is what
    // proves the signed kind.
    EXPECT_TRUE((*v)["i"].is_number_integer() && !(*v)["i"].is_number_unsigned());
    EXPECT_EQ((*v)["i"].get<std::int64_t>(), std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE((*v)["big"].is_number_float());
    EXPECT_TRUE((*v)["f"].is_number_float());
    EXPECT_EQ((*v)["e"].get<double>(), 2000.0);
    EXPECT_EQ((*v)["s"].get<std::string>(), "é😀/");
    // A value too small for a double becomes zero, whereas one too large, such as 1e400, is an
    // error.
    EXPECT_EQ((*v)["tiny"].get<double>(), 0.0);
    EXPECT_EQ((*v)["a"].size(), 3u);

    auto ordered = sorvik::util::parse_json_ordered(R"({"z":1,"a":2})");
    // Only the ordered parser can give z first here; a key-sorted tree would begin with a.
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->begin().key(), "z");
}

TEST(JsonParse, RejectedInputsNameTheProblemAndPlace) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Columns count bytes from 1 and mostly name the byte at fault; at the end of the input they
    // name the last byte read, hence column 0 for empty text and for a line just begun. A
    // duplicate key is reported at its closing quote: two spaces, then the quotes and the letter
    // at columns 3 to 5. A bad surrogate is reported at its last hex digit, column 7. In "01" the
    // zero is a complete number, so the 1 counts as trailing.
    const std::vector<Case> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"[1]\nx", "trailing characters at line 2 column 1"},
        {"{\n  \"a\": 1,\n  \"a\": 2\n}", "duplicate key `a` at line 3 column 5"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\": 1,}", "trailing comma at line 1 column 9"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\": 1 \"b\"}", "expected `,` or `}` at line 1 column 9"},
        {"{1: 2}", "key must be a string at line 1 column 2"},
        {"[1,\n", "EOF while parsing a list at line 2 column 0"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trUe", "expected value at line 1 column 3"},
        {"NaN", "expected value at line 1 column 1"},
        {"01", "trailing characters at line 1 column 2"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
        {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\udc00\"", "lone trailing surrogate in hex escape at line 1 column 7"},
        {"\"\xff\"", "invalid UTF-8 in string at line 1 column 2"},
        {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded at line 1 column 129"},
    };
    for (const auto& c : cases) {
        auto v = sorvik::util::parse_json(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().full(), c.message) << c.text;
        EXPECT_TRUE(v.error().has(sorvik::ErrorKind::Json));
    }
    // 128 levels are fine.
    EXPECT_TRUE(sorvik::util::parse_json(std::string(128, '[') + std::string(128, ']')));
}

TEST(JsonParse, PrettyTextRoundTrips) {
    // The text is already in the writer's own layout, with two-space indents and shortest numbers,
    // so reading and writing it must change nothing. The 1 must stay an integer and 1e-7 must keep
    // its exponent.
    const std::string text =
        "{\n  \"a\": [\n    1,\n    -2,\n    3.5,\n    1e-7,\n    \"x\\ny\"\n  ],\n  \"b\": {},\n  \"c\": null\n}";
    auto v = sorvik::util::parse_json_ordered(text);
    ASSERT_TRUE(v);
    EXPECT_EQ(*sorvik::util::to_pretty_json(*v), text);
}

TEST(JsonFiles, WriteThenReadARecord) {
    TempDir dir;
    const auto path = dir / "sub" / "speaker.json";
    // The folder "sub" doesn't exist yet, so the write has to create it.
    ASSERT_TRUE(sorvik::util::write_json(path, Speaker{"ME", "Kim", 1.0, {}, {}}));
    const std::string on_disk = sorvik::testing::read_file(path);
    EXPECT_EQ(on_disk.substr(0, 1), "{");
    EXPECT_EQ(on_disk.back(), '}');  // no newline after the last bracket

    auto back = sorvik::util::read_json<Speaker>(path);
    ASSERT_TRUE(back) << back.error().full();
    EXPECT_EQ(back->label, "ME");

    // An empty list still produces a file, holding just the two brackets.
    ASSERT_TRUE(sorvik::util::write_json(dir / "empty.json", std::vector<Speaker>{}));
    EXPECT_EQ(sorvik::testing::read_file(dir / "empty.json"), "[]");
}

TEST(JsonFiles, UnserializableRecordWritesNothing) {
    TempDir dir;
    const auto path = dir / "bad.json";
    // The bad byte sits in the label, so the record fails while it is turned into text, before the
    // target is touched.
    auto r = sorvik::util::write_json(path, Speaker{"\xff", std::nullopt, 0, {}, {}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "string is not valid UTF-8");  // no context
    EXPECT_FALSE(std::filesystem::exists(path));
    // Looks at the whole folder, so a temporary file left behind would be noticed as well as the
    // target.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The prefix tells the two stages apart: "reading" and the path when the file can't be read,
// "parsing" and the path when its content is refused by the parser or the codec. The underlying
// cause follows after a colon.
TEST(JsonFiles, ReadFailuresCarryThePath) {
    TempDir dir;
    const auto p = [&](const char* name) { return dir / name; };
    sorvik::testing::write_file(p("bom.json"), "\xEF\xBB\xBF{\"label\": \"x\"}");
    sorvik::testing::write_file(p("two.json"), "{\"label\": \"x\"} {}");
    sorvik::testing::write_file(p("spaces.json"), "{\"label\": \"x\"}  \r\n\n");
    sorvik::testing::write_file(p("nolabel.json"), "{}");

    auto missing = sorvik::util::read_json<Speaker>(p("missing.json"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().short_form(), "reading " + p("missing.json").string());
    EXPECT_EQ(missing.error().full(),
              "reading " + p("missing.json").string() + ": No such file or directory (os error 2)");
    EXPECT_TRUE(missing.error().has(sorvik::ErrorKind::Os));

    // A folder exists but can't be read as a file, so it fails in the reading stage, before
    // parsing.
    auto folder = sorvik::util::read_json<json>(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().short_form(), "reading " + dir.path().string());

    auto bom = sorvik::util::read_json<Speaker>(p("bom.json"));
    ASSERT_FALSE(bom);
    EXPECT_EQ(bom.error().full(), "parsing " + p("bom.json").string() + ": expected value at line 1 column 1");

    auto two = sorvik::util::read_json<Speaker>(p("two.json"));
    ASSERT_FALSE(two);
    // The first object takes 14 bytes and the space is the 15th, so the second object starts at
    // column 16.
    EXPECT_EQ(two.error().full(), "parsing " + p("two.json").string() + ": trailing characters at line 1 column 16");

    // White space after the value, including a carriage return and several line breaks, is not
    // trailing content.
    EXPECT_TRUE(sorvik::util::read_json<Speaker>(p("spaces.json")));

    auto nolabel = sorvik::util::read_json<Speaker>(p("nolabel.json"));
    ASSERT_FALSE(nolabel);
    // The codec's own message gets the same prefix as a syntax error, though without a line and
    // column.
    EXPECT_EQ(nolabel.error().full(), "parsing " + p("nolabel.json").string() + ": missing field `label`");

    // With a parser of the caller's own.
    auto custom = sorvik::util::read_json(p("spaces.json"), [](std::string_view text) -> sorvik::Result<size_t> {
        return text.size();
    });
    ASSERT_TRUE(custom);
    // The caller's parser receives the file's text untrimmed: 14 bytes of object, two spaces, a
    // carriage return and two line feeds make 19.
    EXPECT_EQ(*custom, 19u);
}

TEST(JsonFiles, NonUtf8PathIsShownWithReplacement) {
    TempDir dir;
    // The file isn't there, so the read fails and the path ends up in the message.
    auto r = sorvik::util::read_json<json>(dir / "bad\xff.json");
    ASSERT_FALSE(r);
    // The byte 0xff isn't valid UTF-8, so the message shows U+FFFD, the bytes EF BF BD, in its
    // place and stays printable text.
    EXPECT_EQ(r.error().short_form(), "reading " + (dir.path() / "bad\xEF\xBF\xBD.json").string());
}

}  // namespace
