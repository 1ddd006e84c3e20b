/*
 * Wraps a read-only libzip archive, opened from a file or from bytes in memory, and reads its
 * parts under size limits. Both ways of opening end in `adopt`, which takes ownership, checks the
 * entry count and builds the name index. `read` then decompresses in chunks and checks the limits
 * as the data arrives, because sizes in the headers need not be true. The running total lives in
 * the package, so successive reads draw on one allowance.
 */
#include "context/package.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace sorvik::context::office {

namespace {

// The message belongs to the error object, so it is copied before `zip_error_fini` releases it.
std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

// The bytes sit behind a pointer because libzip keeps reading from their address. A string held
// directly could change address when the package moves, as short strings store their characters
// inside the object.
Package::Package(zip* archive, std::unique_ptr<std::string> bytes, const PackageLimits& limits)
    : archive_(archive), bytes_(std::move(bytes)), limits_(limits) {}

// The source is left with a null archive, so its destructor does not discard the one now owned
// here.
Package::Package(Package&& o) noexcept
    : archive_(std::exchange(o.archive_, nullptr)), bytes_(std::move(o.bytes_)), limits_(o.limits_),
      names_(std::move(o.names_)), name_set_(std::move(o.name_set_)), total_read_(o.total_read_) {}

Package& Package::operator=(Package&& o) noexcept {
    if (this != &o) {
        // The old archive goes first, while the bytes it may read from are still alive.
        if (archive_) zip_discard(archive_);
        archive_ = std::exchange(o.archive_, nullptr);
        bytes_ = std::move(o.bytes_);
        limits_ = o.limits_;
        names_ = std::move(o.names_);
        name_set_ = std::move(o.name_set_);
        total_read_ = o.total_read_;
    }
    return *this;
}

Package::~Package() {
    if (archive_) zip_discard(archive_);  // read-only: nothing to write back
}

std::optional<Package> Package::adopt(zip* archive, std::unique_ptr<std::string> bytes, std::string& message,
                                      const PackageLimits& limits) {
    // Ownership is taken before the checks, so a refusal below also closes the archive.
    Package package(archive, std::move(bytes), limits);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries) {
        message = "the archive holds " + std::to_string(count) + " entries, more than the " +
                  std::to_string(limits.max_entries) + " allowed";
        return std::nullopt;
    }
    package.names_.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        // A null name is stored as an empty string, which keeps positions in `names_` equal to the
        // archive's indexes.
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        package.names_.emplace_back(name ? name : "");
    }
    // The strings stay where they are when the vector moves, so the views stay valid.
    package.name_set_.reserve(package.names_.size());
    for (const auto& n : package.names_) package.name_set_.insert(n);
    return package;
}

std::optional<Package> Package::open_file(const std::filesystem::path& path, OpenFailure& failure, std::string& message,
                                          const PackageLimits& limits) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = OpenFailure::File;
        message = std::strerror(errno);
        return std::nullopt;
    }
    int code = 0;
    zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (!archive) {
        ::close(fd);  // zip_fdopen takes the descriptor only when it succeeds
        failure = OpenFailure::Archive;
        message = zip_error_text(code);
        return std::nullopt;
    }
    auto package = adopt(archive, nullptr, message, limits);
    // An archive over the entry limit is reported as an archive failure too; the message tells the
    // two apart.
    failure = package ? OpenFailure::None : OpenFailure::Archive;
    return package;
}

std::optional<Package> Package::open_bytes(std::string bytes, std::string& message, const PackageLimits& limits) {
    auto owned = std::make_unique<std::string>(std::move(bytes));
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It stays owned by `owned`, which is handed on to
    // the package with the archive.
    zip_source_t* source = zip_source_buffer_create(owned->data(), owned->size(), 0, &error);
    if (!source) {
        message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::nullopt;
    }
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // libzip takes over the source only when opening succeeds, so on failure it must be freed
        // here.
        zip_source_free(source);
        message = zip_error_strerror(&error);
        zip_error_fini(&error);
        return std::nullopt;
    }
    zip_error_fini(&error);
    return adopt(archive, std::move(owned), message, limits);
}

bool Package::has(std::string_view name) const {
    return name_set_.contains(name);
}

PartRead Package::read(std::string_view name) {
    PartRead out;
    const zip_int64_t index = zip_name_locate(archive_, std::string(name).c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0) return out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &st) != 0) return out;
    // Encrypted parts get the same answer as missing ones, since no password is at hand.
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return out;
    zip_file_t* file = zip_fopen_index(archive_, static_cast<zip_uint64_t>(index), 0);
    if (!file) return out;
    const std::uint64_t compressed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    std::size_t capacity = limits_.max_part_bytes;
    if ((st.valid & ZIP_STAT_SIZE) && st.size < capacity) capacity = static_cast<std::size_t>(st.size);
    // Room is made for what the part may legally give, not for what its header claims.
    const std::uint64_t most = compressed > (std::uint64_t{1} << 40) ? compressed : compressed * limits_.max_ratio + limits_.ratio_grace_bytes;
    // With a ratio limit of 100 and a grace of 1,000,000 bytes, a part of 500 compressed bytes
    // reserves at most 1,050,000, even if its header claims a gigabyte. Above 2^40 compressed
    // bytes the product is skipped because it could overflow.
    capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, most));
    std::string bytes;
    std::size_t filled = 0;
    constexpr std::size_t kChunk = 256 * 1024;
    while (filled < limits_.max_part_bytes) {
        // The declared size is only a hint: the stream decides, within the part limit.
        const std::size_t want = std::min(kChunk, limits_.max_part_bytes - filled);
        if (bytes.size() < filled + want) bytes.resize(std::max(filled + want, std::min(capacity, limits_.max_part_bytes)));
        const zip_int64_t n = zip_fread(file, bytes.data() + filled, want);
        if (n < 0) {
            zip_fclose(file);
            return out;
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
        // Counted per chunk and not taken back, so reading the same part twice, or failing
        // halfway, also uses up the total.
        total_read_ += static_cast<std::uint64_t>(n);
        if (total_read_ > limits_.max_total_bytes) {
            zip_fclose(file);
            out.status = PartRead::Status::OverLimit;
            out.message = "the package expands to more than " + mib(limits_.max_total_bytes);
            return out;
        }
        // Small parts may compress extremely well, so the ratio counts only past the grace size.
        // The division drops the remainder: with a limit of 100 and 20,000 compressed bytes,
        // 2,019,999 bytes still pass and 2,020,000 do not. A compressed size of 0 is taken as 1 to
        // avoid dividing by zero.
        if (filled > limits_.ratio_grace_bytes && filled / std::max<std::uint64_t>(compressed, 1) > limits_.max_ratio) {
            zip_fclose(file);
            out.status = PartRead::Status::OverLimit;
            out.message = std::string(name) + " expands more than " + std::to_string(limits_.max_ratio) +
                          " times its compressed size";
            return out;
        }
    }
    // One more byte is tried to tell a part that exactly fills the limit from one that goes on;
    // only the latter is marked as cut.
    if (filled >= limits_.max_part_bytes) {
        char more = 0;
        out.cut = zip_fread(file, &more, 1) > 0;
    }
    zip_fclose(file);
    // The buffer was sized ahead of the data, so the unused zero bytes at its end are removed.
    bytes.resize(filled);
    out.status = PartRead::Status::Ok;
    out.bytes = std::move(bytes);
    return out;
}

}  // namespace sorvik::context::office
