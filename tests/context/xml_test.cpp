/*
 * Checks the pull reader by flattening its events into one string, so that a case is a document
 * and the exact sequence it must produce. The same helper serves the nesting limit and the run on
 * a worker thread with a small stack. Attribute lookup, name splitting and entity decoding are
 * separate functions, which the last test calls directly on an event or a name.
 */
#include "context/xml.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/thread.hpp"

namespace sorvik::context::xml {
namespace {

// Every event as a short token: <a>, <a/>, </a>, "text", &name;, !message.
std::string events(std::string_view doc, std::size_t depth = kMaxDepth) {
    Reader reader(doc, depth);
    std::string out;
    // Only Eof ends the loop, so the reader has to reach it after an error too. The expected
    // strings show that no further event follows the error.
    for (Event e = reader.next(); e.kind != EventKind::Eof; e = reader.next()) {
        switch (e.kind) {
            case EventKind::Start: out += "<" + std::string(e.name) + ">"; break;
            case EventKind::Empty: out += "<" + std::string(e.name) + "/>"; break;
            case EventKind::End: out += "</" + std::string(e.name) + ">"; break;
            case EventKind::Text: out += "\"" + std::string(e.text) + "\""; break;
            case EventKind::EntityRef: out += "&" + std::string(e.name) + ";"; break;
            case EventKind::Error: out += "!" + std::string(e.text); break;
            case EventKind::Eof: break;
        }
    }
    return out;
}

TEST(XmlReader, Events) {
    struct Case {
        std::string doc, expected;
    };
    // A quoted angle bracket does not end a tag, and a quoted "]>" does not end a DOCTYPE. A
    // reference splits text into separate events, and both CR LF and a lone CR become LF. Text
    // before a stray ampersand is still delivered. Input that stops with elements open is no
    // error, but input that stops inside a tag or comment is.
    const std::vector<Case> cases{
        {"<?xml version=\"1.0\"?><a x='1>2'>t&amp;u<b/></a>", "<a>\"t\"&amp;\"u\"<b/></a>"},
        {"<a>l1\r\nl2\rl3</a>", "<a>\"l1\nl2\nl3\"</a>"},
        {"<a><!-- c --><![CDATA[lost <b>]]><!DOCTYPE x [<!ENTITY e \"]>\">]>z</a>", "<a>\"z\"</a>"},
        // Declared entities are never expanded: the reference is only a name.
        {"<!DOCTYPE lol [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;\">]><a>&lol2;</a>", "<a>&lol2;</a>"},
        {"<a></b>", "<a>!end tag </b> does not match <a>"},
        {"</a>", "!end tag </a> without a start tag"},
        {"<a>x & y</a>", "<a>\"x \"!a \"&\" that starts no reference"},
        {"<a x=\"1", "!unclosed tag <a>"},
        {"<a><!-- never closed", "<a>!unclosed comment"},
        {"<a><b>cut off", "<a><b>\"cut off\""},
        {"<>", "!a tag without a name"},
    };
    for (const auto& c : cases) EXPECT_EQ(events(c.doc), c.expected) << c.doc;
}

TEST(XmlReader, NestingIsBounded) {
    std::string deep;
    for (int i = 0; i < 5; ++i) deep += "<a>";
    // Four levels are allowed, so four starts are reported and the fifth becomes the error.
    EXPECT_EQ(events(deep, 4), "<a><a><a><a>!elements nested deeper than 4 levels");
    // Three MiB of opening brackets must fail at the first one, because a tag needs a name before
    // anything can nest.
    const std::string huge(std::size_t{3} << 20, '<');
    EXPECT_EQ(events(huge), "!a tag without a name");
    // A message names at most 64 bytes of a hostile name.
    EXPECT_EQ(events("<" + std::string(1000, 'n')), "!unclosed tag <" + std::string(64, 'n') + "...>");
}

// Skipped constructs in a row once recursed once each: a few thousand of them overflowed a
// worker's 2 MiB stack.
TEST(XmlReader, SkippedConstructsInARowUseNoStack) {
    const std::vector<std::string> pieces{"<!---->", "<?p?>", "<![CDATA[]]>", "<!D>"};
    for (const auto& piece : pieces) {
        std::string doc = "<a>";
        for (int i = 0; i < 200'000; ++i) doc += piece;
        doc += "z</a>";
        std::string seen;
        // The worker's stack is the one that matters, so the parse must not run on the test's own
        // thread. The lambda writes to seen by reference, which is why it is read only after join.
        auto worker = util::spawn_named("xml-test", [&] { seen = events(doc); });
        ASSERT_TRUE(worker) << worker.error().full();
        ASSERT_TRUE(worker->join());
        EXPECT_EQ(seen, "<a>\"z\"</a>") << piece;
    }
}

TEST(XmlRules, AttributesNamesAndEntities) {
    // Decoding "&amp;lt;" once gives "&lt;"; a second pass would wrongly give a bare bracket. A
    // name matches with or without its prefix.
    Reader reader(R"(<text:h xmlns:text="u" text:outline-level="2" title='a &amp;lt; &nbsp;b' broken=x other="1"/>)");
    const Event e = reader.next();
    ASSERT_EQ(e.kind, EventKind::Empty);
    EXPECT_EQ(attribute(e, "outline-level"), "2");
    EXPECT_EQ(attribute(e, "text:outline-level"), "2");
    EXPECT_EQ(attribute(e, "title"), "a &lt; \u00A0b");  // raw value decoded once, with the wider table
    EXPECT_EQ(attribute(e, "other"), std::nullopt);       // after a malformed attribute nothing is read
    EXPECT_EQ(local_name("w:p"), "p");
    EXPECT_EQ(local_name("a:b:c"), "b:c");
    EXPECT_EQ(local_name("p"), "p");
    // An empty result means the name was not decoded: an upper-case X, a surrogate code point and
    // a number without digits are refused. nbsp is refused here although attribute() knows it.
    const std::vector<std::pair<std::string, std::string>> refs{
        {"amp", "&"}, {"quot", "\""}, {"#65", "A"}, {"#x20AC", "\u20AC"}, {"#X41", ""}, {"#xD800", ""}, {"nbsp", ""}, {"#", ""}};
    for (const auto& [name, text] : refs) EXPECT_EQ(entity_text(name), text) << name;
}

}  // namespace
}  // namespace sorvik::context::xml
