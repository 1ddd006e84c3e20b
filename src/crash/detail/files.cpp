/*
 * Reads whole files, formats local times and recovers the process's own command line; the argument
 * reader uses the file reader and drops its error, so a failed read looks like an empty argument
 * list.
 */
#include "crash/detail/files.hpp"


#include <cstdio>
#include <fstream>
#include <iterator>

#include "util/atomic.hpp"
#include "util/local_time.hpp"

namespace sorvik::crash::detail {

namespace fs = std::filesystem;

Result<std::string> read_bytes(const fs::path& path) {
    return base::add_context(util::read_file(path), [&] { return fmt::format("reading {}", base::display(path)); });
}

std::string local_time_with_offset(std::chrono::sys_seconds when) {
    std::string offset = util::local_time_text(when, "%z");  // "+hhmm"
    // Just a five-character offset gets the colon: "+0530" becomes "+05:30".
    if (offset.size() == 5) offset.insert(3, ":");
    return util::local_time_text(when, "%Y-%m-%d %H:%M:%S") + " " + offset;
}

std::vector<std::string> own_arguments() {
    std::vector<std::string> args;
    auto text = read_bytes("/proc/self/cmdline");
    if (!text) return args;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\0', start);
        if (end == std::string::npos) end = text->size();
        args.emplace_back(text->substr(start, end - start));
        start = end + 1;
    }
    // The program's own name comes first; erasing from an empty vector would be undefined.
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace sorvik::crash::detail
