// Reading Office and OpenDocument packages (zip archives) in memory: entry names, and a part's
// bytes by exact name. Nothing is ever extracted to disk.
//
// The archive is untrusted, so what one package may cost is bounded: the number of entries,
// the bytes read of one part, the bytes read of all parts together, and how far one part may
// expand beyond its compressed size (a zip bomb expands a thousand times; ordinary XML parts
// stay far below the limit).
//
// Thread-safety: a Package belongs to one thread; different packages may be read at once.
// Failures: an error text (libzip's message or the limit that was hit). Free of Result so the
// fuzz build can take it; office.hpp turns the texts into error chains.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

struct zip;

namespace sorvik::context::office {

struct PackageLimits {
    std::size_t max_entries = 50'000;
    std::size_t max_part_bytes = std::size_t{64} << 20;  // the rest of a larger part is not read
    std::uint64_t max_total_bytes = std::uint64_t{512} << 20;
    // A part may not read more than this many times its compressed size once it has read
    // ratio_grace_bytes (small parts of any ratio are harmless).
    std::uint64_t max_ratio = 100;
    std::uint64_t ratio_grace_bytes = std::uint64_t{1} << 20;
};

struct PartRead {
    enum class Status { Ok, Absent, OverLimit };
    Status status = Status::Absent;
    std::string bytes;    // Ok: the part's bytes, at most max_part_bytes of them
    bool cut = false;     // Ok: the part goes on past those bytes
    std::string message;  // OverLimit: which limit, in a sentence
};

class Package {
public:
    // Whether the file could be opened at all is told apart from whether it is a zip archive.
    enum class OpenFailure { None, File, Archive };

    // Opens `path`. On failure returns nothing and sets `failure` and `message` (the system's
    // message for File, libzip's or the limit's for Archive).
    static std::optional<Package> open_file(const std::filesystem::path& path, OpenFailure& failure,
                                            std::string& message, const PackageLimits& limits = {});
    // The same over bytes in memory (the package keeps its own copy).
    static std::optional<Package> open_bytes(std::string bytes, std::string& message, const PackageLimits& limits = {});

    Package(Package&&) noexcept;
    Package& operator=(Package&&) noexcept;
    ~Package();

    // Every entry name in archive order.
    const std::vector<std::string>& names() const { return names_; }
    bool has(std::string_view name) const;
    // The part named exactly `name`. Missing, password-protected and unreadable entries are
    // Absent; a breached limit is OverLimit.
    PartRead read(std::string_view name);

private:
    Package(zip* archive, std::unique_ptr<std::string> bytes, const PackageLimits& limits);
    static std::optional<Package> adopt(zip* archive, std::unique_ptr<std::string> bytes, std::string& message,
                                        const PackageLimits& limits);

    zip* archive_ = nullptr;
    std::unique_ptr<std::string> bytes_;  // the buffer behind an in-memory archive
    PackageLimits limits_;
    std::vector<std::string> names_;
    std::unordered_set<std::string_view> name_set_;  // views into names_, for has()
    std::uint64_t total_read_ = 0;
};

}  // namespace sorvik::context::office
