#include "base/error.hpp"

#include <cstring>

#include "base/utf8.hpp"

namespace sorvik {

ErrorChain ErrorChain::msg(std::string text, ErrorKind kind) {
    ErrorChain e;
    e.links_.push_back({std::move(text), kind});
    return e;
}

ErrorChain ErrorChain::os(std::error_code code) {
    std::string text = code.message();
    if (code.category() == std::system_category() || code.category() == std::generic_category())
        text += fmt::format(" (os error {})", code.value());
    return msg(std::move(text), ErrorKind::Os);
}

ErrorChain ErrorChain::os_errno(int errno_value) { return os(std::error_code(errno_value, std::system_category())); }

ErrorChain ErrorChain::caused_by(ErrorChain root, ErrorChain cause) {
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

namespace sorvik::base {

std::string display(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

ErrorChain bad_file_name_error(const std::filesystem::path& p) {
    return ErrorChain::msg(fmt::format("bad file name: {}", display(p)));
}

}  // namespace sorvik::base
