// Byte decoding, entity references, RTF and HTML over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvik::context::text;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string decoded = decode_bytes(bytes);
    (void)rtf_to_text(decoded);
    (void)html_to_text(decoded);
    (void)normalize(decoded);
    (void)tidy(decoded);
    // The converters also see text that did not come through the decoder.
    (void)rtf_to_text(bytes);
    (void)html_to_text(bytes);
    return 0;
}
