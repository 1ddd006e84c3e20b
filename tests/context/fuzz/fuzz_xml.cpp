// The XML pull parser and every office walk over arbitrary text.
//
// The walk runs on a thread with a small stack: an input of at most 64 KiB must not need more
// of it than a few frames, so any recursion over the input shows as a stack overflow here long
// before it would on a worker's 2 MiB.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "context/office_parts.hpp"
#include "context/xml.hpp"

namespace {

constexpr std::size_t kFuzzStackBytes = 512 * 1024;

void* walk(void* arg) {
    using namespace sorvik::context;
    const std::string_view doc = *static_cast<const std::string_view*>(arg);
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
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view doc(reinterpret_cast<const char*>(data), size);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kFuzzStackBytes);
    pthread_t thread;
    if (pthread_create(&thread, &attr, walk, &doc) != 0) std::abort();
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    return 0;
}
