// Private scratch folders in the system's temporary folder, for jobs that hand files to other
// programs (a decoder's output, a page a browser prints, an export read back). Only this user
// can enter one, and its name is new, so nobody can have planted a file or a link in it
// beforehand. The folder goes, with everything in it, when its owner does.
//
// Thread-safety: any thread may create folders at once; one folder belongs to one owner.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace sorvik::util {

class ScratchFolder {
public:
    // "{prefix}{pid}-" and six random characters. Failures: the operating system's error.
    static Result<ScratchFolder> unique(std::string_view prefix);
    // Removes the folders unique() made with `prefix` for processes that are no longer running
    // (a job killed before its folder went). Never fails.
    static void remove_abandoned(std::string_view prefix);
    // Exactly `name` (a name that is taken fails with the operating system's error).
    static Result<ScratchFolder> named(std::string_view name);

    ScratchFolder(ScratchFolder&& other) noexcept;
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace sorvik::util
