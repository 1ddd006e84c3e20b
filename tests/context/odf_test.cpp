/*
 * Checks how OpenDocument files are read as plain text, by zipping small hand-written content.xml
 * bodies and comparing the exact output, whitespace included. Each body is wrapped into a full
 * document, packed with write_zip and handed to odf_text, whose second argument turns slide
 * headings on. The last test covers archives that cannot be read and the message each one gives.
 */
#include <gtest/gtest.h>

#include <string>

#include "context/office.hpp"
#include "support/testing.hpp"
#include "zip_fixture.hpp"

namespace sorvik::context::office {
namespace {

using context::testing::write_zip;

// Wraps a body in the root element that declares the namespace prefixes, so the tests can write
// text:p or table:table directly. The body brings its own office:text or office:presentation
// element.
std::string content(const std::string& body) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"><office:body>)" +
           body + "</office:body></office:document-content>";
}

TEST(OdfText, TextDocument) {
    sorvik::testing::TempDir dir;
    const std::string body =
        "<office:text><text:tracked-changes><text:changed-region><text:deletion><text:p>deleted</text:p>"
        "</text:deletion></text:changed-region></text:tracked-changes>"
        R"(<text:h text:outline-level="2">Agenda</text:h><text:h>Top</text:h><text:h text:outline-level="9">Deep</text:h>)"
        R"(<text:p>a<text:s text:c="40"/>b<text:s/>c<text:tab/>d<text:line-break/>e &amp; f</text:p>)"
        "<text:p>Cited<text:note><text:note-citation>1</text:note-citation><text:note-body><text:p>the note</text:p>"
        "</text:note-body></text:note> after<office:annotation><text:p>comment</text:p></office:annotation></text:p>"
        "<text:list><text:list-item><text:p>one</text:p></text:list-item><text:list-item><text:p>two</text:p></text:list-item></text:list>"
        "<table:table><table:table-row><table:table-cell><text:p>A</text:p></table:table-cell><table:table-cell>"
        "<text:p>B</text:p></table:table-cell><table:table-cell/></table:table-row></table:table><text:p>  </text:p></office:text>";
    write_zip(dir / "doc.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content(body)}});
    const auto text = odf_text(dir / "doc.odt", false);
    ASSERT_TRUE(text) << text.error().full();
    // Deleted text and the comment are gone, while the note stays in place, its mark "1" directly
    // before its body. A heading without a level counts as level 1, and level 9 is held to six
    // marks. The run of 40 spaces is cut to 16. Every cell, even the empty one, is followed by " |
    // ", and the paragraph of two spaces leaves just its line end.
    EXPECT_EQ(*text,
              "## Agenda\n# Top\n###### Deep\na" + std::string(16, ' ') + "b c\td\ne & f\nCited1the note after\n"
              "one\ntwo\nA | B |  | \n\n");
}

TEST(OdfText, PresentationPagesAndNotes) {
    sorvik::testing::TempDir dir;
    const std::string body =
        R"(<office:presentation><draw:page draw:name="page1"><draw:frame><draw:text-box><text:p>Hello</text:p></draw:text-box></draw:frame>)"
        "<presentation:notes><draw:frame><draw:text-box><text:p>note a</text:p><text:p>note b</text:p></draw:text-box></draw:frame>"
        R"(</presentation:notes></draw:page><draw:page draw:name="Results &amp; more"><draw:frame><draw:text-box><text:p>Numbers</text:p>)"
        "</draw:text-box></draw:frame></draw:page></office:presentation>";
    write_zip(dir / "deck.odp", {{"content.xml", content(body)}});
    const auto deck = odf_text(dir / "deck.odp", true);
    ASSERT_TRUE(deck) << deck.error().full();
    // The name "page1" adds nothing to its heading, while "Results & more" follows the slide
    // number. The label for the notes stands once, before the first of their paragraphs.
    EXPECT_EQ(*deck, "\n\n## Slide 1\nHello\nSpeaker notes: note a\nnote b\n\n\n## Slide 2: Results & more\nNumbers\n");
    // The same file without slide headings: the blank lines around them go too, but the speaker
    // notes and their label stay.
    const auto flat = odf_text(dir / "deck.odp", false);
    ASSERT_TRUE(flat);
    EXPECT_EQ(*flat, "Hello\nSpeaker notes: note a\nnote b\nNumbers\n");
}

TEST(OdfText, Failures) {
    sorvik::testing::TempDir dir;
    // The three files fail at successive stages: a sound archive lacking content.xml, a
    // content.xml whose end tag does not match, and a file that is no archive at all. Only the
    // last message carries the path.
    write_zip(dir / "empty.odt", {{"styles.xml", "<x/>"}});
    write_zip(dir / "bad.odt", {{"content.xml", content("<office:text><text:p>x</text:h></office:text>")}});
    sorvik::testing::write_file(dir / "plain.odt", "hello");
    const struct {
        std::string file, message;
    } cases[]{
        {"empty.odt", "content.xml missing"},
        {"bad.odt", "bad content.xml: end tag </text:h> does not match <text:p>"},
        {"plain.odt", (dir / "plain.odt").string() + " is not a valid Office/OpenDocument file (bad zip): Not a zip archive"},
    };
    for (const auto& c : cases) {
        const auto text = odf_text(dir / c.file, false);
        ASSERT_FALSE(text) << c.file;
        EXPECT_EQ(text.error().full(), c.message);
    }
}

}  // namespace
}  // namespace sorvik::context::office
