// The XML pull parser and every office walk over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "context/office_parts.hpp"
#include "context/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvik::context;
    const std::string_view doc(reinterpret_cast<const char*>(data), size);
    xml::Reader reader(doc, 64);
    for (xml::Event e = reader.next(); e.kind != xml::EventKind::Eof && e.kind != xml::EventKind::Error; e = reader.next()) {
        if (e.kind == xml::EventKind::Start || e.kind == xml::EventKind::Empty) (void)xml::attribute(e, "val");
        if (e.kind == xml::EventKind::EntityRef) (void)xml::entity_text(e.name);
    }
    (void)office::walk_word_part(doc);
    (void)office::slide_text(doc);
    (void)office::read_relationships(doc);
    (void)office::walk_odf_content(doc, true);
    (void)office::resolve_target("ppt/slides", doc.substr(0, 256));
    (void)office::slide_number(doc.substr(0, 64));
    return 0;
}
