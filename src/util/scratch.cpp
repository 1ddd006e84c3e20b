#include "util/scratch.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace sorvik::util {

namespace fs = std::filesystem;

namespace {

// A TMPDIR that names no folder falls back to the system's own.
fs::path temp_folder() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : base;
}

}  // namespace

Result<ScratchFolder> ScratchFolder::unique(std::string_view prefix) {
    std::string pattern = (temp_folder() / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) return fail(ErrorChain::os_errno(errno));
    return ScratchFolder(pattern);
}

Result<ScratchFolder> ScratchFolder::named(std::string_view name) {
    fs::path path = temp_folder() / std::string(name);
    if (::mkdir(path.c_str(), 0700) != 0) return fail(ErrorChain::os_errno(errno));
    return ScratchFolder(std::move(path));
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScratchFolder::~ScratchFolder() {
    // A folder that cannot be removed is only clutter in the temporary folder; the job has
    // succeeded or failed on its own by now.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

}  // namespace sorvik::util
