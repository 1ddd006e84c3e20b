// Reading a zip archive's entries back in tests (name and content, in archive order), through
// libzip; a test target that includes it links libzip::zip.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

namespace sorvik::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// A failed open is recorded as a non-fatal test failure and gives an empty list, so the calling
// test runs on. The source reads straight from `bytes` without copying, which holds because the
// archive is closed before returning.
inline ZipEntries unzip(const std::string& bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    EXPECT_NE(archive, nullptr) << zip_error_strerror(&error);
    ZipEntries out;
    if (!archive) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        // Sized in advance and filled with zero bytes: an entry that cannot be opened keeps its
        // name and a content of zeros.
        std::string content(static_cast<std::size_t>(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file) {
            zip_fread(file, content.data(), content.size());
            zip_fclose(file);
        }
        // stat.name belongs to the archive, so it is copied before zip_close.
        out.emplace_back(stat.name, std::move(content));
    }
    zip_close(archive);
    return out;
}

// Keeps archive order and repeated names, so a test can compare both.
inline std::vector<std::string> zip_names(const ZipEntries& entries) {
    std::vector<std::string> names;
    for (const auto& [name, content] : entries) names.push_back(name);
    return names;
}

}  // namespace sorvik::testing
