/*
 * Climbs the parent links of a process snapshot to find the top process of each requested
 * application and to tell whether a process lies under one. target_roots follows parents with the
 * same executable name; the membership tests follow parents of any name. Each climb has a step
 * limit, so a cycle in the table cannot hang it.
 */
#include "audio/process_tree.hpp"
#include "base/ascii.hpp"

#include <algorithm>

namespace sorvik::audio {

namespace {

// Executable names compare the way Windows compares them: ASCII letters in any case.
bool same_exe(const std::string& a, const std::string& b) { return base::ascii_iequals(a, b); }

bool descends_from(std::uint32_t pid, std::uint32_t root, const ProcessTable& table) {
    std::uint32_t current = pid;
    for (int step = 0; step < 64; ++step) {
        auto it = table.find(current);
        if (it == table.end()) return false;
        // The parent is compared with the root before it is looked up, so the root itself needs no
        // entry in the table.
        const std::uint32_t parent = it->second.parent;
        if (parent == 0 || parent == current) return false;
        if (parent == root) return true;
        current = parent;
    }
    return false;
}

}  // namespace

std::vector<std::uint32_t> target_roots(const std::vector<std::uint32_t>& pids, const ProcessTable& table) {
    std::vector<std::uint32_t> roots;
    for (std::uint32_t pid : pids) {
        if (pid == 0) continue;
        std::uint32_t current = pid;
        for (int step = 0; step < 32; ++step) {
            auto it = table.find(current);
            if (it == table.end()) break;
            const std::uint32_t parent = it->second.parent;
            if (parent == 0 || parent == current) break;
            // If 30 and its parent 20 run the same executable and 20's parent runs another, both
            // 30 and 20 end at 20, which is listed once.
            auto up = table.find(parent);
            if (up == table.end() || !same_exe(up->second.exe_file, it->second.exe_file)) break;
            current = parent;
        }
        if (std::find(roots.begin(), roots.end(), current) == roots.end()) roots.push_back(current);
    }
    std::vector<std::uint32_t> kept;
    // Roots with different executables can still be nested: if 200 was started by 100 and both are
    // roots, only 100 is kept, because its tree already covers 200.
    for (std::uint32_t root : roots) {
        const bool below = std::any_of(roots.begin(), roots.end(), [&](std::uint32_t other) {
            return other != root && descends_from(root, other, table);
        });
        if (!below) kept.push_back(root);
    }
    return kept;
}

bool in_target_tree(const std::optional<std::vector<std::uint32_t>>& targets, const std::optional<ProcessTable>& table,
                    std::uint32_t pid) {
    if (!targets) return true;
    for (std::uint32_t target : *targets) {
        if (pid == target) return true;
        if (!table) continue;
        std::uint32_t current = pid;
        for (int step = 0; step < 64; ++step) {
            auto it = table->find(current);
            if (it == table->end()) break;
            const std::uint32_t parent = it->second.parent;
            if (parent == 0 || parent == current) break;
            if (parent == target) return true;
            current = parent;
        }
    }
    return false;
}

}  // namespace sorvik::audio
