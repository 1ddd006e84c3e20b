#include "util/scratch.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "util/leftovers.hpp"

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
    // The same job's folders whose process was killed before it could remove them.
    remove_abandoned(prefix);
    // The owner's pid in the name tells a later run whether the folder's owner is gone.
    std::string pattern = (temp_folder() / fmt::format("{}{}-XXXXXX", prefix, ::getpid())).string();
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(pattern.data()) == nullptr) return fail(ErrorChain::os_errno(errno));
    return ScratchFolder(pattern);
}

Result<ScratchFolder> ScratchFolder::named(std::string_view name) {
    fs::path path = temp_folder() / std::string(name);
    if (::mkdir(path.c_str(), 0700) != 0) return fail(ErrorChain::os_errno(errno));
    return ScratchFolder(std::move(path));
}

void ScratchFolder::remove_abandoned(std::string_view prefix) {
    std::error_code ec;
    for (fs::directory_iterator it(temp_folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().native();
        if (!name.starts_with(prefix)) continue;
        const std::string rest = name.substr(prefix.size());
        const auto dash = rest.find('-');
        if (dash == std::string::npos || rest.size() - dash - 1 != 6) continue;
        if (!owner_gone(std::string_view(rest).substr(0, dash))) continue;
        // Only this user's own folders (a shared temporary folder holds other people's too).
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

ScratchFolder::ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

ScratchFolder::~ScratchFolder() {
    // A folder that cannot be removed is only clutter in the temporary folder; the job has
    // succeeded or failed on its own by now.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
}

}  // namespace sorvik::util
