// Process trees of the applications whose audio is captured: the table of processes with their
// parents, the roots of the trees that requested processes belong to, and tree membership.
// Engine-independent: every back-end lists processes its own way and uses these rules.
//
// Thread-safety: plain functions over data the caller owns.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sorvik::audio {

struct ProcessInfo {
    std::string exe_file;  // the executable's file name (extension included where it has one)
    std::uint32_t parent = 0;
};
// A snapshot of one moment: process id to its executable and parent.
using ProcessTable = std::map<std::uint32_t, ProcessInfo>;

// The process trees to capture for the requested pids: each pid climbs to the top of the chain of
// parents running the same executable (letter case folded), roots below another root are dropped.
// Pids 0 are skipped. First-seen order.
std::vector<std::uint32_t> target_roots(const std::vector<std::uint32_t>& pids, const ProcessTable& table);

// Whether `pid` lies in one of the target trees: every process without a target list, none with
// an empty one. Without a table (or with an empty one) only the targets themselves belong.
bool in_target_tree(const std::optional<std::vector<std::uint32_t>>& targets, const std::optional<ProcessTable>& table,
                    std::uint32_t pid);

}  // namespace sorvik::audio
