// Packages written by the tests with libzip: docx, pptx, odt and friends are zip archives of
// XML parts, so a fixture is a list of (name, content) pairs.
#pragma once

#include <zip.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sorvik::context::testing {

struct Entry {
    std::string name;
    std::string content;
    std::optional<std::string> password;  // AES-256 encrypted when set
    bool stored = false;                   // kept uncompressed (quick for very large parts)
};

inline void write_zip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& e : entries) {
        zip_source_t* src = zip_source_buffer(archive, e.content.data(), e.content.size(), 0);
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) throw std::runtime_error(zip_strerror(archive));
        if (e.stored && zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0) != 0) {
            throw std::runtime_error(zip_strerror(archive));
        }
        if (e.password &&
            zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, e.password->c_str()) != 0) {
            throw std::runtime_error(zip_strerror(archive));
        }
    }
    if (zip_close(archive) != 0) throw std::runtime_error(zip_strerror(archive));
}

// A Word body: `body` goes inside <w:body>.
inline std::string word_xml(const std::string& body, const std::string& root = "w:document") {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           "\r\n<" + root + R"( xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" + body +
           "</w:body></" + root + ">";
}

}  // namespace sorvik::context::testing
