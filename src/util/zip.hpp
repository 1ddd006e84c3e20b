// Zip archives written in memory: the documents the exporters package and the diagnostic bundle
// sent with feedback. Built on libzip; no libzip type appears here.
//
// Thread-safety: pure function, callable from any thread.
// Failures: libzip's message for the step that failed (adding an entry, setting its options,
// finishing the archive).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace sorvik::util {

struct ZipEntry {
    std::string name;
    std::string_view content;  // borrowed: must outlive the call
};

struct ZipOptions {
    int deflate_level = 0;    // 0: the library's default level
    bool zero_dates = false;  // every entry dated 1980-01-01 00:00:00, for archives that must be reproducible
};

// The archive's bytes, entries in the order given, each compressed with Deflate.
Result<std::string> zip_in_memory(std::span<const ZipEntry> entries, const ZipOptions& options = {});

}  // namespace sorvik::util
