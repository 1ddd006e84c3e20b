#include "util/zip.hpp"

#include <memory>

#include <zip.h>

namespace sorvik::util {

namespace {

struct ZipSourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

std::string zip_message(zip_error_t* error) { return zip_error_strerror(error); }

std::unexpected<ErrorChain> discard(zip_t* archive) {
    std::string message = zip_strerror(archive);
    zip_discard(archive);
    return fail(ErrorChain::msg(message));
}

}  // namespace

Result<std::string> zip_in_memory(std::span<const ZipEntry> entries, const ZipOptions& options) {
    zip_error_t error;
    zip_error_init(&error);
    std::unique_ptr<zip_source_t, ZipSourceFree> buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    if (!buffer) return fail(ErrorChain::msg(zip_message(&error)));
    zip_source_keep(buffer.get());
    zip_t* archive = zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        zip_source_free(buffer.get());  // drops the reference zip_open_from_source did not take
        return fail(ErrorChain::msg(zip_message(&error)));
    }
    for (const auto& entry : entries) {
        zip_source_t* data = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
        const zip_int64_t index = data ? zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            if (data) zip_source_free(data);
            return discard(archive);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, static_cast<zip_uint32_t>(options.deflate_level)) != 0)
            return discard(archive);
        if (options.zero_dates && zip_file_set_dostime(archive, i, 0, (1 << 5) | 1, 0) != 0) return discard(archive);
    }
    if (zip_close(archive) != 0) return discard(archive);
    zip_stat_t stat;
    if (zip_source_stat(buffer.get(), &stat) != 0 || zip_source_open(buffer.get()) != 0) {
        return fail(ErrorChain::msg(zip_message(zip_source_error(buffer.get()))));
    }
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    const zip_int64_t read = zip_source_read(buffer.get(), bytes.data(), bytes.size());
    zip_source_close(buffer.get());
    if (read != static_cast<zip_int64_t>(bytes.size())) return fail(ErrorChain::msg("reading the zip archive back"));
    return bytes;
}

}  // namespace sorvik::util
