// Zip packages from arbitrary bytes: opening, listing, reading every part within the limits, and
// the office walks over what the parts hold.
#include <cstddef>
#include <cstdint>
#include <string>

#include "context/office_parts.hpp"
#include "context/package.hpp"
#include "context/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvik::context;
    std::string message;
    auto package = office::Package::open_bytes(std::string(reinterpret_cast<const char*>(data), size), message,
                                               {.max_entries = 64, .max_total_bytes = std::uint64_t{64} << 20});
    if (!package) return 0;
    (void)office::pptx_slide_entries(package->names());
    const auto names = package->names();
    for (const auto& name : names) {
        const office::PartRead read = package->read(name);
        if (read.status != office::PartRead::Status::Ok) continue;
        const std::string xml = text::decode_bytes(read.bytes);
        (void)office::walk_word_part(xml);
        (void)office::slide_text(xml);
        (void)office::walk_odf_content(xml, false);
    }
    return 0;
}
