#include "base/utf8.hpp"

namespace sorvik::base {

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        Utf8Char d = decode_utf8(bytes, i);
        if (d.valid) out.append(bytes.substr(i, d.length));
        else append_utf8(out, 0xFFFD);
        i += d.length;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        Utf8Char d = decode_utf8(bytes, i);
        if (!d.valid) return false;
        i += d.length;
    }
    return true;
}

}  // namespace sorvik::base
