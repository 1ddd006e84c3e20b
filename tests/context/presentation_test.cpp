/*
 * Checks the conversion of slide decks to text, from whole packages down to single parsing steps.
 * The string builders nest: paragraphs go into shapes and tables, these into slides, and the
 * slides become zip entries beside their relationship parts. The PresentationText tests write such
 * entries to a temporary .pptx and compare the complete output of presentation_text, so order,
 * numbering and blank lines count too. The remaining tests hand strings straight to the parsers
 * and name helpers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/office.hpp"
#include "support/testing.hpp"
#include "zip_fixture.hpp"

namespace sorvik::context::office {
namespace {

using context::testing::Entry;
using context::testing::write_zip;

// Starts with a space so that it can follow an element name directly.
const std::string kNs =
    R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// The texts go in unescaped, so a caller can embed a line break element and must write an
// ampersand as an entity.
std::string paras(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts) out += "<a:p><a:r><a:t>" + t + "</a:t></a:r></a:p>";
    return out;
}
// An empty placeholder gives a p:ph element without a type, "-" gives no p:ph at all, and other
// values become its type.
std::string shape(const std::string& placeholder, const std::vector<std::string>& texts) {
    const std::string ph = placeholder.empty() ? "<p:ph/>" : placeholder == "-" ? "" : "<p:ph type=\"" + placeholder + "\"/>";
    return "<p:sp><p:nvSpPr><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:txBody>" + paras(texts) + "</p:txBody></p:sp>";
}
std::string slide(const std::string& shapes) { return "<p:sld" + kNs + "><p:cSld><p:spTree>" + shapes + "</p:spTree></p:cSld></p:sld>"; }
std::string table(const std::vector<std::vector<std::string>>& rows) {
    std::string out = "<p:graphicFrame><a:graphic><a:graphicData><a:tbl>";
    for (const auto& row : rows) {
        out += "<a:tr>";
        for (const auto& cell : row) out += "<a:tc><a:txBody>" + paras({cell}) + "</a:txBody></a:tc>";
        out += "</a:tr>";
    }
    return out + "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
}
std::string rels(const std::vector<std::vector<std::string>>& list) {
    std::string out = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& r : list) {
        out += "<Relationship Id=\"" + r[0] + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
               r[1] + "\" Target=\"" + r[2] + "\"/>";
    }
    return out + "</Relationships>";
}

// The slide list names rId3, rId2, rId9, so slide3.xml comes before slide1.xml, and rId9 has no
// relationship to resolve. slide3.xml reaches its notes through its own relationship part;
// slide1.xml has none and is matched to notesSlide1.xml by number. Keep the presentation
// relationships as the second entry, because a test below erases it by position.
std::vector<Entry> deck() {
    return {
        {"ppt/presentation.xml", "<p:presentation" + kNs +
                                     R"(><p:sldIdLst><p:sldId id="256" r:id="rId3"/><p:sldId id="257" r:id="rId2"/><p:sldId id="258" r:id="rId9"/></p:sldIdLst></p:presentation>)"},
        {"ppt/_rels/presentation.xml.rels", rels({{"rId2", "slide", "slides/slide1.xml"}, {"rId3", "slide", "slides/slide3.xml"}})},
        {"ppt/slides/slide1.xml", slide(shape("ctrTitle", {"Welcome"}) + shape("subTitle", {"Sub<a:br/>line"}) +
                                        table({{"r1a", "r1b", "r1c"}, {"r2a", "r2b", "r2c"}}))},
        {"ppt/slides/slide3.xml", slide(shape("title", {"Road", "map"}) + shape("", {"Point A", " ", "Point B &amp; C"}) +
                                        shape("sldNum", {"7"}) + shape("ftr", {"Footer"}))},
        {"ppt/slides/_rels/slide3.xml.rels", rels({{"rId1", "notesSlide", "../notesSlides/notesSlide9.xml"}})},
        {"ppt/notesSlides/notesSlide9.xml", slide(shape("sldImg", {"image"}) + shape("body", {"Remember X"}) + shape("sldNum", {"3"}))},
        {"ppt/notesSlides/notesSlide1.xml", slide(shape("body", {"fallback notes"}))},
    };
}

TEST(PresentationText, SlidesInPresentationOrderWithNotes) {
    sorvik::testing::TempDir dir;
    write_zip(dir / "deck.pptx", deck());
    const auto text = presentation_text(dir / "deck.pptx");
    ASSERT_TRUE(text) << text.error().full();
    // Title paragraphs join with a space, while the body paragraph holding just a space gives no
    // line. Slide number, footer and slide image shapes leave no text, and the unresolved rId9
    // leaves no gap in the numbering.
    EXPECT_EQ(*text,
              "## Slide 1: Road map\nPoint A\nPoint B & C\nSpeaker notes: Remember X\n\n"
              "## Slide 2: Welcome\nSub\nline\nr1a | r1b | r1c\nr2a | r2b | r2c\nSpeaker notes: fallback notes\n\n");
}

TEST(PresentationText, NumberedOrderWithoutPresentationRelationships) {
    sorvik::testing::TempDir dir;
    auto entries = deck();
    // Without this part the ids in the slide list lead nowhere, and the order falls back to the
    // file numbers 1, 2, 3, 10, printed as slides 1 to 4. Sorting the names as text would put
    // slide10.xml before slide2.xml.
    entries.erase(entries.begin() + 1);
    entries.push_back({"ppt/slides/slide10.xml", slide(shape("title", {"Ten"}))});
    entries.push_back({"ppt/slides/slide2.xml", slide(shape("title", {"Two"}))});
    entries.push_back({"ppt/slides/_rels/slide2.xml.rels", rels({})});
    entries.push_back({"ppt/slides/slideX.xml", slide(shape("title", {"not a slide"}))});
    write_zip(dir / "deck.pptx", entries);
    const auto text = presentation_text(dir / "deck.pptx");
    ASSERT_TRUE(text) << text.error().full();
    EXPECT_EQ(*text,
              "## Slide 1: Welcome\nSub\nline\nr1a | r1b | r1c\nr2a | r2b | r2c\nSpeaker notes: fallback notes\n\n"
              "## Slide 2: Two\n\n## Slide 3: Road map\nPoint A\nPoint B & C\nSpeaker notes: Remember X\n\n## Slide 4: Ten\n\n");
}

TEST(PresentationText, SlidesWithoutNumbersAndFailures) {
    sorvik::testing::TempDir dir;
    // A target with a leading slash starts at the package root. The second p:sldId has no r:id and
    // adds no slide, and intro.xml has no number by which notes could be matched.
    write_zip(dir / "named.pptx",
              {{"ppt/presentation.xml", "<p:presentation" + kNs + R"(><p:sldId r:id="a"/><p:sldId id="x"/></p:presentation>)"},
               {"ppt/_rels/presentation.xml.rels", rels({{"a", "slide", "/ppt/slides/intro.xml"}})},
               {"ppt/slides/intro.xml", slide(shape("title", {"Intro"}))},
               {"ppt/notesSlides/notesSlide.xml", slide(shape("body", {"never"}))}});
    const auto named = presentation_text(dir / "named.pptx");
    ASSERT_TRUE(named) << named.error().full();
    EXPECT_EQ(*named, "## Slide 1: Intro\n\n");

    // Neither a relationship part nor a slide name without a number counts as a slide, so the call
    // fails instead of returning empty text.
    write_zip(dir / "none.pptx", {{"ppt/slides/_rels/slide1.xml.rels", rels({})}, {"ppt/slides/slide.xml", "<x/>"}});
    const auto none = presentation_text(dir / "none.pptx");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().full(), "no slides found");
}

TEST(SlideText, MalformedSlidesKeepWhatCameBefore) {
    // The stray end tag stops the parse, and the shape after it is lost. Text in a shape without a
    // placeholder goes to the body.
    const SlideText s = slide_text("<p:sld" + kNs + ">" + shape("title", {"T"}) + shape("-", {"body"}) + "</oops>" + shape("-", {"lost"}));
    EXPECT_EQ(s.title, "T");
    EXPECT_EQ(s.body, "body");
}

TEST(Relationships, ReadAndResolve) {
    // The cut falls inside the second Relationship element, before its id value, so r1 alone is
    // complete.
    const std::string cut = rels({{"r1", "notesSlide", "../notesSlides/notesSlide2.xml"}, {"r2", "image", "x.png"}}).substr(0, 250);
    const Relationships read = read_relationships(cut);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read.at("r1").kind, "notesSlide");
    EXPECT_EQ(read.at("r1").target, "../notesSlides/notesSlide2.xml");
    // With a repeated id the later entry wins.
    EXPECT_EQ(read_relationships(rels({{"d", "a", "1"}, {"d", "b", "2"}})).at("d").target, "2");

    struct Case {
        std::string base, target, expected;
    };
    // Each ".." removes one segment and does nothing at the root: of the four in one case, the
    // first takes ppt away and the other three find nothing left.
    const std::vector<Case> cases{
        {"ppt/slides", "../notesSlides/notesSlide2.xml", "ppt/notesSlides/notesSlide2.xml"},
        {"ppt", "slides/slide1.xml", "ppt/slides/slide1.xml"},
        {"ppt", "/ppt/slides/a.xml", "ppt/slides/a.xml"},
        {"ppt", "../../../../etc/passwd", "etc/passwd"},
        {"ppt", ".//slides/./b.xml", "ppt/slides/b.xml"},
    };
    for (const auto& c : cases) EXPECT_EQ(resolve_target(c.base, c.target), c.expected) << c.target;
}

TEST(SlideNumber, FromTheFileName) {
    struct Case {
        std::string name;
        std::optional<std::uint32_t> number;
    };
    // 4294967296 is one more than 32 bits can hold. A plus sign is accepted, a minus sign is not,
    // and the prefix is case-sensitive.
    const std::vector<Case> cases{
        {"ppt/slides/slide12.xml", 12}, {"slide+3.xml", 3},       {"ppt/slides/slide.xml", std::nullopt},
        {"ppt/slides/slide1.xml.rels", std::nullopt}, {"ppt/slides/slide4294967296.xml", std::nullopt},
        {"ppt/slides/Slide1.xml", std::nullopt}, {"ppt/slides/slide-1.xml", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(slide_number(c.name), c.number) << c.name;
    // Entries keep the order given, 2 before 1, so a caller that needs them by number has to sort.
    EXPECT_EQ(pptx_slide_entries({"ppt/slides/slide2.xml", "ppt/slides/_rels/slide1.xml", "ppt/other/slide1.xml", "ppt/slides/slide1.xml"}),
              (std::vector<std::pair<std::uint32_t, std::string>>{{2, "ppt/slides/slide2.xml"}, {1, "ppt/slides/slide1.xml"}}));
}

}  // namespace
}  // namespace sorvik::context::office
