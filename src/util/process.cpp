/*
 * Checks whether a process runs, counts physical cores and lowers the process priority. The core
 * count tries the sysfs topology first and falls back to /proc/cpuinfo when that yields nothing.
 * Both ways collect core identities in a set, so hardware threads of one core count once, and both
 * give nullopt rather than 0.
 */
#include "util/process.hpp"

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "util/log.hpp"
#include "winsys/process.hpp"

namespace sorvik::util {
namespace {

// Windows' below-normal class sits between normal and idle; nice 10 is the same middle ground.
constexpr int kBelowNormalNice = 10;

std::optional<unsigned> cores_from_sysfs() {
    std::set<std::string> cores;
    std::error_code ec;
    std::filesystem::directory_iterator it("/sys/devices/system/cpu", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        // Keeps names such as cpu0 and cpu12; cpufreq fails the digit test.
        if (name.size() < 4 || !name.starts_with("cpu") ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;
        // The hardware threads sharing one core list the same siblings.
        for (const char* file : {"topology/core_cpus_list", "topology/thread_siblings_list"}) {
            std::ifstream in(it->path() / file);
            std::string siblings;
            if (in && std::getline(in, siblings) && !siblings.empty()) {
                // If cpu0 and cpu4 share a core, both read the same list, such as 0,4, and the set
                // keeps it once. The second file is read only when the first gives nothing.
                cores.insert(siblings);
                break;
            }
        }
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<unsigned>(cores.size());
}

std::optional<unsigned> cores_from_cpuinfo() {
    std::ifstream in("/proc/cpuinfo");
    if (!in) return std::nullopt;
    // Core ids can repeat between packages, so the package is part of the key: (0, 2) and (1, 2)
    // are two cores.
    std::set<std::pair<std::string, std::string>> cores;
    // A processor block without "physical id" belongs to the only package (the empty id).
    std::string line, package;
    auto value_of = [](std::string_view l) {
        auto colon = l.find(':');
        if (colon == std::string_view::npos) return std::string();
        auto first = l.find_first_not_of(" \t", colon + 1);
        return first == std::string_view::npos ? std::string() : std::string(l.substr(first));
    };
    while (std::getline(in, line)) {
        // The package has to be known before the block's core id line, where the pair is stored.
        if (line.starts_with("physical id")) package = value_of(line);
        else if (line.starts_with("core id")) cores.emplace(package, value_of(line));
        else if (line.empty()) package.clear();
    }
    if (cores.empty()) return std::nullopt;
    return static_cast<unsigned>(cores.size());
}

}  // namespace

bool process_exists(std::uint32_t pid) { return winsys::process_running(pid); }

std::optional<unsigned> physical_core_count() {
    if (auto n = cores_from_sysfs()) return n;
    return cores_from_cpuinfo();
}

void lower_process_priority() {
    // A failure is only logged, at debug level; the caller is not told.
    if (int err = winsys::lower_priority_to(kBelowNormalNice); err != 0) {
        auto logger = log::get("sorvik::util");
        SORVIK_DEBUG(logger, "lowering the process priority failed: {}", std::system_category().message(err));
    }
}

}  // namespace sorvik::util
