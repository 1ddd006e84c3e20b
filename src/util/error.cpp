/*
 * Keeps an error as a row of links, outermost message first, and prepares text for such messages.
 * New context goes in at the front and causes go to the back, so the last link is where the
 * trouble began. A chain made by the functions here starts with one link, which the readers of the
 * first and last link rely on. Path names are turned into valid UTF-8 before they enter a message.
 */
#include "util/error.hpp"

#include <cstring>

namespace sorvik {

ErrorChain ErrorChain::msg(std::string text, ErrorKind kind) {
    ErrorChain e;
    e.links_.push_back({std::move(text), kind});
    return e;
}

ErrorChain ErrorChain::os(std::error_code code) {
    std::string text = code.message();
    // The number is added just for the system and generic categories, whose values are errno
    // numbers on POSIX: ENOENT reads "No such file or directory (os error 2)" on Linux.
    if (code.category() == std::system_category() || code.category() == std::generic_category())
        text += fmt::format(" (os error {})", code.value());
    return msg(std::move(text), ErrorKind::Os);
}

ErrorChain ErrorChain::os_errno(int errno_value) { return os(std::error_code(errno_value, std::system_category())); }

ErrorChain ErrorChain::caused_by(ErrorChain root, ErrorChain cause) {
    // Root [A, B] with cause [C] becomes [A, B, C]: full() then gives "A: B: C" and root() gives
    // C.
    for (auto& l : cause.links_) root.links_.push_back(std::move(l));
    return root;
}

ErrorChain&& ErrorChain::context(std::string message) && {
    links_.insert(links_.begin(), Link{std::move(message), ErrorKind::Context});
    return std::move(*this);
}

ErrorChain& ErrorChain::context(std::string message) & {
    links_.insert(links_.begin(), Link{std::move(message), ErrorKind::Context});
    return *this;
}

const std::string& ErrorChain::short_form() const { return links_.front().message; }
const std::string& ErrorChain::root() const { return links_.back().message; }

std::string ErrorChain::full() const {
    std::string out;
    for (size_t i = 0; i < links_.size(); ++i) {
        if (i) out += ": ";
        out += links_[i].message;
    }
    return out;
}

bool ErrorChain::has(ErrorKind kind) const {
    for (const auto& l : links_)
        if (l.kind == kind) return true;
    return false;
}

}  // namespace sorvik

namespace sorvik::util {

namespace {
// Replaces every byte sequence that is not well-formed UTF-8 by U+FFFD.
std::string sanitize_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) { out += static_cast<char>(c); ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        // A stray continuation byte or a lead byte from F8 up leaves len at 0 and fails here, as
        // does a sequence cut off by the end.
        bool ok = len != 0 && i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            else cp = (cp << 6) | (cc & 0x3F);
        }
        if (ok) {
            // Overlong forms, surrogates and values past U+10FFFF are not valid.
            if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
                (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
                ok = false;
        }
        // A bad byte costs one U+FFFD and one step, so decoding resumes at the next byte: E2 82 41
        // gives two U+FFFD and then "A".
        if (ok) { out.append(s.substr(i, len)); i += len; }
        else { out += "\xEF\xBF\xBD"; ++i; }
    }
    return out;
}
}  // namespace

std::string display(const std::filesystem::path& p) { return sanitize_utf8(p.native()); }

ErrorChain bad_file_name_error(const std::filesystem::path& p) {
    return ErrorChain::msg(fmt::format("bad file name: {}", display(p)));
}

}  // namespace sorvik::util
