/*
 * Reads a file up to a fixed limit, decodes its bytes and converts RTF or HTML markup according to
 * the extension its caller passes.
 */
#include "context/text_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/fd.hpp"
#include "context/text.hpp"

namespace sorvik::context::text {

Result<std::string> read_text(const std::filesystem::path& path, std::string_view extension) {
    const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (raw < 0) return fail(ErrorChain::os_errno(errno).context(fmt::format("opening {}", base::display(path))));
    base::Fd fd(raw);
    std::string bytes;
    std::size_t filled = 0;
    // Grows as the file does, so a small file never costs the whole limit.
    while (filled < kReadLimitBytes) {
        // Room is added only when the buffer is full: 64 KiB first, then double each time, capped
        // at the limit.
        if (bytes.size() == filled) bytes.resize(std::min(kReadLimitBytes, std::max<std::size_t>(64 * 1024, bytes.size() * 2)));
        const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            // A signal interrupted the call before any data came, so the read is repeated.
            if (errno == EINTR) continue;
            return fail(ErrorChain::os_errno(errno).context(fmt::format("reading {}", base::display(path))));
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    // Removes the unused tail, whose zero bytes would otherwise be decoded as text.
    bytes.resize(filled);
    std::string decoded = decode_bytes(bytes);
    if (extension == "rtf") return rtf_to_text(decoded);
    if (extension == "htm" || extension == "html" || extension == "xhtml") return html_to_text(decoded);
    return decoded;
}

}  // namespace sorvik::context::text
